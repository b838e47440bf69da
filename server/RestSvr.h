#pragma once
// The exports of the exam server component, as the console resolves them by name.
// Texts are zero-terminated UTF-16.
#include <cstdint>

extern "C" {

// Serves on the port on all interfaces; a second call moves to the new port and keeps the
// sessions. The user and credential guard the administrator endpoints. Returns 1 when serving.
int CreateServer(void* appWindow, int port, const char16_t* user, const char16_t* credential);
// Stops serving and joins every thread before it returns.
void FreeServer();
// The console's open sqlite3 connection; the server shares it (see ExclusiveConnection).
void SetFdConnection(void* connection);
// Runs one read-only SELECT on the shared connection and writes its result as JSON
// ({"fields":[...],"rows":[[...]]}, or {"error":"..."}) into buffer. Returns the length of
// that text in UTF-16 units; when it does not fit (terminator included) nothing is written.
int OpenDataset(const char16_t* sql, char16_t* buffer, int bufferChars);
// The connection tag: non-zero puts the server in maintenance (new logins refused with 503;
// running sessions go on).
int GetConectionTag();
void SetConectionTag(int tag);
// The live exam slot, -1 for none.
void SetTestSession(int slotId);
// Sessions with a heartbeat in the last 30 seconds.
int GetOnlineUserCount();
// Writes the state of every client still connected to the live slot back into 状态.
void UpdateOnLineState();
// Beyond the nine: the sessions as JSON ({"sessions":[...],"liveSlot":n}, as the administrator
// endpoint gives them), written into buffer like OpenDataset. For the console's room view.
int GetSessions(char16_t* buffer, int bufferChars);
// Beyond the nine: the port the server listens on (CreateServer with port 0 lets the system
// choose one), 0 when it does not listen.
int GetServerPort();

// Beyond the nine, optional for a host: each change of a session, told as it happens (after
// the commit of whatever it wrote), so the host needs no list. The texts live only for the call.
enum RavlinChangeKind { RavlinSession = 0, RavlinEnded = 1, RavlinResult = 2, RavlinWrongPassword = 3 };
struct RavlinChange {
    int kind; // RavlinChangeKind
    int exam; // 1: an exam session, 0: practice
    int slotId;
    int examineeId;
    int rosterId;
    long long resultId; // RavlinResult: 联网考试._id
    const char16_t* examineeNumber;
    const char16_t* state;
    const char16_t* computerName;
    int submitted;
    int typedCount;
    int leftWindow;
    int wrongPasswords;
    // Invigilation: paused, a raised hand, this change a journal batch stored, live correct
    // characters per minute (-1: unknown), minutes beyond the slot's limit, the time factor.
    int paused;
    int handRaised;
    int saved;
    int netSpeed;
    int extraMinutes;
    double timeFactor;
    int behind; // the page has numbered journal batches the server does not hold
};
// Called on the server's threads: it must return at once and take no lock but its own.
typedef void (*RavlinChangeListener)(void* context, const struct RavlinChange* change);
// Registers the listener (null: none); kept across FreeServer and CreateServer.
void SetChangeListener(RavlinChangeListener listener, void* context);
// Beyond the nine, optional: an invigilator's action on a desk of the live exam, as the JSON
// body of POST /api/admin/action (server/PROTOCOL.md); its answer, or {"error":…,"status":n},
// written into buffer like OpenDataset.
int DeskAction(const char16_t* request, char16_t* buffer, int bufferChars);
// Connections refused at a cap since the server started, as JSON ({"10.0.0.7": 12}), written
// into buffer like OpenDataset.
int GetRefusedConnections(char16_t* buffer, int bufferChars);
}

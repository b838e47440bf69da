#pragma once
#include <QString>
#include <functional>

namespace examserver {

// What changed, told to the component's host as it happens (after the commit of whatever it
// wrote): the examinee's session as it now stands, so the host keeps its own view of the room
// without asking for the whole list.
struct SessionChange {
    enum class Kind {
        Session,       // a login, a heartbeat, a change of state
        Ended,         // logged out or expired: the session is gone
        Result,        // an exam result stored (resultId)
        WrongPassword, // a wrong password for number (wrongPasswords: its count now)
    };
    Kind kind = Kind::Session;
    bool exam = false;
    int slotId = -1;
    int examineeId = 0;
    int rosterId = 0;
    long long resultId = 0; // 联网考试._id
    QString number;         // 考生号
    QString state;
    QString computerName;
    bool submitted = false;
    int typedCount = -1;
    int leftWindow = 0;
    int wrongPasswords = 0;
    // Invigilation: a pause, a raised hand, a journal batch stored by this change, the live
    // correct characters per minute (-1: unknown), the attempt's time beyond the slot's.
    bool paused = false;
    bool handRaised = false;
    bool saved = false;
    bool behind = false; // the page has numbered batches the server does not hold
    int netSpeed = -1;
    int extraMinutes = 0;
    double timeFactor = 1.0;
};

// Called on the server's threads, none of the service's own locks held (a wrong password is told
// while the database connection is): it must return at once and take no lock but its own.
using ChangeListener = std::function<void(const SessionChange&)>;

} // namespace examserver

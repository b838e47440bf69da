/*
 * Implements IRestSvr without any server behind it. Calls that change state append a line of text
 * to a string list shared with the test, while the queries return public fields the test may set
 * at any time. Desk requests go to a separate list, byte for byte.
 */
#pragma once
#include "app/RestSvrDLL.h"

#include <QStringList>
#include <memory>

// A stand-in exam server component that writes down every call it gets.
class RecordingRestSvr : public IRestSvr {
public:
    explicit RecordingRestSvr(std::shared_ptr<QStringList> calls) : m_calls(std::move(calls)) {}
    int CreateServer(int port, const QString& user, const QString& credential) override
    {
        *m_calls << QStringLiteral("CreateServer %1 %2 %3").arg(port).arg(user, credential);
        return listening ? 1 : 0;
    }
    void FreeServer() override { *m_calls << QStringLiteral("FreeServer"); }
    void SetFdConnection(void* connection) override
    {
        *m_calls << (connection ? QStringLiteral("SetFdConnection") : QStringLiteral("SetFdConnection null"));
    }
    void SetTestSession(int slotId) override { *m_calls << QStringLiteral("SetTestSession %1").arg(slotId); }
    // Leaves no line in the call log, and neither does Sessions, so a test can compare the log
    // exactly however often these two are read.
    int GetOnlineUserCount() override { return online; }
    void UpdateOnLineState() override { *m_calls << QStringLiteral("UpdateOnLineState"); }
    QByteArray Sessions() override { return sessions; }
    QByteArray DeskAction(const QByteArray& request) override
    {
        actions << request;
        return deskAnswer;
    }

    int online = 7;
    bool listening = true; // what CreateServer answers
    QByteArray sessions;   // what the session list says
    QList<QByteArray> actions; // the invigilator's requests, as sent
    QByteArray deskAnswer = R"({"ok":true,"actions":[{"examineeNumber":"1001","auditId":1}]})";

private:
    // Shared with the test, which can still read the log after this object is destroyed.
    std::shared_ptr<QStringList> m_calls;
};

#pragma once
#include <QByteArray>
#include "app/RoomView.h"

#include <QString>
#include <functional>
#include <memory>

// The exam server component as the console sees it: the nine exports of RestSvr.so, and the
// optional session list of the room view.
class IRestSvr {
public:
    virtual ~IRestSvr() = default;
    virtual int CreateServer(int port, const QString& user, const QString& credential) = 0;
    virtual void FreeServer() = 0;
    virtual void SetFdConnection(void* connection) = 0;
    virtual void SetTestSession(int slotId) = 0;
    virtual int GetOnlineUserCount() = 0;
    virtual void UpdateOnLineState() = 0;
    // The sessions as the component lists them (JSON), or empty when it offers no list.
    virtual QByteArray Sessions() { return {}; }
    // The port the component listens on, 0 when it does not or cannot tell.
    virtual int ServerPort() { return 0; }
    // Each change of a session, told from the component's threads as it happens (an empty
    // function: none). False when the component tells nothing: the console then asks Sessions().
    virtual bool SetChangeListener(std::function<void(const room::SeatChange&)> /*listener*/) { return false; }
    // Connections refused at a cap, as JSON ({"address": count}); empty when it cannot tell.
    virtual QByteArray RefusedConnections() { return {}; }
    // An invigilator's action (server/PROTOCOL.md, Invigilation) as JSON, its answer as JSON
    // (with "error" and "status" when refused); empty when the component takes no actions.
    virtual QByteArray DeskAction(const QByteArray& /*requestJson*/) { return {}; }
};

// Loads RestSvr.so from the program folder by its full path and resolves the nine exports by
// name; a missing file or export throws std::runtime_error with the loader's message. The
// component is never unloaded.
std::unique_ptr<IRestSvr> LoadRestSvrDLL(const QString& programFolder);

#pragma once
#include "app/RoomView.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <mutex>
#include <vector>

class IRestSvr;

// The room as the exam server component tells it: its changes arrive on the component's
// threads, are queued, and are applied here on this object's thread; the views are told,
// at most every 300 ms, that the room (or a result) changed. With a component that tells
// nothing, Sessions() asks it for its whole list instead. No widgets.
class LiveRoom : public QObject {
    Q_OBJECT
public:
    LiveRoom(std::shared_ptr<IRestSvr> server, QObject* parent = nullptr);
    ~LiveRoom() override; // the component lets go of us first

    bool Told() const { return m_told; } // the component tells its changes
    // What has arrived applied first: a view reading it never lags behind the queue.
    room::Sessions Sessions(int liveSlot);
    void Clear(); // a new exam, or its end
    void Drain(); // applies what has arrived (queued after each arrival)

signals:
    void roomChanged();
    void resultStored();

private:
    void arrived(const room::SeatChange& change); // on any thread

    std::shared_ptr<IRestSvr> m_server;
    bool m_told = false;
    room::LiveSessions m_sessions;
    std::mutex m_mutex; // the inbox, filled by the component's threads
    std::vector<room::SeatChange> m_inbox;
    bool m_drainQueued = false;
    QTimer m_roomTimer, m_resultTimer; // single-shot: one signal for a burst of changes
};

/*
 * Carries seat changes from the component's threads to this object's thread: arrived fills the
 * inbox under the lock, and Drain moves it into m_sessions and starts the signal timers. Sessions
 * drains first and then answers for one slot, or parses the component's list when it tells no
 * changes. m_sessions has no lock, so Drain, Sessions and Clear must be called on this object's
 * thread.
 */
#include "app/LiveRoom.h"

#include "app/RestSvrDLL.h"

#include <QJsonDocument>
#include <QJsonObject>

LiveRoom::LiveRoom(std::shared_ptr<IRestSvr> server, QObject* parent) : QObject(parent), m_server(std::move(server))
{
    for (QTimer* t : {&m_roomTimer, &m_resultTimer}) {
        t->setSingleShot(true);
        t->setInterval(300);
    }
    connect(&m_roomTimer, &QTimer::timeout, this, &LiveRoom::roomChanged);
    connect(&m_resultTimer, &QTimer::timeout, this, &LiveRoom::resultStored);
    if (m_server)
        m_told = m_server->SetChangeListener([this](const room::SeatChange& c) { arrived(c); });
}

LiveRoom::~LiveRoom()
{
    if (m_told)
        m_server->SetChangeListener({}); // returns once no call of ours is running
}

void LiveRoom::arrived(const room::SeatChange& change)
{
    std::lock_guard lock(m_mutex);
    m_inbox.push_back(change);
    if (!m_drainQueued) {
        m_drainQueued = true;
        QMetaObject::invokeMethod(this, &LiveRoom::Drain, Qt::QueuedConnection);
    }
}

void LiveRoom::Drain()
{
    std::vector<room::SeatChange> changes;
    {
        std::lock_guard lock(m_mutex);
        changes.swap(m_inbox);
        m_drainQueued = false;
    }
    // Sessions and Clear drain directly, so a call queued earlier may find nothing left.
    if (changes.empty())
        return;
    const auto now = room::LiveSessions::Clock::now();
    bool result = false;
    for (const room::SeatChange& c : changes) {
        m_sessions.Apply(c, now);
        result = result || c.kind == room::SeatChange::Kind::Result;
    }
    // A running timer is not restarted: changes at 0 and 200 ms give one signal at 300 ms, and a
    // steady stream cannot postpone it.
    if (!m_roomTimer.isActive())
        m_roomTimer.start();
    if (result && !m_resultTimer.isActive())
        m_resultTimer.start();
}

room::Sessions LiveRoom::Sessions(int liveSlot)
{
    if (!m_server)
        return {};
    if (!m_told)
        return room::SessionsFromJson(m_server->Sessions(), liveSlot);
    Drain();
    room::Sessions s = m_sessions.At(liveSlot, room::LiveSessions::Clock::now());
    // The refusals are counted by the HTTP layer, not told: a small text asked for here.
    const QJsonObject refused = QJsonDocument::fromJson(m_server->RefusedConnections()).object();
    for (auto it = refused.begin(); it != refused.end(); ++it)
        s.refused.push_back({it.key(), it.value().toInteger(0)});
    return s;
}

void LiveRoom::Clear()
{
    // Changes of the old exam still in the inbox would otherwise bring their seats back after the
    // clear.
    Drain();
    m_sessions.Clear();
}

#pragma once
#include "data/StatementCache.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

struct sqlite3;

namespace examserver {

// Group commit: writes of concurrent requests run in one transaction on the shared
// connection, each inside a savepoint of its own, and every caller is answered only after the
// COMMIT, so a stored result is durable when its client hears of it. A failing write is rolled
// back to its savepoint alone. The work takes its statements from the writer's cache, kept from
// one batch to the next.
class WriteBatcher {
public:
    explicit WriteBatcher(std::function<sqlite3*()> connection);
    ~WriteBatcher(); // finishes what is queued, then joins the writer thread

    // Runs the work on the writer thread and waits for its commit; its exception comes back here.
    using Work = std::function<void(sqlite3*, StatementCache&)>;
    void Run(Work work);

private:
    struct Job {
        Work work;
        std::promise<void> done;
    };
    void loop();
    void writeBatch(std::deque<Job*>& batch);

    std::function<sqlite3*()> m_connection;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job*> m_queue;
    bool m_stopping = false;
    StatementCache m_statements; // the writer thread's only
    std::thread m_writer;
};

} // namespace examserver

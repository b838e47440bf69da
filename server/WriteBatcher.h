#pragma once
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
// back to its savepoint alone.
class WriteBatcher {
public:
    explicit WriteBatcher(std::function<sqlite3*()> connection);
    ~WriteBatcher(); // finishes what is queued, then joins the writer thread

    // Runs the work on the writer thread and waits for its commit; its exception comes back here.
    void Run(std::function<void(sqlite3*)> work);

private:
    struct Job {
        std::function<void(sqlite3*)> work;
        std::promise<void> done;
    };
    void loop();
    void writeBatch(std::deque<Job*>& batch);

    std::function<sqlite3*()> m_connection;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job*> m_queue;
    bool m_stopping = false;
    std::thread m_writer;
};

} // namespace examserver

/*
 * Callers hand their work to one writer thread and block until it is answered. Run queues a job
 * and waits on its future; loop takes whatever has gathered as one batch, and writeBatch runs it
 * and answers the jobs. The mutex guards the queue and the stop flag, and is not held during the
 * database work.
 */
#include "WriteBatcher.h"

#include "SharedConnection.h"

#include <sqlcipher/sqlite3.h>
#include <stdexcept>
#include <string>

namespace examserver {
WriteBatcher::WriteBatcher(std::function<sqlite3*()> connection) : m_connection(std::move(connection))
{
    m_writer = std::thread([this] { loop(); });
}

WriteBatcher::~WriteBatcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
}

void WriteBatcher::Run(Work work)
{
    // The job lives in this stack frame and the queue holds only its address; waiting on the
    // future below keeps the frame alive until the writer has answered.
    Job job{std::move(work), {}};
    std::future<void> done = job.done.get_future();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            throw std::runtime_error("服务器正在停止");
        m_queue.push_back(&job);
    }
    m_wake.notify_one();
    done.get();
}

void WriteBatcher::loop()
{
    for (;;) {
        std::deque<Job*> batch;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Tests the queue, not m_stopping, so jobs queued before the stop are still written.
            if (m_queue.empty())
                return; // stopping, nothing left
            // Callers arriving during the write fill the emptied queue and form the next batch.
            batch.swap(m_queue);
        }
        writeBatch(batch);
    }
}

void WriteBatcher::writeBatch(std::deque<Job*>& batch)
{
    // One entry per job; null means it succeeded, though it is told so only after the commit.
    std::vector<std::exception_ptr> failures(batch.size());
    try {
        sqlite3* db = m_connection();
        m_statements.useFor(db); // the old connection's statements finalised before this one's lock is taken
        ExclusiveConnection connection(db);
        connection.begin();
        for (size_t i = 0; i < batch.size(); ++i) {
            m_statements.get(db, "SAVEPOINT job").step();
            try {
                batch[i]->work(db, m_statements);
                m_statements.resetAll();
                m_statements.get(db, "RELEASE job").step();
            } catch (...) {
                failures[i] = std::current_exception();
                m_statements.resetAll();
                // ROLLBACK TO undoes the work but leaves the savepoint open, hence the RELEASE
                // after it. If the second of three jobs throws, the first and third still commit.
                m_statements.get(db, "ROLLBACK TO job").step();
                m_statements.get(db, "RELEASE job").step();
            }
        }
        connection.commit();
    } catch (...) {
        // Nothing of the batch was stored: every caller hears why.
        const std::exception_ptr error = std::current_exception();
        for (Job* job : batch)
            job->done.set_exception(error);
        return;
    }
    for (size_t i = 0; i < batch.size(); ++i) {
        if (failures[i])
            batch[i]->done.set_exception(failures[i]);
        else
            batch[i]->done.set_value();
    }
}

} // namespace examserver

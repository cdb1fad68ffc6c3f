/*
 * Runs a fixed set of worker threads; each opens a named database connection, builds one
 * RdmConfigMes on it, then takes queued jobs until the pool stops. The constructor blocks on
 * m_started until every thread is ready or one reports the first start-up failure. The queue, stop
 * flag, ready count and start error all sit under the one mutex, with m_wake for jobs and
 * m_started for start-up.
 */
#include "server/RequestPool.h"

#include "host/util/Errors.h"
#include "server/ServerLog.h"

#include <optional>

namespace server {

RequestPool::RequestPool(int threads, const OpenConnection& open, const WriteOptions& writeOptions)
{
    if (threads < 1)
        throw host::Error(QStringLiteral("O servidor precisa de ao menos uma conexão com o banco de dados."));
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, i, open, writeOptions] { run(i, open, writeOptions); });
    std::unique_lock lock(m_mutex);
    // Waking on the first error matters: a thread that fails never counts as ready, so waiting for
    // all of them would block forever.
    m_started.wait(lock, [&] { return m_ready == threads || !m_startError.isEmpty(); });
    if (!m_startError.isEmpty()) {
        const QString reason = m_startError;
        lock.unlock();
        // The mutex is released first because stop() takes it; the threads that did start are
        // waiting for jobs and must be woken and joined.
        stop();
        throw host::Error(reason);
    }
}

RequestPool::~RequestPool()
{
    stop();
}

void RequestPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
}

void RequestPool::submit(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void RequestPool::run(int index, const OpenConnection& open, const WriteOptions& writeOptions)
{
    // A connection belongs to the thread that opened it, under a name of its own.
    const QString name = QStringLiteral("appserver-%1").arg(index + 1);
    {
        std::optional<RdmConfigMes> object;
        try {
            object.emplace(open(name), writeOptions);
        } catch (const host::Error& e) {
            std::lock_guard lock(m_mutex);
            if (m_startError.isEmpty())
                m_startError = e.message();
        }
        {
            std::lock_guard lock(m_mutex);
            if (object)
                ++m_ready;
        }
        m_started.notify_all();

        while (object) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    break;
                // The job is moved out under the lock but run after the lock is released, so other
                // threads can take jobs meanwhile.
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // A job answers its own failures; this only keeps the thread alive if one escapes.
            try {
                job(*object);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("request failed outside its handler: %1").arg(clipped(QString::fromLocal8Bit(e.what()))));
            } catch (...) {
                logLine(QStringLiteral("request failed outside its handler"));
            }
        }
    } // the connection is closed with its object, before its name is given up
    QSqlDatabase::removeDatabase(name);
}

} // namespace server

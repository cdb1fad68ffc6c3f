#pragma once
// The threads that answer requests: each owns one database connection and one server
// object, so several clients are served side by side the way several server processes
// on one database would be. Writes stay safe because each takes the service's lock in
// the database. Jobs are taken in arrival order by whichever thread is free.
#include "server/RdmConfigMes.h"

#include <QSqlDatabase>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class RequestPool {
public:
    // Opens a database connection under the given name in the calling thread; throws
    // host::Error when it cannot.
    using OpenConnection = std::function<QSqlDatabase(const QString& connectionName)>;
    // Runs on one of the pool's threads with that thread's server object.
    using Job = std::function<void(RdmConfigMes& object)>;

    // Starts `threads` threads and waits until each has its connection; throws host::Error
    // (after stopping the ones started) when one cannot open it.
    RequestPool(int threads, const OpenConnection& open, const WriteOptions& writeOptions);
    ~RequestPool(); // finishes the job in progress on each thread, drops the queued ones
    RequestPool(const RequestPool&) = delete;
    RequestPool& operator=(const RequestPool&) = delete;

    void submit(Job job);
    int size() const { return int(m_threads.size()); }

private:
    void run(int index, const OpenConnection& open, const WriteOptions& writeOptions);
    void stop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;

    // Start-up: how many threads have their connection, and the first failure.
    std::condition_variable m_started;
    int m_ready = 0;
    QString m_startError;
};

} // namespace server

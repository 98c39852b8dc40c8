#pragma once
// The threads that run the operations, apart from the threads that read and write the
// connections: a request whose operation waits on the database (a commit's sync, a lock,
// a long read) holds one of these and never an I/O thread, so the other connections'
// requests keep arriving and their answers keep leaving. Each thread keeps its own
// database connection (see ServerImpl::connection), so the pool's size is the number of
// connections the server opens to run operations.
//
// The worker that went idle last takes the next job: under a light load the same few
// threads run everything, their connections' caches stay warm and the others' stay
// small, where a round of every worker in turn would fill the cache of each.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace adv::Internal {

class OperationPool
{
public:
    // `threads` workers; `atExit` runs on each worker as it ends (to close its connection).
    OperationPool(int threads, std::function<void()> atExit);
    // Runs what is queued to its end, then joins the workers.
    ~OperationPool();
    OperationPool(const OperationPool&) = delete;
    OperationPool& operator=(const OperationPool&) = delete;

    void post(std::function<void()> job);
    int size() const { return int(m_threads.size()); }
    int idleWorkers() const; // waiting for a job now

    // A job may keep its worker a moment to wait for something outside the database (a
    // connection's next request), but only while another worker is idle: beginHold() gives
    // a descriptor to poll along with what it waits for (-1: it may not hold), until
    // endHold(). A job posted while no worker is idle makes one holding worker's descriptor
    // readable (the one that began last), which ends its wait and takes the job, so no job
    // waits for a thread that only waits for a client.
    int beginHold();
    void endHold();
    void callHoldsBack(); // ends every hold now, and allows no more (a stop)

    // The default size: on PostgreSQL, whose writers each wait for their own commit while
    // the database groups them, several per core; on SQLite, whose writes go one at a time
    // through the writer, enough readers for the cores.
    static int defaultSize(bool sqlite, unsigned cores);

private:
    struct Worker
    {
        Worker();
        ~Worker();
        std::condition_variable wake;
        std::function<void()> job; // handed over by post while the worker waits
        const int callBack;        // an eventfd, written to end this worker's hold
    };
    static void callBack(const Worker& w);
    void work(Worker& self);

    std::function<void()> m_atExit;
    mutable std::mutex m_mx;
    std::deque<std::function<void()>> m_jobs; // waiting for a worker to come free
    std::vector<Worker*> m_idle;              // the last one went idle last
    std::vector<Worker*> m_holding;           // in a hold (beginHold), the last began last
    bool m_noHolds = false;
    bool m_stop = false;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads; // last: started once the members above exist
};

} // namespace adv::Internal

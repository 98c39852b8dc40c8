/*
 * Runs jobs on a fixed set of threads: a job goes straight to an idle worker if there is one and
 * is queued otherwise. One mutex guards the idle list, the queue, the hold list and the stop
 * flags, while each worker sleeps on its own condition variable, so a post wakes just the worker
 * it chose. A job may hold its thread while it polls an eventfd, which a post or a stop writes to
 * end the wait. Destruction ends the holds and joins the threads once the queue is drained.
 */
#include "operationpool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

namespace adv::Internal {

namespace {
thread_local void* t_worker = nullptr; // the Worker this thread is, in its pool
}

OperationPool::Worker::Worker() : callBack(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

OperationPool::Worker::~Worker()
{
    ::close(callBack);
}

void OperationPool::callBack(const Worker& w)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(w.callBack, &one, sizeof one);
}

OperationPool::OperationPool(int threads, std::function<void()> atExit)
    : m_atExit(std::move(atExit))
{
    const int n = std::max(1, threads);
    // All workers exist before the first thread starts, so m_workers does not change while threads
    // run.
    for (int i = 0; i < n; ++i)
        m_workers.push_back(std::make_unique<Worker>());
    m_threads.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        m_threads.emplace_back([this, w = m_workers[size_t(i)].get()] { work(*w); });
}

OperationPool::~OperationPool()
{
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_stop = true;
        for (Worker* w : m_idle)
            w->wake.notify_one();
    }
    // Called after the block above because it locks m_mx itself, and that mutex is not recursive.
    callHoldsBack();
    for (std::thread& t : m_threads)
        t.join();
}

void OperationPool::post(std::function<void()> job)
{
    Worker* w = nullptr;
    {
        std::lock_guard<std::mutex> l(m_mx);
        if (m_idle.empty()) {
            m_jobs.push_back(std::move(job));
            if (!m_holding.empty()) {
                callBack(*m_holding.back());
                // Taken off the list at once, so that the next queued job calls back a different
                // holder.
                m_holding.pop_back();
            }
            return;
        }
        w = m_idle.back();
        m_idle.pop_back();
        w->job = std::move(job);
    }
    // Woken after the lock is let go, so that it does not wake only to wait for it. Workers
    // live as long as the pool, and one that wakes early finds its job already there.
    w->wake.notify_one();
}

int OperationPool::idleWorkers() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return int(m_idle.size());
}

int OperationPool::beginHold()
{
    auto* self = static_cast<Worker*>(t_worker);
    std::lock_guard<std::mutex> l(m_mx);
    if (!self || m_noHolds || m_stop || m_idle.empty() || !m_jobs.empty())
        return -1;
    m_holding.push_back(self);
    return self->callBack;
}

void OperationPool::endHold()
{
    auto* self = static_cast<Worker*>(t_worker);
    std::lock_guard<std::mutex> l(m_mx);
    // A post or callHoldsBack may already have removed this worker, so not finding it is normal.
    if (const auto it = std::find(m_holding.begin(), m_holding.end(), self); it != m_holding.end())
        m_holding.erase(it);
    // Left unread, the count would end the next hold at once; the descriptor is non-blocking, so
    // reading with none there does not wait.
    std::uint64_t count; // a call back that came is spent
    [[maybe_unused]] const ssize_t n = ::read(self->callBack, &count, sizeof count);
}

void OperationPool::callHoldsBack()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_noHolds = true;
    for (const Worker* w : m_holding)
        callBack(*w);
    m_holding.clear();
}

int OperationPool::defaultSize(bool sqlite, unsigned cores)
{
    const int c = int(std::max(1u, cores));
    // With 4 cores this gives 4 for SQLite and 16 for PostgreSQL; with 1 core, 2 and 8.
    return sqlite ? std::clamp(c, 2, 16) : std::clamp(4 * c, 8, 64);
}

void OperationPool::work(Worker& self)
{
    t_worker = &self;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> l(m_mx);
            // The queue is looked at before m_stop, so a stop still runs every queued job.
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            } else if (m_stop) {
                break;
            } else {
                m_idle.push_back(&self);
                self.wake.wait(l, [&] { return self.job || m_stop; });
                if (!self.job) { // stopping, and nothing was handed over
                    m_idle.erase(std::find(m_idle.begin(), m_idle.end(), &self));
                    continue;
                }
                job = std::move(self.job);
                self.job = nullptr;
            }
        }
        try {
            job();
        } catch (const std::exception& e) {
            // A job answers its own errors; one that escapes must not end the worker.
            std::fprintf(stderr, "advsale-server: erro interno: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "advsale-server: erro interno.\n");
        }
    }
    if (m_atExit)
        m_atExit();
}

} // namespace adv::Internal

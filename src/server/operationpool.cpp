#include "operationpool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

namespace adv::Internal {

OperationPool::OperationPool(int threads, std::function<void()> atExit)
    : m_atExit(std::move(atExit)), m_callBack(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    const int n = std::max(1, threads);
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
    callHoldsBack();
    for (std::thread& t : m_threads)
        t.join();
    ::close(m_callBack);
}

void OperationPool::post(std::function<void()> job)
{
    Worker* w = nullptr;
    {
        std::lock_guard<std::mutex> l(m_mx);
        if (m_idle.empty()) {
            m_jobs.push_back(std::move(job));
            if (m_holding > 0)
                callHoldsBack();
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

bool OperationPool::beginHold()
{
    std::lock_guard<std::mutex> l(m_mx);
    if (m_stop || m_idle.empty() || !m_jobs.empty())
        return false;
    ++m_holding;
    return true;
}

void OperationPool::callHoldsBack()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_callBack, &one, sizeof one);
}

void OperationPool::endHold()
{
    std::lock_guard<std::mutex> l(m_mx);
    --m_holding;
}

int OperationPool::defaultSize(bool sqlite, unsigned cores)
{
    const int c = int(std::max(1u, cores));
    return sqlite ? std::clamp(c, 2, 16) : std::clamp(4 * c, 8, 64);
}

void OperationPool::work(Worker& self)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> l(m_mx);
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                if (m_jobs.empty()) { // no job waits any more: holds may go on
                    std::uint64_t count;
                    [[maybe_unused]] const ssize_t n = ::read(m_callBack, &count, sizeof count);
                }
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

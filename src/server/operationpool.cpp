#include "operationpool.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace adv::Internal {

OperationPool::OperationPool(int threads, std::function<void()> atExit)
    : m_atExit(std::move(atExit))
{
    const int n = std::max(1, threads);
    m_threads.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        m_threads.emplace_back([this] { work(); });
}

OperationPool::~OperationPool()
{
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_stop = true;
    }
    m_cv.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void OperationPool::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_jobs.push_back(std::move(job));
    }
    m_cv.notify_one();
}

size_t OperationPool::queued() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_jobs.size();
}

int OperationPool::defaultSize(bool sqlite, unsigned cores)
{
    const int c = int(std::max(1u, cores));
    return sqlite ? std::clamp(c, 2, 16) : std::clamp(4 * c, 8, 64);
}

void OperationPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> l(m_mx);
            m_cv.wait(l, [this] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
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

/*
 * Keeps two tables of recent failures, one by address and one by operator code, and turns them
 * into a refusal or a delay for each sign-in; apart from that, it runs queued checks on threads of
 * its own. m_mx guards the tables and m_qmx the queue, the workers and the stop flag, and no
 * method takes both. An admitted sign-in raises the in-flight counts that finished lowers; a
 * refused one raises nothing, so calling finished for it would take away another's place. submit
 * refuses until startWorkers has run.
 */
#include "signinlimiter.h"

#include <algorithm>

namespace adv::Internal {

SignInLimiter::SignInLimiter() : SignInLimiter(Options()) {}

SignInLimiter::SignInLimiter(Options o) : m_o(o) {}

SignInLimiter::~SignInLimiter()
{
    stopWorkers();
}

// Takes off one failure per whole step elapsed and moves since by those steps alone, so the
// remainder still counts. With 5 failures, 70 s and a 30 s step, 3 failures are left and since
// moves by 60 s.
void SignInLimiter::forgive(Count& c, Clock::time_point now) const
{
    if (c.failures == 0 || now <= c.since) {
        if (c.failures == 0)
            c.since = now;
        return;
    }
    const auto steps = (now - c.since) / m_o.forgiveEvery;
    if (steps <= 0)
        return;
    c.failures = int(std::max<decltype(steps)>(0, c.failures - steps));
    c.since += steps * std::chrono::duration_cast<Clock::duration>(m_o.forgiveEvery);
}

// With the default options 3 failures wait 125 ms, 4 wait 250 ms, and 7 or more 2000 ms. Capping
// the shift at 4 keeps it from overflowing.
std::chrono::milliseconds SignInLimiter::delayFor(int failures) const
{
    if (failures < m_o.freeFailures)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(
        std::min(2000, 125 << std::min(failures - m_o.freeFailures, 4)));
}

// Counts with nothing left to hold are dropped, so that many addresses or made-up codes
// cannot grow the tables without end.
void SignInLimiter::prune(Clock::time_point now)
{
    auto sweep = [&](auto& table) {
        for (auto it = table.begin(); it != table.end();) {
            forgive(it->second, now);
            // An entry with sign-ins under way stays, or the address would get its in-flight
            // places anew.
            if (it->second.failures == 0 && it->second.inFlight == 0)
                it = table.erase(it);
            else
                ++it;
        }
    };
    sweep(m_addresses);
    sweep(m_operators);
}

SignInLimiter::Decision SignInLimiter::admit(const std::string& address, const QString& op,
                                             Clock::time_point now)
{
    std::lock_guard l(m_mx);
    if (m_addresses.size() + m_operators.size() > 4096)
        prune(now);
    Count& a = m_addresses[address];
    Count& o = m_operators[op];
    forgive(a, now);
    forgive(o, now);
    Decision d;
    // Rounded up, so that a caller who waits this long finds a failure forgiven: 17.5 s left gives
    // 18.
    const auto secondsToForgive = [&](const Count& c) {
        const auto left = m_o.forgiveEvery - (now - c.since);
        return int(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(left).count()));
    };
    if (a.failures >= m_o.failuresPerAddress || o.failures >= m_o.failuresPerOperator) {
        d.refused = true;
        // Both budgets must have room, hence the longer of the two waits.
        d.retryAfterSeconds =
            std::max(a.failures >= m_o.failuresPerAddress ? secondsToForgive(a) : 1,
                     o.failures >= m_o.failuresPerOperator ? secondsToForgive(o) : 1);
        return d;
    }
    if (a.inFlight >= m_o.inFlightPerAddress) {
        d.refused = true;
        d.retryAfterSeconds = 1;
        return d;
    }
    ++a.inFlight;
    ++o.inFlight;
    d.delay = delayFor(std::max(a.failures, o.failures));
    return d;
}

void SignInLimiter::finished(const std::string& address, const QString& op, Result result,
                             Clock::time_point now)
{
    std::lock_guard l(m_mx);
    for (Count* c : {&m_addresses[address], &m_operators[op]}) {
        c->inFlight = std::max(0, c->inFlight - 1);
        forgive(*c, now);
        if (result == Result::succeeded) {
            c->failures = 0;
        } else if (result == Result::failed) {
            ++c->failures;
            // A new failure restarts the forgiving period, after forgive has credited the whole
            // steps before it.
            c->since = now;
        }
    }
}

bool SignInLimiter::submit(std::function<void()> check)
{
    {
        std::lock_guard l(m_qmx);
        if (m_stop || m_workers.empty() || int(m_queue.size()) >= m_o.queue)
            return false;
        m_queue.push_back(std::move(check));
    }
    m_qcv.notify_one();
    return true;
}

void SignInLimiter::startWorkers()
{
    std::lock_guard l(m_qmx);
    m_stop = false;
    for (int i = int(m_workers.size()); i < std::max(1, m_o.workers); ++i)
        m_workers.emplace_back([this] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock ql(m_qmx);
                    m_qcv.wait(ql, [this] { return m_stop || !m_queue.empty(); });
                    // Stopping comes before jobs still queued.
                    if (m_stop)
                        break;
                    job = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                job();
            }
            if (workerExit)
                workerExit();
        });
}

void SignInLimiter::stopWorkers()
{
    std::vector<std::thread> workers;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard l(m_qmx);
        m_stop = true;
        // Swapped out so that a second call, as from the destructor, finds nothing to join. The
        // join is outside the lock because a waking worker needs m_qmx.
        workers.swap(m_workers);
        dropped.swap(m_queue);
    }
    m_qcv.notify_all();
    for (std::thread& t : workers)
        t.join();
    // Dropped outside the lock: a job may own what takes locks as it ends.
    dropped.clear();
}

} // namespace adv::Internal

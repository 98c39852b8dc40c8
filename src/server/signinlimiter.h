#pragma once
// Sign-ins without holding a request thread. Each address and each operator code has a
// count of recent failures, one of them forgiven every `forgiveEvery`: past the first few
// a sign-in waits (on a timer, longer with each failure, up to two seconds) before its
// password is checked, and past its budget it is refused at once (429 with Retry-After).
// Passwords are checked on a few threads of their own (the hash is slow on purpose and
// takes memory), with a bounded queue; a sign-in that finds the queue full is refused at
// once too. So a burst of wrong sign-ins, from one address or many, costs the other
// callers nothing but the workers' share of the processor.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace adv::Internal {

class SignInLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    struct Options
    {
        int freeFailures = 3;        // failures before sign-ins start to wait
        int failuresPerAddress = 20; // the budget: beyond it, refused
        int failuresPerOperator = 10;
        std::chrono::milliseconds forgiveEvery{30000};
        int inFlightPerAddress = 4; // sign-ins of one address waiting or checked at once
        int workers = 2;
        int queue = 32; // checks waiting for a worker
    };

    struct Decision
    {
        bool refused = false;
        int retryAfterSeconds = 0;          // when refused
        std::chrono::milliseconds delay{0}; // when admitted: the wait before the check
    };

    SignInLimiter();
    explicit SignInLimiter(Options o);
    ~SignInLimiter(); // stops the workers; checks still queued are dropped
    SignInLimiter(const SignInLimiter&) = delete;
    SignInLimiter& operator=(const SignInLimiter&) = delete;

    // An admitted sign-in is under way until `finished` is called for it, once.
    Decision admit(const std::string& address, const QString& operatorCode,
                   Clock::time_point now = Clock::now());
    // A success forgives the operator's and the address's failures; a sign-in that could
    // not be checked (no worker free, the database unavailable) counts as neither.
    enum class Result { succeeded, failed, notChecked };
    void finished(const std::string& address, const QString& operatorCode, Result result,
                  Clock::time_point now = Clock::now());

    // Runs `check` on a worker; false (and nothing runs) when the queue is full.
    bool submit(std::function<void()> check);
    // Called by each worker as it ends (to release what it holds per thread).
    std::function<void()> workerExit;
    void startWorkers();
    void stopWorkers();

private:
    struct Count
    {
        int failures = 0;
        int inFlight = 0;
        Clock::time_point since{}; // of the last forgiveness or failure
    };
    void forgive(Count& c, Clock::time_point now) const;
    void prune(Clock::time_point now);
    std::chrono::milliseconds delayFor(int failures) const;

    Options m_o;
    std::mutex m_mx;
    std::map<std::string, Count> m_addresses;
    std::map<QString, Count> m_operators;

    std::mutex m_qmx;
    std::condition_variable m_qcv;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_workers;
    bool m_stop = false;
};

} // namespace adv::Internal

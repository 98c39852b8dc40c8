#pragma once
// A loopback TCP relay between the host and the scenario's server, on a thread of its own
// (the host's calls block the thread that plays the scenario). It forwards both ways until
// it is told to hang: then it keeps every connection open and moves nothing, as a stalled
// server would. A connection that the host gives up while the relay hangs is dropped with
// what it held, so that a request left unanswered never reaches the server later. A
// connection that the server closes is closed towards the host too. While the server is
// stopped the relay does not listen either, so that the host is refused as it would be.

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace adv::scenario {

class Relay
{
public:
    // Listens on a free loopback port and forwards to 127.0.0.1:targetPort. Throws
    // std::runtime_error when the port cannot be opened.
    explicit Relay(quint16 targetPort);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    quint16 port() const { return m_port; }
    void setHung(bool hung);
    // Forwards until a request for `operation` comes from the host, then hangs, holding
    // that request.
    void hangAt(const QString& operation);
    // Stops or starts listening (on the same port); returns once it is done.
    void setListening(bool on);

private:
    void run();
    void wake();
    void openListener(quint16 port);

    quint16 m_target;
    quint16 m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_hung{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_listenWanted{true};
    std::string m_hangMarker; // guarded by m_mutex; empty when no hang is armed
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_listening = true; // as the relay's thread has made it
    std::thread m_thread;
};

} // namespace adv::scenario

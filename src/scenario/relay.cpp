#include "relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace adv::scenario {

namespace {

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// One host connection and its connection to the server, with what waits to be written
// each way.
struct Pair
{
    int host = -1;
    int server = -1;
    std::string toServer;
    std::string toHost;
    bool closing = false;

    ~Pair()
    {
        if (host >= 0)
            ::close(host);
        if (server >= 0)
            ::close(server);
    }
};

// Moves what `from` has into `pending`, but only once the previous piece went out.
// False when `from` has closed or failed.
bool readInto(int from, std::string& pending)
{
    char buffer[65536];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n > 0) {
        pending.append(buffer, size_t(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

bool writeFrom(int to, std::string& pending)
{
    const ssize_t n = ::send(to, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (n > 0) {
        pending.erase(0, size_t(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

} // namespace

Relay::Relay(quint16 targetPort) : m_target(targetPort)
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("the relay to the server cannot make its wake-up pipe");
    openListener(0);
    m_thread = std::thread([this] { run(); });
}

void Relay::openListener(quint16 port)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in any = loopback(port);
    socklen_t length = sizeof any;
    if (m_listen < 0 || ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::listen(m_listen, 64) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        throw std::runtime_error("the relay to the server cannot listen on loopback");
    }
    setNonBlocking(m_listen);
    m_port = ntohs(any.sin_port);
}

void Relay::setListening(bool on)
{
    m_listenWanted = on;
    wake();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_listening == on; });
}

Relay::~Relay()
{
    m_stopping = true;
    wake();
    m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void Relay::setHung(bool hung)
{
    {
        std::lock_guard lock(m_mutex);
        m_hangMarker.clear();
    }
    m_hung = hung;
    wake();
}

void Relay::hangAt(const QString& operation)
{
    // The request line names the operation as the last segment of the path.
    std::lock_guard lock(m_mutex);
    m_hangMarker = '/' + operation.toStdString() + " HTTP/";
}

void Relay::wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
}

void Relay::run()
{
    std::list<Pair> pairs;
    std::vector<pollfd> fds;
    while (!m_stopping) {
        if (m_listenWanted != (m_listen >= 0)) {
            if (m_listen >= 0) {
                ::close(m_listen);
                m_listen = -1;
            } else {
                try {
                    openListener(m_port);
                } catch (const std::runtime_error&) {
                    // Left closed: the host is refused, which the scenario then shows.
                }
            }
            std::lock_guard lock(m_mutex);
            m_listening = m_listenWanted;
            m_changed.notify_all();
        }
        const bool hungAtPoll = m_hung;
        fds.clear();
        fds.push_back({m_listen, POLLIN, 0});
        fds.push_back({m_wake[0], POLLIN, 0});
        for (Pair& p : pairs) {
            // Hung, only a side that closes is watched; nothing is read or written.
            short hostEvents = POLLRDHUP;
            short serverEvents = POLLRDHUP;
            if (!hungAtPoll) {
                hostEvents =
                    short((p.toServer.empty() ? POLLIN : 0) | (p.toHost.empty() ? 0 : POLLOUT));
                serverEvents =
                    short((p.toHost.empty() ? POLLIN : 0) | (p.toServer.empty() ? 0 : POLLOUT));
            }
            fds.push_back({p.host, hostEvents, 0});
            fds.push_back({p.server, serverEvents, 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), 1000) < 0 && errno != EINTR)
            break;
        if (fds[1].revents) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            for (;;) {
                const int host = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (host < 0)
                    break;
                // The server is reached at once; a stopped one refuses, and so does the
                // relay then.
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in target = loopback(m_target);
                if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target),
                                            sizeof target) != 0) {
                    if (server >= 0)
                        ::close(server);
                    ::close(host);
                    continue;
                }
                setNonBlocking(host);
                setNonBlocking(server);
                Pair& p = pairs.emplace_back();
                p.host = host;
                p.server = server;
            }
        }
        // Hung at poll or since: a hang set while poll waited holds whatever arrived with
        // it (a request sent right after `server hang` never slips through), and a resume
        // that comes while poll waited still lets this round see who gave up during the hang.
        const bool hung = hungAtPoll || m_hung;
        size_t i = 2;
        for (Pair& p : pairs) {
            const short hostSeen = i < fds.size() ? fds[i].revents : short(0);
            const short serverSeen = i + 1 < fds.size() ? fds[i + 1].revents : short(0);
            i += 2;
            if (hung) {
                if ((hostSeen | serverSeen) & (POLLRDHUP | POLLHUP | POLLERR))
                    p.closing = true;
                continue;
            }
            bool ok = true;
            if (hostSeen & (POLLIN | POLLHUP | POLLERR)) {
                ok = readInto(p.host, p.toServer);
                std::lock_guard lock(m_mutex);
                if (!m_hangMarker.empty() && p.toServer.find(m_hangMarker) != std::string::npos) {
                    m_hangMarker.clear();
                    m_hung = true;
                    continue; // held from here on, with the rest
                }
            }
            if (ok && (serverSeen & (POLLIN | POLLHUP | POLLERR)))
                ok = readInto(p.server, p.toHost);
            if (ok && !p.toServer.empty())
                ok = writeFrom(p.server, p.toServer);
            if (ok && !p.toHost.empty())
                ok = writeFrom(p.host, p.toHost);
            if (!ok) {
                // What one side said last still reaches the other before both close.
                if (!p.toHost.empty()) {
                    ::fcntl(p.host, F_SETFL, ::fcntl(p.host, F_GETFL) & ~O_NONBLOCK);
                    ::send(p.host, p.toHost.data(), p.toHost.size(), MSG_NOSIGNAL);
                }
                p.closing = true;
            }
        }
        pairs.remove_if([](const Pair& p) { return p.closing; });
    }
}

} // namespace adv::scenario

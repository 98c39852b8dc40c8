#pragma once
// Bare loopback sockets for the benchmarks' anchors: blocking, TCP_NODELAY, any failure
// ends the benchmark with its reason. Loopback only (127.0.0.1).

#include "codec.h"

#include <QVariant>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

[[noreturn]] inline void fail(const char* what)
{
    std::perror(what);
    std::exit(1);
}

inline void noDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A socket listening on 127.0.0.1 at a free port, which goes to `port`.
inline int listenLoopback(quint16& port, int backlog = 8)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        fail("loopback listen");
    port = ntohs(a.sin_port);
    return fd;
}

inline int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        fail("loopback connect");
    noDelay(fd);
    return fd;
}

// Two connected loopback sockets: the connecting end goes to `client`, the accepted end is
// returned.
inline int connectedPair(int& client)
{
    quint16 port = 0;
    const int listener = listenLoopback(port, 1);
    client = connectLoopback(port);
    const int server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    noDelay(server);
    return server;
}

// Reads exactly `n` bytes; false when the peer closed or failed first.
inline bool readAll(int fd, char* p, size_t n)
{
    for (size_t got = 0; got < n;) {
        const ssize_t k = ::recv(fd, p + got, n - got, 0);
        if (k <= 0)
            return false;
        got += size_t(k);
    }
    return true;
}

// One HTTP/1.1 message read from `fd` onto the end of `in`, by hand: the header up to its
// blank line, then the body its Content-Length gives (none without one; no chunks). The
// message's length in `in` (what follows it stays there), or 0 when the peer closed first.
// A bare reader for the anchors: it checks nothing else.
inline size_t readHttpMessage(int fd, std::string& in)
{
    const auto more = [&] {
        const size_t had = in.size();
        in.resize(had + 4096);
        const ssize_t k = ::recv(fd, in.data() + had, 4096, 0);
        in.resize(had + size_t(std::max<ssize_t>(k, 0)));
        return k > 0;
    };
    size_t head, from = 0;
    while ((head = in.find("\r\n\r\n", from)) == std::string::npos) {
        from = in.size() < 3 ? 0 : in.size() - 3;
        if (!more())
            return 0;
    }
    size_t length = 0;
    static constexpr char field[] = "\r\ncontent-length:";
    for (size_t at = in.find("\r\n"); at < head; at = in.find("\r\n", at + 2)) {
        if (::strncasecmp(in.data() + at, field, sizeof field - 1) != 0)
            continue;
        size_t v = at + sizeof field - 1;
        while (in[v] == ' ')
            ++v;
        std::from_chars(in.data() + v, in.data() + head, length);
        break;
    }
    const size_t whole = head + 4 + length;
    while (in.size() < whole)
        if (!more())
            return 0;
    return whole;
}

// A bare HTTP client: one blocking socket, the request text our client sends to
// SetVendaAntec (same headers, the arguments encoded alike), the answer read to its end and
// left undecoded. With `knownAnswer` it reads that many bytes and looks at nothing;
// otherwise it reads to the answer's Content-Length, or to the last chunk of a chunked
// one, and ends the benchmark on anything but a 200.
class BareHttpClient
{
public:
    BareHttpClient(quint16 port, const std::string& token, size_t knownAnswer = 0,
                   const std::string& operation = "SetVendaAntec")
        : m_fd(connectLoopback(port)), m_known(knownAnswer)
    {
        m_head = "POST /rpc/ZEL04200.rdmCtrlVendaAnt/" + operation +
                 " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nAccept: */*\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
                 token + "\r\nContent-Length: ";
    }
    ~BareHttpClient() { ::close(m_fd); }
    BareHttpClient(const BareHttpClient&) = delete;
    BareHttpClient& operator=(const BareHttpClient&) = delete;

    // `firstByte`, when given, gets the seconds from the request sent to the answer's first
    // byte received.
    void call(const QVariantList& args, double* firstByte = nullptr)
    {
        std::string body = "{\"args\":";
        adv::json::encodeTo(body, QVariant(args));
        body.push_back('}');
        const std::string request = m_head + std::to_string(body.size()) + "\r\n\r\n" + body;
        if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            fail("bare HTTP client: send");
        const auto sent = std::chrono::steady_clock::now();
        if (m_known) {
            m_answer.resize(m_known);
            if (!readAll(m_fd, m_answer.data(), m_known))
                fail("bare HTTP client: recv");
            return;
        }
        m_answer.clear();
        bool first = true;
        const auto more = [&] {
            char buf[64 * 1024];
            const ssize_t k = ::recv(m_fd, buf, sizeof buf, 0);
            if (k <= 0)
                fail("bare HTTP client: recv");
            if (firstByte && first)
                *firstByte =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
            first = false;
            m_answer.append(buf, size_t(k));
        };
        size_t head;
        while ((head = m_answer.find("\r\n\r\n")) == std::string::npos)
            more();
        const size_t length = m_answer.find("Content-Length: ");
        const bool chunked = m_answer.find("Transfer-Encoding: chunked\r\n") < head;
        if (m_answer.compare(0, 12, "HTTP/1.1 200") != 0 || (!chunked && length > head)) {
            std::fprintf(stderr, "bare HTTP client: unexpected answer\n%.*s\n", int(head),
                         m_answer.c_str());
            std::exit(1);
        }
        if (!chunked) {
            const size_t need = head + 4 + std::stoul(m_answer.substr(length + 16));
            while (m_answer.size() < need)
                more();
            return;
        }
        // Chunk by chunk to the last one, each dropped once read: a large answer is neither
        // kept nor searched again as it grows.
        size_t at = head + 4; // the next chunk's size line
        for (;;) {
            size_t eol;
            while ((eol = m_answer.find("\r\n", at)) == std::string::npos)
                more();
            const size_t size = std::stoul(m_answer.substr(at, eol - at), nullptr, 16);
            const size_t end = eol + 2 + size + 2; // the chunk and the line end after it
            while (m_answer.size() < end)
                more();
            m_answer.erase(0, end);
            at = 0;
            if (size == 0)
                return;
        }
    }

private:
    int m_fd;
    size_t m_known;
    std::string m_head, m_answer;
};

} // namespace bench

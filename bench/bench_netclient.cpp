// Client benchmark, run on demand: the processor time the client's thread spends on one
// call, ours (TNetConnection: the call encoded, libcurl, the answer decoded) against a bare
// client (one blocking socket sending the same request text, the answer read to its length
// and not decoded). Both call a loopback server thread that gives every request the same
// fixed answer at once, so nothing sleeps between the calls and the figure is the client's
// own work per call, in blocks timed alternately (see paired.h).
// Usage: bench_netclient [calls per block]
#include "codec.h"
#include "loopback.h"
#include "netconnection.h"
#include "paired.h"

#include <QCoreApplication>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace adv;

namespace {

std::string fixedAnswer()
{
    const std::string body = "{\"result\":\"\"}";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Answers every request of every connection with the same 200 and `{"result":""}`; one
// thread per connection, left running until the process ends.
class FixedAnswerServer
{
public:
    FixedAnswerServer()
    {
        m_listen = bench::listenLoopback(m_port);
        std::thread([this] {
            for (;;) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0)
                    return;
                bench::noDelay(fd);
                std::thread(serve, fd).detach();
            }
        }).detach();
    }
    quint16 port() const { return m_port; }

private:
    static void serve(int fd)
    {
        const std::string answer = fixedAnswer();
        std::string in;
        char buf[8192];
        for (;;) {
            const size_t head = in.find("\r\n\r\n");
            if (head != std::string::npos) {
                size_t length = 0;
                if (const size_t at = in.find("Content-Length: "); at < head)
                    length = std::stoul(in.substr(at + 16));
                if (in.size() >= head + 4 + length) {
                    in.erase(0, head + 4 + length);
                    if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
                        break;
                    continue;
                }
            }
            const ssize_t k = ::recv(fd, buf, sizeof buf, 0);
            if (k <= 0)
                break;
            in.append(buf, size_t(k));
        }
        ::close(fd);
    }
    int m_listen = -1;
    quint16 m_port = 0;
};

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The arguments of a save's size and kinds: a change log's worth of texts and numbers.
QVariantList saveArgs(int i)
{
    return {QVariantList{QStringLiteral("0001"),
                         QStringLiteral("C%1").arg(i % 1000, 5, 10, QChar(u'0')),
                         QStringLiteral("00010"), QStringLiteral("2030-01-01T00:00:00"), 5.0,
                         QVariant(), QVariant()}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : bench::sized(5000, 50);
    FixedAnswerServer server;
    TNetConnection net;
    net.ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
    net.Host = QStringLiteral("127.0.0.1");
    net.Port = server.port();
    net.setToken(QStringLiteral("bench"));
    net.setConnected(true);
    // The answer is known: the bare client reads its length and no more.
    bench::BareHttpClient bare(server.port(), "bench", fixedAnswer().size());

    std::vector<double> ours, anchor;
    auto oursBlock = [&] {
        for (int i = 0; i < calls; ++i) {
            QVariantList a = saveArgs(i);
            net.AppServer().call(QStringLiteral("SetVendaAntec"), a);
        }
    };
    auto bareBlock = [&] {
        for (int i = 0; i < calls; ++i)
            bare.call(saveArgs(i));
    };
    oursBlock();
    bareBlock();
    // Each block's wall clock goes to paired(), its processor time beside it.
    auto cpuOf = [](auto&& block, std::vector<double>& into) {
        const double t = threadCpuSeconds();
        block();
        into.push_back(threadCpuSeconds() - t);
    };
    const bench::Paired wall = bench::paired(
        7, [&] { cpuOf(oursBlock, ours); }, [&] { cpuOf(bareBlock, anchor); });
    std::vector<double> diff;
    for (size_t i = 0; i < ours.size(); ++i)
        diff.push_back((ours[i] - anchor[i]) / calls * 1e6);
    const bench::Spread so = bench::spread(ours), sb = bench::spread(anchor),
                        sd = bench::spread(diff);
    std::printf("Client, %d calls per block against a fixed loopback answer\n", calls);
    std::printf("  processor time per call: ours %.1f / %.1f / %.1f us; bare client %.1f / %.1f / "
                "%.1f us; ours - bare %.1f / %.1f / %.1f us (min / median / max of %zu pairs)\n",
                so.min / calls * 1e6, so.median / calls * 1e6, so.max / calls * 1e6,
                sb.min / calls * 1e6, sb.median / calls * 1e6, sb.max / calls * 1e6, sd.min,
                sd.median, sd.max, diff.size());
    bench::printPaired("calls, ours / bare client (wall clock)", "ours", "bare", wall, 1e6 / calls,
                       "us a call");
    return 0;
}

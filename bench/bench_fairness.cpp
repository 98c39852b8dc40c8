// Fairness benchmark, run on demand: a normal client's saves (SetVendaAntec, one keep-alive
// connection, one sale each) while an attack runs beside it, against the same client's
// saves with no attack, alternately in the same run (see paired.h); each measure is the
// ratio of the two p99 latencies. The attacks, on loopback only and each bounded by its
// phase:
//   signin      16 wrong sign-ins at a time, from 16 addresses;
//   slowheaders slow headers from 300 addresses (a few bytes, then a byte a second), more
//               than the server's 256 places;
//   uploads     one signed-in operator holding 16 slow chunked uploads (2 KiB every 100 ms).
// Usage: bench_fairness [saves per phase] [pairs]
#include "appserver.h"
#include "benchclient.h"
#include "errors.h"
#include "fixtures.h"
#include "netconnection.h"
#include "operationnames.h"
#include "paired.h"
#include "rawconnection.h"
#include "routines.h"
#include "serverclient.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace adv;
namespace fx = adv::fixtures;

namespace ops = adv::contract::ops;

namespace {

using Clock = std::chrono::steady_clock;

// A socket to the server from the loopback address `from`, not blocking the caller for
// long; -1 when refused.
int connectFrom(quint16 port, const std::string& from)
{
    return fx::connectFrom(port, from.c_str(), std::chrono::seconds(2));
}

// True only if one send takes the whole text; a short send counts as a failure. With MSG_NOSIGNAL
// a connection closed by the server gives an error here instead of a SIGPIPE that would end the
// benchmark.
bool sendText(int fd, const std::string& s)
{
    return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size());
}

// Reads whatever comes until the peer closes or two seconds pass.
void drainAnswer(int fd)
{
    char buf[4096];
    // Zero (the peer closed) and -1 (an error or the timeout) both end the loop.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
}

// An attack: threads that run until `stop`.
class Attack
{
public:
    virtual ~Attack() = default;
    // Adds its threads to `out` and returns while they run. They hold `stop` by reference, so the
    // caller must keep it alive, set it and join them before it goes away.
    virtual void start(quint16 port, std::atomic<bool>& stop, std::vector<std::thread>& out) = 0;
};

// Each thread waits for its answer to end before it opens the next connection, so no more than 16
// sign-ins are under way at a time.
class WrongSignIns : public Attack
{
public:
    void start(quint16 port, std::atomic<bool>& stop, std::vector<std::thread>& out) override
    {
        for (int t = 0; t < 16; ++t)
            out.emplace_back([port, &stop, t] {
                const std::string from = "127.0.3." + std::to_string(1 + t);
                const std::string body = R"({"operator":"MARIA","password":"errada"})";
                // The request never changes, so it is built once. "Connection: close" lets
                // drainAnswer end when the server has answered, without reading the length of the
                // answer.
                const std::string req = "POST /session HTTP/1.1\r\nHost: x\r\nConnection: "
                                        "close\r\nContent-Type: application/json\r\n"
                                        "Content-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body;
                while (!stop) {
                    const int fd = connectFrom(port, from);
                    if (fd < 0) {
                        // A short pause keeps a refused thread from spinning on connect and taking
                        // processor time from the saves being measured.
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                    sendText(fd, req);
                    drainAnswer(fd);
                    ::close(fd);
                }
            });
    }
};

// Holds connections open with a request that never completes: the text sent has no line end, so
// even the request line stays unfinished however many bytes follow.
class SlowHeaders : public Attack
{
public:
    void start(quint16 port, std::atomic<bool>& stop, std::vector<std::thread>& out) override
    {
        // Four threads, 75 addresses each; a connection closed by the server is opened
        // again.
        for (int t = 0; t < 4; ++t)
            out.emplace_back([port, &stop, t] {
                // -1 marks a place with no connection, to be opened on the next pass.
                std::vector<int> fds(75, -1);
                auto from = [t](int i) {
                    const int n = t * 75 + i;
                    return "127.0." + std::to_string(10 + n / 200) + "." +
                           std::to_string(1 + n % 200);
                };
                while (!stop) {
                    for (int i = 0; i < 75 && !stop; ++i) {
                        if (fds[size_t(i)] >= 0) {
                            // The poll does not wait. As no request was completed, something to
                            // read means the server has closed the connection or answered early,
                            // and either way the place is given up.
                            pollfd p{fds[size_t(i)], POLLIN, 0};
                            if (::poll(&p, 1, 0) > 0 || !sendText(fds[size_t(i)], "x")) {
                                ::close(fds[size_t(i)]);
                                fds[size_t(i)] = -1;
                            }
                        }
                        // A separate test, not an else, so a connection just closed above is
                        // replaced in the same pass. If the connect is refused, the place stays at
                        // -1 until the next pass.
                        if (fds[size_t(i)] < 0) {
                            fds[size_t(i)] = connectFrom(port, from(i));
                            if (fds[size_t(i)] >= 0)
                                sendText(fds[size_t(i)], "POST /rpc/ZEL04200.rdmCtrlVendaAnt/Get");
                        }
                    }
                    // The second is slept in ten parts so that a stop is noticed after about 100
                    // ms, which keeps the join in main short.
                    for (int k = 0; k < 10 && !stop; ++k)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                for (const int fd : fds)
                    if (fd >= 0)
                        ::close(fd);
            });
    }
};

// All 16 uploads carry the same operator's token but come from different addresses, so only the
// operator ties them together. The threads read the token through `this`, so the object must
// outlive them.
class SlowUploads : public Attack
{
public:
    explicit SlowUploads(std::string token) : m_token(std::move(token)) {}
    void start(quint16 port, std::atomic<bool>& stop, std::vector<std::thread>& out) override
    {
        for (int t = 0; t < 16; ++t)
            out.emplace_back([this, port, &stop, t] {
                const std::string from = "127.0.4." + std::to_string(1 + t);
                const std::string head = "POST /rpc/ZEL04200.rdmCtrlVendaAnt/" +
                                         ops::GetVdServico.toStdString() +
                                         " HTTP/1.1\r\nHost: x\r\n"
                                         "Content-Type: application/json\r\nAuthorization: "
                                         "Bearer " +
                                         m_token + "\r\nTransfer-Encoding: chunked\r\n\r\n";
                char size[16];
                // Chunk sizes are written in hexadecimal: 2048 becomes "800".
                std::snprintf(size, sizeof size, "%x\r\n", 2048);
                const std::string chunk = std::string(size) + std::string(2048, ' ') + "\r\n";
                int fd = -1;
                while (!stop) {
                    if (fd < 0) {
                        fd = connectFrom(port, from);
                        // The first chunk is the three bytes {"a, which open a JSON object and a
                        // key without closing it; the spaces sent later fall inside that key. No
                        // zero-length chunk is ever sent, so the body does not end.
                        if (fd < 0 || !sendText(fd, head + "3\r\n{\"a\r\n")) {
                            // Reached with no socket or with one whose send failed; only the
                            // second has something to close.
                            if (fd >= 0)
                                ::close(fd);
                            fd = -1;
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                            continue;
                        }
                    }
                    pollfd p{fd, POLLIN, 0};
                    // An answer or a close before the body ends means the server has given up on
                    // this upload, and the next turn starts a new one.
                    if (::poll(&p, 1, 0) > 0 || !sendText(fd, chunk)) {
                        ::close(fd);
                        fd = -1;
                    }
                    // Each upload sends about 20 KiB a second, some 320 KiB for the 16 together.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                if (fd >= 0)
                    ::close(fd);
            });
    }

private:
    std::string m_token;
};

// Takes a copy because it sorts. For 400 values it returns index 396, which leaves three larger
// ones; for 10 values index 9, the maximum. An empty list gives 0.
double p99(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

} // namespace

// Runs the server inside this process on a temporary database, then for each attack measures pairs
// of phases, one quiet and one attacked, with the same client.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int saves = argc > 1 ? std::atoi(argv[1]) : bench::sized(400, 10);
    const int pairs = argc > 2 ? std::atoi(argv[2]) : bench::sized(3, 1);
    // Declared before the server, so it is destroyed, and the directory removed, after it.
    QTemporaryDir dir;
    const QString db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db"));
    initDatabase(db);
    // The branch, client and service codes added here are the ones that each sale in `phase`
    // refers to.
    fx::addBranch(db, QStringLiteral("0001"), QStringLiteral("Filial"), QDate());
    fx::addClient(db, QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("J"),
                  QStringLiteral("11222333000181"), QStringLiteral("Cliente Ltda"));
    fx::addService(db, QStringLiteral("0001"), QStringLiteral("00010"), QStringLiteral("Almoço"));
    fx::allow(db, QStringLiteral("0001"), QStringLiteral("C1"), {QStringLiteral("00010")});
    fx::addOperator(db, QStringLiteral("MARIA"), QStringLiteral("Maria"), {QStringLiteral("0001")});
    fx::addOperator(db, QStringLiteral("JOAO"), QStringLiteral("João"), {QStringLiteral("0001")});

    ServerOptions o = fx::serverOptions(db, bench::serviceToken);
    // Log lines are dropped, so that writing them for thousands of attack requests does not weigh
    // on the latencies.
    o.serverLog = [](const QString&) {};
    AppServer server(o);
    server.start();
    const quint16 port = server.port();

    // The uploads come from a signed-in operator; the normal client is another.
    auto uploader = bench::connectTo(port);
    const std::string uploadToken =
        uploader->signIn(QStringLiteral("JOAO"), fx::testPassword).token.toStdString();
    auto client = bench::connectTo(port);
    // Runs on through all phases and attacks, so each save has a date of its own and is a new
    // sale. With 400 saves and 3 pairs that makes 7,200 consecutive days from 2030-01-01.
    int day = 0;
    int failed = 0;
    // Makes the saves one after another and returns their p99 in milliseconds. A failed save is
    // counted and its time is kept among the rest.
    auto phase = [&] {
        std::vector<double> ms;
        ms.reserve(size_t(saves));
        for (int i = 0; i < saves; ++i) {
            Delta d;
            d.fields = bench::saleDeltaFields();
            d.changes = {Change{
                Change::Op::Insert,
                {},
                {QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("00010"),
                 naiveDateTime(QDate(2030, 1, 1).addDays(day++)), 1.0, QVariant(), QVariant()}}};
            QVariantList args{QVariant::fromValue(d)};
            // The clock starts once the delta is built, so only the call and its answer are timed.
            const auto a = Clock::now();
            try {
                // A save can fail in two ways: a non-empty text as the answer, or an exception.
                if (!client->AppServer().call(ops::SetVendaAntec, args).toString().isEmpty())
                    ++failed;
            } catch (const adv::Error&) {
                ++failed;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        }
        return p99(ms);
    };

    SlowUploads uploads(uploadToken);
    WrongSignIns signIns;
    SlowHeaders slowHeaders;
    const std::vector<std::pair<const char*, Attack*>> attacks{
        {"signin", &signIns}, {"slowheaders", &slowHeaders}, {"uploads", &uploads}};
    std::printf("fairness: %d saves per phase, %d pairs per attack, p99 in ms\n", saves, pairs);
    for (const auto& [name, attack] : attacks) {
        bench::Paired p;
        for (int i = 0; i < pairs; ++i) {
            // The quiet phase comes right before its attacked one, so a slow drift of the machine
            // touches both sides of the ratio alike.
            const double quiet = phase();
            std::atomic<bool> stop{false};
            std::vector<std::thread> threads;
            attack->start(port, stop, threads);
            // Lets the attack take up its connections before the first save is timed.
            std::this_thread::sleep_for(std::chrono::milliseconds(bench::sized(1500, 200)));
            const double attacked = phase();
            // The threads must have ended before the next quiet phase, or the rest of the attack
            // would be measured in it.
            stop = true;
            for (std::thread& t : threads)
                t.join();
            // The phases give milliseconds, while the pairs are kept in seconds: 12 ms is stored
            // as 0.012. The ratio has no unit and needs no conversion.
            p.a.push_back(attacked / 1e3);
            p.b.push_back(quiet / 1e3);
            p.ratio.push_back(attacked / quiet);
        }
        bench::printPaired(name, "attack p99", "quiet p99", p);
        // The attack's name becomes part of the measure's name, as in
        // save_p99_under_signin_vs_quiet, so renaming an attack renames its measure.
        bench::measure(std::string("save_p99_under_") + name + "_vs_quiet",
                       bench::spread(p.ratio).median, true, 3);
    }
    std::printf("saves that failed: %d\n", failed);
    server.stop();
    bench::printMeasures();
    // One failed save in any phase, quiet or attacked, makes the exit code 1.
    return failed == 0 ? 0 : 1;
}

// Saves through a balancer with one, two and three advsale-server processes behind it, on
// one PostgreSQL: 64 clients, each on a kept-alive connection to HAProxy, each save a new
// sale. Each server runs on cores of its own (two), as a server host has its own; the
// database, the balancer and the clients share the others. The three set-ups run in turn
// in every round (their order rotating), on the same work.
//   measure saves_3_servers_vs_1: a round's time on one server / on three (goal >= 2)
//   measure saves_2_servers_vs_1: the same with two (goal >= 1.5)
// Needs PostgreSQL (ADVSALE_BENCH_PG, else ADVSALE_TEST_PG as scripts/test.sh sets it: a
// postgresql:// URL of a role that may create databases) and haproxy; without them it says
// so and ends with 0. Loopback only.
#include "benchclient.h"
#include "loopback.h"
#include "paired.h"

#include <QDate>
#include <QVariant>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace adv;

std::string run(const std::string& command)
{
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        if (::pclose(p) != 0) {
            std::fprintf(stderr, "bench_balancer: failed: %s\n%s\n", command.c_str(), out.c_str());
            std::exit(1);
        }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A child process on the given cores (none: anywhere), its standard error to `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<int>& cores,
            const std::string& log)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        bench::fail("fork");
    if (pid == 0) {
        if (!cores.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c : cores)
                CPU_SET(c, &set);
            ::sched_setaffinity(0, sizeof set, &set);
        }
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::dup2(fd, 1);
        std::vector<char*> a;
        for (const std::string& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        ::execvp(a[0], a.data());
        _exit(127);
    }
    return pid;
}

quint16 freePort()
{
    quint16 port = 0;
    ::close(bench::listenLoopback(port));
    return port;
}

// True once GET /health on the port answers 200.
bool healthy(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string req =
            "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        char buf[64] = {};
        ok = ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size()) &&
             bench::readAll(fd, buf, 12) && std::string(buf, 12) == "HTTP/1.1 200";
    }
    ::close(fd);
    return ok;
}

void waitHealthy(quint16 port, const char* what)
{
    for (int i = 0; i < 200; ++i) {
        if (healthy(port))
            return;
        ::usleep(50000);
    }
    std::fprintf(stderr, "bench_balancer: %s did not answer /health\n", what);
    std::exit(1);
}

std::vector<int> allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cores.push_back(c);
    return cores;
}

} // namespace

int main()
{
    const char* pgEnv = std::getenv("ADVSALE_BENCH_PG");
    if (!pgEnv || !*pgEnv)
        pgEnv = std::getenv("ADVSALE_TEST_PG");
    if (!pgEnv || !*pgEnv || std::system("command -v haproxy >/dev/null 2>&1") != 0) {
        std::printf("bench_balancer: skipped: it needs PostgreSQL (ADVSALE_BENCH_PG or "
                    "ADVSALE_TEST_PG) and haproxy\n");
        return 0;
    }
    const std::string admin = pgEnv;
    const std::string dbName = "advsale_bench_" + std::to_string(::getpid());
    const std::string db = admin.substr(0, admin.rfind('/') + 1) + dbName;
    char dirTemplate[] = "/tmp/advsale-bench-balancer.XXXXXX";
    const std::string dir = ::mkdtemp(dirTemplate);
    const std::string server = ADVSALE_SERVER_BIN;

    run("psql -qAt " + quoted(admin) + " -c 'CREATE DATABASE " + dbName + "'");
    std::vector<pid_t> children;
    auto cleanup = [&] {
        for (pid_t p : children)
            ::kill(p, SIGTERM);
        for (pid_t p : children)
            ::waitpid(p, nullptr, 0);
        std::system(("psql -qAt " + quoted(admin) + " -c 'DROP DATABASE IF EXISTS " + dbName +
                     "' >/dev/null 2>&1; rm -rf " + quoted(dir))
                        .c_str());
    };

    run(quoted(server) + " demo --db " + quoted(db) + " 2>&1");
    run("psql -qAt " + quoted(db) + " -c 'UPDATE FILIAL SET DTPROCESSA = NULL'");
    const std::string pair = run("psql -qAt " + quoted(db) +
                                 " -c \"SELECT CDFILIAL || '|' || CDCLIENTE || '|' || CDSERVFILI "
                                 "FROM CLIESERV ORDER BY 1 LIMIT 1\"");
    const QStringList key = QString::fromStdString(pair).split(u'|');
    const std::string token = "0123456789abcdef0123456789abcdef";
    {
        std::ofstream(dir + "/token") << token << "\n";
        ::chmod((dir + "/token").c_str(), 0600);
    }

    // Three servers, each on two cores of its own when the machine has enough of them.
    const std::vector<int> cores = allowedCores();
    const bool pinned = cores.size() >= 8;
    std::vector<quint16> serverPorts;
    for (int i = 0; i < 3; ++i) {
        const quint16 port = freePort();
        serverPorts.push_back(port);
        std::vector<int> own;
        if (pinned)
            own = {cores[size_t(2 * i)], cores[size_t(2 * i + 1)]};
        children.push_back(
            spawn({server, "serve", "--db", db, "--listen", "127.0.0.1:" + std::to_string(port),
                   "--token-file", dir + "/token", "--threads", "2", "--db-connections", "4",
                   "--max-per-peer", "256"},
                  own, dir + "/server" + std::to_string(i) + ".log"));
    }
    for (quint16 p : serverPorts)
        waitHealthy(p, "a server");

    // One balancer with three front ends: one, two and three servers behind them.
    std::vector<quint16> front(3);
    {
        std::ofstream cfg(dir + "/haproxy.cfg");
        cfg << "global\n  maxconn 2048\n"
               "defaults\n  mode tcp\n  timeout connect 2s\n  timeout client 60s\n"
               "  timeout server 60s\n  retries 3\n  option redispatch\n";
        for (int n = 1; n <= 3; ++n) {
            front[size_t(n - 1)] = freePort();
            cfg << "frontend f" << n << "\n  bind 127.0.0.1:" << front[size_t(n - 1)]
                << "\n  default_backend b" << n << "\nbackend b" << n
                << "\n  balance roundrobin\n  option httpchk GET /health\n"
                   "  http-check expect status 200\n";
            for (int i = 0; i < n; ++i)
                cfg << "  server s" << i << " 127.0.0.1:" << serverPorts[size_t(i)]
                    << " check inter 1s\n";
        }
    }
    std::vector<int> rest;
    if (pinned)
        rest.assign(cores.begin() + 6, cores.end());
    children.push_back(
        spawn({"haproxy", "-q", "-db", "-f", dir + "/haproxy.cfg"}, rest, dir + "/haproxy.log"));
    for (quint16 p : front)
        waitHealthy(p, "the balancer");

    const int clients = bench::sized(64, 8);
    const int savesPerClient = bench::sized(40, 3);
    const int rounds = bench::sized(5, 1);
    std::atomic<int> day{0};
    const QList<FieldDesc> fields = bench::saleDeltaFields();
    const QDate first(2040, 1, 1);
    // One round on a front end: every client connects, saves its sales, and is done.
    auto round = [&](quint16 port) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, port] {
                bench::BareHttpClient http(port, token);
                for (int i = 0; i < savesPerClient; ++i) {
                    Delta d;
                    d.fields = fields;
                    d.changes = {
                        Change{Change::Op::Insert,
                               {},
                               {key.value(0), key.value(1), key.value(2),
                                naiveDateTime(first.addDays(day++)), 5.0, QVariant(), QVariant()}}};
                    http.call({QVariant::fromValue(d)});
                }
            });
        for (std::thread& t : threads)
            t.join();
    };
    std::vector<double> one, two, three, r3, r2;
    for (int r = 0; r < rounds; ++r) {
        double t[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int n = (r + k) % 3; // the order rotates from round to round
            t[n] = bench::seconds([&] { round(front[size_t(n)]); });
        }
        one.push_back(t[0]);
        two.push_back(t[1]);
        three.push_back(t[2]);
        r3.push_back(t[0] / t[2]);
        r2.push_back(t[0] / t[1]);
    }
    const double saves = double(clients) * savesPerClient;
    const bench::Spread s1 = bench::spread(one), s2 = bench::spread(two), s3 = bench::spread(three),
                        q3 = bench::spread(r3), q2 = bench::spread(r2);
    std::printf("saves through HAProxy, %d clients x %d saves a round, %d rounds; servers on two "
                "cores each: %s\n",
                clients, savesPerClient, rounds, pinned ? "yes" : "no (too few cores)");
    std::printf("  1 server:  %.0f saves/s (median round %.2f s)\n", saves / s1.median, s1.median);
    std::printf("  2 servers: %.0f saves/s (median round %.2f s)\n", saves / s2.median, s2.median);
    std::printf("  3 servers: %.0f saves/s (median round %.2f s)\n", saves / s3.median, s3.median);
    std::printf("  3 vs 1: %.2f / %.2f / %.2f; 2 vs 1: %.2f / %.2f / %.2f (min / median / max)\n",
                q3.min, q3.median, q3.max, q2.min, q2.median, q2.max);
    bench::measure("saves_3_servers_vs_1", q3.median, false, 2);
    bench::measure("saves_2_servers_vs_1", q2.median, false, 1.5);
    cleanup();
    bench::printMeasures();
    return 0;
}

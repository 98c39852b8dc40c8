// Server benchmarks, run on demand: each measure is timed alternately with its anchor in
// the same run (see paired.h) and reported as min / median / max of the ratios.
//   1. a period of 200,000 sale rows end to end (GetCtrlVendaAntec, decoded and loaded
//      into the three datasets) against `sqlite3 -json` giving the same rows from the
//      same file;
//   2. SetVendaAntec inserts per second from one keep-alive client against a bare loop of
//      the same insert and commit (WAL, synchronous FULL), in blocks;
//   3. 8 concurrent clients against one client, in blocks (no error, no duplicate);
//   4. one client's saves against the fair floor: the same insert and audit row in one
//      transaction (same durability, foreign keys on) behind a bare loopback round trip;
//   5. on PostgreSQL (ADVSALE_BENCH_PG or ADVSALE_TEST_PG names a cluster), one server's
//      saves from 64 clients against 8, with each side's p99 latency;
//   6. the server as its own process: resident memory after ten period loads and four at
//      once, against its resident memory idle;
//   7. the first byte of a period's answer, 2,000,000 rows against 200,000.
// Besides: the same saves by a signed-in operator (the session and the rights read on
// every call); a bare HTTP client (a blocking socket sending our client's request text),
// which parts the server's share of a save from the client's; the floors of measure 2 on
// this machine (the audit row every save writes, and that row's commit behind a bare
// loopback round trip between two threads); and the processor time each thread spends
// on a save.
// Usage: bench_server [inserts per block] [saves|pg|memory]  ("saves": the save measures
// only; "pg", "memory": that one only)
#include "appserver.h"
#include "benchclient.h"
#include "clientdataset.h"
#include "codec.h"
#include "database.h"
#include "fixtures.h"
#include "identity.h"
#include "loopback.h"
#include "netconnection.h"
#include "operationnames.h"
#include "operationpool.h"
#include "operations.h"
#include "packet.h"
#include "paired.h"
#include "requestbody.h"
#include "routines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ops = adv::contract::ops;

using namespace adv;
using bench::connectTo;
const QByteArray& benchToken = bench::serviceToken;

namespace {

const char* saleQuery =
    "SELECT V.CDFILIAL, V.CDCLIENTE, C.NMRAZSOCCLIE, V.CDSERVFILI, S.NMSERVICO, V.DTVENDA, "
    "V.QTREFEICAO, V.NRNOTAFISCAL, C.IDTPIJURCLIE, V.NRAPURACFAT FROM VENDAANTEC V "
    "JOIN CLIENTE C ON C.CDFILIAL = V.CDFILIAL AND C.CDCLIENTE = V.CDCLIENTE "
    "LEFT JOIN SERVFILI S ON S.CDFILIAL = V.CDFILIAL AND S.CDSERVFILI = V.CDSERVFILI "
    "WHERE V.CDFILIAL = '0001' AND V.DTVENDA >= '2027-01-01' AND V.DTVENDA < '2027-08-20' "
    "ORDER BY C.NMRAZSOCCLIE, V.CDCLIENTE, V.DTVENDA, V.CDSERVFILI";

void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

void fill(const QString& path, int clients, int days, const char* branch = "0001")
{
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    for (int c = 0; c < clients; ++c) {
        const QByteArray sql = QStringLiteral("INSERT INTO CLIENTE VALUES ('%2', 'C%1', 'J', "
                                              "'11222333000181', 'Cliente %1 Ltda', 'Cliente %1')")
                                   .arg(c, 5, 10, QChar(u'0'))
                                   .arg(QLatin1String(branch))
                                   .toUtf8();
        check(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), db);
        const QByteArray allow =
            QStringLiteral("INSERT INTO CLIESERV VALUES ('%2', 'C%1', '00010')")
                .arg(c, 5, 10, QChar(u'0'))
                .arg(QLatin1String(branch))
                .toUtf8();
        check(sqlite3_exec(db, allow.constData(), nullptr, nullptr, nullptr), db);
    }
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO VENDAANTEC VALUES (?4, ?1, '00010', ?2, ?3, NULL, NULL)",
                             -1, &st, nullptr),
          db);
    const QDate first(2027, 1, 1);
    for (int c = 0; c < clients; ++c) {
        const QByteArray code = QStringLiteral("C%1").arg(c, 5, 10, QChar(u'0')).toUtf8();
        for (int d = 0; d < days; ++d) {
            const QByteArray date = first.addDays(d).toString(Qt::ISODate).toUtf8();
            sqlite3_bind_text(st, 1, code.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, date.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 3, 10 + d % 7);
            sqlite3_bind_text(st, 4, branch, -1, SQLITE_STATIC);
            check(sqlite3_step(st), db);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

QVariant insertDelta(const QString& client, const QDate& date)
{
    Delta d;
    d.fields = bench::saleDeltaFields();
    d.changes = {Change{Change::Op::Insert,
                        {},
                        {QStringLiteral("0001"), client, QStringLiteral("00010"),
                         naiveDateTime(date), 5.0, QVariant(), QVariant()}}};
    return QVariant::fromValue(d);
}

// One save through our client; true when the server refused it.
bool saveRefused(TNetConnection& net, const QString& client, const QDate& date)
{
    QVariantList a{insertDelta(client, date)};
    return !net.AppServer().call(ops::SetVendaAntec, a).toString().isEmpty();
}

// Bare loop: the same insert, one commit each, with the server's durability settings. The
// file is opened once, as the server's connections are: opening it is no part of a save.
// `withAudit` adds the audit row that every accepted save also writes, as the server
// writes it: the floor of a save that keeps the audit trail.
class BareLoop
{
public:
    explicit BareLoop(const QString& path, bool withAudit = false, const char* client = nullptr)
    {
        check(sqlite3_open(path.toUtf8().constData(), &m_db), m_db);
        sqlite3_exec(m_db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=10000;",
                     nullptr, nullptr, nullptr);
        // The audited loop does a save's whole work, the server's key checks included.
        if (withAudit)
            sqlite3_exec(m_db, "PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
        // Each loop its own client, so that their keys never meet.
        const QByteArray insert =
            QByteArrayLiteral(
                "INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, CDSERVFILI, DTVENDA, QTREFEICAO, "
                "NRNOTAFISCAL, NRAPURACFAT) VALUES ('0001', '") +
            (client      ? client
             : withAudit ? "C00005"
                         : "C00001") +
            "', '00010', ?, 5, NULL, NULL)";
        prepare(insert.constData(), &m_insert);
        if (withAudit)
            prepare("INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, IDOPERACAO, CDFILIAL, CDCLIENTE, "
                    "CDSERVFILI, DTVENDA, NRAPURACFAT, DSANTERIOR, DSNOVO) VALUES "
                    "(strftime('%Y-%m-%d %H:%M:%S', 'now'), 'SERVICO', 'INCLUSAO', '0001', "
                    "?2, '00010', ?1, NULL, NULL, '{\"CDCLIENTE\":\"' || ?2 || '\",\"CDFILIAL\":"
                    "\"0001\",\"CDSERVFILI\":\"00010\",\"DTVENDA\":\"' || ?1 || "
                    "'\",\"NRAPURACFAT\":null,\"NRNOTAFISCAL\":null,\"QTREFEICAO\":5}')",
                    &m_audit);
        if (m_audit)
            sqlite3_bind_text(m_audit, 2, client ? client : "C00005", -1, SQLITE_TRANSIENT);
    }
    ~BareLoop()
    {
        sqlite3_finalize(m_audit);
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    void run(int n)
    {
        const QDate base(2030, 1, 1);
        for (int i = 0; i < n; ++i) {
            const QByteArray date = base.addDays(m_day++).toString(Qt::ISODate).toUtf8();
            check(sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), m_db);
            step(m_insert, date);
            if (m_audit)
                step(m_audit, date);
            check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), m_db);
        }
    }

private:
    void prepare(const char* sql, sqlite3_stmt** st)
    {
        check(sqlite3_prepare_v2(m_db, sql, -1, st, nullptr), m_db);
    }
    void step(sqlite3_stmt* st, const QByteArray& date)
    {
        sqlite3_bind_text(st, 1, date.constData(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(st), m_db);
        sqlite3_reset(st);
    }
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_audit = nullptr;
    int m_day = 0;
};

// A bare loopback round trip between two threads, of about a save's request and answer
// sizes: blocking sockets, no HTTP, no JSON. `work`, when given, runs on the answering
// thread between each request and its answer (a bare commit: what no client of a server
// on another thread can go below on this machine).
class LoopbackEcho
{
public:
    static constexpr size_t request = 640, answer = 550;
    explicit LoopbackEcho(std::function<void()> work = {})
    {
        quint16 port = 0;
        const int listener = bench::listenLoopback(port, 1);
        m_client = bench::connectLoopback(port);
        const int server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        bench::noDelay(server);
        m_thread = std::thread([server, work = std::move(work)] {
            std::vector<char> in(request), out(answer, 'a');
            while (bench::readAll(server, in.data(), request)) {
                if (work)
                    work();
                if (::send(server, out.data(), answer, MSG_NOSIGNAL) != ssize_t(answer))
                    break;
            }
            ::close(server);
        });
    }
    ~LoopbackEcho()
    {
        ::shutdown(m_client, SHUT_RDWR);
        ::close(m_client);
        m_thread.join();
    }
    void run(int n)
    {
        std::vector<char> out(request, 'r'), in(answer);
        for (int i = 0; i < n; ++i)
            if (::send(m_client, out.data(), request, MSG_NOSIGNAL) != ssize_t(request) ||
                !bench::readAll(m_client, in.data(), answer)) {
                std::fprintf(stderr, "loopback echo failed\n");
                std::exit(1);
            }
    }

private:
    int m_client = -1;
    std::thread m_thread;
};

// Processor time each thread of this process has run, in nanoseconds, by thread id.
std::map<QString, double> threadCpuNs()
{
    std::map<QString, double> ns;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t + QStringLiteral("/schedstat")));
        if (f.open(QIODevice::ReadOnly))
            ns[t] = f.readAll().split(' ').value(0).toDouble();
    }
    return ns;
}

// Runs `work` (n saves) and returns the processor time per save, in microseconds, of this
// thread and of all the others together.
std::pair<double, double> cpuPerSave(int n, const std::function<void()>& work)
{
    const QString self = QString::number(::gettid());
    const auto before = threadCpuNs();
    work();
    const auto after = threadCpuNs();
    double mine = 0, others = 0;
    for (const auto& [tid, t] : after) {
        const auto b = before.find(tid);
        const double d = t - (b == before.end() ? 0 : b->second);
        (tid == self ? mine : others) += d;
    }
    return {mine / n / 1e3, others / n / 1e3};
}

// "  NAME: MEASURED a / b / c per s; bare ... per s; ratio ..." for `n` saves per block,
// the ratio being saves per second over the bare loop's.
bench::Spread printRates(const char* name, const bench::Paired& p, int n, int refused,
                         const char* measured = "client", const char* anchor = "bare")
{
    // Rates: inserts per second is n / t, so one client / bare loop is t(bare) / t(client).
    std::vector<double> rateRatio;
    for (size_t i = 0; i < p.ratio.size(); ++i)
        rateRatio.push_back(1 / p.ratio[i]);
    const bench::Spread rr = bench::spread(rateRatio);
    const bench::Spread ta = bench::spread(p.a), tb = bench::spread(p.b);
    std::printf("  %s: %s %.0f / %.0f / %.0f per s; %s %.0f / %.0f / %.0f per s; ratio "
                "%.2f / %.2f / %.2f (min / median / max of %zu pairs), refused %d\n",
                name, measured, n / ta.max, n / ta.median, n / ta.min, anchor, n / tb.max,
                n / tb.median, n / tb.min, rr.min, rr.median, rr.max, rateRatio.size(), refused);
    return rr;
}

// The server as its own process on the database `db`: its resident memory after ten period
// loads one after another and four at once, against its resident memory idle (started,
// one small call answered), both read once the answers are out and a second has passed.
void memoryAfterLoads(const QString& db, const QString& dir, const QVariantList& period)
{
    QFile token(dir + QStringLiteral("/token"));
    if (!token.open(QIODevice::WriteOnly) ||
        !token.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        std::exit(1);
    token.write(benchToken);
    token.close();
    QProcess server;
    server.start(QCoreApplication::applicationDirPath() + QStringLiteral("/advsale-server"),
                 {QStringLiteral("serve"), QStringLiteral("--db"), db, QStringLiteral("--listen"),
                  QStringLiteral("127.0.0.1:0"), QStringLiteral("--token-file"), token.fileName()});
    quint16 port = 0;
    QByteArray log;
    for (int i = 0; i < 200 && port == 0 && server.waitForStarted(); ++i) {
        server.waitForReadyRead(50);
        log += server.readAllStandardError();
        if (const qsizetype at = log.indexOf("porta "); at >= 0 && log.indexOf(')', at) > 0)
            port = quint16(log.mid(at + 6).split(')').first().toUInt());
    }
    if (port == 0) {
        std::fprintf(stderr, "advsale-server did not start: %s\n", log.constData());
        std::exit(1);
    }
    const auto load = [&] {
        auto net = connectTo(port);
        QVariantList a = period;
        CheckResultServ(net->AppServer().call(ops::GetCtrlVendaAntec, a), true, 0);
    };
    const auto settled = [&] {
        QThread::msleep(1000);
        return bench::procStatusMb(std::to_string(server.processId()), "VmRSS");
    };
    {
        auto net = connectTo(port);
        QVariantList a{QStringLiteral("0001"), QStringLiteral("T"), QStringLiteral("C00001")};
        net->AppServer().call(ops::GetVdServico, a);
    }
    const double idle = settled();
    for (int i = 0; i < 10; ++i)
        load();
    const double afterTen = settled();
    {
        std::vector<std::thread> four;
        for (int i = 0; i < 4; ++i)
            four.emplace_back(load);
        for (auto& t : four)
            t.join();
    }
    const double afterFour = settled();
    std::printf("  server process, resident memory: idle %.1f MB; after ten period loads %.1f "
                "MB; after four more at once %.1f MB\n",
                idle, afterTen, afterFour);
    bench::measure("server_rss_after_loads_vs_idle", std::max(afterTen, afterFour) / idle, true,
                   1.5);
    server.terminate();
    server.waitForFinished();
}

// One server on PostgreSQL: 64 clients against 8, each client saving its own sales in
// blocks of `inserts`, timed alternately; a database of its own made in the cluster named
// by `admin` and dropped at the end.
void postgresClients(const QString& admin, int inserts)
{
    const QString name = QStringLiteral("advsale_bench_%1").arg(::getpid());
    const auto adminExec = [&](const QString& sql) {
        Internal::Connection c(Internal::parseDbTarget(admin));
        c.execScript(sql);
    };
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    adminExec(QStringLiteral("CREATE DATABASE %1").arg(name));
    QUrl url(admin);
    url.setPath(QStringLiteral("/") + name);
    const QString db = url.toString();
    constexpr int most = 64;
    initDatabase(db);
    fixtures::addBranch(db, QStringLiteral("0001"), QStringLiteral("Filial"));
    fixtures::addService(db, QStringLiteral("0001"), QStringLiteral("00010"),
                         QStringLiteral("Almoço"));
    const auto code = [](int c) { return QStringLiteral("P%1").arg(c, 5, 10, QChar(u'0')); };
    for (int c = 0; c < most; ++c) {
        fixtures::addClient(db, QStringLiteral("0001"), code(c), QStringLiteral("J"),
                            QStringLiteral("11222333000181"), QStringLiteral("Cliente %1").arg(c));
        fixtures::allow(db, QStringLiteral("0001"), code(c), {QStringLiteral("00010")});
    }
    ServerOptions o;
    o.token = benchToken;
    o.db = db;
    o.listen = QStringLiteral("127.0.0.1:0");
    o.logRequests = false;
    o.maxConnectionsPerPeer = most; // the clients, all on loopback, stand for 64 machines
    {
        AppServer server(o);
        server.start();
        std::vector<std::unique_ptr<TNetConnection>> nets;
        for (int c = 0; c < most; ++c)
            nets.push_back(connectTo(server.port()));
        std::atomic<int> errors{0}, refusals{0};
        std::mutex mx;
        std::map<int, std::vector<double>> latencies; // by number of clients, seconds
        int day = 0;
        const auto block = [&](int clients) {
            std::vector<std::thread> threads;
            std::vector<std::vector<double>> took{size_t(clients)};
            for (int c = 0; c < clients; ++c)
                threads.emplace_back([&, c] {
                    try {
                        for (int i = 0; i < inserts; ++i) {
                            const double t = bench::seconds([&] {
                                if (saveRefused(*nets[size_t(c)], code(c),
                                                QDate(2030, 1, 1).addDays(day + i)))
                                    ++refusals;
                            });
                            took[size_t(c)].push_back(t);
                        }
                    } catch (const std::exception& e) {
                        if (++errors == 1)
                            std::fprintf(stderr, "  first error: %s\n", e.what());
                    }
                });
            for (auto& t : threads)
                t.join();
            day += inserts;
            std::lock_guard<std::mutex> l(mx);
            for (const auto& v : took)
                latencies[clients].insert(latencies[clients].end(), v.begin(), v.end());
        };
        block(8); // warm the pool's connections
        latencies.clear();
        const bench::Paired p = bench::paired(
            5, [&] { block(most); }, [&] { block(8); });
        // 64 clients store 8 times the rows of 8: the rate ratio is 8 t(8) / t(64).
        std::vector<double> rate;
        for (double r : p.ratio)
            rate.push_back(double(most) / 8 / r);
        const bench::Spread g = bench::spread(rate);
        const auto p99 = [&](int clients) {
            std::vector<double>& v = latencies[clients];
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[v.size() * 99 / 100] * 1e3;
        };
        std::printf(
            "  PostgreSQL, one server (%d operation threads): 64 clients %.0f saves per s, "
            "p99 %.1f ms; 8 clients %.0f per s, p99 %.1f ms; ratio %.2f / %.2f / %.2f "
            "(min / median / max of %zu pairs), errors %d, refused %d\n",
            Internal::OperationPool::defaultSize(false, std::thread::hardware_concurrency()),
            most * inserts / bench::spread(p.a).median, p99(most),
            8 * inserts / bench::spread(p.b).median, p99(8), g.min, g.median, g.max, rate.size(),
            errors.load(), refusals.load());
        bench::measure("saves_64_vs_8_clients_one_server_pg", g.median, false, 3);
        server.stop();
    }
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // 200,000 rows in the period
    const int clients = bench::sized(1000, 20), days = bench::sized(200, 10);
    const int inserts = argc > 1 ? std::atoi(argv[1]) : bench::sized(200, 5);
    const bool savesOnly = argc > 2 && std::strcmp(argv[2], "saves") == 0;
    const QString pg =
        qEnvironmentVariable("ADVSALE_BENCH_PG", qEnvironmentVariable("ADVSALE_TEST_PG"));
    if (argc > 2 && std::strcmp(argv[2], "pg") == 0) {
        if (pg.isEmpty()) {
            std::fprintf(stderr, "set ADVSALE_BENCH_PG=postgresql://... for the pg measure\n");
            return 2;
        }
        postgresClients(pg, inserts);
        bench::printMeasures();
        return 0;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.db"));
    const QString db = QStringLiteral("sqlite:") + path;
    initDatabase(db);
    fixtures::addBranch(db, QStringLiteral("0001"), QStringLiteral("Filial"), QDate(2027, 1, 1));
    fixtures::addService(db, QStringLiteral("0001"), QStringLiteral("00010"),
                         QStringLiteral("Almoço"));
    fill(path, clients, days);
    fixtures::addOperator(db, QStringLiteral("BENCH"), QStringLiteral("Operador do benchmark"),
                          {QStringLiteral("0001")});

    QVariantList args{QStringLiteral("0001"), QStringLiteral("T"), naiveDateTime(QDate(2027, 1, 1)),
                      naiveDateTime(QDate(2027, 8, 19))};
    if (argc > 2 && std::strcmp(argv[2], "memory") == 0) {
        memoryAfterLoads(db, dir.path(), args);
        bench::printMeasures();
        return 0;
    }

    ServerOptions o;
    o.token = benchToken;
    o.db = db;
    o.listen = QStringLiteral("127.0.0.1:0");
    o.logRequests = false;
    o.threads = 8;
    AppServer server(o);
    server.start();
    auto net = connectTo(server.port());

    // 1. Period load.
    int rows = 0;
    auto serverLoad = [&] {
        QVariantList a = args;
        const QVariantList data =
            CheckResultServ(net->AppServer().call(ops::GetCtrlVendaAntec, a), true, 0).toList();
        // Into the three datasets, as the filter dialog loads them.
        ClientDataSet clientsDs, salesDs, paramDs;
        clientsDs.setData(data.value(0).value<Packet>());
        salesDs.setData(data.value(1).value<Packet>());
        paramDs.setData(data.value(2).value<Packet>());
        rows = data.value(1).value<Packet>().rowCount();
    };
    auto sqliteJson = [&] {
        QProcess p;
        p.start(QStringLiteral("sqlite3"),
                {QStringLiteral("-json"), path, QString::fromLatin1(saleQuery)});
        p.waitForFinished(-1);
        if (p.readAllStandardOutput().isEmpty() || p.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 -json failed: %s\n",
                         p.readAllStandardError().constData());
            std::exit(1);
        }
    };
    std::printf("Server, SQLite, %d sale rows in the period, %d inserts per block\n",
                clients * days, inserts);
    if (!savesOnly) {
        serverLoad();
        const bench::Paired load = bench::paired(5, serverLoad, sqliteJson);
        bench::printPaired("period load / sqlite3 -json", "server", "sqlite3", load);
        bench::measure("period_load_vs_sqlite3_json", bench::spread(load.ratio).median, true, 2);
    }

    // 2. One client, keep-alive, against the bare loop; each block takes new days.
    int day = 0;
    int refused = 0;
    auto oneClient = [&] {
        for (int i = 0; i < inserts; ++i) {
            QVariantList a{insertDelta(QStringLiteral("C00002"), QDate(2030, 1, 1).addDays(day++))};
            if (!net->AppServer().call(ops::SetVendaAntec, a).toString().isEmpty())
                ++refused;
        }
    };
    BareLoop bareLoop(path);
    auto bare = [&] { bareLoop.run(inserts); };
    const bench::Paired saves = bench::paired(7, oneClient, bare);
    const bench::Spread rr = printRates("saves, one client / bare loop", saves, inserts, refused);
    bench::measure("save_one_client_vs_bare_loop", rr.median, false, 0.8);
    {
        // The same as a signed-in operator: the session and the rights are read on every call.
        auto signedIn = connectTo(server.port());
        signedIn->signIn(QStringLiteral("BENCH"), fixtures::testPassword);
        int operatorRefused = 0;
        auto asOperator = [&] {
            for (int i = 0; i < inserts; ++i) {
                QVariantList a{
                    insertDelta(QStringLiteral("C00004"), QDate(2030, 1, 1).addDays(day++))};
                if (!signedIn->AppServer().call(ops::SetVendaAntec, a).toString().isEmpty())
                    ++operatorRefused;
            }
        };
        printRates("saves, one signed-in operator / bare loop", bench::paired(5, asOperator, bare),
                   inserts, operatorRefused);
    }
    bench::BareHttpClient raw(server.port(), benchToken.toStdString());
    auto rawClient = [&] {
        for (int i = 0; i < inserts; ++i)
            raw.call({insertDelta(QStringLiteral("C00006"), QDate(2030, 1, 1).addDays(day++))});
    };
    printRates("saves, a bare HTTP client / bare loop", bench::paired(7, rawClient, bare), inserts,
               0, "bare HTTP");
    // The floors: each accepted save also writes its audit row (with the row's index and
    // counter pages) in the same transaction; and a client on another thread needs at
    // least a loopback round trip around that commit.
    BareLoop audited(path, true);
    printRates("floor: bare loop with the audit row / bare loop",
               bench::paired(
                   7, [&] { audited.run(inserts); }, bare),
               inserts, 0, "audited");
    {
        BareLoop behind(path, true, "C00007");
        LoopbackEcho echo([&] { behind.run(1); });
        printRates("floor: that commit behind a bare loopback round trip / bare loop",
                   bench::paired(
                       7, [&] { echo.run(inserts); }, bare),
                   inserts, 0, "round trip");
        // The fair anchor of a save: the same work (insert and audit row in one transaction,
        // the same durability, foreign keys on) behind a loopback round trip of a request's
        // and an answer's size.
        const bench::Spread fair =
            printRates("saves, one client / that floor",
                       bench::paired(7, oneClient, [&] { echo.run(inserts); }), inserts, refused,
                       "ours", "floor");
        bench::measure("save_one_client_vs_audited_floor", fair.median, false, 0.9);
    }
    {
        // The operation alone, without HTTP and JSON: where the time goes.
        Internal::Connection c(Internal::parseDbTarget(db));
        const Internal::Caller caller = Internal::callerOf(c, Internal::serviceOperator);
        const double s = bench::seconds([&] {
            for (int i = 0; i < inserts; ++i) {
                QVariantList a{insertDelta(QStringLiteral("C00003"), QDate(2030, 1, 1).addDays(i))};
                Internal::callOperation(c, ops::SetVendaAntec, a, caller);
            }
        });
        std::printf("  the operation called directly (no HTTP, no JSON): %.0f per s\n",
                    inserts / s);
        {
            // The server's reading of a save's body (the text our client sends) into the
            // arguments the operation takes.
            std::string body = "{\"args\":";
            json::encodeTo(body, QVariant(QVariantList{
                                     insertDelta(QStringLiteral("C00003"), QDate(2030, 1, 1))}));
            body.push_back('}');
            constexpr int reads = 20000;
            const double t = bench::seconds([&] {
                for (int i = 0; i < reads; ++i)
                    Internal::decodeArguments(body);
            });
            std::printf("  a save's body (%zu bytes) read into its arguments: %.2f us\n",
                        body.size(), t / reads * 1e6);
        }
        // Processor time per save, by thread: what the commit's own system calls cost, and
        // what each side of a call adds to it.
        // Five blocks of each, so that one slow block does not set the figure.
        auto fiveBlocks = [&](const std::function<void()>& block) {
            return cpuPerSave(5 * inserts, [&] {
                for (int k = 0; k < 5; ++k)
                    block();
            });
        };
        int opDay = inserts;
        const auto op = fiveBlocks([&] {
            for (int i = 0; i < inserts; ++i) {
                QVariantList a{
                    insertDelta(QStringLiteral("C00003"), QDate(2030, 1, 1).addDays(opDay++))};
                Internal::callOperation(c, ops::SetVendaAntec, a, caller);
            }
        });
        const auto b = fiveBlocks([&] { audited.run(inserts); });
        const auto r = fiveBlocks(rawClient);
        const auto ours = fiveBlocks(oneClient);
        std::printf("  processor time per save: bare loop with the audit row %.0f us; the "
                    "operation called directly %.0f us; bare HTTP client %.0f us, its server "
                    "%.0f us; our client %.0f us, its server %.0f us\n",
                    b.first, op.first, r.first, r.second, ours.first, ours.second);
    }

    // 3. Eight clients, distinct sales, against one client.
    std::atomic<int> errors{0}, refusals{0};
    std::vector<std::unique_ptr<TNetConnection>> nets;
    for (int c = 0; c < 8; ++c)
        nets.push_back(connectTo(server.port()));
    int eightDay = 0;
    auto eight = [&] {
        std::vector<std::thread> threads;
        for (int c = 0; c < 8; ++c)
            threads.emplace_back([&, c] {
                try {
                    for (int i = 0; i < inserts; ++i) {
                        if (saveRefused(*nets[size_t(c)],
                                        QStringLiteral("C%1").arg(10 + c, 5, 10, QChar(u'0')),
                                        QDate(2030, 1, 1).addDays(eightDay + i)))
                            ++refusals;
                    }
                } catch (const std::exception&) {
                    ++errors;
                }
            });
        for (auto& th : threads)
            th.join();
        eightDay += inserts;
    };
    const bench::Paired group = bench::paired(5, eight, oneClient);
    // Eight clients store 8n in t(8), one client n in t(1): 8 t(1) / t(8).
    std::vector<double> groupRatio;
    for (double r : group.ratio)
        groupRatio.push_back(8 / r);
    const bench::Spread g = bench::spread(groupRatio);
    const QString stored = fixtures::querySql(
        db, QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT CDCLIENTE || DTVENDA) FROM VENDAANTEC "
                           "WHERE DTVENDA >= '2030-01-01' AND CDCLIENTE >= 'C00010'"));
    std::printf("  saves, 8 clients / one client: %.0f per s median; ratio %.2f / %.2f / %.2f "
                "(min / median / max of %zu pairs), errors %d, refused %d, stored rows|distinct "
                "%s (expected %d)\n",
                8 * inserts / bench::spread(group.a).median, g.min, g.median, g.max,
                groupRatio.size(), errors.load(), refusals.load(), qPrintable(stored),
                8 * inserts * int(group.a.size()));
    bench::measure("save_8_clients_vs_one", g.median, false, 2.5);
    if (!savesOnly) {
        // The first byte of a period's answer: 2,000,000 rows (branch 0002) against the
        // 200,000 of branch 0001, a bare HTTP client reading each answer to its end.
        const int bigClients = bench::sized(10000, 200);
        fixtures::addBranch(db, QStringLiteral("0002"), QStringLiteral("Filial grande"));
        fixtures::addService(db, QStringLiteral("0002"), QStringLiteral("00010"),
                             QStringLiteral("Almoço"));
        fill(path, bigClients, days, "0002");
        bench::BareHttpClient reader(server.port(), benchToken.toStdString(), 0,
                                     "GetCtrlVendaAntec");
        QVariantList bigArgs = args;
        bigArgs[0] = QStringLiteral("0002");
        double firstBig = 0, firstSmall = 0;
        std::vector<double> big, small;
        const bench::Paired whole = bench::paired(
            2,
            [&] {
                reader.call(bigArgs, &firstBig);
                big.push_back(firstBig);
            },
            [&] {
                reader.call(args, &firstSmall);
                small.push_back(firstSmall);
            });
        std::vector<double> firstRatio;
        for (size_t i = 0; i < big.size(); ++i)
            firstRatio.push_back(big[i] / small[i]);
        const bench::Spread fb = bench::spread(big), fs = bench::spread(small);
        std::printf("  first byte of the answer: %d rows %.1f / %.1f ms, %d rows %.1f / %.1f ms "
                    "(min / max); whole answers %.0f and %.0f ms (medians)\n",
                    bigClients * days, fb.min * 1e3, fb.max * 1e3, clients * days, fs.min * 1e3,
                    fs.max * 1e3, bench::spread(whole.a).median * 1e3,
                    bench::spread(whole.b).median * 1e3);
        bench::measure("first_byte_2m_rows_vs_200k", bench::spread(firstRatio).median, true, 1.5);
    }
    server.stop();

    // 6. Memory after large answers, the server in its own process.
    if (!savesOnly)
        memoryAfterLoads(db, dir.path(), args);

    // 5. One server on PostgreSQL with 64 clients, when a cluster is named.
    if (pg.isEmpty())
        std::printf("  PostgreSQL: set ADVSALE_BENCH_PG=postgresql://... to measure 64 clients "
                    "against 8 on one server\n");
    else
        postgresClients(pg, inserts);
    bench::printMeasures();
    return 0;
}

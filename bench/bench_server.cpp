// Server benchmarks, run on demand: each figure is measured beside its reference in the
// same run and printed as a ratio.
//   1. a period of 200,000 sale rows end to end (GetCtrlVendaAntec, decoded and loaded
//      into the three datasets)
//      against `sqlite3 -json` giving the same rows from the same file;
//   2. SetVendaAntec inserts per second from one keep-alive client against a bare loop of
//      the same insert and commit (WAL, synchronous FULL);
//   3. the same with 8 concurrent clients (no error, no duplicate).
#include "appserver.h"
#include "clientdataset.h"
#include "database.h"
#include "fixtures.h"
#include "netconnection.h"
#include "operations.h"
#include "packet.h"
#include "routines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace adv;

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

void fill(const QString& path, int clients, int days)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    for (int c = 0; c < clients; ++c) {
        const QByteArray sql = QStringLiteral("INSERT INTO CLIENTE VALUES ('0001', 'C%1', 'J', "
                                              "'11222333000181', 'Cliente %1 Ltda', 'Cliente %1')")
                                   .arg(c, 5, 10, QChar(u'0'))
                                   .toUtf8();
        check(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), db);
        const QByteArray allow =
            QStringLiteral("INSERT INTO CLIESERV VALUES ('0001', 'C%1', '00010')")
                .arg(c, 5, 10, QChar(u'0'))
                .toUtf8();
        check(sqlite3_exec(db, allow.constData(), nullptr, nullptr, nullptr), db);
    }
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO VENDAANTEC VALUES ('0001', ?, '00010', ?, ?, NULL, NULL)",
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
            check(sqlite3_step(st), db);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// The server asks who calls; the benchmark acts as the service operator.
const QByteArray benchToken = "bench-service-token-0123456789abcdef";

std::unique_ptr<TNetConnection> connectTo(quint16 port)
{
    auto n = std::make_unique<TNetConnection>();
    n->ServerName = QStringLiteral("ZEL04200.rdmCtrlVendaAnt");
    n->Host = QStringLiteral("127.0.0.1");
    n->Port = port;
    n->setToken(QString::fromLatin1(benchToken));
    n->setConnected(true);
    return n;
}

QVariant insertDelta(const QString& client, const QDate& date)
{
    Delta d;
    d.fields = {{QStringLiteral("CDFILIAL"), FieldType::String, 4},
                {QStringLiteral("CDCLIENTE"), FieldType::String, 21},
                {QStringLiteral("CDSERVFILI"), FieldType::String, 5},
                {QStringLiteral("DTVENDA"), FieldType::DateTime, 0},
                {QStringLiteral("QTREFEICAO"), FieldType::Float, 0},
                {QStringLiteral("NRNOTAFISCAL"), FieldType::String, 20},
                {QStringLiteral("NRAPURACFAT"), FieldType::String, 10}};
    d.changes = {Change{Change::Op::Insert,
                        {},
                        {QStringLiteral("0001"), client, QStringLiteral("00010"),
                         naiveDateTime(date), 5.0, QVariant(), QVariant()}}};
    return QVariant::fromValue(d);
}

// Bare loop: the same insert, one commit each, with the server's durability settings.
double bareInsertsPerSecond(const QString& path, int n)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=10000;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, CDSERVFILI, DTVENDA, "
                             "QTREFEICAO, NRNOTAFISCAL, NRAPURACFAT) VALUES ('0001', 'C00001', "
                             "'00010', ?, 5, NULL, NULL)",
                             -1, &st, nullptr),
          db);
    QElapsedTimer t;
    t.start();
    const QDate base(2030, 1, 1);
    for (int i = 0; i < n; ++i) {
        const QByteArray date = base.addDays(i).toString(Qt::ISODate).toUtf8();
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        sqlite3_bind_text(st, 1, date.constData(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    const double s = t.nsecsElapsed() / 1e9;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n / s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clients = 1000, days = 200; // 200,000 rows in the period
    const int inserts = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.db"));
    const QString db = QStringLiteral("sqlite:") + path;
    initDatabase(db);
    fixtures::addBranch(db, QStringLiteral("0001"), QStringLiteral("Filial"), QDate(2027, 1, 1));
    fixtures::addService(db, QStringLiteral("0001"), QStringLiteral("00010"),
                         QStringLiteral("Almoço"));
    fill(path, clients, days);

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
    QVariantList args{QStringLiteral("0001"), QStringLiteral("T"), naiveDateTime(QDate(2027, 1, 1)),
                      naiveDateTime(QDate(2027, 8, 19))};
    double best = 1e9, bestRef = 1e9;
    int rows = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        QVariantList a = args;
        const QVariantList data =
            CheckResultServ(net->AppServer().call(QStringLiteral("GetCtrlVendaAntec"), a), true, 0)
                .toList();
        // Into the three datasets, as the filter dialog loads them.
        ClientDataSet clientsDs, salesDs, paramDs;
        clientsDs.setData(data.value(0).value<Packet>());
        salesDs.setData(data.value(1).value<Packet>());
        paramDs.setData(data.value(2).value<Packet>());
        rows = data.value(1).value<Packet>().rowCount();
        best = std::min(best, t.nsecsElapsed() / 1e9);

        t.start();
        QProcess p;
        p.start(QStringLiteral("sqlite3"),
                {QStringLiteral("-json"), path, QString::fromLatin1(saleQuery)});
        p.waitForFinished(-1);
        const QByteArray out = p.readAllStandardOutput();
        bestRef = std::min(bestRef, t.nsecsElapsed() / 1e9);
        if (out.isEmpty() || p.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 -json failed: %s\n",
                         p.readAllStandardError().constData());
            return 1;
        }
    }
    std::printf("period load: %d rows, server end to end %.3f s, sqlite3 -json %.3f s, ratio %.2f "
                "(goal <= 2)\n",
                rows, best, bestRef, best / bestRef);

    // 2. One client, keep-alive.
    const double bare = bareInsertsPerSecond(path, inserts);
    double direct = 0;
    {
        // The operation alone, without HTTP and JSON: where the time goes.
        Internal::Connection c(Internal::parseDbTarget(db));
        QElapsedTimer dt;
        dt.start();
        for (int i = 0; i < inserts; ++i) {
            QVariantList a{insertDelta(QStringLiteral("C00003"), QDate(2030, 1, 1).addDays(i))};
            Internal::callOperation(c, QStringLiteral("SetVendaAntec"), a, {Internal::serviceOperator, {true, {}}});
        }
        direct = inserts / (dt.nsecsElapsed() / 1e9);
    }
    QElapsedTimer t;
    t.start();
    int refused = 0;
    for (int i = 0; i < inserts; ++i) {
        QVariantList a{insertDelta(QStringLiteral("C00002"), QDate(2030, 1, 1).addDays(i))};
        if (!net->AppServer().call(QStringLiteral("SetVendaAntec"), a).toString().isEmpty())
            ++refused;
    }
    const double one = inserts / (t.nsecsElapsed() / 1e9);
    std::printf("inserts, one client: %.0f/s, bare loop %.0f/s, ratio %.2f (goal >= 0.5), "
                "refused %d; the operation called directly: %.0f/s\n",
                one, bare, one / bare, refused, direct);

    // 3. Eight clients, distinct sales.
    std::atomic<int> errors{0}, refusals{0};
    std::vector<std::thread> threads;
    t.start();
    for (int c = 0; c < 8; ++c)
        threads.emplace_back([&, c] {
            try {
                auto n = connectTo(server.port());
                for (int i = 0; i < inserts; ++i) {
                    QVariantList a{
                        insertDelta(QStringLiteral("C%1").arg(10 + c, 5, 10, QChar(u'0')),
                                    QDate(2030, 1, 1).addDays(i))};
                    if (!n->AppServer()
                             .call(QStringLiteral("SetVendaAntec"), a)
                             .toString()
                             .isEmpty())
                        ++refusals;
                }
            } catch (const std::exception&) {
                ++errors;
            }
        });
    for (auto& th : threads)
        th.join();
    const double eight = 8.0 * inserts / (t.nsecsElapsed() / 1e9);
    const QString stored = fixtures::querySql(
        db, QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT CDCLIENTE || DTVENDA) FROM VENDAANTEC "
                           "WHERE DTVENDA >= '2030-01-01' AND CDCLIENTE >= 'C00010'"));
    std::printf("inserts, 8 clients: %.0f/s (%.2f x one client), errors %d, refused %d, "
                "stored rows|distinct %s (expected %d)\n",
                eight, eight / one, errors.load(), refusals.load(), qPrintable(stored),
                8 * inserts);
    server.stop();
    return 0;
}

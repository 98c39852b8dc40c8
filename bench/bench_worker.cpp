// The worker's share of a save, on SQLite: what a pool worker runs for one keyed save (the
// body read into its arguments, the request's key, the caller, the operation with its
// outcome stored under the key, the answer's text), against the floor's commit of the same
// insert and audit row in one transaction (WAL, synchronous FULL, foreign keys on), both
// on the same database file, blocks alternated. No HTTP and no threads on either side:
// what differs is the worker's own work and the pages its commit writes. Printed: each
// side's time a save, the ratio of each pair, each side's processor time a save.
// Usage: bench_worker [saves per block] [pairs] [pages]
//   pages: the automatic checkpoints are off on both sides and the log is emptied before
//   each block, untimed, so that what a block leaves in it gives the pages a save writes.
#include "appserver.h"
#include "benchclient.h"
#include "codec.h"
#include "database.h"
#include "fixtures.h"
#include "idempotency.h"
#include "identity.h"
#include "operationnames.h"
#include "operations.h"
#include "paired.h"
#include "requestbody.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <string_view>

using namespace adv;

namespace {

void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string saveBody(const QString& client, const QDate& date)
{
    Delta d;
    d.fields = bench::saleDeltaFields();
    d.changes = {Change{Change::Op::Insert,
                        {},
                        {QStringLiteral("0001"), client, QStringLiteral("00010"),
                         naiveDateTime(date), 5.0, QVariant(), QVariant()}}};
    std::string body = "{\"args\":";
    json::encodeTo(body, QVariant(QVariantList{QVariant::fromValue(d)}));
    body.push_back('}');
    return body;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int saves = argc > 1 ? std::atoi(argv[1]) : bench::sized(200, 5);
    const int pairs = bench::sized(argc > 2 ? std::atoi(argv[2]) : 9, 1);
    const bool countPages = argc > 3 && std::string_view(argv[3]) == "pages";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.db"));
    const QString db = bench::saleDatabase(path);

    Internal::Connection c(Internal::parseDbTarget(db));
    const QString op = contract::ops::SetVendaAntec;
    int next = 0, refused = 0;
    // The requests' bodies and keys, as our client sends them, made before any is timed.
    std::vector<std::pair<std::string, std::string>> requests;
    for (int i = 0; i < saves * (pairs + 1); ++i)
        requests.emplace_back(saveBody(QStringLiteral("C00001"), QDate(2030, 1, 1).addDays(i)),
                              "k" + std::to_string(i) + "-0123456789abcdef0123456789");
    auto worker = [&] {
        for (int i = 0; i < saves; ++i) {
            const auto& [body, key] = requests[size_t(next++)];
            std::string_view argsText;
            QVariantList args = Internal::decodeArguments(body, &argsText);
            const QVariantList sent = args;
            const auto repeat = Internal::repeatKey(key, op, body);
            const Internal::Caller caller = Internal::callerOf(c, Internal::serviceOperator);
            bool replayed = false;
            const QVariant result = Internal::callOnce(c, op, args, caller, *repeat, replayed);
            std::string answer = "{\"args\":";
            if (args.isSharedWith(sent))
                answer.append(argsText);
            else
                json::encodeTo(answer, QVariant(args));
            answer += ",\"result\":";
            json::encodeTo(answer, result);
            answer += '}';
            if (!result.toString().isEmpty())
                ++refused;
        }
    };

    sqlite3* fdb = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &fdb), fdb);
    check(sqlite3_exec(fdb,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA "
                       "busy_timeout=10000; PRAGMA foreign_keys=ON;",
                       nullptr, nullptr, nullptr),
          fdb);
    sqlite3_stmt *insert = nullptr, *audit = nullptr;
    check(sqlite3_prepare_v2(fdb,
                             "INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, CDSERVFILI, DTVENDA, "
                             "QTREFEICAO, NRNOTAFISCAL, NRAPURACFAT) VALUES ('0001', 'C00002', "
                             "'00010', ?, 5, NULL, NULL)",
                             -1, &insert, nullptr),
          fdb);
    check(sqlite3_prepare_v2(
              fdb,
              "INSERT INTO AUDITORIA (DTEVENTO, CDOPERADOR, IDOPERACAO, CDFILIAL, CDCLIENTE, "
              "CDSERVFILI, DTVENDA, NRAPURACFAT, DSANTERIOR, DSNOVO) VALUES "
              "(strftime('%Y-%m-%d %H:%M:%S', 'now'), 'SERVICO', 'INCLUSAO', '0001', 'C00002', "
              "'00010', ?1, NULL, NULL, '{\"CDCLIENTE\":\"C00002\",\"CDFILIAL\":\"0001\","
              "\"CDSERVFILI\":\"00010\",\"DTVENDA\":\"' || ?1 || '\",\"NRAPURACFAT\":null,"
              "\"NRNOTAFISCAL\":null,\"QTREFEICAO\":5}')",
              -1, &audit, nullptr),
          fdb);
    // The bench's period: 1,000 clients with a sale a day for 200 days, so that the b-trees
    // the saves write have the depth they have in the server's benchmark.
    check(sqlite3_exec(fdb,
                       "BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                       "WHERE i < 999) INSERT INTO CLIENTE SELECT '0001', printf('C%05d', i), "
                       "'J', '11222333000181', printf('Cliente %05d Ltda', i), NULL FROM n; "
                       "INSERT INTO CLIESERV SELECT CDFILIAL, CDCLIENTE, '00010' FROM CLIENTE; "
                       "WITH RECURSIVE d(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM d WHERE "
                       "i < 199) INSERT INTO VENDAANTEC SELECT C.CDFILIAL, C.CDCLIENTE, '00010', "
                       "date('2027-01-01', '+' || d.i || ' days'), 10, NULL, NULL FROM CLIENTE C "
                       "CROSS JOIN d; COMMIT;",
                       nullptr, nullptr, nullptr),
          fdb);
    int floorDay = 0;
    auto floor = [&] {
        for (int i = 0; i < saves; ++i) {
            const QByteArray date =
                QDate(2030, 1, 1).addDays(floorDay++).toString(Qt::ISODate).toUtf8();
            check(sqlite3_exec(fdb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), fdb);
            for (sqlite3_stmt* st : {insert, audit}) {
                sqlite3_bind_text(st, 1, date.constData(), -1, SQLITE_TRANSIENT);
                check(sqlite3_step(st), fdb);
                sqlite3_reset(st);
            }
            check(sqlite3_exec(fdb, "COMMIT", nullptr, nullptr, nullptr), fdb);
        }
    };

    if (countPages) {
        c.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        check(sqlite3_exec(fdb, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr), fdb);
    }
    worker();
    floor();
    // Each side times its own block, wall and processor.
    std::vector<double> cpuW, cpuF, wallW, wallF, pagesW, pagesF;
    const QString wal = path + QStringLiteral("-wal");
    auto timed = [&](std::vector<double>& wall, std::vector<double>& cpu,
                     std::vector<double>& pages, auto& fn) {
        if (countPages)
            check(sqlite3_exec(fdb, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
                  fdb);
        const double t = threadCpuSeconds();
        wall.push_back(bench::seconds(fn));
        cpu.push_back(threadCpuSeconds() - t);
        // The log holds only this block's frames: a header of 32 bytes, then 24 and a page
        // for each.
        if (countPages)
            pages.push_back(double(QFileInfo(wal).size() - 32) / (4096 + 24) / saves);
    };
    bench::Paired p;
    for (int i = 0; i < pairs; ++i) {
        if (i % 2) {
            timed(wallF, cpuF, pagesF, floor);
            timed(wallW, cpuW, pagesW, worker);
        } else {
            timed(wallW, cpuW, pagesW, worker);
            timed(wallF, cpuF, pagesF, floor);
        }
        p.a.push_back(wallW.back());
        p.b.push_back(wallF.back());
        p.ratio.push_back(p.a.back() / p.b.back());
    }
    const double us = 1e6 / saves;
    const bench::Spread w = bench::spread(p.a), f = bench::spread(p.b), r = bench::spread(p.ratio);
    std::printf("worker's save / the floor's commit: %.0f / %.0f / %.0f us against %.0f / %.0f / "
                "%.0f us; ratio %.2f / %.2f / %.2f (min / median / max of %zu pairs), refused %d\n",
                w.min * us, w.median * us, w.max * us, f.min * us, f.median * us, f.max * us, r.min,
                r.median, r.max, p.ratio.size(), refused);
    std::printf("processor a save: worker %.0f us, floor %.0f us (medians)\n",
                bench::spread(cpuW).median * us, bench::spread(cpuF).median * us);
    if (countPages)
        std::printf("log pages a save: worker %.2f, floor %.2f (medians)\n",
                    bench::spread(pagesW).median, bench::spread(pagesF).median);
    sqlite3_finalize(insert);
    sqlite3_finalize(audit);
    sqlite3_close(fdb);
    return refused == 0 ? 0 : 1;
}

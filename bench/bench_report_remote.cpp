// The report through the application server against the same report run on the database
// directly: ZEL042 to PDF over 200,000 sale rows (one branch, 1,000 clients, 200 days; every
// fourth sale invoiced).
//   report_remote_vs_local  the report screen's way (the server runs the definition and
//            hands the rows out in pages over loopback HTTP, read as the pages are painted)
//            against `advsale-report --db`'s way (the query on the file, in this process),
//            timed alternately (see paired.h); both must paint the same rows and pages.
//   report_csv_remote_vs_local  the same two ways to CSV, where no painting hides the
//            cost of the pages' transfer (goal <= 2).
// Also printed: the resident memory the remote run adds (its pages come and go).
// Run on demand: build with -DADVSALE_BENCH=ON. Argument: number of pairs (default 5).

#include "appserver.h"
#include "dbgeral.h"
#include "paired.h"
#include "remotereport.h"
#include "reportdefinition.h"
#include "reportexport.h"
#include "reportrenderer.h"
#include "serverdata.h"
#include "usercontext.h"

#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace adv;

namespace {

// Both writers should deliver clients * days rows, 1000 * 200 = 200,000 with the first arguments;
// main() checks the PDF runs against this product.
const int clients = bench::sized(1000, 20);
const int days = bench::sized(200, 10);

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// The sales, written by the database itself from two counting series.
void fill(const QString& path)
{
    // The INSERTs below expect the tables to exist already, so this comes before the connection is
    // opened.
    initDatabase(QStringLiteral("sqlite:") + path);
    {
        // The inner block destroys the query and the handle before removeDatabase() is called,
        // which needs the connection to be out of use.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        if (!db.open())
            fail(db.lastError().text());
        QSqlQuery q(db);
        // Counts from 0 to %1 - 1: a limit of 3 gives 0, 1, 2. The limit is tested before the next
        // number is added, so at least one row always comes out.
        const QString series = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT "
                                              "i + 1 FROM n WHERE i + 1 < %1) ");
        // In the sales statement i / days picks the client and i % days the day. With 200 days, i
        // = 404 is C00002 on 2026-01-05, quantity 10 + 4 = 14, invoice 404; i = 405 is the next
        // day, quantity 15, invoice NULL. arg() replaces only the lowest-numbered marker, %1, and
        // so leaves printf's %05d alone. Each statement commits by itself, so all the sales go in
        // with one commit.
        for (const QString& sql : {
                 QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, CDEMPRESA, "
                                "CDINSCMUNI, CDINSCESTA) VALUES ('0001', 'Matriz', 'N', '01', "
                                "'1', '1')"),
                 QStringLiteral("INSERT INTO SERVFILI VALUES ('0001', '00010', 'Almoço')"),
                 series.arg(clients) +
                     QStringLiteral("INSERT INTO CLIENTE (CDFILIAL, CDCLIENTE, IDTPIJURCLIE, "
                                    "NMRAZSOCCLIE) SELECT '0001', printf('C%05d', i), 'J', "
                                    "printf('Cliente %05d Comércio de Refeições Ltda.', i) FROM n"),
                 series.arg(clients * days) +
                     QStringLiteral("INSERT INTO VENDAANTEC SELECT '0001', printf('C%05d', i / "
                                    "%1), '00010', date('2026-01-01', printf('+%d days', i % "
                                    "%1)), 10 + (i % %1) % 7, CASE WHEN (i % %1) % 4 = 0 THEN "
                                    "CAST(i AS TEXT) END, NULL FROM n")
                         .arg(days),
             })
            if (!q.exec(sql))
                fail(q.lastError().text());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// The kernel gives the figure in kB: "VmRSS: 204800 kB" loses its six-character label, the first
// field is 204800, and dividing by 1024 gives 200 MB. Without such a line the result is 0.
double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

} // namespace

// Server, client and direct database access all live in this one process and use the same SQLite
// file. The file is filled first, the server started next, and the client made inside a block so
// that it is gone before the server stops. The temporary directory is declared before the server
// and therefore outlives it.
int main(int argc, char** argv)
{
    // Must come before QGuiApplication, which chooses its platform plugin when constructed; any
    // value already set is replaced.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one pair to
    // take a median from.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.db"));
    fill(path);
    // Must precede the reportsDir() call below, which supplies the folder the definition is loaded
    // from.
    setReportsDir(QStringLiteral(ADVSALE_REPORTS_DIR));
    const ReportDefinition definition =
        loadReportDefinition(QStringLiteral("ZEL042"), reportsDir());
    // The last day is inclusive, so 200 days from 2026-01-01 end on 2026-07-19.
    const TReportParams screen{{QStringLiteral("P_CDFILIAL"), QStringLiteral("T")},
                               {QStringLiteral("P_CDCLIENTE"), QStringLiteral("T")},
                               {QStringLiteral("P_CDSERVFILI"), QStringLiteral("T")},
                               {QStringLiteral("P_DTINICIO"), QDate(2026, 1, 1)},
                               {QStringLiteral("P_DTFIN"), QDate(2026, 1, 1).addDays(days - 1)}};
    // The direct run gets one parameter more, P_FILIAIS_OPERADOR; the remote runs start from the
    // screen's list without it.
    TReportParams local = screen;
    local.append({QStringLiteral("P_FILIAIS_OPERADOR"), QStringLiteral("T")});

    ServerOptions so;
    so.db = QStringLiteral("sqlite:") + path;
    // Port 0 lets the system choose a free port, so the real number is read from server.port()
    // once the server has started.
    so.listen = QStringLiteral("127.0.0.1:0");
    so.token = "bench-report-remote-token";
    so.logRequests = false;
    AppServer server(so);
    server.start();
    dtmDBGeral().open(QStringLiteral("sqlite:") + path);

    ReportRenderResult remoteResult, localResult;
    double remoteGrowth = 0;
    const QString remoteOut = dir.filePath(QStringLiteral("remote.pdf"));
    const QString localOut = dir.filePath(QStringLiteral("local.pdf"));
    {
        FrameworkServer client(
            {QStringLiteral("127.0.0.1"), server.port(), QString::fromLatin1(so.token)});
        const bench::Paired p = bench::paired(
            runs,
            [&] {
                // Each run starts from a fresh copy of the screen's values, and the row source and
                // the writer share that copy.
                TReportParams params = screen;
                // Made inside the timed function, so opening the report on the server counts
                // towards the remote time.
                RemoteReportRows rows(client, definition, params);
                double first = 0;
                remoteResult =
                    writeReportPdf(definition, params, rows, remoteOut, [&](qint64, int) {
                        const double now = rssMb();
                        // The baseline is taken anew in each run, while remoteGrowth keeps the
                        // largest rise over all runs. The server shares this process, so its
                        // memory is part of the figure.
                        if (first == 0)
                            first = now;
                        remoteGrowth = std::max(remoteGrowth, now - first);
                    });
            },
            [&] {
                localResult = writeReportPdf(definition, local, dtmDBGeral().database(), localOut);
            });
        // Looks at the last run of each side, since every run overwrites the results. The third
        // test catches both sides agreeing on a wrong count; the cast makes the product 64 bits
        // wide.
        if (remoteResult.rows != localResult.rows || remoteResult.pages != localResult.pages ||
            remoteResult.rows != qint64(clients) * days)
            fail(QStringLiteral("the runs differ: %1 rows / %2 pages through the server, %3 / %4 "
                                "on the database")
                     .arg(remoteResult.rows)
                     .arg(remoteResult.pages)
                     .arg(localResult.rows)
                     .arg(localResult.pages));
        std::printf("ZEL042 to PDF, %lld rows, %d pages\n",
                    static_cast<long long>(localResult.rows), localResult.pages);
        bench::printPaired("report_remote_vs_local", "through the server", "on the database", p);
        std::printf("  resident memory added while the remote run paints: %.1f MB at most\n",
                    remoteGrowth);
        // The ratio is remote time over local time, so 1.5 means the way through the server takes
        // half as long again.
        bench::measure("report_remote_vs_local", bench::spread(p.ratio).median, true, 1.5);

        // Declared outside the lambdas so that the last run's counts can still be compared after
        // the timing.
        qint64 remoteRows = 0, localRows = 0;
        const bench::Paired csv = bench::paired(
            runs,
            [&] {
                TReportParams params = screen;
                RemoteReportRows rows(client, definition, params);
                remoteRows = writeReportCsv(definition, params, rows,
                                            dir.filePath(QStringLiteral("remote.csv")));
            },
            [&] {
                localRows = writeReportCsv(definition, local, dtmDBGeral().database(),
                                           dir.filePath(QStringLiteral("local.csv")));
            });
        // Compares the two sides only with each other; the expected total was already checked on
        // the PDF runs.
        if (remoteRows != localRows)
            fail(QStringLiteral("the CSV runs differ: %1 rows through the server, %2 on the "
                                "database")
                     .arg(remoteRows)
                     .arg(localRows));
        bench::printPaired("report_csv_remote_vs_local", "through the server", "on the database",
                           csv);
        bench::measure("report_csv_remote_vs_local", bench::spread(csv.ratio).median, true, 2.0);
    }
    // The direct connection is closed and the server stopped before main() returns and the
    // temporary directory with the database file is removed.
    dtmDBGeral().close();
    server.stop();
    bench::printMeasures();
    return 0;
}

// Report benchmarks on 200,000 sale rows (one branch, 1,000 clients, 200 days, one
// service; every fourth sale invoiced), report ZEL042 over the whole period:
//   pdf, xlsx, csv  `advsale-report ZEL042 --pdf|--xlsx|--csv` as a whole process, each
//            against `sqlite3 -csv` running the same query text on the same file into a
//            file (the floor: reading every row once and writing it as text), timed
//            alternately (see paired.h), with each process's peak resident memory;
//   memory   resident memory while the PDF is painted in-process: its growth from the
//            first pages to the end, for 200,000 rows against 20,000 (flat when finished
//            pages are not kept).
// Run on demand: build with -DADVSALE_BENCH=ON. Argument: number of pairs (default 5).

#include "appserver.h"
#include "dbgeral.h"
#include "paired.h"
#include "reportdefinition.h"
#include "reportquery.h"
#include "reportrenderer.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Fills a SQLite file with sales, then measures the report writers on it in two ways. For time,
// populate() writes the file, and run() starts the report tool and the sqlite3 shell in turn as
// child processes that only share that file, the shell getting its query from literalQuery(). For
// memory, paintInProcess() draws the PDF inside this process at two row counts and compares how
// far resident memory climbs. The file must be filled before either part, and dtmDBGeral() opened
// before the second. A step that goes through fail() ends the program, so no figures come from a
// partial run.
extern char** environ;

using namespace adv;

namespace {

// Row counts below are clients * days: 1000 * 200 = 200,000 with the first arguments, 20 * 10 =
// 200 with the second.
const int clients = bench::sized(1000, 20);
const int days = bench::sized(200, 10);
const QDate firstDay(2026, 1, 1);

void fail(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// Uses its own named connection, "fill", and gives it up completely at the end, so the file is
// closed here before others read it.
void populate(const QString& path)
{
    initDatabase(QStringLiteral("sqlite:") + path);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(path);
    if (!db.open())
        fail(db.lastError().text());
    QSqlQuery q(db);
    // Every statement goes through the same q, and the first one to fail ends the program with the
    // database's message.
    const auto exec = [&](const QString& sql) {
        if (!q.exec(sql))
            fail(q.lastError().text());
    };
    // One transaction around all the inserts; without it SQLite would commit, and sync, each row
    // by itself.
    db.transaction();
    exec(QStringLiteral("INSERT INTO FILIAL VALUES ('0001', 'Matriz', 'N', '01', '1', '1', NULL)"));
    exec(QStringLiteral("INSERT INTO SERVFILI VALUES ('0001', '00010', 'Almoço executivo')"));
    // The code is padded to five digits, so client 7 is C00007; the single arg() fills both %1
    // markers.
    for (int c = 0; c < clients; ++c)
        exec(QStringLiteral("INSERT INTO CLIENTE VALUES ('0001', 'C%1', 'J', NULL, 'Cliente %1 "
                            "Comércio de Refeições Ltda.', NULL)")
                 .arg(c, 5, 10, QLatin1Char('0')));
    if (!q.prepare(
            QStringLiteral("INSERT INTO VENDAANTEC VALUES ('0001', ?, '00010', ?, ?, ?, NULL)")))
        fail(q.lastError().text());
    for (int c = 0; c < clients; ++c)
        for (int d = 0; d < days; ++d) {
            // Values bind by position, so these four calls must keep the order of the question
            // marks: client, date, quantity, invoice. After exec() the next row starts again at
            // the first one.
            q.addBindValue(QStringLiteral("C%1").arg(c, 5, 10, QLatin1Char('0')));
            q.addBindValue(firstDay.addDays(d).toString(Qt::ISODate));
            q.addBindValue(10 + d % 7);
            // The number is unique because d stays below days: client 2 on day 4 gets 2 * 200 + 4
            // = 404. On days not divisible by 4 the empty QVariant stores NULL.
            q.addBindValue(d % 4 == 0 ? QVariant(QString::number(c * days + d)) : QVariant());
            if (!q.exec())
                fail(q.lastError().text());
        }
    db.commit();
    // removeDatabase() needs the connection to be out of use, so the query and then the handle are
    // replaced by empty ones first.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// The end date is inclusive, hence the minus one: 200 days run from 2026-01-01 to 2026-07-19, and
// 20 days to 2026-01-20.
TReportParams params(int dayCount)
{
    return {{QStringLiteral("P_CDFILIAL"), QStringLiteral("T")},
            {QStringLiteral("P_CDCLIENTE"), QStringLiteral("T")},
            {QStringLiteral("P_CDSERVFILI"), QStringLiteral("T")},
            {QStringLiteral("P_DTINICIO"), firstDay},
            {QStringLiteral("P_DTFIN"), firstDay.addDays(dayCount - 1)},
            {QStringLiteral("P_FILIAIS_OPERADOR"), QStringLiteral("T")}};
}

// The report's own query text with its values written in, for the sqlite3 shell.
QString literalQuery(const ReportDefinition& d, const TReportParams& p)
{
    const PreparedReportQuery q = prepareReportQuery(d, p, QStringLiteral("QSQLITE"));
    QString text;
    int next = 0;
    for (const QChar c : q.text) {
        // The n-th question mark takes the n-th value, so a value of 2026-01-01 becomes
        // '2026-01-01' in quotes. Each question mark in the text counts as a placeholder and
        // values are not escaped, so neither a quoted question mark nor a value with an apostrophe
        // may occur.
        if (c == QLatin1Char('?'))
            text += QLatin1Char('\'') + q.values.at(next++).toString() + QLatin1Char('\'');
        else
            text += c;
    }
    return text;
}

struct MemoryRun
{
    ReportRenderResult result;
    double first = 0, peak = 0; // MB at the first progress call (500 rows) and at most
};

// Reads the data through dtmDBGeral(), which must be open. Memory is sampled only inside the
// progress callback, so both figures stay 0 if the writer never calls it.
MemoryRun paintInProcess(const ReportDefinition& d, int dayCount, const QString& out)
{
    MemoryRun m;
    m.result = writeReportPdf(d, params(dayCount), dtmDBGeral().database(), out, [&](qint64, int) {
        const double now = bench::procStatusMb("self", "VmRSS");
        // Zero means "not read yet"; only the first call sets the baseline from which growth is
        // counted.
        if (m.first == 0)
            m.first = now;
        m.peak = std::max(m.peak, now);
    });
    return m;
}

// Runs `program` to its end with its output into `out`; its peak resident memory in MB,
// read every 5 ms while it runs (the kernel's own figure for a child, ru_maxrss, counts
// the parent's memory it was forked from).
double run(const char* program, const QStringList& args, const QString& out)
{
    // argv will point into these byte arrays, so the list is completed before any pointer is taken
    // and must live until the spawn call returns.
    std::vector<QByteArray> owned{QByteArray(program)};
    for (const QString& a : args)
        owned.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    // The argument list handed to posix_spawnp must end in a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const QByteArray outPath = out.toLocal8Bit();
    // Only standard output is redirected, and the file is truncated on each run; the child's error
    // messages still reach this program's stderr.
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outPath.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // Looks the program up in PATH when its name has no slash, and returns an error number instead
    // of setting errno.
    const int started = posix_spawnp(&pid, program, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (started != 0)
        fail(QStringLiteral("%1: could not start").arg(QString::fromLocal8Bit(program)));
    int status = 0;
    double peak = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs, which leads on to a memory reading. Until
        // this call collects the child its pid cannot be reused, so the reading below cannot come
        // from another process.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            fail(QStringLiteral("waitpid failed"));
        // VmHWM is the kernel's own high-water mark, so a spike between two readings still shows
        // in the next one; only growth after the last reading is missed.
        peak = std::max(peak, bench::procStatusMb(std::to_string(pid), "VmHWM"));
        ::usleep(5000);
    }
    // A child ended by a signal has no exit status, so it counts as failed as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(QStringLiteral("%1 failed").arg(QString::fromLocal8Bit(program)));
    return peak;
}

} // namespace

int main(int argc, char* argv[])
{
    // Set before QGuiApplication, which picks its platform plugin when constructed. The children
    // inherit it through environ.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 5;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.db"));
    const QString pdf = dir.filePath(QStringLiteral("memory.pdf"));
    std::printf("populating %d sales...\n", clients * days);
    populate(path);

    const ReportDefinition d =
        loadReportDefinition(QStringLiteral("ZEL042"), QStringLiteral(ADVSALE_REPORTS_DIR));
    const QString query = literalQuery(d, params(days));
    QStringList reportArgs{QStringLiteral("ZEL042"),
                           QStringLiteral("--db"),
                           path,
                           QStringLiteral("--reports"),
                           QStringLiteral(ADVSALE_REPORTS_DIR),
                           QStringLiteral("--param"),
                           QStringLiteral("P_CDFILIAL=T"),
                           QStringLiteral("--param"),
                           QStringLiteral("P_CDCLIENTE=T"),
                           QStringLiteral("--param"),
                           QStringLiteral("P_CDSERVFILI=T"),
                           QStringLiteral("--param"),
                           QStringLiteral("P_DTINICIO=") + firstDay.toString(Qt::ISODate),
                           QStringLiteral("--param"),
                           QStringLiteral("P_DTFIN=") +
                               firstDay.addDays(days - 1).toString(Qt::ISODate)};
    const QString log = dir.filePath(QStringLiteral("report.log"));
    const QString floorFile = dir.filePath(QStringLiteral("floor.csv"));
    // Carried across all three writers, so the sqlite3 peak printed with each one is the highest
    // seen up to then.
    double floorPeak = 0;
    auto sqliteCsv = [&] {
        floorPeak =
            std::max(floorPeak, run("sqlite3", {QStringLiteral("-csv"), path, query}, floorFile));
    };
    std::printf("report ZEL042 of %d rows, each writer against sqlite3 -csv into a file\n",
                clients * days);
    struct Writer
    {
        const char* option;
        const char* measure;
        double goal;
    };
    for (const Writer& w : {Writer{"--pdf", "report_pdf_vs_sqlite3_csv", 5},
                            Writer{"--xlsx", "report_xlsx_vs_sqlite3_csv", 2.5},
                            Writer{"--csv", "report_csv_vs_sqlite3_csv", 1.3}}) {
        // Adding 2 skips the dashes: "--pdf" gives the extension "pdf", and the same text serves
        // as the printed label.
        const QString file = dir.filePath(QStringLiteral("report.") + QLatin1String(w.option + 2));
        const QStringList args = reportArgs + QStringList{QLatin1String(w.option), file};
        double peak = 0;
        // The tool writes its report to the path in args; log only catches its standard output.
        const bench::Paired p = bench::paired(
            pairs, [&] { peak = std::max(peak, run(ADVSALE_REPORT_TOOL, args, log)); }, sqliteCsv);
        bench::printPaired(w.option + 2, "advsale-report", "sqlite3 -csv", p);
        std::printf("  %s: %.1f MB written; peak resident memory %.1f MB (sqlite3 %.1f MB, its "
                    "file %.1f MB)\n",
                    w.option + 2, QFileInfo(file).size() / 1e6, peak, floorPeak,
                    QFileInfo(floorFile).size() / 1e6);
        bench::measure(w.measure, bench::spread(p.ratio).median, true, w.goal);
    }

    dtmDBGeral().open(QStringLiteral("sqlite:") + path);
    // The small run, 200 / 10 = 20 days, goes first: memory freed by a run can stay resident, and
    // the large run would raise the small one's baseline.
    const MemoryRun small = paintInProcess(d, days / 10, pdf);
    const MemoryRun large = paintInProcess(d, days, pdf);
    for (const auto& [name, m] :
         {std::pair{"20,000 rows", small}, std::pair{"200,000 rows", large}})
        std::printf("  memory, %s: %d pages; RSS %.1f MB after the first 500 rows, peak %.1f MB "
                    "(growth %.1f MB)\n",
                    name, m.result.pages, m.first, m.peak, m.peak - m.first);
    // Growth under 1 MB counts as 1 MB, so a tiny or zero divisor cannot blow up the ratio: 1.5 MB
    // against 0.2 MB gives 1.5, not 7.5.
    const double growthSmall = std::max(small.peak - small.first, 1.0);
    bench::measure("report_memory_growth_200k_vs_20k", (large.peak - large.first) / growthSmall,
                   true, 2);
    dtmDBGeral().close();
    bench::printMeasures();
    return 0;
}

// Report benchmarks on 200,000 sale rows (one branch, 1,000 clients, 200 days, one
// service; every fourth sale invoiced), report ZEL042 over the whole period:
//   pdf      `advsale-report ZEL042 --pdf` as a whole process, against `sqlite3 -csv`
//            running the same query text on the same file into /dev/null (the floor:
//            reading every row once), timed alternately (see paired.h);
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
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace adv;

namespace {

constexpr int clients = 1000;
constexpr int days = 200;
const QDate firstDay(2026, 1, 1);

void fail(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

void populate(const QString& path)
{
    initDatabase(QStringLiteral("sqlite:") + path);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(path);
    if (!db.open())
        fail(db.lastError().text());
    QSqlQuery q(db);
    const auto exec = [&](const QString& sql) {
        if (!q.exec(sql))
            fail(q.lastError().text());
    };
    db.transaction();
    exec(QStringLiteral("INSERT INTO FILIAL VALUES ('0001', 'Matriz', 'N', '01', '1', '1', NULL)"));
    exec(QStringLiteral("INSERT INTO SERVFILI VALUES ('0001', '00010', 'Almoço executivo')"));
    for (int c = 0; c < clients; ++c)
        exec(QStringLiteral("INSERT INTO CLIENTE VALUES ('0001', 'C%1', 'J', NULL, 'Cliente %1 "
                            "Comércio de Refeições Ltda.', NULL)")
                 .arg(c, 5, 10, QLatin1Char('0')));
    if (!q.prepare(
            QStringLiteral("INSERT INTO VENDAANTEC VALUES ('0001', ?, '00010', ?, ?, ?, NULL)")))
        fail(q.lastError().text());
    for (int c = 0; c < clients; ++c)
        for (int d = 0; d < days; ++d) {
            q.addBindValue(QStringLiteral("C%1").arg(c, 5, 10, QLatin1Char('0')));
            q.addBindValue(firstDay.addDays(d).toString(Qt::ISODate));
            q.addBindValue(10 + d % 7);
            q.addBindValue(d % 4 == 0 ? QVariant(QString::number(c * days + d)) : QVariant());
            if (!q.exec())
                fail(q.lastError().text());
        }
    db.commit();
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

TReportParams params(int dayCount)
{
    return {{QStringLiteral("P_CDFILIAL"), QStringLiteral("T")},
            {QStringLiteral("P_CDCLIENTE"), QStringLiteral("T")},
            {QStringLiteral("P_CDSERVFILI"), QStringLiteral("T")},
            {QStringLiteral("P_DTINICIO"), firstDay},
            {QStringLiteral("P_DTFIN"), firstDay.addDays(dayCount - 1)}};
}

// The report's own query text with its values written in, for the sqlite3 shell.
QString literalQuery(const ReportDefinition& d, const TReportParams& p)
{
    const PreparedReportQuery q = prepareReportQuery(d, p, QStringLiteral("QSQLITE"));
    QString text;
    int next = 0;
    for (const QChar c : q.text) {
        if (c == QLatin1Char('?'))
            text += QLatin1Char('\'') + q.values.at(next++).toString() + QLatin1Char('\'');
        else
            text += c;
    }
    return text;
}

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

struct MemoryRun
{
    ReportRenderResult result;
    double first = 0, peak = 0; // MB at the first progress call (500 rows) and at most
};

MemoryRun paintInProcess(const ReportDefinition& d, int dayCount, const QString& out)
{
    MemoryRun m;
    m.result = writeReportPdf(d, params(dayCount), dtmDBGeral().database(), out, [&](qint64, int) {
        const double now = rssMb();
        if (m.first == 0)
            m.first = now;
        m.peak = std::max(m.peak, now);
    });
    return m;
}

void runQuiet(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        fail(program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError()));
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 5;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.db"));
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    std::printf("populating %d sales...\n", clients * days);
    populate(path);

    const ReportDefinition d =
        loadReportDefinition(QStringLiteral("ZEL042"), QStringLiteral(ADVSALE_REPORTS_DIR));
    const QString query = literalQuery(d, params(days));
    const QStringList reportArgs{QStringLiteral("ZEL042"),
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
                                     firstDay.addDays(days - 1).toString(Qt::ISODate),
                                 QStringLiteral("--pdf"),
                                 pdf};

    const bench::Paired p = bench::paired(
        pairs, [&] { runQuiet(QStringLiteral(ADVSALE_REPORT_TOOL), reportArgs); },
        [&] {
            runQuiet(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), path, query});
        });
    bench::printPaired("pdf of 200,000 rows", "advsale-report", "sqlite3", p);
    std::printf("  PDF: %.1f MB\n", QFileInfo(pdf).size() / 1e6);
    bench::measure("report_pdf_vs_sqlite3", bench::spread(p.ratio).median, true, 25);

    dtmDBGeral().open(QStringLiteral("sqlite:") + path);
    const MemoryRun small = paintInProcess(d, days / 10, pdf);
    const MemoryRun large = paintInProcess(d, days, pdf);
    for (const auto& [name, m] :
         {std::pair{"20,000 rows", small}, std::pair{"200,000 rows", large}})
        std::printf("  memory, %s: %d pages; RSS %.1f MB after the first 500 rows, peak %.1f MB "
                    "(growth %.1f MB)\n",
                    name, m.result.pages, m.first, m.peak, m.peak - m.first);
    const double growthSmall = std::max(small.peak - small.first, 1.0);
    bench::measure("report_memory_growth_200k_vs_20k", (large.peak - large.first) / growthSmall,
                   true, 2);
    dtmDBGeral().close();
    bench::printMeasures();
    return 0;
}

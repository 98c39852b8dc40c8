// The report facility on a real database (SQLite; PostgreSQL too when ADVSALE_TEST_PG names
// a cluster): definitions, parameters, the bound query, the PDF read back with pdftotext,
// the XLSX read back from its sheet, the CSV, and advsale-report.

#include "reportfixture.h"

#include "dbgeral.h"
#include "remotereport.h"
#include "reportdefinition.h"
#include "reportexport.h"
#include "reportquery.h"
#include "reportrenderer.h"
#include "serverclient.h"
#include "serverdata.h"
#include "usercontext.h"
#include "xlsxrows.h"

#include <QBuffer>
#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace adv;
using advtest::ReportDatabase;

namespace {

// Fixed at build time by ADVSALE_REPORTS_DIR. init() loads the definition from here, and
// throughTheServer() makes it the reports directory of the whole process.
const QString kReports = QStringLiteral(ADVSALE_REPORTS_DIR);

// The order of the entries matters: tests change the period by position, params[3] being
// P_DTINICIO and params[4] P_DTFIN. With no arguments the three selections and the operator's
// branches are all "T", which leaves only the period, 1 to 3 December 2026, to narrow the rows.
TReportParams zel042(const QString& branches = QStringLiteral("T"),
                     const QString& clients = QStringLiteral("T"),
                     const QString& services = QStringLiteral("T"),
                     const QString& operatorBranches = QStringLiteral("T"))
{
    // As the report screen sets them: selections as strings, dates as date-times; the
    // operator's branches as the host's context gives them.
    return {{QStringLiteral("P_CDFILIAL"), branches},
            {QStringLiteral("P_CDCLIENTE"), clients},
            {QStringLiteral("P_CDSERVFILI"), services},
            {QStringLiteral("P_DTINICIO"), QDateTime(QDate(2026, 12, 1), QTime(0, 0))},
            {QStringLiteral("P_DTFIN"), QDateTime(QDate(2026, 12, 3), QTime(0, 0))},
            {QStringLiteral("P_FILIAIS_OPERADOR"), operatorBranches}};
}

// The text of a PDF, one line per printed line, blanks collapsed.
QStringList pdfLines(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // waitForFinished() also returns false when the tool could not be started. qFatal ends the
    // whole test program, because a helper that returns a value cannot use the QVERIFY macros,
    // which leave the function with a plain return.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qFatal("pdftotext failed: %s", p.readAllStandardError().constData());
    QStringList lines;
    // pdftotext puts a form feed between pages, in front of the next page's first line.
    // simplified() strips it with the other white space, so patterns anchored with ^ also match at
    // the top of a page.
    for (const QString& line :
         QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.simplified().isEmpty())
            lines << line.simplified();
    return lines;
}

// Boxes are measured from the page's top left corner, so words on different pages can share a box;
// comparisons have to include the page.
struct PdfWord
{
    // Counted from 1 in what pdfWords() returns, because the counter goes up at the start of a
    // page element, before that page's words are read.
    int page = 0;
    QString text;
    QRectF box; // points
};

// Every word of a PDF with its page and box, as pdftotext finds them.
QList<PdfWord> pdfWords(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qFatal("pdftotext failed: %s", p.readAllStandardError().constData());
    QList<PdfWord> words;
    int page = 0;
    // Walks the XHTML that -bbox prints and reacts to start elements only: a page element raises
    // the counter, and a word element becomes one entry with the current page. The order of the
    // list is the order of the tool's output, which pdfAsQtsEnginePaintsIt() relies on when it
    // compares two lists by index.
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page"))
            ++page;
        if (xml.name() != QLatin1String("word"))
            continue;
        const auto at = [&](const char* name) {
            return xml.attributes().value(QLatin1String(name)).toDouble();
        };
        // The box has to be built before readElementText() below, which moves the reader on to the
        // closing tag, where the attributes are no longer available.
        const QRectF box(QPointF(at("xMin"), at("yMin")), QPointF(at("xMax"), at("yMax")));
        words.push_back({page, xml.readElementText(), box});
    }
    return words;
}

} // namespace

// Runs each test against SQLite and then PostgreSQL, by way of the global data table. init()
// builds and fills a database, opens the program's shared connection on it and loads the
// definition; a test then calls the query or the writers through that connection and reads the
// result back with outside tools or by parsing it; cleanup() closes the connection and drops the
// fixture. The output directory is the one thing that outlives a test, so a file may already exist
// from the run on the other database.
class TstReport : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportDatabase> m_db;
    // Created once for the test object and removed with it, so its files survive from one test and
    // one database to the next. A test that needs a file to be absent has to remove it first, as
    // filesFollowTheUmask() does.
    QTemporaryDir m_out;
    // Loaded again before every test. A test that needs another query text changes a copy, as
    // queriesCannotWrite() does.
    ReportDefinition m_def;

    QString out(const QString& name) const { return m_out.filePath(name); }

    // `count` sales of client 000200 in branch 0001, two a day back from `last`, services
    // `even` and `odd` by turns; sale i of `meals(i)` meals.
    void addSales(int count, const QString& even, const QString& odd, QDate last,
                  double (*meals)(int)) const
    {
        QStringList inserts;
        // The day offset -i / 2 rounds towards zero: i = 0 and 1 give the day `last`, 2 and 3 the
        // day before. Each pair on one day holds one sale of `even` and one of `odd`, so 400 sales
        // reach 199 days back. arg() writes the meals with a decimal point whatever the locale,
        // with six significant digits, enough for 159.25.
        for (int i = 0; i < count; ++i)
            inserts << QStringLiteral(
                           "INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, CDSERVFILI, "
                           "DTVENDA, QTREFEICAO) VALUES ('0001', '000200', '%1', '%2', %3)")
                           .arg(i % 2 ? odd : even)
                           .arg(last.addDays(-i / 2).toString(Qt::ISODate))
                           .arg(meals(i));
        fixtures::execSql(m_db->db(), inserts.join(QLatin1Char(';')));
    }

private Q_SLOTS:
    void initTestCase_data()
    {
        // A data function for initTestCase makes the table global: every test, with each of its
        // own data rows, is repeated for both values.
        QTest::addColumn<bool>("postgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }

    void init()
    {
        // Needs QFETCH_GLOBAL, since the column belongs to the global table and not to the test's
        // own data.
        QFETCH_GLOBAL(bool, postgres);
        // An empty name from the fixture means that there is no cluster to run on, and the test is
        // skipped before anything is opened.
        m_db = std::make_unique<ReportDatabase>(postgres);
        if (m_db->db().isEmpty())
            QSKIP("ADVSALE_TEST_PG is not set: PostgreSQL run skipped");
        m_db->fill();
        // The tests reach the database through this shared connection, as the program does; the
        // fixture helpers take the database name instead.
        dtmDBGeral().open(m_db->db());
        m_def = loadReportDefinition(QStringLiteral("ZEL042"), kReports);
    }

    void cleanup()
    {
        // The connection goes first, while the fixture object for its database still exists.
        dtmDBGeral().close();
        m_db.reset();
    }

    // The selections as the report screen sends them reach the query as bound values.
    void selections_data()
    {
        // Each row gives the three selection strings and the sales expected for them. Items in a
        // list are ended by an underscore, "T" takes everything, and a bare code such as "0002"
        // stands for one branch. The expected lists are in report order, so they check the sorting
        // too.
        QTest::addColumn<QString>("branches");
        QTest::addColumn<QString>("clients");
        QTest::addColumn<QString>("services");
        QTest::addColumn<QStringList>("rows"); // branch/client/service/day

        // Besides the fixture, client 000123 of branch 0002 (a namesake) buys on 02/12.
        const QStringList all{"0001/000123/00010/01", "0001/000123/00020/02",
                              "0001/000200/00010/03", "0002/000123/00010/02",
                              "0002/000456/00010/01"};
        // The sale 0002/000123/00010/02, which shows whether a client code was matched together
        // with its branch or by itself.
        const QString namesake = all[3];
        QTest::newRow("all") << "T"
                             << "T"
                             << "T" << all;
        // mid(3) keeps the last two entries, the two sales of branch 0002.
        QTest::newRow("processing branch") << "0002"
                                           << "T"
                                           << "T" << all.mid(3);
        QTest::newRow("branch pick") << "_0001_"
                                     << "T"
                                     << "T" << all.mid(0, 3);
        QTest::newRow("service pick") << "T"
                                      << "T"
                                      << "_00020_" << all.mid(1, 1);
        // The character in front of the first code, here X and S, is not part of it: "X0001_"
        // picks branch 0001 and "S00010_" service 00010.
        QTest::newRow("lead character") << "X0001_"
                                        << "T"
                                        << "S00010_" << QStringList{all[0], all[2]};
        // Picked clients go with their branches, item by item: the namesake was not picked.
        QTest::newRow("clients picked with their branches")
            << "0001_0002_"
            << "000123_000456_"
            << "T" << QStringList{all[0], all[1], all[4]};
        QTest::newRow("clients of all branches") << "T"
                                                 << "000123_"
                                                 << "T" << QStringList{all[0], all[1], namesake};
        // One branch against two clients is not a pairing: branch 0002 holds for both, so here the
        // namesake is picked, and client 000123 of branch 0001 is not.
        QTest::newRow("clients of the processing branch") << "0002"
                                                          << "000123_000456_"
                                                          << "T" << QStringList{namesake, all[4]};
        // Three branches and two clients cannot be paired, so each list filters by itself. Any
        // sale in 0001 or 0002 by 000123 or 000456 counts, which brings the namesake back and
        // leaves out only client 000200.
        QTest::newRow("lists of other lengths select on their own")
            << "0001_0001_0002_"
            << "000123_000456_"
            << "T" << QStringList{all[0], all[1], namesake, all[4]};
        // Pasted into the SQL text, this value would turn the condition into one that is true for
        // every row. Bound, it is a branch code that no sale has, so no rows come back.
        QTest::newRow("quote in a value stays a value") << "0001' OR '1'='1_"
                                                        << "T"
                                                        << "T" << QStringList{};
    }
    void selections()
    {
        QFETCH(QString, branches);
        QFETCH(QString, clients);
        QFETCH(QString, services);
        QFETCH(QStringList, rows);
        // The same client code under another branch is a different client. Without this one the
        // fixture could not tell a match on the client code from a match on branch and client.
        fixtures::addClient(m_db->db(), QStringLiteral("0002"), QStringLiteral("000123"),
                            QStringLiteral("F"), QString(), QStringLiteral("Homônimo"));
        fixtures::allow(m_db->db(), QStringLiteral("0002"), QStringLiteral("000123"),
                        {QStringLiteral("00010")});
        fixtures::addSale(m_db->db(), QStringLiteral("0002"), QStringLiteral("000123"),
                          QStringLiteral("00010"), QDate(2026, 12, 2), 1);
        ReportRows q(m_def, zel042(branches, clients, services), dtmDBGeral().database());
        QStringList got;
        // Columns are looked up by name, so the test does not depend on their order in the
        // definition's query.
        const int b = q.indexOf(QStringLiteral("CDFILIAL")),
                  c = q.indexOf(QStringLiteral("CDCLIENTE")),
                  s = q.indexOf(QStringLiteral("CDSERVFILI")),
                  d = q.indexOf(QStringLiteral("DTVENDA"));
        while (q.next()) {
            // SQLite has no date type and may give the day back as text, where the first ten
            // characters are the ISO date and any time part is cut off; PostgreSQL gives a real
            // date. Both end up as the two-digit day of the month, "02" for 2 December.
            const QDate day = q.value(d).metaType().id() == QMetaType::QString
                                  ? QDate::fromString(q.value(d).toString().left(10), Qt::ISODate)
                                  : q.value(d).toDate();
            got << QStringLiteral("%1/%2/%3/%4")
                       .arg(q.value(b).toString(), q.value(c).toString(), q.value(s).toString())
                       .arg(day.day(), 2, 10, QLatin1Char('0'));
        }
        QCOMPARE(got, rows);
    }

    // The rows keep to the operator's branches, whatever the screen chose: "T" means all of
    // those; an operator without branches gets none.
    void operatorBranches_data()
    {
        // `chosen` is what the screen sends and `allowed` what the host adds as
        // P_FILIAIS_OPERADOR. A row has to pass both: choosing 0001 while only 0002 is allowed
        // gives nothing, rather than falling back to 0002.
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QStringList>("branches");
        QTest::newRow("all of an operator's branches") << "T"
                                                       << "_0002_" << QStringList{"0002"};
        QTest::newRow("a chosen branch outside them") << "_0001_"
                                                      << "_0002_" << QStringList{};
        QTest::newRow("every branch") << "T"
                                      << "T" << QStringList{"0001", "0002"};
        QTest::newRow("no branch") << "T"
                                   << "" << QStringList{};
    }
    void operatorBranches()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, allowed);
        QFETCH(QStringList, branches);
        ReportRows q(m_def, zel042(chosen, QStringLiteral("T"), QStringLiteral("T"), allowed),
                     dtmDBGeral().database());
        QStringList got;
        const int b = q.indexOf(QStringLiteral("CDFILIAL"));
        // Keeps each branch once, in the order of first appearance, so several sales in a branch
        // still give one entry.
        while (q.next())
            if (!got.contains(q.value(b).toString()))
                got << q.value(b).toString();
        QCOMPARE(got, branches);
    }

    // The whole layout: header in words, groups, rows, totals per client, per branch and
    // for the report, page number.
    void pdfText()
    {
        const ReportRenderResult r = writeReportPdf(m_def, zel042(QStringLiteral("_0001_0002_")),
                                                    dtmDBGeral().database(), out("r.pdf"));
        QCOMPARE(r.rows, 4);
        QCOMPARE(r.pages, 1);
        const QStringList lines = pdfLines(out("r.pdf"));
        // The totals follow from the four sales: 10 + 5,5 = 15,5 for client 000123, plus 20 for
        // client 000200 makes 35,5 for branch 0001, and 7 from branch 0002 brings the report to
        // 42,5. An empty invoice number leaves nothing after the meals, and the selection
        // "_0001_0002_" is printed as a plain list.
        const QStringList expected{
            "Controle de Venda Antecipada",
            "Período: 01/12/2026 a 03/12/2026",
            "Filiais: 0001, 0002",
            "Clientes: todos",
            "Serviços: todos",
            "Serviço Descrição Data Refeições Nota fiscal",
            "Filial 0001 - Matriz Paulista",
            "Cliente 000123 - Açaí; Cia \"Boa\" Ltda.",
            "00010 Almoço 01/12/2026 10 15",
            "00020 Jantar 02/12/2026 5,5",
            "Total do cliente 000123 15,5",
            "Cliente 000200 - João Pedro",
            "00010 Almoço 03/12/2026 20",
            "Total do cliente 000200 20",
            "Total da filial 0001 35,5",
            "Filial 0002 - Filial Sul",
            "Cliente 000456 - Cliente Sul",
            "00010 Almoço 01/12/2026 7",
            "Total do cliente 000456 7",
            "Total da filial 0002 7",
            "Total geral 42,5",
            "Página 1",
        };
        // In this order, with nothing but the emission line in front.
        QVERIFY2(lines.value(0).startsWith(QLatin1String("ZEL042 Emitido em ")),
                 qPrintable(lines.value(0)));
        // The first line carries the time of emission, so only its beginning can be checked;
        // everything after it has to match exactly, which also catches a line too many.
        QCOMPARE(lines.mid(1), expected);
    }

    void pdfWithoutRows()
    {
        // January 2027 lies after every sale of the fixture. The dates are given here as plain
        // QDate values, where zel042() uses date-times; the report has to take both.
        TReportParams params = zel042();
        params[3].value = QDate(2027, 1, 1);
        params[4].value = QDate(2027, 1, 31);
        const ReportRenderResult r =
            writeReportPdf(m_def, params, dtmDBGeral().database(), out("e.pdf"));
        QCOMPARE(r.rows, 0);
        // A run without rows is not an error: it still writes a readable PDF, with a sentence in
        // place of the groups.
        QVERIFY(pdfLines(out("e.pdf"))
                    .contains(QStringLiteral(
                        "Nenhum registro encontrado para os parâmetros informados.")));
    }

    // Many rows: pages break, groups say they go on, every page is numbered and the total
    // is still right.
    void pdfPages()
    {
        // One meal each, so the expected totals can be added up by hand. The sales run from 1
        // December back to 16 May 2026, which is why the period is opened to 1 January below.
        addSales(400, QStringLiteral("00010"), QStringLiteral("00020"), QDate(2026, 12, 1),
                 [](int) { return 1.0; });
        TReportParams params = zel042();
        params[3].value = QDate(2026, 1, 1);
        const ReportRenderResult r =
            writeReportPdf(m_def, params, dtmDBGeral().database(), out("p.pdf"));
        // 400 added sales, the four of 1 to 3 December, and one more from the fixture that only
        // the longer period takes in. That one accounts for 100 meals: 42,5 + 400 + 100 = 542,5 in
        // the grand total, while client 000200 has 20 + 400 = 420.
        QCOMPARE(r.rows, 405);
        QVERIFY(r.pages >= 5);
        const QStringList lines = pdfLines(out("p.pdf"));
        // Each page must print its number on a line of its own, so the matching lines add up to
        // the page count the writer returned.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Página \\d+$"))).size(), r.pages);
        QVERIFY(lines.contains(QStringLiteral("Cliente 000200 - João Pedro (continuação)")));
        QVERIFY(lines.contains(QStringLiteral("Total do cliente 000200 420")));
        QVERIFY(lines.contains(QStringLiteral("Total geral 542,5")));
    }

    // The PDF file and what Qt's own PDF engine paints of the same report hold the same
    // words in the same places, to a fiftieth of a point, over pages that break, a service
    // name wider than its column (cut with "...") and one with a tab in it (shown as a
    // space); the file passes qpdf's check and its fonts are embedded.
    void pdfAsQtsEnginePaintsIt()
    {
        using namespace fixtures;
        // Wide capitals and an accent make this name overflow its column, so the cut has to fall
        // at the same character in both files.
        addService(m_db->db(), QStringLiteral("0001"), QStringLiteral("00030"),
                   QStringLiteral("MÁXIMO WWW MMMMMMMMMM MMMMMMMMMM MMMMMMM"));
        addService(m_db->db(), QStringLiteral("0001"), QStringLiteral("00040"),
                   QStringLiteral("Lanche\tda tarde"));
        // Sale i has i + 0.25 meals, so nearly every row prints a different number and a row in
        // the wrong place shows up as a different word. Even sales take service 00040 and odd ones
        // 00030; the first is on 30 November with 0,25 meals, the line looked for further down.
        addSales(160, QStringLiteral("00040"), QStringLiteral("00030"), QDate(2026, 11, 30),
                 [](int i) { return i + 0.25; });
        TReportParams params = zel042();
        params[3].value = QDate(2026, 1, 1);
        const ReportRenderResult ours =
            writeReportPdf(m_def, params, dtmDBGeral().database(), out("ours.pdf"));
        QVERIFY(ours.pages >= 3);
        {
            // The block makes sure that the writer and then the file are destroyed, and the last
            // bytes written, before pdfWords() opens qt.pdf.
            QFile file(out("qt.pdf"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QPdfWriter device(&file);
            device.setPageSize(QPageSize(QPageSize::A4));
            device.setResolution(300);
            // The same report is painted through the general renderer on Qt's writer. The page
            // counts are compared first, since a different break would make every later word
            // differ.
            QCOMPARE(renderReport(m_def, params, dtmDBGeral().database(), device).pages,
                     ours.pages);
        }
        const QList<PdfWord> got = pdfWords(out("ours.pdf")), want = pdfWords(out("qt.pdf"));
        // Has to come before the loop, which uses the index of one list for both.
        QCOMPARE(got.size(), want.size());
        // The emission's minute may have turned between the two.
        const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d$"));
        // Word i of one file is held against word i of the other: page, text and box. A word of
        // the form 12:34 in Qt's file may differ in its text, but its place and size are still
        // checked.
        for (qsizetype i = 0; i < got.size(); ++i) {
            const PdfWord &g = got[i], &w = want[i];
            // Not a real rectangle but four differences: x and y say how far the word is shifted,
            // width and height how much its size differs.
            const QRectF d(g.box.topLeft() - w.box.topLeft(), g.box.size() - w.box.size());
            QVERIFY2(g.page == w.page && (g.text == w.text || time.match(w.text).hasMatch()) &&
                         std::abs(d.x()) < 0.02 && std::abs(d.y()) < 0.02 &&
                         std::abs(d.width()) < 0.02 && std::abs(d.height()) < 0.02,
                     qPrintable(QStringLiteral("page %1 '%2' at %3,%4 %5x%6; Qt: page %7 '%8' at "
                                               "%9,%10 %11x%12")
                                    .arg(g.page)
                                    .arg(g.text)
                                    .arg(g.box.x())
                                    .arg(g.box.y())
                                    .arg(g.box.width())
                                    .arg(g.box.height())
                                    .arg(w.page)
                                    .arg(w.text)
                                    .arg(w.box.x())
                                    .arg(w.box.y())
                                    .arg(w.box.width())
                                    .arg(w.box.height())));
        }
        const QStringList lines = pdfLines(out("ours.pdf"));
        QVERIFY(lines.contains(QStringLiteral("00040 Lanche da tarde 30/11/2026 0,25")));
        QVERIFY(!lines.filter(QStringLiteral("00030 MÁXIMO WWW MMMMMMMMMM"))
                     .filter(QStringLiteral("…"))
                     .isEmpty());

        QProcess check;
        check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), out("ours.pdf")});
        QVERIFY(check.waitForFinished(30000));
        // qpdf returns 0 only when it finds neither errors nor warnings, so a file that it merely
        // repairs while reading fails here too.
        QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        QProcess fonts;
        fonts.start(QStringLiteral("pdffonts"), {out("ours.pdf")});
        QVERIFY(fonts.waitForFinished(30000));
        const QString list = QString::fromUtf8(fonts.readAllStandardOutput());
        // pdffonts prints two heading lines and then one line per font, so the newlines less two
        // are the number of fonts. Each one has to be a DejaVu Sans subset that is embedded,
        // subsetted and mapped to Unicode (the three yes columns). With two fonts there are four
        // newlines, and the pattern must match twice.
        QCOMPARE(
            list.count(QRegularExpression(QStringLiteral("\\+DejaVuSans(-Bold)? +CID "
                                                         "TrueType +Identity-H +yes yes yes"))),
            list.count(QLatin1Char('\n')) - 2);
    }

    // The same rows break into the same pages on every device: the PDF, the preview's and a
    // printer's resolutions, for row counts around a page's end (where the totals alone
    // may go over to a page of their own).
    void pagesAlikeOnEveryDevice()
    {
        // One sale a day, so moving the start of the period by a day changes the report by exactly
        // one of these rows. They run from 30 November back to 4 February 2026, far enough for the
        // longest period below.
        QStringList inserts;
        for (int i = 0; i < 300; ++i)
            inserts << QStringLiteral(
                           "INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, CDSERVFILI, "
                           "DTVENDA, QTREFEICAO) VALUES ('0001', '000200', '00010', '%1', 1)")
                           .arg(QDate(2026, 11, 30).addDays(-i).toString(Qt::ISODate));
        fixtures::execSql(m_db->db(), inserts.join(QLatin1Char(';')));
        TReportParams params = zel042();
        // The number is how many of the added sales fall in the period: 60 starts it on 2 October,
        // and from there to 30 November there are 60 days. The fixture's own sales in the period
        // come on top.
        for (int days : {60, 75, 90, 105, 120, 135, 150, 165, 227, 287}) {
            params[3].value = QDate(2026, 12, 1).addDays(-days);
            const ReportRenderResult pdf =
                writeReportPdf(m_def, params, dtmDBGeral().database(), out("a.pdf"));
            // Resolutions from screen to printer. Rounding to device pixels differs between them,
            // and a line height rounded before the page is filled would move a break at some of
            // them.
            for (int dpi : {72, 96, 150, 600, 1200}) {
                // The output goes to memory and is never read; only the row and page counts matter
                // here.
                QBuffer sink;
                QVERIFY(sink.open(QIODevice::WriteOnly));
                QPdfWriter device(&sink);
                device.setPageSize(QPageSize(QPageSize::A4));
                device.setResolution(dpi);
                const ReportRenderResult r =
                    renderReport(m_def, params, dtmDBGeral().database(), device);
                QCOMPARE(r.rows, pdf.rows);
                QVERIFY2(r.pages == pdf.pages,
                         qPrintable(QStringLiteral("%1 rows: %2 pages at %3 dpi, %4 in the PDF")
                                        .arg(r.rows)
                                        .arg(r.pages)
                                        .arg(dpi)
                                        .arg(pdf.pages)));
            }
        }
    }

    // One row per sale with its branch and client; numbers as numbers, dates as dates.
    void xlsxRowsBack()
    {
        // The return value counts sales, without the heading, which is why the sheet read back has
        // one row more.
        QCOMPARE(writeReportXlsx(m_def, zel042(), dtmDBGeral().database(), out("r.xlsx")), 4);
        const QList<QStringList> rows = xlsxRows(out("r.xlsx"));
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0],
                 (QStringList{"Filial", "Nome da filial", "Cliente", "Razão social", "Serviço",
                              "Nome do serviço", "Data", "Refeições", "Nota fiscal"}));
        // 46357 is 01/12/2026 as a spreadsheet date.
        QCOMPARE(rows[1],
                 (QStringList{"0001", "Matriz Paulista", "000123", "Açaí; Cia \"Boa\" Ltda.",
                              "00010", "Almoço", "46357", "10", "15"}));
        // The same sale reads 5,5 in the PDF and the CSV. Here the number is stored with a point,
        // as the file format wants it, and the spreadsheet shows it in the user's own way.
        QCOMPARE(rows[2].mid(6, 2), (QStringList{"46358", "5.5"}));
        // The branch and client, printed once as group headings in the PDF, are repeated on each
        // row here so that the sheet can be sorted and filtered.
        QCOMPARE(rows[4].mid(0, 3), (QStringList{"0002", "Filial Sul", "000456"}));
    }

    void csvText()
    {
        QCOMPARE(writeReportCsv(m_def, zel042(), dtmDBGeral().database(), out("r.csv")), 4);
        QFile f(out("r.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding; without
        // it they may read the accents wrongly. Its three bytes are cut off before the text is
        // split.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 6); // header, four rows, the empty end
        QCOMPARE(lines[0], QStringLiteral("Filial;Nome da filial;Cliente;Razão social;Serviço;"
                                          "Nome do serviço;Data;Refeições;Nota fiscal"));
        // The name holds both the separator and quotation marks, so the field is put in quotes and
        // each quote inside it is doubled. The other fields stay bare.
        QCOMPARE(lines[1], QStringLiteral("0001;Matriz Paulista;000123;\"Açaí; Cia \"\"Boa\"\" "
                                          "Ltda.\";00010;Almoço;01/12/2026;10;15"));
        // A negative start counts fields from the right: the last three are the date, the meals
        // and the empty invoice number, which leaves the line ending in a semicolon.
        QCOMPARE(lines[2].section(QLatin1Char(';'), -3), QStringLiteral("02/12/2026;5,5;"));
        QCOMPARE(lines[4], QStringLiteral("0002;Filial Sul;000456;Cliente Sul;00010;Almoço;"
                                          "01/12/2026;7;"));
    }

    // Through the server the report is the same, read in pages: advsale-report --server
    // writes the file --db writes; pages come in order, a repeated one again, and a run
    // that was closed is gone.
    void throughTheServer()
    {
        // With the fixture's six sales this makes 4506 rows. At 2000 a page, pages 0 and 1 are
        // full and page 2 holds the remaining 506.
        const int extra = 4500; // more than two pages
        {
            QSqlDatabase db = dtmDBGeral().database();
            // One transaction around all the inserts; otherwise each of them would be committed by
            // itself, which is far slower. The commit also has to come before the tool and the
            // server read the rows, since they use connections of their own.
            db.transaction();
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, "
                                             "CDSERVFILI, DTVENDA, QTREFEICAO) VALUES ('0001', "
                                             "'000200', '00020', ?, ?)")));
            for (int i = 0; i < extra; ++i) {
                // One sale a day from 1 January 2014, so no two fall on the same day; the last is
                // on 27 April 2026, inside the period asked for below.
                q.addBindValue(QDate(2014, 1, 1).addDays(i).toString(Qt::ISODate));
                q.addBindValue(1 + i % 9);
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
            QVERIFY(db.commit());
        }
        const ServerOptions so =
            fixtures::serverOptions(m_db->db(), "report-server-token-0123456789abcdef");
        AppServer server(so);
        server.start();
        // The server runs inside this process and finds the definitions through this setting,
        // which is for the whole process; the last line of the test takes it back.
        setReportsDir(kReports);
        const QString tokenFile = out(QStringLiteral("token"));
        {
            QFile f(tokenFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The token file ends in a newline, as one written by hand would, and is then limited
            // to its owner.
            f.write(so.token + "\n");
            f.close();
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        }
        // Flag and assignment alternate. The tool takes the list as it stands, and further down
        // the same list is taken apart for a direct call to the server, so both ask for the same
        // report.
        const QStringList params{QStringLiteral("--param"), QStringLiteral("P_CDFILIAL=T"),
                                 QStringLiteral("--param"), QStringLiteral("P_CDCLIENTE=T"),
                                 QStringLiteral("--param"), QStringLiteral("P_CDSERVFILI=T"),
                                 QStringLiteral("--param"), QStringLiteral("P_DTINICIO=2010-01-01"),
                                 QStringLiteral("--param"), QStringLiteral("P_DTFIN=2026-12-31")};
        // Runs advsale-report against the given source and returns its exit code and the file's
        // bytes followed by whatever it printed as an error. A message on stderr therefore makes
        // the comparison fail and does not pass unnoticed. The wait blocks this thread, so the
        // server has to answer the tool without this thread's event loop.
        const auto tool = [&](const QStringList& where, const QString& csv) {
            QProcess p;
            p.start(QStringLiteral(ADVSALE_REPORT_TOOL),
                    QStringList{QStringLiteral("ZEL042")} + where + params +
                        QStringList{QStringLiteral("--csv"), out(csv)});
            p.waitForFinished(60000);
            QFile f(out(csv));
            f.open(QIODevice::ReadOnly);
            return std::pair(p.exitCode(), f.readAll() + p.readAllStandardError());
        };
        const auto local = tool({QStringLiteral("--db"), m_db->db()}, QStringLiteral("local.csv"));
        const auto remote = tool({QStringLiteral("--server"),
                                  QStringLiteral("http://127.0.0.1:%1").arg(server.port()),
                                  QStringLiteral("--token-file"), tokenFile},
                                 QStringLiteral("remote.csv"));
        QCOMPARE(local.first, 0);
        QCOMPARE(remote.first, 0);
        // Each line ends in CR LF: 4500 added sales, six of the fixture and the heading make 4507.
        QCOMPARE(remote.second.count("\r\n"), extra + 6 + 1);
        // A plain comparison rather than QCOMPARE, which would try to print two files of several
        // thousand lines on a difference.
        QVERIFY(remote.second == local.second);

        FrameworkServer client(
            {QStringLiteral("127.0.0.1"), server.port(), QString::fromLatin1(so.token)});
        QVariantList args{QStringLiteral("ZEL042")};
        // Steps over the flags and splits each assignment at its first equals sign, giving the
        // name and the value as two arguments: P_DTINICIO=2010-01-01 becomes P_DTINICIO and
        // 2010-01-01.
        for (int i = 0; i < params.size(); i += 2)
            args << params[i + 1].section(u'=', 0, 0) << params[i + 1].section(u'=', 1);
        // Starting a run already returns page 0 along with the run's identifier and whether more
        // rows follow. The client then asks for page 1 onwards.
        const QVariantMap first = client.call(QStringLiteral("GetReportRun"), args).toMap();
        const QString run = first.value(QStringLiteral("run")).toString();
        QCOMPARE(first.value(QStringLiteral("page")).value<Packet>().rowCount(), 2000);
        QVERIFY(first.value(QStringLiteral("more")).toBool());
        const auto page = [&](qint64 n) {
            return client.call(QStringLiteral("GetReportPage"), {run, n})
                .toMap()
                .value(QStringLiteral("page"))
                .value<Packet>();
        };
        // Page 1 is fetched here and asked for twice more below. The server has to be able to send
        // the last page again, so that a client that lost the answer can repeat its request.
        const Packet second = page(1);
        QCOMPARE(page(1).rowCount(), second.rowCount()); // asked again: sent again
        QCOMPARE(page(1).value(0, 0), second.value(0, 0));
        // The last page sent is 1, so only 1 again or 2 would be in order.
        QVERIFY_THROWS_EXCEPTION(Error, page(3)); // out of order
        client.call(QStringLiteral("CloseReportRun"), {run});
        // Page 2 would have been the next one in order, so the error can only come from the run
        // having been closed.
        QVERIFY_THROWS_EXCEPTION(Error, page(2));
        // The server's own values and repeated ones are refused, with their names.
        for (const QVariantList& wrong :
             {args + QVariantList{QStringLiteral("P_FILIAIS_OPERADOR"), QStringLiteral("T")},
              args + QVariantList{QStringLiteral("P_CDFILIAL"), QStringLiteral("0002")}}) {
            try {
                client.call(QStringLiteral("GetReportRun"), wrong);
                QFAIL("a run with a parameter the screen may not send");
            } catch (const Error& e) {
                // Each wrong list ends in the added name and its value, so the name is the last
                // but one entry; the error text has to contain it.
                QVERIFY2(e.text().contains(wrong[wrong.size() - 2].toString()),
                         qPrintable(e.text()));
            }
        }
        setReportsDir(QString());
    }

    // A cell that a spreadsheet would run as a formula is written as text; numbers, negative
    // ones included, stay numbers.
    void csvFormulasStayText_data()
    {
        // `cell` is the field as it stands in the file, quotes included. A risky first character
        // gets an apostrophe in front, which makes a spreadsheet take the cell as text.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cell");
        QTest::newRow("command") << "=cmd|' /C calc'!A0"
                                 << "'=cmd|' /C calc'!A0";
        QTest::newRow("plus") << "+1+2"
                              << "'+1+2";
        QTest::newRow("minus") << "-2+3"
                               << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "\tx"
                             << "'\tx";
        // A carriage return in the value also calls for quotes around the field, so this case has
        // both the apostrophe and the quotes.
        QTest::newRow("carriage return") << "\r=1"
                                         << "\"'\r=1\"";
        // Starts with a minus like "-2+3" above, but the whole text reads as a number, so it is
        // left without an apostrophe.
        QTest::newRow("a number as text") << "-12,5"
                                          << "-12,5";
        QTest::newRow("a name") << "Cliente Sul"
                                << "Cliente Sul";
    }
    void csvFormulasStayText()
    {
        QFETCH(QString, name);
        QFETCH(QString, cell);
        {
            QSqlQuery q(dtmDBGeral().database());
            QVERIFY(q.prepare(
                QStringLiteral("UPDATE CLIENTE SET NMRAZSOCCLIE = ? WHERE CDCLIENTE = '000456'")));
            // Bound rather than put into the SQL text, since the test values contain quotes and
            // control characters.
            q.addBindValue(name);
            QVERIFY(q.exec());
            // A negative number of meals puts a real numeric column in the same line, which has to
            // come out as -7 without an apostrophe.
            QVERIFY(q.exec(QStringLiteral(
                "UPDATE VENDAANTEC SET QTREFEICAO = -7 WHERE CDCLIENTE = '000456'")));
        }
        QCOMPARE(writeReportCsv(m_def, zel042(), dtmDBGeral().database(), out("f.csv")), 4);
        QFile f(out("f.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll().mid(3));
        QCOMPARE(text.split(QStringLiteral("\r\n")).value(4),
                 QStringLiteral("0002;Filial Sul;000456;%1;00010;Almoço;01/12/2026;-7;").arg(cell));
    }

    // A report's query runs on a read-only connection: a statement that would change data
    // fails and changes nothing (the definition's loader refuses such a text before).
    void queriesCannotWrite()
    {
        // A copy, so that m_def keeps its own query. Clearing the texts first leaves the one below
        // as the only one that can be run.
        ReportDefinition d = m_def;
        d.sql.clear();
        // RETURNING makes the update give back rows like a query, so that it cannot fail merely
        // for having no result.
        d.sql[QStringLiteral("default")] =
            QStringLiteral("UPDATE VENDAANTEC SET QTREFEICAO = 0 RETURNING CDFILIAL");
        QVERIFY_THROWS_EXCEPTION(Error, ReportRows(d, zel042(), dtmDBGeral().database()));
        QSqlQuery q(dtmDBGeral().database());
        // The fixture has no sale with zero meals, so a single one found here would mean that the
        // update went through.
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM VENDAANTEC WHERE QTREFEICAO = 0")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        // The connection writes again afterwards (it is the caller's).
        QVERIFY(q.exec(QStringLiteral("UPDATE VENDAANTEC SET QTREFEICAO = 1 WHERE 1 = 0")));
    }

    // A failed run keeps the file that was there.
    // The three files get the same permissions: the umask's for a new file, and a replaced
    // file's own.
    void filesFollowTheUmask()
    {
        const TReportParams params = zel042();
        const QStringList names{QStringLiteral("m.pdf"), QStringLiteral("m.csv"),
                                QStringLiteral("m.xlsx")};
        // Writes the report in all three formats to fixed names. It is called twice: first to
        // create the files, then to replace them.
        auto writeAll = [&] {
            QSqlDatabase db = dtmDBGeral().database();
            writeReportPdf(m_def, params, db, out(names[0]));
            writeReportCsv(m_def, params, db, out(names[1]));
            writeReportXlsx(m_def, params, db, out(names[2]));
        };
        // The run on the other database may have left these files in the shared directory, and an
        // existing file would keep its old permissions instead of getting new ones.
        for (const QString& name : names)
            QFile::remove(out(name));
        // A new file asks for 0666, and the mask 027 takes away writing for the group and
        // everything for others, which leaves 0640. The mask belongs to the whole process, so it
        // is put back straight after the writing, before any check can leave the function.
        const mode_t saved = ::umask(027);
        writeAll();
        ::umask(saved);
        using P = QFileDevice::Permission;
        // For a file that belongs to the running user Qt reports the owner's rights a second time
        // as the user's, so both pairs have to be in the expected value.
        const QFileDevice::Permissions owner{P::ReadOwner, P::WriteOwner, P::ReadUser,
                                             P::WriteUser};
        for (const QString& name : names)
            QCOMPARE(QFileInfo(out(name)).permissions(), owner | P::ReadGroup);
        // 0604 is neither the 0640 from before nor what a usual umask gives a new file, so finding
        // it again after the second writing shows that the old file's permissions were carried
        // over.
        for (const QString& name : names)
            QVERIFY(QFile::setPermissions(out(name), owner | P::ReadOther));
        writeAll();
        for (const QString& name : names)
            QCOMPARE(QFileInfo(out(name)).permissions(), owner | P::ReadOther);
    }

    void failedRunKeepsOldFile()
    {
        QFile f(out("keep.pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        TReportParams params = zel042();
        // Not a date, so the run has to fail over the start of the period while the old file is in
        // place.
        params[3].value = QStringLiteral("ontem");
        QVERIFY_THROWS_EXCEPTION(
            Error, writeReportPdf(m_def, params, dtmDBGeral().database(), out("keep.pdf")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Checks the contents and not just that the file exists: a writer that emptied the target
        // before the failure would be caught here.
        QCOMPARE(f.readAll(), QByteArray("old"));
    }

    // A disk that fills up under a run (a file size limit stands in for it: writes past it
    // fail as on a full disk) is an error, never a file taken as written: the old file
    // stays and nothing half-written is left beside it.
    void fullDiskIsAnError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("PDF") << "full.pdf";
        QTest::newRow("XLSX") << "full.xlsx";
        QTest::newRow("CSV") << "full.csv";
    }
    void fullDiskIsAnError()
    {
        QFETCH(QString, name);
        static int run = 0; // each run's sales on days of their own
        // 600 sales on 300 days, ending on 31 December 2020, then 2018, and so on down by two
        // years a run. Three formats on two databases make six runs, the last in 2010, so a period
        // starting in 2000 covers them all.
        addSales(600, QStringLiteral("00010"), QStringLiteral("00020"),
                 QDate(2020 - 2 * run++, 12, 31), [](int i) { return 1.0 + i % 7; });
        TReportParams params = zel042();
        params[3].value = QDate(2000, 1, 1);
        // A directory of its own rather than the shared one, so that the listing at the end can
        // demand exactly one file.
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QSqlDatabase db = dtmDBGeral().database();
        ReportRows rows(m_def, params, db); // the query runs before the limit
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays as it was, so the process may raise
        // the limit again afterwards without special rights. 4096 bytes are far fewer than the
        // report needs in each format.
        small.rlim_cur = 4096;
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // leaves the write to fail with an error code, which the writers have to notice.
        const auto ignored = ::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        // The error is only stored here, and checked after the limit and the signal are restored:
        // a failed check leaves the function at once, and the rest of the tests would then run
        // under the 4096-byte limit.
        try {
            if (name.endsWith(u".pdf"))
                writeReportPdf(m_def, params, rows, path);
            else if (name.endsWith(u".xlsx"))
                writeReportXlsx(m_def, params, rows, path);
            else
                writeReportCsv(m_def, params, rows, path);
        } catch (const Error& e) {
            error = e.text();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, ignored);
        // Also fails when nothing was thrown, because the text is then empty. The message has to
        // name the file asked for, not some temporary one.
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        // Hidden files are listed as well, since a temporary file may have a name that starts with
        // a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }
};

// Supplies main() with the application object that Qt needs for fonts and text painting, then runs
// the private slots in the order of their declaration.
QTEST_MAIN(TstReport)
#include "tst_report.moc"

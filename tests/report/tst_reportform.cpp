// The report base form offscreen, on a real application server over a SQLite database:
// its commands run the whole report (the server's definition, the screen's parameters, the
// server's query, output), a refusal ends the run, a missing definition says where the
// server looked for it.

#include "reportfixture.h"

#include "appserver.h"
#include "buttons.h"
#include "frmdadosgerrel.h"
#include "interaction.h"
#include "menuitem.h"
#include "reportquery.h"
#include "routines.h"
#include "serverclient.h"
#include "serverdata.h"
#include "usercontext.h"

#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QtTest>

using namespace adv;

namespace {

// A report screen as the module's are: it fills the parameters it knows when asked.
class TfrmTeste : public TfrmDadosGerRel
{
public:
    TfrmTeste() : TfrmDadosGerRel(nullptr, QStringLiteral("frmTeste"))
    {
        rpddPadrao->ReportCode = QStringLiteral("ZEL042");
        // Runs during each report run, so refuse and skip can be set after construction. The
        // parameters are copied before anything else, so asked holds them as they arrived, even
        // when the screen then refuses.
        rpddPadrao->BeforeGetQueryParams = [this](TReportParams& params, bool&) {
            asked = params;
            if (refuse)
                MensErro(QStringLiteral("Filial deve ser informada."), true);
            // Matched to the parameters by position, not by name: the first goes to P_CDFILIAL and
            // the last, 3 December 2026, to P_DTFIN. A change in the order of the definition's
            // parameters must be followed here.
            const QVariantList values{QStringLiteral("T"), QStringLiteral("T"), QStringLiteral("T"),
                                      QDateTime(QDate(2026, 12, 1), QTime()),
                                      QDateTime(QDate(2026, 12, 3), QTime())};
            // With skip = 1 the bound is 5 - 1 = 4, so indexes 0 to 3 are filled and index 4,
            // P_DTFIN, is left as it came. The test on params.size() keeps a shorter list from
            // being overrun.
            for (int i = 0; i < params.size() && i < values.size() - skip; ++i)
                params[i].value = values[i];
        };
    }
    TReportParams asked;
    bool refuse = false;
    int skip = 0; // leave the last parameters unset
};

} // namespace

// One database and one server serve all the tests, while QtTest calls init() and cleanup() around
// each test and each data row, so every run gets its own form. Tests click the form's buttons,
// then check the recorded messages and lastResult().
class TstReportForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<advtest::ReportDatabase> m_db;
    // Declared after m_db, whose database it works on, so that it is destroyed first.
    std::unique_ptr<AppServer> m_server;
    RecordingInteraction rec;
    // Shared by all tests, which therefore write under different file names. The folder goes away
    // with the test object.
    QTemporaryDir m_out;
    std::unique_ptr<TfrmTeste> form;

    QStringList messages() const { return rec.messageTexts(); }

    // Clicks `button` and closes the modal window it opens, whose name it returns.
    QString clickAndClose(TButtonFlat* button)
    {
        // Stays empty when no modal window is seen during the click, which is how refusals() knows
        // that no preview opened.
        QString seen;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                seen = modal->objectName();
                modal->close();
            }
        });
        // Started before the click because a modal window keeps click() from returning: the timer
        // fires inside that window's own event loop and closes it, which lets the click finish.
        poll.start();
        button->click();
        return seen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any form exists, so messages and file questions go to the recorder.
        setInteraction(&rec);
        m_db = std::make_unique<advtest::ReportDatabase>(false);
        m_db->fill();
        m_server = std::make_unique<AppServer>(fixtures::serverOptions(m_db->db(), "form-token"));
        m_server->start();
        UserContext c;
        c.serverHost = QStringLiteral("127.0.0.1");
        // Read after start(), so the context points at the port of the running server. The token
        // must be the same one the server was given above.
        c.serverPort = m_server->port();
        c.token = QStringLiteral("form-token");
        setUserContext(c);
        setReportsDir(QStringLiteral(ADVSALE_REPORTS_DIR));
    }
    void cleanupTestCase()
    {
        // The client side is closed while the server still exists, and only then is the server
        // destroyed.
        closeContextServer();
        m_server.reset();
        setReportsDir(QString());
        // The recorder is a member of this object, so the global pointer to it must not outlive
        // the tests.
        setInteraction(nullptr);
    }
    void init()
    {
        rec.reset();
        // A new form brings back code ZEL042, refuse = false, skip = 0 and an empty last result,
        // whatever the previous test changed.
        form = std::make_unique<TfrmTeste>();
    }
    void cleanup() { form.reset(); }

    void commands_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("preview") << "Visualizar" << QKeySequence(Qt::Key_F5);
        QTest::newRow("print") << "Imprimir" << QKeySequence(Qt::CTRL | Qt::Key_P);
        QTest::newRow("pdf") << "GerarPDF" << QKeySequence(Qt::CTRL | Qt::Key_S);
        QTest::newRow("sheet") << "Exportar" << QKeySequence(Qt::CTRL | Qt::Key_E);
    }
    // Each command: a tool button that follows its menu item, and the item's shortcut.
    void commands()
    {
        QFETCH(QString, name);
        QFETCH(QKeySequence, key);
        // Item and button are found by object name with a common ending: "Visualizar" gives
        // mnuVisualizar and sbtVisualizar.
        auto* item = form->findChild<TMenuItem*>(QStringLiteral("mnu") + name);
        auto* button = form->findChild<TButtonFlat*>(QStringLiteral("sbt") + name);
        QVERIFY(item && button);
        QCOMPARE(item->shortcut(), key);
        QVERIFY(form->mnuRelatorio->actions().contains(item));
        // Only the item is switched, both ways; the button must follow without being touched.
        item->setEnabled(false);
        QVERIFY(!button->isEnabled());
        item->setEnabled(true);
        QVERIFY(button->isEnabled());
    }

    // The preview runs the whole report: parameters first, then the server's query and
    // the painting.
    void previewRunsReport()
    {
        QCOMPARE(clickAndClose(form->sbtVisualizar), QStringLiteral("prvRelatorio"));
        QCOMPARE(form->asked.size(), 5);
        QCOMPARE(form->asked[0].name, QStringLiteral("P_CDFILIAL"));
        // The fixture's data gives four rows for these parameters; exportSheets() and print()
        // expect the same count.
        QCOMPARE(form->rpddPadrao->lastResult().rows, 4);
        QCOMPARE(form->rpddPadrao->lastResult().pages, 1);
        QCOMPARE(messages(), QStringList());
    }

    // The server's folder of definitions is the one every screen reads.
    void configuredFolder()
    {
        QTemporaryDir empty;
        setReportsDir(empty.path());
        clickAndClose(form->sbtVisualizar);
        // Put back before the comparison: a failed QCOMPARE returns at once and would leave the
        // empty folder set for the tests that follow.
        setReportsDir(QStringLiteral(ADVSALE_REPORTS_DIR));
        QCOMPARE(messages(),
                 QStringList{QStringLiteral("O arquivo contendo a definição do relatório de código "
                                            "'ZEL042' não foi encontrado no diretório '%1'.")
                                 .arg(empty.path())});
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing definition")
            << "ZEL999" << false << 0
            << QStringLiteral("O arquivo contendo a definição do relatório de código 'ZEL999' não "
                              "foi encontrado no diretório '%1'.")
                   .arg(QStringLiteral(ADVSALE_REPORTS_DIR));
        // ZEL042 is a definition that exists, yet with a path in front of it the code gets the
        // ordinary not-found message.
        QTest::newRow("code naming another folder")
            << "../ZEL042" << false << 0
            << QStringLiteral("O arquivo contendo a definição do relatório de código '../ZEL042' "
                              "não foi encontrado no diretório '%1'.")
                   .arg(QStringLiteral(ADVSALE_REPORTS_DIR));
        QTest::newRow("screen refuses") << "ZEL042" << true << 0 << "Filial deve ser informada.";
        QTest::newRow("parameter left unset")
            << "ZEL042" << false << 1
            << "Parâmetro P_DTFIN (Data final) do relatório: não informado.";
    }
    // A refusal ends the run before the preview opens.
    void refusals()
    {
        QFETCH(QString, code);
        QFETCH(bool, refuse);
        QFETCH(int, skip);
        QFETCH(QString, message);
        // Replaces the code set by the form's constructor, and must come before the click that
        // starts the run.
        form->rpddPadrao->ReportCode = code;
        form->refuse = refuse;
        form->skip = skip;
        QCOMPARE(clickAndClose(form->sbtVisualizar), QString());
        QCOMPARE(messages(), QStringList{message});
        QCOMPARE(form->rpddPadrao->lastResult().rows, 0);
    }

    void unreadableDefinition()
    {
        QTemporaryDir dir;
        QFile bad(dir.filePath(QStringLiteral("ZEL042.json")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // JSON cut off after the key: the file is found but cannot be parsed.
        bad.write("{\"title\": ");
        bad.close();
        setReportsDir(dir.path());
        clickAndClose(form->sbtVisualizar);
        setReportsDir(QStringLiteral(ADVSALE_REPORTS_DIR));
        QCOMPARE(messages().size(), 1);
        // Only the start is compared: the usual not-found sentence, then the reason on a new line.
        // What follows depends on the parser.
        QVERIFY2(messages()[0].startsWith(
                     QStringLiteral(
                         "O arquivo contendo a definição do relatório de código 'ZEL042' não foi "
                         "encontrado no diretório '%1'.\nDefinição de relatório inválida")
                         .arg(dir.path())),
                 qPrintable(messages()[0]));
    }

    void savePdf()
    {
        const QString path = m_out.filePath(QStringLiteral("relatorio")); // ".pdf" is added
        // The answer is queued first because the click itself asks for the file name.
        rec.queueSaveFile(path);
        form->sbtGerarPDF->click();
        QVERIFY(QFile::exists(path + QStringLiteral(".pdf")));
        QCOMPARE(
            messages(),
            QStringList{QStringLiteral("Relatório gravado em %1.pdf (1 página(s)).").arg(path)});
        QProcess text;
        // The "-" sends the extracted text to standard output. The pdftotext tool must be
        // installed, otherwise waitForFinished() returns false and the test fails.
        text.start(QStringLiteral("pdftotext"),
                   {path + QStringLiteral(".pdf"), QStringLiteral("-")});
        QVERIFY(text.waitForFinished());
        QVERIFY(text.readAllStandardOutput().contains("Total geral"));
    }

    void exportSheets_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        QTest::newRow("xlsx by default") << "linhas"
                                         << "linhas.xlsx";
        QTest::newRow("csv by name") << "linhas.csv"
                                     << "linhas.csv";
    }
    void exportSheets()
    {
        QFETCH(QString, answer);
        QFETCH(QString, written);
        rec.queueSaveFile(m_out.filePath(answer));
        form->sbtExportar->click();
        // QFileInfo gives size 0 for a file that does not exist, so this checks both that the file
        // is there and that it has content.
        QVERIFY(QFileInfo(m_out.filePath(written)).size() > 0);
        QCOMPARE(messages(),
                 QStringList{
                     QStringLiteral("4 linha(s) gravada(s) em %1.").arg(m_out.filePath(written))});
    }

    // Print: the print dialog first (closed here: nothing printed), and the printing itself
    // on a printer that writes a PDF file.
    void print()
    {
        QCOMPARE(clickAndClose(form->sbtImprimir), QStringLiteral("prdImprimir"));
        QCOMPARE(form->rpddPadrao->lastResult().rows, 0);
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_out.filePath(QStringLiteral("impresso.pdf")));
        // Called directly with a prepared printer, so no dialog opens. The row count goes from 0
        // to 4 here, which shows that closing the dialog above had run nothing.
        form->printReport(printer);
        QCOMPARE(form->rpddPadrao->lastResult().rows, 4);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {printer.outputFileName(), QStringLiteral("-")});
        QVERIFY(text.waitForFinished());
        QVERIFY(text.readAllStandardOutput().contains("Total da filial 0001"));
    }

    // Cancelling the file question writes nothing and says nothing.
    void cancelledSave()
    {
        // An empty optional stands for the user cancelling the question.
        rec.queueSaveFile(std::nullopt);
        form->sbtGerarPDF->click();
        QCOMPARE(messages(), QStringList());
        QCOMPARE(form->rpddPadrao->lastResult().rows, 0);
    }
};

// Creates a QApplication, which the widgets need. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TstReportForm)
#include "tst_reportform.moc"

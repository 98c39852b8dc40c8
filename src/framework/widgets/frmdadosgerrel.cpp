/*
 * Prepares a server report and sends its rows to a preview, a printer, a PDF or a spreadsheet
 * file. The four output commands begin with prepareRun(), which gathers the definition and the
 * checked parameters in a Run. The output function then opens its own row source from that Run,
 * under a Busy that holds the cursor and the progress window. What was written is left in
 * rpddPadrao->m_last, where the file commands read the counts for their final message, so it must
 * be read after the output returns.
 */
#include "frmdadosgerrel.h"

#include "buttons.h"
#include "guard.h"
#include "interaction.h"
#include "menuitem.h"
#include "messages.h"
#include "progress.h"
#include "remotereport.h"
#include "reportexport.h"
#include "reportquery.h"
#include "routines.h"
#include "screencursor.h"
#include "serverdata.h"
#include "usercontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QVBoxLayout>

namespace adv {

namespace {

// The catalogue's texts use "%s" in order, as the classic Format does.
QString formatMessage(QString text, const QStringList& args)
{
    // Each argument replaces the first "%s" still in the text. Surplus arguments are dropped, and
    // a surplus "%s" stays as it is.
    for (const QString& a : args) {
        const qsizetype at = text.indexOf(QLatin1String("%s"));
        if (at < 0)
            break;
        text.replace(at, 2, a);
    }
    return text;
}

// The hourglass and the progress window while a report runs, gone however it ends.
struct Busy
{
    // The cursor is read before the hourglass replaces it, so a Busy inside another one gives back
    // the outer hourglass and not the default cursor.
    Busy() : previous(screenCursor()) { setScreenCursor(crHourGlass); }
    ~Busy()
    {
        DeactiveShowAvi();
        setScreenCursor(previous);
    }
    int previous;
};

} // namespace

TReportDesignerDialog::TReportDesignerDialog(QObject* parent, const QString& componentName)
    : QObject(parent)
{
    setObjectName(componentName);
}

// Without a BeforeGetQueryParams handler the parameters keep the values they were declared with.
void TReportDesignerDialog::requestQueryParams(TReportParams& params)
{
    bool handled = false;
    if (BeforeGetQueryParams)
        BeforeGetQueryParams(params, handled);
}

// ReportCode and the user's language are read at each call and no copy is kept here, so a change
// to either counts from the next run. A ReportDefinitionError from the load is left to
// prepareRun().
ReportDefinition TReportDesignerDialog::definition() const
{
    // In the screens' language, where the definition carries its texts in it.
    return localizedReport(loadServerReportDefinition(contextServer(), ReportCode),
                           userContext().language);
}

// Builds the list in three steps: the declared parameters, then the values the screen's handler
// puts in, then a check of each one. The order matters, because the check must see what the
// handler supplied.
TReportParams TReportDesignerDialog::queryParams(const ReportDefinition& definition)
{
    TReportParams params = declaredParams(definition);
    requestQueryParams(params);
    // Values of the user's context (the operator's branches) are the server's to give.
    for (const ReportParamDef& p : definition.params) {
        if (!p.context.isEmpty())
            continue;
        const TReportParam* given = ParamByName(params, p.name);
        // Called for its check alone, the converted value being dropped. A parameter the handler
        // removed from the list is checked as a null QVariant.
        reportParamValue(p, given ? given->value : QVariant());
    }
    return params;
}

// What one command works on, passed along by const reference. A preview that repaints therefore
// keeps the same definition and parameters without asking for them again.
struct TfrmDadosGerRel::Run
{
    ReportDefinition definition;
    TReportParams params;
};

TfrmDadosGerRel::TfrmDadosGerRel(QWidget* parent, const QString& componentName)
    : TFormDialog(parent, CloseAction::caFree)
{
    setObjectName(componentName);
    setModal(true);
    msgPadrao = new TMessages(this, QStringLiteral("msgPadrao"));
    // Each entry is a key, a bar and the text. prepareRun() looks up "Arq_Rel_Err" by its key and
    // fills its two "%s" with the report code and then the folder, so a reworded or translated
    // text must keep that order.
    msgPadrao->setMessages({
        QStringLiteral("Arq_Rel_Err|") +
            QCoreApplication::translate("frmdadosgerrel",
                                        "O arquivo contendo a definição do relatório de código "
                                        "'%s' não foi encontrado no diretório '%s'."),
        QStringLiteral("NovoCaption|") +
            QCoreApplication::translate("frmdadosgerrel", "Título do relatório"),
        QStringLiteral("NovoPrompt|") +
            QCoreApplication::translate("frmdadosgerrel", "Informe o título do relatório:"),
        QStringLiteral("VD_TRAD|") +
            QCoreApplication::translate("frmdadosgerrel", "Validando tradução de relatórios"),
    });
    rpddPadrao = new TReportDesignerDialog(this, QStringLiteral("rpddPadrao"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    mnuMenu = new QMenuBar(this);
    mnuMenu->setObjectName(QStringLiteral("mnuMenu"));
    layout->setMenuBar(mnuMenu);
    mnuRelatorio = mnuMenu->addMenu(QCoreApplication::translate("frmdadosgerrel", "&Relatório"));
    mnuRelatorio->setObjectName(QStringLiteral("mnuRelatorio"));

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    auto* codes = new QHBoxLayout(panMenu);
    codes->setContentsMargins(4, 2, 4, 2);
    lblCodTela = Internal::newCodeLabel(panMenu, QStringLiteral("lblCodTela"));
    lblCodRel = Internal::newCodeLabel(panMenu, QStringLiteral("lblCodRel"));
    codes->addWidget(lblCodTela);
    codes->addStretch(1);
    codes->addWidget(lblCodRel);
    layout->addWidget(panMenu);

    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    // The stretch of 1 gives this box the spare height when the dialog grows; the code row and the
    // command row keep theirs.
    layout->addWidget(grbDadosRel, 1);

    bvlSeparator = new QFrame(this);
    bvlSeparator->setObjectName(QStringLiteral("bvlSeparator"));
    bvlSeparator->setFrameShape(QFrame::HLine);
    bvlSeparator->setFrameShadow(QFrame::Sunken);
    layout->addWidget(bvlSeparator);

    panRelat = new QFrame(this);
    panRelat->setObjectName(QStringLiteral("panRelat"));
    auto* commands = new QHBoxLayout(panRelat);
    commands->setContentsMargins(4, 2, 4, 2);
    commands->addStretch(1);

    // Each command: a tool button and a menu item with its shortcut, running the same
    // handler, looked up virtually at each click.
    using Handler = void (TfrmDadosGerRel::*)(QObject*);
    struct Command
    {
        const char* word; // "sbt"/"mnu" + word name the controls
        const char* hint;
        const char* caption;
        const char* glyph;
        int shortCut;
        // Addresses of the member pointers, which the loop below fills in. Until it has run,
        // sbtVisualizar and the others must not be used.
        TButtonFlat** button;
        TMenuItem** item;
        Handler handler;
    };
    // QT_TRANSLATE_NOOP only marks a text for the translation files; the lookup happens in the
    // loop. Both must name the context "frmdadosgerrel", or the text would stay untranslated.
    const Command list[] = {
        {"Visualizar", QT_TRANSLATE_NOOP("frmdadosgerrel", "Visualizar"),
         QT_TRANSLATE_NOOP("frmdadosgerrel", "&Visualizar"), "visualizar", 116 /* F5 */,
         &sbtVisualizar, &mnuVisualizar, &TfrmDadosGerRel::sbtVisualizarClick},
        {"Imprimir", QT_TRANSLATE_NOOP("frmdadosgerrel", "Imprimir"),
         QT_TRANSLATE_NOOP("frmdadosgerrel", "&Imprimir..."), "imprimir", scCtrl + 'P',
         &sbtImprimir, &mnuImprimir, &TfrmDadosGerRel::sbtImprimirClick},
        {"GerarPDF", QT_TRANSLATE_NOOP("frmdadosgerrel", "Salvar em PDF"),
         QT_TRANSLATE_NOOP("frmdadosgerrel", "Salvar em &PDF..."), "pdf", scCtrl + 'S',
         &sbtGerarPDF, &mnuGerarPDF, &TfrmDadosGerRel::sbtGerarPDFClick},
        {"Exportar", QT_TRANSLATE_NOOP("frmdadosgerrel", "Exportar planilha (XLSX ou CSV)"),
         QT_TRANSLATE_NOOP("frmdadosgerrel", "&Exportar planilha..."), "exportar", scCtrl + 'E',
         &sbtExportar, &mnuExportar, &TfrmDadosGerRel::sbtExportarClick},
    };
    for (const Command& c : list) {
        const QString word = QString::fromLatin1(c.word);
        auto* item =
            new TMenuItem(this, QStringLiteral("mnu") + word,
                          QCoreApplication::translate("frmdadosgerrel", c.caption), c.shortCut);
        item->setHint(QCoreApplication::translate("frmdadosgerrel", c.hint));
        // With this context the shortcut works while the focus is in a widget that holds the
        // action, or in one of its children. That is why the action is also added to the dialog
        // itself and not just to the menu.
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(item);
        mnuRelatorio->addAction(item);
        // The handler is copied into the lambda, because the table it comes from is gone once the
        // constructor returns.
        item->onClick = [this, h = c.handler](QObject* s) { (this->*h)(s); };
        *c.item = item;
        auto* button = new TButtonFlat(panRelat, QStringLiteral("sbt") + word,
                                       QCoreApplication::translate("frmdadosgerrel", c.hint));
        button->setGlyphName(QString::fromLatin1(c.glyph));
        button->onClick = [this, h = c.handler](QObject* s) { (this->*h)(s); };
        followEnabled(button, item);
        *c.button = button;
    }
    // Kept out of the table because it has no menu item. Its click calls close(), so it passes
    // through FormClose like Escape does.
    sbtFechar = new TButtonFlat(panRelat, QStringLiteral("sbtFechar"),
                                QCoreApplication::translate("frmdadosgerrel", "Fechar"));
    sbtFechar->setGlyphName(QStringLiteral("fechar"));
    sbtFechar->onClick = [this](QObject*) { close(); };
    // Comes after the loop, which sets the first four pointers. The order of this list is the
    // order of the buttons from left to right.
    for (TButtonFlat* b : {sbtVisualizar, sbtImprimir, sbtGerarPDF, sbtExportar, sbtFechar}) {
        b->setFixedSize(28, 28);
        commands->addWidget(b);
    }
    layout->addWidget(panRelat);
    setKeyButtons(sbtVisualizar, sbtFechar);
}

TfrmDadosGerRel::~TfrmDadosGerRel() = default;

void TfrmDadosGerRel::FormCreate() {}

// Whatever action comes in, the answer is caFree, and closing then ends in deleteLater(). The
// dialog must therefore be created with new, and its pointer must not be used after it has closed.
void TfrmDadosGerRel::FormClose(QObject*, CloseAction& action)
{
    action = CloseAction::caFree;
}

TfrmDadosGerRel::Run TfrmDadosGerRel::prepareRun()
{
    Run run;
    // Only a ReportDefinitionError becomes the "not found" message; other exceptions pass through
    // to the caller. The parameters are read after this block, so a refused value is not reported
    // as a problem with the definition.
    try {
        run.definition = rpddPadrao->definition();
    } catch (const ReportDefinitionError& e) {
        QString text = formatMessage(msgPadrao->Msg(QStringLiteral("Arq_Rel_Err")),
                                     {rpddPadrao->ReportCode, QDir::toNativeSeparators(e.dir())});
        // A missing definition needs only the standard text. For other definition errors the cause
        // is added on a line of its own.
        if (!e.missing())
            text += QLatin1Char('\n') + e.text();
        MensErro(text, true);
    }
    run.params = rpddPadrao->queryParams(run.definition);
    return run;
}

// Opens the progress window at once and returns the callback that updates it. The caller must
// already hold a Busy, since that is what closes the window again. The timer is shared, so copies
// of the callback keep one common pace.
ReportProgress TfrmDadosGerRel::progressFor(const QString& what)
{
    // The window tells how far the work is, a few times a second at most.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    ActiveShowAvi(this, 1, what);
    return [this, what, timer](qint64 rows, int page) {
        // Calls that come too early are dropped, not delayed: after an update, calls at 100 and
        // 200 ms do nothing and one at 260 ms shows its count. The last count shown can thus be
        // lower than the final one.
        if (timer->elapsed() < 250)
            return;
        timer->restart();
        const QString done =
            page > 0 ? QCoreApplication::translate("frmdadosgerrel", "%1 linhas, página %2")
                           .arg(rows)
                           .arg(page)
                     : QCoreApplication::translate("frmdadosgerrel", "%1 linhas").arg(rows);
        // Both values go into one arg() call, so a "%1" or "%2" inside the first would not be
        // replaced by the second.
        ActiveShowAvi(this, 1, QStringLiteral("%1\n%2").arg(what, done));
    };
}

// Prints without a dialog, on a printer the caller has already set up.
void TfrmDadosGerRel::printReport(QPrinter& printer)
{
    print(prepareRun(), printer);
}

void TfrmDadosGerRel::preview(const Run& run)
{
    // The printer is declared before the dialog that uses it, so it is destroyed after it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(run.definition.title);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("prvRelatorio"));
    dialog.setWindowTitle(
        QCoreApplication::translate("frmdadosgerrel", "Visualizar - %1").arg(run.definition.title));
    dialog.setWindowModality(Qt::ApplicationModal);
    // Painted when the preview opens and again when its page set-up changes.
    connectGuarded(&dialog, &QPrintPreviewDialog::paintRequested, this,
                   [this, &run](QPrinter* p) { print(run, *p); });
    // Blocks until the preview is closed. The lambda above can hold `run` by reference for that
    // reason: no paint request comes after this function has returned.
    dialog.exec();
}

// Each output runs the report on the server anew and reads its rows as they come.
void TfrmDadosGerRel::print(const Run& run, QPrinter& printer)
{
    // Declared first so that it is destroyed last, after the row source, and so that it exists
    // before progressFor() opens the window.
    const Busy busy;
    printer.setDocName(run.definition.title);
    // A working copy, so that the next repaint starts again from the values that were prepared.
    TReportParams params = run.params;
    RemoteReportRows rows(contextServer(), run.definition, params);
    rpddPadrao->m_last = renderReport(
        run.definition, params, rows, printer,
        progressFor(QCoreApplication::translate("frmdadosgerrel", "Gerando o relatório...")));
}

void TfrmDadosGerRel::writePdf(const Run& run, const QString& path)
{
    const Busy busy;
    TReportParams params = run.params;
    RemoteReportRows rows(contextServer(), run.definition, params);
    // Assigned only when the writer returns. If it throws, m_last still describes the output
    // before this one.
    rpddPadrao->m_last = writeReportPdf(
        run.definition, params, rows, path,
        progressFor(QCoreApplication::translate("frmdadosgerrel", "Gerando o PDF...")));
}

void TfrmDadosGerRel::writeSheet(const Run& run, const QString& path)
{
    const Busy busy;
    const ReportProgress progress =
        progressFor(QCoreApplication::translate("frmdadosgerrel", "Exportando as linhas..."));
    // The ending of the name decides, not the filter picked in the dialog: "vendas.CSV" is written
    // as CSV, while "vendas.xlsx" and even "vendas.txt" are written as XLSX.
    const bool csv =
        QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
    TReportParams params = run.params;
    RemoteReportRows source(contextServer(), run.definition, params);
    const qint64 rows = csv ? writeReportCsv(run.definition, params, source, path, progress)
                            : writeReportXlsx(run.definition, params, source, path, progress);
    // A sheet has no pages, so the page count is set to 0 along with the rows the writer returned.
    rpddPadrao->m_last = {rows, 0};
}

void TfrmDadosGerRel::sbtVisualizarClick(QObject*)
{
    // The temporary Run lives until preview() returns, which covers the whole time the dialog is
    // open.
    preview(prepareRun());
}

void TfrmDadosGerRel::sbtImprimirClick(QObject*)
{
    // The definition and parameters are checked before the print dialog opens, so that a
    // refusal does not come after the printer was chosen.
    const Run run = prepareRun();
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("prdImprimir"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    print(run, printer);
}

void TfrmDadosGerRel::sbtGerarPDFClick(QObject*)
{
    // Prepared before the file is asked for, because the suggested name is built from the
    // definition's code.
    const Run run = prepareRun();
    const QString file = askOutputFile(
        QCoreApplication::translate("frmdadosgerrel", "Salvar relatório em PDF"),
        QCoreApplication::translate("frmdadosgerrel", "Documento PDF (*.pdf)"), run, u"pdf");
    if (file.isEmpty())
        return;
    writePdf(run, file);
    // By now the Busy inside writePdf() is gone, so the message appears with the normal cursor and
    // no progress window. An exception while writing skips it.
    interaction().showMessage(
        MessageKind::Information,
        QCoreApplication::translate("frmdadosgerrel", "Relatório gravado em %1 (%2 página(s)).")
            .arg(QDir::toNativeSeparators(file))
            .arg(rpddPadrao->lastResult().pages));
}

void TfrmDadosGerRel::sbtExportarClick(QObject*)
{
    const Run run = prepareRun();
    const QString file =
        askOutputFile(QCoreApplication::translate("frmdadosgerrel", "Exportar linhas do relatório"),
                      QCoreApplication::translate(
                          "frmdadosgerrel",
                          "Planilha XLSX (*.xlsx);;Texto CSV separado por ponto e vírgula (*.csv)"),
                      run, u"xlsx");
    // An empty name means the user gave up; the rows have not been requested yet.
    if (file.isEmpty())
        return;
    writeSheet(run, file);
    interaction().showMessage(
        MessageKind::Information,
        QCoreApplication::translate("frmdadosgerrel", "%1 linha(s) gravada(s) em %2.")
            .arg(rpddPadrao->lastResult().rows)
            .arg(QDir::toNativeSeparators(file)));
}

// Suggests the report's code as the name and returns the chosen path, or an empty string when
// there is none. With the code "R10" and the suffix "pdf" it suggests "R10.pdf"; a typed "vendas"
// comes back as "vendas.pdf", while "vendas.txt" is left as typed.
QString TfrmDadosGerRel::askOutputFile(const QString& title, const QString& filters, const Run& run,
                                       QStringView suffix)
{
    const QString dotSuffix = QLatin1Char('.') + suffix.toString();
    const std::optional<QString> path =
        interaction().askSaveFileName(title, filters, run.definition.code + dotSuffix);
    // A cancelled dialog and an empty name are treated alike, so callers have a single case to
    // test.
    if (!path || path->isEmpty())
        return {};
    // A name without an ending gets the default one.
    return QFileInfo(*path).suffix().isEmpty() ? *path + dotSuffix : *path;
}

} // namespace adv

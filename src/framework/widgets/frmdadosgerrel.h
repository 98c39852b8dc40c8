#pragma once
// The base of report parameter screens: screen and report codes, a frame for the
// parameters, the report commands (preview, print, save as PDF, export the rows as a
// sheet) on tool buttons and in the Relatório menu, and the report designer dialog, which
// finds the report's definition by its code, asks the screen for the query's parameter
// values and has the application server run the report.

#include "advsale_widgets_export.h"

#include "frmrotigeral.h"
#include "reportdefinition.h"
#include "reportparams.h"
#include "reportrenderer.h"

#include <QDialog>
#include <QList>
#include <QVariant>

#include <functional>

class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPrinter;

namespace adv {

class TButtonFlat;
class TMenuItem;
class TMessages;

// The report designer dialog as the screens see it: the report code and the parameter
// hook. The definitions are the application server's.
class ADVSALE_WIDGETS_EXPORT TReportDesignerDialog : public QObject
{
    Q_OBJECT
public:
    explicit TReportDesignerDialog(QObject* parent, const QString& componentName);

    QString ReportCode;
    // Raised with the query's declared parameters (values empty) before the query runs;
    // the screen sets the values. An exception (MensErro's silent abort included) ends the
    // run. The flag starts false; nothing is asked of the user either way, since every
    // value comes from the screen.
    std::function<void(TReportParams& params, bool& handled)> BeforeGetQueryParams;

    // Lets the screen fill `params` (what the designer does before it asks for values).
    void requestQueryParams(TReportParams& params);

    // The definition of ReportCode, from the server; throws ReportDefinitionError.
    ReportDefinition definition() const;
    // The declared parameters filled by the screen and checked against their types (the
    // context's are left to the server); throws (the screen's refusal, or an Error naming a missing
    // or malformed value).
    TReportParams queryParams(const ReportDefinition& definition);

    // What the last run painted or wrote (rows read, pages painted).
    ReportRenderResult lastResult() const { return m_last; }

private:
    friend class TfrmDadosGerRel;
    ReportRenderResult m_last;
};

class ADVSALE_WIDGETS_EXPORT TfrmDadosGerRel : public TFormDialog
{
    Q_OBJECT
public:
    explicit TfrmDadosGerRel(QWidget* parent = nullptr,
                             const QString& componentName = QStringLiteral("frmDadosGerRel"));
    ~TfrmDadosGerRel() override;

    QMenuBar* mnuMenu;
    QMenu* mnuRelatorio;
    TMenuItem* mnuVisualizar; // F5
    TMenuItem* mnuImprimir;   // Ctrl+P
    TMenuItem* mnuGerarPDF;   // Ctrl+S
    TMenuItem* mnuExportar;   // Ctrl+E
    QFrame* panMenu;          // holds lblCodTela and lblCodRel
    QLabel* lblCodTela;
    QLabel* lblCodRel;
    QGroupBox* grbDadosRel; // the parameters
    QFrame* bvlSeparator;
    QFrame* panRelat; // the report commands
    TButtonFlat* sbtVisualizar;
    TButtonFlat* sbtImprimir;
    TButtonFlat* sbtGerarPDF;
    TButtonFlat* sbtExportar;
    TButtonFlat* sbtFechar;
    TMessages* msgPadrao; // holds the base's keys Arq_Rel_Err, NovoCaption, NovoPrompt, VD_TRAD
    TReportDesignerDialog* rpddPadrao;

    virtual void FormCreate();
    void FormClose(QObject* sender, CloseAction& action) override;
    // Runs the report into the print preview (a modal dialog named "prvRelatorio").
    virtual void sbtVisualizarClick(QObject* sender);
    // Runs the report to a printer chosen in the print dialog ("prdImprimir").
    virtual void sbtImprimirClick(QObject* sender);
    // Runs the report into a PDF file.
    virtual void sbtGerarPDFClick(QObject* sender);
    // Writes the report's rows to an XLSX or CSV file (by the name's ending).
    virtual void sbtExportarClick(QObject* sender);

    // The print command's steps without its dialog: the definition (Arq_Rel_Err when it is
    // missing or unreadable) and the parameters (BeforeGetQueryParams), then the pages on
    // `printer`. A refusal ends the command with an exception, as MensErro does.
    void printReport(QPrinter& printer);

private:
    struct Run;
    Run prepareRun();
    void preview(const Run& run);
    void print(const Run& run, QPrinter& printer);
    void writePdf(const Run& run, const QString& path);
    void writeSheet(const Run& run, const QString& path);
    // The file to write, "" when cancelled.
    QString askOutputFile(const QString& title, const QString& filters, const Run& run,
                          QStringView suffix);
    ReportProgress progressFor(const QString& what);
};

} // namespace adv

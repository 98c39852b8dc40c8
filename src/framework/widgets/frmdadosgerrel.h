#pragma once
// The base of report parameter screens: screen and report codes, a frame for the
// parameters, the report commands' panel and the report designer dialog, which asks the
// screen for the report query's parameter values before it runs the report.

#include "frmrotigeral.h"

#include <QDialog>
#include <QList>
#include <QVariant>

#include <functional>

class QFrame;
class QGroupBox;
class QLabel;

namespace adv {

class TButtonFlat;
class TMessages;

// A report query's parameters, by name.
struct TReportParam
{
    QString name;
    QVariant value;
};
using TReportParams = QList<TReportParam>;

// True when `params` holds a parameter called `name` (case-insensitive).
bool ExistParam(const TReportParams& params, const QString& name);
// The parameter called `name`; nullptr when absent.
TReportParam* ParamByName(TReportParams& params, const QString& name);

// The report designer dialog as the screens see it: the parameter hook. Running and
// designing reports is the report package's work.
class TReportDesignerDialog : public QObject
{
    Q_OBJECT
public:
    explicit TReportDesignerDialog(QObject* parent, const QString& componentName);

    QString ReportCode;
    std::function<void(TReportParams& params, bool& handled)> BeforeGetQueryParams;

    // Lets the screen fill `params` (what the designer does before it asks for values).
    void requestQueryParams(TReportParams& params);
};

class TfrmDadosGerRel : public TFormDialog
{
    Q_OBJECT
public:
    explicit TfrmDadosGerRel(QWidget* parent = nullptr,
                             const QString& componentName = QStringLiteral("frmDadosGerRel"));
    ~TfrmDadosGerRel() override;

    QFrame* panMenu; // holds lblCodTela and lblCodRel
    QLabel* lblCodTela;
    QLabel* lblCodRel;
    QGroupBox* grbDadosRel; // the parameters
    QFrame* bvlSeparator;
    QFrame* panRelat; // the report commands
    TButtonFlat* sbtVisualizar;
    TButtonFlat* sbtImprimir;
    TButtonFlat* sbtFechar;
    TMessages* msgPadrao; // holds the base's keys Arq_Rel_Err, NovoCaption, NovoPrompt, VD_TRAD
    TReportDesignerDialog* rpddPadrao;

    virtual void FormCreate();
    void FormClose(QObject* sender, CloseAction& action) override;
    virtual void sbtVisualizarClick(QObject* sender);
    virtual void sbtImprimirClick(QObject* sender);
};

} // namespace adv

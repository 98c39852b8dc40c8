#include "frmdadosgerrel.h"

#include "buttons.h"
#include "interaction.h"
#include "messages.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace adv {

bool ExistParam(const TReportParams& params, const QString& name)
{
    return std::any_of(params.begin(), params.end(), [&](const TReportParam& p) {
        return p.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

TReportParam* ParamByName(TReportParams& params, const QString& name)
{
    for (TReportParam& p : params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

TReportDesignerDialog::TReportDesignerDialog(QObject* parent, const QString& componentName)
    : QObject(parent)
{
    setObjectName(componentName);
}

void TReportDesignerDialog::requestQueryParams(TReportParams& params)
{
    bool handled = false;
    if (BeforeGetQueryParams)
        BeforeGetQueryParams(params, handled);
}

TfrmDadosGerRel::TfrmDadosGerRel(QWidget* parent, const QString& componentName)
    : TFormDialog(parent, CloseAction::caFree)
{
    setObjectName(componentName);
    setModal(true);
    msgPadrao = new TMessages(this, QStringLiteral("msgPadrao"));
    msgPadrao->setMessages({
        QStringLiteral("Arq_Rel_Err|O arquivo contendo a definição do relatório de código "
                       "'%s' não foi encontrado no diretório '%s'."),
        QStringLiteral("NovoCaption|Título do relatório"),
        QStringLiteral("NovoPrompt|Informe o título do relatório:"),
        QStringLiteral("VD_TRAD|Validando tradução de relatórios"),
    });
    rpddPadrao = new TReportDesignerDialog(this, QStringLiteral("rpddPadrao"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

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
    sbtVisualizar =
        new TButtonFlat(panRelat, QStringLiteral("sbtVisualizar"), QStringLiteral("Visualizar"));
    sbtVisualizar->setGlyphName(QStringLiteral("procurar"));
    sbtImprimir =
        new TButtonFlat(panRelat, QStringLiteral("sbtImprimir"), QStringLiteral("Imprimir"));
    sbtImprimir->setGlyphName(QStringLiteral("imprimir"));
    sbtFechar = new TButtonFlat(panRelat, QStringLiteral("sbtFechar"), QStringLiteral("Fechar"));
    sbtFechar->setGlyphName(QStringLiteral("fechar"));
    for (TButtonFlat* b : {sbtVisualizar, sbtImprimir, sbtFechar}) {
        b->setFixedSize(28, 28);
        commands->addWidget(b);
    }
    layout->addWidget(panRelat);

    setKeyButtons(sbtVisualizar, sbtFechar);
    sbtVisualizar->onClick = [this](QObject* s) { sbtVisualizarClick(s); };
    sbtImprimir->onClick = [this](QObject* s) { sbtImprimirClick(s); };
    sbtFechar->onClick = [this](QObject*) { close(); };
}

TfrmDadosGerRel::~TfrmDadosGerRel() = default;

void TfrmDadosGerRel::FormCreate() {}

void TfrmDadosGerRel::FormClose(QObject*, CloseAction& action)
{
    action = CloseAction::caFree;
}

void TfrmDadosGerRel::sbtVisualizarClick(QObject*)
{
    // Running the report belongs to the report package; until it is there the screen
    // still hands its parameters over, so they can be checked.
    TReportParams params;
    rpddPadrao->requestQueryParams(params);
    interaction().showMessage(MessageKind::Information,
                              QStringLiteral("Emissão de relatórios não disponível."));
}

void TfrmDadosGerRel::sbtImprimirClick(QObject* sender)
{
    sbtVisualizarClick(sender);
}

} // namespace adv

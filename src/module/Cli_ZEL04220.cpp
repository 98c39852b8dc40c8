#include "Cli_ZEL04220.h"

#include "Cli_ZEL04200.h"
#include "buttons.h"
#include "clientdataset.h"
#include "columns.h"
#include "datasource.h"
#include "dateeditplus.h"
#include "dialogparts.h"
#include "editmask.h"
#include "errors.h"
#include "focusevents.h"
#include "geometry.h"
#include "guard.h"
#include "lookups.h"
#include "maskedit.h"
#include "messages.h"
#include "netconnection.h"
#include "operationnames.h"
#include "routines.h"
#include "screencursor.h"
#include "usercontext.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace adv {

namespace ops = adv::contract::ops;
namespace columns = adv::contract::columns;

namespace Cli_ZEL04220 {
TfrmFiltroVendaAnt* frmFiltroVendaAnt = nullptr;
bool boConfirma = false;

void Initialization()
{
    frmFiltroVendaAnt = nullptr;
    boConfirma = false;
}
} // namespace Cli_ZEL04220

using namespace DialogParts;

namespace {

// The dialog belongs to the application, but its code lives in this library: it goes when
// the library is unloaded, while the application still runs. At process exit the
// application object is already gone and the window system with it; nothing is left to do.
struct DialogOwner
{
    QPointer<TfrmFiltroVendaAnt> dialog;
    ~DialogOwner()
    {
        if (dialog && QCoreApplication::instance())
            delete dialog.data();
    }
};
DialogOwner dialogOwner;

} // namespace

TfrmFiltroVendaAnt::TfrmFiltroVendaAnt(QWidget* owner)
    : TfrmRotiGeral(owner, QStringLiteral("frmFiltroVendaAnt"))
{
    setWindowTitle(tr("Filtro Controle Venda Antecipada"));
    createComponents();
    bindEvents();
}

TfrmFiltroVendaAnt::~TfrmFiltroVendaAnt() = default;

void TfrmFiltroVendaAnt::createComponents()
{
    lblCodTela->setText(QStringLiteral("ZEL04220"));
    auto* frame = new QHBoxLayout(grbDadosRel);
    frame->setContentsMargins(4, 4, 4, 4);

    // Period.
    grbData = new QGroupBox(tr(" Data"), grbDadosRel);
    grbData->setObjectName(QStringLiteral("grbData"));
    setBold(grbData, true); // a bold title over controls in the normal font
    auto* dates = new QGridLayout(grbData);
    dates->setContentsMargins(6, 2, 6, 4);
    const QStringList weekdays{tr("Domingo"), tr("Segunda"), tr("Terça"), tr("Quarta"),
                               tr("Quinta"),  tr("Sexta"),   tr("Sábado")};
    auto dateEdit = [&](const QString& name) {
        auto* edit = new TDateEditPlus(grbData, name);
        setUpDateEdit(edit, weekdays);
        return edit;
    };
    lblDataIni = new QLabel(tr("Inicial"), grbData);
    lblDataIni->setObjectName(QStringLiteral("lblDataIni"));
    depDataIni = dateEdit(QStringLiteral("depDataIni"));
    lblDataFin = new QLabel(tr("Final"), grbData);
    lblDataFin->setObjectName(QStringLiteral("lblDataFin"));
    depDataFin = dateEdit(QStringLiteral("depDataFin"));
    for (QLabel* l : {lblDataIni, lblDataFin})
        setBold(l, false);
    lblDataIni->setBuddy(depDataIni);
    lblDataFin->setBuddy(depDataFin);
    dates->addWidget(lblDataIni, 0, 0);
    dates->addWidget(depDataIni, 0, 1);
    dates->addWidget(lblDataFin, 1, 0);
    dates->addWidget(depDataFin, 1, 1);
    frame->addWidget(grbData);

    // Client choice.
    grbServ = new QGroupBox(tr("Cliente"), grbDadosRel);
    grbServ->setObjectName(QStringLiteral("grbServ"));
    setBold(grbServ, true);
    auto* choice = new QGridLayout(grbServ);
    choice->setContentsMargins(6, 2, 6, 4);
    rbtTodos = new QRadioButton(tr("Todos"), grbServ);
    rbtTodos->setObjectName(QStringLiteral("rbtTodos"));
    rbtTodos->setChecked(true);
    rbtLista = new QRadioButton(tr("Lista"), grbServ);
    rbtLista->setObjectName(QStringLiteral("rbtLista"));
    rbtLista->setChecked(false);
    for (QRadioButton* r : {rbtTodos, rbtLista})
        setBold(r, false);
    sbtPesqCli = new TBtnPesquisa(grbServ, QStringLiteral("sbtPesqCli"));
    sbtPesqCli->setHint(tr("Pesquisar"));
    sbtPesqCli->setEnabled(false);
    choice->addWidget(rbtTodos, 0, 0);
    choice->addWidget(rbtLista, 1, 0);
    choice->addWidget(sbtPesqCli, 1, 1);
    choice->setColumnStretch(2, 1);
    frame->addWidget(grbServ, 1);

    // Client pick list, filled from the server at each pick.
    cdsFiltroCliente = new ClientDataSet(this, QStringLiteral("cdsFiltroCliente"));
    const FieldType text = FieldType::String;
    declareFields(
        *cdsFiltroCliente,
        {{&cdsFiltroClienteIDMARCADO, QStringLiteral("IDMARCADO"), text, columns::flag, true,
          QString(), 1},
         {&cdsFiltroClienteCDFILIAL, QStringLiteral("CDFILIAL"), text, columns::branch, false},
         {&cdsFiltroClienteCDCLIENTE, QStringLiteral("CDCLIENTE"), text, columns::client, false},
         {&cdsFiltroClienteIDTPIJURCLIE, QStringLiteral("IDTPIJURCLIE"), text, columns::flag,
          false},
         {&cdsFiltroClienteNRINSJURCLIE, QStringLiteral("NRINSJURCLIE"), text,
          columns::registration, true, tr("Inscrição")},
         {&cdsFiltroClienteNMRAZSOCCLIE, QStringLiteral("NMRAZSOCCLIE"), text, columns::clientName,
          true, tr("Razão Social")},
         {&cdsFiltroClienteNMFANTCLIE, QStringLiteral("NMFANTCLIE"), text, columns::tradeName, true,
          tr("Nome Fantasia")}});
    dtsCliente = new DataSource(this, QStringLiteral("dtsCliente"));
    dtsCliente->setDataSet(cdsFiltroCliente);

    sbtPesqCli->setAssociate(rbtLista);
    sbtPesqCli->setTitle(tr("Cliente"));
    sbtPesqCli->setDataSource(dtsCliente);
    sbtPesqCli->setEmptyError(tr("Não há cliente cadastrado."));

    msgPadrao->setMessages({
        QStringLiteral("Cliente|") + tr("Cliente"),
        QStringLiteral("Cliente_emp|") + tr("Não há cliente cadastrado."),
        QStringLiteral("Data_n_valida|") + tr("Data inicial não pode ser maior que a data final."),
        QStringLiteral("Lista_Cli|") + tr("Cliente deve ser informado."),
    });

    // Tab goes through every control, the pick and the dialog's own buttons included.
    sbtPesqCli->setFocusPolicy(Qt::TabFocus);
    setTabOrder(depDataIni, depDataFin);
    setTabOrder(depDataFin, rbtTodos);
    setTabOrder(rbtTodos, rbtLista);
    setTabOrder(rbtLista, sbtPesqCli);
    setTabOrder(sbtPesqCli, sbtConfirma);
    setTabOrder(sbtConfirma, sbtFechar);
    resize(scaled(QSize(365, 101)));
}

void TfrmFiltroVendaAnt::bindEvents()
{
    setOnExit(grbData, [this] { grbDataExit(grbData); });
    setOnExit(depDataIni, [this] { depDataIniExit(depDataIni); });
    setOnExit(depDataFin, [this] { depDataFinExit(depDataFin); });
    connectGuarded(rbtTodos, &QRadioButton::clicked, this, [this] { rbtTodosClick(rbtTodos); });
    connectGuarded(rbtLista, &QRadioButton::clicked, this, [this] { rbtListaClick(rbtLista); });
    sbtPesqCli->onClick = [this](QObject* s) { sbtPesqCliClick(s); };
    cdsFiltroClienteNRINSJURCLIE->onGetText = [this](Field& f, QString& text, bool display) {
        cdsFiltroClienteNRINSJURCLIEGetText(f, text, display);
    };
}

void TfrmFiltroVendaAnt::FormCreate()
{
    TfrmRotiGeral::FormCreate();
    depDataIni->SetDate(DataProc(controlScreen().medCdFilial->text()));
    depDataFin->SetDate(depDataIni->GetDate());
}

void TfrmFiltroVendaAnt::FormActivate(QObject*)
{
    m_stCli = allCodes;
    Cli_ZEL04220::boConfirma = false;
    m_stCdFilial = controlScreen().medCdFilial->text();
    // The controls show the choice that a confirmation will load: all clients. The dates
    // and the last pick list stay as the previous showing left them.
    rbtTodos->setChecked(true);
    rbtLista->setChecked(false);
    sbtPesqCli->setEnabled(false);
    // Typing starts in the period: the cursor in the initial date.
    depDataIni->setFocus(Qt::TabFocusReason);
}

void TfrmFiltroVendaAnt::FormClose(QObject*, CloseAction& action)
{
    action = CloseAction::caHide;
}

void TfrmFiltroVendaAnt::rbtTodosClick(QObject*)
{
    chooseAll({rbtTodos, rbtLista, sbtPesqCli}, m_stCli);
}

void TfrmFiltroVendaAnt::rbtListaClick(QObject*)
{
    chooseList({rbtTodos, rbtLista, sbtPesqCli}, m_stCli);
}

void TfrmFiltroVendaAnt::depDataIniExit(QObject*)
{
    depDataIni->CheckValidDate();
}

void TfrmFiltroVendaAnt::depDataFinExit(QObject*)
{
    depDataFin->CheckValidDate();
}

void TfrmFiltroVendaAnt::grbDataExit(QObject*)
{
    Vd_Datas();
}

void TfrmFiltroVendaAnt::Vd_Datas()
{
    checkPeriod(depDataIni, depDataFin, EmptyDate::EarliestOfAll,
                msgPadrao->Msg(QStringLiteral("Data_n_valida")));
}

void TfrmFiltroVendaAnt::sbtPesqCliClick(QObject*)
{
    try {
        QVariantList args{m_stCdFilial};
        const QVariant answer =
            controlScreen().netCtrlVendaAnt->AppServer().call(ops::GetFiltroCliente, args);
        takeBack(args, 0, m_stCdFilial);
        cdsFiltroCliente->setData(PacketOf(CheckResultServ(answer, true, 0)));
        if (cdsFiltroCliente->isEmpty()) {
            rbtLista->setFocus();
            MensErro(msgPadrao->Msg(QStringLiteral("Cliente_emp")), true);
        }
        PesquisaLista(dtsCliente, QStringLiteral("CDCLIENTE"),
                      msgPadrao->Msg(QStringLiteral("Cliente")), false, m_stCli);
    } catch (...) {
        rbtLista->setFocus();
        throw;
    }
}

void TfrmFiltroVendaAnt::sbtConfirmaClick(QObject*)
{
    Vd_Datas();
    if (m_stCli.isEmpty()) {
        rbtLista->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Lista_Cli")), true);
    }
    // Set before the call: a load that fails still counts as confirmed once the dialog closes.
    Cli_ZEL04220::boConfirma = true;

    controlScreen().CarregaVendas(m_stCdFilial, m_stCli, depDataIni->GetDate(),
                                  depDataFin->GetDate());
    Cli_ZEL04220::frmFiltroVendaAnt->close();
}

void TfrmFiltroVendaAnt::cdsFiltroClienteNRINSJURCLIEGetText(Field& sender, QString& text, bool)
{
    text = registrationText(sender.dataSet()->fieldByName(u"IDTPIJURCLIE")->asString(),
                            sender.asString());
}

bool CriaFiltro()
{
    using namespace Cli_ZEL04220;
    setScreenCursor(crHourGlass);
    if (!frmFiltroVendaAnt) {
        try {
            frmFiltroVendaAnt = createForm<TfrmFiltroVendaAnt>(nullptr);
        } catch (...) {
            setScreenCursor(crDefault);
            throw;
        }
        dialogOwner.dialog = frmFiltroVendaAnt;
        // A pointer to a destroyed dialog would be worse than none.
        QObject::connect(frmFiltroVendaAnt, &QObject::destroyed,
                         [] { Cli_ZEL04220::frmFiltroVendaAnt = nullptr; });
    }
    setScreenCursor(crDefault);
    // Owned by the application, the dialog has no parent window to hand the activation
    // back to: the window that was active before gets it back at once, as after any modal
    // dialog, so that the caller's next focus move acts on it.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    frmFiltroVendaAnt->exec();
    if (previous && previous->isVisible()) {
        previous->activateWindow();
        QApplication::setActiveWindow(previous);
    }
    return boConfirma;
}

} // namespace adv

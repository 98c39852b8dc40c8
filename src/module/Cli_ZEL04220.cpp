#include "Cli_ZEL04220.h"

#include "Cli_ZEL04200.h"
#include "buttons.h"
#include "clientdataset.h"
#include "columns.h"
#include "datasource.h"
#include "dateeditplus.h"
#include "declarecontrols.h"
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

    // The period and the client choice side by side; bold titles over controls in the
    // normal font. Tab goes through every control, the pick and the dialog's own buttons
    // included.
    // The table is laid out by hand, a row at a time.
    using enum ControlKind;
    using enum ControlFont;
    using F = TfrmFiltroVendaAnt;
    const QMargins inBox(6, 2, 6, 4);
    // clang-format off
    declareControls(*this, {
        {.name = u"lblCodTela", .kind = Inherited, .caption = QStringLiteral("ZEL04220")},
        {.name = u"grbDadosRel", .kind = Inherited,
         .layout = ControlLayout::Row, .margins = QMargins(4, 4, 4, 4)},
        {.name = u"grbData", .kind = GroupBox, .parent = u"grbDadosRel", .caption = tr(" Data"),
         .font = Bold, .layout = ControlLayout::Grid, .margins = inBox,
         .onExit = &F::grbDataExit, .into = &grbData},
        {.name = u"lblDataIni", .kind = Label, .parent = u"grbData", .caption = tr("Inicial"),
         .at = {0, 0}, .font = Regular, .associate = u"depDataIni", .into = &lblDataIni},
        {.name = u"depDataIni", .kind = DateEdit, .parent = u"grbData",
         .at = {0, 1}, .tab = 1, .onExit = &F::depDataIniExit, .into = &depDataIni},
        {.name = u"lblDataFin", .kind = Label, .parent = u"grbData", .caption = tr("Final"),
         .at = {1, 0}, .font = Regular, .associate = u"depDataFin", .into = &lblDataFin},
        {.name = u"depDataFin", .kind = DateEdit, .parent = u"grbData",
         .at = {1, 1}, .tab = 2, .onExit = &F::depDataFinExit, .into = &depDataFin},
        {.name = u"grbServ", .kind = GroupBox, .parent = u"grbDadosRel", .caption = tr("Cliente"),
         .at = {.stretch = 1}, .font = Bold, .layout = ControlLayout::Grid, .margins = inBox,
         .stretchEnd = true, .into = &grbServ},
        {.name = u"rbtTodos", .kind = RadioButton, .parent = u"grbServ", .caption = tr("Todos"),
         .at = {0, 0}, .tab = 3, .checked = true, .font = Regular,
         .onClick = &F::rbtTodosClick, .into = &rbtTodos},
        {.name = u"rbtLista", .kind = RadioButton, .parent = u"grbServ", .caption = tr("Lista"),
         .at = {1, 0}, .tab = 4, .font = Regular,
         .onClick = &F::rbtListaClick, .into = &rbtLista},
        {.name = u"sbtPesqCli", .kind = PickButton, .parent = u"grbServ",
         .at = {1, 1}, .hint = tr("Pesquisar"), .tab = 5, .enabled = false,
         .associate = u"rbtLista", .title = tr("Cliente"), .dataSource = u"dtsCliente",
         .emptyError = tr("Não há cliente cadastrado."),
         .onClick = &F::sbtPesqCliClick, .into = &sbtPesqCli},
        {.name = u"sbtConfirma", .kind = Inherited, .tab = 6},
        {.name = u"sbtFechar", .kind = Inherited, .tab = 7},
    });
    // clang-format on
    const QStringList weekdays{tr("Domingo"), tr("Segunda"), tr("Terça"), tr("Quarta"),
                               tr("Quinta"),  tr("Sexta"),   tr("Sábado")};
    for (TDateEditPlus* edit : {depDataIni, depDataFin})
        setUpDateEdit(edit, weekdays);

    msgPadrao->setMessages({
        QStringLiteral("Cliente|") + tr("Cliente"),
        QStringLiteral("Cliente_emp|") + tr("Não há cliente cadastrado."),
        QStringLiteral("Data_n_valida|") + tr("Data inicial não pode ser maior que a data final."),
        QStringLiteral("Lista_Cli|") + tr("Cliente deve ser informado."),
    });
    resize(scaled(QSize(365, 101)));
}

void TfrmFiltroVendaAnt::bindEvents()
{
    // The controls' handlers are bound by their table.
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

/*
 * Builds and runs a modal screen on which an operator narrows a report by branch, client and
 * service and sets its period. The picks form a chain: the branch codes go to the server to fetch
 * clients, then the client codes and the branches split out of that pick go there to fetch
 * services. Option, pick and parameter handlers share one string per selection, where allCodes
 * means no restriction and an empty string means a list still to be picked. When the report
 * designer asks for parameters, the choices are checked and then copied into the query.
 * CriaRelVendaAnt governs the screen's lifetime through the two namespace variables.
 */
#include "Cli_ZEL04210.h"

#include "Cli_ZEL04200.h"
#include "adoibquery.h"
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
#include "guard.h"
#include "lookups.h"
#include "messages.h"
#include "netconnection.h"
#include "operationnames.h"
#include "routines.h"
#include "screencursor.h"
#include "usercontext.h"

#include <QApplication>
#include <QButtonGroup>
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

namespace Cli_ZEL04210 {
TfrmRelCtrlVendaAnt* frmRelCtrlVendaAnt = nullptr;
// FormClose lowers this flag while the object still exists, which is how CriaRelVendaAnt
// recognises a closed screen that it may delete.
bool boIdCriado = false;

// Resets the two variables and deletes nothing, so it belongs at a point where no screen is open.
void Initialization()
{
    frmRelCtrlVendaAnt = nullptr;
    boIdCriado = false;
}
} // namespace Cli_ZEL04210

using namespace DialogParts;

namespace {

// Runs `step`; on any failure puts the focus on `control` and lets the failure go on.
template <class Step> void focusOnFailure(QWidget* control, Step&& step)
{
    try {
        step();
    } catch (...) {
        control->setFocus();
        // A bare throw passes on the same exception object, so its type and message reach the
        // outer handler unchanged.
        throw;
    }
}

// Sets parameter `name` when the report's query declares it.
void setParam(TReportParams& params, const QString& name, const QVariant& value)
{
    // The check lets a report's query leave out a filter: a name it does not declare is passed
    // over and its value is dropped.
    if (ExistParam(params, name))
        ParamByName(params, name)->value = value;
}

} // namespace

TfrmRelCtrlVendaAnt::TfrmRelCtrlVendaAnt(QWidget* owner)
    : TfrmDadosGerRel(owner, QStringLiteral("frmRelCtrlVendaAnt"))
{
    setWindowTitle(tr("Controle Venda Antecipada"));
    // Components come first: bindEvents writes through cdsFiltroClienteNRINSJURCLIE, which is null
    // until createComponents has declared the client fields. The selections get their starting
    // values later, in FormCreate.
    createComponents();
    bindEvents();
    createControlCommands();
}

TfrmRelCtrlVendaAnt::~TfrmRelCtrlVendaAnt() = default;

// Creates the data sets and their sources, then the controls, then what needs the finished
// controls. The control table names each data source by its object name as text, so renaming
// dtsFilial, dtsCliente or dtsServico means changing the table too. The button group and the date
// set-up use pointers that the table fills through its into entries, so they have to stay below
// it.
void TfrmRelCtrlVendaAnt::createComponents()
{
    rpddPadrao->ReportCode = QStringLiteral("ZEL042");

    // Branch pick list, run by the application server; one text per database kind.
    qryFilial = new TADOIBQuery(this, QStringLiteral("qryFilial"));
    // Two conditions decide which branches are listed. With P_TCDFILIAL = 'T' the first is true
    // for every row, whatever P_CDFILIAL holds; otherwise only the branch equal to P_CDFILIAL
    // passes. The second needs a row in OPERADOR for the operator and then either IDTODASFILI =
    // 'S', which admits each branch, or a row in OPERFILI for that very branch.
    qryFilial->SQL = QStringList{
        QStringLiteral("SELECT CDFILIAL,  NMFILIAL"),
        QStringLiteral("FROM FILIAL"),
        QStringLiteral("WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
        QStringLiteral("  AND EXISTS (SELECT 1 FROM OPERADOR O WHERE O.CDOPERADOR = :P_CDOPERADOR"),
        QStringLiteral("      AND (O.IDTODASFILI = 'S' OR EXISTS (SELECT 1 FROM OPERFILI R"),
        QStringLiteral(
            "      WHERE R.CDOPERADOR = O.CDOPERADOR AND R.CDFILIAL = FILIAL.CDFILIAL)))"),
        QStringLiteral("ORDER BY CDFILIAL"),
    };
    // Same conditions and order as the text above, with four more columns that get no field below.
    // A change to the operator condition has to be made in both texts, or the databases would
    // offer different branches.
    qryFilial->SQL_ORACLE = QStringList{
        QStringLiteral("SELECT CDFILIAL,  NMFILIAL,   IDCNTRRESC,"),
        QStringLiteral("       CDEMPRESA, CDINSCMUNI, CDINSCESTA"),
        QStringLiteral("FROM FILIAL"),
        QStringLiteral("WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
        QStringLiteral("  AND EXISTS (SELECT 1 FROM OPERADOR O WHERE O.CDOPERADOR = :P_CDOPERADOR"),
        QStringLiteral("      AND (O.IDTODASFILI = 'S' OR EXISTS (SELECT 1 FROM OPERFILI R"),
        QStringLiteral(
            "      WHERE R.CDOPERADOR = O.CDOPERADOR AND R.CDFILIAL = FILIAL.CDFILIAL)))"),
        QStringLiteral("ORDER BY CDFILIAL"),
    };
    // Has to follow the assignment of the Oracle text, as it takes over the lines held there at
    // this moment.
    qryFilial->SQL_MSSQL = qryFilial->SQL_ORACLE;
    qryFilialCDFILIAL = qryFilial->AddStringField(QStringLiteral("CDFILIAL"), columns::branch);
    qryFilialCDFILIAL->setRequired(true);
    qryFilialCDFILIAL->setDisplayLabel(tr("Código"));
    qryFilialCDFILIAL->setDisplayWidth(5);
    qryFilialNMFILIAL = qryFilial->AddStringField(QStringLiteral("NMFILIAL"), 30);
    qryFilialNMFILIAL->setRequired(true);
    qryFilialNMFILIAL->setDisplayLabel(tr("Nome"));
    dtsFilial = new DataSource(this, QStringLiteral("dtsFilial"));
    dtsFilial->setDataSet(qryFilial->Query());

    // Client pick list, replaced whole by the server's packet at each pick.
    cdsFiltroCliente = new ClientDataSet(this, QStringLiteral("cdsFiltroCliente"));
    const FieldType text = FieldType::String;
    // CDFILICLI joins the branch code and the client code in one key, with the branch in the first
    // four characters; splitClientPick depends on that width. IDTPIJURCLIE is needed although it
    // has no caption, because the text shown for NRINSJURCLIE is worked out from it.
    declareFields(
        *cdsFiltroCliente,
        {{&cdsFiltroClienteCDFILICLI, QStringLiteral("CDFILICLI"), text, columns::branchClient,
          false},
         {&cdsFiltroClienteIDMARCADO, QStringLiteral("IDMARCADO"), text, columns::flag, true,
          QString(), 2},
         {&cdsFiltroClienteCDFILIAL, QStringLiteral("CDFILIAL"), text, columns::branch, true,
          tr("Filial"), 5},
         {&cdsFiltroClienteCDCLIENTE, QStringLiteral("CDCLIENTE"), text, columns::client, false},
         {&cdsFiltroClienteIDTPIJURCLIE, QStringLiteral("IDTPIJURCLIE"), text, columns::flag, false,
          QString(), 2},
         {&cdsFiltroClienteNRINSJURCLIE, QStringLiteral("NRINSJURCLIE"), text,
          columns::registration, true, tr("Inscrição")},
         {&cdsFiltroClienteNMRAZSOCCLIE, QStringLiteral("NMRAZSOCCLIE"), text, columns::clientName,
          true, tr("Razão Social")},
         {&cdsFiltroClienteNMFANTCLIE, QStringLiteral("NMFANTCLIE"), text, columns::tradeName, true,
          tr("Nome Fantasia")}});
    dtsCliente = new DataSource(this, QStringLiteral("dtsCliente"));
    dtsCliente->setDataSet(cdsFiltroCliente);

    // Service pick list, replaced whole at each pick.
    cdsServico = new ClientDataSet(this, QStringLiteral("cdsServico"));
    // CDSERVFILI is the key that the service pick gathers into m_stServ, so its name here must
    // match the one given to PesquisaLista.
    declareFields(*cdsServico, {{&cdsServicoIDMARCADO, QStringLiteral("IDMARCADO"), text,
                                 columns::flag, true, QString(), 2},
                                {&cdsServicoCDSERVFILI, QStringLiteral("CDSERVFILI"), text,
                                 columns::service, true, tr("Código"), 6},
                                {&cdsServicoNMSERVICO, QStringLiteral("NMSERVICO"), text,
                                 columns::serviceName, true, tr("Serviço")}});
    dtsServico = new DataSource(this, QStringLiteral("dtsServico"));
    dtsServico->setDataSet(cdsServico);

    // The branch choice on a line of its own, the period, clients and services in boxes
    // under it; bold captions, the dates in the regular face. Tab goes through every
    // control, the picks and the report commands included. The table is laid out by hand,
    // a row at a time.
    using enum ControlKind;
    using enum ControlFont;
    using F = TfrmRelCtrlVendaAnt;
    const QMargins inBox(6, 2, 6, 4);
    // clang-format off
    declareControls(*this, {
        {.name = u"lblCodTela", .kind = Inherited, .caption = QStringLiteral("ZEL04210")},
        {.name = u"lblCodRel", .kind = Inherited, .caption = QStringLiteral("ZEL042")},
        {.name = u"grbDadosRel", .kind = Inherited,
         .layout = ControlLayout::Column, .margins = QMargins(6, 6, 6, 6)},
        {.name = u"layFilial", .kind = Band, .parent = u"grbDadosRel",
         .layout = ControlLayout::Row, .stretchEnd = true},
        {.name = u"lblFilial", .kind = Label, .parent = u"layFilial", .caption = tr("Filial"),
         .font = Bold, .into = &lblFilial},
        {.name = u"rbtTodosFili", .kind = RadioButton, .parent = u"layFilial",
         .caption = tr("Todos"), .at = {.space = 16}, .tab = 1, .checked = true, .font = Bold,
         .onChecked = &F::rbtTodosFiliClick, .into = &rbtTodosFili},
        {.name = u"rbtListaFili", .kind = RadioButton, .parent = u"layFilial",
         .caption = tr("Lista"), .tab = 2, .font = Bold,
         .onChecked = &F::rbtListaFiliClick, .into = &rbtListaFili},
        {.name = u"sbtPesqFili", .kind = PickButton, .parent = u"layFilial",
         .hint = tr("Pesquisar"), .tab = 3, .enabled = false,
         .associate = u"rbtListaFili", .title = tr("Cliente"), .dataSource = u"dtsFilial",
         .emptyError = tr("Não há filial cadastrada."),
         .onClick = &F::sbtPesqFiliClick, .into = &sbtPesqFili},
        {.name = u"layGrupos", .kind = Band, .parent = u"grbDadosRel",
         .layout = ControlLayout::Row},
        {.name = u"grbData", .kind = GroupBox, .parent = u"layGrupos", .caption = tr("Período"),
         .font = Bold, .layout = ControlLayout::Grid, .margins = inBox,
         .onExit = &F::grbDataExit, .into = &grbData},
        {.name = u"Label62", .kind = Label, .parent = u"grbData", .caption = tr("Inicial"),
         .at = {0, 0}, .associate = u"depDataIni", .into = &Label62},
        {.name = u"depDataIni", .kind = DateEdit, .parent = u"grbData",
         .at = {0, 1}, .tab = 4, .onExit = &F::depDataIniExit, .into = &depDataIni},
        {.name = u"Label65", .kind = Label, .parent = u"grbData", .caption = tr("Final"),
         .at = {1, 0}, .associate = u"depDataFin", .into = &Label65},
        {.name = u"depDataFin", .kind = DateEdit, .parent = u"grbData",
         .at = {1, 1}, .tab = 5, .onExit = &F::depDataFinExit, .into = &depDataFin},
        {.name = u"grbCli", .kind = GroupBox, .parent = u"layGrupos", .caption = tr("Cliente"),
         .font = Bold, .layout = ControlLayout::Grid, .margins = inBox, .stretchEnd = true,
         .into = &grbCli},
        {.name = u"rbtTodosCli", .kind = RadioButton, .parent = u"grbCli", .caption = tr("Todos"),
         .at = {0, 0}, .tab = 6, .checked = true, .font = Bold,
         .onChecked = &F::rbtTodosCliClick, .into = &rbtTodosCli},
        {.name = u"rbtListaCli", .kind = RadioButton, .parent = u"grbCli", .caption = tr("Lista"),
         .at = {1, 0}, .tab = 7, .font = Bold,
         .onChecked = &F::rbtListaCliClick, .into = &rbtListaCli},
        {.name = u"sbtPesqCli", .kind = PickButton, .parent = u"grbCli",
         .at = {1, 1}, .hint = tr("Pesquisar"), .tab = 8, .enabled = false,
         .associate = u"rbtListaCli", .title = tr("Cliente"), .dataSource = u"dtsCliente",
         .emptyError = tr("Não há cliente cadastrado."),
         .onClick = &F::sbtPesqCliClick, .into = &sbtPesqCli},
        {.name = u"grbServico", .kind = GroupBox, .parent = u"layGrupos",
         .caption = tr("Serviço"), .font = Bold, .layout = ControlLayout::Grid, .margins = inBox,
         .stretchEnd = true, .into = &grbServico},
        {.name = u"rbtTodosServ", .kind = RadioButton, .parent = u"grbServico",
         .caption = tr("Todos"), .at = {0, 0}, .tab = 9, .checked = true, .font = Bold,
         .onChecked = &F::rbtTodosServClick, .into = &rbtTodosServ},
        {.name = u"rbtListaServ", .kind = RadioButton, .parent = u"grbServico",
         .caption = tr("Lista"), .at = {1, 0}, .tab = 10, .font = Bold,
         .onChecked = &F::rbtListaServClick, .into = &rbtListaServ},
        {.name = u"sbtPesqServ", .kind = PickButton, .parent = u"grbServico",
         .at = {1, 1}, .hint = tr("Pesquisar"), .tab = 11, .enabled = false,
         .associate = u"rbtListaServ", .title = tr("Cliente"), .dataSource = u"dtsServico",
         .emptyError = tr("Não há serviço cadastrado."),
         .onClick = &F::sbtPesqServClick, .into = &sbtPesqServ},
        {.name = u"sbtVisualizar", .kind = Inherited, .tab = 12},
        {.name = u"sbtFechar", .kind = Inherited, .tab = 13},
    });
    // clang-format on
    // The branch options in a group of their own: radio buttons without one pair up with
    // every radio button below their parent, the client and service options included.
    auto* branchOptions = new QButtonGroup(grbDadosRel);
    branchOptions->addButton(rbtTodosFili);
    branchOptions->addButton(rbtListaFili);
    const QStringList weekdays{tr("Domingo"), tr("Segunda"), tr("Terça"), tr("Quarta"),
                               tr("Quinta"),  tr("Sexta"),   tr("Sábado")};
    for (TDateEditPlus* edit : {depDataIni, depDataFin})
        setUpDateEdit(edit, weekdays);

    // The catalogue: the base's entries, then this screen's, looked up by key as written.
    msgPadrao->addMessages({
        QStringLiteral("Data_n_valida|") + tr("Data inicial não pode ser maior que a data final."),
        QStringLiteral("Data_n_inf|") + tr("Data deve ser informada."),
        QStringLiteral("Fili_emp|") + tr("Não há filial cadastrada."),
        QStringLiteral("Filial|") + tr("Filial"),
        QStringLiteral("Cliente|") + tr("Cliente"),
        QStringLiteral("Cliente_emp|") + tr("Não há cliente cadastrado."),
        QStringLiteral("Filial_inf|") + tr("Filial deve ser informada."),
        QStringLiteral("Cliente_inf|") + tr("Cliente deve ser informado."),
        QStringLiteral("Servico_emp|") + tr("Não há serviço cadastrado."),
        QStringLiteral("Servico|") + tr("Serviço"),
        QStringLiteral("Servico_inf|") + tr("Serviço deve ser informado."),
    });

    resize(443, 199);
}

void TfrmRelCtrlVendaAnt::bindEvents()
{
    // The controls' handlers are bound by their table.
    rpddPadrao->BeforeGetQueryParams = [this](TReportParams& params, bool& handled) {
        rpddPadraoBeforeGetQueryParams(params, handled);
    };
    // This changes only the text the field hands out; the registration stored in the data set
    // stays as the server sent it.
    cdsFiltroClienteNRINSJURCLIE->onGetText = [this](Field& f, QString& text, bool display) {
        cdsFiltroClienteNRINSJURCLIEGetText(f, text, display);
    };
}

// Gives the selections and dates their starting values. The components must exist by now, and so
// must the control screen, whose branch field supplies the date.
void TfrmRelCtrlVendaAnt::FormCreate()
{
    TfrmDadosGerRel::FormCreate();
    m_stFili = allCodes;
    m_stCli = allCodes;
    m_stServ = allCodes;
    m_stFiliCli = allCodes;
    m_stPesqCli.clear();
    depDataIni->SetDate(DataProc(controlScreen().medCdFilial->text()));
    // Both ends start on the same day, so the screen opens with a valid period of one day.
    depDataFin->SetDate(depDataIni->GetDate());
    if (ModuFili()) {
        // The branch choice is fixed to the processing branch.
        m_stFili = FiliProc();
        // The service pick and the report read m_stFiliCli rather than m_stFili, so the fixed
        // branch has to be stored in both.
        m_stFiliCli = m_stFili;
        rbtTodosFili->setEnabled(false);
        rbtListaFili->setChecked(true);
        rbtListaFili->setEnabled(false);
        // Comes after the list option is checked, since rbtListaFiliClick turns this button on
        // whenever it runs.
        sbtPesqFili->setEnabled(false);
    }
}

void TfrmRelCtrlVendaAnt::focusFirstControl()
{
    // In tab order; the branch options are off when the module works on one branch.
    for (QWidget* w : std::initializer_list<QWidget*>{rbtTodosFili, rbtListaFili, depDataIni}) {
        if (w->isEnabled()) {
            // The tab reason makes Qt's own edit controls select their text, as if the person had
            // tabbed into them.
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TfrmRelCtrlVendaAnt::FormClose(QObject* sender, CloseAction& action)
{
    // Marks the instance as finished; CriaRelVendaAnt deletes it after exec only when this flag is
    // down.
    Cli_ZEL04210::boIdCriado = false;
    TfrmDadosGerRel::FormClose(sender, action);
}

void TfrmRelCtrlVendaAnt::rbtTodosFiliClick(QObject*)
{
    chooseAll({rbtTodosFili, rbtListaFili, sbtPesqFili}, m_stFili);
    // The branches of the clients have to follow, or those left from an earlier client pick would
    // go on limiting the service pick and the report.
    m_stFiliCli = allCodes;
}

void TfrmRelCtrlVendaAnt::rbtListaFiliClick(QObject*)
{
    chooseList({rbtTodosFili, rbtListaFili, sbtPesqFili}, m_stFili);
    sbtPesqFili->setEnabled(true); // also when the branch is fixed and the list unchecked
    // Empty here means still to be derived: a client pick fills it with the branches of the chosen
    // clients, and failing that the service pick and the report run copy m_stFili into it.
    m_stFiliCli.clear();
}

void TfrmRelCtrlVendaAnt::rbtTodosCliClick(QObject*)
{
    chooseAll({rbtTodosCli, rbtListaCli, sbtPesqCli}, m_stCli);
    // Undoes the narrowing made by a client pick. If two branches were picked but the chosen
    // clients belonged to one of them, m_stFiliCli held just that one; with all clients it covers
    // both again.
    m_stFiliCli = m_stFili;
}

// Leaves m_stFiliCli as it is; the next client pick replaces it together with m_stCli.
void TfrmRelCtrlVendaAnt::rbtListaCliClick(QObject*)
{
    chooseList({rbtTodosCli, rbtListaCli, sbtPesqCli}, m_stCli);
}

// Services are the last link of the chain: no other selection is derived from them, so neither
// service option has anything further to reset.
void TfrmRelCtrlVendaAnt::rbtTodosServClick(QObject*)
{
    chooseAll({rbtTodosServ, rbtListaServ, sbtPesqServ}, m_stServ);
}

void TfrmRelCtrlVendaAnt::rbtListaServClick(QObject*)
{
    chooseList({rbtTodosServ, rbtListaServ, sbtPesqServ}, m_stServ);
}

void TfrmRelCtrlVendaAnt::Vd_Datas()
{
    // An empty date is not earlier than anything: the report run asks for it.
    checkPeriod(depDataIni, depDataFin, EmptyDate::CheckedElsewhere,
                msgPadrao->Msg(QStringLiteral("Data_n_valida")));
}

void TfrmRelCtrlVendaAnt::sbtPesqFiliClick(QObject*)
{
    // Closed first, so that Open runs the query with the values set below instead of keeping the
    // rows of the last pick.
    qryFilial->Close();
    // May be empty, because the 'T' in the next parameter already satisfies the branch condition
    // of the SQL.
    qryFilial->ParamByName(QStringLiteral("P_CDFILIAL"))->setValue(QString());
    qryFilial->ParamByName(QStringLiteral("P_TCDFILIAL"))->setValue(allCodes);
    // Only the branches the signed-in operator may use are offered.
    qryFilial->ParamByName(QStringLiteral("P_CDOPERADOR"))->setValue(Operador());
    qryFilial->Open();
    if (qryFilial->IsEmpty()) {
        // This handler does not go through focusOnFailure, so the focus is placed by hand before
        // the message.
        rbtListaFili->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Fili_emp")), true);
    }
    PesquisaLista(dtsFilial, QStringLiteral("CDFILIAL"), msgPadrao->Msg(QStringLiteral("Filial")),
                  false, m_stFili);
    // A picked client list does not survive a new branch pick; the clients' branch list
    // is taken from the new branches again, so the report never gets the old ones.
    if (m_stCli != allCodes)
        m_stCli.clear();
    m_stFiliCli.clear();
}

// Fetches the clients of the chosen branches, lets the operator pick among them and splits the
// result into client codes and branch codes.
void TfrmRelCtrlVendaAnt::sbtPesqCliClick(QObject*)
{
    // Empty means that the list option is chosen but nothing is picked; all branches arrive as
    // allCodes and pass. The check stands outside focusOnFailure, so a missing branch does not
    // pull the focus to the client options. The steps below count on MensErro with true not
    // returning.
    if (m_stFili.isEmpty())
        MensErro(msgPadrao->Msg(QStringLiteral("Filial_inf")), true);
    focusOnFailure(rbtListaCli, [this] {
        QVariantList args{m_stFili};
        const QVariant answer =
            controlScreen().netCtrlVendaAnt->AppServer().call(ops::GetFiltroCliente, args);
        // Takes the branch argument back by its position in args. It comes before CheckResultServ,
        // so it happens even when that check fails.
        takeBack(args, 0, m_stFili);
        // The answer is checked before its packet is loaded, so a failed check leaves the rows of
        // the former pick in the data set.
        cdsFiltroCliente->setData(PacketOf(CheckResultServ(answer, true, 0)));
        if (cdsFiltroCliente->isEmpty()) {
            rbtListaCli->setFocus();
            MensErro(msgPadrao->Msg(QStringLiteral("Cliente_emp")), true);
        }
        // The pick goes into m_stPesqCli first because each key carries branch and client
        // together, while the server call and the report take them as two separate lists.
        PesquisaLista(dtsCliente, QStringLiteral("CDFILICLI"),
                      msgPadrao->Msg(QStringLiteral("Cliente")), false, m_stPesqCli);
        // Replaces both lists together, so the branches always belong to the clients just picked
        // and no longer to the whole of m_stFili.
        splitClientPick(m_stPesqCli, m_stCli, m_stFiliCli);
        // A picked service list does not survive a new client pick.
        if (m_stServ != allCodes)
            m_stServ.clear();
    });
}

// Walks the string from the left, moving four characters to the branches and the text up to the
// next "_" to the clients. For "_0001123_0002456_" the first turn takes "0001" and "123_" and the
// second "0002" and "456_", giving branches "0001_0002_" and clients "123_456_". Entries of the
// two results correspond by position, so two clients of one branch put that branch in twice.
void TfrmRelCtrlVendaAnt::splitClientPick(const QString& pick, QString& clients, QString& branches)
{
    // Drops the leading character. An empty pick gives an empty rest and two empty results, which
    // the service pick and the report then refuse as no client chosen.
    QString rest = pick.mid(1);
    branches.clear();
    clients.clear();
    // Each turn removes at least the four branch characters, so the loop ends even on a string
    // without separators.
    while (rest.size() > 4) {
        branches += rest.left(4) + QLatin1Char('_');
        rest.remove(0, 4);
        // The added 1 keeps the "_" with the client code: in "123_0002456_" the separator is at
        // index 3, so end is 4 and "123_" is taken. Every client code needs its closing "_"; for
        // "0001123" the branch is added, no client is, and the remaining "123" ends the loop.
        const qsizetype end = rest.indexOf(QLatin1Char('_')) + 1; // 0 when none is left
        clients += rest.left(end);
        rest.remove(0, end);
    }
}

void TfrmRelCtrlVendaAnt::sbtPesqServClick(QObject*)
{
    if (m_stFili.isEmpty())
        MensErro(msgPadrao->Msg(QStringLiteral("Filial_inf")), true);
    // Happens with all clients chosen after a new branch pick: no client pick has supplied the
    // branches, so the chosen ones are used as they are.
    if (m_stFiliCli.isEmpty())
        m_stFiliCli = m_stFili;
    // Only a client list without a pick is refused here; all clients come as allCodes and pass.
    if (m_stCli.isEmpty())
        MensErro(msgPadrao->Msg(QStringLiteral("Cliente_inf")), true);
    focusOnFailure(rbtListaServ, [this] {
        // The order is fixed by the server operation and repeated in the takeBack calls below:
        // position 0 holds the branches, position 1 the clients.
        QVariantList args{m_stFiliCli, m_stCli};
        const QVariant answer =
            controlScreen().netCtrlVendaAnt->AppServer().call(ops::GetFiltroServ, args);
        // Goes back into m_stFiliCli, the value that was sent, and leaves the operator's own
        // branch choice in m_stFili alone.
        takeBack(args, 0, m_stFiliCli);
        takeBack(args, 1, m_stCli);
        cdsServico->setData(PacketOf(CheckResultServ(answer, true, 0)));
        if (cdsServico->isEmpty()) {
            rbtListaServ->setFocus();
            MensErro(msgPadrao->Msg(QStringLiteral("Servico_emp")), true);
        }
        // Unlike the client key, the service key needs no splitting, so the pick goes straight
        // into the selection that the report uses.
        PesquisaLista(dtsServico, QStringLiteral("CDSERVFILI"),
                      msgPadrao->Msg(QStringLiteral("Servico")), false, m_stServ);
    });
}

// Every check comes before the first setParam, so a refused run leaves the query's parameters as
// they were. The second argument is not used and keeps the value the caller gave it.
void TfrmRelCtrlVendaAnt::rpddPadraoBeforeGetQueryParams(TReportParams& params, bool&)
{
    // An empty date would run the report over no period at all.
    for (TDateEditPlus* edit : {depDataIni, depDataFin}) {
        if (!edit->GetDate().isValid()) {
            edit->setFocus();
            MensErro(msgPadrao->Msg(QStringLiteral("Data_n_inf")), true);
        }
    }
    // Has to follow the loop: Vd_Datas lets an empty date pass, so the order of the two dates
    // means something only once both are known to be valid.
    Vd_Datas();
    if (m_stFili.isEmpty())
        MensErro(msgPadrao->Msg(QStringLiteral("Filial_inf")), true);
    if (m_stCli.isEmpty())
        MensErro(msgPadrao->Msg(QStringLiteral("Cliente_inf")), true);
    if (m_stServ.isEmpty())
        MensErro(msgPadrao->Msg(QStringLiteral("Servico_inf")), true);
    // Covers a run with a newly picked branch list and all clients, where neither a client pick
    // nor a service pick has filled this value.
    if (m_stFiliCli.isEmpty())
        m_stFiliCli = m_stFili;
    // Takes the branches of the chosen clients rather than m_stFili: with two branches picked and
    // clients from only one, the report is limited to that one.
    setParam(params, QStringLiteral("P_CDFILIAL"), m_stFiliCli);
    setParam(params, QStringLiteral("P_CDCLIENTE"), m_stCli);
    setParam(params, QStringLiteral("P_CDSERVFILI"), m_stServ);
    setParam(params, QStringLiteral("P_DTINICIO"), depDataIni->GetDate());
    setParam(params, QStringLiteral("P_DTFIN"), depDataFin->GetDate());
}

void TfrmRelCtrlVendaAnt::cdsFiltroClienteNRINSJURCLIEGetText(Field& sender, QString& text, bool)
{
    // The kind of registration comes from the sibling field IDTPIJURCLIE and decides how the
    // number is written. The display flag is ignored, so the text is the same whatever it says.
    text = registrationText(cdsFiltroClienteIDTPIJURCLIE->asString(), sender.asString());
}

void CriaRelVendaAnt()
{
    using namespace Cli_ZEL04210;
    setScreenCursor(crHourGlass);
    try {
        // An instance that was never closed is shown again with its selections; otherwise a new
        // one is made with the defaults of FormCreate.
        if (!boIdCriado) {
            frmRelCtrlVendaAnt = createForm<TfrmRelCtrlVendaAnt>(nullptr);
            // Raised only after createForm has returned, so a creation that fails leaves the flag
            // down and the next call tries again.
            boIdCriado = true;
            // Freed when it closes: a pointer to the gone screen would be worse than none.
            QObject::connect(frmRelCtrlVendaAnt, &QObject::destroyed, [] {
                Cli_ZEL04210::frmRelCtrlVendaAnt = nullptr;
                Cli_ZEL04210::boIdCriado = false;
            });
        }
    } catch (...) {
        // The failure path needs its own reset, or the hourglass would stay on while the error is
        // reported.
        setScreenCursor(crDefault);
        throw;
    }
    // The person works in the modal screen under the normal cursor, as in any modal
    // showing; the hourglass covers only the creation.
    setScreenCursor(crDefault);
    // Guarded pointers, because exec runs an event loop in which either window can be destroyed; a
    // QPointer then reads as null instead of dangling.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    const QPointer<TfrmRelCtrlVendaAnt> screen(frmRelCtrlVendaAnt);
    // Called before the window is shown: Qt remembers the focus widget and gives it the focus once
    // the window becomes active.
    screen->focusFirstControl();
    // Returns when the screen is closed, by which time FormClose has lowered boIdCriado. The
    // deletion that follows emits destroyed, and the lambda connected above sets the shared
    // pointer to null.
    screen->exec();
    // Freed by its close: gone before the caller goes on, not at some later turn of the
    // event loop.
    if (screen && !boIdCriado)
        delete screen.data();
    if (previous && previous->isVisible()) {
        previous->activateWindow();
        // activateWindow is only a request to the window system; this call also updates Qt's own
        // record of the active window at once.
        QApplication::setActiveWindow(previous);
    }
    // Leaves the normal cursor for the caller, whatever the handlers run inside the modal screen
    // set.
    setScreenCursor(crDefault);
}

} // namespace adv

#include "Cli_ZEL04200.h"

#include "Cli_ZEL04210.h"
#include "Cli_ZEL04220.h"
#include "adoibquery.h"
#include "buttons.h"
#include "clientdataset.h"
#include "columns.h"
#include "datasource.h"
#include "dateeditplus.h"
#include "dateroutines.h"
#include "datewindow.h"
#include "daycount.h"
#include "dbgrid.h"
#include "dbnavigator.h"
#include "dbtext.h"
#include "declarecontrols.h"
#include "dialogparts.h"
#include "editmask.h"
#include "errors.h"
#include "filterexpr.h"
#include "focusevents.h"
#include "geometry.h"
#include "guard.h"
#include "interaction.h"
#include "lookups.h"
#include "maskedit.h"
#include "menuitem.h"
#include "messages.h"
#include "netconnection.h"
#include "operationnames.h"
#include "progress.h"
#include "routines.h"
#include "statusline.h"
#include "usercontext.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>

#include <utility>

namespace adv {

namespace ops = adv::contract::ops;
namespace columns = adv::contract::columns;

NFGeradaSemGravacao::~NFGeradaSemGravacao() = default;

namespace Cli_ZEL04200 {
TfrmCtrlVendaAnt* frmCtrlVendaAnt = nullptr;
bool boIdCriado = false;

void Initialization()
{
    frmCtrlVendaAnt = nullptr;
    boIdCriado = false;
}
} // namespace Cli_ZEL04200

namespace {

// The application's main window, over which the connecting animation is shown; the screen
// itself when there is none.
QWidget* applicationMainWindow(QWidget* fallback)
{
    if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow()))
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(w))
            return main;
    return fallback;
}

} // namespace

TfrmCtrlVendaAnt::TfrmCtrlVendaAnt(QWidget* owner)
    : TfrmPadraoGrid(owner, QStringLiteral("frmCtrlVendaAnt"))
{
    setWindowTitle(tr("Controle Venda Antecipada"));
    createComponents();
    bindEvents();
}

TfrmCtrlVendaAnt::~TfrmCtrlVendaAnt() = default;

void TfrmCtrlVendaAnt::createComponents()
{
    // Server connection: host and port are set before every connect.
    netCtrlVendaAnt = new TNetConnection(this, QStringLiteral("netCtrlVendaAnt"));
    netCtrlVendaAnt->ServerName = ops::Module;
    netCtrlVendaAnt->ThrowException = false;
    // The module keeps no secrets of its own: the token is the host's.
    netCtrlVendaAnt->setToken(userContext().token);
    // Shown in the progress window of a call that takes long.
    netCtrlVendaAnt->OperationTitles = {
        {ops::GetFiltroCliente, tr("Carregando a lista de clientes")},
        {ops::GetCtrlVendaAntec, tr("Carregando as vendas antecipadas")},
        {ops::GetFiltroServ, tr("Carregando a lista de serviços")},
        {ops::GetVdServico, tr("Consultando o serviço")},
        {ops::SetVendaAntec, tr("Gravando a venda antecipada")},
        {ops::GeraNF, tr("Gerando a nota fiscal")},
        {ops::CancelaNF, tr("Efetuando cancelamento da nota fiscal")},
    };

    // Branch query, run by the application server; one text per database kind.
    qryFilial = new TADOIBQuery(this, QStringLiteral("qryFilial"));
    const QStringList branchSql{
        QStringLiteral("SELECT CDFILIAL,  NMFILIAL,   IDCNTRRESC,"),
        QStringLiteral("       CDEMPRESA, CDINSCMUNI, CDINSCESTA"),
        QStringLiteral("FROM FILIAL"),
        QStringLiteral("WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
        QStringLiteral("ORDER BY CDFILIAL"),
    };
    qryFilial->SQL = branchSql;
    qryFilial->SQL_ORACLE = branchSql;
    qryFilial->SQL_MSSQL = branchSql;
    auto queryField = [this](const QString& name, int size, bool required, bool visible,
                             const QString& label) {
        TADOIBStringField* f = qryFilial->AddStringField(name, size);
        f->setRequired(required);
        f->setVisible(visible);
        if (!label.isEmpty())
            f->setDisplayLabel(label);
        return f;
    };
    qryFilialCDFILIAL =
        queryField(QStringLiteral("CDFILIAL"), columns::branch, true, true, tr("Código"));
    qryFilialCDFILIAL->setDisplayWidth(5);
    qryFilialNMFILIAL = queryField(QStringLiteral("NMFILIAL"), 30, true, true, tr("Nome"));
    qryFilialIDCNTRRESC = queryField(QStringLiteral("IDCNTRRESC"), 1, false, false, {});
    qryFilialCDEMPRESA = queryField(QStringLiteral("CDEMPRESA"), 2, true, false, {});
    qryFilialCDINSCMUNI = queryField(QStringLiteral("CDINSCMUNI"), 16, true, false, {});
    qryFilialCDINSCESTA = queryField(QStringLiteral("CDINSCESTA"), 16, true, false, {});
    dtsFilial = new DataSource(this, QStringLiteral("dtsFilial"));
    dtsFilial->setDataSet(qryFilial->Query());

    // Clients of the loaded period, read-only, in the packet's order.
    cdsCliente = new ClientDataSet(this, QStringLiteral("cdsCliente"));
    cdsServico = new ClientDataSet(this, QStringLiteral("cdsServico"));
    dtsCliente = new DataSource(this, QStringLiteral("dtsCliente"));
    dtsCliente->setDataSet(cdsCliente);
    const FieldType text = FieldType::String;
    declareFields(
        *cdsCliente,
        {{&cdsClienteCDFILIAL, QStringLiteral("CDFILIAL"), text, columns::branch, false},
         {&cdsClienteCDCLIENTE, QStringLiteral("CDCLIENTE"), text, columns::client, false},
         {&cdsClienteNRINSJURCLIE, QStringLiteral("NRINSJURCLIE"), text, columns::registration,
          true, tr("Inscrição")},
         {&cdsClienteNMRAZSOCCLIE, QStringLiteral("NMRAZSOCCLIE"), text, columns::clientName, true,
          tr("Razão Social")},
         {&cdsClienteIDTPIJURCLIE, QStringLiteral("IDTPIJURCLIE"), text, columns::flag, false}});

    // Advance-sale rows of every loaded client; the grid shows the current client's.
    declareFields(
        *cdsServico,
        {{&cdsServicoCDFILIAL, QStringLiteral("CDFILIAL"), text, columns::branch, false},
         {&cdsServicoCDCLIENTE, QStringLiteral("CDCLIENTE"), text, columns::client, false},
         {&cdsServicoNMRAZSOCCLIE, QStringLiteral("NMRAZSOCCLIE"), text, columns::clientName,
          false},
         {&cdsServicoCDSERVFILI, QStringLiteral("CDSERVFILI"), text, columns::service, true,
          tr("Serviço")},
         {&cdsServicoNMSERVICO, QStringLiteral("NMSERVICO"), text, columns::serviceName, true,
          tr("Nome")},
         {&cdsServicoDTVENDA, QStringLiteral("DTVENDA"), FieldType::DateTime, 0, true, tr("Data")},
         {&cdsServicoQTREFEICAO, QStringLiteral("QTREFEICAO"), FieldType::Float, 0, true,
          tr("Qtde. Refeições")},
         {&cdsServicoNRNOTAFISCAL, QStringLiteral("NRNOTAFISCAL"), text, columns::invoice, true,
          tr("Nr. Lançamento")},
         {&cdsServicoIDTPIJURCLIE, QStringLiteral("IDTPIJURCLIE"), text, columns::flag, false},
         {&cdsServicoNRAPURACFAT, QStringLiteral("NRAPURACFAT"), text, columns::run, false}});
    for (Field* f : cdsCliente->fields())
        f->setReadOnly(true);
    cdsCliente->addIndexDef(QStringLiteral("INDEX"), QStringLiteral("CDCLIENTE"));

    // Result of a service lookup.
    cdsVdServico = new ClientDataSet(this, QStringLiteral("cdsVdServico"));
    dtsVdServico = new DataSource(this, QStringLiteral("dtsVdServico"));
    dtsVdServico->setDataSet(cdsVdServico);
    declareFields(*cdsVdServico, {{&cdsVdServicoCDSERVFILI, QStringLiteral("CDSERVFILI"), text,
                                   columns::service, true, tr("Código")},
                                  {&cdsVdServicoNMSERVICO, QStringLiteral("NMSERVICO"), text,
                                   columns::serviceName, true, tr("Nome")}});

    cdsVdVenda = new ClientDataSet(this, QStringLiteral("cdsVdVenda"));
    declareFields(
        *cdsVdVenda,
        {{&cdsVdVendaCDFILIAL, QStringLiteral("CDFILIAL"), text, columns::branch, true},
         {&cdsVdVendaCDCLIENTE, QStringLiteral("CDCLIENTE"), text, columns::client, true},
         {&cdsVdVendaCDSERVFILI, QStringLiteral("CDSERVFILI"), text, columns::service, true},
         {&cdsVdVendaDTVENDA, QStringLiteral("DTVENDA"), FieldType::DateTime, 0, true}});

    cdsServico->addIndexDef(QStringLiteral("Servico"),
                            QStringLiteral("CDFILIAL;CDCLIENTE;CDSERVFILI;DTVENDA"));
    cdsServico->addIndexDef(QStringLiteral("Data"),
                            QStringLiteral("CDFILIAL;CDCLIENTE;DTVENDA;CDSERVFILI"));

    // Date-window parameters of the loaded branch.
    cdsParam = new ClientDataSet(this, QStringLiteral("cdsParam"));
    const FieldType days = FieldType::Float;
    declareFields(
        *cdsParam,
        {{&cdsParamAPOS_FILIAL, QStringLiteral("APOS_FILIAL"), text, columns::flag, true},
         {&cdsParamDIAS_APOS_FILIAL, QStringLiteral("DIAS_APOS_FILIAL"), days, 0, true},
         {&cdsParamANTES_FILIAL, QStringLiteral("ANTES_FILIAL"), text, columns::flag, true},
         {&cdsParamDIAS_ANTES_FILIAL, QStringLiteral("DIAS_ANTES_FILIAL"), days, 0, true},
         {&cdsParamAPOS_GERAL, QStringLiteral("APOS_GERAL"), text, columns::flag, true},
         {&cdsParamDIAS_APOS_GERAL, QStringLiteral("DIAS_APOS_GERAL"), days, 0, true},
         {&cdsParamANTES_GERAL, QStringLiteral("ANTES_GERAL"), text, columns::flag, true},
         {&cdsParamDIAS_ANTES_GERAL, QStringLiteral("DIAS_ANTES_GERAL"), days, 0, true}});

    // The screen's controls: the client band over the sale rows with a splitter between
    // them, the branch panel under the tool bar, the commands, and what the screen sets on
    // the base form's. Tool bar: ..., Gerar NF, Cancelar NF, the print button, Filtrar, then
    // the base's help and close buttons. Menu: the base's five items, Filtrar, Gerar NF,
    // Cancelar NF, the print command and a separator, then the base's Cancelar and
    // Confirmar. The table is laid out by hand, a row at a time.
    const auto toolBarBefore = [this](QWidget* before) {
        return [this, before](QObject* b) { insertToolButton(static_cast<QWidget*>(b), before); };
    };
    const auto menuAt = [this](int position) {
        return [this, position](QObject* i) { insertMenuItem(static_cast<QAction*>(i), position); };
    };
    const auto topPanel = [this](QObject* p) { insertTopPanel(static_cast<QWidget*>(p)); };
    using enum ControlKind;
    using F = TfrmCtrlVendaAnt;
    // clang-format off
    declareControls(*this, {
        {.name = u"lblCodTela", .kind = Inherited, .caption = QStringLiteral("ZEL04200")},
        {.name = u"splCliente", .kind = Splitter, .parent = u"tshPadrao",
         .at = {.stretch = 1}, .layout = ControlLayout::Column, .into = &splCliente},
        {.name = u"pnlCliente", .kind = Panel, .parent = u"splCliente",
         .layout = ControlLayout::Column, .margins = QMargins(0, 0, 0, 2),
         .onEnter = &F::pnlClienteEnter, .into = &pnlCliente},
        {.name = u"ScrollBox1", .kind = ScrollBox, .parent = u"pnlCliente", .into = &ScrollBox1},
        {.name = u"dbgCliente", .kind = DataGrid, .parent = u"ScrollBox1", .into = &dbgCliente},
        {.name = u"Panel2", .kind = Panel, .at = {.by = topPanel},
         .layout = ControlLayout::Row, .margins = QMargins(8, 4, 8, 4), .stretchEnd = true,
         .onEnter = &F::Panel2Enter, .onExit = &F::Panel2Exit, .into = &Panel2},
        {.name = u"btnGeraNF", .kind = Button, .parent = u"panMenu",
         .at = {.by = toolBarBefore(sbtImprimir)}, .hint = tr("Gerar NF"),
         .glyph = u"geranf", .follows = u"mnuGeraNF",
         .onClick = &F::GeraNFSelecao, .into = &btnGeraNF},
        {.name = u"btnFiltro", .kind = Button, .parent = u"panMenu",
         .at = {.by = toolBarBefore(sbtAjuda)}, .hint = tr("Filtrar"),
         .glyph = u"filtro", .onClick = &F::btnFiltroClick, .into = &btnFiltro},
        {.name = u"mnuFiltro", .kind = MenuItem, .caption = tr("&Filtrar"),
         .at = {.by = menuAt(5)}, .hint = tr("Filtrar"), .shortCut = 119,
         .onClick = &F::btnFiltroClick, .into = &mnuFiltro},
        {.name = u"mnuGeraNF", .kind = MenuItem, .caption = tr("&Gerar NF"),
         .at = {.by = menuAt(8)}, .hint = tr("Gerar NF"), .shortCut = 117, .enabled = false,
         .onClick = &F::GeraNFSelecao, .into = &mnuGeraNF},
        {.name = u"lblFilial", .kind = Label, .parent = u"Panel2", .caption = tr("Filial"),
         .font = ControlFont::Bold, .associate = u"medCdFilial", .into = &lblFilial},
        {.name = u"medCdFilial", .kind = MaskEdit, .parent = u"Panel2",
         .mask = u">aaaa;0; ", .maxLength = 4,
         .onChange = &F::medCdFilialChange, .onExit = &F::medCdFilialExit, .into = &medCdFilial},
        {.name = u"btpFilial", .kind = PickButton, .parent = u"Panel2", .hint = tr("Pesquisar"),
         .associate = u"medCdFilial", .title = tr("Filial"), .dataSource = u"dtsFilial",
         .emptyError = tr("Não há filial cadastrada"), .into = &btpFilial},
        {.name = u"edtNmFilial", .kind = Edit, .parent = u"Panel2", .enabled = false,
         .into = &edtNmFilial},
        {.name = u"btnCancelNF", .kind = Button, .parent = u"panMenu",
         .at = {.by = toolBarBefore(sbtImprimir)}, .hint = tr("Cancelar NF"),
         .glyph = u"cancelnf", .follows = u"mnuCancelNF",
         .onClick = &F::btnCancelNFClick, .into = &btnCancelNF},
        {.name = u"mnuCancelNF", .kind = MenuItem, .caption = tr("&Cancelar NF"),
         .at = {.by = menuAt(9)}, .shortCut = 121, .enabled = false,
         .onClick = &F::mnuCancelNFClick, .into = &mnuCancelNF},
        // The print button's item, for its key.
        {.name = u"mnuImprimir", .kind = MenuItem, .caption = tr("&Imprimir..."),
         .at = {.by = menuAt(10)}, .hint = tr("Imprimir"), .shortCut = scCtrl + 'P',
         .onClick = &F::sbtImprimirClick, .into = &mnuImprimir},
        {.name = u"N1", .kind = MenuItem, .caption = QStringLiteral("-"), .at = {.by = menuAt(11)},
         .into = &N1},
        {.name = u"sbtImprimir", .kind = Inherited, .hint = tr("Filtro")},
        {.name = u"panDbgPadrao", .kind = Inherited, .onEnter = &F::panDbgPadraoEnter},
        // Every maintenance command starts disabled; the command rules enable them.
        {.name = u"mnuIncluir", .kind = Inherited, .enabled = false},
        {.name = u"mnuAlterar", .kind = Inherited, .enabled = false},
        {.name = u"mnuExcluir", .kind = Inherited, .enabled = false},
        {.name = u"mnuProcurar", .kind = Inherited, .enabled = false},
        {.name = u"mnuVerificar", .kind = Inherited, .enabled = false},
        {.name = u"mnuCancelar", .kind = Inherited, .enabled = false},
        {.name = u"mnuConfirmar", .kind = Inherited, .enabled = false},
    });
    // clang-format on
    // What the table does not say: the branch panel's frame, the sizes that follow the
    // font, the colours of the branch edits.
    Panel2->setFrameShape(QFrame::StyledPanel);
    pnlCliente->setMinimumHeight(scaled(60));
    medCdFilial->setFixedWidth(
        medCdFilial->fontMetrics().horizontalAdvance(QStringLiteral("WWWWW")) + 12);
    DialogParts::useInfoColour(medCdFilial);
    {
        QPalette p = edtNmFilial->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, QPalette::Base, p.color(QPalette::Active, QPalette::Button));
        edtNmFilial->setPalette(p);
    }
    edtNmFilial->setMinimumWidth(scaled(320));
    // The sale rows go under the client band in the splitter, so that the person decides
    // how many of each the page shows; the band starts at its written height.
    splCliente->setChildrenCollapsible(false);
    pageLayout()->removeWidget(panDbgPadrao);
    splCliente->addWidget(panDbgPadrao);
    splCliente->setStretchFactor(0, 0);
    splCliente->setStretchFactor(1, 1);
    splCliente->setSizes({scaled(170), scaled(300)});

    dtsPadrao->setDataSet(cdsServico);
    configureGrids();
    createBulkCommands();

    // The catalogue, looked up by key exactly as written.
    msgPadrao->setMessages({
        QStringLiteral("Excl|") + tr("Confirma exclusão?"),
        QStringLiteral("Fili_Inf|") + tr("Filial deve ser informada."),
        QStringLiteral("Servico|") + tr("Serviço"),
        QStringLiteral("Serv_Nao_Cad|") + tr("Não há serviço cadastrado,"),
        QStringLiteral("Serv_n_Cad|") + tr("Serviço não cadastrado."),
        QStringLiteral("Serv_n_Inf|") + tr("Serviço deve ser informado."),
        QStringLiteral("Data_n_Inf|") + tr("Data deve ser informada."),
        QStringLiteral("Quant_n_inf|") + tr("Quantidade deve ser informada."),
        QStringLiteral("Venda_ja_Cad|") + tr("Venda antecipada já cadastrada."),
        QStringLiteral("Data_Mai|") +
            tr("Data informada não deve ser maior que a data de processamento."),
        QStringLiteral("Data_Men|") +
            tr("Data informada não deve ser menor que a data de processamento."),
        QStringLiteral("Data_M|") + tr("Data informada fora do período permitido."),
        QStringLiteral("CONF_CANCEL_NF|") + tr("Confirma cancelamento da nota fiscal?"),
        QStringLiteral("CANCELANDO_NF|") + tr("Efetuando cancelamento da nota fiscal"),
        QStringLiteral("MSG_IDSTATUSNFE_A_T_D|") +
            tr("Operação bloqueada. Nota fiscal já transmitida/aceita."),
        QStringLiteral("MSG_STATUS_E_A_C|") +
            tr("Operação bloqueada. Nota fiscal já emitida/aprovada."),
        QStringLiteral("MSG_NFBLOQ|") +
            tr("Operação bloqueada. Situação atual da nota fiscal não permite cancelamento."),
        QStringLiteral("CANCEL_NF_SUCESSO|") +
            tr("Cancelamento da nota fiscal concluído com sucesso."),
    });

    // Form-level tab order: branch panel, tool bar, page control (client band before the
    // sale rows), bottom bar; the screen opens with the cursor in the branch code.
    QList<QWidget*> order{medCdFilial, btpFilial};
    for (int i = 0; i < panMenu->layout()->count(); ++i)
        if (QWidget* b = panMenu->layout()->itemAt(i)->widget();
            b && b->focusPolicy() & Qt::TabFocus)
            order << b;
    // The page control by its tab bar: an ancestor of the grids cannot precede them in
    // the chain.
    order << pgcPadrao->findChild<QTabBar*>();
    order << dbgCliente << dbgPadrao;
    for (QWidget* w : panNavigator->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus)
            order << w;
    chainTabs(order);
    medCdFilial->setFocus();
}

void TfrmCtrlVendaAnt::configureGrids()
{
    // Sale-row grid.
    dbgPadrao->setDataSource(dtsPadrao);
    dbgPadrao->addColumn(QStringLiteral("CDSERVFILI"), 60);
    // Name and invoice number are never typed: the quantity is the row's last entry.
    dbgPadrao->addColumn(QStringLiteral("NMSERVICO"), 211)->setReadOnly(true);
    dbgPadrao->addColumn(QStringLiteral("DTVENDA"), 77);
    dbgPadrao->addColumn(QStringLiteral("QTREFEICAO"), 84);
    dbgPadrao->addColumn(QStringLiteral("NRNOTAFISCAL"), 89)->setReadOnly(true);
    // A wider window widens the names.
    dbgPadrao->setFillColumn(IndiceCol(dbgPadrao, QStringLiteral("NMSERVICO")));

    // Client grid: no border, no row indicator.
    dbgCliente->setDataSource(dtsCliente);
    dbgCliente->addColumn(QStringLiteral("NRINSJURCLIE"));
    dbgCliente->addColumn(QStringLiteral("NMRAZSOCCLIE"));
    dbgCliente->setFillColumn(IndiceCol(dbgCliente, QStringLiteral("NMRAZSOCCLIE")));
    dbgCliente->setOptions(TDBGrid::dgEditing | TDBGrid::dgTitles | TDBGrid::dgColumnResize |
                           TDBGrid::dgColLines | TDBGrid::dgRowLines | TDBGrid::dgTabs |
                           TDBGrid::dgAlwaysShowSelection | TDBGrid::dgConfirmDelete |
                           TDBGrid::dgCancelOnExit);
    dbgCliente->setFrameShape(QFrame::NoFrame);
    DialogParts::useInfoColour(dbgCliente);

    dbgPadrao->onColExit = [this](TDBGrid& g) { dbgPadraoColExit(&g); };
    dbgPadrao->onEditButtonClick = [this](TDBGrid& g) { dbgPadraoEditButtonClick(&g); };
    dbgPadrao->onTitleClick = [this](TDBGridColumn* column) { dbgPadraoTitleClick(column); };
    dbgCliente->onKeyDown = [this](TDBGrid& g, int& key, Qt::KeyboardModifiers shift) {
        dbgPadraoKeyDown(&g, key, shift);
    };
    // The bottom bar follows the client list.
    dbtNome->setDataSource(dtsCliente);
    dbtNome->setDataField(QStringLiteral("NMRAZSOCCLIE"));
    dbnPadrao->setDataSource(dtsCliente);
    // Off like the commands until the command rules first run: no data is loaded yet.
    dbnPadrao->setEnabled(false);
}

void TfrmCtrlVendaAnt::bindEvents()
{
    netCtrlVendaAnt->BeforeConnect = [this](TNetConnection& c) {
        netCtrlVendaAntBeforeConnect(&c);
    };

    btpFilial->OnBeforePesq = [this](QObject* s, bool& proceed) {
        btpFilialBeforePesq(s, proceed);
    };
    btpFilial->OnAfterPesq = [this](QObject* s) { btpFilialAfterPesq(s); };

    cdsCliente->beforeInsert = [this](ClientDataSet& ds) { cdsClienteBeforeInsert(ds); };
    cdsCliente->beforeScroll = [this](ClientDataSet& ds) { cdsClienteBeforeScroll(ds); };
    cdsCliente->afterScroll = [this](ClientDataSet& ds) { cdsClienteAfterScroll(ds); };
    cdsClienteNRINSJURCLIE->onGetText = [this](Field& f, QString& text, bool display) {
        cdsClienteNRINSJURCLIEGetText(f, text, display);
    };

    // The base binds dtsPadrao's state change; the client list and the service lookup
    // refresh the commands too.
    dtsCliente->onStateChange = [this](DataSource& s) { dtsPadraoStateChange(&s); };
    dtsVdServico->onStateChange = [this](DataSource& s) { dtsPadraoStateChange(&s); };
    cdsServico->afterScroll = [this](ClientDataSet& ds) { cdsServicoAfterScroll(ds); };

    cdsServicoDTVENDA->onSetText = [this](Field& f, const QString& text) {
        cdsServicoDTVENDASetText(f, text);
    };
    cdsServicoCDSERVFILI->onChange = [this](Field& f) { cdsServicoCDSERVFILIChange(f); };
    cdsServico->onNewRecord = [this](ClientDataSet& ds) { cdsServicoNewRecord(ds); };
    cdsServico->beforeEdit = [this](ClientDataSet& ds) { cdsServicoBeforeEdit(ds); };
    cdsServico->beforePost = [this](ClientDataSet& ds) { cdsServicoBeforePost(ds); };
    cdsServico->afterPost = [this](ClientDataSet& ds) { cdsServicoAfterPost(ds); };
    cdsServico->afterDelete = [this](ClientDataSet& ds) { cdsServicoAfterPost(ds); };
}

void TfrmCtrlVendaAnt::FormCreate()
{
    TfrmPadraoGrid::FormCreate();

    ActiveShowAvi(applicationMainWindow(this), 0);
    try {
        netCtrlVendaAnt->setConnected(true);
    } catch (...) {
        // The screen still opens; the error goes to the application's handler and the
        // rest of the start-up is skipped.
        DeactiveShowAvi();
        throw;
    }
    DeactiveShowAvi();

    cdsServicoDTVENDA->setEditMask(DateMask());

    if (ModuFili()) {
        // Fixed on the processing branch: the code can be neither entered nor looked up.
        lblFilial->setEnabled(false);
        medCdFilial->setText(FiliProc());
        medCdFilial->setEnabled(false);
        btpFilial->setEnabled(false);
    }
}

void TfrmCtrlVendaAnt::netCtrlVendaAntBeforeConnect(QObject*)
{
    netCtrlVendaAnt->Host = WebURL();
    netCtrlVendaAnt->Port = WebPort();
}

void TfrmCtrlVendaAnt::medCdFilialChange(QObject*)
{
    edtNmFilial->clear();
}

void TfrmCtrlVendaAnt::medCdFilialExit(QObject*)
{
    try {
        medCdFilial->setText(Ajusta(medCdFilial->text(), 4));
        edtNmFilial->setText(ValidaFilial(medCdFilial->text(), Operador(), false));
        StatusBranch(medCdFilial->text(), edtNmFilial->text());
    } catch (...) {
        // Rethrown: the focus events report it and keep the focus in the branch panel.
        if (medCdFilial->isEnabled())
            medCdFilial->setFocus();
        throw;
    }
}

void TfrmCtrlVendaAnt::btpFilialBeforePesq(QObject*, bool&)
{
    qryFilial->Close();
    qryFilial->ParamByName(QStringLiteral("P_CDFILIAL"))->setAsString(QString());
    qryFilial->ParamByName(QStringLiteral("P_TCDFILIAL"))->setAsString(QStringLiteral("T"));
}

void TfrmCtrlVendaAnt::btpFilialAfterPesq(QObject*)
{
    // Writing the code clears the name, so the name comes second. Validated on exit.
    medCdFilial->setText(qryFilialCDFILIAL->asString());
    edtNmFilial->setText(qryFilialNMFILIAL->asString());
}

void TfrmCtrlVendaAnt::Panel2Enter(QObject*)
{
    m_filterDeclined = false;
    // A new branch choice discards the loaded period.
    if (cdsCliente->active())
        cdsCliente->close();
    if (cdsServico->active())
        cdsServico->close();
}

void TfrmCtrlVendaAnt::Panel2Exit(QObject*)
{
    if (std::exchange(m_filterDeclined, false))
        return;
    requireBranch();
    if (!CriaFiltro())
        medCdFilial->setFocus();
}

void TfrmCtrlVendaAnt::btnFiltroClick(QObject*)
{
    requireBranch();
    // The command does not take the focus, so a typed code may not have been left yet:
    // complete and check it here too, so the dialog never loads a branch that the operator
    // may not use.
    if (medCdFilial->isEnabled())
        medCdFilialExit(medCdFilial);
    if (!CriaFiltro()) {
        // The move into the client grid leaves the branch panel; that exit must not bring
        // back the dialog that was just closed.
        m_filterDeclined = true;
        dbgCliente->setFocus();
    }
}

void TfrmCtrlVendaAnt::requireBranch()
{
    if (EmptyString(medCdFilial->text())) {
        medCdFilial->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("Fili_Inf")), true);
    }
}

void TfrmCtrlVendaAnt::nbkFiltroEnter(QObject*)
{
    if (cdsCliente->active())
        cdsCliente->emptyDataSet();
    if (cdsServico->active())
        cdsServico->emptyDataSet();
}

void TfrmCtrlVendaAnt::nbkFiltroExit(QObject* sender)
{
    Panel2Exit(sender);
}

void TfrmCtrlVendaAnt::pnlClienteEnter(QObject*)
{
    // Entering the client band changes nothing: leaving the branch panel did the work.
}

void TfrmCtrlVendaAnt::cdsClienteBeforeInsert(ClientDataSet&)
{
    SilentAbort();
}

void TfrmCtrlVendaAnt::cdsClienteBeforeScroll(ClientDataSet&)
{
    // The sale row in edit belongs to the current client: it is posted before the client
    // changes, and a refused post keeps the client, the row in edit and what was typed.
    if (!cdsServico->active() || !cdsServico->writePendingEntries())
        return;
    if (cdsServico->modified())
        cdsServico->post();
    else
        cdsServico->cancel();
}

void TfrmCtrlVendaAnt::cdsClienteAfterScroll(ClientDataSet&)
{
    // The code goes in as a quoted literal, so a quote in it cannot change the filter.
    // The sale grid is redrawn once, for the client's rows, not for every row in between.
    const ClientDataSet::ControlsDisabled quiet(*cdsServico);
    cdsServico->setFiltered(false);
    cdsServico->setFilter(QStringLiteral("CDCLIENTE = ") +
                          quotedFilterText(cdsClienteCDCLIENTE->asString()));
    cdsServico->setFiltered(true);
}

void TfrmCtrlVendaAnt::cdsClienteNRINSJURCLIEGetText(Field& sender, QString& text, bool)
{
    const QString number = sender.asString();
    text = EmptyString(number)
               ? QString()
               : FormatMaskText(PictPess(cdsClienteIDTPIJURCLIE->asString()), number);
}

void TfrmCtrlVendaAnt::sbtImprimirClick(QObject*)
{
    CriaRelVendaAnt();
}

void TfrmCtrlVendaAnt::dtsPadraoStateChange(QObject*)
{
    // Whatever the sender, the rules read the sale rows' state.
    const DataSetState state = dtsPadrao->state();
    const bool browse = state == DataSetState::Browse;
    const bool editing = state == DataSetState::Edit || state == DataSetState::Insert;
    const bool clients = !cdsCliente->isEmpty();
    const bool rows = !cdsServico->isEmpty();
    const bool noInvoice = browse && rows && EmptyString(cdsServicoNRNOTAFISCAL->asString());
    const bool invoiced = browse && rows && !noInvoice;

    mnuCancelar->setEnabled(editing);
    mnuConfirmar->setEnabled(editing);
    mnuIncluir->setEnabled(browse && clients);
    mnuAlterar->setEnabled(noInvoice);
    mnuExcluir->setEnabled(noInvoice);
    mnuProcurar->setEnabled(browse && rows);
    mnuVerificar->setEnabled(browse && rows);
    mnuGeraNF->setEnabled(noInvoice);
    mnuCancelNF->setEnabled(invoiced);
    const std::pair<TButtonFlat*, TMenuItem*> pairs[] = {
        {sbtCancelar, mnuCancelar},   {sbtConfirmar, mnuConfirmar}, {sbtIncluir, mnuIncluir},
        {sbtAlterar, mnuAlterar},     {sbtExcluir, mnuExcluir},     {sbtProcurar, mnuProcurar},
        {sbtVerificar, mnuVerificar}, {btnGeraNF, mnuGeraNF},       {btnCancelNF, mnuCancelNF},
    };
    for (const auto& [button, item] : pairs)
        button->setEnabled(item->isEnabled());
    HabilitaLote(mnuIncluir->isEnabled());
    AtualizaTotais();

    // Moving to another client during an edit would re-filter the rows being edited.
    dbnPadrao->setEnabled(browse);

    const int column = IndiceCol(dbgPadrao, QStringLiteral("CDSERVFILI"));
    if (column >= 0)
        dbgPadrao->columns().at(column)->setButtonStyle(state == DataSetState::Insert
                                                            ? TDBGridColumn::ButtonStyle::Ellipsis
                                                            : TDBGridColumn::ButtonStyle::None);
}

void TfrmCtrlVendaAnt::panDbgPadraoEnter(QObject*)
{
    dtsPadraoStateChange(dtsPadrao);
}

void TfrmCtrlVendaAnt::cdsServicoAfterScroll(ClientDataSet&)
{
    // A move keeps the state, so nothing else refreshes the invoice-dependent commands.
    dtsPadraoStateChange(dtsPadrao);
}

void TfrmCtrlVendaAnt::Habilita(bool incluir, bool alterar, bool excluir, bool procurar,
                                bool verificar, bool confirmar, bool cancelar, bool geraNF)
{
    mnuCancelar->setEnabled(cancelar);
    mnuConfirmar->setEnabled(confirmar);
    mnuIncluir->setEnabled(incluir);
    mnuAlterar->setEnabled(alterar);
    mnuExcluir->setEnabled(excluir);
    mnuProcurar->setEnabled(procurar);
    mnuVerificar->setEnabled(verificar);
    mnuGeraNF->setEnabled(geraNF);
    HabilitaLote(incluir);
    const std::pair<TButtonFlat*, TMenuItem*> pairs[] = {
        {sbtCancelar, mnuCancelar},   {sbtConfirmar, mnuConfirmar}, {sbtIncluir, mnuIncluir},
        {sbtAlterar, mnuAlterar},     {sbtExcluir, mnuExcluir},     {sbtProcurar, mnuProcurar},
        {sbtVerificar, mnuVerificar}, {btnGeraNF, mnuGeraNF},
    };
    for (const auto& [button, item] : pairs)
        button->setEnabled(item->isEnabled());
}

bool TfrmCtrlVendaAnt::QuantidadeAceita(QChar c)
{
    return c != QLatin1Char('-') && c != QLatin1Char('+') && c != QLatin1Char('e');
}

void TfrmCtrlVendaAnt::dbgPadraoKeyPress(QObject*, QChar& key)
{
    const Field* field = dbgPadrao->selectedField();
    if (!field)
        return;
    const QString name = field->fieldName();
    if (name == QLatin1String("NMSERVICO") || name == QLatin1String("NRNOTAFISCAL")) {
        key = QChar();
    } else if (name == QLatin1String("DTVENDA") || name == QLatin1String("CDSERVFILI")) {
        // Service and date are typed in a new row only: an existing row changes its
        // quantity alone.
        if (cdsServico->state() != DataSetState::Insert)
            key = QChar();
    } else if (name == QLatin1String("QTREFEICAO")) {
        if (!QuantidadeAceita(key))
            key = QChar();
    }
}

void TfrmCtrlVendaAnt::dbgPadraoColExit(QObject*)
{
    const Field* field = dbgPadrao->selectedField();
    if (field && field->fieldName() == QLatin1String("CDSERVFILI") &&
        cdsServico->state() != DataSetState::Browse)
        ValidaServico();
}

void TfrmCtrlVendaAnt::dbgPadraoEditButtonClick(QObject*)
{
    const Field* field = dbgPadrao->selectedField();
    if (!field || field->fieldName() != QLatin1String("CDSERVFILI") ||
        cdsServico->state() != DataSetState::Insert)
        return;
    const QVariant answer = netCtrlVendaAnt->AppServer().call(
        ops::GetVdServico, QVariantList{cdsServicoCDFILIAL->asString(), QStringLiteral("T"),
                                        cdsServicoCDCLIENTE->asString()});
    cdsVdServico->setData(PacketOf(CheckResultServ(answer, true, 0)));
    const QString title = msgPadrao->Msg(QStringLiteral("Servico")) + QLatin1Char('|') +
                          msgPadrao->Msg(QStringLiteral("Serv_Nao_Cad"));
    if (Pesquisar(dtsVdServico, title, false, true)) {
        // The code clears the name, so the name comes second.
        cdsServicoCDSERVFILI->setAsString(cdsVdServicoCDSERVFILI->asString());
        cdsServicoNMSERVICO->setAsString(cdsVdServicoNMSERVICO->asString());
    }
}

void TfrmCtrlVendaAnt::dbgPadraoTitleClick(TDBGridColumn* column)
{
    if (!column)
        return;
    if (column->fieldName() == QLatin1String("CDSERVFILI"))
        cdsServico->setIndexName(QStringLiteral("Servico"));
    else if (column->fieldName() == QLatin1String("DTVENDA"))
        cdsServico->setIndexName(QStringLiteral("Data"));
}

void TfrmCtrlVendaAnt::cdsServicoDTVENDASetText(Field& sender, const QString& text)
{
    // A cell wiped down to its separators clears the date.
    QString digits = text;
    digits.remove(QLatin1Char('/')).remove(QLatin1Char('-'));
    if (EmptyString(digits))
        sender.setAsString(QString());
    else
        DateSetText(sender, text);
}

void TfrmCtrlVendaAnt::cdsServicoCDSERVFILIChange(Field&)
{
    // The name belongs to the code it was looked up for.
    cdsServicoNMSERVICO->clear();
}

void TfrmCtrlVendaAnt::cdsServicoNewRecord(ClientDataSet&)
{
    // A row belongs to a client: without one (the grid's Insert key while the list is
    // empty) no row is started, as the insert command is off then too.
    if (cdsCliente->isEmpty())
        SilentAbort();
    cdsServicoCDFILIAL->setAsString(cdsClienteCDFILIAL->asString());
    cdsServicoCDCLIENTE->setAsString(cdsClienteCDCLIENTE->asString());
    cdsServicoNMRAZSOCCLIE->setAsString(cdsClienteNMRAZSOCCLIE->asString());
    cdsServicoIDTPIJURCLIE->setAsString(cdsClienteIDTPIJURCLIE->asString());
    cdsServicoCDSERVFILI->focusControl();
}

void TfrmCtrlVendaAnt::cdsServicoBeforeEdit(ClientDataSet&)
{
    // An invoiced row changes only through the invoice generation's own edit.
    if (!EmptyString(cdsServicoNRNOTAFISCAL->asString()) && !boGeraNF)
        SilentAbort();
    boGeraNF = false;
}

void TfrmCtrlVendaAnt::cdsServicoBeforePost(ClientDataSet&)
{
    // The invoice's numbers change nothing that was typed: the checks of typed values do
    // not stand between the server's invoice and the row.
    if (m_gravaNumerosNF)
        return;
    ValidaServico();
    ValidaVenda();
}

void TfrmCtrlVendaAnt::sbtIncluirClick(QObject* sender)
{
    cdsServicoCDSERVFILI->focusControl();
    TfrmPadraoGrid::sbtIncluirClick(sender);
}

void TfrmCtrlVendaAnt::sbtAlterarClick(QObject* sender)
{
    cdsServicoQTREFEICAO->focusControl();
    TfrmPadraoGrid::sbtAlterarClick(sender);
}

void TfrmCtrlVendaAnt::sbtExcluirClick(QObject* sender)
{
    cdsServicoCDSERVFILI->focusControl();
    TfrmPadraoGrid::sbtExcluirClick(sender);
}

QString TfrmCtrlVendaAnt::rowDescription() const
{
    if (!cdsServico->active() || cdsServico->isEmpty())
        return {};
    QStringList service{cdsServicoCDSERVFILI->displayText(), cdsServicoNMSERVICO->displayText()};
    service.removeAll(QString());
    QStringList parts;
    if (!service.isEmpty())
        parts << tr("Serviço %1").arg(service.join(QStringLiteral(" - ")));
    if (!cdsServicoDTVENDA->isNull())
        parts << tr("data %1").arg(cdsServicoDTVENDA->displayText());
    return parts.join(QStringLiteral(", "));
}

void TfrmCtrlVendaAnt::ValidaServico()
{
    const DataSetState state = cdsServico->state();
    if (state != DataSetState::Edit && state != DataSetState::Insert)
        return;
    if (EmptyString(cdsServicoCDSERVFILI->asString())) {
        cdsServicoCDSERVFILI->focusControl();
        MensErro(msgPadrao->Msg(QStringLiteral("Serv_n_Inf")), true);
    }
    cdsServicoCDSERVFILI->setAsString(Ajusta(cdsServicoCDSERVFILI->asString(), 5));
    // Asked every time, also for an unchanged code: the service may have been withdrawn.
    const QVariant answer = netCtrlVendaAnt->AppServer().call(
        ops::GetVdServico,
        QVariantList{cdsServicoCDFILIAL->asString(), cdsServicoCDSERVFILI->asString(),
                     cdsServicoCDCLIENTE->asString()});
    cdsVdServico->setData(PacketOf(CheckResultServ(answer, true, 0)));
    if (cdsVdServico->isEmpty()) {
        cdsServicoCDSERVFILI->focusControl();
        MensErro(msgPadrao->Msg(QStringLiteral("Serv_n_Cad")), true);
    }
    cdsServicoCDSERVFILI->setAsString(cdsVdServicoCDSERVFILI->asString());
    cdsServicoNMSERVICO->setAsString(cdsVdServicoNMSERVICO->asString());
}

void TfrmCtrlVendaAnt::ValidaVenda()
{
    // No date reads as 0, as a classic date-time would; a typed 30/12/1899 is that 0 too.
    const QDateTime D =
        cdsServicoDTVENDA->isNull() ? zeroDateTime() : cdsServicoDTVENDA->asDateTime();
    // The processing date of the branch shown, whole day, read anew at each check.
    auto P = [this] { return naiveDateTime(DataProc(medCdFilial->text()).date()); };
    Field* focus = nullptr;
    const QString key = RecusaVenda(D, cdsServicoQTREFEICAO->asFloat(), P, &focus);
    if (key.isEmpty())
        return;
    if (focus)
        focus->focusControl();
    MensErro(msgPadrao->Msg(key), true);
}

QString TfrmCtrlVendaAnt::RecusaVenda(const QDateTime& D, double quantidade,
                                      const std::function<QDateTime()>& P, Field** focus) const
{
    if (D == zeroDateTime()) {
        *focus = cdsServicoDTVENDA;
        return QStringLiteral("Data_n_Inf");
    }
    if (quantidade == 0) {
        *focus = cdsServicoQTREFEICAO;
        return QStringLiteral("Quant_n_inf");
    }
    const contract::DateWindow window{
        .afterBranch = cdsParamAPOS_FILIAL->asString(),
        .beforeBranch = cdsParamANTES_FILIAL->asString(),
        .afterGeneral = cdsParamAPOS_GERAL->asString(),
        .beforeGeneral = cdsParamANTES_GERAL->asString(),
        .afterBranchDays = wholeDays(cdsParamDIAS_APOS_FILIAL->value()),
        .beforeBranchDays = wholeDays(cdsParamDIAS_ANTES_FILIAL->value()),
        .afterGeneralDays = wholeDays(cdsParamDIAS_APOS_GERAL->value()),
        .beforeGeneralDays = wholeDays(cdsParamDIAS_ANTES_GERAL->value())};
    const auto shifted = [](const QDateTime& day, qint64 days) { return day.addDays(days); };
    switch (contract::dateWindowRefusal(window, D, P, shifted)) {
    case contract::DateRefusal::AfterProcessingDate:
        return QStringLiteral("Data_Mai");
    case contract::DateRefusal::BeforeProcessingDate:
        return QStringLiteral("Data_Men");
    case contract::DateRefusal::OutsideWindow:
        return QStringLiteral("Data_M");
    case contract::DateRefusal::None:
        break;
    }
    return {};
}

QString TfrmCtrlVendaAnt::TextoRecusa(const QString& answer) const
{
    return answer == QLatin1String("JA_CAD") ? msgPadrao->Msg(QStringLiteral("Venda_ja_Cad"))
                                             : answer;
}

void TfrmCtrlVendaAnt::cdsServicoAfterPost(ClientDataSet&)
{
    try {
        if (cdsServico->changeCount() != 0) {
            const QString answer = netCtrlVendaAnt->AppServer()
                                       .call(ops::SetVendaAntec,
                                             QVariantList{QVariant::fromValue(cdsServico->delta())})
                                       .toString();
            const QString refusal = TextoRecusa(answer);
            if (!refusal.isEmpty()) {
                // The invoice generation says it together with what became of its invoice.
                if (m_gravaNumerosNF)
                    throw Error(refusal);
                MensErro(refusal, true);
            }
        }
        cdsServico->mergeChangeLog();
    } catch (...) {
        // Whatever went wrong, the screen keeps what the server keeps: the invoice's
        // numbers are the server's own and already stored with the sale.
        if (m_gravaNumerosNF)
            cdsServico->mergeChangeLog();
        else
            cdsServico->cancelUpdates();
        dtsPadraoStateChange(dtsPadrao);
        throw;
    }
}

void TfrmCtrlVendaAnt::sbtVerificarClick(QObject*)
{
    // The refresh repeats the filter dialog's last load; before the dialog was ever shown
    // there is nothing to repeat.
    TfrmFiltroVendaAnt* filtro = Cli_ZEL04220::frmFiltroVendaAnt;
    if (!filtro)
        return;
    CarregaVendas(filtro->stCdFilial(), filtro->stCli(), filtro->depDataIni->GetDate(),
                  filtro->depDataFin->GetDate());
}

void TfrmCtrlVendaAnt::CarregaVendas(QString& cdFilial, QString& cli, const QDateTime& dataIni,
                                     const QDateTime& dataFin)
{
    QVariantList args{cdFilial, cli, dataIni, dataFin};
    const QVariant answer = netCtrlVendaAnt->AppServer().call(ops::GetCtrlVendaAntec, args);
    cdFilial = args.value(0, cdFilial).toString();
    cli = args.value(1, cli).toString();
    StatusBranch(cdFilial, cdFilial == medCdFilial->text() ? edtNmFilial->text() : QString());
    const QVariantList packets = CheckResultServ(answer, true, 0).toList();
    // In this order; a failing load leaves the datasets after it as they were.
    cdsCliente->setData(PacketOf(packets.value(0)));
    cdsServico->setData(PacketOf(packets.value(1)));
    cdsParam->setData(PacketOf(packets.value(2)));
}

void TfrmCtrlVendaAnt::btnGeraNFClick(QObject*)
{
    // Lets the generation's own edit through the lock on invoiced rows.
    boGeraNF = true;
    QVariantList numbers;
    try {
        const QVariant answer = netCtrlVendaAnt->AppServer().call(
            ops::GeraNF,
            QVariantList{cdsServicoCDFILIAL->asString(), cdsServicoCDCLIENTE->asString(),
                         cdsServicoCDSERVFILI->asString(), cdsServicoDTVENDA->asDateTime(),
                         cdsServicoNRAPURACFAT->asString()});
        numbers = CheckResultServ(answer, true, 0).toList();
        if (numbers.size() < 2)
            throw Error(tr("Resposta inválida do servidor de aplicação."));
        cdsServico->edit();
    } catch (...) {
        // Left set, the flag would let the next edit of any row, an invoiced one
        // included, pass the lock.
        boGeraNF = false;
        throw;
    }
    const QString nf = numbers.at(1).toString();
    cdsServicoNRNOTAFISCAL->setAsString(nf);
    cdsServicoNRAPURACFAT->setAsString(numbers.at(0).toString());
    // The post sends the row with its new numbers. The invoice exists whatever becomes of
    // that save: when it fails, the rows come back as the server holds them.
    const QScopedValueRollback numbersOnly(m_gravaNumerosNF, true);
    StatusMessage(tr("Nota fiscal %1 emitida.").arg(nf));
    try {
        cdsServico->post();
    } catch (const Error& e) {
        RecarregaAposGeraNF(nf, e.text());
    }
}

void TfrmCtrlVendaAnt::RecarregaAposGeraNF(const QString& nf, const QString& cause)
{
    const QString client = cdsClienteCDCLIENTE->asString();
    const QString run = cdsServicoNRAPURACFAT->asString();
    QString reloaded = tr("As vendas foram recarregadas do servidor.");
    try {
        sbtVerificarClick(sbtVerificar);
        cdsCliente->locate(QStringLiteral("CDCLIENTE"), client);
        cdsServico->locate(QStringLiteral("NRAPURACFAT"), run);
    } catch (const Error& e) {
        reloaded = tr("As vendas não puderam ser recarregadas: %1").arg(e.text());
    }
    MensErro(tr("A nota fiscal %1 foi gerada, mas a gravação da venda falhou: %2").arg(nf, cause) +
                 QLatin1Char(' ') + reloaded,
             false);
    throw NFGeradaSemGravacao(nf);
}

void TfrmCtrlVendaAnt::mnuCancelNFClick(QObject*)
{
    btnCancelNF->click();
}

void TfrmCtrlVendaAnt::btnCancelNFClick(QObject*)
{
    // "Não" is the answer Enter gives, as for a delete: an invoice is not cancelled by a key
    // pressed once too often. The question names the invoice.
    const QString invoice = cdsServicoNRNOTAFISCAL->asString();
    if (interaction().ask(MessageKind::Confirmation,
                          msgPadrao->Msg(QStringLiteral("CONF_CANCEL_NF")), mbYes | mbNo,
                          {mbNo, tr("Nota fiscal %1").arg(invoice)}) != mrYes)
        return;
    try {
        ActiveShowAvi(applicationMainWindow(this), 6,
                      msgPadrao->Msg(QStringLiteral("CANCELANDO_NF")));
        const QString run = cdsServicoNRAPURACFAT->asString();
        const QString branch = cdsServicoCDFILIAL->asString();
        const QString answer =
            netCtrlVendaAnt->AppServer().call(ops::CancelaNF, QVariantList{branch, run}).toString();
        DeactiveShowAvi();
        if (EmptyString(answer)) {
            MessageDlg(msgPadrao->Msg(QStringLiteral("CANCEL_NF_SUCESSO")),
                       MessageKind::Information, mbOK, 0);
            StatusMessage(tr("Nota fiscal %1 cancelada.").arg(invoice));
            RecarregaAposCancelNF();
            DeactiveShowAvi();
        } else if (answer.contains(QLatin1String("MSG_"))) {
            MensErro(msgPadrao->Msg(answer), true);
        } else {
            MensErro(answer, true);
        }
    } catch (...) {
        DeactiveShowAvi();
        throw;
    }
}

void TfrmCtrlVendaAnt::RecarregaAposCancelNF()
{
    const QString client = cdsClienteCDCLIENTE->asString();
    const QString run = cdsServicoNRAPURACFAT->asString();
    sbtVerificar->click();
    // Not found, a dataset stays where the reload left it. The client comes first: moving
    // to it filters the sale rows to its own.
    cdsCliente->locate(QStringLiteral("CDCLIENTE"), client);
    cdsServico->locate(QStringLiteral("NRAPURACFAT"), run);
}

} // namespace adv

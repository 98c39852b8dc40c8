#pragma once
// The advance-sale control screen: for one branch, a period and a choice of clients, the
// clients and the current client's advance-sale rows. This unit declares the screen's
// components, datasets, commands and catalogue; bindEvents gives each component's event
// member (onClick, afterScroll, onGetText, ...) a lambda that calls the handler of the
// form's name, so that a handler is found by the component and event it serves.

#include "errors.h"
#include "frmpadraogrid.h"

#include <QChar>
#include <QDateTime>

#include <functional>
#include <utility>

class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSplitter;

namespace adv {

class ClientDataSet;
class DataSource;
class Field;
class TADOIBQuery;
class TBtnPesquisa;
class TButtonFlat;
class TDBGrid;
class TDBGridColumn;
class TMaskEdit;
class TMenuItem;
class TNetConnection;
using TADOIBStringField = Field;

// Ends a generation whose invoice the server issued though the save of its numbers failed
// (the rows were reloaded and the person told): silent to the event's guard, as any abort,
// while a selection's summary still counts the invoice as issued.
class NFGeradaSemGravacao : public Abort
{
public:
    explicit NFGeradaSemGravacao(QString number) : nf(std::move(number)) {}
    ~NFGeradaSemGravacao() override;
    QString nf;
};

class TfrmCtrlVendaAnt : public TfrmPadraoGrid
{
    Q_OBJECT
public:
    // Build it with createForm<TfrmCtrlVendaAnt>(owner), which runs FormCreate.
    explicit TfrmCtrlVendaAnt(QWidget* owner = nullptr);
    ~TfrmCtrlVendaAnt() override;

    // Components, in declaration order; each one's objectName is its name here.
    TNetConnection* netCtrlVendaAnt = nullptr;
    QFrame* pnlCliente = nullptr;
    QSplitter* splCliente = nullptr; // between the client band and the sale rows
    QScrollArea* ScrollBox1 = nullptr;
    TDBGrid* dbgCliente = nullptr;
    QFrame* Panel2 = nullptr;
    TADOIBQuery* qryFilial = nullptr;
    TADOIBStringField* qryFilialCDFILIAL = nullptr;
    TADOIBStringField* qryFilialNMFILIAL = nullptr;
    // Kept for the screen's model: the branch query's other columns, which nothing reads.
    TADOIBStringField* qryFilialIDCNTRRESC = nullptr;
    TADOIBStringField* qryFilialCDEMPRESA = nullptr;
    TADOIBStringField* qryFilialCDINSCMUNI = nullptr;
    TADOIBStringField* qryFilialCDINSCESTA = nullptr;
    DataSource* dtsFilial = nullptr;
    TButtonFlat* btnGeraNF = nullptr;
    TButtonFlat* btnFiltro = nullptr;
    ClientDataSet* cdsCliente = nullptr;
    ClientDataSet* cdsServico = nullptr;
    DataSource* dtsCliente = nullptr;
    Field* cdsClienteCDFILIAL = nullptr;
    Field* cdsClienteCDCLIENTE = nullptr;
    Field* cdsClienteNRINSJURCLIE = nullptr;
    Field* cdsClienteNMRAZSOCCLIE = nullptr;
    Field* cdsServicoCDFILIAL = nullptr;
    Field* cdsServicoCDCLIENTE = nullptr;
    Field* cdsServicoNMRAZSOCCLIE = nullptr;
    Field* cdsServicoCDSERVFILI = nullptr;
    Field* cdsServicoNMSERVICO = nullptr;
    Field* cdsServicoDTVENDA = nullptr;
    Field* cdsServicoQTREFEICAO = nullptr;
    Field* cdsServicoNRNOTAFISCAL = nullptr;
    Field* cdsClienteIDTPIJURCLIE = nullptr;
    Field* cdsServicoIDTPIJURCLIE = nullptr;
    TMenuItem* mnuFiltro = nullptr;
    TMenuItem* mnuGeraNF = nullptr;
    ClientDataSet* cdsVdServico = nullptr;
    DataSource* dtsVdServico = nullptr;
    Field* cdsVdServicoCDSERVFILI = nullptr;
    Field* cdsVdServicoNMSERVICO = nullptr;
    QLabel* lblFilial = nullptr;
    TMaskEdit* medCdFilial = nullptr;
    TBtnPesquisa* btpFilial = nullptr;
    QLineEdit* edtNmFilial = nullptr;
    // Kept for the screen's model; no operation fills or reads it (the server tells a sale
    // recorded twice).
    ClientDataSet* cdsVdVenda = nullptr;
    Field* cdsVdVendaCDFILIAL = nullptr;
    Field* cdsVdVendaCDCLIENTE = nullptr;
    Field* cdsVdVendaCDSERVFILI = nullptr;
    Field* cdsVdVendaDTVENDA = nullptr;
    Field* cdsServicoNRAPURACFAT = nullptr;
    TMenuItem* N1 = nullptr;
    ClientDataSet* cdsParam = nullptr;
    Field* cdsParamAPOS_FILIAL = nullptr;
    Field* cdsParamANTES_FILIAL = nullptr;
    Field* cdsParamAPOS_GERAL = nullptr;
    Field* cdsParamANTES_GERAL = nullptr;
    Field* cdsParamDIAS_APOS_FILIAL = nullptr;
    Field* cdsParamDIAS_ANTES_FILIAL = nullptr;
    Field* cdsParamDIAS_APOS_GERAL = nullptr;
    Field* cdsParamDIAS_ANTES_GERAL = nullptr;
    TButtonFlat* btnCancelNF = nullptr;
    TMenuItem* mnuCancelNF = nullptr;
    TMenuItem* mnuImprimir = nullptr; // the print button's item, for its key (Ctrl+P)

    // Screen start, branch choice and client navigation.
    void FormCreate() override;
    void netCtrlVendaAntBeforeConnect(QObject* sender);
    void medCdFilialChange(QObject* sender);
    void medCdFilialExit(QObject* sender);
    void btpFilialBeforePesq(QObject* sender, bool& proceed);
    void btpFilialAfterPesq(QObject* sender);
    void Panel2Enter(QObject* sender);
    void Panel2Exit(QObject* sender);
    void btnFiltroClick(QObject* sender);
    void nbkFiltroEnter(QObject* sender); // bound to no component
    void nbkFiltroExit(QObject* sender);  // bound to no component
    void pnlClienteEnter(QObject* sender);
    void cdsClienteBeforeInsert(ClientDataSet& dataSet);
    void cdsClienteBeforeScroll(ClientDataSet& dataSet);
    void cdsClienteAfterScroll(ClientDataSet& dataSet);
    void cdsClienteNRINSJURCLIEGetText(Field& sender, QString& text, bool displayText);

    // Report screen.
    void sbtImprimirClick(QObject* sender) override;

    // Command state.
    void dtsPadraoStateChange(QObject* sender) override;
    void panDbgPadraoEnter(QObject* sender);
    void cdsServicoAfterScroll(ClientDataSet& dataSet);
    void Habilita(bool incluir, bool alterar, bool excluir, bool procurar, bool verificar,
                  bool confirmar, bool cancelar, bool geraNF);

    // Sale-row editing and validation.
    void dbgPadraoKeyPress(QObject* sender, QChar& key) override;
    void dbgPadraoColExit(QObject* sender);
    void dbgPadraoEditButtonClick(QObject* sender);
    void dbgPadraoTitleClick(TDBGridColumn* column);
    void cdsServicoDTVENDASetText(Field& sender, const QString& text);
    void cdsServicoCDSERVFILIChange(Field& sender);
    void cdsServicoNewRecord(ClientDataSet& dataSet);
    void cdsServicoBeforeEdit(ClientDataSet& dataSet);
    void cdsServicoBeforePost(ClientDataSet& dataSet);
    void sbtIncluirClick(QObject* sender) override;
    void sbtAlterarClick(QObject* sender) override;
    void sbtExcluirClick(QObject* sender) override;
    // The sale row that the base form's questions name: its service and date.
    QString rowDescription() const override;
    void ValidaServico();
    void ValidaVenda();
    // The first of ValidaVenda's checks that a sale of date D (0: none) and that quantity
    // fails: its catalogue key and, in `focus`, the cell a person corrects (left alone for
    // the date window); "" when it passes. P gives the processing date when a check needs it.
    QString RecusaVenda(const QDateTime& D, double quantidade, const std::function<QDateTime()>& P,
                        Field** focus) const;
    // Whether the quantity cell takes the character (the key filter's rule).
    static bool QuantidadeAceita(QChar c);

    // Saving and refreshing.
    void cdsServicoAfterPost(ClientDataSet& dataSet);
    // A save's answer as the user reads it ("JA_CAD" by its catalogue text).
    QString TextoRecusa(const QString& answer) const;
    void sbtVerificarClick(QObject* sender) override;
    // Loads the clients, sale rows and date-window parameters of a period, as the filter
    // dialog's confirmation and the refresh do. The branch code and the client choice go
    // by reference: they take what the server hands back.
    void CarregaVendas(QString& cdFilial, QString& cli, const QDateTime& dataIni,
                       const QDateTime& dataFin);

    // Invoices.
    void btnGeraNFClick(QObject* sender);
    void btnCancelNFClick(QObject* sender);
    void mnuCancelNFClick(QObject* sender);

    // Work in bulk (Cli_ZEL04200_lote.cpp): rows pasted from a spreadsheet for the current
    // client, checked as typed rows are, previewed, and saved in batches.
    TMenuItem* mnuColarLinhas = nullptr;
    QLabel* lblTotais = nullptr; // the current client's meals, all and not yet invoiced
    void AtualizaTotais();
    void mnuColarLinhasClick(QObject* sender);
    // Pastes `text` as mnuColarLinhasClick pastes the clipboard's.
    void ColarLinhas(const QString& text);
    // The generate command: the single row's generation (btnGeraNFClick), or, with several
    // rows marked in the sale grid, one question and then each row's generation in turn,
    // ending with the numbers issued and each refused row with its reason.
    void GeraNFSelecao(QObject* sender);

private:
    void createComponents();
    void createBulkCommands();
    void HabilitaLote(bool incluir);
    void configureGrids();
    void bindEvents();
    // The empty-branch check of leaving the branch panel and of the filter command.
    void requireBranch();
    // After a cancelled invoice: the reload, then the same client and sale row again.
    void RecarregaAposCancelNF();
    // The generation's save failed after the server had issued the invoice.
    void RecarregaAposGeraNF(const QString& nf, const QString& cause);

    bool boGeraNF = false;
    bool m_gravaNumerosNF = false; // the post under way brings the invoice's numbers
    bool m_filterDeclined = false; // the filter command's dialog was closed unconfirmed
};

namespace Cli_ZEL04200 {
extern TfrmCtrlVendaAnt* frmCtrlVendaAnt; // the one instance; null until IniProc creates it
extern bool boIdCriado;                   // the instance has been created
void Initialization();
} // namespace Cli_ZEL04200

} // namespace adv

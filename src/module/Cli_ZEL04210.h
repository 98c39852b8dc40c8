#pragma once
// The report parameter screen: which branches, clients and services the advance-sale
// report covers, and its period. It keeps the three selections ("T" for all, otherwise the
// list picked) and fills the report query's parameters when the report designer asks for
// them. Made anew at each opening, so every opening starts from the defaults.

#include "frmdadosgerrel.h"

#include "dialogparts.h"

#include <QString>
#include <QVariantHash>

#include <optional>

class QGroupBox;
class QLabel;
class QRadioButton;

namespace adv {

class ClientDataSet;
class DataSource;
class Field;
class TADOIBQuery;
class TBtnPesquisa;
class TDateEditPlus;
class TMenuItem;
using TADOIBStringField = Field;

class TfrmRelCtrlVendaAnt : public TfrmDadosGerRel,
                            public DialogParts::PeriodHandlers<TfrmRelCtrlVendaAnt>
{
    Q_OBJECT
public:
    // Build it with createForm<TfrmRelCtrlVendaAnt>(owner), which runs FormCreate.
    explicit TfrmRelCtrlVendaAnt(QWidget* owner = nullptr);
    ~TfrmRelCtrlVendaAnt() override;

    // Components; each one's objectName is its name here.
    QLabel* lblFilial = nullptr;
    QRadioButton* rbtTodosFili = nullptr;
    QRadioButton* rbtListaFili = nullptr;
    TBtnPesquisa* sbtPesqFili = nullptr;
    QGroupBox* grbData = nullptr;
    QLabel* Label62 = nullptr;
    QLabel* Label65 = nullptr;
    TDateEditPlus* depDataIni = nullptr;
    TDateEditPlus* depDataFin = nullptr;
    QGroupBox* grbCli = nullptr;
    QRadioButton* rbtTodosCli = nullptr;
    QRadioButton* rbtListaCli = nullptr;
    TBtnPesquisa* sbtPesqCli = nullptr;
    QGroupBox* grbServico = nullptr;
    QRadioButton* rbtTodosServ = nullptr;
    QRadioButton* rbtListaServ = nullptr;
    TBtnPesquisa* sbtPesqServ = nullptr;
    TADOIBQuery* qryFilial = nullptr;
    TADOIBStringField* qryFilialCDFILIAL = nullptr;
    TADOIBStringField* qryFilialNMFILIAL = nullptr;
    DataSource* dtsFilial = nullptr;
    ClientDataSet* cdsFiltroCliente = nullptr;
    Field* cdsFiltroClienteCDFILICLI = nullptr; // the pick's key, used by its name only
    Field* cdsFiltroClienteIDMARCADO = nullptr;
    Field* cdsFiltroClienteCDFILIAL = nullptr;
    Field* cdsFiltroClienteCDCLIENTE = nullptr;
    Field* cdsFiltroClienteIDTPIJURCLIE = nullptr;
    Field* cdsFiltroClienteNRINSJURCLIE = nullptr;
    Field* cdsFiltroClienteNMRAZSOCCLIE = nullptr;
    Field* cdsFiltroClienteNMFANTCLIE = nullptr;
    DataSource* dtsCliente = nullptr;
    ClientDataSet* cdsServico = nullptr;
    Field* cdsServicoIDMARCADO = nullptr;
    Field* cdsServicoCDSERVFILI = nullptr;
    Field* cdsServicoNMSERVICO = nullptr;
    DataSource* dtsServico = nullptr;

    // The selections in the form the report query's parameters take them; read by tests and
    // the pick handlers.
    const QString& stFili() const { return m_stFili; }
    const QString& stCli() const { return m_stCli; }
    const QString& stServ() const { return m_stServ; }
    const QString& stFiliCli() const { return m_stFiliCli; }
    const QString& stPesqCli() const { return m_stPesqCli; }

    void FormCreate() override;
    void FormClose(QObject* sender, CloseAction& action) override;
    void rbtTodosFiliClick(QObject* sender);
    void rbtListaFiliClick(QObject* sender);
    void rbtTodosCliClick(QObject* sender);
    void rbtListaCliClick(QObject* sender);
    void rbtTodosServClick(QObject* sender);
    void rbtListaServClick(QObject* sender);
    // depDataIniExit, depDataFinExit, grbDataExit: the period group's (PeriodHandlers).
    void sbtPesqFiliClick(QObject* sender);
    void sbtPesqCliClick(QObject* sender);
    void sbtPesqServClick(QObject* sender);
    void rpddPadraoBeforeGetQueryParams(TReportParams& params, bool& handled);
    void cdsFiltroClienteNRINSJURCLIEGetText(Field& sender, QString& text, bool displayText);

    // The period check: a final date before the initial one is refused.
    void Vd_Datas();

    // Splits a client pick string (a leading character, then each chosen branch code
    // immediately followed by the client code and "_") into the client codes and their
    // branch codes, each followed by "_". A remainder of 4 characters or fewer is ignored.
    static void splitClientPick(const QString& pick, QString& clients, QString& branches);

    // The cursor to the first control that takes entries, where typing starts.
    void focusFirstControl();

    // Takes the control screen's choice (Cli_ZEL04210_controle.cpp): the branch it shows,
    // the filter dialog's period and its current client, each a "Lista" of one.
    TMenuItem* mnuEscolhaControle = nullptr;
    void mnuEscolhaControleClick(QObject* sender);
    // Named choices of the operator (the screen's options, selections and period), kept
    // in the local settings beside the remembered layouts: save, pick to fill the screen,
    // delete.
    TMenuItem* mnuSalvarEscolha = nullptr;
    TMenuItem* mnuUsarEscolha = nullptr;
    TMenuItem* mnuExcluirEscolha = nullptr;
    void mnuSalvarEscolhaClick(QObject* sender);
    void mnuUsarEscolhaClick(QObject* sender);
    void mnuExcluirEscolhaClick(QObject* sender);

private:
    void createComponents();
    void bindEvents();
    void createControlCommands();
    void HabilitaEscolhas();
    QVariantHash EscolhaAtual() const;
    std::optional<QString> EscolhaSalva(const QString& title); // picked from the list

    QString m_stFili;
    QString m_stCli;
    QString m_stServ;
    QString m_stFiliCli;
    QString m_stPesqCli;
};

namespace Cli_ZEL04210 {
extern TfrmRelCtrlVendaAnt* frmRelCtrlVendaAnt; // the open instance; null when none
extern bool boIdCriado;                         // an instance exists; this unit's own flag
void Initialization();
} // namespace Cli_ZEL04210

// Creates the report screen if needed, shows it modally and returns when it closes.
void CriaRelVendaAnt();

} // namespace adv

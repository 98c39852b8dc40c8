#pragma once
// The report parameter screen: which branches, clients and services the advance-sale
// report covers, and its period. It keeps the three selections ("T" for all, otherwise the
// list picked) and fills the report query's parameters when the report designer asks for
// them. Made anew at each opening, so every opening starts from the defaults.

#include "frmdadosgerrel.h"

#include <QString>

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
using TADOIBStringField = Field;

class TfrmRelCtrlVendaAnt : public TfrmDadosGerRel
{
    Q_OBJECT
public:
    // Build it with createForm<TfrmRelCtrlVendaAnt>(owner), which runs FormCreate.
    explicit TfrmRelCtrlVendaAnt(QWidget* owner = nullptr);
    ~TfrmRelCtrlVendaAnt() override;

    // Components; each one's objectName is its name here.
    QLabel* lblFilial;
    QRadioButton* rbtTodosFili;
    QRadioButton* rbtListaFili;
    TBtnPesquisa* sbtPesqFili;
    QGroupBox* grbData;
    QLabel* Label62;
    QLabel* Label65;
    TDateEditPlus* depDataIni;
    TDateEditPlus* depDataFin;
    QGroupBox* grbCli;
    QRadioButton* rbtTodosCli;
    QRadioButton* rbtListaCli;
    TBtnPesquisa* sbtPesqCli;
    QGroupBox* grbServico;
    QRadioButton* rbtTodosServ;
    QRadioButton* rbtListaServ;
    TBtnPesquisa* sbtPesqServ;
    TADOIBQuery* qryFilial;
    TADOIBStringField* qryFilialCDFILIAL;
    TADOIBStringField* qryFilialNMFILIAL;
    DataSource* dtsFilial;
    ClientDataSet* cdsFiltroCliente;
    Field* cdsFiltroClienteCDFILICLI;
    Field* cdsFiltroClienteIDMARCADO;
    Field* cdsFiltroClienteCDFILIAL;
    Field* cdsFiltroClienteCDCLIENTE;
    Field* cdsFiltroClienteIDTPIJURCLIE;
    Field* cdsFiltroClienteNRINSJURCLIE;
    Field* cdsFiltroClienteNMRAZSOCCLIE;
    Field* cdsFiltroClienteNMFANTCLIE;
    DataSource* dtsCliente;
    ClientDataSet* cdsServico;
    Field* cdsServicoIDMARCADO;
    Field* cdsServicoCDSERVFILI;
    Field* cdsServicoNMSERVICO;
    DataSource* dtsServico;

    // The selections as the report will get them; read by tests and the pick handlers.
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
    void depDataIniExit(QObject* sender);
    void depDataFinExit(QObject* sender);
    void grbDataExit(QObject* sender);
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

private:
    void createComponents();
    void bindEvents();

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

#pragma once
// The filter dialog: a period and a choice of clients (all, or a picked list) for the
// control screen's branch, and the load of the control screen's clients, sale rows and
// date-window parameters for that choice. Created once, only hidden when it closes: the
// control screen's refresh reads its branch, client choice and dates later.

#include "frmrotigeral.h"

#include "dialogparts.h"

#include <QString>

class QGroupBox;
class QLabel;
class QRadioButton;

namespace adv {

class ClientDataSet;
class DataSource;
class Field;
class TBtnPesquisa;
class TDateEditPlus;

class TfrmFiltroVendaAnt : public TfrmRotiGeral,
                           public DialogParts::PeriodHandlers<TfrmFiltroVendaAnt>
{
    Q_OBJECT
public:
    // Build it with createForm<TfrmFiltroVendaAnt>(owner), which runs FormCreate.
    explicit TfrmFiltroVendaAnt(QWidget* owner = nullptr);
    ~TfrmFiltroVendaAnt() override;

    // Components; each one's objectName is its name here.
    QGroupBox* grbData = nullptr;
    QLabel* lblDataIni = nullptr;
    QLabel* lblDataFin = nullptr;
    TDateEditPlus* depDataIni = nullptr;
    TDateEditPlus* depDataFin = nullptr;
    QGroupBox* grbServ = nullptr;
    QRadioButton* rbtTodos = nullptr;
    QRadioButton* rbtLista = nullptr;
    TBtnPesquisa* sbtPesqCli = nullptr;
    ClientDataSet* cdsFiltroCliente = nullptr;
    Field* cdsFiltroClienteIDMARCADO = nullptr;
    Field* cdsFiltroClienteCDFILIAL = nullptr;
    Field* cdsFiltroClienteCDCLIENTE = nullptr;
    Field* cdsFiltroClienteIDTPIJURCLIE = nullptr;
    Field* cdsFiltroClienteNRINSJURCLIE = nullptr;
    Field* cdsFiltroClienteNMRAZSOCCLIE = nullptr;
    Field* cdsFiltroClienteNMFANTCLIE = nullptr;
    DataSource* dtsCliente = nullptr;

    // The choice of the last showing, as the refresh passes it to the server. Both travel
    // by reference there, so the refresh writes back what the server hands back.
    QString& stCdFilial() { return m_stCdFilial; }
    const QString& stCdFilial() const { return m_stCdFilial; }
    QString& stCli() { return m_stCli; } // "T": all clients; "": "Lista" without a pick
    const QString& stCli() const { return m_stCli; }

    void FormCreate() override;
    void FormActivate(QObject* sender) override;
    void FormClose(QObject* sender, CloseAction& action) override;
    void rbtTodosClick(QObject* sender);
    void rbtListaClick(QObject* sender);
    // depDataIniExit, depDataFinExit, grbDataExit: the period group's (PeriodHandlers).
    void sbtPesqCliClick(QObject* sender);
    void sbtConfirmaClick(QObject* sender) override;
    void cdsFiltroClienteNRINSJURCLIEGetText(Field& sender, QString& text, bool displayText);

    // The period check: a final date before the initial one is refused.
    void Vd_Datas();

private:
    void createComponents();
    void bindEvents();

    QString m_stCdFilial;
    QString m_stCli;
};

namespace Cli_ZEL04220 {
extern TfrmFiltroVendaAnt* frmFiltroVendaAnt; // the one instance; null until CriaFiltro
extern bool boConfirma; // a confirmation passed the dialog's checks since the last showing
void Initialization();
} // namespace Cli_ZEL04220

// Creates the filter dialog on first use, shows it modally and returns boConfirma.
bool CriaFiltro();

} // namespace adv

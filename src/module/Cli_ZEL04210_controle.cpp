// The report screen's command that takes what the control screen shows: its branch, the
// filter dialog's period and the current client, each a "Lista" of one, as if they had
// been picked here. The screen's own defaults and checks stay as they are.

#include "Cli_ZEL04210.h"

#include "Cli_ZEL04200.h"
#include "Cli_ZEL04220.h"
#include "clientdataset.h"
#include "dateeditplus.h"
#include "field.h"
#include "maskedit.h"
#include "menuitem.h"
#include "messages.h"
#include "routines.h"
#include "usercontext.h"

#include <QMenu>
#include <QRadioButton>

namespace adv {

void TfrmRelCtrlVendaAnt::createControlCommands()
{
    mnuEscolhaControle = new TMenuItem(this, QStringLiteral("mnuEscolhaControle"),
                                       tr("Escolha do &controle"), scCtrl + 'L');
    mnuEscolhaControle->setHint(
        tr("A filial, o período e o cliente que o controle de venda antecipada mostra"));
    mnuEscolhaControle->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    mnuEscolhaControle->onClick = [this](QObject* s) { mnuEscolhaControleClick(s); };
    addAction(mnuEscolhaControle);
    mnuRelatorio->addSeparator();
    mnuRelatorio->addAction(mnuEscolhaControle);
}

void TfrmRelCtrlVendaAnt::mnuEscolhaControleClick(QObject*)
{
    TfrmCtrlVendaAnt* control = Cli_ZEL04200::frmCtrlVendaAnt;
    if (!control)
        return;
    // The branch shown, unless the module works on the processing branch alone.
    const QString branch = Ajusta(control->medCdFilial->text(), 4);
    if (!ModuFili()) {
        if (EmptyString(branch))
            MensErro(msgPadrao->Msg(QStringLiteral("Filial_inf")), true);
        rbtListaFili->setChecked(true);
        m_stFili = QStringLiteral("_") + branch + QStringLiteral("_");
        m_stFiliCli = m_stFili;
        if (m_stCli != QLatin1String("T"))
            m_stCli.clear();
    }
    // The period the rows on the control screen were loaded for.
    if (TfrmFiltroVendaAnt* filtro = Cli_ZEL04220::frmFiltroVendaAnt) {
        depDataIni->SetDate(filtro->depDataIni->GetDate());
        depDataFin->SetDate(filtro->depDataFin->GetDate());
    }
    // The current client, as a client pick of that one client leaves it.
    ClientDataSet* clients = control->cdsCliente;
    if (clients->active() && !clients->isEmpty()) {
        rbtListaCli->setChecked(true);
        m_stPesqCli = QStringLiteral("_") + control->cdsClienteCDFILIAL->asString() +
                      control->cdsClienteCDCLIENTE->asString() + QStringLiteral("_");
        splitClientPick(m_stPesqCli, m_stCli, m_stFiliCli);
        if (m_stServ != QLatin1String("T"))
            m_stServ.clear();
    }
}

} // namespace adv

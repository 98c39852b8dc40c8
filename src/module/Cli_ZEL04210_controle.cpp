// The report screen's commands beyond its own: one takes what the control screen shows
// (its branch, the filter dialog's period and the current client, each a "Lista" of one,
// as if they had been picked here); the others keep the screen's choices under a name for
// the operator and fill the screen from one of them. The screen's own defaults and checks
// stay as they are.

#include "Cli_ZEL04210.h"

#include "Cli_ZEL04200.h"
#include "Cli_ZEL04220.h"
#include "clientdataset.h"
#include "dateeditplus.h"
#include "declarecontrols.h"
#include "field.h"
#include "interaction.h"
#include "layoutmemory.h"
#include "maskedit.h"
#include "menuitem.h"
#include "messages.h"
#include "routines.h"
#include "usercontext.h"

#include <QMenu>
#include <QRadioButton>
#include <QVariantHash>

namespace adv {

void TfrmRelCtrlVendaAnt::createControlCommands()
{
    // In the Relatório menu after a separator; their keys act while the screen has the focus.
    const auto reportMenu = [this](QObject* i) {
        auto* item = static_cast<QAction*>(i);
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(item);
        mnuRelatorio->addAction(item);
    };
    mnuRelatorio->addSeparator();
    using enum ControlKind;
    using F = TfrmRelCtrlVendaAnt;
    // clang-format off
    declareControls(*this, {
        {.name = u"mnuEscolhaControle", .kind = MenuItem, .caption = tr("Escolha do &controle"),
         .at = {.by = reportMenu},
         .hint = tr("A filial, o período e o cliente que o controle de venda antecipada mostra"),
         .shortCut = scCtrl + 'L', .onClick = &F::mnuEscolhaControleClick,
         .into = &mnuEscolhaControle},
        {.name = u"mnuSalvarEscolha", .kind = MenuItem, .caption = tr("&Salvar escolha..."),
         .at = {.by = reportMenu}, .shortCut = scCtrl + 'G',
         .onClick = &F::mnuSalvarEscolhaClick, .into = &mnuSalvarEscolha},
        {.name = u"mnuUsarEscolha", .kind = MenuItem, .caption = tr("&Usar escolha salva..."),
         .at = {.by = reportMenu}, .shortCut = scCtrl + 'U',
         .onClick = &F::mnuUsarEscolhaClick, .into = &mnuUsarEscolha},
        {.name = u"mnuExcluirEscolha", .kind = MenuItem,
         .caption = tr("E&xcluir escolha salva..."), .at = {.by = reportMenu},
         .shortCut = scCtrl + scShift + 'U', .onClick = &F::mnuExcluirEscolhaClick,
         .into = &mnuExcluirEscolha},
    });
    // clang-format on
    HabilitaEscolhas();
}

void TfrmRelCtrlVendaAnt::HabilitaEscolhas()
{
    // Kept in the operator's local settings, which the host names (none in tests unless
    // they name one).
    const bool kept = !layoutFile().isEmpty();
    const bool any = kept && !presetNames(this).isEmpty();
    mnuSalvarEscolha->setEnabled(kept);
    mnuUsarEscolha->setEnabled(any);
    mnuExcluirEscolha->setEnabled(any);
}

QVariantHash TfrmRelCtrlVendaAnt::EscolhaAtual() const
{
    auto option = [](const QRadioButton* list) {
        return list->isChecked() ? QStringLiteral("Lista") : QStringLiteral("Todos");
    };
    return {{QStringLiteral("filial"), option(rbtListaFili)},
            {QStringLiteral("stFili"), m_stFili},
            {QStringLiteral("cliente"), option(rbtListaCli)},
            {QStringLiteral("stCli"), m_stCli},
            {QStringLiteral("stFiliCli"), m_stFiliCli},
            {QStringLiteral("stPesqCli"), m_stPesqCli},
            {QStringLiteral("servico"), option(rbtListaServ)},
            {QStringLiteral("stServ"), m_stServ},
            {QStringLiteral("dataIni"), depDataIni->GetDate().date().toString(Qt::ISODate)},
            {QStringLiteral("dataFin"), depDataFin->GetDate().date().toString(Qt::ISODate)}};
}

std::optional<QString> TfrmRelCtrlVendaAnt::EscolhaSalva(const QString& title)
{
    ClientDataSet names(this, QStringLiteral("cdsEscolhas"));
    names.addField(QStringLiteral("NOME"), FieldType::String, 60)->setDisplayLabel(tr("Nome"));
    Packet rows({{QStringLiteral("NOME"), FieldType::String, 60}});
    for (const QString& name : presetNames(this))
        rows.appendRow({name});
    names.setData(rows);
    const std::optional<int> row = interaction().pickOne(names, title);
    if (!row)
        return std::nullopt;
    names.setRecNo(*row);
    return names.fieldByName(u"NOME")->asString();
}

void TfrmRelCtrlVendaAnt::mnuSalvarEscolhaClick(QObject*)
{
    const std::optional<QString> typed =
        interaction().askText(tr("Salvar escolha"), tr("Nome da escolha:"), QString());
    const QString name = typed ? typed->trimmed() : QString();
    if (name.isEmpty())
        return;
    if (presetNames(this).contains(name) &&
        interaction().ask(MessageKind::Confirmation, tr("Substituir a escolha \"%1\"?").arg(name),
                          mbYes | mbNo) != mrYes)
        return;
    savePreset(this, name, EscolhaAtual());
    HabilitaEscolhas();
}

void TfrmRelCtrlVendaAnt::mnuUsarEscolhaClick(QObject*)
{
    const std::optional<QString> name = EscolhaSalva(tr("Usar escolha salva"));
    if (!name)
        return;
    const QVariantHash v = loadPreset(this, *name);
    auto text = [&v](const char* key) { return v.value(QString::fromLatin1(key)).toString(); };
    auto choose = [&](const char* key, QRadioButton* all, QRadioButton* list) {
        // Checking an option runs its handler, as a click would; the strings come after.
        (text(key) == QLatin1String("Lista") ? list : all)->setChecked(true);
    };
    // The branch stays the processing branch when the module works on that one alone.
    if (!ModuFili()) {
        choose("filial", rbtTodosFili, rbtListaFili);
        m_stFili = text("stFili");
    }
    choose("cliente", rbtTodosCli, rbtListaCli);
    m_stCli = text("stCli");
    m_stFiliCli = text("stFiliCli");
    m_stPesqCli = text("stPesqCli");
    choose("servico", rbtTodosServ, rbtListaServ);
    m_stServ = text("stServ");
    for (auto [edit, key] : {std::pair{depDataIni, "dataIni"}, std::pair{depDataFin, "dataFin"}})
        if (const QDate d = QDate::fromString(text(key), Qt::ISODate); d.isValid())
            edit->SetDate(naiveDateTime(d));
}

void TfrmRelCtrlVendaAnt::mnuExcluirEscolhaClick(QObject*)
{
    const std::optional<QString> name = EscolhaSalva(tr("Excluir escolha salva"));
    if (!name ||
        interaction().ask(MessageKind::Confirmation, tr("Excluir a escolha \"%1\"?").arg(*name),
                          mbYes | mbNo) != mrYes)
        return;
    removePreset(this, *name);
    HabilitaEscolhas();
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

/*
 * Builds a maintenance screen around one data source: a menu and tool bar of commands, a grid on a
 * page, and a bottom bar with a navigator. The constructor creates and wires everything;
 * afterwards each command goes to a handler that acts on the data set currently attached to the
 * source, or does nothing when there is none open. State changes of the source come back to enable
 * or disable the commands. Closing passes through the pending-entry check first, and a close
 * normally hides the screen, so that its size and last search serve the next showing.
 */
#include "frmpadraogrid.h"

#include "buttons.h"
#include "clientdataset.h"
#include "errors.h"
#include "interaction.h"
#include "menuitem.h"
#include "messages.h"

#include "dbgrid.h"
#include "dbnavigator.h"
#include "dbtext.h"
#include "geometry.h"
#include "layoutmemory.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace adv {

namespace {

// Gives the bars their common raised look; the object name is set so that the frame can be found
// by it.
QFrame* panel(QWidget* parent, const QString& name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

} // namespace

// The font is copied from the label, made bold and set back, so family and size stay those the
// label already had.
QLabel* Internal::newCodeLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

TfrmPadraoGrid::TfrmPadraoGrid(QWidget* parent, const QString& componentName) : QWidget(parent)
{
    setObjectName(componentName);
    resize(scaled(QSize(720, 540)));

    // Two message stores: msgPadrao starts empty here for a screen's own texts, while
    // msgMensagensPadroes holds the base's. The delete command looks in the first before it falls
    // back on the second.
    msgPadrao = new TMessages(this, QStringLiteral("msgPadrao"));
    msgMensagensPadroes = new TMessages(this, QStringLiteral("msgMensagensPadroes"));
    // Each entry is a key, a bar and the text. The keys are looked up by Msg further down and must
    // stay as they are; only the text part goes through translation.
    msgMensagensPadroes->setMessages({
        QStringLiteral("Excl|") +
            QCoreApplication::translate("frmpadraogrid", "Confirma exclusão?"),
        QStringLiteral("Procurar|") + QCoreApplication::translate("frmpadraogrid", "Procurar"),
        QStringLiteral("Procurar_Prompt|") +
            QCoreApplication::translate("frmpadraogrid", "Texto a procurar:"),
        QStringLiteral("Nao_Encontrado|") +
            QCoreApplication::translate("frmpadraogrid", "Texto não encontrado."),
        QStringLiteral("Sem_Ajuda|") +
            QCoreApplication::translate("frmpadraogrid", "Não há ajuda disponível para esta tela."),
        QStringLiteral("Salvar_Pendente|") +
            QCoreApplication::translate("frmpadraogrid",
                                        "Há um registro sendo incluído ou alterado. "
                                        "Deseja salvá-lo?"),
    });
    psdConfigurar = new QObject(this);
    psdConfigurar->setObjectName(QStringLiteral("psdConfigurar"));
    prdImprimir = new QObject(this);
    prdImprimir->setObjectName(QStringLiteral("prdImprimir"));

    // Made before the grid and the navigator, which are both attached to it below.
    dtsPadrao = new DataSource(this, QStringLiteral("dtsPadrao"));
    // The handler dereferences the menu items and tool buttons, which are created only further
    // down. Nothing may change the source's state until they exist.
    dtsPadrao->onStateChange = [this](DataSource& source) { dtsPadraoStateChange(&source); };

    m_formLayout = new QVBoxLayout(this);
    m_formLayout->setContentsMargins(0, 0, 0, 0);
    m_formLayout->setSpacing(0);

    // Menu. The items' shortcuts avoid the keys the grid uses itself (Insert, Escape,
    // Ctrl+Delete) and the function keys the module's screens take (F6, F8, F10); down the
    // base's items they go up, so that the menu reads F2 to F5, F7, then F11 and F12.
    mnuMenu = new QMenuBar(this);
    mnuMenu->setObjectName(QStringLiteral("mnuMenu"));
    m_formLayout->setMenuBar(mnuMenu);
    mnuManutencao = mnuMenu->addMenu(QCoreApplication::translate("frmpadraogrid", "&Manutenção"));
    mnuManutencao->setObjectName(QStringLiteral("mnuManutencao"));
    // The commands: a tool button each and, for the maintenance ones, a menu item. Buttons
    // and menu items run the same handlers, looked up virtually at each click.
    using Handler = void (TfrmPadraoGrid::*)(QObject*);
    // One row describes one command. The button and item fields point at the form's own members,
    // which the two loops below fill in, so a new command needs a row here and its members, not
    // more wiring.
    struct Command
    {
        const char* word; // "sbt"/"mnu" + word names the controls, its lower case the glyph
        const char* hint; // the tool button's and the menu item's hint
        TButtonFlat** button;
        Handler handler;
        TMenuItem** item = nullptr;
        const char* caption = nullptr;
        // A key code, 111 plus the function key's number: 113 is F2 and 123 is F12. Zero, the
        // default, goes with the rows that have no menu item.
        int shortCut = 0;
    };
    // The order of the rows is the order of both the menu and the tool bar. The last three rows
    // leave the item null and so appear on the tool bar only.
    const Command commands[] = {
        {"Incluir", QT_TRANSLATE_NOOP("frmpadraogrid", "Incluir"), &sbtIncluir,
         &TfrmPadraoGrid::sbtIncluirClick, &mnuIncluir,
         QT_TRANSLATE_NOOP("frmpadraogrid", "&Incluir"), 113 /* F2 */},
        {"Alterar", QT_TRANSLATE_NOOP("frmpadraogrid", "Alterar"), &sbtAlterar,
         &TfrmPadraoGrid::sbtAlterarClick, &mnuAlterar,
         QT_TRANSLATE_NOOP("frmpadraogrid", "&Alterar"), 114 /* F3 */},
        {"Excluir", QT_TRANSLATE_NOOP("frmpadraogrid", "Excluir"), &sbtExcluir,
         &TfrmPadraoGrid::sbtExcluirClick, &mnuExcluir,
         QT_TRANSLATE_NOOP("frmpadraogrid", "&Excluir"), 115 /* F4 */},
        {"Procurar", QT_TRANSLATE_NOOP("frmpadraogrid", "Procurar"), &sbtProcurar,
         &TfrmPadraoGrid::sbtProcurarClick, &mnuProcurar,
         QT_TRANSLATE_NOOP("frmpadraogrid", "&Procurar"), 116 /* F5 */},
        {"Verificar", QT_TRANSLATE_NOOP("frmpadraogrid", "Verificar"), &sbtVerificar,
         &TfrmPadraoGrid::sbtVerificarClick, &mnuVerificar,
         QT_TRANSLATE_NOOP("frmpadraogrid", "&Verificar"), 118 /* F7 */},
        {"Cancelar", QT_TRANSLATE_NOOP("frmpadraogrid", "Cancelar"), &sbtCancelar,
         &TfrmPadraoGrid::sbtCancelarClick, &mnuCancelar,
         QT_TRANSLATE_NOOP("frmpadraogrid", "&Cancelar"), 122 /* F11 */},
        {"Confirmar", QT_TRANSLATE_NOOP("frmpadraogrid", "Confirmar"), &sbtConfirmar,
         &TfrmPadraoGrid::sbtConfirmarClick, &mnuConfirmar,
         QT_TRANSLATE_NOOP("frmpadraogrid", "C&onfirmar"), 123 /* F12 */},
        {"Imprimir", QT_TRANSLATE_NOOP("frmpadraogrid", "Imprimir"), &sbtImprimir,
         &TfrmPadraoGrid::sbtImprimirClick},
        {"Ajuda", QT_TRANSLATE_NOOP("frmpadraogrid", "Ajuda"), &sbtAjuda,
         &TfrmPadraoGrid::sbtAjudaClick},
        {"Fechar", QT_TRANSLATE_NOOP("frmpadraogrid", "Fechar"), &sbtFechar,
         &TfrmPadraoGrid::sbtFecharClick},
    };
    for (const Command& c : commands) {
        if (!c.item)
            continue;
        const QString word = QString::fromLatin1(c.word);
        auto* action =
            new TMenuItem(this, QStringLiteral("mnu") + word,
                          QCoreApplication::translate("frmpadraogrid", c.caption), c.shortCut);
        action->setHint(QCoreApplication::translate("frmpadraogrid", c.hint));
        // Shortcuts act while the focus is anywhere in this screen, not in its neighbours.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // A shortcut with this context works from the widgets the action belongs to. Added to the
        // menu alone, it would not act while the focus is in the grid.
        addAction(action);
        mnuManutencao->addAction(action);
        // The handler is copied into the closure because the table is local to the constructor and
        // is gone by the time of a click.
        action->onClick = [this, h = c.handler](QObject* s) { (this->*h)(s); };
        *c.item = action;
    }

    // Tool bar.
    panMenu = panel(this, QStringLiteral("panMenu"));
    m_toolLayout = new QHBoxLayout(panMenu);
    m_toolLayout->setContentsMargins(4, 2, 4, 2);
    m_toolLayout->setSpacing(1);
    // Runs after panMenu and its layout exist, since addCommand puts each button into them.
    for (const Command& c : commands) {
        const QString word = QString::fromLatin1(c.word);
        TButtonFlat* button =
            addCommand(QStringLiteral("sbt") + word,
                       QCoreApplication::translate("frmpadraogrid", c.hint), word.toLower());
        button->onClick = [this, h = c.handler](QObject* s) { (this->*h)(s); };
        *c.button = button;
    }
    // The stretch takes the spare width and pushes the screen code to the right edge.
    // insertToolButton places by neighbour, so added buttons stay to the left of it.
    m_toolLayout->addStretch(1);
    lblCodTela = Internal::newCodeLabel(panMenu, QStringLiteral("lblCodTela"));
    m_toolLayout->addWidget(lblCodTela);
    m_formLayout->addWidget(panMenu);

    // Page control with the grid.
    pgcPadrao = new QTabWidget(this);
    pgcPadrao->setObjectName(QStringLiteral("pgcPadrao"));
    tshPadrao = new QWidget(pgcPadrao);
    tshPadrao->setObjectName(QStringLiteral("tshPadrao"));
    pgcPadrao->addTab(tshPadrao, QCoreApplication::translate("frmpadraogrid", "Dados"));
    m_pageLayout = new QVBoxLayout(tshPadrao);
    m_pageLayout->setContentsMargins(2, 2, 2, 2);
    m_pageLayout->setSpacing(2);
    panDbgPadrao = panel(tshPadrao, QStringLiteral("panDbgPadrao"));
    panDbgPadrao->setFrameShape(QFrame::NoFrame);
    auto* gridLayout = new QVBoxLayout(panDbgPadrao);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    scbFolhaDados = new QScrollArea(panDbgPadrao);
    scbFolhaDados->setObjectName(QStringLiteral("scbFolhaDados"));
    // Lets the grid grow with the scroll area instead of keeping its own size.
    scbFolhaDados->setWidgetResizable(true);
    scbFolhaDados->setFrameShape(QFrame::NoFrame);
    gridLayout->addWidget(scbFolhaDados);
    dbgPadrao = new TDBGrid(scbFolhaDados, QStringLiteral("dbgPadrao"));
    dbgPadrao->setDataSource(dtsPadrao);
    // Ctrl+Delete in the grid asks as the delete command does: "Não" first, the row named.
    dbgPadrao->deleteDetail = [this] { return rowDescription(); };
    dbgPadrao->onKeyPress = [this](TDBGrid& grid, QChar& key) { dbgPadraoKeyPress(&grid, key); };
    dbgPadrao->onKeyDown = [this](TDBGrid& grid, int& key, Qt::KeyboardModifiers shift) {
        dbgPadraoKeyDown(&grid, key, shift);
    };
    scbFolhaDados->setWidget(dbgPadrao);
    m_pageLayout->addWidget(panDbgPadrao, 1);
    // Stretch 1 gives the pages the spare height; the bars above and below keep the height they
    // need.
    m_formLayout->addWidget(pgcPadrao, 1);

    // Bottom bar.
    panNavigator = panel(this, QStringLiteral("panNavigator"));
    auto* navLayout = new QHBoxLayout(panNavigator);
    navLayout->setContentsMargins(4, 2, 4, 2);
    dbtNome = new TDBText(panNavigator, QStringLiteral("dbtNome"));
    dbnPadrao = new TDBNavigator(panNavigator, QStringLiteral("dbnPadrao"));
    dbnPadrao->setDataSource(dtsPadrao);
    navLayout->addWidget(dbtNome, 1);
    navLayout->addWidget(dbnPadrao);
    m_formLayout->addWidget(panNavigator);

    pmnNavegar = new QMenu(this);
    pmnNavegar->setObjectName(QStringLiteral("pmnNavegar"));
    // Makes one navigation item from a text and a ClientDataSet member. The data set is looked up
    // at the click, so the menu follows a later change of data set and does nothing while none is
    // open.
    auto nav = [this](const QString& text, void (ClientDataSet::*step)()) {
        QAction* a = pmnNavegar->addAction(text);
        connectGuarded(a, &QAction::triggered, this, [this, step] {
            if (ClientDataSet* ds = activeData())
                (ds->*step)();
        });
    };
    nav(QCoreApplication::translate("frmpadraogrid", "Primeiro"), &ClientDataSet::first);
    nav(QCoreApplication::translate("frmpadraogrid", "Anterior"), &ClientDataSet::prior);
    nav(QCoreApplication::translate("frmpadraogrid", "Próximo"), &ClientDataSet::next);
    nav(QCoreApplication::translate("frmpadraogrid", "Último"), &ClientDataSet::last);

    // Sets the first enabled states, now that all the controls exist. During construction C++ runs
    // this class's version, even where a derived screen overrides it.
    dtsPadraoStateChange(dtsPadrao);
}

TfrmPadraoGrid::~TfrmPadraoGrid() = default;

// Returns null both without a data set and with a closed one, so callers need a single test before
// they act.
ClientDataSet* TfrmPadraoGrid::activeData() const
{
    ClientDataSet* ds = dtsPadrao->dataSet();
    return ds && ds->active() ? ds : nullptr;
}

// Appends at the end of the tool layout, so the order of calls is the order on screen. It needs
// panMenu and m_toolLayout to exist.
TButtonFlat* TfrmPadraoGrid::addCommand(const QString& name, const QString& hint,
                                        const QString& glyph)
{
    auto* button = new TButtonFlat(panMenu, name, hint);
    button->setGlyphName(glyph);
    button->setFixedSize(28, 28);
    m_toolLayout->addWidget(button);
    return button;
}

// Puts a screen's own button in front of `before`. With null, or a widget that is not on the tool
// bar, it goes in front of the help button.
void TfrmPadraoGrid::insertToolButton(QWidget* button, QWidget* before)
{
    if (!before)
        before = sbtAjuda;
    button->setParent(panMenu);
    int index = m_toolLayout->indexOf(before);
    if (index < 0)
        index = m_toolLayout->indexOf(sbtAjuda);
    m_toolLayout->insertWidget(index, button);
    // Changing a widget's parent hides it, so it has to be shown again.
    button->show();
}

// Inserts at a 0-based position but never after the cancel item, which keeps cancel and confirm at
// the end. With the base's seven items cancel is at 5: position 9 becomes 5, position -1 becomes
// 0, and position 2 lands before the delete item.
void TfrmPadraoGrid::insertMenuItem(QAction* item, int position)
{
    const QList<QAction*> actions = mnuManutencao->actions();
    const int last = int(actions.indexOf(mnuCancelar));
    // If the cancel item has been taken out of the menu, the limit is the item count; `before` is
    // then null for a position at the end, and the item is appended.
    const int at = qBound(0, position, last < 0 ? int(actions.size()) : last);
    QAction* before = at < actions.size() ? actions.at(at) : nullptr;
    mnuManutencao->insertAction(before, item);
    // A separator has no shortcut to register. Other items are added to the form too, for the same
    // reason as the base's own.
    if (!item->isSeparator()) {
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(item);
    }
}

// Panels stack downwards in the order of the calls: with panMenu at index 0, the first goes to
// index 1 and the second to 2. The count must go up with each insertion or the order would
// reverse.
void TfrmPadraoGrid::insertTopPanel(QWidget* panel)
{
    panel->setParent(this);
    // After the tool bar and the panels inserted before.
    m_formLayout->insertWidget(m_formLayout->indexOf(panMenu) + 1 + m_topPanels, panel);
    ++m_topPanels;
    panel->show();
}

// Shows the screen and brings it to the front, whether it lives in an MDI child window or stands
// alone. On the first call only, it also sets the size.
void TfrmPadraoGrid::showNormalInFront()
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        // Shows the form itself as well as its child window, in case the form was hidden on its
        // own. The qualified call bypasses an override of show.
        QWidget::show();
        sub->showNormal();
        sub->raise();
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    } else {
        showNormal();
        raise();
        activateWindow();
    }
    // Done after showing, and once: later calls must not undo a size the operator has chosen
    // since. The computed size comes first, so it remains where no layout was kept.
    if (!m_sized) {
        m_sized = true;
        sizeToShowGrids();
        // Then as the operator left it last time, where that was kept.
        restoreLayout(this);
    }
}

void TfrmPadraoGrid::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Before the first sizing there is nothing worth keeping, and saving then could replace the
    // operator's kept layout with the size from construction.
    if (m_sized)
        saveLayout(this);
}

// Widens the window until the neediest visible grid shows all its columns. Sizes are applied to
// the MDI child window where there is one, since that is what determines the form's size.
void TfrmPadraoGrid::sizeToShowGrids()
{
    QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!frame)
        frame = this;
    // The written size first (a child window takes its content's hint instead), then as
    // much wider as the grids need to show every column.
    const QSize decoration = frame->size() - size();
    // Only grows, in either direction: a window already larger than the written size plus its
    // borders stays as it is.
    frame->resize(frame->size().expandedTo(scaled(QSize(720, 540)) + decoration));
    // Applies the new size to the children now; otherwise the grid widths read below would still
    // be the old ones.
    if (layout())
        layout()->activate();
    int wider = 0;
    for (TDBGrid* grid : findChildren<TDBGrid*>()) {
        if (!grid->isVisibleTo(this))
            continue;
        // The full width a grid needs: its columns, the row header if shown, both frame edges and
        // room for the vertical scroll bar, counted even when that bar is not showing.
        const int whole =
            grid->columnsWidth() +
            (grid->verticalHeader()->isVisible() ? grid->verticalHeader()->width() : 0) +
            2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width();
        // The largest shortfall decides. Grids needing 850 where they have 700 and 640 where they
        // have 600 give 150, not 190, as one widening serves both. A grid with room to spare
        // leaves the value unchanged.
        wider = qMax(wider, whole - grid->width());
    }
    QSize target = frame->size() + QSize(qMax(0, wider), 0);
    // Kept inside the host's area where there is one.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub && sub->mdiArea())
        target = target.boundedTo(sub->mdiArea()->viewport()->size());
    frame->resize(target);
}

void TfrmPadraoGrid::FormCreate() {}

// Hiding keeps the form alive with its data source and last search; a screen that should be
// destroyed on closing sets caFree instead.
void TfrmPadraoGrid::FormClose(QObject*, CloseAction& action)
{
    action = CloseAction::caHide;
}

// Tells whether the form may close. True means nothing is left pending, by saving, discarding or
// having had nothing to save; false keeps the form open.
bool TfrmPadraoGrid::confirmPendingChanges()
{
    ClientDataSet* ds = dtsPadrao->dataSet();
    try {
        // An entry still open in the grid counts; one that cannot be written keeps the
        // form open with its message.
        if (!ds || !ds->active() || !ds->writePendingEntries())
            return true;
    } catch (...) {
        // Reported here rather than passed on, because the caller is a Qt event handler, which
        // exceptions must not leave.
        handleException(std::current_exception());
        return false;
    }
    // Tested only after the grid's open entry has been written, so that text still in the cell
    // editor counts as a change.
    if (!ds->modified()) {
        ds->cancel(); // nothing typed yet: nothing to lose
        return true;
    }
    const int answer = interaction().ask(
        MessageKind::Confirmation, msgMensagensPadroes->Msg(QStringLiteral("Salvar_Pendente")),
        mbYes | mbNo | mbCancel, {mbYes, rowDescription()});
    if (answer == mrNo) {
        ds->cancel();
        return true;
    }
    // Cancel, or any answer other than yes or no, leaves the record as it is and the form open.
    if (answer != mrYes)
        return false;
    try {
        ds->post();
    } catch (...) {
        handleException(std::current_exception());
        return false;
    }
    // A post that returns without an exception but leaves the record in editing also keeps the
    // form open.
    return ds->state() == DataSetState::Browse;
}

// Pending changes are settled before the close action is asked for, so a refused close never
// reaches askFormClose.
void TfrmPadraoGrid::closeEvent(QCloseEvent* event)
{
    if (!confirmPendingChanges()) {
        event->ignore();
        return;
    }
    const CloseAction action = askFormClose(this, CloseAction::caHide);
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    switch (action) {
    case CloseAction::caFree:
        // Deletion is deferred because this handler is still running inside the object. Deleting
        // the child window takes the form with it, as its child.
        event->accept();
        if (sub)
            sub->deleteLater();
        else
            deleteLater();
        return;
    case CloseAction::caHide:
        if (sub) {
            // The child window would delete itself with the form: hide it instead.
            event->ignore();
            sub->hide();
        } else {
            // For a window of its own, accepting the close is enough: Qt hides it.
            event->accept();
        }
        return;
    case CloseAction::caMinimize:
        event->ignore();
        if (sub)
            sub->showMinimized();
        else
            showMinimized();
        return;
    case CloseAction::caNone:
        event->ignore();
        return;
    }
}

void TfrmPadraoGrid::sbtIncluirClick(QObject*)
{
    if (ClientDataSet* ds = activeData())
        ds->insert();
}

void TfrmPadraoGrid::sbtAlterarClick(QObject*)
{
    if (ClientDataSet* ds = activeData())
        ds->edit();
}

// Needs an open data set with at least one row, and deletes only on an explicit yes.
void TfrmPadraoGrid::sbtExcluirClick(QObject*)
{
    ClientDataSet* ds = dtsPadrao->dataSet();
    if (!ds || !ds->active() || ds->isEmpty())
        return;
    // A screen can word the question for its own records by putting the same key into msgPadrao.
    const QString question = msgPadrao->contains(QStringLiteral("Excl"))
                                 ? msgPadrao->Msg(QStringLiteral("Excl"))
                                 : msgMensagensPadroes->Msg(QStringLiteral("Excl"));
    // "Não" is the answer Enter gives: a row is not removed by a key pressed once too often.
    if (interaction().ask(MessageKind::Confirmation, question, mbYes | mbNo,
                          {mbNo, rowDescription()}) == mrYes)
        ds->deleteRecord();
}

void TfrmPadraoGrid::sbtProcurarClick(QObject*)
{
    ClientDataSet* ds = dtsPadrao->dataSet();
    if (!ds || !ds->active() || ds->isEmpty())
        return;
    const QString text = askSearchText();
    // A cancelled prompt and an empty text look the same here: no search, and the previous text is
    // kept.
    if (text.isEmpty())
        return;
    // Remembered before the search, so a text that was not found is offered again for correction.
    m_lastSearch = text;
    if (!procurar(text))
        interaction().showMessage(MessageKind::Information,
                                  msgMensagensPadroes->Msg(QStringLiteral("Nao_Encontrado")));
}

QString TfrmPadraoGrid::askSearchText()
{
    return interaction()
        .askText(msgMensagensPadroes->Msg(QStringLiteral("Procurar")),
                 msgMensagensPadroes->Msg(QStringLiteral("Procurar_Prompt")), m_lastSearch)
        .value_or(QString());
}

// Looks for the text, ignoring case, in what the visible fields display, and moves to the first
// row that has it. It starts after the current row and wraps round, so repeating a search steps
// through the matches. Returns false, without moving, when there is none.
bool TfrmPadraoGrid::procurar(const QString& text)
{
    ClientDataSet* ds = dtsPadrao->dataSet();
    if (!ds || !ds->active() || ds->isEmpty() || text.isEmpty())
        return false;
    // Hidden fields are left out, so that a match is not in a column the operator cannot see.
    QList<Field*> visible;
    for (Field* f : ds->fields()) {
        if (f->isVisible())
            visible.append(f);
    }
    const int count = ds->recordCount();
    // With 5 rows and the current one at recNo 3, the rows tried are 3, 4, 0, 1 and 2, 0-based.
    // The current row comes last, so it is found again only when no other matches. At recNo 5, the
    // remainder brings the start back to 0.
    const int start = ds->recNo(); // 1-based: the row after the current one, 0-based
    for (int step = 0; step < count; ++step) {
        const int row = (start + step) % count;
        bool hit = false;
        {
            // The fields' display texts are read for `row` while this object lives. Its block ends
            // before setRecNo, so the real move happens after the temporary one is over.
            ClientDataSet::DisplayRow at(*ds, row);
            for (Field* f : visible) {
                if (f->displayText().contains(text, Qt::CaseInsensitive)) {
                    hit = true;
                    break;
                }
            }
        }
        if (hit) {
            // Back from the 0-based row to the 1-based record number.
            ds->setRecNo(row + 1);
            return true;
        }
    }
    return false;
}

// Does nothing in the base; the button and F7 are already wired for a screen that overrides it.
void TfrmPadraoGrid::sbtVerificarClick(QObject*) {}

void TfrmPadraoGrid::sbtCancelarClick(QObject*)
{
    if (ClientDataSet* ds = activeData())
        ds->cancel();
}

void TfrmPadraoGrid::sbtConfirmarClick(QObject*)
{
    if (ClientDataSet* ds = activeData())
        ds->post();
}

void TfrmPadraoGrid::sbtImprimirClick(QObject*) {}

void TfrmPadraoGrid::sbtAjudaClick(QObject*)
{
    interaction().showMessage(MessageKind::Information,
                              msgMensagensPadroes->Msg(QStringLiteral("Sem_Ajuda")));
}

// Closes the child window where there is one, not just the form inside it. The child window in
// turn closes its form, so both ways reach closeEvent and its pending check.
void TfrmPadraoGrid::sbtFecharClick(QObject*)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

// Browsing allows insert and verify, plus edit, delete and search if there are rows; editing or
// inserting allows only cancel and confirm. In any other state, such as a closed data set, all
// seven are off.
void TfrmPadraoGrid::dtsPadraoStateChange(QObject*)
{
    // The plain rule of a maintenance screen; screens with their own rules replace it.
    ClientDataSet* ds = dtsPadrao->dataSet();
    const DataSetState state = dtsPadrao->state();
    const bool browse = state == DataSetState::Browse;
    const bool editing = state == DataSetState::Edit || state == DataSetState::Insert;
    const bool rows = browse && ds && !ds->isEmpty();
    mnuIncluir->setEnabled(browse);
    mnuAlterar->setEnabled(rows);
    mnuExcluir->setEnabled(rows);
    mnuProcurar->setEnabled(rows);
    mnuVerificar->setEnabled(browse);
    mnuCancelar->setEnabled(editing);
    mnuConfirmar->setEnabled(editing);
    const std::pair<TButtonFlat*, TMenuItem*> pairs[] = {
        {sbtIncluir, mnuIncluir},     {sbtAlterar, mnuAlterar},     {sbtExcluir, mnuExcluir},
        {sbtProcurar, mnuProcurar},   {sbtVerificar, mnuVerificar}, {sbtCancelar, mnuCancelar},
        {sbtConfirmar, mnuConfirmar},
    };
    // The buttons copy their menu items, so the rule is written once. Print, help and close are
    // not in the list and keep their state whatever the data does.
    for (const auto& [button, item] : pairs)
        button->setEnabled(item->isEnabled());
}

// The key arrives by reference here and in the handler below, so an override can change it for the
// grid.
void TfrmPadraoGrid::dbgPadraoKeyPress(QObject*, QChar&) {}

void TfrmPadraoGrid::dbgPadraoKeyDown(QObject*, int&, Qt::KeyboardModifiers) {}

} // namespace adv

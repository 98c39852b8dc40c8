/*
 * Finds widgets, datasets and grids by object name in the running Qt application, sends them mouse
 * and key events and reads back what they show. A caller turns a name into a typed object with the
 * require functions and hands that object on to an acting or reading function. Actions on a widget
 * check that it is shown, make its window active and then send QTest events to it; keys go instead
 * to whatever holds the input when they are sent. Nothing is stored between calls, so each one
 * works from Qt's present modal window, active window and focus.
 */
#include "driver.h"

#include "player.h"

#include <clientdataset.h>
#include <dbgrid.h>
#include <maskedit.h>
#include <menuitem.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace adv::scenario::driver {

namespace {

// Being noreturn lets functions with a result, such as captionOf, end in a call to it. The
// exception is caught in Player::failOnError, which puts the text in the report.
[[noreturn]] void failure(const QString& text)
{
    throw StepFailure(text);
}

// The root is compared first because findChild looks only at descendants. A null root gives null,
// so find can pass on a missing modal or active window unchecked.
QObject* findIn(QObject* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    return root->findChild<QObject*>(name);
}

// An unqualified class name: "adv::TfrmCtrlVendaAnt" -> "TfrmCtrlVendaAnt".
QString plainClassName(const QMetaObject* meta)
{
    const QString name = QString::fromLatin1(meta->className());
    // For "adv::TDBGrid" the last colon is at 4 and mid(5) gives "TDBGrid"; -1 means there is no
    // namespace to cut.
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

// Climbs the superclass chain, so an object of a derived class also counts as one of its base
// class.
bool isOfClass(const QObject* o, const QString& className)
{
    for (const QMetaObject* m = o->metaObject(); m; m = m->superClass())
        if (plainClassName(m) == className)
            return true;
    return false;
}

// The point a person clicks on a check box or radio button: its indicator.
QPoint indicatorPoint(QAbstractButton* button)
{
    QStyleOptionButton opt;
    opt.initFrom(button);
    const auto element = qobject_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonIndicator
                                                             : QStyle::SE_CheckBoxIndicator;
    // The style itself says where it draws the indicator, so the point follows the theme in use. A
    // button without an indicator rectangle is clicked in its middle.
    const QRect r = button->style()->subElementRect(element, &opt, button);
    return r.isValid() && !r.isEmpty() ? r.center() : button->rect().center();
}

// isVisible is also false while a parent is hidden, so a control on a tab page that is not the
// current one fails here too.
void requireShown(QWidget* w, const QString& name)
{
    if (!w->isVisible())
        failure(QStringLiteral("'%1' is not shown, it cannot be used").arg(name));
}

// Where a person's key goes: into an open menu, else the window on top. A modal window that is
// shown takes it, activated first when it is not active yet, as a window manager would, whatever
// had the focus under it.
QWidget* keyTarget()
{
    // An open menu takes the keys, as it grabs the keyboard for a person.
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
        if (QApplication::activeWindow() != modal)
            activate(modal);
        QWidget* f = QApplication::focusWidget();
        // Focus can still lie in a window under the modal one, so it counts only when it belongs
        // to the modal window. Otherwise the key goes to the child that window remembers as its
        // focus, or to the window itself.
        if (f && f->window() == modal)
            return f;
        return modal->focusWidget() ? modal->focusWidget() : modal;
    }
    if (QWidget* f = QApplication::focusWidget())
        return f;
    return QApplication::activeWindow();
}

// The target is worked out anew for the press and again for the release. With Tab, the press moves
// the focus and the release arrives at the next control, as from a real keyboard; the first target
// is used again when nothing has the focus.
void sendKey(Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = keyTarget();
    if (!target)
        failure(QStringLiteral("no window is active to take the key"));
    QTest::sendKeyEvent(QTest::Press, target, key, text, modifiers);
    // The press may have moved the focus or closed the window.
    QWidget* now = QApplication::activePopupWidget();
    if (!now)
        now = QApplication::focusWidget();
    QTest::sendKeyEvent(QTest::Release, now ? now : target, key, text, modifiers);
}

} // namespace

// The first match wins, so a name used in several windows means the one in the modal window, then
// the active window, then a shown window, and a hidden one last. Gives null for an empty or
// unknown name; require is the form that fails.
QObject* find(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    if (QObject* o = findIn(modal, name))
        return o;
    QWidget* active = QApplication::activeWindow();
    if (active != modal)
        if (QObject* o = findIn(active, name))
            return o;
    // Shown windows before hidden ones: a hidden window is still open (a closed screen
    // keeps its instance), but what a person sees comes first.
    const QWidgetList tops = QApplication::topLevelWidgets();
    // Pass 0 skips hidden windows and pass 1 skips shown ones; the modal and active windows were
    // searched above.
    for (int pass = 0; pass < 2; ++pass) {
        for (QWidget* top : tops) {
            if (top == modal || top == active || top->isVisible() != (pass == 0))
                continue;
            if (QObject* o = findIn(top, name))
                return o;
        }
    }
    // Reaches objects that hang on the application object and so belong to no window.
    return qApp->findChild<QObject*>(name);
}

QObject* require(const QString& name)
{
    QObject* o = find(name);
    if (!o)
        failure(QStringLiteral("no component named '%1' in the open windows").arg(name));
    return o;
}

// A name may belong to an object that is no widget, such as a QAction; that is reported
// differently from a name that was not found.
QWidget* requireWidget(const QString& name)
{
    auto* w = qobject_cast<QWidget*>(require(name));
    if (!w)
        failure(QStringLiteral("'%1' is not a control").arg(name));
    return w;
}

ClientDataSet* requireDataSet(const QString& name)
{
    auto* d = qobject_cast<ClientDataSet*>(require(name));
    if (!d)
        failure(QStringLiteral("'%1' is not a dataset").arg(name));
    return d;
}

TDBGrid* requireGrid(const QString& name)
{
    auto* g = qobject_cast<TDBGrid*>(require(name));
    if (!g)
        failure(QStringLiteral("'%1' is not a grid").arg(name));
    return g;
}

// The result serves both as model column in cellIndex and as header section in clickTitle.
int gridColumn(TDBGrid* grid, const QString& field)
{
    const int col = IndiceCol(grid, field);
    if (col < 0)
        failure(QStringLiteral("grid '%1' has no column for %2").arg(grid->objectName(), field));
    return col;
}

namespace {

// Scripts count rows from 1 and the model from 0: in a grid of 3 rows, 1 to 3 become 0 to 2, while
// 0 and 4 fail.
QModelIndex cellIndex(TDBGrid* grid, int row, const QString& field)
{
    const int col = gridColumn(grid, field);
    const int rows = grid->model()->rowCount();
    if (row < 1 || row > rows)
        failure(QStringLiteral("grid '%1' shows %2 rows, there is no row %3")
                    .arg(grid->objectName())
                    .arg(rows)
                    .arg(row));
    return grid->model()->index(row - 1, col);
}

} // namespace

void clickCell(TDBGrid* grid, int row, const QString& field)
{
    const QModelIndex index = cellIndex(grid, row, field);
    requireShown(grid, grid->objectName());
    activate(grid);
    grid->scrollTo(index); // a person scrolls the row into view first
    // visualRect is in viewport coordinates and depends on the scroll position, so the click goes
    // to the viewport and has to follow scrollTo.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(index).center());
}

void clickTitle(TDBGrid* grid, const QString& field)
{
    const int col = gridColumn(grid, field);
    QHeaderView* header = grid->horizontalHeader();
    requireShown(header, grid->objectName() + QStringLiteral(" titles"));
    activate(grid);
    // Row 0 is only a handle for the column: scrolling to its cell brings the column, and the
    // title with it, into view.
    grid->scrollTo(grid->model()->index(0, col));
    // sectionViewportPosition already takes scrolling into account, so it is read after scrollTo.
    // A section at 120 that is 80 wide is clicked at x = 160; the middle stays clear of the edges,
    // where a press can start a resize.
    const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Takes no row or field, as the button belongs to the current cell; an earlier step such as
// clickCell has to make the cell current.
void clickEllipsis(TDBGrid* grid)
{
    QToolButton* button = grid->editButton();
    if (!button || !button->isVisible())
        failure(QStringLiteral("the current cell of '%1' shows no ellipsis button")
                    .arg(grid->objectName()));
    activate(grid);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Reads the display text, which may be formatted differently from the field's value, and does not
// need the grid to be shown.
QString cellText(TDBGrid* grid, int row, const QString& field)
{
    return cellIndex(grid, row, field).data(Qt::DisplayRole).toString();
}

void activate(QWidget* w)
{
    QWidget* top = w->window();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && top != modal)
        return; // the modal window keeps the input, as it does for a person
    // window() passes over an MDI subwindow and gives the main window, so the nearest enclosing
    // subwindow is looked up and activated separately.
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(p)) {
            if (sub->mdiArea() && sub->mdiArea()->activeSubWindow() != sub)
                sub->mdiArea()->setActiveSubWindow(sub);
            break;
        }
    }
    if (QApplication::activeWindow() != top) {
        // activateWindow is a request that the window system may grant later or not at all.
        // setActiveWindow changes Qt's own record at once, and keyTarget relies on that record for
        // the next key.
        top->activateWindow();
        QApplication::setActiveWindow(top);
    }
}

void focus(QWidget* w)
{
    requireShown(w, w->objectName());
    activate(w);
    // A plain QLineEdit selects its content when Tab brings the focus but not for a mouse reason,
    // so text typed next is added to what is there.
    w->setFocus(Qt::MouseFocusReason);
}

void typeText(const QString& text)
{
    // Every character goes through sendKey, so typing follows the focus if a handler moves it
    // midway. 'a' is sent as key 0x41 with the text "a" and no Shift; a character whose upper case
    // lies above 0xff is sent as Key_unknown and is carried by its text alone.
    for (const QChar ch : text) {
        const QChar upper = ch.toUpper();
        Qt::Key key = Qt::Key_unknown;
        if (ch == QLatin1Char(' '))
            key = Qt::Key_Space;
        else if (upper.unicode() > 0x20 && upper.unicode() <= 0xff)
            key = Qt::Key(upper.unicode()); // key codes of Latin-1 follow the upper case
        sendKey(key, QString(ch), Qt::NoModifier);
    }
}

void pressKey(const KeyChord& key)
{
    sendKey(key.key, key.text, key.modifiers);
}

// Menu items and actions are invoked directly, without a check that they are shown. A disabled
// action does nothing and the step still succeeds, as when a person clicks it in vain.
void click(QObject* target, const QString& name)
{
    if (auto* item = qobject_cast<TMenuItem*>(target)) {
        item->click();
        return;
    }
    if (auto* action = qobject_cast<QAction*>(target)) {
        if (action->isEnabled())
            action->trigger();
        return;
    }
    auto* w = qobject_cast<QWidget*>(target);
    if (!w)
        failure(QStringLiteral("'%1' cannot be clicked").arg(name));
    requireShown(w, name);
    activate(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// This is one click and not a setting: a plain check box that is already on goes off, while a
// radio button in an exclusive group stays on.
void check(QWidget* target, const QString& name)
{
    auto* button = qobject_cast<QAbstractButton*>(target);
    if (!button || !button->isCheckable())
        failure(QStringLiteral("'%1' is not a radio button or check box").arg(name));
    requireShown(button, name);
    activate(button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, indicatorPoint(button));
}

// TMaskEdit is tested before QLineEdit so that its own text() is the one called. Types with no
// editable text fall through to captionOf.
QString textOf(QObject* target, const QString& name)
{
    if (auto* edit = qobject_cast<TMaskEdit*>(target))
        return edit->text();
    if (auto* edit = qobject_cast<QLineEdit*>(target))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(target))
        return label->text();
    if (auto* combo = qobject_cast<QComboBox*>(target))
        return combo->currentText();
    if (auto* edit = qobject_cast<QTextEdit*>(target))
        return edit->toPlainText();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(target))
        return edit->toPlainText();
    return captionOf(target, name);
}

QString captionOf(QObject* target, const QString& name)
{
    if (auto* item = qobject_cast<TMenuItem*>(target))
        return item->Caption();
    if (auto* action = qobject_cast<QAction*>(target))
        return action->text();
    if (auto* button = qobject_cast<QAbstractButton*>(target))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(target))
        return label->text();
    if (auto* box = qobject_cast<QGroupBox*>(target))
        return box->title();
    if (auto* menu = qobject_cast<QMenu*>(target))
        return menu->title();
    if (auto* w = qobject_cast<QWidget*>(target)) {
        // A page of a page control is named by its tab.
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* pages = qobject_cast<QTabWidget*>(p); pages && pages->indexOf(w) >= 0)
                return pages->tabText(pages->indexOf(w));
        return w->windowTitle();
    }
    failure(QStringLiteral("'%1' has no caption").arg(name));
}

QString hintOf(QObject* target, const QString& name)
{
    if (auto* item = qobject_cast<TMenuItem*>(target))
        return item->Hint();
    // A QAction with no tool tip of its own answers with one derived from its text.
    if (auto* action = qobject_cast<QAction*>(target))
        return action->toolTip();
    if (auto* w = qobject_cast<QWidget*>(target))
        return w->toolTip();
    failure(QStringLiteral("'%1' has no hint").arg(name));
}

// Other widgets count as disabled when a parent is. A dataset answers whether it is open, and an
// object of another kind counts as enabled instead of failing.
bool enabledOf(QObject* target)
{
    if (auto* action = qobject_cast<QAction*>(target))
        return action->isEnabled();
    // A button's own state: its panel being disabled does not change what it says.
    if (auto* button = qobject_cast<QAbstractButton*>(target))
        return !button->testAttribute(Qt::WA_ForceDisabled);
    if (auto* w = qobject_cast<QWidget*>(target))
        return w->isEnabled();
    if (auto* d = qobject_cast<ClientDataSet*>(target))
        return d->active();
    return true;
}

// A button that is not checkable answers false here, whereas check refuses it.
bool checkedOf(QObject* target, const QString& name)
{
    if (auto* action = qobject_cast<QAction*>(target))
        return action->isChecked();
    if (auto* button = qobject_cast<QAbstractButton*>(target))
        return button->isChecked();
    failure(QStringLiteral("'%1' is not a radio button or check box").arg(name));
}

bool visibleOf(QObject* target)
{
    if (auto* action = qobject_cast<QAction*>(target))
        return action->isVisible();
    if (auto* w = qobject_cast<QWidget*>(target))
        return w->isVisible();
    return false;
}

// Focus often sits on an inner widget with no name or with one Qt gave it, such as
// "qt_scrollarea_viewport", so the search climbs to the first parent with a name of its own.
QString focusName()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    return {};
}

// A control also has the focus when a child holds it, such as an editor open inside a grid.
bool hasFocus(QWidget* w)
{
    QWidget* f = QApplication::focusWidget();
    return f && (f == w || w->isAncestorOf(f));
}

int instances(const QString& className)
{
    int n = 0;
    // A dialog with a parent is a top-level widget and also a descendant of that parent, so it is
    // reached twice; the set makes it count once.
    QSet<QObject*> seen;
    auto visit = [&](QObject* root) {
        QList<QObject*> all = root->findChildren<QObject*>();
        all.prepend(root);
        for (QObject* o : all) {
            if (seen.contains(o))
                continue;
            seen.insert(o);
            if (isOfClass(o, className))
                ++n;
        }
    };
    for (QWidget* top : QApplication::topLevelWidgets())
        visit(top);
    visit(qApp);
    return n;
}

QString stateName(const ClientDataSet& data)
{
    switch (data.state()) {
    case DataSetState::Inactive:
        return QStringLiteral("inactive");
    case DataSetState::Browse:
        return QStringLiteral("browse");
    case DataSetState::Edit:
        return QStringLiteral("edit");
    case DataSetState::Insert:
        return QStringLiteral("insert");
    default:
        return QStringLiteral("transient");
    }
}

} // namespace adv::scenario::driver

/*
 * Turns a table of rows into live controls in several passes. The first pass finds or creates each
 * object, gives it its layout, then runs configure() and place() on it, recording it by name in a
 * map and in table order in a vector. The second pass makes the links between controls, the next
 * chains the tab order, and the last binds the events. A parent is looked up in the first pass, so
 * it must stand above its children or already be on the form; associates and followed items are
 * looked up later and may stand anywhere in the table. A row that asks for something its control
 * cannot take ends in fault(), which throws.
 */
#include "declarecontrols.h"

#include "buttons.h"
#include "datasource.h"
#include "dateeditplus.h"
#include "dbgrid.h"
#include "focusevents.h"
#include "guard.h"
#include "maskedit.h"
#include "menuitem.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace adv {

namespace {

// A built row: what it made (or found), the widget its own rows are children of, and the
// layout they go in.
struct Built
{
    // Points into the caller's initializer list, so a Built must not outlive the declareControls
    // call.
    const ControlRow* row;
    QObject* object;
    // For a band this is the parent's widget, since a layout cannot be the parent of a widget. It
    // is null for a menu item.
    QWidget* host;
    QLayout* layout;
};

// A table that does not fit its screen is the screen's fault, not the person's.
[[noreturn]] void fault(const ControlRow& row, const char* what)
{
    // For a row named edtX the text reads "declareControls: edtX: takes no hint". As the function
    // never returns, callers can use a pointer right after the test that led here.
    throw std::logic_error("declareControls: " + row.name.toString().toStdString() + ": " + what);
}

// The layout returned has no owner yet; setLayout or addLayout takes it over. None gives nullptr,
// which is an error for a band.
QLayout* newLayout(ControlLayout kind)
{
    switch (kind) {
    case ControlLayout::Grid:
        return new QGridLayout;
    case ControlLayout::Row:
        return new QHBoxLayout;
    case ControlLayout::Column:
        return new QVBoxLayout;
    case ControlLayout::None:
        break;
    }
    return nullptr;
}

// The framework's classes take their name in the constructor and are returned at once; the plain
// Qt ones go on to setObjectName at the end. Inherited and Band rows must not be passed in, as w
// would still be null there.
QObject* create(const ControlRow& row, QWidget* host, QWidget& form)
{
    const QString name = row.name.toString();
    QWidget* w = nullptr;
    switch (row.kind) {
    case ControlKind::Panel:
        w = new QFrame(host);
        break;
    case ControlKind::GroupBox:
        w = new QGroupBox(row.caption, host);
        break;
    case ControlKind::ScrollBox: {
        auto* box = new QScrollArea(host);
        box->setFrameShape(QFrame::NoFrame);
        box->setWidgetResizable(true);
        w = box;
        break;
    }
    case ControlKind::Splitter:
        // Every layout value other than Row, None included, gives a vertical splitter.
        w = new QSplitter(row.layout == ControlLayout::Row ? Qt::Horizontal : Qt::Vertical, host);
        break;
    case ControlKind::Label:
        w = new QLabel(row.caption, host);
        break;
    case ControlKind::Edit:
        w = new QLineEdit(host);
        break;
    case ControlKind::MaskEdit:
        return new TMaskEdit(host, name);
    case ControlKind::DateEdit:
        return new TDateEditPlus(host, name);
    case ControlKind::RadioButton:
        w = new QRadioButton(row.caption, host);
        break;
    case ControlKind::Button:
        return new TButtonFlat(host, name);
    case ControlKind::PickButton:
        return new TBtnPesquisa(host, name);
    case ControlKind::DataGrid:
        return new TDBGrid(host, name);
    case ControlKind::MenuItem:
        // The form owns the item whatever parent the row names; only a function in `at.by` puts it
        // in a menu.
        return new TMenuItem(&form, name, row.caption, row.shortCut);
    case ControlKind::Inherited:
    case ControlKind::Band:
        break;
    }
    w->setObjectName(name);
    return w;
}

// What the row sets on its control beyond what creation gave it.
void configure(const ControlRow& row, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    // create() has already handed the caption to these kinds, so what remains is to reject it on
    // kinds that would silently drop it.
    const bool captioned = row.kind == ControlKind::GroupBox || row.kind == ControlKind::Label ||
                           row.kind == ControlKind::RadioButton ||
                           row.kind == ControlKind::MenuItem;
    if (!row.caption.isEmpty() && !captioned && row.kind != ControlKind::Inherited)
        fault(row, "takes no caption");
    if (row.shortCut != 0 && row.kind != ControlKind::MenuItem)
        fault(row, "takes no shortcut");
    // An inherited control did not go through create(), so its caption is set here according to
    // the class it turns out to have.
    if (row.kind == ControlKind::Inherited && !row.caption.isEmpty()) {
        if (auto* label = qobject_cast<QLabel*>(object))
            label->setText(row.caption);
        else if (auto* box = qobject_cast<QGroupBox*>(object))
            box->setTitle(row.caption);
        else if (auto* button = qobject_cast<QAbstractButton*>(object))
            button->setText(row.caption);
        else if (auto* item = qobject_cast<TMenuItem*>(object))
            item->setCaption(row.caption);
        else
            fault(row, "takes no caption");
    }
    if (!row.hint.isEmpty()) {
        if (auto* button = qobject_cast<TButtonFlat*>(object))
            button->setHint(row.hint);
        else if (auto* item = qobject_cast<TMenuItem*>(object))
            item->setHint(row.hint);
        else
            fault(row, "takes no hint");
    }
    if (!row.glyph.isEmpty()) {
        auto* button = qobject_cast<TButtonFlat*>(object);
        if (!button)
            fault(row, "takes no glyph");
        button->setGlyphName(row.glyph.toString());
    }
    // A plain QLineEdit gets its length only when that is above 0, because a row with neither mask
    // nor length skips this block and a mask is refused. That matters, as QLineEdit takes a
    // maximum of 0 as room for no text. A mask edit is passed its 0 as it is.
    if (!row.mask.isEmpty() || row.maxLength > 0) {
        if (auto* edit = qobject_cast<TMaskEdit*>(object)) {
            if (!row.mask.isEmpty())
                edit->setEditMask(row.mask.toString());
            edit->setMaxLength(row.maxLength);
        } else if (auto* line = qobject_cast<QLineEdit*>(object); line && row.mask.isEmpty()) {
            line->setMaxLength(row.maxLength);
        } else {
            fault(row, "takes no mask or length");
        }
    }
    if (auto* pick = qobject_cast<TBtnPesquisa*>(object)) {
        if (!row.title.isEmpty())
            pick->setTitle(row.title);
        if (!row.emptyError.isEmpty())
            pick->setEmptyError(row.emptyError);
    } else if (!row.title.isEmpty() || !row.emptyError.isEmpty()) {
        fault(row, "is no pick button");
    }
    // Only the bold attribute is set, so family and size still come from the parent.
    if (row.font != ControlFont::Parent) {
        if (!w)
            fault(row, "has no font");
        QFont f = w->font();
        f.setBold(row.font == ControlFont::Bold);
        w->setFont(f);
    }
    // Only false is applied: an inherited control that is already disabled is not enabled by the
    // default of true.
    if (!row.enabled) {
        if (w)
            w->setEnabled(false);
        else if (auto* action = qobject_cast<QAction*>(object))
            action->setEnabled(false);
    }
}

// Puts the row's control in its parent, as the parent lays its rows out.
void place(const ControlRow& row, const Built& parent, QObject* object)
{
    // The function replaces the placing below entirely, so cell, stretch and space have no effect
    // beside it.
    if (row.at.by) {
        row.at.by(object);
        return;
    }
    auto* w = qobject_cast<QWidget*>(object);
    auto* band = qobject_cast<QLayout*>(object);
    // The parent's class is tested before its layout, because scroll boxes and splitters take
    // their children through calls of their own. A control whose parent has no layout matches no
    // branch and just stays a child of it.
    if (auto* box = qobject_cast<QScrollArea*>(parent.object); box && w) {
        box->setWidget(w);
    } else if (auto* splitter = qobject_cast<QSplitter*>(parent.object); splitter && w) {
        splitter->addWidget(w);
    } else if (auto* grid = qobject_cast<QGridLayout*>(parent.layout); grid && w) {
        grid->addWidget(w, row.at.row, row.at.column);
    } else if (auto* line = qobject_cast<QBoxLayout*>(parent.layout); line && (w || band)) {
        // The space is added as an item before the control, so it separates it from the row placed
        // before.
        if (row.at.space > 0)
            line->addSpacing(row.at.space);
        if (band)
            line->addLayout(band, row.at.stretch);
        else
            line->addWidget(w, row.at.stretch);
    } else if (band) {
        fault(row, "is a band outside a row or column");
    }
}

// The handlers are copied into the lambdas, because the table they come from is gone by the time
// an event arrives. The form is captured by reference.
void bindHandlers(QWidget& form, const ControlRow& row, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    if (const ControlHandler& h = row.onClick) {
        if (auto* button = qobject_cast<TButtonFlat*>(object))
            button->onClick = [&form, h](QObject* sender) { h(form, sender); };
        else if (auto* item = qobject_cast<TMenuItem*>(object))
            item->onClick = [&form, h](QObject* sender) { h(form, sender); };
        else if (auto* option = qobject_cast<QAbstractButton*>(object))
            connectGuarded(option, &QAbstractButton::clicked, &form,
                           [&form, h, option] { h(form, option); });
        else
            fault(row, "takes no click");
    }
    if (const ControlHandler& h = row.onChecked) {
        auto* option = qobject_cast<QAbstractButton*>(object);
        if (!option)
            fault(row, "is not checked");
        // The signal comes for both directions. When the choice passes from option A to option B,
        // both emit it, but only B's handler runs.
        connectGuarded(option, &QAbstractButton::toggled, &form, [&form, h, option](bool on) {
            if (on)
                h(form, option);
        });
    }
    if (const ControlHandler& h = row.onChange) {
        auto* edit = qobject_cast<TMaskEdit*>(object);
        if (!edit)
            fault(row, "is no mask edit");
        connectGuarded(edit, &TMaskEdit::changed, &form, [&form, h, edit] { h(form, edit); });
    }
    if (row.onEnter || row.onExit) {
        if (!w)
            fault(row, "takes no focus");
        if (const ControlHandler& h = row.onEnter)
            setOnEnter(w, [&form, h, w] { h(form, w); });
        if (const ControlHandler& h = row.onExit)
            setOnExit(w, [&form, h, w] { h(form, w); });
    }
}

} // namespace

void declareControls(QWidget& form, std::initializer_list<ControlRow> rows)
{
    QHash<QString, Built> built;
    // The hash has no order of its own, so the later passes go through this vector to follow the
    // table.
    std::vector<Built> order;
    // A parent or an associate by name: a row above, else a control of the form.
    const auto find = [&](const ControlRow& row, QStringView name) -> Built {
        // An empty name is the form itself. An Inherited row without a name therefore sets up the
        // form, for example by giving it its layout.
        if (name.isEmpty())
            return {&row, &form, &form, form.layout()};
        if (auto it = built.constFind(name.toString()); it != built.cend())
            return *it;
        QObject* object = form.findChild<QObject*>(name.toString());
        if (!object)
            fault(row, "names a control the form does not have");
        auto* w = qobject_cast<QWidget*>(object);
        return {&row, object, w, w ? w->layout() : qobject_cast<QLayout*>(object)};
    };

    for (const ControlRow& row : rows) {
        const Built parent = find(row, row.parent);
        Built b{&row, nullptr, nullptr, nullptr};
        if (row.kind == ControlKind::Inherited) {
            b = find(row, row.name);
        } else if (row.kind == ControlKind::Band) {
            b = {&row, newLayout(row.layout), parent.host, nullptr};
            if (!b.object)
                fault(row, "is a band without a layout");
            b.object->setObjectName(row.name.toString());
        } else {
            // A scroll box or a splitter adopts its control, named, when it is placed.
            const bool adopted = qobject_cast<QScrollArea*>(parent.object) ||
                                 qobject_cast<QSplitter*>(parent.object);
            b.object = create(row, adopted ? nullptr : parent.host, form);
            if (row.kind == ControlKind::MenuItem && adopted)
                fault(row, "is a menu item in a scroll box or splitter");
            b.host = qobject_cast<QWidget*>(b.object);
        }
        // A band is itself the layout; for a widget this is null until the steps below fill it in.
        b.layout = qobject_cast<QLayout*>(b.object);
        // A splitter has used its layout value as its direction and a band has become its layout,
        // so neither gets another here. A widget that already has one is refused, since
        // QWidget::setLayout does not replace an existing layout.
        if (row.kind != ControlKind::Band && row.layout != ControlLayout::None &&
            row.kind != ControlKind::Splitter) {
            if (!b.host || b.host->layout())
                fault(row, "cannot take a layout");
            b.layout = newLayout(row.layout);
            b.host->setLayout(b.layout);
        } else if (b.host && !b.layout) {
            b.layout = b.host->layout();
        }
        if (row.margins) {
            if (!b.layout)
                fault(row, "has no layout for margins");
            b.layout->setContentsMargins(*row.margins);
        }
        // The member is bound before configure() and place(), so a function in `at.by` can already
        // use it.
        if (row.into && !row.into(b.object))
            fault(row, "is not of its member's class");
        configure(row, b.object);
        // An inherited control keeps the place it has; its `at` is not read.
        if (row.kind != ControlKind::Inherited)
            place(row, parent, b.object);
        // Done last, so a row cannot name itself as its parent unless the form already has a
        // control of that name.
        built.insert(row.name.toString(), b);
        order.push_back(b);
    }

    for (const Built& b : order) {
        const ControlRow& row = *b.row;
        if (!row.associate.isEmpty()) {
            auto* partner = qobject_cast<QWidget*>(find(row, row.associate).object);
            if (auto* label = qobject_cast<QLabel*>(b.object))
                label->setBuddy(partner);
            else if (auto* pick = qobject_cast<TBtnPesquisa*>(b.object))
                pick->setAssociate(partner);
            else
                fault(row, "takes no associate");
        }
        if (!row.dataSource.isEmpty()) {
            auto* pick = qobject_cast<TBtnPesquisa*>(b.object);
            // The source is looked up among the form's children and not in the table, as no kind
            // of row creates one.
            auto* source = form.findChild<DataSource*>(row.dataSource.toString());
            if (!pick || !source)
                fault(row, "is no pick button, or its data source is unknown");
            pick->setDataSource(source);
        }
        if (!row.follows.isEmpty()) {
            auto* button = qobject_cast<QAbstractButton*>(b.object);
            auto* item = qobject_cast<QAction*>(find(row, row.follows).object);
            if (!button || !item)
                fault(row, "is no button following a menu item");
            followEnabled(button, item);
        }
        // This has to wait until the rows are placed, or later ones would come after the stretch.
        // In a grid columnCount() is one past the last column: with columns 0 and 1 in use, the
        // empty column 2 takes the spare width.
        if (row.stretchEnd) {
            if (auto* grid = qobject_cast<QGridLayout*>(b.layout))
                grid->setColumnStretch(grid->columnCount(), 1);
            else if (auto* line = qobject_cast<QBoxLayout*>(b.layout))
                line->addStretch(1);
            else
                fault(row, "has no layout to stretch");
        }
        if (row.checked) {
            auto* option = qobject_cast<QAbstractButton*>(b.object);
            if (!option)
                fault(row, "cannot be checked");
            option->setChecked(true);
        }
    }

    std::vector<Built> tabbed;
    std::copy_if(order.begin(), order.end(), std::back_inserter(tabbed),
                 [](const Built& b) { return b.row->tab > 0; });
    // The sort is stable, so rows with the same number keep their table order: A, B and C with
    // tabs 2, 1 and 1 are chained as B, C, A.
    std::stable_sort(tabbed.begin(), tabbed.end(),
                     [](const Built& a, const Built& b) { return a.row->tab < b.row->tab; });
    QList<QWidget*> chain;
    for (const Built& b : tabbed) {
        auto* w = qobject_cast<QWidget*>(b.object);
        if (!w)
            fault(*b.row, "takes no focus");
        // A control given a place in the tab chain is reached by Tab.
        if (w->focusPolicy() == Qt::NoFocus)
            w->setFocusPolicy(Qt::TabFocus);
        chain << w;
    }
    chainTabs(chain);

    for (const Built& b : order)
        bindHandlers(form, *b.row, b.object);
}

// Each call puts the second control right after the first, so the pairs must run from front to
// back: A, B, C gives (A, B), then (B, C). A list of fewer than two controls changes nothing.
void chainTabs(const QList<QWidget*>& controls)
{
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

} // namespace adv

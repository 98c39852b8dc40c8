#pragma once
// A screen's controls declared as a table. Each row names a control, its kind, its parent
// and its place there, its caption, hint and shortcut, its place in the tab chain, the
// handlers of its events and the screen's member that keeps it; declareControls builds
// the rows in order as the framework's component classes and wires them up, so that a
// screen's createComponents reads like the table of its components.
//
// Rows are written with designated initializers, in the order of the members below; names
// are literals (u"name"), texts the screen's tr():
//
//     using enum ControlKind;
//     declareControls(*this, {
//         {.name = u"grbData", .kind = GroupBox, .parent = u"grbDadosRel",
//          .caption = tr(" Data"), .layout = ControlLayout::Grid, .onExit = &F::grbDataExit,
//          .into = &grbData},
//         {.name = u"depDataIni", .kind = DateEdit, .parent = u"grbData",
//          .at = {.row = 0, .column = 1}, .tab = 1, .onExit = &F::depDataIniExit,
//          .into = &depDataIni},
//     });
//
// What a table does not say (a palette, a size that follows the font, a grid's columns)
// the screen sets on the members afterwards.

#include "advsale_widgets_export.h"

#include <QList>
#include <QMargins>
#include <QString>
#include <QStringView>

#include <functional>
#include <initializer_list>
#include <optional>

class QObject;
class QWidget;

namespace adv {

// What a row builds. Each kind is one class; the comment says which.
enum class ControlKind {
    Inherited,   // none: a control the form already has, found by name, set as the row says
    Panel,       // QFrame, no frame drawn
    GroupBox,    // QGroupBox, its caption as title
    ScrollBox,   // QScrollArea without a frame, its one control resized to fill it
    Splitter,    // QSplitter; its layout says the direction (Row: side by side)
    Band,        // no widget: a row or column of its parent's layout (its layout says which)
    Label,       // QLabel; its associate is the control its mnemonic focuses
    Edit,        // QLineEdit
    MaskEdit,    // TMaskEdit
    DateEdit,    // TDateEditPlus
    RadioButton, // QRadioButton
    Button,      // TButtonFlat: the hint is its tooltip, the glyph its image
    PickButton,  // TBtnPesquisa: its associate, title, data source and empty-list error
    DataGrid,    // TDBGrid
    MenuItem,    // TMenuItem, child of the form; a caption "-" makes a separator
};

// The layout a container lays its rows out in.
enum class ControlLayout {
    None,   // none (or, for an inherited control, the one it has)
    Grid,   // QGridLayout: each row's place is a cell
    Row,    // QHBoxLayout: rows side by side, in table order
    Column, // QVBoxLayout: rows one under the other, in table order
};

// A font the row sets; by default the control takes its parent's.
enum class ControlFont { Parent, Regular, Bold };

// Where a row goes in its parent: a cell of a grid layout; or next in a row or column,
// with its share of the spare room and an empty space before it; or, with `by`, where the
// screen's own function puts it (a tool bar, a menu). A scroll box holds its one row; a
// splitter takes its rows in order.
struct ControlPlace
{
    int row = 0;
    int column = 0;
    int stretch = 0;
    int space = 0;
    std::function<void(QObject*)> by = {};
};

// A handler of the screen: a method taking the sender, the control whose event it is.
// Header-only, like ControlMember: built in the screen's library, exported by none.
class ControlHandler
{
public:
    ControlHandler() = default;
    template <class Form>
    ControlHandler(void (Form::*handler)(QObject*))
        : m_call([handler](QObject& form, QObject* sender) {
              (dynamic_cast<Form&>(form).*handler)(sender);
          })
    {
    }
    explicit operator bool() const { return bool(m_call); }
    void operator()(QObject& form, QObject* sender) const { m_call(form, sender); }

private:
    std::function<void(QObject& form, QObject* sender)> m_call;
};

// The screen's member that keeps the built control (of the row's class or a base of it).
class ControlMember
{
public:
    ControlMember() = default;
    template <class T>
    ControlMember(T** member)
        : m_bind([member](QObject* built) {
              *member = dynamic_cast<T*>(built);
              return *member != nullptr;
          })
    {
    }
    explicit operator bool() const { return bool(m_bind); }
    bool operator()(QObject* built) const { return m_bind(built); } // false: wrong class

private:
    std::function<bool(QObject*)> m_bind;
};

struct ControlRow
{
    QStringView name; // the objectName, by which later rows name it
    ControlKind kind;
    QStringView parent = {}; // a row above or a control of the form; empty: the form itself
    QString caption = {};    // a label's text, a group box's title, an option's or item's caption
    ControlPlace at = {};
    QString hint = {};
    int shortCut = 0;    // a menu item's classic virtual-key code (menuitem.h)
    int tab = 0;         // its place in the form's tab chain, from 1; 0: left where it is
    bool enabled = true; // at creation
    bool checked = false;
    ControlFont font = ControlFont::Parent;
    ControlLayout layout = ControlLayout::None; // of a container or band
    std::optional<QMargins> margins = {};       // of that layout; by default the style's
    bool stretchEnd = false;                    // that layout leaves its spare room after its rows
    QStringView associate = {};                 // a label's buddy, a pick button's associate
    QString title = {};                         // a pick button's list title
    QStringView dataSource = {};   // a pick button's data source: a DataSource of the form
    QString emptyError = {};       // a pick button's message for an empty list
    QStringView mask = {};         // a mask edit's edit mask
    int maxLength = 0;             // a mask edit's or edit's longest text (0: no limit)
    QStringView glyph = {};        // a button's drawn glyph (glyphs.h)
    QStringView follows = {};      // a button that follows the enabled state of this menu item
    ControlHandler onClick = {};   // a click (buttons, options, menu items)
    ControlHandler onChecked = {}; // an option becoming checked, by a click or by code
    ControlHandler onChange = {};  // a mask edit's text changing
    ControlHandler onEnter = {};   // the focus entering it (focusevents.h)
    ControlHandler onExit = {};    // the focus leaving it
    ControlMember into = {};
};

// Builds the rows on `form` in table order, places each in its parent, binds the members,
// then sets the associates, data sources, followed items, trailing stretches and checked
// options, chains the tab order (a control given a place in it is reached by Tab) and binds
// the handlers last, so that nothing the table sets runs one. A row that names an unknown
// parent or control, or whose kind does not take what it sets, is a fault of the screen,
// not of the person: it throws std::logic_error naming the row.
ADVSALE_WIDGETS_EXPORT void declareControls(QWidget& form, std::initializer_list<ControlRow> rows);

// Chains the tab order of `controls` as listed.
ADVSALE_WIDGETS_EXPORT void chainTabs(const QList<QWidget*>& controls);

} // namespace adv

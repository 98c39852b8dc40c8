#pragma once
// A data-aware grid over a data source, with in-place editing: typing into a
// browsed row puts the dataset into edit and opens the cell editor (a masked edit when the
// field has an edit mask), leaving a changed row posts it, Escape cancels, Insert inserts,
// Down on the last row appends, Ctrl+Delete deletes, Enter in the last cell that takes
// entries (neither its column nor its field read-only) posts the row. Tab moves between
// cells; Ctrl+Tab and Ctrl+Shift+Tab leave the grid for the screen's next or previous
// control. F4, Alt+Down and Ctrl+Enter open a cell's pick list where the cell shows the
// ellipsis button, as a click on the button does. The grid's current row is the dataset's
// cursor in both directions. Cell texts are written with Field::setText, so set-text
// handlers run.
//
// Key handling order: onKeyDown sees every key first (it may clear it); then the grid's own
// keys act (moves, Escape, Insert, Ctrl+Delete, F2); a character (Backspace and Enter
// included) then goes to onKeyPress, which may discard it (QChar()), and only then to the
// cell editor. Moves made by code (selectedField, a field's focusControl) run no column
// exit: only the user's moves do.

#include "advsale_widgets_export.h"

#include "dbgridmodel.h"

#include <QSet>
#include <QStringList>
#include <QTableView>

#include <functional>

class QAction;
class QToolButton;

namespace adv {

class TMaskEdit;

class ADVSALE_WIDGETS_EXPORT TDBGrid : public QTableView
{
    Q_OBJECT
public:
    enum Option {
        dgEditing = 0x1,
        dgTitles = 0x2,
        dgIndicator = 0x4,
        dgColumnResize = 0x8,
        dgColLines = 0x10,
        dgRowLines = 0x20,
        dgTabs = 0x40,
        dgAlwaysShowSelection = 0x80,
        dgConfirmDelete = 0x100,
        dgCancelOnExit = 0x200,
        // Rows are marked with Ctrl+click (one row), Shift+click and Shift+Up/Down (a run
        // from the current row); a plain click or move drops the marks, and so does any
        // change of the rows shown.
        dgMultiSelect = 0x400,
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit TDBGrid(QWidget* parent = nullptr, const QString& componentName = {});
    ~TDBGrid() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_model->dataSource(); }
    ClientDataSet* dataSet() const { return m_model->dataSet(); }
    DBGridModel* gridModel() const { return m_model; }

    TDBGridColumn* addColumn(const QString& fieldName, int width = -1);
    const QList<TDBGridColumn*>& columns() const { return m_model->columns(); }

    Options options() const { return m_options; }
    void setOptions(Options options);

    // The column that takes the width the grid gains beyond its columns' own (a wider or
    // maximised window); -1 (the default) for none. It never gets narrower than its width.
    void setFillColumn(int column);
    int fillColumn() const { return m_fillColumn; }
    // The width the columns want: the fill column at its own width, not the filled one.
    int columnsWidth() const;

    // The current column and its field (nullptr when none).
    int selectedIndex() const;
    void setSelectedIndex(int column);
    Field* selectedField() const;
    void setSelectedField(const Field* field);

    int currentRowIndex() const; // 0-based, -1 when none
    // The marked rows (0-based, in the order shown); empty without dgMultiSelect.
    QList<int> selectedRows() const;
    void clearSelectedRows();
    // Typing where the cell takes no entry finds the first row whose text in one of these
    // fields starts with what was typed, as the pick lists find (lookups.h); Backspace takes
    // a character back; a move made otherwise starts the search afresh.
    void setSearchFields(const QStringList& fields) { m_searchFields = fields; }
    // The command that exports the rows shown (gridexport.h): the context menu's item, Ctrl+E.
    QAction* exportAction() const { return m_exportAction; }
    bool isEditing() const; // the cell editor is open
    TMaskEdit* cellEditor() const { return m_editor; }
    QToolButton* editButton() const { return m_editButton; }
    void clickEditButton(); // as a click on the current cell's ellipsis

    // Writes the open cell editor's entry to its field (may throw: a refused text).
    void commitEditor();

    std::function<void(TDBGrid&, int& key, Qt::KeyboardModifiers shift)> onKeyDown;
    std::function<void(TDBGrid&, QChar& key)> onKeyPress;
    // The second line of the delete question, naming the row it would remove ("" for none).
    std::function<QString()> deleteDetail;
    std::function<void(TDBGrid&)> onColExit;
    std::function<void(TDBGrid&)> onColEnter;
    std::function<void(TDBGrid&)> onEditButtonClick;
    std::function<void(TDBGridColumn* column)> onTitleClick;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    class RowDelegate;
    bool hasKeyboard() const; // the grid or its cell editor has the focus
    void gridKey(QKeyEvent* event);
    // F4, Alt+Down and Ctrl+Enter: the keys of a cell's pick list.
    static bool isPickKey(int key, Qt::KeyboardModifiers mods);
    bool showsEditButton() const; // the current cell shows its ellipsis button
    // Ctrl+Tab and Ctrl+Shift+Tab: the focus to the next or previous control of the screen.
    void leaveGrid(bool forward);
    bool overridesShortcut(QEvent* event) const; // accepts a shortcut key the grid takes
    bool editorKey(QKeyEvent* event);            // true when the editor must not see the key
    // Returns true when the key was handled as a grid key.
    bool handleGridKey(QKeyEvent* event);
    // Runs onKeyPress on the key's character; false when discarded.
    bool filterChar(QKeyEvent* event, QChar& key);
    void typeChar(QChar key, const QKeyEvent* event);
    // The user's moves: each commits the editor, runs the column exit when the column
    // changes and moves the dataset; false when something refused (already reported).
    bool goTo(int row, int column);
    bool moveRows(int delta);
    bool appendRow();
    void insertRow();
    void deleteRow();
    void cancelRow();
    bool startEditing(); // dataset into edit; false when refused
    bool canEditCell() const;
    int lastEntryColumn() const; // the last column whose cells take entries, -1 when none
    void openEditor();
    void closeEditor();
    void placeEditor();
    void placeEditButton();
    void applyColumns();
    void fillWidth(); // the fill column widened to the grid's free width
    void syncCurrent();
    void hookFocus();
    // Lays the scroll area's children out without repainting scroll bars that stayed put.
    void layOutQuietly(const std::function<void()>& layOut);
    void showOrHideScrollBars();

    // Marks for a move to `row` made by the user, by the keys' or the mouse's modifiers.
    void markRows(int row, Qt::KeyboardModifiers mods);

    DBGridModel* m_model;
    Options m_options;
    // Type-to-find; true when the key was taken by it.
    bool searchKey(QChar key);

    QSet<int> m_marked;
    QStringList m_searchFields;
    QString m_search;
    int m_searchRow = -1;
    QAction* m_exportAction = nullptr;
    TMaskEdit* m_editor = nullptr;
    bool m_editorModified = false;
    QToolButton* m_editButton = nullptr;
    int m_column = 0;
    bool m_syncing = false;
    int m_fillColumn = -1;
    int m_fillBase = 0; // the fill column's own width, before it fills
    bool m_filling = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGrid::Options)

// Index of the grid column that shows `fieldName` (case-insensitive), -1 when none.
ADVSALE_WIDGETS_EXPORT int IndiceCol(const TDBGrid* grid, const QString& fieldName);

} // namespace adv

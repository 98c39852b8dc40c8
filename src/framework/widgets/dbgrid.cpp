#include "dbgrid.h"

#include "cachedscrollbar.h"
#include "celltextcache.h"
#include "geometry.h"
#include "gridexport.h"
#include "guard.h"
#include "interaction.h"
#include "lookups.h"
#include "maskedit.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QStyledItemDelegate>

#include <QToolButton>

#include <algorithm>
#include <array>
#include <optional>

namespace adv {

namespace {

constexpr TDBGrid::Options defaultOptions =
    TDBGrid::dgEditing | TDBGrid::dgTitles | TDBGrid::dgIndicator | TDBGrid::dgColumnResize |
    TDBGrid::dgColLines | TDBGrid::dgRowLines | TDBGrid::dgTabs | TDBGrid::dgConfirmDelete |
    TDBGrid::dgCancelOnExit;

bool isEditingState(const ClientDataSet* ds)
{
    return ds && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert);
}

// The field's own check of a typed character: numbers take digits and signs, floats also
// the decimal separators and an exponent; other types take any character.
bool fieldAccepts(const Field* field, QChar c)
{
    if (!field || !c.isPrint())
        return true;
    const bool numberChar = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                            c == QLatin1Char('+') || c == QLatin1Char('-');
    switch (field->dataType()) {
    case FieldType::Integer:
        return numberChar;
    case FieldType::Float:
        return numberChar || c == QLatin1Char(',') || c == QLatin1Char('.') ||
               c == QLatin1Char('E') || c == QLatin1Char('e');
    default:
        return true;
    }
}

// Reports a refusal through the application's handler; returns false for the caller.
bool report()
{
    handleException(std::current_exception());
    return false;
}

QColor blend(const QColor& a, const QColor& b, double share)
{
    return QColor::fromRgbF(float(a.redF() * share + b.redF() * (1 - share)),
                            float(a.greenF() * share + b.greenF() * (1 - share)),
                            float(a.blueF() * share + b.blueF() * (1 - share)));
}

// A header that keeps its size hint until what it measures changes, and is not redrawn by
// a change of the rows that leaves it as it was drawn. The view asks for the hint after every
// change of the rows shown, and measuring lays each section's text out again (the first and
// last hundred rows' headers, then the titles); a filter switch changes neither the titles
// nor the indicator column's fixed width. A reset redraws the whole header, though a client
// move leaves the titles, and usually the visible row headers, as they were: the header
// remembers what it drew (every input of the visible sections' drawing) and asks for a
// redraw after a layout only when that differs. Changes of a section itself (a title, the
// row indicator, the current cell) come with their own redraws, as before.
class GridHeader : public QHeaderView
{
public:
    GridHeader(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent)
    {
        setSectionsClickable(true);
        setHighlightSections(true);
        connect(this, &QHeaderView::sectionCountChanged, this, &GridHeader::invalidateHint);
    }

    void setModel(QAbstractItemModel* model) override
    {
        disconnect(m_titles);
        QHeaderView::setModel(model);
        m_drawn.reset();
        if (model)
            m_titles = connect(model, &QAbstractItemModel::headerDataChanged, this,
                               [this](Qt::Orientation o, int, int) {
                                   if (o == orientation())
                                       invalidateHint();
                               });
    }

    QSize sizeHint() const override
    {
        // A fixed width is the width, whatever the sections hold.
        if (orientation() == Qt::Vertical && minimumWidth() == maximumWidth())
            return QSize(maximumWidth(), defaultSectionSize());
        if (!m_hint.isValid())
            m_hint = QHeaderView::sizeHint();
        return m_hint;
    }

    void invalidateHint() { m_hint = QSize(); }

    // A reset of the rows redraws the whole header as its sections are made again; the
    // layout that follows redraws it when it would look different.
    void reset() override
    {
        const bool quiet = m_drawn && !viewport()->testAttribute(Qt::WA_UpdatesDisabled);
        if (quiet)
            viewport()->setAttribute(Qt::WA_UpdatesDisabled, true);
        QHeaderView::reset();
        if (quiet)
            viewport()->setAttribute(Qt::WA_UpdatesDisabled, false);
    }

    // The base lays the sections out and redraws everything; this redraws only what changed.
    void doItemsLayout() override
    {
        initializeSections();
        updateGeometries();
        if (changedSinceDrawn())
            viewport()->update();
    }

protected:
    // The base redraws the sections of the old and the new current cell, and those a
    // selection touches, whether or not they look different: after a reset the current cell
    // is set and selected again, most often on the same sections. They are redrawn when what
    // they show changed; a selection not drawn (sections not highlighted) redraws nothing.
    void currentChanged(const QModelIndex& current, const QModelIndex& old) override
    {
        if (changedSinceDrawn())
            QHeaderView::currentChanged(current, old);
    }

    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override
    {
        if (highlightSections() && changedSinceDrawn())
            QHeaderView::selectionChanged(selected, deselected);
    }

    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
            invalidateHint();
            m_drawn.reset();
            break;
        case QEvent::PaletteChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::EnabledChange:
            m_drawn.reset();
            break;
        default:
            break;
        }
        return QHeaderView::event(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QHeaderView::paintEvent(event);
        // What a full redraw would draw now (a partial one redraws what changed).
        m_drawn = look();
    }

private:
    bool changedSinceDrawn() const { return !m_drawn || underMouse() || !(look() == *m_drawn); }

    // Every input of the visible sections' drawing, as the base header draws them.
    struct Section
    {
        int logical, position, size;
        QVariant text, alignment, decoration, font, foreground, background;
        bool intersects, selected, last; // last: the header's last section, drawn as such
        bool operator==(const Section&) const = default;
    };
    struct Look
    {
        QSize size;
        int offset, sortSection;
        bool sortShown;
        int sortOrder;
        qint64 palette;
        bool enabled, active;
        int direction;
        QList<Section> sections;
        bool operator==(const Look&) const = default;
    };

    Look look() const
    {
        Look l{viewport()->size(),
               offset(),
               sortIndicatorSection(),
               isSortIndicatorShown(),
               int(sortIndicatorOrder()),
               palette().cacheKey(),
               isEnabled(),
               window()->isActiveWindow(),
               int(layoutDirection()),
               {}};
        const QAbstractItemModel* m = model();
        const QItemSelectionModel* selection = selectionModel();
        const bool horizontal = orientation() == Qt::Horizontal;
        const int extent = horizontal ? viewport()->width() : viewport()->height();
        int first = visualIndexAt(0);
        int last = visualIndexAt(extent - 1);
        if (first < 0 || !m)
            return l;
        if (last < 0)
            last = count() - 1;
        // One section more on each side: a neighbour's selection changes a section's look.
        for (int v = qMax(0, first - 1); v <= qMin(count() - 1, last + 1); ++v) {
            const int i = logicalIndex(v);
            auto role = [&](int r) { return m->headerData(i, orientation(), r); };
            const bool intersects =
                selection && highlightSections() &&
                (horizontal ? selection->columnIntersectsSelection(i, rootIndex())
                            : selection->rowIntersectsSelection(i, rootIndex()));
            const bool selected = selection && highlightSections() &&
                                  (horizontal ? selection->isColumnSelected(i, rootIndex())
                                              : selection->isRowSelected(i, rootIndex()));
            l.sections.append({i, sectionViewportPosition(i),
                               isSectionHidden(i) ? 0 : sectionSize(i), role(Qt::DisplayRole),
                               role(Qt::TextAlignmentRole), role(Qt::DecorationRole),
                               role(Qt::FontRole), role(Qt::ForegroundRole),
                               role(Qt::BackgroundRole), intersects, selected, v == count() - 1});
        }
        return l;
    }

    mutable QSize m_hint;
    QMetaObject::Connection m_titles;
    std::optional<Look> m_drawn; // what the last paint drew; none: unknown
};

} // namespace

// Which grid has the keyboard shows at a glance: the focused grid's current row is tinted
// and its current cell in the full selection colour; a grid without the focus shows its
// current cell in a quieter colour (the palette's inactive group) and its row barely tinted.
class TDBGrid::RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (m_texts.paint(painter, opt))
            return;
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool focused = m_grid->hasKeyboard();
        if (focused)
            option->state |= QStyle::State_Active;
        else
            option->state &= ~QStyle::State_Active;
        if (m_grid->m_marked.contains(index.row()))
            option->state |= QStyle::State_Selected;
        if (index.row() == m_grid->currentRowIndex() && !(option->state & QStyle::State_Selected))
            option->backgroundBrush =
                blend(m_grid->palette().color(QPalette::Active, QPalette::Highlight),
                      m_grid->palette().color(QPalette::Base), focused ? 0.22 : 0.08);
    }

private:
    TDBGrid* m_grid;
    mutable CellTextCache m_texts;
};

bool TDBGrid::hasKeyboard() const
{
    return hasFocus() || (m_editor && m_editor->hasFocus());
}

TDBGrid::TDBGrid(QWidget* parent, const QString& componentName)
    : QTableView(parent), m_model(new DBGridModel(this))
{
    if (!componentName.isEmpty())
        setObjectName(componentName);
    setHorizontalHeader(new GridHeader(Qt::Horizontal, this));
    setVerticalHeader(new GridHeader(Qt::Vertical, this));
    setHorizontalScrollBar(new CachedScrollBar(Qt::Horizontal, this));
    setVerticalScrollBar(new CachedScrollBar(Qt::Vertical, this));
    // The view's own links to its first scroll bars, for these (fetching more rows at the
    // end, the item under the pointer after a scroll).
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            &TDBGrid::horizontalScrollbarAction);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &TDBGrid::horizontalScrollbarValueChanged);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            &TDBGrid::verticalScrollbarAction);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TDBGrid::verticalScrollbarValueChanged);
    // The scroll area shows or hides a bar after its range changed, laying its children out
    // (and so repainting both bars): the same layout, without the repaints of bars that
    // stayed where they were.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        if (disconnect(bar, SIGNAL(rangeChanged(int, int)), this, SLOT(_q_showOrHideScrollBars())))
            connect(bar, &QScrollBar::rangeChanged, this, &TDBGrid::showOrHideScrollBars,
                    Qt::QueuedConnection);
    }
    setModel(m_model);
    setItemDelegate(new RowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers); // the grid opens its own editor
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(fontMetrics().height() + 4);
    verticalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(true);

    m_editButton = new QToolButton(viewport());
    m_editButton->setObjectName(QStringLiteral("EditButton"));
    m_editButton->setText(QStringLiteral("…"));
    m_editButton->setFocusPolicy(Qt::NoFocus);
    m_editButton->hide();
    connect(m_editButton, &QToolButton::clicked, this, [this] { clickEditButton(); });

    connectGuarded(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (onTitleClick && section >= 0 && section < columns().size())
            onTitleClick(columns().at(section));
    });
    connect(m_model, &DBGridModel::columnsChanged, this, &TDBGrid::applyColumns);
    // Every grid's rows go to a sheet, from its context menu or with Ctrl+E.
    m_exportAction = new QAction(QCoreApplication::translate("dbgrid", "Exportar linhas..."), this);
    m_exportAction->setObjectName(objectName() + QStringLiteral("Exportar"));
    m_exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_exportAction->setShortcutContext(Qt::WidgetShortcut);
    connectGuarded(m_exportAction, &QAction::triggered, this,
                   [this] { exportGridRowsAsked(*this); });
    addAction(m_exportAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // Marks name rows by their place: a change of the rows shown drops them.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDBGrid::clearSelectedRows);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &TDBGrid::clearSelectedRows);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TDBGrid::clearSelectedRows);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TDBGrid::clearSelectedRows);
    // A width the person gives the fill column is its own from then on.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                if (!m_filling && section == m_fillColumn) {
                    m_fillBase = size;
                    QMetaObject::invokeMethod(this, &TDBGrid::fillWidth, Qt::QueuedConnection);
                }
            });
    connect(m_model, &DBGridModel::currentRowChanged, this, &TDBGrid::syncCurrent);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Rows were redrawn from the dataset: an editor still open has nothing to edit.
        closeEditor();
        hookFocus();
        syncCurrent();
    });
    setOptions(defaultOptions);
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::setDataSource(DataSource* source)
{
    closeEditor();
    m_model->setDataSource(source);
    if (source) {
        source->onUpdateRecord = [grid = QPointer<TDBGrid>(this)](DataSource&) {
            if (grid)
                grid->commitEditor();
        };
    }
    hookFocus();
    syncCurrent();
}

void TDBGrid::hookFocus()
{
    if (ClientDataSet* ds = dataSet()) {
        ds->focusHook = [grid = QPointer<TDBGrid>(this)](Field& field) {
            if (!grid)
                return;
            grid->setSelectedField(&field);
            // An editor still open on that cell keeps the entry and takes the focus.
            if (grid->isEditing())
                grid->cellEditor()->setFocus(Qt::OtherFocusReason);
            else
                grid->setFocus(Qt::OtherFocusReason);
        };
    }
}

TDBGridColumn* TDBGrid::addColumn(const QString& fieldName, int width)
{
    return m_model->addColumn(fieldName, width);
}

void TDBGrid::setOptions(Options options)
{
    m_options = options;
    horizontalHeader()->setVisible(options & dgTitles);
    verticalHeader()->setVisible(options & dgIndicator);
    setShowGrid(options & (dgColLines | dgRowLines));
    setTabKeyNavigation(options & dgTabs);
    horizontalHeader()->setSectionResizeMode(options & dgColumnResize ? QHeaderView::Interactive
                                                                      : QHeaderView::Fixed);
    // Without the keyboard the current cell keeps a quieter selection colour (also with
    // dgAlwaysShowSelection, which only means it is always shown).
    QPalette pal = palette();
    const QPalette base = QApplication::palette(this);
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 blend(base.color(QPalette::Active, QPalette::Highlight),
                       base.color(QPalette::Active, QPalette::Base), 0.35));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 base.color(QPalette::Active, QPalette::Text));
    setPalette(pal);
}

void TDBGrid::applyColumns()
{
    static_cast<GridHeader*>(horizontalHeader())->invalidateHint();
    const QFontMetrics fm(font());
    for (int i = 0; i < columns().size(); ++i) {
        const TDBGridColumn* column = columns().at(i);
        int width = column->width();
        if (width >= 0) {
            // Written for the classic font: scaled to this one, and never narrower than
            // its title.
            width = qMax(scaled(width, font()),
                         fm.horizontalAdvance(column->title()) + 2 * fm.averageCharWidth());
        } else {
            const Field* f = column->field();
            // Sized in digits, not average letters: codes and registration numbers are
            // what these columns mostly hold, and digits are the wider glyphs.
            const int chars = qMax(f ? f->displayWidth() : 10, int(column->title().size()));
            width = chars * fm.horizontalAdvance(QLatin1Char('0')) + 8;
        }
        if (i == m_fillColumn)
            m_fillBase = width;
        m_filling = true;
        setColumnWidth(i, width);
        m_filling = false;
    }
    fillWidth();
    placeEditor();
    placeEditButton();
}

void TDBGrid::setFillColumn(int column)
{
    m_fillColumn = column;
    if (column >= 0 && column < columns().size())
        m_fillBase = columnWidth(column);
    fillWidth();
}

int TDBGrid::columnsWidth() const
{
    int width = 0;
    for (int i = 0; i < columns().size(); ++i)
        width += i == m_fillColumn ? m_fillBase : columnWidth(i);
    return width;
}

void TDBGrid::fillWidth()
{
    if (m_fillColumn < 0 || m_fillColumn >= columns().size())
        return;
    int others = 0;
    for (int i = 0; i < columns().size(); ++i)
        if (i != m_fillColumn)
            others += columnWidth(i);
    const int width = qMax(m_fillBase, viewport()->width() - others);
    if (width == columnWidth(m_fillColumn))
        return;
    m_filling = true;
    setColumnWidth(m_fillColumn, width);
    m_filling = false;
}

int TDBGrid::selectedIndex() const
{
    return columns().isEmpty() ? -1 : qBound(0, m_column, int(columns().size()) - 1);
}

void TDBGrid::setSelectedIndex(int column)
{
    if (column < 0 || column >= columns().size() || column == selectedIndex())
        return;
    commitEditor();
    closeEditor();
    m_column = column;
    syncCurrent();
}

Field* TDBGrid::selectedField() const
{
    return m_model->fieldAt(selectedIndex());
}

void TDBGrid::setSelectedField(const Field* field)
{
    if (field)
        setSelectedIndex(m_model->columnOfField(field->fieldName()));
}

int TDBGrid::currentRowIndex() const
{
    return m_model->currentRow();
}

bool TDBGrid::isEditing() const
{
    return m_editor && m_editor->isVisible();
}

void TDBGrid::syncCurrent()
{
    if (m_syncing)
        return;
    m_syncing = true;
    const int row = m_model->currentRow();
    const int column = selectedIndex();
    if (row >= 0 && column >= 0) {
        const QModelIndex index = m_model->index(row, column);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    } else {
        selectionModel()->clear();
    }
    m_syncing = false;
    viewport()->update(); // the current row's tint moves with it
    placeEditor();
    placeEditButton();
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Only the dataset moves the current row: a change the view made on its own is undone.
    if (!m_syncing && current.isValid() &&
        (current.row() != m_model->currentRow() || current.column() != selectedIndex()))
        QMetaObject::invokeMethod(this, &TDBGrid::syncCurrent, Qt::QueuedConnection);
}

// --- the user's moves ---------------------------------------------------------------

bool TDBGrid::goTo(int row, int column)
{
    ClientDataSet* ds = dataSet();
    column = columns().isEmpty() ? 0 : qBound(0, column, int(columns().size()) - 1);
    const int current = m_model->currentRow();
    const bool columnChanges = column != selectedIndex();
    const bool rowChanges = ds && ds->active() && row >= 0 && row != current;
    try {
        commitEditor();
    } catch (...) {
        return report(); // the editor keeps the refused text
    }
    closeEditor();
    try {
        if (columnChanges && onColExit)
            onColExit(*this);
        if (rowChanges) {
            int target = row;
            if (isEditingState(ds)) {
                // Leaving a row: posted when changed, an untouched new row disappears.
                const bool dropsRow = ds->state() == DataSetState::Insert && !ds->modified();
                if (ds->modified())
                    ds->post();
                else
                    ds->cancel();
                if (dropsRow && target > current)
                    --target;
            }
            if (target + 1 != ds->recNo())
                ds->setRecNo(target + 1);
        }
    } catch (...) {
        syncCurrent();
        return report();
    }
    if (columnChanges) {
        m_column = column;
        if (onColEnter)
            runGuarded([this] { onColEnter(*this); });
    }
    syncCurrent();
    return true;
}

bool TDBGrid::moveRows(int delta)
{
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active())
        return false;
    try {
        commitEditor();
    } catch (...) {
        return report();
    }
    closeEditor();
    try {
        if (ds->state() == DataSetState::Insert && !ds->modified())
            ds->cancel(); // back on the row that was current before the insert
        else
            ds->moveBy(delta); // posts a changed row first
    } catch (...) {
        syncCurrent();
        return report();
    }
    syncCurrent();
    return true;
}

bool TDBGrid::appendRow()
{
    ClientDataSet* ds = dataSet();
    if (!(m_options & dgEditing) || !ds || !ds->active())
        return false;
    if (ds->state() == DataSetState::Insert && !ds->modified())
        return false; // already on an untouched new row
    try {
        commitEditor();
        closeEditor();
        ds->append(); // posts a changed row first
    } catch (...) {
        syncCurrent();
        return report();
    }
    return true;
}

void TDBGrid::insertRow()
{
    ClientDataSet* ds = dataSet();
    if (!(m_options & dgEditing) || !ds || !ds->active())
        return;
    try {
        commitEditor();
        closeEditor();
        ds->insert();
    } catch (...) {
        syncCurrent();
        report();
    }
}

void TDBGrid::deleteRow()
{
    ClientDataSet* ds = dataSet();
    if (!(m_options & dgEditing) || !ds || !ds->active() || ds->isEmpty())
        return;
    try {
        if ((m_options & dgConfirmDelete) &&
            interaction().ask(MessageKind::Confirmation,
                              QCoreApplication::translate("dbgrid", "Confirma exclusão?"),
                              mbYes | mbNo,
                              {mbNo, deleteDetail ? deleteDetail() : QString()}) != mrYes)
            return;
        closeEditor();
        ds->deleteRecord();
    } catch (...) {
        syncCurrent();
        report();
    }
}

void TDBGrid::cancelRow()
{
    closeEditor();
    ClientDataSet* ds = dataSet();
    if (!isEditingState(ds))
        return;
    try {
        ds->cancel();
    } catch (...) {
        report();
    }
    syncCurrent();
}

// --- editing -------------------------------------------------------------------------

bool TDBGrid::canEditCell() const
{
    const ClientDataSet* ds = dataSet();
    const int column = selectedIndex();
    if (!(m_options & dgEditing) || !ds || !ds->active() || column < 0)
        return false;
    const Field* f = selectedField();
    return f && !f->isReadOnly() && !columns().at(column)->isReadOnly();
}

int TDBGrid::lastEntryColumn() const
{
    for (int i = int(columns().size()) - 1; i >= 0; --i) {
        const Field* f = m_model->fieldAt(i);
        if (f && !f->isReadOnly() && !columns().at(i)->isReadOnly())
            return i;
    }
    return -1;
}

bool TDBGrid::startEditing()
{
    if (!canEditCell())
        return false;
    ClientDataSet* ds = dataSet();
    try {
        if (!isEditingState(ds))
            ds->edit(); // before-edit may refuse (silently, with the silent abort)
    } catch (...) {
        return report();
    }
    return isEditingState(ds);
}

void TDBGrid::openEditor()
{
    Field* f = selectedField();
    if (!f)
        return;
    if (!m_editor) {
        m_editor = new TMaskEdit(viewport());
        m_editor->setObjectName(objectName() + QStringLiteral("Editor"));
        m_editor->setFrame(false);
        m_editor->installEventFilter(this);
        connect(m_editor, &TMaskEdit::changed, this, [this] { m_editorModified = true; });
    }
    m_editor->setEditMask(QString());
    m_editor->setMaxLength(f->dataType() == FieldType::String ? f->size() : 0);
    m_editor->setEditMask(f->editMask());
    m_editor->setText(f->text());
    m_editorModified = false;
    // Shown first: only a shown editor is placed, and it must open over its own cell.
    m_editor->show();
    placeEditor();
    m_editor->raise();
    m_editButton->raise();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->selectAll();
}

void TDBGrid::commitEditor()
{
    if (!isEditing() || !m_editorModified)
        return;
    Field* f = selectedField();
    if (!f)
        return;
    ClientDataSet* ds = dataSet();
    if (!isEditingState(ds))
        ds->edit();
    f->setText(m_editor->text());
    m_editorModified = false;
}

void TDBGrid::closeEditor()
{
    if (!isEditing())
        return;
    // Focus goes back to the grid before the editor hides, so it never leaves the grid.
    if (m_editor->hasFocus())
        setFocus(Qt::OtherFocusReason);
    m_editor->hide();
    m_editorModified = false;
}

void TDBGrid::placeEditor()
{
    if (!isEditing())
        return;
    const QRect rect = visualRect(currentIndex());
    if (rect.isValid())
        m_editor->setGeometry(rect.adjusted(1, 1, -1, -1));
}

void TDBGrid::placeEditButton()
{
    if (!m_editButton)
        return; // the view lays itself out while it is being built
    const QRect rect = showsEditButton() ? visualRect(currentIndex()) : QRect();
    if (!rect.isValid()) {
        m_editButton->hide();
        return;
    }
    const int side = rect.height();
    m_editButton->setGeometry(rect.right() - side + 1, rect.top(), side, side);
    m_editButton->show();
    m_editButton->raise();
}

void TDBGrid::clickEditButton()
{
    const int column = selectedIndex();
    if (column < 0 || columns().at(column)->buttonStyle() != TDBGridColumn::ButtonStyle::Ellipsis)
        return;
    runGuarded([this] {
        // The handler writes the row itself: what was typed is written first.
        commitEditor();
        closeEditor();
        if (onEditButtonClick)
            onEditButtonClick(*this);
    });
}

// --- keys and mouse ------------------------------------------------------------------

bool TDBGrid::handleGridKey(QKeyEvent* event)
{
    int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (onKeyDown) {
        try {
            onKeyDown(*this, key, mods);
        } catch (...) {
            report();
            return true;
        }
        if (key == 0)
            return true;
    }
    const bool ctrl = mods & Qt::ControlModifier;
    const int rows = m_model->rowCount();
    const int row = m_model->currentRow();
    const int column = selectedIndex();
    if (isPickKey(key, mods) && showsEditButton()) {
        clickEditButton();
        return true;
    }
    switch (key) {
    case Qt::Key_Up:
        if (row > 0)
            markRows(row - 1, mods);
        moveRows(-1);
        return true;
    case Qt::Key_Down:
        if ((m_options & dgMultiSelect) && (mods & Qt::ShiftModifier)) {
            if (row < rows - 1)
                markRows(row + 1, mods);
            moveRows(1);
        } else if (row >= rows - 1) {
            appendRow();
        } else {
            markRows(row + 1, mods);
            moveRows(1);
        }
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int page = qMax(1, viewport()->height() / qMax(1, rowHeight(qMax(row, 0))) - 1);
        moveRows(key == Qt::Key_PageUp ? -page : page);
        return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
        if (ctrl)
            goTo(key == Qt::Key_Home ? 0 : rows - 1, column);
        else if (isEditing())
            return false;
        else
            goTo(row, key == Qt::Key_Home ? 0 : int(columns().size()) - 1);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (isEditing())
            return false;
        if (columns().isEmpty())
            return true;
        goTo(row, qBound(0, column + (key == Qt::Key_Left ? -1 : 1), int(columns().size()) - 1));
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        if (ctrl) {
            // Tab moves between cells: Ctrl+Tab is how the keyboard leaves the grid.
            leaveGrid(key == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
            return true;
        }
        if (!(m_options & dgTabs))
            return false;
        const bool back = key == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
        const int last = int(columns().size()) - 1;
        if (!back && column < last)
            goTo(row, column + 1);
        else if (back && column > 0)
            goTo(row, column - 1);
        else if (!back && row < rows - 1)
            goTo(row + 1, 0);
        else if (back && row > 0)
            goTo(row - 1, last);
        return true;
    }
    case Qt::Key_Escape:
        if (!isEditing() && !isEditingState(dataSet()))
            return false; // nothing to cancel: the key goes on (a dialog closes)
        cancelRow();
        return true;
    case Qt::Key_Insert:
        if (mods != Qt::NoModifier)
            return false;
        insertRow();
        return true;
    case Qt::Key_Delete:
        if (!ctrl)
            return false;
        deleteRow();
        return true;
    case Qt::Key_F2:
        if (!isEditing() && startEditing())
            openEditor();
        return true;
    default:
        return false;
    }
}

bool TDBGrid::isPickKey(int key, Qt::KeyboardModifiers mods)
{
    mods &= ~Qt::KeypadModifier;
    return (key == Qt::Key_F4 && mods == Qt::NoModifier) ||
           (key == Qt::Key_Down && mods == Qt::AltModifier) ||
           ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::ControlModifier);
}

bool TDBGrid::showsEditButton() const
{
    const int column = selectedIndex();
    return column >= 0 && m_model->currentRow() >= 0 &&
           columns().at(column)->buttonStyle() == TDBGridColumn::ButtonStyle::Ellipsis;
}

void TDBGrid::leaveGrid(bool forward)
{
    // The next control of the screen's tab chain outside the grid: the form (or its child
    // window) bounds the search, so that the keys never jump into a neighbouring screen.
    QWidget* scope = this;
    while (scope->parentWidget() && !scope->isWindow() && scope->windowType() != Qt::SubWindow)
        scope = scope->parentWidget();
    QWidget* w = this;
    for (int step = 0; step < 10000; ++step) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == this)
            return;
        if (isAncestorOf(w) || !scope->isAncestorOf(w) || w->focusProxy())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(scope) &&
            w->isEnabled()) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

bool TDBGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && overridesShortcut(event))
        return true;
    return QTableView::event(event);
}

// The pick keys open the cell's list where it has one, before any shortcut of the screen
// (F4 is a command's key elsewhere) takes them; Ctrl+Tab is the grid's own too.
bool TDBGrid::overridesShortcut(QEvent* event) const
{
    const auto* ke = static_cast<QKeyEvent*>(event);
    const bool ctrlTab = (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) &&
                         (ke->modifiers() & Qt::ControlModifier);
    if (!ctrlTab && !(isPickKey(ke->key(), ke->modifiers()) && showsEditButton()))
        return false;
    event->accept(); // the key comes to the grid as a key press
    return true;
}

bool TDBGrid::filterChar(QKeyEvent* event, QChar& key)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    key = text.at(0);
    if (!key.isPrint() && key != QLatin1Char('\b') && key != QLatin1Char('\r'))
        return false;
    if (onKeyPress) {
        try {
            onKeyPress(*this, key);
        } catch (...) {
            return report();
        }
    }
    return !key.isNull() && fieldAccepts(selectedField(), key);
}

void TDBGrid::typeChar(QChar key, const QKeyEvent* event)
{
    if (!m_searchFields.isEmpty() && !isEditing() && !canEditCell() && searchKey(key))
        return;
    if (key == QLatin1Char('\r')) {
        // Enter opens the cell editor, or writes and closes it; in the row's last cell that
        // takes entries it also posts the row, as an entry ends in a spreadsheet-like grid.
        const bool wasEditing = isEditing();
        try {
            commitEditor();
            closeEditor();
            if (selectedIndex() == lastEntryColumn() && isEditingState(dataSet())) {
                dataSet()->post();
                return;
            }
        } catch (...) {
            syncCurrent();
            report();
            return;
        }
        if (!wasEditing && startEditing())
            openEditor();
        return;
    }
    if (!isEditing()) {
        if (!startEditing())
            return;
        openEditor();
        if (!isEditing())
            return;
    }
    const int code = key == QLatin1Char('\b') ? int(Qt::Key_Backspace) : 0;
    QKeyEvent forwarded(QEvent::KeyPress, code, event->modifiers(), QString(key));
    m_editor->removeEventFilter(this);
    QCoreApplication::sendEvent(m_editor, &forwarded);
    m_editor->installEventFilter(this);
}

void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    try {
        gridKey(event);
    } catch (...) {
        event->accept();
        report(); // a handler's error (a get-text, a set-text) ends the key, not the program
    }
}

void TDBGrid::gridKey(QKeyEvent* event)
{
    if (handleGridKey(event)) {
        event->accept();
        return;
    }
    QChar key;
    if (filterChar(event, key)) {
        typeChar(key, event);
        event->accept();
        return;
    }
    if (!event->text().isEmpty() &&
        (event->text().at(0).isPrint() || event->text().at(0) == QLatin1Char('\b') ||
         event->text().at(0) == QLatin1Char('\r'))) {
        event->accept(); // a discarded character
        return;
    }
    event->ignore();
}

bool TDBGrid::editorKey(QKeyEvent* ke)
{
    if (handleGridKey(ke))
        return true;
    QChar key;
    const QString text = ke->text();
    if (text.isEmpty())
        return false; // the editor's own keys: cursor moves, Delete
    const QChar typed = text.at(0);
    if (!typed.isPrint() && typed != QLatin1Char('\b') && typed != QLatin1Char('\r'))
        return false;
    if (!filterChar(ke, key))
        return true; // discarded
    if (key == typed && key != QLatin1Char('\r'))
        return false; // the editor types it
    typeChar(key, ke);
    return true;
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_editor)
        return QTableView::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride && overridesShortcut(event))
        return true;
    if (event->type() == QEvent::KeyPress) {
        try {
            return editorKey(static_cast<QKeyEvent*>(event));
        } catch (...) {
            report();
            return true;
        }
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        viewport()->update(); // the grid's focus frame and row colour follow its editor
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        QWidget* now = QApplication::focusWidget();
        // Another window coming up (a message, a pick list) leaves the editor as it is.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && now &&
            now != this && !isAncestorOf(now)) {
            // Leaving the grid from the editor: its entry is written, as on any exit.
            try {
                commitEditor();
            } catch (...) {
                report();
            }
            m_editor->hide();
            m_editorModified = false;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void TDBGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (!hasKeyboard())
        return;
    // The focus frame: a ring in the selection colour inside the grid's edge.
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
}

void TDBGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void TDBGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
    QWidget* now = QApplication::focusWidget();
    // The window that holds the grid takes the focus only for a moment (a click on a tool
    // button, which gives it back): that is not leaving the grid.
    if (!now || now == this || isAncestorOf(now) || now->isAncestorOf(this) ||
        event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    ClientDataSet* ds = dataSet();
    if ((m_options & dgCancelOnExit) && ds && ds->state() == DataSetState::Insert &&
        !ds->modified()) {
        runGuarded([ds] { ds->cancel(); });
    }
}

void TDBGrid::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        markRows(index.row(), event->modifiers());
    if (index.isValid() &&
        (index.row() != m_model->currentRow() || index.column() != selectedIndex()))
        runGuarded([&] { goTo(index.row(), index.column()); });
    event->accept();
}

void TDBGrid::markRows(int row, Qt::KeyboardModifiers mods)
{
    if (!(m_options & dgMultiSelect))
        return;
    const int current = m_model->currentRow();
    if (mods & Qt::ShiftModifier) {
        if (current >= 0)
            for (int r = qMin(current, row); r <= qMax(current, row); ++r)
                m_marked.insert(r);
    } else if (mods & Qt::ControlModifier) {
        // The first Ctrl+click keeps the row that was current among the marks.
        if (m_marked.isEmpty() && current >= 0 && current != row)
            m_marked.insert(current);
        if (!m_marked.remove(row))
            m_marked.insert(row);
    } else {
        m_marked.clear();
    }
    viewport()->update();
}

bool TDBGrid::searchKey(QChar key)
{
    if (m_model->currentRow() != m_searchRow)
        m_search.clear();
    if (key == QLatin1Char('\b'))
        m_search.chop(1);
    else if (key.isPrint())
        m_search += key;
    else
        return false;
    ClientDataSet* ds = dataSet();
    int found = -1;
    for (int r = 0; ds && !m_search.isEmpty() && found < 0 && r < ds->recordCount(); ++r) {
        const ClientDataSet::DisplayRow at(*ds, r);
        for (const QString& name : std::as_const(m_searchFields)) {
            const Field* f = ds->findField(name);
            if (f && searchMatches(f->displayText(), m_search)) {
                found = r;
                break;
            }
        }
    }
    // Nothing found: the grid stays where it is, with what was typed.
    if (found >= 0 && found != m_model->currentRow())
        goTo(found, selectedIndex());
    m_searchRow = m_model->currentRow();
    return true;
}

QList<int> TDBGrid::selectedRows() const
{
    QList<int> rows(m_marked.begin(), m_marked.end());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TDBGrid::clearSelectedRows()
{
    if (m_marked.isEmpty())
        return;
    m_marked.clear();
    viewport()->update();
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.row() == m_model->currentRow() &&
        index.column() == selectedIndex() && !isEditing() && startEditing())
        runGuarded([this] { openEditor(); });
    event->accept();
}

void TDBGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    placeEditor();
    placeEditButton();
}

void TDBGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fillWidth();
    placeEditor();
    placeEditButton();
}

void TDBGrid::updateGeometries()
{
    layOutQuietly([this] { QTableView::updateGeometries(); });
    placeEditor();
    placeEditButton();
}

void TDBGrid::showOrHideScrollBars()
{
    layOutQuietly([this] { setViewportMargins(viewportMargins()); });
}

// Qt's scroll area raises both scroll-bar containers each time it lays its children out,
// and raising a widget repaints it whole, though neither bar moved: a change of the rows
// repainted the bars and, under them, the grid's frame and the window. The containers do not
// overlap, so their order shows nowhere; while the layout runs their own repaints are held
// back, and afterwards a container is repainted when it moved, changed size or was shown.
// A scroll bar's own changes (range, position) still repaint it.
void TDBGrid::layOutQuietly(const std::function<void()>& layOut)
{
    struct Kept
    {
        QWidget* container;
        QRect geometry;
        bool visible;
        bool held;
    };
    std::array<Kept, 2> kept{};
    const std::array<QWidget*, 2> containers{horizontalScrollBar()->parentWidget(),
                                             verticalScrollBar()->parentWidget()};
    for (size_t i = 0; i < kept.size(); ++i) {
        QWidget* c = containers[i];
        const bool held = c && c != this && !c->testAttribute(Qt::WA_UpdatesDisabled);
        kept[i] = {c, c ? c->geometry() : QRect(), c && c->isVisible(), held};
        if (held)
            c->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
    const auto release = qScopeGuard([&] {
        for (const Kept& k : kept) {
            if (!k.held)
                continue;
            k.container->setAttribute(Qt::WA_UpdatesDisabled, false);
            if (k.container->isVisible() && (!k.visible || k.container->geometry() != k.geometry))
                k.container->update();
        }
    });
    layOut();
}

int IndiceCol(const TDBGrid* grid, const QString& fieldName)
{
    return grid ? grid->gridModel()->columnOfField(fieldName) : -1;
}

} // namespace adv

/*
 * Presents a dataset's records as a table for a view: column objects look their field up by name,
 * and cell texts are read from the record when the view asks for them. Notices from the data
 * source arrive at reload, onState, onRecord and onScroll, which turn them into a model reset,
 * indicator redraws, cell redraws or a current-row signal. The row count and the row last marked
 * with the indicator are kept between notices; reload takes both afresh, and the cursor's row is
 * bounded by that count.
 */
#include "dbgridmodel.h"

namespace adv {

TDBGridColumn::TDBGridColumn(const QString& fieldName, int width, DBGridModel* model)
    : QObject(model), m_model(model), m_fieldName(fieldName), m_width(width)
{
}

// The field is looked up on every call and not kept, so a column follows a change of dataset.
// Callers must expect nullptr, for instance while no dataset is attached.
Field* TDBGridColumn::field() const
{
    ClientDataSet* ds = m_model->dataSet();
    return ds ? ds->findField(m_fieldName) : nullptr;
}

// The cast is there because the list holds non-const pointers; nothing is modified. The result is
// -1 for a column that is not in the model's list.
int TDBGridColumn::index() const
{
    return static_cast<int>(m_model->columns().indexOf(const_cast<TDBGridColumn*>(this)));
}

// Setting an empty title goes back to the field's display label, or to the field name when there
// is no field.
QString TDBGridColumn::title() const
{
    if (!m_title.isEmpty())
        return m_title;
    const Field* f = field();
    return f ? f->displayLabel() : m_fieldName;
}

void TDBGridColumn::setTitle(const QString& title)
{
    m_title = title;
    Q_EMIT changed();
}

void TDBGridColumn::setWidth(int width)
{
    m_width = width;
    Q_EMIT changed();
}

void TDBGridColumn::setButtonStyle(ButtonStyle style)
{
    if (m_buttonStyle == style)
        return;
    m_buttonStyle = style;
    Q_EMIT changed();
}

DBGridModel::DBGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void DBGridModel::setDataSource(DataSource* source)
{
    // Without this the previous source would go on driving the model beside the new one.
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        m_connections << connect(source, &DataSource::dataSetChanged, this, &DBGridModel::reload)
                      << connect(source, &DataSource::stateChanged, this, &DBGridModel::onState)
                      << connect(source, &DataSource::recordChanged, this, &DBGridModel::onRecord)
                      << connect(source, &DataSource::scrolled, this, &DBGridModel::onScroll);
    }
    // Needed for a null source too: it brings the row count to 0.
    reload();
}

ClientDataSet* DBGridModel::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

bool DBGridModel::isActive() const
{
    const ClientDataSet* ds = dataSet();
    return ds && ds->active();
}

// The model owns the returned column. The first call drops the default columns and ends their
// rebuilding: after five default columns, one call leaves one column and a second call leaves two.
TDBGridColumn* DBGridModel::addColumn(const QString& fieldName, int width)
{
    beginResetModel();
    if (!m_declared) {
        qDeleteAll(m_columns);
        m_columns.clear();
        m_declared = true;
    }
    auto* column = new TDBGridColumn(fieldName, width, this);
    connect(column, &TDBGridColumn::changed, this, [this, column] {
        // The position is worked out when the notice comes, not when the column is added.
        const int c = column->index();
        Q_EMIT headerDataChanged(Qt::Horizontal, c, c);
        Q_EMIT columnsChanged();
    });
    m_columns.append(column);
    endResetModel();
    Q_EMIT columnsChanged();
    return column;
}

// Deletes columns, so it must run between beginResetModel and endResetModel, as reload does.
void DBGridModel::rebuildDefaultColumns()
{
    if (m_declared)
        return;
    QStringList names;
    if (const ClientDataSet* ds = dataSet()) {
        for (const Field* f : ds->fields()) {
            if (f->isVisible())
                names.append(f->fieldName());
        }
    }
    // The same fields keep their columns (a filter switch redraws the rows only).
    bool same = names.size() == m_columns.size();
    // Names are compared by position: A, B against A, B keeps the column objects with their widths
    // and titles, while B, A builds new ones.
    for (int i = 0; same && i < names.size(); ++i)
        same = m_columns.at(i)->fieldName() == names.at(i);
    if (same)
        return;
    qDeleteAll(m_columns);
    m_columns.clear();
    for (const QString& name : std::as_const(names))
        m_columns.append(new TDBGridColumn(name, -1, this));
}

QList<DBGridModel::ColumnLook> DBGridModel::columnLooks() const
{
    QList<ColumnLook> looks;
    looks.reserve(m_columns.size());
    for (const TDBGridColumn* c : m_columns) {
        const Field* f = c->field();
        // -1 stands for the width and type of a column without a field, so gaining or losing the
        // field shows up as a difference in reload.
        looks.append({f, c->title(), f ? f->displayWidth() : -1, f ? int(f->dataType()) : -1});
    }
    return looks;
}

int DBGridModel::columnOfField(QStringView fieldName) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i)->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Field* DBGridModel::fieldAt(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column)->field() : nullptr;
}

int DBGridModel::currentRow() const
{
    const ClientDataSet* ds = dataSet();
    if (!ds || !ds->active() || ds->isEmpty())
        return -1;
    // recNo counts from 1, rows from 0. The cap keeps the result inside the rows the view knows
    // of: record 6 while m_rows is still 5 gives row 4.
    return qMin(ds->recNo() - 1, m_rows - 1);
}

void DBGridModel::reload()
{
    // Taken before the rebuild, which may delete the columns it describes.
    const QList<ColumnLook> before = columnLooks();
    beginResetModel();
    rebuildDefaultColumns();
    // Must come before currentRow(), which caps by m_rows: going from 3 rows to 8 with the cursor
    // on record 8, the old count would give row 2 instead of 7.
    m_rows = isActive() ? dataSet()->recordCount() : 0;
    m_markedRow = currentRow();
    endResetModel();
    // Widths and titles are measured again only when what they come from changed.
    if (columnLooks() != before)
        Q_EMIT columnsChanged();
    // Sent after the reset has ended, because a view loses its current index in a reset and has to
    // be given the row again.
    Q_EMIT currentRowChanged(currentRow());
}

// Only the row that lost the indicator and the one that has it now are redrawn: a notice
// for every row would repaint the whole header (and walk all its sections) on every move.
void DBGridModel::onState()
{
    // m_markedRow only remembers which row to redraw; headerData asks currentRow() itself. A move
    // from row 2 to row 5 sends notices for 2 and 5, while a switch to edit on row 5 sends one,
    // for the changed sign.
    const int previous = m_markedRow;
    m_markedRow = currentRow();
    if (previous >= 0 && previous < m_rows && previous != m_markedRow)
        Q_EMIT headerDataChanged(Qt::Vertical, previous, previous);
    if (m_markedRow >= 0)
        Q_EMIT headerDataChanged(Qt::Vertical, m_markedRow, m_markedRow);
}

// A null field stands for the whole record: with four columns, cells 0 to 3 of the current row are
// redrawn. A field that no column shows redraws nothing.
void DBGridModel::onRecord(Field* field)
{
    const int row = currentRow();
    if (row < 0 || m_columns.isEmpty())
        return;
    const int c = field ? columnOfField(field->fieldName()) : -1;
    if (field && c < 0)
        return;
    const int first = field ? c : 0;
    const int last = field ? c : static_cast<int>(m_columns.size()) - 1;
    Q_EMIT dataChanged(index(row, first), index(row, last));
}

void DBGridModel::onScroll()
{
    onState();
    Q_EMIT currentRowChanged(currentRow());
}

int DBGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DBGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const
{
    // A delegate asks for every role of every cell it draws: those the grid never gives
    // are answered before the field is looked up.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole)
        return {};
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns.size())
        return {};
    Field* f = fieldAt(index.column());
    if (!f || !isActive())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // The field's text calls take no row, so this object is what ties them to index.row(). It
        // stands outside the try so that the fallback texts are read while it is still in force.
        ClientDataSet::DisplayRow row(*dataSet(), index.row());
        try {
            return role == Qt::DisplayRole ? f->displayText() : f->text();
        } catch (...) {
            // Drawing must go on: a get-text handler that fails shows the stored value.
            return role == Qt::DisplayRole ? f->defaultDisplayText() : f->defaultEditText();
        }
    }
    case Qt::TextAlignmentRole:
        if (f->dataType() == FieldType::Float || f->dataType() == FieldType::Integer)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_columns.size())
            return {};
        // Widths are the grid's to set: a size hint here would also fix the title's height.
        if (role == Qt::DisplayRole)
            return m_columns.at(section)->title();
        // A number's title stands over its digits, on the right.
        if (role == Qt::TextAlignmentRole) {
            const Field* f = m_columns.at(section)->field();
            const bool number =
                f && (f->dataType() == FieldType::Float || f->dataType() == FieldType::Integer);
            return QVariant::fromValue(
                Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
        }
        return {};
    }
    if (section < 0 || section >= m_rows || role != Qt::DisplayRole)
        return {};
    // Row indicator: the current row shows the dataset's state.
    if (section != currentRow())
        return QString();
    // dataSet() cannot be null here: section is at least 0 and equals currentRow(), which is -1
    // without an active dataset.
    switch (dataSet()->state()) {
    case DataSetState::Edit:
        return QStringLiteral("I");
    case DataSetState::Insert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // value() yields nullptr for a column out of range, where at() would assert.
    const TDBGridColumn* column = m_columns.value(index.column());
    const Field* field = column ? column->field() : nullptr;
    // Either the field or the column can forbid editing; a column without a field is never
    // editable.
    if (field && !field->isReadOnly() && !column->isReadOnly())
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace adv

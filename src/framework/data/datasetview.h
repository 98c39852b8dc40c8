#pragma once
// The rows a client dataset shows, in the order it shows them: the live records of a record
// store, narrowed by a filter and sorted by an index. Keeps the index order and a value
// index per string column (for equality filters) in step with each record that changes.

#include "advsale_data_export.h"

#include "filterexpr.h"
#include "recordstore.h"

#include <QList>
#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

namespace adv {
namespace Internal {

class ADVSALE_DATA_EXPORT DataSetView
{
public:
    explicit DataSetView(const RecordStore& records) : m_records(records) {}
    DataSetView(const DataSetView&) = delete;
    DataSetView& operator=(const DataSetView&) = delete;

    // Visible record ids in the current order. Unfiltered and with nothing deleted, this is
    // the base or index order itself, so switching a filter off copies nothing.
    const std::vector<int>& rows() const
    {
        return m_mirror ? (indexActive() ? m_sorted : m_records.base()) : m_rows;
    }
    int size() const { return int(rows().size()); }
    bool empty() const { return rows().empty(); }
    // The rows as a list of the view's own, for a record shown or hidden before the
    // orders know of it (an insert being edited, a delete).
    std::vector<int>& editRows();

    // The rows anew from the records, the filter and the index.
    void rebuild();
    // Forgets the rows, the index order and the value indexes (the records were dropped).
    void clear();
    // A record's values moved from packet row oldRow to newRow (-1: not live).
    void recordMoved(int id, int oldRow, int newRow);
    // Drops records gone for good from the index order.
    void dropDead();
    // The first position whose value of column `col` equals `value` (of the column's type;
    // an invalid value matches null), -1 when none.
    int find(int col, const QVariant& value) const;

    // The filter as set, as parsed, and as bound to the packet's columns (empty while the
    // filter is off or the dataset closed).
    const QString& filterText() const { return m_filterText; }
    const FilterExpr& parsedFilter() const { return m_filterParsed; }
    void setFilter(const QString& text, const FilterExpr& parsed);
    bool filtered() const { return m_filtered; }
    void setFiltered(bool on) { m_filtered = on; }
    void setBoundFilter(const FilterExpr& bound) { m_filterBound = bound; }
    bool filterActive() const { return m_filtered && !m_filterBound.isEmpty(); }

    // Index definitions by name (compared case-insensitively); fields separated by ';'.
    void addIndexDef(const QString& name, const QString& fields);
    bool hasIndexDef(const QString& name) const;
    // The columns of an index by name ("": none); Error for an unknown index or field.
    std::vector<int> resolveIndex(const QString& name) const;
    const QString& indexName() const { return m_indexName; }
    void setIndexName(const QString& name) { m_indexName = name; }
    // The columns the rows are sorted by; empty: base order.
    void setIndexColumns(std::vector<int> cols);
    bool indexActive() const { return !m_indexCols.empty(); }

private:
    struct IndexDef
    {
        QString name;
        QString fields;
    };
    using ValueIndex = std::unordered_map<std::string, std::vector<int>>;

    std::string_view key(int row, int col) const;
    int compareRows(int ra, int rb) const;
    bool before(int a, int b) const;
    const std::vector<int>& sortedOrder();
    const std::vector<int>& sortedPositions();
    ValueIndex& valueIndex(int col);

    const RecordStore& m_records;
    std::vector<int> m_rows;
    bool m_mirror = false; // rows() is the base or index order, m_rows unused

    QString m_filterText;
    FilterExpr m_filterParsed;
    FilterExpr m_filterBound;
    bool m_filtered = false;

    QList<IndexDef> m_indexDefs;
    QString m_indexName;
    std::vector<int> m_indexCols;
    std::vector<int> m_sorted; // live record ids in index order, when m_sortedValid
    bool m_sortedValid = false;
    std::vector<int> m_sortedPos; // record id -> index in m_sorted, when m_sortedPosValid
    bool m_sortedPosValid = false;
    bool m_sortedPosChanged = false; // m_sortedPos went stale by a record's change

    // Per string column: value -> live record ids. Built when an equality filter first
    // needs it, then kept up to date by every change of a record's values.
    std::unordered_map<int, ValueIndex> m_hashes;
    std::unordered_map<int, int> m_equalityUses; // per column, since the last load
};

} // namespace Internal
} // namespace adv

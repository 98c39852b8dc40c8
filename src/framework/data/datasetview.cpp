/*
 * Decides which record ids are visible and in what order, using three caches filled on demand: the
 * index order, each record's position in it, and per-column value lists. rebuild picks the
 * cheapest route: showing a whole order directly, looking up an equality filter's value, or
 * scanning all records. recordMoved updates the caches after the store has changed, but leaves the
 * view's own row list alone, so a rebuild must follow where membership or order may differ.
 * Changing the filter or the index columns likewise shows only after rebuild.
 */
#include "datasetview.h"

#include "errors.h"

#include <QCoreApplication>

#include <algorithm>
#include <bit>

namespace adv {
namespace Internal {

// The copy is taken while m_mirror is still set, since rows() uses that flag to choose its source.
// Edits to the list last until the next rebuild.
std::vector<int>& DataSetView::editRows()
{
    if (m_mirror) {
        m_rows = rows();
        m_mirror = false;
    }
    return m_rows;
}

// The view points into packet data, so callers make a std::string of it before storing it as a map
// key. Null and empty text give the same key.
std::string_view DataSetView::key(int row, int col) const
{
    const Packet& p = m_records.packet();
    return p.isNull(row, col) ? std::string_view() : p.utf8At(row, col);
}

// The first column that differs decides, and later ones are read only on a tie. Strings compare
// byte by byte, so "Z" sorts before "a".
int DataSetView::compareRows(int ra, int rb) const
{
    const Packet& p = m_records.packet();
    for (int col : m_indexCols) {
        const bool na = p.isNull(ra, col), nb = p.isNull(rb, col);
        if (na || nb) {
            if (na && nb)
                continue;
            return na ? -1 : 1; // nulls first
        }
        int c = 0;
        switch (p.fields()[col].type) {
        case FieldType::String: {
            const int x = p.utf8At(ra, col).compare(p.utf8At(rb, col));
            c = x < 0 ? -1 : (x > 0 ? 1 : 0);
            break;
        }
        case FieldType::Float: {
            const double x = p.floatAt(ra, col), y = p.floatAt(rb, col);
            c = x < y ? -1 : (y < x ? 1 : 0);
            break;
        }
        case FieldType::Integer:
        case FieldType::DateTime: {
            const qint64 x = p.integerAt(ra, col), y = p.integerAt(rb, col);
            c = x < y ? -1 : (y < x ? 1 : 0);
            break;
        }
        }
        if (c)
            return c;
    }
    return 0;
}

// Falling back to the sequence number gives two different records a fixed order, which lets a
// single insertion land where a full sort would put it.
bool DataSetView::before(int a, int b) const // index order, then base order
{
    const int c = compareRows(m_records.row(a), m_records.row(b));
    return c ? c < 0 : m_records.seq(a) < m_records.seq(b);
}

const std::vector<int>& DataSetView::sortedOrder()
{
    if (!m_sortedValid) {
        m_sorted.clear();
        for (int id : m_records.base())
            if (m_records.live(id))
                m_sorted.push_back(id);
        m_sortedPosValid = m_sortedPosChanged = false;
        // Ids go in by base order and the stable sort keeps that order among equal keys.
        std::stable_sort(m_sorted.begin(), m_sorted.end(), [this](int a, int b) {
            return compareRows(m_records.row(a), m_records.row(b)) < 0;
        });
        m_sortedValid = true;
    }
    return m_sorted;
}

// Position of each live record in the index order, so that the few rows of an equality
// filter sort by one lookup each instead of reading their far-apart keys.
const std::vector<int>& DataSetView::sortedPositions()
{
    // Must come first: re-sorting clears m_sortedPosValid, so testing the flag earlier could
    // return positions of an old order.
    sortedOrder();
    if (!m_sortedPosValid) {
        m_sortedPos.assign(size_t(m_records.recordCount()), -1);
        for (size_t i = 0; i < m_sorted.size(); ++i)
            m_sortedPos[size_t(m_sorted[i])] = int(i);
        m_sortedPosValid = true;
        m_sortedPosChanged = false;
    }
    return m_sortedPos;
}

// Built by one pass over the live records on first use; later calls return the same map, which
// recordMoved keeps current.
DataSetView::ValueIndex& DataSetView::valueIndex(int col)
{
    auto it = m_hashes.find(col);
    if (it != m_hashes.end())
        return it->second;
    auto& h = m_hashes[col];
    for (int id : m_records.base())
        if (m_records.live(id))
            h[std::string(key(m_records.row(id), col))].push_back(id);
    return h;
}

// An insert passes oldRow -1, a delete newRow -1, an edit both rows. The old row's values must
// still be readable here, as they name the list the id has to leave.
void DataSetView::recordMoved(int id, int oldRow, int newRow)
{
    for (auto& [col, h] : m_hashes) {
        if (oldRow >= 0 && newRow >= 0 && key(oldRow, col) == key(newRow, col))
            continue;
        if (oldRow >= 0) {
            auto it = h.find(std::string(key(oldRow, col)));
            if (it != h.end()) {
                auto& ids = it->second;
                const auto pos = std::find(ids.begin(), ids.end(), id);
                if (pos != ids.end())
                    ids.erase(pos);
                if (ids.empty())
                    h.erase(it);
            }
        }
        if (newRow >= 0)
            h[std::string(key(newRow, col))].push_back(id);
    }
    // An order that is not valid is skipped, as sortedOrder will build it from scratch anyway.
    if (m_sortedValid) {
        m_sortedPosValid = false;
        m_sortedPosChanged = true;
        if (oldRow >= 0) {
            // Searched by id, not by key: the store already returns the new values, so a binary
            // search could miss the old place.
            const auto pos = std::find(m_sorted.begin(), m_sorted.end(), id);
            if (pos != m_sorted.end())
                m_sorted.erase(pos);
        }
        if (newRow >= 0)
            m_sorted.insert(std::upper_bound(m_sorted.begin(), m_sorted.end(), id,
                                             [this](int a, int b) { return before(a, b); }),
                            id);
    }
}

// Removing ids shifts the ones behind them, so the position table goes stale too. The value lists
// may keep dead ids, which rebuild filters out with its live check.
void DataSetView::dropDead()
{
    m_sortedPosValid = false;
    m_sortedPosChanged = true;
    m_sorted.erase(std::remove_if(m_sorted.begin(), m_sorted.end(),
                                  [this](int id) { return m_records.record(id).dead; }),
                   m_sorted.end());
}

void DataSetView::rebuild()
{
    m_rows.clear();
    m_mirror = false;
    if (!filterActive()) {
        // Called for its effect on m_sorted, which both the mirror and the loop below read
        // directly.
        if (indexActive())
            sortedOrder();
        if (m_records.deletedCount() == 0) {
            m_mirror = true;
            return;
        }
        for (int id : indexActive() ? m_sorted : m_records.base())
            if (m_records.live(id))
                m_rows.push_back(id);
        return;
    }
    const Packet& p = m_records.packet();
    const auto eq = m_filterBound.requiredEquality();
    // The first equality filter on a column after a load scans (a few ms); the value index
    // (about ten times that to build) pays off from the second one on.
    if (eq && (m_hashes.count(eq->column) || m_equalityUses[eq->column]++ > 0)) {
        auto& h = valueIndex(eq->column);
        const auto it = h.find(eq->utf8);
        // When the equality is not the whole filter, the remaining conditions are still tested on
        // each candidate.
        if (it != h.end())
            for (int id : it->second)
                if (m_records.live(id) &&
                    (eq->whole || m_filterBound.matches(p, m_records.row(id))))
                    m_rows.push_back(id);
        // The positions of every record, made stale by each change (a row posted), are a
        // pass over all of them, where the few rows of one client take a few key
        // comparisons each.
        const size_t k = m_rows.size();
        // With k = 100, bit_width is 7 and the product 22400: a store of 30000 records compares
        // keys directly, one of 20000 rebuilds the position table. The shortcut applies only if a
        // record change made the table stale; otherwise the table is used, and built if need be.
        if (indexActive() && !m_sortedPosValid && m_sortedPosChanged &&
            k * size_t(std::bit_width(k)) * 32 < size_t(m_records.recordCount()))
            std::sort(m_rows.begin(), m_rows.end(), [this](int a, int b) { return before(a, b); });
        else if (indexActive()) {
            const auto& pos = sortedPositions();
            std::sort(m_rows.begin(), m_rows.end(),
                      [&pos](int a, int b) { return pos[size_t(a)] < pos[size_t(b)]; });
        } else
            std::sort(m_rows.begin(), m_rows.end(),
                      [this](int a, int b) { return m_records.seq(a) < m_records.seq(b); });
        return;
    }
    // Both sources are already in the wanted order, so the matches need no sort.
    for (int id : indexActive() ? sortedOrder() : m_records.base())
        if (m_records.live(id) && m_filterBound.matches(p, m_records.row(id)))
            m_rows.push_back(id);
}

// Filter, index definitions and index columns survive. Resetting the use counts makes the first
// equality filter on a column scan again after the next load.
void DataSetView::clear()
{
    m_rows.clear();
    m_mirror = false;
    m_sorted.clear();
    m_sortedValid = false;
    m_sortedPosValid = m_sortedPosChanged = false;
    m_hashes.clear();
    m_equalityUses.clear();
}

int DataSetView::find(int col, const QVariant& value) const
{
    const Packet& p = m_records.packet();
    const FieldType type = p.fields()[col].type;
    // Converted once here, so the loop compares raw UTF-8 without creating a string per row.
    const QByteArray u =
        value.isValid() && type == FieldType::String ? value.toString().toUtf8() : QByteArray();
    const std::string_view text(u.constData(), size_t(u.size()));
    auto same = [&](int row) {
        if (!value.isValid())
            return p.isNull(row, col);
        if (p.isNull(row, col))
            return false;
        switch (type) {
        case FieldType::String:
            return p.utf8At(row, col) == text;
        case FieldType::Float:
            return p.floatAt(row, col) == value.toDouble();
        case FieldType::Integer:
            return p.integerAt(row, col) == value.toLongLong();
        case FieldType::DateTime:
            return p.msecsAt(row, col) == naiveToMsecs(value.toDateTime());
        }
        return false;
    };
    // A linear scan in view order, so among duplicates the topmost visible row wins.
    const auto& v = rows();
    for (size_t i = 0; i < v.size(); ++i)
        if (same(m_records.row(v[i])))
            return int(i);
    return -1;
}

void DataSetView::setFilter(const QString& text, const FilterExpr& parsed)
{
    m_filterText = text;
    m_filterParsed = parsed;
}

void DataSetView::addIndexDef(const QString& name, const QString& fields)
{
    for (IndexDef& def : m_indexDefs)
        if (def.name.compare(name, Qt::CaseInsensitive) == 0) {
            def.fields = fields;
            return;
        }
    m_indexDefs.append({name, fields});
}

bool DataSetView::hasIndexDef(const QString& name) const
{
    for (const IndexDef& def : m_indexDefs)
        if (def.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::vector<int> DataSetView::resolveIndex(const QString& name) const
{
    std::vector<int> cols;
    if (name.isEmpty())
        return cols;
    const IndexDef* def = nullptr;
    for (const IndexDef& d : m_indexDefs)
        if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            def = &d;
    if (!def)
        throw Error(
            QCoreApplication::translate("datasetview", "Índice '%1' não encontrado.").arg(name));
    // Blanks around names and empty parts are ignored: "A; B;" gives two columns, A being the more
    // significant.
    for (const QString& f : def->fields.split(u';', Qt::SkipEmptyParts)) {
        const int c = m_records.packet().fieldIndex(f.trimmed());
        if (c < 0)
            throw Error(QCoreApplication::translate("datasetview", "Campo '%1' não encontrado.")
                            .arg(f.trimmed()));
        cols.push_back(c);
    }
    return cols;
}

// Only marks the order stale; the sort itself waits for sortedOrder, so call rebuild before
// reading rows again.
void DataSetView::setIndexColumns(std::vector<int> cols)
{
    m_indexCols = std::move(cols);
    m_sortedValid = false;
}

} // namespace Internal
} // namespace adv

/*
 * Tracks a position in the view's list of record ids and carries at most one pending change in a
 * spare packet row. startInsert or startEdit prepares that row, setValue writes into it, then post
 * hands it to the record store or discard drops it. After a store change the view is told which
 * packet row the record left and which it took, so its orders stay in step. The caller passes in
 * whether the pending change is an insert.
 */
#include "datasetcursor.h"

#include <algorithm>

namespace adv {
namespace Internal {

void DataSetCursor::clear()
{
    m_pos = -1;
    m_bof = m_eof = true;
    m_buf = m_editId = m_prevId = m_insertBeforeId = -1;
    m_modified = false;
}

void DataSetCursor::toFirst()
{
    m_pos = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
}

void DataSetCursor::toLast()
{
    m_pos = m_view.size() - 1;
    m_eof = true;
    m_bof = m_view.empty();
}

// With 10 rows at position 8, moveBy(5) aims at 13, lands on 9, sets eof and returns 1. From 9
// with eof still clear, moveBy(1) returns 0 but sets eof.
int DataSetCursor::moveBy(int n)
{
    if (!canMove(n))
        return 0;
    m_bof = m_eof = false;
    const int size = m_view.size();
    // Summed in 64 bits so that a very large n cannot overflow before it is limited to the view.
    qint64 target = qint64(m_pos) + n;
    if (target >= size) {
        target = size - 1;
        m_eof = true;
    }
    if (target < 0) {
        target = size > 0 ? 0 : -1;
        m_bof = true;
    }
    const int moved = int(target) - m_pos;
    m_pos = int(target);
    return moved;
}

void DataSetCursor::moveTo(int pos)
{
    m_pos = pos;
    m_bof = m_eof = false;
}

void DataSetCursor::place(int id, int fallback)
{
    const auto& v = m_view.rows();
    int pos = -1;
    if (id >= 0) {
        const auto it = std::find(v.begin(), v.end(), id);
        if (it != v.end())
            pos = int(it - v.begin());
    }
    if (pos < 0)
        pos = std::clamp(fallback, 0, int(v.size()) - 1);
    m_pos = v.empty() ? -1 : pos;
    m_bof = m_eof = v.empty();
}

void DataSetCursor::leaveEnds()
{
    if (!m_view.empty())
        m_bof = m_eof = false;
}

// place resets both end flags, so they are saved first and put back.
void DataSetCursor::follow(int id)
{
    const bool bof = m_bof, eof = m_eof;
    place(id, m_pos);
    if (!m_view.empty())
        m_bof = bof, m_eof = eof;
}

int DataSetCursor::storeRow(bool editing) const
{
    int id;
    if (m_displayRow != noDisplayRow) {
        if (m_displayRow < 0 || m_displayRow >= m_view.size())
            return -1;
        id = m_view.rows()[size_t(m_displayRow)];
    } else {
        id = currentId();
    }
    if (id < 0)
        return -1;
    if (id == m_editId && editing)
        return m_buf;
    return m_records.row(id);
}

void DataSetCursor::newBuffer()
{
    // The row is appended once and then reused; clearing it wipes the values left by the previous
    // change.
    if (m_buf < 0)
        m_buf = m_records.appendNullRow();
    m_records.clearRow(m_buf);
}

void DataSetCursor::startInsert(bool atEnd)
{
    const int id = m_records.newRecord();
    // Read before the new id enters the view, since afterwards the current row is the new record
    // itself.
    m_prevId = currentId();
    m_insertBeforeId = atEnd ? -1 : m_prevId;
    const int pos = atEnd ? m_view.size() : std::max(m_pos, 0);
    auto& v = m_view.editRows();
    v.insert(v.begin() + pos, id);
    m_pos = pos;
    m_bof = m_eof = false;
    newBuffer();
    m_editId = id;
    m_modified = false;
}

// Needs a current record. The stored row is left untouched until post, which is why a cancelled
// edit has nothing to restore.
void DataSetCursor::startEdit()
{
    const int id = currentId();
    newBuffer();
    m_records.copyRow(m_records.row(id), m_buf);
    m_editId = id;
    m_modified = false;
}

void DataSetCursor::setValue(int col, const QVariant& value)
{
    m_records.setValue(m_buf, col, value);
    m_modified = true;
}

void DataSetCursor::post(bool inserting)
{
    const int id = m_editId;
    bool reorder = false;
    if (inserting) {
        const int row = m_buf;
        // The buffer row now becomes the record's own row. Letting go of it makes newBuffer append
        // another instead of clearing a stored record.
        m_buf = -1;
        m_records.insert(id, row, m_insertBeforeId);
        // The store has to hold the new row first, because the view sorts the record in by reading
        // its values from there.
        m_view.recordMoved(id, -1, row);
        reorder = true;
    } else if (m_modified) {
        const int old = m_records.update(id, m_buf);
        // An earlier change's row becomes the next buffer; the loaded row stays.
        m_buf = old == m_records.record(id).orig ? -1 : old;
        m_view.recordMoved(id, old, m_records.row(id));
        reorder = m_view.filterActive() || m_view.indexActive();
    }
    m_editId = -1;
    m_modified = false;
    if (reorder) {
        // Remembered because a changed record may no longer pass the filter; the cursor then stays
        // near this position.
        const int at = m_pos;
        m_view.rebuild();
        place(id, at);
        leaveEnds();
    }
}

void DataSetCursor::discard(bool inserting)
{
    if (inserting && m_editId >= 0) {
        auto& v = m_view.editRows();
        const auto it = std::find(v.begin(), v.end(), m_editId);
        if (it != v.end())
            v.erase(it);
        m_records.discard(m_editId);
        place(m_prevId, m_pos);
    }
    m_editId = -1;
    m_modified = false;
}

void DataSetCursor::deleteCurrent()
{
    const int id = currentId();
    auto& v = m_view.editRows(); // before the index order loses the row
    v.erase(v.begin() + m_pos);
    m_records.remove(id);
    m_view.recordMoved(id, m_records.row(id), -1);
    // No id to look for, so the next record slides under the cursor. Deleting position 4 of 5 rows
    // leaves 4 rows and clamps to 3.
    place(-1, m_pos);
    leaveEnds();
}

} // namespace Internal
} // namespace adv

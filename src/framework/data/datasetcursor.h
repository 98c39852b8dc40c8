#pragma once
// The current row of a client dataset's view, and its edit buffer: a pending insert or edit
// holds its values in a packet row of its own until it is posted into the record store.

#include "advsale_data_export.h"

#include "datasetview.h"
#include "recordstore.h"

#include <QVariant>

#include <climits>

namespace adv {
namespace Internal {

class ADVSALE_DATA_EXPORT DataSetCursor
{
public:
    DataSetCursor(RecordStore& records, DataSetView& view) : m_records(records), m_view(view) {}
    DataSetCursor(const DataSetCursor&) = delete;
    DataSetCursor& operator=(const DataSetCursor&) = delete;

    // Index into the view, -1 when it is empty.
    int position() const { return m_pos; }
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    int currentId() const
    {
        const auto& v = m_view.rows();
        return m_pos >= 0 && m_pos < int(v.size()) ? v[size_t(m_pos)] : -1;
    }

    // No row and no pending insert or edit.
    void clear();
    void toFirst(); // none when the view is empty
    void toLast();
    // Whether a move by n (> 0 forwards) may go anywhere: not at the end it heads for.
    bool canMove(int n) const { return (n > 0 && !m_eof) || (n < 0 && !m_bof); }
    // Moves by up to n rows, stopping at either end; returns the rows actually moved.
    int moveBy(int n);
    void moveTo(int pos); // a row of the view, found
    // On record `id` when visible, else at `fallback` clamped to the view; at both ends
    // when the view is empty, at neither otherwise.
    void place(int id, int fallback);
    // After the view changed order: back on record `id` (else where it stood), the ends
    // as they were unless the view is empty.
    void follow(int id);

    // The view row that field reads see instead of the current one (noDisplayRow: none).
    static constexpr int noDisplayRow = INT_MIN;
    int displayRow() const { return m_displayRow; }
    void setDisplayRow(int row) { m_displayRow = row; }
    // The packet row field reads see: the edit buffer for the record being edited
    // (`editing` says whether an insert or edit is pending), -1 when none.
    int storeRow(bool editing) const;

    // A new empty record in the buffer, before the current row or at the end of the view.
    void startInsert(bool atEnd);
    // The current record's values copied into the buffer.
    void startEdit();
    // Whether the pending insert or edit holds an entry; written values set it.
    bool modified() const { return m_modified; }
    void setModified(bool on) { m_modified = on; }
    void setValue(int col, const QVariant& value); // into the buffer, value of the column's type
    // The buffer into the record store (`inserting`: the pending change is an insert), the
    // view re-sorted and re-filtered around the record when its place may have changed.
    void post(bool inserting);
    // Drops the pending change; a cancelled insert leaves the view, the cursor goes back
    // to the row it came from.
    void discard(bool inserting);
    // Deletes the current record; the cursor stays at its position, clamped.
    void deleteCurrent();
    // Off both ends, unless the view is empty.
    void leaveEnds();

private:
    void newBuffer(); // the buffer row, all null

    RecordStore& m_records;
    DataSetView& m_view;
    int m_pos = -1;
    bool m_bof = true, m_eof = true;
    int m_displayRow = noDisplayRow;

    int m_buf = -1; // packet row of the buffer; kept for the next change once made
    int m_editId = -1;
    int m_prevId = -1;         // current record before an insert (cancel returns there)
    int m_insertBeforeId = -1; // base position of an insert (-1: at the end)
    bool m_modified = false;
};

} // namespace Internal
} // namespace adv

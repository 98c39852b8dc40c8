#pragma once
// The rows of a client dataset and their change log. A record is an index into the packet:
// its posted values in one row, its values as loaded or last merged in another. Changed
// values go to new packet rows, so the loaded columns are never copied or rewritten.
// Records are numbered once and keep their number (id) until the next load.

#include "advsale_data_export.h"

#include "packet.h"
#include "spareblocks.h"

#include <functional>
#include <vector>

namespace adv {
namespace Internal {

class ADVSALE_DATA_EXPORT RecordStore
{
public:
    struct Record
    {
        int cur = -1;   // packet row of the posted values
        int orig = -1;  // packet row as loaded or last merged; -1: inserted since
        qint64 seq = 0; // ascending in base order; ties of an index order fall back on it
        bool deleted = false;
        bool dead = false;   // gone for good (cancelled insert, merged delete)
        bool logged = false; // listed in the change log
    };

    const Packet& packet() const { return m_packet; }
    // Replaces the packet; the records are dropped (load() makes them anew).
    void setPacket(const Packet& packet);
    // Drops every record and the change log; the packet stays.
    void clear();
    // Every packet row becomes a record, in packet order; the change log starts empty.
    void load();

    int recordCount() const { return int(m_recs.size()); } // every id ever handed out
    const Record& record(int id) const { return m_recs[size_t(id)]; }
    bool live(int id) const { return !m_recs[size_t(id)].dead && !m_recs[size_t(id)].deleted; }
    int row(int id) const { return m_recs[size_t(id)].cur; }
    qint64 seq(int id) const { return m_recs[size_t(id)].seq; }
    // Record ids in base order: live ones and those deleted since the last merge.
    const std::vector<int>& base() const { return m_base; }
    int deletedCount() const { return m_deletedInBase; }

    // Rows outside every record, for values being edited: a null row appended, a row
    // cleared to nulls, a row's values copied over another's, one value written.
    int appendNullRow() { return m_packet.appendNullRow(); }
    void clearRow(int row);
    void copyRow(int from, int to);
    void setValue(int row, int col, const QVariant& value) { m_packet.setValue(row, col, value); }

    // A new id with no values, in no order yet: post it with insert() or drop it with
    // discard().
    int newRecord();
    void discard(int id);
    // Posts a new record's values (row) into the base order before `beforeId` (-1: at the
    // end).
    void insert(int id, int row, int beforeId);
    // Posts changed values (row) of a record; returns the row it held until now.
    int update(int id, int row);
    void remove(int id);

    // The change log, in order of each record's first change.
    int changeCount() const;
    Delta delta() const;
    // The changes become the loaded state. True when merged deletes left the base order.
    bool merge();
    // Undoes every change, the latest first. `moved(id, oldRow, newRow)` reports each
    // record whose values changed rows (-1: not live), as it happens, so that whoever
    // orders records can follow.
    using MovedFn = std::function<void(int id, int oldRow, int newRow)>;
    void revert(const MovedFn& moved);

    // The live records' values in base order, as a packet of their own.
    Packet liveRows() const;

private:
    void log(int id);
    void placeInBase(int id, int beforeId);
    void renumberSeqs();
    void compactBase();

    Packet m_packet;
    std::vector<Record, CellAllocator<Record>> m_recs; // large: reused between loads
    std::vector<int> m_base;
    int m_deletedInBase = 0;
    std::vector<int> m_changed; // logged record ids, in order of their first change
};

} // namespace Internal
} // namespace adv

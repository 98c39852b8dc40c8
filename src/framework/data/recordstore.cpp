/*
 * Tracks edits by switching row indexes instead of rewriting values: a record points at a current
 * and an original packet row, and differs from its loaded state when the two differ or it is
 * marked deleted. Posting an insert, update or removal sets these fields and logs the id once. The
 * log then drives the delta, the merge, which adopts current rows as original, and the revert,
 * which goes back to the original ones. Deleted records keep their place in the base order until
 * then, so undoing a deletion needs no search for its position.
 */
#include "recordstore.h"

#include <algorithm>
#include <optional>

namespace adv {
namespace Internal {

namespace {

// Gap between the base positions of neighbouring records, so that an insert between two
// usually finds a free number without renumbering.
constexpr qint64 seqStep = qint64(1) << 20;

// Copies the value of column `c` from row `from` of `src` to row `to` of `dst`, packets of
// the same field layout; the cell copied must not be null.
inline void copyValue(const Packet& src, int from, Packet& dst, int to, int c)
{
    switch (src.fields()[c].type) {
    case FieldType::String:
        dst.setUtf8(to, c, src.utf8At(from, c));
        break;
    case FieldType::Float:
        dst.setFloat(to, c, src.floatAt(from, c));
        break;
    case FieldType::Integer:
    case FieldType::DateTime:
        dst.setInteger(to, c, src.integerAt(from, c));
        break;
    }
}

} // namespace

void RecordStore::setPacket(const Packet& packet)
{
    clear();
    m_packet = packet;
}

void RecordStore::clear()
{
    m_recs.clear();
    m_base.clear();
    m_deletedInBase = 0;
    m_changed.clear();
}

void RecordStore::load()
{
    clear();
    const int n = m_packet.rowCount();
    m_recs.resize(size_t(n));
    m_base.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        Record& r = m_recs[size_t(i)];
        r.cur = r.orig = i;
        // Numbering starts at one step, not zero, so a record can also be put before the first:
        // seq 1048576 leaves room down to 1.
        r.seq = qint64(i + 1) * seqStep;
        m_base[size_t(i)] = i;
    }
}

void RecordStore::clearRow(int row)
{
    for (int c = 0; c < m_packet.fieldCount(); ++c)
        m_packet.setNull(row, c);
}

void RecordStore::copyRow(int from, int to)
{
    for (int c = 0; c < m_packet.fieldCount(); ++c) {
        if (m_packet.isNull(from, c))
            m_packet.setNull(to, c);
        else
            copyValue(m_packet, from, m_packet, to, c);
    }
}

int RecordStore::newRecord()
{
    {
        Internal::OutgrownBlocks outgrown; // an edit's growth is not kept for a next load
        m_recs.push_back(Record{});
    }
    return int(m_recs.size()) - 1;
}

void RecordStore::discard(int id)
{
    // An id fresh from newRecord() is in neither the base order nor the log, so marking it is
    // enough; the slot stays because ids index m_recs.
    m_recs[size_t(id)].dead = true;
}

void RecordStore::log(int id)
{
    Record& r = m_recs[size_t(id)];
    if (!r.logged) {
        r.logged = true;
        m_changed.push_back(id);
    }
}

void RecordStore::insert(int id, int row, int beforeId)
{
    m_recs[size_t(id)].cur = row;
    placeInBase(id, beforeId);
    log(id);
}

int RecordStore::update(int id, int row)
{
    Record& r = m_recs[size_t(id)];
    const int old = r.cur;
    r.cur = row;
    log(id);
    return old;
}

void RecordStore::remove(int id)
{
    // The id stays in m_base and its rows stay in the packet, so revert() can bring it back. Call
    // this once per record: a second call would count it twice in m_deletedInBase.
    m_recs[size_t(id)].deleted = true;
    ++m_deletedInBase;
    log(id);
}

int RecordStore::changeCount() const
{
    int n = 0;
    for (int id : m_changed) {
        const Record& r = m_recs[size_t(id)];
        if (r.dead)
            continue;
        // Must agree with the cases of delta(). An insert counts unless deleted again; a loaded
        // record with orig 5, updated to row 9 and then back to row 5, counts as unchanged.
        if (r.orig < 0 ? !r.deleted : (r.deleted || r.cur != r.orig))
            ++n;
    }
    return n;
}

Delta RecordStore::delta() const
{
    Delta out;
    out.fields = m_packet.fields();
    for (int id : m_changed) {
        const Record& r = m_recs[size_t(id)];
        if (r.dead)
            continue;
        Change c;
        if (r.orig < 0) {
            if (r.deleted)
                continue; // inserted and deleted again: nothing to send
            c.op = Change::Op::Insert;
            c.newValues = m_packet.rowValues(r.cur);
        } else if (r.deleted) {
            c.op = Change::Op::Delete;
            c.oldValues = m_packet.rowValues(r.orig);
        } else if (r.cur != r.orig) {
            c.op = Change::Op::Modify;
            c.oldValues = m_packet.rowValues(r.orig);
            c.newValues = m_packet.rowValues(r.cur);
        } else {
            continue;
        }
        out.changes.append(std::move(c));
    }
    return out;
}

bool RecordStore::merge()
{
    bool compact = false;
    for (int id : m_changed) {
        Record& r = m_recs[size_t(id)];
        // Reset for each listed record, or log() would skip its next change once m_changed is
        // emptied.
        r.logged = false;
        if (r.dead)
            continue;
        if (r.deleted) {
            r.dead = true;
            --m_deletedInBase;
            compact = true;
        } else {
            r.orig = r.cur;
        }
    }
    m_changed.clear();
    if (compact)
        compactBase();
    return compact;
}

void RecordStore::revert(const MovedFn& moved)
{
    for (auto it = m_changed.rbegin(); it != m_changed.rend(); ++it) {
        const int id = *it;
        Record& r = m_recs[size_t(id)];
        r.logged = false;
        if (r.dead)
            continue;
        if (r.orig < 0) {
            if (r.deleted)
                --m_deletedInBase;
            else
                moved(id, r.cur, -1);
            r.dead = true;
            continue;
        }
        // Taken before the flag is reset: a deleted record was not live, so its return is reported
        // as -1 to its original row, even if it held that row when deleted.
        const int old = r.deleted ? -1 : r.cur;
        if (r.deleted)
            --m_deletedInBase;
        r.deleted = false;
        r.cur = r.orig;
        if (old != r.orig)
            moved(id, old, r.orig);
    }
    m_changed.clear();
    compactBase();
}

Packet RecordStore::liveRows() const
{
    Packet out(m_packet.fields());
    out.reserve(int(m_base.size()));
    for (int id : m_base) {
        if (!live(id))
            continue;
        const int from = m_recs[size_t(id)].cur;
        const int to = out.appendNullRow();
        for (int c = 0; c < m_packet.fieldCount(); ++c) {
            if (!m_packet.isNull(from, c))
                copyValue(m_packet, from, out, to, c);
        }
    }
    return out;
}

void RecordStore::compactBase()
{
    m_base.erase(std::remove_if(m_base.begin(), m_base.end(),
                                [this](int id) { return m_recs[size_t(id)].dead; }),
                 m_base.end());
}

void RecordStore::renumberSeqs()
{
    // Only the gaps change, not the order, so comparing two placed records by seq gives the same
    // result as before.
    qint64 s = 0;
    for (int id : m_base)
        m_recs[size_t(id)].seq = (s += seqStep);
}

void RecordStore::placeInBase(int id, int beforeId)
{
    auto at = m_base.end();
    if (beforeId >= 0)
        at = std::find(m_base.begin(), m_base.end(), beforeId);
    const size_t p = size_t(at - m_base.begin());
    // Also reached when `beforeId` is not in m_base: the record then goes last.
    if (p == m_base.size()) {
        m_recs[size_t(id)].seq = (m_base.empty() ? 0 : m_recs[size_t(m_base.back())].seq) + seqStep;
        m_base.push_back(id);
        return;
    }
    auto between = [&]() {
        const qint64 lo = p > 0 ? m_recs[size_t(m_base[p - 1])].seq : 0;
        const qint64 hi = m_recs[size_t(m_base[p])].seq;
        // The midpoint must differ from both neighbours, hence a gap of at least 2. Between
        // 1048576 and 2097152 it gives 1572864; inserting repeatedly before the same record halves
        // the gap, down to 1 after 20 inserts.
        return hi - lo >= 2 ? std::optional<qint64>(lo + (hi - lo) / 2) : std::nullopt;
    };
    auto s = between();
    if (!s) {
        renumberSeqs();
        // Every gap is now a full step, so this second try always yields a number and *s is valid.
        s = between();
    }
    m_recs[size_t(id)].seq = *s;
    m_base.insert(m_base.begin() + qsizetype(p), id);
}

} // namespace Internal
} // namespace adv

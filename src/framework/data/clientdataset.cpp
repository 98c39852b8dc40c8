#include "clientdataset.h"

#include <QCoreApplication>

#include "datasource.h"
#include "errors.h"
#include "filterexpr.h"

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_map>

namespace adv {
namespace Internal {

// A record is an index into the store: `cur` holds its posted values, `orig` its values
// as loaded or last merged (-1 for a row inserted since). Changed values go to new store
// rows, so the loaded columns are never copied or rewritten.
struct Rec
{
    int cur = -1;
    int orig = -1;
    qint64 seq = 0; // ascending in base order; ties of an index order fall back on it
    bool deleted = false;
    bool dead = false;   // gone for good (cancelled insert, merged delete)
    bool logged = false; // listed in the change log
};

struct IndexDef
{
    QString name;
    QString fields;
};

constexpr qint64 seqStep = qint64(1) << 20;
constexpr int noDisplayRow = INT_MIN;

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

struct DataSetPrivate
{
    QList<Field*> fields;
    bool dynamicFields = false; // fields made from the packet, remade by the next load
    Packet store;
    bool hasData = false;
    DataSetState state = DataSetState::Inactive;

    std::vector<Rec> recs;
    std::vector<int> base; // record ids in base order (deleted ones until merged)
    // Visible record ids in the current order. Unfiltered and with nothing deleted, the view
    // is the base or index order itself (`mirror`), so switching a filter off copies nothing.
    std::vector<int> viewStore;
    bool mirror = false;
    int deletedInBase = 0;
    int cursor = -1; // index into view
    bool bof = true, eof = true;
    int displayRow = noDisplayRow;

    // Pending insert or edit: the values live in the buffer row until posted.
    int buf = -1;
    int editId = -1;
    int prevId = -1;         // current record before an insert (cancel returns there)
    int insertBeforeId = -1; // base position of an insert (-1: at the end)
    bool modified = false;

    std::vector<int> changed; // logged record ids, in order of their first change

    QString filterText;
    FilterExpr filterParsed;
    FilterExpr filterBound;
    bool filtered = false;

    QList<IndexDef> indexDefs;
    QString indexName;
    std::vector<int> indexCols;
    std::vector<int> sorted; // live record ids in index order, when sortedValid
    bool sortedValid = false;
    std::vector<int> sortedPos; // record id -> index in sorted, when sortedPosValid
    bool sortedPosValid = false;

    // Per string column: value -> record ids (live ones). Built when an equality filter
    // first needs it, then kept up to date by every change of a record's values.
    std::unordered_map<int, std::unordered_map<std::string, std::vector<int>>> hashes;
    std::unordered_map<int, int> equalityUses; // per column, since the last load

    QList<QPointer<DataSource>> sources;

    bool editing() const { return state == DataSetState::Edit || state == DataSetState::Insert; }
    bool live(int id) const { return !recs[size_t(id)].dead && !recs[size_t(id)].deleted; }
    int currentId() const
    {
        const auto& v = view();
        return cursor >= 0 && cursor < int(v.size()) ? v[size_t(cursor)] : -1;
    }
    bool filterActive() const { return filtered && !filterBound.isEmpty(); }
    bool indexActive() const { return !indexCols.empty(); }

    std::string_view key(int row, int col) const
    {
        return store.isNull(row, col) ? std::string_view() : store.utf8At(row, col);
    }

    int compareRows(int ra, int rb) const
    {
        for (int col : indexCols) {
            const bool na = store.isNull(ra, col), nb = store.isNull(rb, col);
            if (na || nb) {
                if (na && nb)
                    continue;
                return na ? -1 : 1; // nulls first
            }
            int c = 0;
            switch (store.fields()[col].type) {
            case FieldType::String: {
                const int x = store.utf8At(ra, col).compare(store.utf8At(rb, col));
                c = x < 0 ? -1 : (x > 0 ? 1 : 0);
                break;
            }
            case FieldType::Float: {
                const double x = store.floatAt(ra, col), y = store.floatAt(rb, col);
                c = x < y ? -1 : (y < x ? 1 : 0);
                break;
            }
            case FieldType::Integer:
            case FieldType::DateTime: {
                const qint64 x = store.integerAt(ra, col), y = store.integerAt(rb, col);
                c = x < y ? -1 : (y < x ? 1 : 0);
                break;
            }
            }
            if (c)
                return c;
        }
        return 0;
    }
    bool before(int a, int b) const // index order, then base order
    {
        const int c = compareRows(recs[size_t(a)].cur, recs[size_t(b)].cur);
        return c ? c < 0 : recs[size_t(a)].seq < recs[size_t(b)].seq;
    }

    // Position of each live record in the index order, so that the few rows of an
    // equality filter sort by one lookup each instead of reading their far-apart keys.
    const std::vector<int>& sortedPositions()
    {
        sortedOrder();
        if (!sortedPosValid) {
            sortedPos.assign(recs.size(), -1);
            for (size_t i = 0; i < sorted.size(); ++i)
                sortedPos[size_t(sorted[i])] = int(i);
            sortedPosValid = true;
        }
        return sortedPos;
    }

    std::unordered_map<std::string, std::vector<int>>& hashFor(int col)
    {
        auto it = hashes.find(col);
        if (it != hashes.end())
            return it->second;
        auto& h = hashes[col];
        for (int id : base)
            if (live(id))
                h[std::string(key(recs[size_t(id)].cur, col))].push_back(id);
        return h;
    }

    const std::vector<int>& sortedOrder()
    {
        if (!sortedValid) {
            sorted.clear();
            for (int id : base)
                if (live(id))
                    sorted.push_back(id);
            sortedPosValid = false;
            std::stable_sort(sorted.begin(), sorted.end(), [this](int a, int b) {
                return compareRows(recs[size_t(a)].cur, recs[size_t(b)].cur) < 0;
            });
            sortedValid = true;
        }
        return sorted;
    }

    // A record's values moved from store row oldRow to newRow (-1: not live). Keeps the
    // value hashes and the index order in step.
    void recordMoved(int id, int oldRow, int newRow)
    {
        for (auto& [col, h] : hashes) {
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
        if (sortedValid) {
            sortedPosValid = false;
            if (oldRow >= 0) {
                const auto pos = std::find(sorted.begin(), sorted.end(), id);
                if (pos != sorted.end())
                    sorted.erase(pos);
            }
            if (newRow >= 0)
                sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), id,
                                               [this](int a, int b) { return before(a, b); }),
                              id);
        }
    }

    const std::vector<int>& view() const
    {
        return mirror ? (indexActive() ? sorted : base) : viewStore;
    }
    // Puts the cursor on the first row of the view (none when it is empty).
    void toFirst()
    {
        cursor = view().empty() ? -1 : 0;
        bof = true;
        eof = view().empty();
    }
    std::vector<int>& editView()
    {
        if (mirror) {
            viewStore = view();
            mirror = false;
        }
        return viewStore;
    }

    void rebuildView()
    {
        viewStore.clear();
        mirror = false;
        if (!filterActive()) {
            if (indexActive())
                sortedOrder();
            if (deletedInBase == 0) {
                mirror = true;
                return;
            }
            for (int id : indexActive() ? sorted : base)
                if (live(id))
                    viewStore.push_back(id);
            return;
        }
        const auto eq = filterBound.requiredEquality();
        // The first equality filter on a column after a load scans (a few ms); the value
        // index (about ten times that to build) pays off from the second one on.
        if (eq && (hashes.count(eq->column) || equalityUses[eq->column]++ > 0)) {
            auto& h = hashFor(eq->column);
            const auto it = h.find(eq->utf8);
            if (it != h.end())
                for (int id : it->second)
                    if (live(id) && (eq->whole || filterBound.matches(store, recs[size_t(id)].cur)))
                        viewStore.push_back(id);
            if (indexActive()) {
                const auto& pos = sortedPositions();
                std::sort(viewStore.begin(), viewStore.end(),
                          [&pos](int a, int b) { return pos[size_t(a)] < pos[size_t(b)]; });
            } else
                std::sort(viewStore.begin(), viewStore.end(), [this](int a, int b) {
                    return recs[size_t(a)].seq < recs[size_t(b)].seq;
                });
            return;
        }
        for (int id : indexActive() ? sortedOrder() : base)
            if (live(id) && filterBound.matches(store, recs[size_t(id)].cur))
                viewStore.push_back(id);
    }

    // Cursor on record `id` when visible, else at `fallback` clamped to the view.
    void placeCursor(int id, int fallback)
    {
        int pos = -1;
        if (id >= 0) {
            const auto& v = view();
            const auto it = std::find(v.begin(), v.end(), id);
            if (it != v.end())
                pos = int(it - v.begin());
        }
        if (pos < 0)
            pos = std::clamp(fallback, 0, int(view().size()) - 1);
        cursor = view().empty() ? -1 : pos;
        bof = eof = view().empty();
    }

    void compactBase()
    {
        base.erase(std::remove_if(base.begin(), base.end(),
                                  [this](int id) { return recs[size_t(id)].dead; }),
                   base.end());
        sortedPosValid = false;
        sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                    [this](int id) { return recs[size_t(id)].dead; }),
                     sorted.end());
    }

    void renumberSeqs()
    {
        qint64 s = 0;
        for (int id : base)
            recs[size_t(id)].seq = (s += seqStep);
    }

    // Places a newly posted record into the base order before `beforeId` (-1: at the end).
    void placeInBase(int id, int beforeId)
    {
        auto at = base.end();
        if (beforeId >= 0)
            at = std::find(base.begin(), base.end(), beforeId);
        const size_t p = size_t(at - base.begin());
        if (p == base.size()) {
            recs[size_t(id)].seq = (base.empty() ? 0 : recs[size_t(base.back())].seq) + seqStep;
            base.push_back(id);
            return;
        }
        auto between = [&]() {
            const qint64 lo = p > 0 ? recs[size_t(base[p - 1])].seq : 0;
            const qint64 hi = recs[size_t(base[p])].seq;
            return hi - lo >= 2 ? std::optional<qint64>(lo + (hi - lo) / 2) : std::nullopt;
        };
        auto s = between();
        if (!s) {
            renumberSeqs();
            s = between();
        }
        recs[size_t(id)].seq = *s;
        base.insert(base.begin() + qsizetype(p), id);
    }

    int newBufferRow()
    {
        if (buf < 0)
            buf = store.appendNullRow();
        for (int c = 0; c < store.fieldCount(); ++c)
            store.setNull(buf, c);
        return buf;
    }

    void copyRow(int from, int to)
    {
        for (int c = 0; c < store.fieldCount(); ++c) {
            if (store.isNull(from, c))
                store.setNull(to, c);
            else
                copyValue(store, from, store, to, c);
        }
    }

    void clearRows()
    {
        recs.clear();
        base.clear();
        viewStore.clear();
        mirror = false;
        deletedInBase = 0;
        changed.clear();
        sorted.clear();
        sortedValid = false;
        sortedPosValid = false;
        hashes.clear();
        equalityUses.clear();
        cursor = -1;
        bof = eof = true;
        buf = editId = prevId = insertBeforeId = -1;
        modified = false;
    }

    // Drops a pending insert or edit without events.
    void discardPending()
    {
        if (state == DataSetState::Insert && editId >= 0) {
            auto& v = editView();
            const auto it = std::find(v.begin(), v.end(), editId);
            if (it != v.end())
                v.erase(it);
            recs[size_t(editId)].dead = true;
            placeCursor(prevId, cursor);
        }
        editId = -1;
        modified = false;
    }

    std::vector<int> resolveIndex(const QString& name) const
    {
        std::vector<int> cols;
        if (name.isEmpty())
            return cols;
        const IndexDef* def = nullptr;
        for (const IndexDef& d : indexDefs)
            if (d.name.compare(name, Qt::CaseInsensitive) == 0)
                def = &d;
        if (!def)
            throw Error(QCoreApplication::translate("clientdataset", "Índice '%1' não encontrado.")
                            .arg(name));
        for (const QString& f : def->fields.split(u';', Qt::SkipEmptyParts)) {
            const int c = store.fieldIndex(f.trimmed());
            if (c < 0)
                throw Error(
                    QCoreApplication::translate("clientdataset", "Campo '%1' não encontrado.")
                        .arg(f.trimmed()));
            cols.push_back(c);
        }
        return cols;
    }
};

} // namespace Internal

using Internal::Rec;

namespace {

void call(const std::function<void(ClientDataSet&)>& handler, ClientDataSet& ds)
{
    if (handler) {
        const auto h = handler; // a handler may replace itself
        h(ds);
    }
}

template <typename Fn> void eachSource(const QList<QPointer<DataSource>>& sources, Fn fn)
{
    const auto copy = sources;
    for (const auto& s : copy)
        if (s)
            fn(*s);
}

} // namespace

ClientDataSet::ClientDataSet(QObject* parent, const QString& componentName)
    : QObject(parent), d(std::make_unique<Internal::DataSetPrivate>())
{
    setObjectName(componentName);
}

ClientDataSet::~ClientDataSet()
{
    for (const auto& s : d->sources)
        if (s)
            s->m_dataSet = nullptr;
}

Field* ClientDataSet::addField(const QString& name, FieldType type, int size,
                               const QString& componentName)
{
    if (d->dynamicFields) {
        qDeleteAll(d->fields);
        d->fields.clear();
        d->dynamicFields = false;
    }
    auto* f = new Field(this, name, type, size,
                        componentName.isEmpty() ? objectName() + name : componentName);
    if (d->hasData) {
        f->m_col = d->store.fieldIndex(name);
        if (f->m_col >= 0)
            f->m_colType = d->store.fields()[f->m_col].type;
    }
    d->fields.append(f);
    return f;
}

Field* ClientDataSet::fieldByName(QStringView name) const
{
    if (Field* f = findField(name))
        return f;
    throw Error(
        QCoreApplication::translate("clientdataset", "Campo '%1' não encontrado.").arg(name));
}

Field* ClientDataSet::findField(QStringView name) const
{
    for (Field* f : d->fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

const QList<Field*>& ClientDataSet::fields() const
{
    return d->fields;
}

void ClientDataSet::setData(const Packet& packet)
{
    close();
    d->store = packet;
    d->hasData = true;
    open();
}

Packet ClientDataSet::data() const
{
    Packet out(d->store.fields());
    if (!active())
        return out;
    out.reserve(int(d->base.size()));
    const Packet& s = d->store;
    for (int id : d->base) {
        if (!d->live(id))
            continue;
        const int from = d->recs[size_t(id)].cur;
        const int to = out.appendNullRow();
        for (int c = 0; c < s.fieldCount(); ++c) {
            if (!s.isNull(from, c))
                Internal::copyValue(s, from, out, to, c);
        }
    }
    return out;
}

void ClientDataSet::open()
{
    if (active())
        return;
    if (!d->hasData) {
        // Opening without a packet makes an empty dataset of the declared fields.
        if (d->fields.isEmpty() || d->dynamicFields)
            throw Error(QCoreApplication::translate(
                "clientdataset", "Não há dados para abrir o conjunto de dados."));
        QList<FieldDesc> descs;
        for (Field* f : d->fields)
            descs.append(f->desc());
        d->store = Packet(descs);
        d->hasData = true;
    }
    call(beforeOpen, *this);

    const QList<FieldDesc>& cols = d->store.fields();
    // Bind first, commit after: a failed open leaves the dataset closed and unchanged.
    std::vector<int> bind;
    if (!d->fields.isEmpty() && !d->dynamicFields) {
        for (Field* f : d->fields) {
            const int c = d->store.fieldIndex(f->fieldName());
            if (c < 0)
                throw Error(
                    QCoreApplication::translate("clientdataset", "Campo '%1' não encontrado.")
                        .arg(f->fieldName()));
            bind.push_back(c);
        }
    }
    FilterExpr bound = d->filterParsed;
    if (d->filtered)
        bound.bind(cols);
    const std::vector<int> indexCols = d->resolveIndex(d->indexName);

    if (d->fields.isEmpty() || d->dynamicFields) {
        // Fields made from the packet; those of the same name and type are kept, so that
        // listeners holding them survive a reload.
        QList<Field*> old = d->fields;
        QList<Field*> made;
        for (int c = 0; c < cols.size(); ++c) {
            Field* f = nullptr;
            for (Field* o : old)
                if (o && o->fieldName().compare(cols[c].name, Qt::CaseInsensitive) == 0 &&
                    o->dataType() == cols[c].type) {
                    f = o;
                    old.removeOne(o);
                    break;
                }
            if (!f)
                f = new Field(this, cols[c].name, cols[c].type, cols[c].size,
                              objectName() + cols[c].name);
            f->m_size = cols[c].size;
            made.append(f);
            bind.push_back(c);
        }
        qDeleteAll(old);
        d->fields = made;
        d->dynamicFields = true;
    }
    for (int i = 0; i < d->fields.size(); ++i) {
        d->fields[i]->m_col = bind[size_t(i)];
        d->fields[i]->m_colType = cols[bind[size_t(i)]].type;
    }
    d->filterBound = bound;
    d->indexCols = indexCols;

    d->clearRows();
    const int n = d->store.rowCount();
    d->recs.resize(size_t(n));
    d->base.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        Rec& r = d->recs[size_t(i)];
        r.cur = r.orig = i;
        r.seq = qint64(i + 1) * Internal::seqStep;
        d->base[size_t(i)] = i;
    }
    d->rebuildView();
    d->toFirst();
    d->state = DataSetState::Browse;
    notifyRows(true, false);
    call(afterOpen, *this);
    call(afterScroll, *this);
}

void ClientDataSet::close()
{
    if (!active())
        return;
    call(beforeClose, *this);
    d->clearRows();
    d->store = Packet();
    d->hasData = false;
    for (Field* f : d->fields)
        f->m_col = -1;
    d->filterBound = FilterExpr();
    d->indexCols.clear();
    d->state = DataSetState::Inactive;
    notifyRows(true, false);
    call(afterClose, *this);
}

bool ClientDataSet::active() const
{
    return d->state != DataSetState::Inactive;
}

namespace {
void requireActive(const ClientDataSet& ds)
{
    if (!ds.active())
        throw Error(QCoreApplication::translate(
            "clientdataset", "Operação não permitida: o conjunto de dados está fechado."));
}
} // namespace

void ClientDataSet::emptyDataSet()
{
    requireActive(*this);
    const bool wasEditing = d->editing();
    d->discardPending();
    d->clearRows();
    d->store = Packet(d->store.fields());
    d->state = DataSetState::Browse;
    notifyRows(wasEditing, false);
}

DataSetState ClientDataSet::state() const
{
    return d->state;
}

// The notice after the rows changed: the state first when it changed, then a full redraw,
// then the move when the cursor may stand elsewhere.
void ClientDataSet::notifyRows(bool stateChanged, bool scrolled)
{
    eachSource(d->sources, [=](DataSource& s) {
        if (stateChanged)
            s.notifyState();
        s.notifyDataSet();
        if (scrolled)
            s.notifyScroll();
    });
}

bool ClientDataSet::modified() const
{
    return d->editing() && d->modified;
}

// Controls write what is still pending in them (a grid's open cell editor); false when no
// insert or edit is open, before or after.
bool ClientDataSet::writePendingEntries()
{
    if (!d->editing())
        return false;
    eachSource(d->sources, [](DataSource& s) { s.notifyUpdateRecord(); });
    return d->editing();
}

// Leaving a pending insert or edit: posted when something was entered, else cancelled.
// Controls write what they still hold first, so that a typed but unwritten entry counts.
void ClientDataSet::checkBrowseMode()
{
    if (!writePendingEntries())
        return;
    if (d->modified)
        post();
    else
        cancel();
}

void ClientDataSet::first()
{
    requireActive(*this);
    checkBrowseMode();
    call(beforeScroll, *this);
    d->toFirst();
    eachSource(d->sources, [](DataSource& s) { s.notifyScroll(); });
    call(afterScroll, *this);
}

void ClientDataSet::last()
{
    requireActive(*this);
    checkBrowseMode();
    call(beforeScroll, *this);
    d->cursor = int(d->view().size()) - 1;
    d->eof = true;
    d->bof = d->view().empty();
    eachSource(d->sources, [](DataSource& s) { s.notifyScroll(); });
    call(afterScroll, *this);
}

void ClientDataSet::next()
{
    moveBy(1);
}
void ClientDataSet::prior()
{
    moveBy(-1);
}

int ClientDataSet::moveBy(int n)
{
    requireActive(*this);
    checkBrowseMode();
    call(beforeScroll, *this);
    if (!((n > 0 && !d->eof) || (n < 0 && !d->bof)))
        return 0;
    d->bof = d->eof = false;
    const int size = int(d->view().size());
    qint64 target = qint64(d->cursor) + n;
    if (target >= size) {
        target = size - 1;
        d->eof = true;
    }
    if (target < 0) {
        target = size > 0 ? 0 : -1;
        d->bof = true;
    }
    const int moved = int(target) - d->cursor;
    d->cursor = int(target);
    if (moved)
        eachSource(d->sources, [](DataSource& s) { s.notifyScroll(); });
    call(afterScroll, *this);
    return moved;
}

int ClientDataSet::recNo() const
{
    return active() && d->cursor >= 0 ? d->cursor + 1 : 0;
}

void ClientDataSet::setRecNo(int recNo)
{
    requireActive(*this);
    if (d->view().empty())
        return;
    recNo = std::clamp(recNo, 1, int(d->view().size()));
    if (recNo != this->recNo())
        moveBy(recNo - this->recNo());
}

int ClientDataSet::recordCount() const
{
    return active() ? int(d->view().size()) : 0;
}
bool ClientDataSet::bof() const
{
    return !active() || d->bof;
}
bool ClientDataSet::eof() const
{
    return !active() || d->eof;
}
bool ClientDataSet::isEmpty() const
{
    return !active() || d->view().empty();
}

bool ClientDataSet::locate(const QString& field, const QVariant& value)
{
    requireActive(*this);
    const int col = d->store.fieldIndex(field);
    if (col < 0)
        throw Error(
            QCoreApplication::translate("clientdataset", "Campo '%1' não encontrado.").arg(field));
    checkBrowseMode();
    const FieldDesc& desc = d->store.fields()[col];
    QVariant v;
    try {
        v = convertToField(value, desc);
    } catch (const CodecError&) {
        return false; // a value of another kind matches no row
    }
    const Packet& s = d->store;
    const QByteArray u =
        v.isValid() && desc.type == FieldType::String ? v.toString().toUtf8() : QByteArray();
    const std::string_view text(u.constData(), size_t(u.size()));
    auto same = [&](int row) {
        if (!v.isValid())
            return s.isNull(row, col);
        if (s.isNull(row, col))
            return false;
        switch (desc.type) {
        case FieldType::String:
            return s.utf8At(row, col) == text;
        case FieldType::Float:
            return s.floatAt(row, col) == v.toDouble();
        case FieldType::Integer:
            return s.integerAt(row, col) == v.toLongLong();
        case FieldType::DateTime:
            return s.msecsAt(row, col) == naiveToMsecs(v.toDateTime());
        }
        return false;
    };
    for (size_t i = 0; i < d->view().size(); ++i) {
        if (!same(d->recs[size_t(d->view()[i])].cur))
            continue;
        call(beforeScroll, *this);
        d->cursor = int(i);
        d->bof = d->eof = false;
        eachSource(d->sources, [](DataSource& src) { src.notifyScroll(); });
        call(afterScroll, *this);
        return true;
    }
    return false;
}

void ClientDataSet::insert()
{
    beginInsert(false);
}
void ClientDataSet::append()
{
    beginInsert(true);
}

void ClientDataSet::beginInsert(bool atEnd)
{
    requireActive(*this);
    checkBrowseMode();
    call(beforeInsert, *this);
    call(beforeScroll, *this);
    const int id = int(d->recs.size());
    d->recs.push_back(Rec{});
    d->prevId = d->currentId();
    d->insertBeforeId = atEnd ? -1 : d->prevId;
    const int pos = atEnd ? int(d->view().size()) : std::max(d->cursor, 0);
    auto& v = d->editView();
    v.insert(v.begin() + pos, id);
    d->cursor = pos;
    d->bof = d->eof = false;
    d->newBufferRow();
    d->editId = id;
    d->modified = false;
    d->state = DataSetState::Insert;
    eachSource(d->sources, [](DataSource& s) { s.notifyState(); });
    try {
        call(onNewRecord, *this);
    } catch (...) {
        // A failed new-record handler leaves no row behind.
        d->discardPending();
        d->state = DataSetState::Browse;
        notifyRows(true, false);
        throw;
    }
    d->modified = false; // defaults alone do not make the row worth posting
    notifyRows(false, false);
    call(afterInsert, *this);
    call(afterScroll, *this);
}

void ClientDataSet::edit()
{
    requireActive(*this);
    if (d->editing())
        return;
    if (d->view().empty()) {
        insert(); // classic: editing an empty dataset starts a new row
        return;
    }
    call(beforeEdit, *this);
    const int id = d->currentId();
    const int b = d->newBufferRow();
    d->copyRow(d->recs[size_t(id)].cur, b);
    d->editId = id;
    d->modified = false;
    d->state = DataSetState::Edit;
    eachSource(d->sources, [](DataSource& s) { s.notifyState(); });
    call(afterEdit, *this);
}

void ClientDataSet::post()
{
    if (!writePendingEntries())
        return;
    call(beforePost, *this);
    for (Field* f : d->fields)
        if (f->isRequired() && f->isBound() && f->isNull())
            throw Error(QStringLiteral("O campo '%1' deve ser informado.").arg(f->displayLabel()));

    const int id = d->editId;
    Rec& r = d->recs[size_t(id)];
    const bool inserting = d->state == DataSetState::Insert;
    bool reorder = false;
    if (inserting) {
        r.cur = d->buf;
        d->buf = -1;
        d->placeInBase(id, d->insertBeforeId);
        if (!r.logged) {
            r.logged = true;
            d->changed.push_back(id);
        }
        d->recordMoved(id, -1, r.cur);
        reorder = true;
    } else if (d->modified) {
        const int old = r.cur;
        r.cur = d->buf;
        d->buf = old == r.orig ? -1 : old; // an earlier change's row becomes the next buffer
        if (!r.logged) {
            r.logged = true;
            d->changed.push_back(id);
        }
        d->recordMoved(id, old, r.cur);
        reorder = d->filterActive() || d->indexActive();
    }
    d->editId = -1;
    d->modified = false;
    d->state = DataSetState::Browse;
    if (reorder) {
        const int at = d->cursor;
        d->rebuildView();
        d->placeCursor(id, at);
        if (!d->view().empty())
            d->bof = d->eof = false;
    }
    notifyRows(true, false);
    call(afterPost, *this);
}

void ClientDataSet::cancel()
{
    if (!d->editing())
        return;
    call(beforeCancel, *this);
    d->discardPending();
    if (!d->view().empty())
        d->bof = d->eof = false;
    d->state = DataSetState::Browse;
    notifyRows(true, false);
    call(afterCancel, *this);
}

void ClientDataSet::deleteRecord()
{
    requireActive(*this);
    if (d->state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (d->view().empty())
        throw Error(QCoreApplication::translate(
            "clientdataset", "Operação não permitida: o conjunto de dados está vazio."));
    call(beforeDelete, *this);
    call(beforeScroll, *this);
    const bool wasEditing = d->editing();
    d->discardPending();
    d->state = DataSetState::Browse;
    const int id = d->currentId();
    auto& v = d->editView(); // before the index order loses the row
    v.erase(v.begin() + d->cursor);
    Rec& r = d->recs[size_t(id)];
    r.deleted = true;
    ++d->deletedInBase;
    if (!r.logged) {
        r.logged = true;
        d->changed.push_back(id);
    }
    d->recordMoved(id, r.cur, -1);
    d->placeCursor(-1, d->cursor);
    if (!d->view().empty())
        d->bof = d->eof = false;
    notifyRows(wasEditing, true);
    call(afterDelete, *this);
    call(afterScroll, *this);
}

int ClientDataSet::changeCount() const
{
    int n = 0;
    for (int id : d->changed) {
        const Rec& r = d->recs[size_t(id)];
        if (r.dead)
            continue;
        if (r.orig < 0 ? !r.deleted : (r.deleted || r.cur != r.orig))
            ++n;
    }
    return n;
}

Delta ClientDataSet::delta() const
{
    Delta out;
    out.fields = d->store.fields();
    for (int id : d->changed) {
        const Rec& r = d->recs[size_t(id)];
        if (r.dead)
            continue;
        Change c;
        if (r.orig < 0) {
            if (r.deleted)
                continue; // inserted and deleted again: nothing to send
            c.op = Change::Op::Insert;
            c.newValues = d->store.rowValues(r.cur);
        } else if (r.deleted) {
            c.op = Change::Op::Delete;
            c.oldValues = d->store.rowValues(r.orig);
        } else if (r.cur != r.orig) {
            c.op = Change::Op::Modify;
            c.oldValues = d->store.rowValues(r.orig);
            c.newValues = d->store.rowValues(r.cur);
        } else {
            continue;
        }
        out.changes.append(std::move(c));
    }
    return out;
}

void ClientDataSet::mergeChangeLog()
{
    bool compact = false;
    for (int id : d->changed) {
        Rec& r = d->recs[size_t(id)];
        r.logged = false;
        if (r.dead)
            continue;
        if (r.deleted) {
            r.dead = true;
            --d->deletedInBase;
            compact = true;
        } else {
            r.orig = r.cur;
        }
    }
    d->changed.clear();
    if (compact)
        d->compactBase();
}

void ClientDataSet::cancelUpdates()
{
    if (!active())
        return;
    const bool wasEditing = d->editing();
    d->discardPending();
    d->state = DataSetState::Browse;
    const int currentId = d->currentId();
    const int at = d->cursor;
    for (auto it = d->changed.rbegin(); it != d->changed.rend(); ++it) {
        const int id = *it;
        Rec& r = d->recs[size_t(id)];
        r.logged = false;
        if (r.dead)
            continue;
        if (r.orig < 0) {
            if (r.deleted)
                --d->deletedInBase;
            else
                d->recordMoved(id, r.cur, -1);
            r.dead = true;
            continue;
        }
        const int old = r.deleted ? -1 : r.cur;
        if (r.deleted)
            --d->deletedInBase;
        r.deleted = false;
        r.cur = r.orig;
        if (old != r.orig)
            d->recordMoved(id, old, r.orig);
    }
    d->changed.clear();
    d->compactBase();
    d->rebuildView();
    d->placeCursor(currentId, at);
    if (!d->view().empty())
        d->bof = d->eof = false;
    notifyRows(wasEditing, true);
}

void ClientDataSet::showFilteredView()
{
    d->rebuildView();
    d->toFirst();
    notifyRows(false, true);
    call(afterScroll, *this);
}

QString ClientDataSet::filter() const
{
    return d->filterText;
}
bool ClientDataSet::filtered() const
{
    return d->filtered;
}

void ClientDataSet::setFilter(const QString& text)
{
    FilterExpr parsed = FilterExpr::parse(text); // a syntax error keeps the old filter
    if (!active() || !d->filtered) {
        d->filterText = text;
        d->filterParsed = parsed;
        return;
    }
    FilterExpr bound = parsed;
    bound.bind(d->store.fields());
    checkBrowseMode();
    call(beforeScroll, *this);
    d->filterText = text;
    d->filterParsed = parsed;
    d->filterBound = bound;
    showFilteredView();
}

void ClientDataSet::setFiltered(bool on)
{
    if (on == d->filtered)
        return;
    if (!active()) {
        d->filtered = on;
        return;
    }
    FilterExpr bound = d->filterParsed;
    if (on)
        bound.bind(d->store.fields());
    checkBrowseMode();
    call(beforeScroll, *this);
    d->filtered = on;
    d->filterBound = on ? bound : FilterExpr();
    showFilteredView();
}

void ClientDataSet::addIndexDef(const QString& name, const QString& fields)
{
    for (Internal::IndexDef& def : d->indexDefs)
        if (def.name.compare(name, Qt::CaseInsensitive) == 0) {
            def.fields = fields;
            return;
        }
    d->indexDefs.append({name, fields});
}

QString ClientDataSet::indexName() const
{
    return d->indexName;
}

void ClientDataSet::setIndexName(const QString& name)
{
    if (name == d->indexName)
        return;
    if (!active()) {
        if (!name.isEmpty()) {
            bool known = false;
            for (const auto& def : d->indexDefs)
                known = known || def.name.compare(name, Qt::CaseInsensitive) == 0;
            if (!known)
                throw Error(
                    QCoreApplication::translate("clientdataset", "Índice '%1' não encontrado.")
                        .arg(name));
        }
        d->indexName = name;
        return;
    }
    std::vector<int> cols = d->resolveIndex(name);
    checkBrowseMode();
    const int id = d->currentId();
    d->indexName = name;
    d->indexCols = std::move(cols);
    d->sortedValid = false;
    d->rebuildView();
    const bool bof = d->bof, eof = d->eof;
    d->placeCursor(id, d->cursor);
    if (!d->view().empty())
        d->bof = bof, d->eof = eof;
    notifyRows(false, false);
}

ClientDataSet::DisplayRow::DisplayRow(ClientDataSet& dataSet, int row)
    : m_dataSet(dataSet), m_saved(dataSet.d->displayRow)
{
    dataSet.d->displayRow = row;
}

ClientDataSet::DisplayRow::~DisplayRow()
{
    m_dataSet.d->displayRow = m_saved;
}

int ClientDataSet::currentStoreRow() const
{
    if (!active())
        return -1;
    int id;
    if (d->displayRow != Internal::noDisplayRow) {
        if (d->displayRow < 0 || d->displayRow >= int(d->view().size()))
            return -1;
        id = d->view()[size_t(d->displayRow)];
    } else {
        id = d->currentId();
    }
    if (id < 0)
        return -1;
    if (id == d->editId && d->editing())
        return d->buf;
    return d->recs[size_t(id)].cur;
}

const Packet& ClientDataSet::store() const
{
    return d->store;
}

void ClientDataSet::checkFieldWritable(const Field& field) const
{
    if (!d->editing())
        throw Error(QCoreApplication::translate(
            "clientdataset", "Conjunto de dados não está em modo de edição ou inserção."));
    if (field.isReadOnly())
        throw Error(
            QCoreApplication::translate("clientdataset", "O campo '%1' não pode ser modificado.")
                .arg(field.displayLabel()));
    if (!field.isBound())
        throw Error(QCoreApplication::translate("clientdataset", "Campo '%1' não encontrado.")
                        .arg(field.fieldName()));
}

void ClientDataSet::writeField(Field& field, const QVariant& value)
{
    checkFieldWritable(field);
    d->store.setValue(d->buf, field.column(), value);
    d->modified = true;
    eachSource(d->sources, [&field](DataSource& s) { s.notifyRecord(&field); });
}

void ClientDataSet::attachSource(DataSource* source)
{
    if (!d->sources.contains(source))
        d->sources.append(source);
}

void ClientDataSet::detachSource(DataSource* source)
{
    d->sources.removeAll(source);
}

} // namespace adv

/*
 * Holds a table by columns behind a copy-on-write pointer, together with the conversions and ISO
 * date text its cells need. Values come in by two routes: appendRow and setValue pass them through
 * convertToField and then a typed setter, while PacketWriter writes straight into the column
 * buffers through raw pointers. Either way a string cell is an offset and length into its column's
 * arena, and the other types are one 64-bit slot whose meaning comes from the column's type.
 * PacketWriter's pointers go stale when a column is resized, so its resizing methods end with
 * refresh, and finish must close the fill to cut the arenas back to the bytes written.
 */
#include "packet.h"

#include "errors.h"
#include "spareblocks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace adv {

// These words and the ones fieldTypeFromName compares against must stay the same; a name changed
// on one side only would no longer read back.
QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::String:
        return QStringLiteral("string");
    case FieldType::Float:
        return QStringLiteral("float");
    case FieldType::Integer:
        return QStringLiteral("integer");
    case FieldType::DateTime:
        return QStringLiteral("datetime");
    }
    return QString();
}

// The match is exact and case-sensitive: "float" is known, "Float" gives nullopt.
std::optional<FieldType> fieldTypeFromName(std::string_view name)
{
    if (name == "string")
        return FieldType::String;
    if (name == "float")
        return FieldType::Float;
    if (name == "integer")
        return FieldType::Integer;
    if (name == "datetime")
        return FieldType::DateTime;
    return std::nullopt;
}

QDateTime naiveDateTime(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::UTC);
}

QDateTime naiveFromMsecs(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// The date and time are read as displayed and relabelled as UTC, without converting between zones:
// 10:20 in a zone two hours ahead is stored as 10:20, not 08:20.
qint64 naiveToMsecs(const QDateTime& dt)
{
    return QDateTime(dt.date(), dt.time(), Qt::UTC).toMSecsSinceEpoch();
}

namespace {

// Reads exactly n decimal digits from pos. The length is checked first, so callers may ask past
// the end of the text; out is written only on success.
bool digits(std::string_view s, size_t pos, size_t n, int& out)
{
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Days from 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's algorithm).
qint64 daysFromCivil(int y, int m, int d)
{
    // The year is counted from March, which puts the leap day last. For 2026-12-18: era 5, yoe 26,
    // doy 292, doe 9788, and 5 * 146097 + 9788 - 719468 = 20805 days.
    y -= m <= 2;
    // Integer division truncates toward zero, so a negative year is shifted by 399 first to round
    // down: year -1 belongs to era -1, not 0.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

// The inverse of daysFromCivil: 20805 gives era 5, doe 9788, yoe 26, doy 292 and mp 9, which is
// 2026-12-18. January and February come out as months 10 and 11 of the year before, hence the year
// added back at the end.
void civilFromDays(qint64 z, int& y, int& m, int& d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 yy = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

// m must already be known to be 1 to 12, since it indexes the table; both callers test the month
// first. 2000 and 2024 are leap years, 1900 is not.
int daysInMonth(int y, int m)
{
    static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return dm[m - 1];
}

// A fixed length is right for every day here because date-times are held as UTC, where no
// daylight-saving change shortens or lengthens one.
constexpr qint64 msPerDay = 86400000;

} // namespace

std::optional<qint64> parseIsoMsecs(std::string_view s)
{
    // The form this system writes, "2026-12-18T10:20:30", read without the general steps.
    if (s.size() == 19 && s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[13] == ':' &&
        s[16] == ':') {
        // A character below '0' wraps to a large unsigned number, so one comparison per character
        // rejects everything that is not a digit. The result is then -1.
        auto two = [&](size_t i) {
            const unsigned a = unsigned(s[i] - '0'), b = unsigned(s[i + 1] - '0');
            return a < 10 && b < 10 ? int(a * 10 + b) : -1;
        };
        const int y1 = two(0), y2 = two(2), mo = two(5), d = two(8), h = two(11), mi = two(14),
                  se = two(17);
        // A single -1 among the parts makes the combined OR negative, so one test covers them all.
        // It has to come before daysInMonth, as does the month's range, because the month is used
        // there as an index.
        if ((y1 | y2 | mo | d | h | mi | se) >= 0 && mo >= 1 && mo <= 12 && d >= 1 &&
            d <= daysInMonth(y1 * 100 + y2, mo) && h <= 23 && mi <= 59 && se <= 59)
            return daysFromCivil(y1 * 100 + y2, mo, d) * msPerDay +
                   ((h * 60 + mi) * 60 + se) * qint64(1000);
        return std::nullopt;
    }
    int y, mo, d;
    if (s.size() < 10 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo))
        return std::nullopt;
    qint64 ms = daysFromCivil(y, mo, d) * msPerDay;
    if (s.size() == 10)
        return ms;
    int h, mi, se = 0, milli = 0;
    // The length is known to be over 10 here, so s[10] can be read; the size test must precede
    // s[13]. A space may replace the T, and seconds may be left out: "2026-12-18 10:20" is
    // accepted.
    if ((s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2, h) || s.size() < 16 || s[13] != ':' ||
        !digits(s, 14, 2, mi))
        return std::nullopt;
    size_t pos = 16;
    if (pos < s.size() && s[pos] == ':') {
        if (!digits(s, pos + 1, 2, se))
            return std::nullopt;
        pos += 3;
        if (pos < s.size() && s[pos] == '.') {
            size_t start = ++pos;
            int frac = 0, n = 0;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                // Only the first three decimals count and the rest are skipped without rounding:
                // ".1239" gives 123. Shorter fractions are padded below, so ".5" gives 500.
                if (n < 3) {
                    frac = frac * 10 + (s[pos] - '0');
                    ++n;
                }
                ++pos;
            }
            if (pos == start)
                return std::nullopt;
            while (n < 3) {
                frac *= 10;
                ++n;
            }
            milli = frac;
        }
    }
    // The whole text must have been used up, so a trailing "Z" or offset is refused rather than
    // ignored. Hour 24 and second 60 are refused too.
    if (pos != s.size() || h > 23 || mi > 59 || se > 59)
        return std::nullopt;
    return ms + ((h * 60 + mi) * 60 + se) * qint64(1000) + milli;
}

void appendIsoText(std::string& out, qint64 msecs)
{
    // Days round down, also before 1970, so that rest is never negative: -1 ms gives day -1 and
    // rest 86399999, written as 1969-12-31T23:59:59.999.
    qint64 days = msecs >= 0 ? msecs / msPerDay : -((-msecs + msPerDay - 1) / msPerDay);
    qint64 rest = msecs - days * msPerDay;
    int y, m, d;
    civilFromDays(days, y, m, d);
    const int secs = int(rest / 1000), milli = int(rest % 1000);
    if (y >= 0 && y <= 9999) {
        // The usual years written digit by digit: packets, saves and periods write dates
        // by the hundred thousand, and a formatted print costs more than all the rest.
        char buf[23];
        // Writes the value right-aligned with leading zeros; it must fit in the given number of
        // digits, as higher ones would be dropped.
        auto put = [&buf](int at, int value, int digits) {
            for (int i = digits - 1; i >= 0; --i, value /= 10)
                buf[at + i] = char('0' + value % 10);
        };
        put(0, y, 4);
        buf[4] = '-';
        put(5, m, 2);
        buf[7] = '-';
        put(8, d, 2);
        buf[10] = 'T';
        put(11, secs / 3600, 2);
        buf[13] = ':';
        put(14, secs / 60 % 60, 2);
        buf[16] = ':';
        put(17, secs % 60, 2);
        size_t n = 19;
        // Milliseconds are written only when not zero, so a whole second keeps the 19-character
        // form that parseIsoMsecs reads by its short path.
        if (milli) {
            buf[19] = '.';
            put(20, milli, 3);
            n = 23;
        }
        out.append(buf, n);
        return;
    }
    char buf[40];
    int n;
    if (milli)
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d,
                          secs / 3600, secs / 60 % 60, secs % 60, milli);
    else
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, secs / 3600,
                          secs / 60 % 60, secs % 60);
    out.append(buf, size_t(n));
}

QString isoText(const QDateTime& dt)
{
    std::string s;
    appendIsoText(s, naiveToMsecs(dt));
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

template <typename T> using CellVector = std::vector<T, Internal::CellAllocator<T>>;
// An arena's room is sized from the first rows' texts, before repeated texts are shared,
// so most of it may never be written: it takes fresh pages, not kept ones.
using TextVector = std::vector<char, Internal::CellAllocator<char, false>>;

// One column. Numbers and date-times share an 8-byte slot; strings keep offset and length
// into the column's arena. A rewritten string is appended; the old bytes stay until the
// packet is dropped, which is fine for the one-change-at-a-time editing the screens do.
struct Column
{
    FieldType type;
    std::vector<uint64_t> nulls; // bit set = null
    CellVector<int64_t> num;     // Integer, DateTime (msecs), Float (bit pattern)
    CellVector<PacketWriter::Span> spans;
    TextVector arena; // sized to the bytes written, except while a PacketWriter fills it

    // A block outgrown is not kept for a next load: it would add to this one's memory.
    void grow(size_t rows)
    {
        Internal::OutgrownBlocks outgrown;
        if (nulls.size() * 64 < rows)
            nulls.resize((rows + 63) / 64, ~uint64_t(0));
        if (type == FieldType::String) {
            spans.resize(rows, {0, 0});
        } else {
            num.resize(rows, 0);
        }
    }
    // Sized for `rows` without writing the new cells (bulk fill writes them).
    void resizeUnset(size_t rows)
    {
        Internal::OutgrownBlocks outgrown;
        nulls.resize((rows + 63) / 64, ~uint64_t(0));
        if (type == FieldType::String) {
            spans.resize(rows);
        } else {
            num.resize(rows);
        }
    }
    void reserve(size_t rows)
    {
        Internal::OutgrownBlocks outgrown;
        nulls.reserve((rows + 63) / 64);
        if (type == FieldType::String) {
            spans.reserve(rows);
        } else {
            num.reserve(rows);
        }
    }
    // Row 70 is bit 6 of word 1. The same layout is what PacketWriter::setNullWord fills a word at
    // a time.
    bool isNull(size_t r) const { return (nulls[r / 64] >> (r % 64)) & 1; }
    void setNullBit(size_t r, bool null)
    {
        if (null)
            nulls[r / 64] |= uint64_t(1) << (r % 64);
        else
            nulls[r / 64] &= ~(uint64_t(1) << (r % 64));
    }
};

// cols runs parallel to fields, one column per field in the same order, and rows is the size the
// columns' cells are kept at. Copies of a Packet share one of these until one of them is written
// to; the first non-const access then copies it whole.
class PacketData : public QSharedData
{
public:
    QList<FieldDesc> fields;
    std::vector<Column> cols;
    int rows = 0;
};

// An empty PacketData is allocated even here, so the accessors can follow d without testing it.
Packet::Packet() : d(new PacketData) {}

Packet::Packet(QList<FieldDesc> fields) : d(new PacketData)
{
    d->fields = std::move(fields);
    d->cols.reserve(size_t(d->fields.size()));
    for (const auto& f : d->fields)
        d->cols.push_back(Column{f.type, {}, {}, {}, {}});
}

// These are defined here because the shared pointer needs the complete PacketData to copy or
// delete it. Constructing by move leaves the source without data, so the source may then only be
// assigned to or destroyed.
Packet::Packet(const Packet&) = default;
Packet::Packet(Packet&&) noexcept = default;
Packet& Packet::operator=(const Packet&) = default;
Packet& Packet::operator=(Packet&&) noexcept = default;
Packet::~Packet() = default;

const QList<FieldDesc>& Packet::fields() const
{
    return d->fields;
}
int Packet::fieldCount() const
{
    return int(d->fields.size());
}
int Packet::rowCount() const
{
    return d->rows;
}

// A linear scan, so with names that differ only in case the first one wins. Code that reads many
// rows should look the index up once.
int Packet::fieldIndex(QStringView name) const
{
    for (int i = 0; i < d->fields.size(); ++i)
        if (d->fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Like the other cell accessors, this does not check row and col; the caller keeps them in range.
bool Packet::isNull(int row, int col) const
{
    return d->cols[size_t(col)].isNull(size_t(row));
}

// The view points into the arena and lasts only until text is added to that column or the data is
// released. Test isNull first: a cell set to null keeps its old span and would still give its
// former text.
std::string_view Packet::utf8At(int row, int col) const
{
    const Column& c = d->cols[size_t(col)];
    const PacketWriter::Span at = c.spans[size_t(row)];
    return std::string_view(c.arena.data() + at.off, at.len);
}

QString Packet::stringAt(int row, int col) const
{
    auto s = utf8At(row, col);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The slot holds the double's bit pattern, not a converted number, so it is copied bytewise; a
// cast would change the value.
double Packet::floatAt(int row, int col) const
{
    double v;
    const int64_t bits = d->cols[size_t(col)].num[size_t(row)];
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

qint64 Packet::integerAt(int row, int col) const
{
    return d->cols[size_t(col)].num[size_t(row)];
}
qint64 Packet::msecsAt(int row, int col) const
{
    return d->cols[size_t(col)].num[size_t(row)];
}

// The null bit is tested first because the slot of a null cell carries no meaning.
QVariant Packet::value(int row, int col) const
{
    if (isNull(row, col))
        return QVariant();
    switch (d->cols[size_t(col)].type) {
    case FieldType::String:
        return stringAt(row, col);
    case FieldType::Float:
        return floatAt(row, col);
    case FieldType::Integer:
        return integerAt(row, col);
    case FieldType::DateTime:
        return naiveFromMsecs(msecsAt(row, col));
    }
    return QVariant();
}

QVariantList Packet::rowValues(int row) const
{
    QVariantList out;
    out.reserve(fieldCount());
    for (int c = 0; c < fieldCount(); ++c)
        out.append(value(row, c));
    return out;
}

// Makes room for cells only: the row count does not change, and text arenas still grow as strings
// arrive.
void Packet::reserve(int rows)
{
    for (auto& c : d->cols)
        c.reserve(size_t(rows));
}

// The count is raised first and the columns are then grown to match it, so every column has a cell
// for the returned row.
int Packet::appendNullRow()
{
    const int r = d->rows++;
    for (auto& c : d->cols)
        c.grow(size_t(d->rows));
    return r;
}

// Only the bit changes; the number or span stays in place behind it.
void Packet::setNull(int row, int col)
{
    d->cols[size_t(col)].setNullBit(size_t(row), true);
}

// The span is taken before the insert, when the arena's size is where the text will start: with 6
// bytes held, "ABC" gets {6, 3}, and rewriting the cell with "XY" gives {9, 2}. Offsets are
// 32-bit, which bounds a column's arena to 4 GiB. text must not be a view into this same column,
// since a vector cannot insert a range of itself.
void Packet::setUtf8(int row, int col, std::string_view text)
{
    Column& c = d->cols[size_t(col)];
    c.spans[size_t(row)] = {uint32_t(c.arena.size()), uint32_t(text.size())};
    c.arena.insert(c.arena.end(), text.begin(), text.end());
    c.setNullBit(size_t(row), false);
}

void Packet::setFloat(int row, int col, double v)
{
    Column& c = d->cols[size_t(col)];
    int64_t bits;
    std::memcpy(&bits, &v, sizeof v);
    c.num[size_t(row)] = bits;
    c.setNullBit(size_t(row), false);
}

void Packet::setInteger(int row, int col, qint64 v)
{
    Column& c = d->cols[size_t(col)];
    c.num[size_t(row)] = v;
    c.setNullBit(size_t(row), false);
}

void Packet::setMsecs(int row, int col, qint64 msecs)
{
    setInteger(row, col, msecs);
}

// Taking the pointer through the non-const data() first separates the packet from any copies, so
// the unchecked writes reach this packet alone. The packet must outlive the writer and must not be
// copied while it is being filled, as the copy would share the cells being written. Text already
// in an arena is kept: writing goes on after it.
PacketWriter::PacketWriter(Packet& packet) : d(packet.d.data())
{
    cells.resize(d->cols.size());
    for (size_t c = 0; c < cells.size(); ++c)
        cells[c].used = d->cols[c].arena.size();
    refresh();
}

// The string columns are counted first so that the table vector is sized once; the cells keep
// pointers into it, which a later resize would break. Each column gets 1024 sets of 64 bytes, so
// with three string columns they start at 0, 1024 and 2048. A second call does nothing, and
// strings put before the first are not shared.
void PacketWriter::shareText()
{
    if (!seenTables.empty())
        return;
    constexpr size_t slots = size_t(1) << setBits;
    size_t tables = 0;
    for (const Column& c : d->cols)
        tables += c.type == FieldType::String;
    seenTables.resize(tables * slots);
    size_t t = 0;
    for (size_t c = 0; c < cells.size(); ++c)
        if (d->cols[c].type == FieldType::String)
            cells[c].seen = seenTables.data() + slots * t++;
}

// Must follow every change of a column's size, since a vector may move its buffer. used and seen
// are left alone: the seen tables hold arena offsets, not addresses, so they stay valid when an
// arena moves.
void PacketWriter::refresh()
{
    for (size_t c = 0; c < cells.size(); ++c) {
        Column& col = d->cols[c];
        Cells& x = cells[c];
        x.num = col.num.data();
        x.span = col.spans.data();
        x.nulls = col.nulls.data();
        x.text = col.arena.data();
        x.room = col.arena.size();
    }
}

// Text room is not touched here; it is sized apart, through reserveText or as strings are put.
void PacketWriter::resize(int rows)
{
    d->rows = rows;
    for (auto& c : d->cols)
        c.resizeUnset(size_t(rows));
    refresh();
}

// bytes is added to the room already sized, not to the bytes used: with room 1000, used 600 and
// bytes 500, the arena becomes 1500, and if it has to move only 600 bytes are copied. The cells
// entry is updated in place by refresh, so the put calls can go on using their reference to it
// afterwards.
void PacketWriter::reserveText(int col, size_t bytes)
{
    // Only the bytes written move to a larger arena: copying the room too would touch
    // pages that were never used.
    TextVector& arena = d->cols[size_t(col)].arena;
    const Cells& c = cells[size_t(col)];
    if (c.room + bytes > arena.capacity()) {
        TextVector grown;
        grown.reserve(c.room + bytes);
        grown.resize(c.room + bytes);
        if (c.used) // an arena not yet given any room has no bytes to copy, nor a buffer
            std::memcpy(grown.data(), arena.data(), c.used);
        arena.swap(grown);
    } else {
        arena.resize(c.room + bytes);
    }
    refresh();
}

// Adds at least what is asked for, and at least half the present room, so repeated growth copies
// little: room 10000 with 20 more needed grows by 5000 + 4096 to 19096.
void PacketWriter::growText(int col, size_t more)
{
    const Cells& c = cells[size_t(col)];
    reserveText(col, std::max(more, c.room / 2) + 4096);
}

void PacketWriter::finish(int rows)
{
    resize(rows);
    // During the fill an arena's size includes unused room. Setters such as setUtf8 append at that
    // size and memoryBytes counts it, so it has to shrink to the bytes written before the packet
    // is used in the ordinary way.
    for (size_t c = 0; c < cells.size(); ++c)
        d->cols[c].arena.resize(cells[c].used);
    refresh();
}

// Null and invalid values come back as an invalid QVariant for every field type, which setValue
// stores as null. Otherwise the result already has the field's own type, so converting it again
// leaves it unchanged.
QVariant convertToField(const QVariant& v, const FieldDesc& field)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    auto bad = [&]() -> CodecError {
        return CodecError(QStringLiteral("Valor inválido para o campo %1 (%2): %3")
                              .arg(field.name, fieldTypeName(field.type), v.toString()));
    };
    const int t = v.metaType().id();
    switch (field.type) {
    case FieldType::String:
        // Dates are written in the system's ISO form rather than Qt's default text; a plain date
        // gets midnight, as in "2026-12-18T00:00:00".
        if (t == QMetaType::QDateTime)
            return isoText(v.toDateTime());
        if (t == QMetaType::QDate)
            return isoText(naiveDateTime(v.toDate()));
        if (!v.canConvert<QString>())
            throw bad();
        return v.toString();
    case FieldType::Float: {
        bool ok = false;
        double x =
            (t == QMetaType::QString) ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
        // A Bool would convert to 0 or 1 and is refused outright. The finite test is needed
        // because text such as "nan" parses successfully. Text is read with a point as decimal
        // separator, so "1,5" is refused.
        if (t == QMetaType::Bool || !ok || !std::isfinite(x))
            throw bad();
        return x;
    }
    case FieldType::Integer: {
        bool ok = false;
        qint64 x = 0;
        if (t == QMetaType::Double || t == QMetaType::Float) {
            const double dv = v.toDouble();
            // Only whole numbers pass, 3.0 but not 3.5. The limit lies just under 2^53 (about
            // 9.007e15), below which a double holds every integer exactly.
            ok = std::isfinite(dv) && std::floor(dv) == dv && std::fabs(dv) < 9.0e15;
            x = qint64(dv);
        } else if (t == QMetaType::QString) {
            // Text must be a plain integer: " 42 " is accepted, "42.0" is not. A Bool matches no
            // branch and leaves ok false, so it is refused below.
            x = v.toString().trimmed().toLongLong(&ok);
        } else if (t != QMetaType::Bool) {
            x = v.toLongLong(&ok);
        }
        if (!ok)
            throw bad();
        return x;
    }
    case FieldType::DateTime:
        if (t == QMetaType::QDateTime) {
            if (!v.toDateTime().isValid())
                throw bad();
            // Going through milliseconds drops any zone the value had and keeps its clock reading.
            return naiveFromMsecs(naiveToMsecs(v.toDateTime()));
        }
        if (t == QMetaType::QDate) {
            if (!v.toDate().isValid())
                throw bad();
            return naiveDateTime(v.toDate());
        }
        if (t == QMetaType::QString) {
            const QByteArray s = v.toString().toUtf8();
            auto ms = parseIsoMsecs(std::string_view(s.constData(), size_t(s.size())));
            if (!ms)
                throw bad();
            return naiveFromMsecs(*ms);
        }
        throw bad();
    }
    throw bad();
}

void Packet::setValue(int row, int col, const QVariant& v)
{
    const FieldDesc& f = d->fields[col];
    // Converted before anything is stored, so a value that is refused leaves the cell as it was.
    const QVariant x = convertToField(v, f);
    if (!x.isValid()) {
        setNull(row, col);
        return;
    }
    switch (f.type) {
    case FieldType::String: {
        const QByteArray u = x.toString().toUtf8();
        setUtf8(row, col, std::string_view(u.constData(), size_t(u.size())));
        break;
    }
    case FieldType::Float:
        setFloat(row, col, x.toDouble());
        break;
    case FieldType::Integer:
        setInteger(row, col, x.toLongLong());
        break;
    case FieldType::DateTime:
        setMsecs(row, col, naiveToMsecs(x.toDateTime()));
        break;
    }
}

void Packet::appendRow(const QVariantList& values)
{
    if (values.size() != fieldCount())
        throw CodecError(QStringLiteral("Linha com %1 valores; o pacote tem %2 campos.")
                             .arg(values.size())
                             .arg(fieldCount()));
    // The whole row is converted before the row is added, so a bad value in the last field still
    // leaves the row count as it was. setValue converts once more below, which changes nothing for
    // values already of the field's type.
    QVariantList converted;
    converted.reserve(values.size());
    for (int c = 0; c < fieldCount(); ++c)
        converted.append(convertToField(values[c], d->fields[c]));
    const int r = appendNullRow();
    for (int c = 0; c < fieldCount(); ++c)
        setValue(r, c, converted[c]);
}

// Each null word, number and span takes 8 bytes. Field descriptions and the Column objects
// themselves are not counted.
size_t Packet::memoryBytes() const
{
    size_t n = sizeof(PacketData);
    for (const auto& c : d->cols)
        n += c.nulls.size() * 8 + c.num.size() * 8 + c.spans.size() * 8 + c.arena.size();
    return n;
}

// Follows the same rule as Packet::fieldIndex: case is ignored, the first match wins, and -1 means
// absent.
int Delta::fieldIndex(QStringView name) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString changeOpName(Change::Op op)
{
    switch (op) {
    case Change::Op::Insert:
        return QStringLiteral("insert");
    case Change::Op::Modify:
        return QStringLiteral("modify");
    case Change::Op::Delete:
        return QStringLiteral("delete");
    }
    return QString();
}

} // namespace adv

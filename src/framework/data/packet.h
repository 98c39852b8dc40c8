#pragma once
// A data packet: an image of a table (field descriptions plus rows) as the server sends it
// and a client dataset holds it. Storage is columnar and compact (typed vectors, one UTF-8
// arena per string column, a null bitmap) so that 200,000-row periods load fast and small.
// Qt Core only; the server links it too.

#include "advsale_data_export.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace adv {

enum class FieldType { String, Float, Integer, DateTime };

// "string", "float", "integer", "datetime"
ADVSALE_DATA_EXPORT QString fieldTypeName(FieldType type);
ADVSALE_DATA_EXPORT std::optional<FieldType> fieldTypeFromName(std::string_view name);

struct ADVSALE_DATA_EXPORT FieldDesc
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // strings only; 0 = unbounded
    bool operator==(const FieldDesc&) const = default;
};

// Date-times carry no zone anywhere in the system: they are held in QDateTime with
// Qt::UTC so that no daylight-saving rule shifts them. These helpers make and read them.
ADVSALE_DATA_EXPORT QDateTime naiveDateTime(QDate date, QTime time = QTime(0, 0));
ADVSALE_DATA_EXPORT QDateTime naiveFromMsecs(qint64 msecs);
ADVSALE_DATA_EXPORT qint64
naiveToMsecs(const QDateTime& dt); // takes the wall-clock reading, whatever the zone setting
// ISO 8601 without zone: "2026-12-18" or "2026-12-18T10:20:30[.mmm]"; nullopt if invalid.
ADVSALE_DATA_EXPORT std::optional<qint64> parseIsoMsecs(std::string_view text);
ADVSALE_DATA_EXPORT QString isoText(const QDateTime& dt);               // "2026-12-18T00:00:00"
ADVSALE_DATA_EXPORT void appendIsoText(std::string& out, qint64 msecs); // same, appended as UTF-8

class PacketData;

class ADVSALE_DATA_EXPORT Packet
{
public:
    Packet();
    explicit Packet(QList<FieldDesc> fields);
    Packet(const Packet&);
    Packet(Packet&&) noexcept;
    Packet& operator=(const Packet&);
    Packet& operator=(Packet&&) noexcept;
    ~Packet();

    const QList<FieldDesc>& fields() const;
    int fieldCount() const;
    int fieldIndex(QStringView name) const; // -1 when absent; names compare case-insensitively
    int rowCount() const;

    bool isNull(int row, int col) const;
    // QString, double, qint64 or QDateTime (naive); an invalid QVariant for null.
    QVariant value(int row, int col) const;
    QVariantList rowValues(int row) const;

    // Typed access without conversion; the caller knows the column's type.
    std::string_view utf8At(int row, int col) const;
    QString stringAt(int row, int col) const;
    double floatAt(int row, int col) const;
    qint64 integerAt(int row, int col) const;
    qint64 msecsAt(int row, int col) const;

    void reserve(int rows);

    // Appends a row converted to the field types: numbers from numeric or numeric text,
    // date-times from QDateTime/QDate or ISO text, strings from anything printable.
    // Throws CodecError naming the field when a value does not fit; nothing is appended then.
    void appendRow(const QVariantList& values);

    // Fast path for decoders: start a row, set each column once (unset ones stay null),
    // finish it. Setters do no conversion.
    int appendNullRow();
    void setNull(int row, int col);
    void setUtf8(int row, int col, std::string_view text);
    void setFloat(int row, int col, double v);
    void setInteger(int row, int col, qint64 v);
    void setMsecs(int row, int col, qint64 msecs);
    // Converting setter, same rules as appendRow; throws CodecError.
    void setValue(int row, int col, const QVariant& v);

    // The bytes its cells and texts take, for the memory benchmarks (room reserved past
    // them is left out: it is never written, so it takes no memory).
    size_t memoryBytes() const;

private:
    friend class PacketWriter;
    QSharedDataPointer<PacketData> d;
};

// Fills the rows of a packet being decoded through plain pointers into its columns, with
// no call and no copy-on-write check per cell: size the rows with resize (the new rows are
// null and their cells unset), write every cell of them once with the put calls, which
// leave the null bits alone, hand each column its null bits 64 rows at a time (bit set =
// null; word w covers rows 64w to 64w + 63), and end with finish(rows), which drops rows
// sized but not written and the text room not used.
class ADVSALE_DATA_EXPORT PacketWriter
{
public:
    // Where a string cell's bytes are in its column's arena; one array of them, so that
    // a decode writes one stream of cells per column.
    struct Span
    {
        uint32_t off, len;
    };

    explicit PacketWriter(Packet& packet);
    void resize(int rows);
    void reserveText(int col, size_t bytes); // more arena bytes a string column will hold
    void putUtf8(int row, int col, std::string_view text)
    {
        Cells& c = cells[size_t(col)];
        if (text.size() > c.room - c.used)
            growText(col, text.size());
        if (!text.empty())
            std::memcpy(c.text + c.used, text.data(), text.size());
        c.span[row] = {uint32_t(c.used), uint32_t(text.size())};
        c.used += text.size();
    }
    // The same for text with at least 32 bytes readable from its start (a parser's padded
    // buffer). Once shareText is on, a short string equal to the last one met with its hash
    // in its column points at the bytes already there instead of adding a copy: a period
    // repeats a few values (branch, client, service) over many rows. The strings met last
    // are kept by their hash, four to a cache line.
    void putPaddedUtf8(int row, int col, std::string_view text)
    {
        Padded p;
        if (!lookAhead(p, col, text))
            return putUtf8(row, col, text);
        putPadded(row, p);
    }
    // putPaddedUtf8 in two halves, for a caller with other work between them: lookAhead
    // takes the string's words and asks for its table slot to be loaded (false: the string
    // is not shared, put it with putUtf8), putPadded then puts it. In rows of random order
    // the slots and the bytes they point at are rarely in cache; asked for early, their
    // loads overlap the reading of the rest of the row. putPadded is true when it added a
    // copy of the text, false when the row shares one.
    struct Padded
    {
        uint64_t w[4]; // the text, zero-padded
        uint64_t tag;  // up to eight bytes the text, else its hash
        void* set;
        uint32_t n;
        int col;
    };
    [[gnu::always_inline]] bool lookAhead(Padded& p, int col, std::string_view text)
    {
        Cells& c = cells[size_t(col)];
        const size_t n = text.size();
        if (n > 32 || !c.seen)
            return false;
        std::memcpy(p.w, text.data(), 32);
        // Unrolled by hand: a loop kept the words in memory, each masked word then waiting
        // on its store.
        p.w[0] &= wordMask(n);
        p.w[1] &= wordMask(n > 8 ? n - 8 : 0);
        p.w[2] &= wordMask(n > 16 ? n - 16 : 0);
        p.w[3] &= wordMask(n > 24 ? n - 24 : 0);
        // Independent products rather than a chain: the slot's address is known sooner.
        const uint64_t h = p.w[0] * 0x9e3779b97f4a7c15 + p.w[1] * 0xc2b2ae3d27d4eb4f +
                           p.w[2] * 0x165667b19e3779f9 + p.w[3] * 0x27d4eb2f165667c5 + n;
        SeenSet* s = c.seen + (h >> (64 - setBits));
        __builtin_prefetch(s);
        p.set = s;
        p.tag = n <= 8 ? p.w[0] : h;
        p.n = uint32_t(n);
        p.col = col;
        return true;
    }
    [[gnu::always_inline]] bool putPadded(int row, const Padded& p)
    {
        Cells& c = cells[size_t(p.col)];
        SeenSet& set = *static_cast<SeenSet*>(p.set);
        const size_t n = p.n;
        // The ways are matched without a branch each: which one holds the text is not
        // foreseeable.
        unsigned match = 0;
        for (unsigned k = 0; k < 4; ++k)
            match |= unsigned((set.way[k].len == n) & (set.way[k].tag == p.tag)) << k;
        if (match) {
            const Seen& s = set.way[std::countr_zero(match)];
            // A text of more than eight bytes whose hash matches is compared in the arena,
            // which was written with 32 bytes of room and keeps it while it fills (texts
            // of equal hash and length are all but unheard of: the first is compared).
            uint64_t had[4];
            if (n > 8)
                std::memcpy(had, c.text + s.off, 32);
            if (n <= 8 ||
                (((had[0] & wordMask(n)) ^ p.w[0]) | ((had[1] & wordMask(n - 8)) ^ p.w[1]) |
                 ((had[2] & wordMask(n > 16 ? n - 16 : 0)) ^ p.w[2]) |
                 ((had[3] & wordMask(n > 24 ? n - 24 : 0)) ^ p.w[3])) == 0) {
                c.span[row] = {s.off, uint32_t(n)};
                return false;
            }
        }
        if (c.room - c.used < 32)
            growText(p.col, 32);
        std::memcpy(c.text + c.used, p.w, 32);
        // The way replaced turns with the rows, so that texts that meet in a set take turns.
        set.way[row & 3] = {p.tag, uint32_t(c.used), uint32_t(n)};
        c.span[row] = {uint32_t(c.used), uint32_t(n)};
        c.used += n;
        return true;
    }
    void shareText(); // for large packets: the tables cost 64 KiB per string column
    void putNumber(int row, int col, qint64 v) { cells[size_t(col)].num[row] = v; } // msecs too
    void putFloat(int row, int col, double v) { std::memcpy(&cells[size_t(col)].num[row], &v, 8); }
    void setNullWord(int col, int word, uint64_t nullBits)
    {
        cells[size_t(col)].nulls[word] = nullBits;
    }
    void finish(int rows);

private:
    static constexpr int setBits = 10;
    // The bytes of a word that hold text, `have` of them from its start.
    static uint64_t wordMask(size_t have)
    {
        return have >= 8 ? ~uint64_t(0) : have ? ~uint64_t(0) >> (64 - 8 * have) : 0;
    }
    struct Seen
    {
        uint64_t tag = 0;            // as in Padded
        uint32_t off = 0, len = ~0u; // where the bytes are in the arena
    };
    struct alignas(64) SeenSet
    {
        Seen way[4];
    };
    struct Cells
    {
        int64_t* num;
        Span* span;
        uint64_t* nulls;
        char* text;
        size_t used, room; // arena bytes written and sized
        SeenSet* seen;     // the string column's table, once shareText is on
    };
    void refresh();
    void growText(int col, size_t more);
    PacketData* d;
    std::vector<Cells> cells;
    std::vector<SeenSet> seenTables;
};

// A change log as the server takes it: one entry per inserted, modified or deleted row.
struct ADVSALE_DATA_EXPORT Change
{
    enum class Op { Insert, Modify, Delete };
    Op op = Op::Insert;
    QVariantList oldValues; // Modify and Delete: the row as it was loaded
    QVariantList newValues; // Insert and Modify: the row as it is to be stored
};

struct ADVSALE_DATA_EXPORT Delta
{
    QList<FieldDesc> fields;
    QList<Change> changes;
    int fieldIndex(QStringView name) const;
};

ADVSALE_DATA_EXPORT QString changeOpName(Change::Op op); // "insert", "modify", "delete"

// Converts a value to a field's type (the rules of Packet::appendRow). Throws CodecError.
ADVSALE_DATA_EXPORT QVariant convertToField(const QVariant& v, const FieldDesc& field);

} // namespace adv

Q_DECLARE_METATYPE(adv::Packet)
Q_DECLARE_METATYPE(adv::Delta)

/*
 * Builds a smaller TrueType font file that holds outlines just for the glyphs marked as used and
 * for those their composites are made of. The face's tables are read and checked first, then the
 * used set grows until it is closed over components, and the outline and location tables are
 * rebuilt from it. Glyph numbers stay as they were, which is why the metrics tables can be copied
 * whole. The directory and the tables are written last, and the checksum of the whole file is
 * patched in at the very end.
 */
#include "truetypesubset.h"

#include <QRawFont>

#include <array>

namespace adv {

namespace {

// Big-endian fields of the font's tables; reads past a table's end give 0.
quint32 u16(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint32(uchar(b[at])) << 8 | uchar(b[at + 1]);
}

quint32 u32(const QByteArray& b, qsizetype at)
{
    // The halves come back as quint32, so shifting the high one by 16 can't overflow a signed int.
    return u16(b, at) << 16 | u16(b, at + 2);
}

void append16(QByteArray& b, quint32 v)
{
    b.append(char(v >> 8)).append(char(v));
}

void append32(QByteArray& b, quint32 v)
{
    append16(b, v >> 16);
    append16(b, v & 0xffff);
}

void put32(QByteArray& b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

// The sum of a table's 32-bit words, its end padded with zeros.
quint32 checksum(const QByteArray& b)
{
    quint32 sum = 0;
    for (qsizetype at = 0; at < b.size(); at += 4) {
        quint32 word = 0;
        for (int i = 0; i < 4; ++i)
            word = word << 8 | (at + i < b.size() ? uchar(b[at + i]) : 0u);
        // Wraps modulo 2^32, as the format's checksums do.
        sum += word;
    }
    return sum;
}

void pad4(QByteArray& b)
{
    while (b.size() % 4)
        b.append('\0');
}

// The glyphs a composite glyph is made of (none for a simple glyph).
std::vector<quint32> components(const QByteArray& glyph)
{
    std::vector<quint32> parts;
    // A negative contour count marks a composite; its part records start after the 10-byte glyph
    // header.
    if (glyph.size() < 10 || qint16(u16(glyph, 0)) >= 0)
        return parts;
    constexpr quint32 argsAreWords = 0x1, scale = 0x8, more = 0x20, xyScale = 0x40, matrix = 0x80;
    qsizetype at = 10;
    for (;;) {
        if (at + 4 > glyph.size())
            break;
        const quint32 flags = u16(glyph, at);
        parts.push_back(u16(glyph, at + 2));
        // Each record's length depends on its flags: word arguments with a single scale take 4 + 4
        // + 2 = 10 bytes.
        at += 4 + (flags & argsAreWords ? 4 : 2);
        at += flags & scale ? 2 : flags & xyScale ? 4 : flags & matrix ? 8 : 0;
        if (!(flags & more))
            break;
    }
    return parts;
}

} // namespace

// Returns an empty array when a needed table is missing or too short. No cmap is written, so users
// of the result must address glyphs by number.
QByteArray subsetTrueType(const QRawFont& face, std::vector<bool> used)
{
    QByteArray head = face.fontTable("head");
    const QByteArray maxp = face.fontTable("maxp");
    const QByteArray loca = face.fontTable("loca");
    const QByteArray glyf = face.fontTable("glyf");
    const QByteArray hhea = face.fontTable("hhea");
    const QByteArray hmtx = face.fontTable("hmtx");
    if (head.size() < 54 || maxp.size() < 6 || glyf.isEmpty() || hhea.isEmpty() || hmtx.isEmpty())
        return {};
    const quint32 glyphs = u16(maxp, 4);
    const bool longOffsets = u16(head, 50) == 1;
    if (glyphs == 0 || loca.size() < qsizetype(glyphs + 1) * (longOffsets ? 4 : 2))
        return {};
    const auto outline = [&](quint32 g) {
        // The short form stores half the offset: a stored 16 means byte 32.
        const quint32 start = longOffsets ? u32(loca, 4 * g) : 2 * u16(loca, 2 * g);
        const quint32 end = longOffsets ? u32(loca, 4 * g + 4) : 2 * u16(loca, 2 * g + 2);
        if (end <= start || end > quint32(glyf.size()))
            return QByteArray();
        // Shares glyf's bytes without copying, so the result must not outlive glyf.
        return QByteArray::fromRawData(glyf.constData() + start, end - start);
    };

    // Flags beyond the face's glyph count are dropped and missing ones become false. Glyph 0 is
    // kept as the font's fallback for missing characters.
    used.resize(glyphs);
    used[0] = true;
    std::vector<quint32> open;
    for (quint32 g = 0; g < glyphs; ++g)
        if (used[g])
            open.push_back(g);
    while (!open.empty()) {
        const quint32 g = open.back();
        open.pop_back();
        for (quint32 part : components(outline(g)))
            if (part < glyphs && !used[part]) {
                // Marked before it is queued, so a glyph is visited once and components that refer
                // to each other can't loop forever.
                used[part] = true;
                open.push_back(part);
            }
    }

    // Offsets in the long form, whatever the face had.
    QByteArray newGlyf, newLoca;
    for (quint32 g = 0; g < glyphs; ++g) {
        // An unused glyph gets the same offset as its successor, which means an empty outline.
        append32(newLoca, quint32(newGlyf.size()));
        if (used[g]) {
            newGlyf.append(outline(g));
            pad4(newGlyf);
        }
    }
    append32(newLoca, quint32(newGlyf.size()));
    // Declares the long offset form, matching the newLoca just built.
    head[50] = 0;
    head[51] = 1;
    put32(head, 8, 0); // checkSumAdjustment, set below

    struct Table
    {
        const char* tag;
        QByteArray data;
    };
    // In the order of their tags, as the table directory wants them.
    std::vector<Table> tables;
    for (Table t : std::array<Table, 9>{{{"cvt ", face.fontTable("cvt ")},
                                         {"fpgm", face.fontTable("fpgm")},
                                         {"glyf", newGlyf},
                                         {"head", head},
                                         {"hhea", hhea},
                                         {"hmtx", hmtx},
                                         {"loca", newLoca},
                                         {"maxp", maxp},
                                         {"prep", face.fontTable("prep")}}})
        if (!t.data.isEmpty())
            tables.push_back(std::move(t));

    const quint32 count = quint32(tables.size());
    // Search fields of the directory: 9 tables give power 8 and log 3, written as 128, 3 and 144 -
    // 128 = 16.
    quint32 power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    QByteArray file;
    append32(file, 0x00010000);
    append16(file, count);
    append16(file, power * 16);
    append16(file, log);
    append16(file, count * 16 - power * 16);
    quint32 offset = 12 + 16 * count;
    qsizetype headAt = 0;
    for (const Table& t : tables) {
        file.append(t.tag, 4);
        append32(file, checksum(t.data));
        append32(file, offset);
        append32(file, quint32(t.data.size()));
        if (qstrcmp(t.tag, "head") == 0)
            headAt = offset;
        // The directory holds the unpadded length, while the next offset is rounded up to 4 (54
        // becomes 56), in step with pad4 below.
        offset += (quint32(t.data.size()) + 3) & ~3u;
    }
    for (const Table& t : tables) {
        file.append(t.data);
        pad4(file);
    }
    // Must come last, with the field still zero, as the sum covers the whole file.
    put32(file, headAt + 8, 0xB1B0AFBA - checksum(file));
    return file;
}

} // namespace adv

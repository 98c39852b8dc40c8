/*
 * Writes a zip archive in one pass over a seekable device, with its entries deflated. An entry is
 * added whole by addFile, or in pieces by beginEntry, writeDeflated and endEntry, which must not
 * be mixed with other entries while one is open. m_position follows the end of what was written
 * and gives each entry its offset. finish then writes the directory from m_entries and must be the
 * last call.
 */
#include "zipwriter.h"

#include "errors.h"

#include <QCoreApplication>

#include <zlib.h>

namespace adv {

namespace {

constexpr uint16_t kVersionNeeded = 20; // deflate
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kDate1980 = (1 << 5) | 1; // 1980-01-01, the earliest DOS date
// The largest size or offset a zip records as it is: 0xFFFFFFFF (and 0xFFFF entries) mark
// one kept in zip64 records, which this writer does not write.
constexpr uint64_t kLimit = 0xFFFFFFFEu;

// Low byte first, as zip wants it; bits above the sixteenth are dropped.
void put16(QByteArray& out, uint32_t v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

[[noreturn]] void tooLarge()
{
    throw Error(QCoreApplication::translate("zipwriter",
                                            "o arquivo passaria de 4 GB, o limite deste formato."));
}

} // namespace

// Offsets count from the start of the device, so the position it already has is taken over.
ZipWriter::ZipWriter(QIODevice& device) : m_device(device), m_position(device.pos()) {}

void ZipWriter::write(QByteArrayView bytes)
{
    if (m_device.write(bytes.data(), bytes.size()) != bytes.size())
        throw Error(m_device.errorString());
    m_position += bytes.size();
}

// What the local header and the central directory both say of an entry, from the version
// needed to the extra field's length.
void ZipWriter::putCommon(QByteArray& out, const Entry& e)
{
    put16(out, kVersionNeeded);
    put16(out, 0); // flags
    put16(out, kDeflated);
    put16(out, 0); // time 00:00
    put16(out, kDate1980);
    put32(out, e.crc);
    put32(out, uint32_t(e.compressed));
    put32(out, uint32_t(e.size));
    put16(out, uint32_t(e.name.size()));
    put16(out, 0); // extra field
}

QByteArray ZipWriter::localHeader(const Entry& e) const
{
    QByteArray h;
    // The fixed part is 30 bytes, 4 of signature and 26 from putCommon; endEntry relies on that
    // number.
    h.reserve(30 + e.name.size());
    put32(h, 0x04034b50);
    putCommon(h, e);
    h.append(e.name);
    return h;
}

void ZipWriter::addFile(const QByteArray& name, QByteArrayView data)
{
    // The negative window size asks for raw deflate, without zlib's header and checksum, as zip
    // entries hold it.
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    // With room for deflateBound bytes, a single Z_FINISH call can complete the stream; the unused
    // end is cut off below.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int r = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (r != Z_STREAM_END)
        throw std::bad_alloc();
    out.resize(out.size() - qsizetype(z.avail_out));
    Entry e;
    e.name = name;
    e.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    e.compressed = uint64_t(out.size());
    e.size = uint64_t(data.size());
    e.offset = uint64_t(m_position);
    if (e.offset > kLimit)
        tooLarge();
    write(localHeader(e));
    write(out);
    m_entries.push_back(e);
}

// Writes a header with zero checksum and sizes to hold the place. The caller then supplies a
// complete raw deflate stream.
void ZipWriter::beginEntry(const QByteArray& name)
{
    Entry e;
    e.name = name;
    e.offset = uint64_t(m_position);
    if (e.offset > kLimit)
        tooLarge();
    write(localHeader(e)); // completed by endEntry
    m_entries.push_back(e);
}

void ZipWriter::writeDeflated(QByteArrayView deflated)
{
    write(deflated);
}

void ZipWriter::endEntry(uint32_t crc, uint64_t size)
{
    Entry& e = m_entries.back();
    e.crc = crc;
    e.size = size;
    // What was written since the entry's offset, less its header. With offset 1000, a name of 24
    // bytes and position 6054, that is 5000.
    e.compressed = uint64_t(m_position) - e.offset - 30 - uint64_t(e.name.size());
    if (e.size > kLimit || e.compressed > kLimit)
        tooLarge();
    // The header has the same length as before, since only numbers of fixed width changed.
    overwrite(qint64(e.offset), localHeader(e));
}

// Goes back to the end afterwards and leaves m_position alone, so the bytes must lie within what
// is already written.
void ZipWriter::overwrite(qint64 offset, QByteArrayView bytes)
{
    if (!m_device.seek(offset) || m_device.write(bytes.data(), bytes.size()) != bytes.size() ||
        !m_device.seek(m_position))
        throw Error(m_device.errorString());
}

void ZipWriter::finish()
{
    const uint64_t start = uint64_t(m_position);
    QByteArray dir;
    for (const Entry& e : m_entries) {
        put32(dir, 0x02014b50);
        put16(dir, 0); // made by: MS-DOS, version 0
        putCommon(dir, e);
        put16(dir, 0); // comment
        put16(dir, 0); // disk
        put16(dir, 1); // internal attributes: text
        put32(dir, 0); // external attributes
        put32(dir, uint32_t(e.offset));
        dir.append(e.name);
    }
    // The directory's end bounds its start as well, so one test covers both 32-bit fields.
    if (start + uint64_t(dir.size()) > kLimit || m_entries.size() >= 0xFFFF)
        tooLarge();
    // Taken before the end record is added to the same buffer, as the size must cover the entries
    // alone.
    const auto records = uint32_t(dir.size());
    put32(dir, 0x06054b50);
    put16(dir, 0); // this disk
    put16(dir, 0); // the directory's disk
    put16(dir, uint32_t(m_entries.size()));
    put16(dir, uint32_t(m_entries.size()));
    put32(dir, records);
    put32(dir, uint32_t(start));
    put16(dir, 0); // comment
    write(dir);
}

} // namespace adv

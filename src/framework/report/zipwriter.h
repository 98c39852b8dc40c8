#pragma once
// A zip archive written front to back onto a seekable device: each entry's local header,
// its deflated data, and at the end the central directory. An entry is given whole
// (addFile deflates it) or streamed: its data, already deflated, is written as it comes
// and its local header is completed afterwards, so no data descriptor is needed. Names
// are ASCII; every entry is dated 1980-01-01 00:00. No zip64: an archive or entry of 4 GiB
// or more is refused. Failures throw Error with the device's cause.

#include "advsale_report_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <cstdint>
#include <vector>

namespace adv {

class ADVSALE_REPORT_EXPORT ZipWriter
{
public:
    // Writes at the device's position; `device` must be open for writing and seekable.
    explicit ZipWriter(QIODevice& device);

    // An entry whose data is all at hand, deflated at zlib's default level.
    void addFile(const QByteArray& name, QByteArrayView data);

    // A streamed entry: begin, write its raw deflate data, end with its CRC-32 and sizes.
    void beginEntry(const QByteArray& name);
    void writeDeflated(QByteArrayView deflated);
    void endEntry(uint32_t crc, uint64_t size);

    // The device offset the next byte goes to.
    qint64 position() const { return m_position; }
    // Writes `bytes` over what was written at `offset` (inside an entry's data).
    void overwrite(qint64 offset, QByteArrayView bytes);

    // The central directory; the archive is complete afterwards.
    void finish();

private:
    struct Entry
    {
        QByteArray name;
        uint32_t crc = 0;
        uint64_t compressed = 0, size = 0;
        uint64_t offset = 0;
    };
    void write(QByteArrayView bytes);
    static void putCommon(QByteArray& out, const Entry& e);
    QByteArray localHeader(const Entry& e) const;

    QIODevice& m_device;
    qint64 m_position;
    std::vector<Entry> m_entries;
};

} // namespace adv

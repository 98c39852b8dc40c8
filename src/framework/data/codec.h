#pragma once
// The one JSON codec of the wire contract, shared by framework and server.
// Reading uses simdjson's On-Demand parser, except for a packet's rows in the form this codec
// writes them, read straight from the text (rowsreader.h); writing streams straight into a
// byte buffer.
//
// Value mapping (QVariant tree <-> JSON):
//   null <-> invalid QVariant; bool; integral numbers <-> qint64; other numbers <-> double;
//   strings <-> QString; arrays <-> QVariantList; objects <-> QVariantMap, except
//   {"fields":[...],"rows":[...]}    <-> adv::Packet
//   {"fields":[...],"changes":[...]} <-> adv::Delta
//   QDateTime/QDate are written as ISO 8601 text (they read back as strings; a packet
//   field of type datetime reads back as QDateTime).
// Every decode error throws adv::CodecError with a Portuguese text; nothing is half-built.

#include "advsale_data_export.h"

#include "packet.h"

#include <QByteArray>
#include <QVariant>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace adv::json {

constexpr int defaultMaxDepth = 64;

ADVSALE_DATA_EXPORT QVariant decode(std::string_view text, int maxDepth = defaultMaxDepth);
inline QVariant decode(const QByteArray& text, int maxDepth = defaultMaxDepth)
{
    return decode(std::string_view(text.constData(), size_t(text.size())), maxDepth);
}

// The value of an object that is one member `key` with a string, written compactly and
// that string ASCII without escapes (`{"result":""}`, the answer of most calls): read
// without the parser. Nothing for any other text, which `decode` is there for.
ADVSALE_DATA_EXPORT std::optional<QString> plainStringMember(std::string_view text,
                                                             std::string_view key);

ADVSALE_DATA_EXPORT Packet decodePacket(std::string_view text);
ADVSALE_DATA_EXPORT Delta decodeDelta(std::string_view text);

// The reader may look up to this many bytes past the end of the text. A text whose buffer
// has that much room after it (a std::string's capacity) is parsed where it is; any other
// text is first copied into a padded buffer.
constexpr size_t readPadding = 64;
ADVSALE_DATA_EXPORT QVariant decodeBuffer(const std::string& text, int maxDepth = defaultMaxDepth);
ADVSALE_DATA_EXPORT Packet decodePacketBuffer(const std::string& text);

// The rows of a packet written as encodeTo writes them are read straight from the text by
// a reader of that form, which needs no index of the text; any other form, and every
// error, goes to the general reader. For tests that hold one against the other: off, the
// general reader reads every text. On unless turned off; for all threads.
ADVSALE_DATA_EXPORT void setDirectRowReading(bool on);

// Reads a text as its bytes arrive (an answer that comes in pieces). The rows of every
// packet in it written fields first ({"fields":[...],"rows":[...]}, as encodeTo writes
// it) are read batch by batch as they come and their text dropped, so what is held is the
// packets, the text around them and a batch of about 1 MiB. The value is the one decode
// gives for the whole text, with one exception: an object of "fields", "rows" and more
// members, which decode reads as a map, is an error here.
class ADVSALE_DATA_EXPORT StreamDecoder
{
public:
    explicit StreamDecoder(int maxDepth = defaultMaxDepth);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // The next bytes. Throws CodecError at a fault in the rows or fields of a packet;
    // the decoder is then to be cleared.
    void feed(std::string_view bytes);
    // The text kept: all of it but the rows read (their packets stand there without rows).
    const std::string& text() const;
    // Drops n bytes of the kept text from pos, which lies outside every packet.
    void erase(size_t pos, size_t n);
    // The value of the text fed; throws CodecError for one cut short or malformed. The
    // decoder is empty again after it, however it ends.
    QVariant finish();
    void clear();

private:
    struct State;
    std::unique_ptr<State> d;
};

ADVSALE_DATA_EXPORT void encodeTo(std::string& out, const QVariant& value);
ADVSALE_DATA_EXPORT QByteArray encode(const QVariant& value);
ADVSALE_DATA_EXPORT QByteArray encodePacket(const Packet& packet);
ADVSALE_DATA_EXPORT QByteArray encodeDelta(const Delta& delta);

// A packet written in pieces, as its rows come: the head (its fields and the opening of
// its rows), the rows of each batch (`afterRows`: rows were written before them), then
// the tail. The pieces together are the text encodeTo gives for the whole packet.
ADVSALE_DATA_EXPORT void encodePacketHead(std::string& out, const QList<FieldDesc>& fields);
ADVSALE_DATA_EXPORT void encodePacketRows(std::string& out, const Packet& packet, bool afterRows);
constexpr std::string_view packetTail = "]}";

} // namespace adv::json

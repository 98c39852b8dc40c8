#include "codec.h"

#include "errors.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QVariantHash>
#include <QVariantMap>

#include <simdjson.h>

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace adv::json {

namespace {

namespace dom = simdjson::dom;

// Registered by name too, for code that looks the types up by name.
[[maybe_unused]] const int packetTypeId = qRegisterMetaType<Packet>("adv::Packet");
[[maybe_unused]] const int deltaTypeId = qRegisterMetaType<Delta>("adv::Delta");

QString fromUtf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString quoted(std::string_view s)
{
    return QLatin1Char('"') + fromUtf8(s) + QLatin1Char('"');
}

// --- reading --------------------------------------------------------------------------

// A parser keeps its buffers between calls (one per thread: the server decodes on several
// worker threads), which spares small calls an allocation each. After a large document
// they are dropped: they hold about three times the text (90 MB after a 200,000-row
// period), and a client keeps one period loaded, so memory after a load is the
// dataset's own. The next large load pays for fresh buffers (about a third of a parse).
constexpr size_t keepParserBytes = size_t(1) << 20;

dom::parser& threadParser()
{
    thread_local dom::parser parser;
    return parser;
}

void releaseParserIfLarge(size_t textSize)
{
    if (textSize > keepParserBytes)
        threadParser() = dom::parser();
}

[[noreturn]] void throwMalformed(simdjson::error_code code)
{
    if (code == simdjson::DEPTH_ERROR)
        throw CodecError(QStringLiteral("JSON com aninhamento profundo demais."));
    throw CodecError(QStringLiteral("JSON malformado: %1.")
                         .arg(QString::fromLatin1(simdjson::error_message(code))));
}

static_assert(readPadding >= simdjson::SIMDJSON_PADDING);

// Fresh buffers for a large text cost a page fault per 4 KiB as the parse first writes
// them, about as long as the parse itself; asking for huge pages on them cuts that to one
// fault per 2 MiB. The buffers are the parser's own (tape, strings, structural indexes),
// sized as simdjson sizes them for the text; a kernel without huge pages ignores the advice.
void adviseHugePages(void* start, size_t bytes)
{
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(huge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void prepareLargeParse(dom::parser& parser, size_t textSize)
{
    if (textSize <= keepParserBytes || parser.capacity() >= textSize)
        return;
    if (parser.allocate(textSize))
        return; // the parse reports the failure
    adviseHugePages(parser.doc.tape.get(), SIMDJSON_ROUNDUP_N(textSize + 3, 64) * 8);
    adviseHugePages(parser.doc.string_buf.get(),
                    SIMDJSON_ROUNDUP_N(5 * textSize / 3 + simdjson::SIMDJSON_PADDING, 64));
    if (parser.implementation)
        adviseHugePages(parser.implementation->structural_indexes.get(),
                        (SIMDJSON_ROUNDUP_N(textSize, 64) + 9) * 4);
}

// `room`: bytes readable past the end of the text.
dom::element parseRoot(std::string_view text, size_t room = 0)
{
    dom::element root;
    prepareLargeParse(threadParser(), text.size());
    const bool copy = room < simdjson::SIMDJSON_PADDING;
    const auto err = threadParser().parse(text.data(), text.size(), copy).get(root);
    if (err)
        throwMalformed(err);
    return root;
}

// Releases large parser buffers however the decode ends.
struct ParserGuard
{
    size_t size;
    ~ParserGuard() { releaseParserIfLarge(size); }
};

// The offending value as it stood in the text, short enough for a message.
QString valueText(dom::element v)
{
    QString text = QString::fromStdString(simdjson::minify(v));
    if (text.size() > 40)
        text = text.left(37) + QStringLiteral("...");
    return text;
}

bool isPacketShape(dom::object obj, const char* second)
{
    if (obj.size() != 2)
        return false;
    dom::element a, b;
    return !obj.at_key("fields").get(a) && !obj.at_key(second).get(b) && a.is_array() &&
           b.is_array();
}

QList<FieldDesc> readFields(dom::element fieldsEl)
{
    dom::array arr;
    if (fieldsEl.get_array().get(arr))
        throw CodecError(QStringLiteral("A lista de campos do pacote não é uma lista."));
    QList<FieldDesc> fields;
    fields.reserve(qsizetype(arr.size()));
    int n = 0;
    for (dom::element f : arr) {
        ++n;
        dom::object obj;
        if (f.get_object().get(obj))
            throw CodecError(QStringLiteral("O campo %1 do pacote não é um objeto.").arg(n));
        FieldDesc desc;
        std::string_view name;
        dom::element nameEl;
        if (obj.at_key("name").get(nameEl) || nameEl.get_string().get(name) || name.empty())
            throw CodecError(QStringLiteral("O campo %1 do pacote não tem nome.").arg(n));
        desc.name = fromUtf8(name);
        std::string_view typeName;
        dom::element typeEl;
        if (obj.at_key("type").get(typeEl) || typeEl.get_string().get(typeName))
            throw CodecError(QStringLiteral("O campo %1 do pacote não tem tipo.").arg(desc.name));
        const auto type = fieldTypeFromName(typeName);
        if (!type)
            throw CodecError(QStringLiteral("Tipo de campo desconhecido %1 no campo %2.")
                                 .arg(quoted(typeName), desc.name));
        desc.type = *type;
        dom::element sizeEl;
        if (!obj.at_key("size").get(sizeEl) && !sizeEl.is_null()) {
            int64_t size = 0;
            if (sizeEl.get_int64().get(size) || size < 0 || size > std::numeric_limits<int>::max())
                throw CodecError(
                    QStringLiteral("Tamanho inválido no campo %1 do pacote.").arg(desc.name));
            desc.size = int(size);
        }
        fields.append(std::move(desc));
    }
    return fields;
}

// Exact integral value of a JSON number, if it has one that fits qint64.
bool integralValue(dom::element v, qint64& out)
{
    switch (v.type()) {
    case dom::element_type::INT64:
        out = v.get_int64().value_unsafe();
        return true;
    case dom::element_type::UINT64:
        return false; // beyond qint64
    case dom::element_type::DOUBLE: {
        const double d = v.get_double().value_unsafe();
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) >= 9.2e18)
            return false;
        out = qint64(d);
        return true;
    }
    default:
        return false;
    }
}

// Arena bytes each string column will need, estimated from the first rows so that the
// arenas are allocated once; a little over is free (untouched pages stay unmapped).
void reserveTextColumns(Packet& packet, dom::array rows, size_t rowCount)
{
    constexpr size_t sampleRows = 512;
    const int nf = packet.fieldCount();
    std::vector<size_t> bytes(size_t(nf), 0);
    size_t sampled = 0;
    for (dom::element rowEl : rows) {
        if (sampled == sampleRows)
            break;
        dom::array row;
        if (rowEl.get_array().get(row))
            break; // reported by the decode itself
        int c = 0;
        for (dom::element v : row) {
            if (c < nf && v.type() == dom::element_type::STRING)
                bytes[size_t(c)] += v.get_string().value_unsafe().size();
            ++c;
        }
        ++sampled;
    }
    if (!sampled)
        return;
    for (int c = 0; c < nf; ++c)
        if (packet.fields()[c].type == FieldType::String && bytes[size_t(c)])
            packet.reserveText(c, bytes[size_t(c)] * rowCount / sampled * 5 / 4 + 4096);
}

// The rows are written in place into columns sized once; each column's null bits are
// gathered in a word and stored every 64 rows.
Packet readPacket(dom::element fieldsEl, dom::element rowsEl)
{
    Packet packet(readFields(fieldsEl));
    const auto& fields = packet.fields();
    const int nf = packet.fieldCount();
    dom::array rows = rowsEl.get_array().value_unsafe();
    const size_t rowCount = rows.size();
    if (rowCount > size_t(std::numeric_limits<int>::max()))
        throw CodecError(QStringLiteral("Pacote com linhas demais."));
    packet.resizeRows(int(rowCount));
    reserveTextColumns(packet, rows, rowCount);
    std::vector<uint64_t> nullWord(size_t(nf), 0);
    int r = 0;
    for (dom::element rowEl : rows) {
        const int rowNo = r + 1;
        dom::array row;
        if (rowEl.get_array().get(row))
            throw CodecError(QStringLiteral("A linha %1 do pacote não é uma lista.").arg(rowNo));
        const size_t len = row.size();
        if (len != size_t(nf))
            throw CodecError(QStringLiteral("A linha %1 do pacote tem %2 valores; o pacote tem "
                                            "%3 campos.")
                                 .arg(rowNo)
                                 .arg(qulonglong(len))
                                 .arg(nf));
        const uint64_t bit = uint64_t(1) << (r % 64);
        int c = 0;
        for (dom::element v : row) {
            const dom::element_type t = v.type();
            bool ok = true;
            if (t == dom::element_type::NULL_VALUE) {
                nullWord[size_t(c)] |= bit;
                if (fields[c].type == FieldType::String)
                    packet.putUtf8(r, c, std::string_view());
                else
                    packet.putInteger(r, c, 0);
            } else {
                switch (fields[c].type) {
                case FieldType::String:
                    if (t == dom::element_type::STRING)
                        packet.putUtf8(r, c, v.get_string().value_unsafe());
                    else
                        ok = false;
                    break;
                case FieldType::Float:
                    if (t == dom::element_type::DOUBLE)
                        packet.putFloat(r, c, v.get_double().value_unsafe());
                    else if (t == dom::element_type::INT64)
                        packet.putFloat(r, c, double(v.get_int64().value_unsafe()));
                    else if (t == dom::element_type::UINT64)
                        packet.putFloat(r, c, double(v.get_uint64().value_unsafe()));
                    else
                        ok = false;
                    break;
                case FieldType::Integer: {
                    qint64 x;
                    ok = integralValue(v, x);
                    if (ok)
                        packet.putInteger(r, c, x);
                    break;
                }
                case FieldType::DateTime: {
                    std::optional<qint64> ms;
                    if (t == dom::element_type::STRING)
                        ms = parseIsoMsecs(v.get_string().value_unsafe());
                    ok = ms.has_value();
                    if (ok)
                        packet.putInteger(r, c, *ms);
                    break;
                }
                }
            }
            if (!ok)
                throw CodecError(QStringLiteral("Valor inválido para o campo %1 (%2) na "
                                                "linha %3: %4.")
                                     .arg(fields[c].name, fieldTypeName(fields[c].type))
                                     .arg(rowNo)
                                     .arg(valueText(v)));
            ++c;
        }
        ++r;
        if (r % 64 == 0 || size_t(r) == rowCount) {
            const int word = (r - 1) / 64;
            // Rows past the end of the last word stay null, as resizeRows left them.
            const uint64_t unused = r % 64 ? ~uint64_t(0) << (r % 64) : 0;
            for (int k = 0; k < nf; ++k) {
                packet.setNullWord(k, word, nullWord[size_t(k)] | unused);
                nullWord[size_t(k)] = 0;
            }
        }
    }
    return packet;
}

// A scalar of a change row, before it is converted to its field's type.
QVariant scalarValue(dom::element v)
{
    switch (v.type()) {
    case dom::element_type::NULL_VALUE:
        return QVariant();
    case dom::element_type::BOOL:
        return v.get_bool().value_unsafe();
    case dom::element_type::INT64:
        return qint64(v.get_int64().value_unsafe());
    case dom::element_type::UINT64:
        return double(v.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
        return v.get_double().value_unsafe();
    case dom::element_type::STRING:
        return fromUtf8(v.get_string().value_unsafe());
    default:
        return QVariant();
    }
}

QVariantList readChangeRow(dom::object change, const char* key, const QList<FieldDesc>& fields,
                           int changeNo)
{
    dom::element el;
    dom::array arr;
    if (change.at_key(key).get(el) || el.get_array().get(arr))
        throw CodecError(QStringLiteral("A alteração %1 não tem a lista \"%2\".")
                             .arg(changeNo)
                             .arg(QLatin1String(key)));
    if (arr.size() != size_t(fields.size()))
        throw CodecError(QStringLiteral("A lista \"%1\" da alteração %2 tem %3 valores; há %4 "
                                        "campos.")
                             .arg(QLatin1String(key))
                             .arg(changeNo)
                             .arg(qulonglong(arr.size()))
                             .arg(fields.size()));
    QVariantList values;
    values.reserve(fields.size());
    int c = 0;
    for (dom::element v : arr) {
        if (v.is_array() || v.is_object())
            throw CodecError(QStringLiteral("Valor inválido para o campo %1 (%2) na alteração "
                                            "%3: %4.")
                                 .arg(fields[c].name, fieldTypeName(fields[c].type))
                                 .arg(changeNo)
                                 .arg(valueText(v)));
        try {
            values.append(convertToField(scalarValue(v), fields[c]));
        } catch (const CodecError& e) {
            throw CodecError(QStringLiteral("Alteração %1: %2").arg(changeNo).arg(e.text()));
        }
        ++c;
    }
    return values;
}

Delta readDelta(dom::element fieldsEl, dom::element changesEl)
{
    Delta delta;
    delta.fields = readFields(fieldsEl);
    dom::array changes = changesEl.get_array().value_unsafe();
    delta.changes.reserve(qsizetype(changes.size()));
    int n = 0;
    for (dom::element chEl : changes) {
        ++n;
        dom::object ch;
        if (chEl.get_object().get(ch))
            throw CodecError(QStringLiteral("A alteração %1 não é um objeto.").arg(n));
        std::string_view opName;
        dom::element opEl;
        if (ch.at_key("op").get(opEl) || opEl.get_string().get(opName))
            throw CodecError(QStringLiteral("A alteração %1 não tem operação.").arg(n));
        Change change;
        if (opName == "insert") {
            change.op = Change::Op::Insert;
            change.newValues = readChangeRow(ch, "new", delta.fields, n);
        } else if (opName == "modify") {
            change.op = Change::Op::Modify;
            change.oldValues = readChangeRow(ch, "old", delta.fields, n);
            change.newValues = readChangeRow(ch, "new", delta.fields, n);
        } else if (opName == "delete") {
            change.op = Change::Op::Delete;
            change.oldValues = readChangeRow(ch, "old", delta.fields, n);
        } else {
            throw CodecError(QStringLiteral("Operação desconhecida %1 na alteração %2.")
                                 .arg(quoted(opName))
                                 .arg(n));
        }
        delta.changes.append(std::move(change));
    }
    return delta;
}

// Every array or object is one level; a packet or delta counts as one, its inner layout
// being fixed. The check comes before descending, so recursion never passes the limit.
QVariant readValue(dom::element v, int depth, int maxDepth)
{
    const dom::element_type t = v.type();
    if ((t == dom::element_type::ARRAY || t == dom::element_type::OBJECT) && depth >= maxDepth)
        throw CodecError(
            QStringLiteral("JSON aninhado além do limite de %1 níveis.").arg(maxDepth));
    switch (t) {
    case dom::element_type::ARRAY: {
        dom::array arr = v.get_array().value_unsafe();
        QVariantList list;
        list.reserve(qsizetype(arr.size()));
        for (dom::element e : arr)
            list.append(readValue(e, depth + 1, maxDepth));
        return list;
    }
    case dom::element_type::OBJECT: {
        dom::object obj = v.get_object().value_unsafe();
        if (isPacketShape(obj, "rows"))
            return QVariant::fromValue(
                readPacket(obj.at_key("fields").value_unsafe(), obj.at_key("rows").value_unsafe()));
        if (isPacketShape(obj, "changes"))
            return QVariant::fromValue(readDelta(obj.at_key("fields").value_unsafe(),
                                                 obj.at_key("changes").value_unsafe()));
        QVariantMap map;
        for (dom::key_value_pair kv : obj)
            map.insert(fromUtf8(kv.key), readValue(kv.value, depth + 1, maxDepth));
        return map;
    }
    default:
        return scalarValue(v);
    }
}

// --- writing --------------------------------------------------------------------------

void writeString(std::string& out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch >= 0x20 && ch != '"' && ch != '\\')
            continue;
        out.append(s.data() + start, i - start);
        start = i + 1;
        if (ch == '"' || ch == '\\') {
            out.push_back('\\');
            out.push_back(char(ch));
        } else {
            const char esc[] = {'\\', 'u', '0', '0', hex[ch >> 4], hex[ch & 15]};
            out.append(esc, sizeof esc);
        }
    }
    out.append(s.data() + start, s.size() - start);
    out.push_back('"');
}

void writeString(std::string& out, const QString& s)
{
    const QByteArray u = s.toUtf8();
    writeString(out, std::string_view(u.constData(), size_t(u.size())));
}

void writeInteger(std::string& out, long long v)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void writeUnsigned(std::string& out, unsigned long long v)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// Shortest text that reads back as the same double; an integral value keeps a ".0" so
// that it reads back as a floating-point number rather than an integer.
void writeDouble(std::string& out, double v)
{
    if (!std::isfinite(v))
        throw CodecError(QStringLiteral("Número não finito não pode ser enviado em JSON."));
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
    if (std::all_of(buf, res.ptr, [](char c) { return c == '-' || (c >= '0' && c <= '9'); }))
        out.append(".0");
}

// Quoted ISO text of a naive date-time, as appendIsoText gives it; written by hand since
// formatting through printf dominated the encoding of large packets.
void writeIsoMsecs(std::string& out, qint64 msecs)
{
    constexpr qint64 msPerDay = 86400000;
    qint64 days = msecs / msPerDay, rest = msecs % msPerDay;
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const qint64 y = qint64(yoe) + era * 400 + (m <= 2);
    if (y < 0 || y > 9999) { // outside what four digits hold: the general formatter
        out.push_back('"');
        appendIsoText(out, msecs);
        out.push_back('"');
        return;
    }
    const unsigned secs = unsigned(rest / 1000), milli = unsigned(rest % 1000);
    const unsigned hh = secs / 3600, mi = secs / 60 % 60, ss = secs % 60;
    char buf[26];
    auto two = [&](int at, unsigned v) {
        buf[at] = char('0' + v / 10);
        buf[at + 1] = char('0' + v % 10);
    };
    buf[0] = '"';
    two(1, unsigned(y / 100));
    two(3, unsigned(y % 100));
    buf[5] = '-';
    two(6, m);
    buf[8] = '-';
    two(9, d);
    buf[11] = 'T';
    two(12, hh);
    buf[14] = ':';
    two(15, mi);
    buf[17] = ':';
    two(18, ss);
    size_t n = 20;
    if (milli) {
        buf[20] = '.';
        buf[21] = char('0' + milli / 100);
        two(22, milli % 100);
        n = 24;
    }
    buf[n++] = '"';
    out.append(buf, n);
}

void writeFields(std::string& out, const QList<FieldDesc>& fields)
{
    out.append("\"fields\":[");
    bool first = true;
    for (const FieldDesc& f : fields) {
        if (!first)
            out.push_back(',');
        first = false;
        out.append("{\"name\":");
        writeString(out, f.name);
        out.append(",\"type\":");
        writeString(out, fieldTypeName(f.type));
        if (f.type == FieldType::String) {
            out.append(",\"size\":");
            writeInteger(out, f.size);
        }
        out.push_back('}');
    }
    out.push_back(']');
}

void writePacket(std::string& out, const Packet& p)
{
    out.push_back('{');
    writeFields(out, p.fields());
    out.append(",\"rows\":[");
    const int nf = p.fieldCount(), nr = p.rowCount();
    out.reserve(out.size() + size_t(nr) * size_t(nf * 12 + 3));
    const auto& fields = p.fields();
    for (int r = 0; r < nr; ++r) {
        if (r)
            out.push_back(',');
        out.push_back('[');
        for (int c = 0; c < nf; ++c) {
            if (c)
                out.push_back(',');
            if (p.isNull(r, c)) {
                out.append("null");
                continue;
            }
            switch (fields[c].type) {
            case FieldType::String:
                writeString(out, p.utf8At(r, c));
                break;
            case FieldType::Float:
                writeDouble(out, p.floatAt(r, c));
                break;
            case FieldType::Integer:
                writeInteger(out, p.integerAt(r, c));
                break;
            case FieldType::DateTime:
                writeIsoMsecs(out, p.msecsAt(r, c));
                break;
            }
        }
        out.push_back(']');
    }
    out.append("]}");
}

void writeList(std::string& out, const QVariantList& list)
{
    out.push_back('[');
    bool first = true;
    for (const QVariant& v : list) {
        if (!first)
            out.push_back(',');
        first = false;
        encodeTo(out, v);
    }
    out.push_back(']');
}

void writeDelta(std::string& out, const Delta& d)
{
    out.push_back('{');
    writeFields(out, d.fields);
    out.append(",\"changes\":[");
    bool first = true;
    for (const Change& ch : d.changes) {
        if (!first)
            out.push_back(',');
        first = false;
        out.append("{\"op\":");
        writeString(out, changeOpName(ch.op));
        if (ch.op != Change::Op::Insert) {
            out.append(",\"old\":");
            writeList(out, ch.oldValues);
        }
        if (ch.op != Change::Op::Delete) {
            out.append(",\"new\":");
            writeList(out, ch.newValues);
        }
        out.push_back('}');
    }
    out.append("]}");
}

void writeDateTime(std::string& out, const QDateTime& dt)
{
    if (!dt.isValid()) {
        out.append("null");
        return;
    }
    writeIsoMsecs(out, naiveToMsecs(dt));
}

} // namespace

namespace {

QVariant decodeValue(std::string_view text, size_t room, int maxDepth)
{
    ParserGuard guard{text.size()};
    const dom::element root = parseRoot(text, room);
    return readValue(root, 0, maxDepth);
}

Packet decodePacketText(std::string_view text, size_t room)
{
    ParserGuard guard{text.size()};
    const dom::element root = parseRoot(text, room);
    dom::object obj;
    if (root.get_object().get(obj) || !isPacketShape(obj, "rows"))
        throw CodecError(QStringLiteral("O texto não é um pacote de dados."));
    return readPacket(obj.at_key("fields").value_unsafe(), obj.at_key("rows").value_unsafe());
}

// A std::string's bytes up to its capacity are its own; the one past the end is the
// terminator, and what lies after it is allocated but unset, which the reader only scans.
size_t roomAfter(const std::string& text)
{
    return text.capacity() - text.size();
}

} // namespace

QVariant decode(std::string_view text, int maxDepth)
{
    return decodeValue(text, 0, maxDepth);
}

QVariant decodeBuffer(const std::string& text, int maxDepth)
{
    return decodeValue(text, roomAfter(text), maxDepth);
}

Packet decodePacket(std::string_view text)
{
    return decodePacketText(text, 0);
}

Packet decodePacketBuffer(const std::string& text)
{
    return decodePacketText(text, roomAfter(text));
}

Delta decodeDelta(std::string_view text)
{
    ParserGuard guard{text.size()};
    const dom::element root = parseRoot(text);
    dom::object obj;
    if (root.get_object().get(obj) || !isPacketShape(obj, "changes"))
        throw CodecError(QStringLiteral("O texto não é um registro de alterações."));
    return readDelta(obj.at_key("fields").value_unsafe(), obj.at_key("changes").value_unsafe());
}

void encodeTo(std::string& out, const QVariant& value)
{
    if (!value.isValid()) {
        out.append("null");
        return;
    }
    const int t = value.metaType().id();
    if (t == packetTypeId)
        return writePacket(out, value.value<Packet>());
    if (t == deltaTypeId)
        return writeDelta(out, value.value<Delta>());
    switch (t) {
    case QMetaType::Nullptr:
        out.append("null");
        return;
    case QMetaType::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        writeInteger(out, value.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        writeUnsigned(out, value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        writeDouble(out, value.toDouble());
        return;
    case QMetaType::QString:
        writeString(out, value.toString());
        return;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        writeString(out, std::string_view(b.constData(), size_t(b.size())));
        return;
    }
    case QMetaType::QDateTime:
        writeDateTime(out, value.toDateTime());
        return;
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        if (!d.isValid()) {
            out.append("null");
            return;
        }
        std::string iso;
        appendIsoText(iso, naiveToMsecs(naiveDateTime(d)));
        iso.resize(10); // the date part only
        writeString(out, std::string_view(iso));
        return;
    }
    case QMetaType::QStringList: {
        out.push_back('[');
        bool first = true;
        for (const QString& s : value.toStringList()) {
            if (!first)
                out.push_back(',');
            first = false;
            writeString(out, s);
        }
        out.push_back(']');
        return;
    }
    case QMetaType::QVariantList:
        writeList(out, value.toList());
        return;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out.push_back('{');
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first)
                out.push_back(',');
            first = false;
            writeString(out, it.key());
            out.push_back(':');
            encodeTo(out, it.value());
        }
        out.push_back('}');
        return;
    }
    case QMetaType::QVariantHash: {
        // Sorted so that the same hash always gives the same text.
        const QVariantHash hash = value.toHash();
        QStringList keys = hash.keys();
        keys.sort();
        out.push_back('{');
        bool first = true;
        for (const QString& k : keys) {
            if (!first)
                out.push_back(',');
            first = false;
            writeString(out, k);
            out.push_back(':');
            encodeTo(out, hash.value(k));
        }
        out.push_back('}');
        return;
    }
    default:
        break;
    }
    if (value.canConvert<QString>())
        return writeString(out, value.toString());
    throw CodecError(QStringLiteral("Valor do tipo %1 não pode ser enviado em JSON.")
                         .arg(QString::fromLatin1(value.metaType().name())));
}

QByteArray encode(const QVariant& value)
{
    std::string out;
    encodeTo(out, value);
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray encodePacket(const Packet& packet)
{
    std::string out;
    writePacket(out, packet);
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray encodeDelta(const Delta& delta)
{
    std::string out;
    writeDelta(out, delta);
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace adv::json

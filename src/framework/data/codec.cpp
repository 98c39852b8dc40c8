#include "codec.h"

#include "errors.h"
#include "rowsreader.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QVariantHash>
#include <QVariantMap>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace adv::json {

namespace {

namespace od = simdjson::ondemand;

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
//
// simdjson's On-Demand API: its first stage (the CPU's kernel, chosen at run time) indexes
// the text's structure and checks its UTF-8; the values are then read straight from the
// text into what they become. No tape and no copy of every string is built, so a load
// writes little more fresh memory than the packet it makes. A string without escapes is
// taken as it stands in the text; only strings with escapes and object keys are unescaped
// into the parser's string buffer. Errors in the text surface where the reading meets
// them; the decode then throws, so nothing half-read is ever returned. A packet's rows in
// this codec's own form skip all of this (rowsreader.h), and so does their index.

// A parser keeps its buffers between calls (one per thread: the server decodes on several
// worker threads), which spares small calls an allocation each and a large text read here
// (an envelope, a packet not in the codec's form) the fresh pages of its index (about 8 ms
// of page faults for a 200,000-row period, more on a busy machine). They are sized from the text
// (four bytes of index per byte of text, of which the load touches about two thirds), so after a
// text beyond this size they are dropped and memory after the load is the dataset's own.
constexpr size_t keepParserBytes = size_t(64) << 20;

// On-Demand has no depth limit of its own; this bounds the reader's recursion whatever
// the caller allows.
constexpr int deepestNesting = 1024;

od::parser& threadParser()
{
    thread_local od::parser parser;
    return parser;
}

// Releases large parser buffers however the decode ends.
struct ParserGuard
{
    size_t size;
    ~ParserGuard()
    {
        if (size > keepParserBytes)
            threadParser() = od::parser();
    }
};

static_assert(readPadding >= simdjson::SIMDJSON_PADDING);

// An error in the text itself: unlike a value of the wrong kind, nothing can be read past it.
class MalformedJson : public CodecError
{
public:
    using CodecError::CodecError;
};

[[noreturn]] void throwMalformed(simdjson::error_code code)
{
    throw MalformedJson(QStringLiteral("JSON malformado: %1.")
                            .arg(QString::fromLatin1(simdjson::error_message(code))));
}

template <typename T> T take(simdjson::simdjson_result<T>&& result)
{
    T value;
    if (const auto err = std::move(result).get(value))
        throwMalformed(err);
    return value;
}

[[noreturn]] void throwTooDeep(int maxDepth)
{
    if (maxDepth >= deepestNesting)
        throw CodecError(QStringLiteral("JSON com aninhamento profundo demais."));
    throw CodecError(QStringLiteral("JSON aninhado além do limite de %1 níveis.").arg(maxDepth));
}

bool isContainer(od::json_type t)
{
    return t == od::json_type::array || t == od::json_type::object;
}

// The offending value as it stood in the text, short enough for a message; `token` is
// the value's token, taken before the value was read.
QString valueText(od::value v, od::json_type t, std::string_view token)
{
    if (t == od::json_type::array)
        token = take(take(v.get_array()).raw_json());
    else if (t == od::json_type::object)
        token = take(take(v.get_object()).raw_json());
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                              token.back() == '\r'))
        token.remove_suffix(1);
    QString text = fromUtf8(token);
    if (text.size() > 40)
        text = text.left(37) + QStringLiteral("...");
    return text;
}

// A string value's bytes: as they stand in the text when there is no escape before the
// closing quote (the token runs from the opening quote to the next token), else unescaped
// into the parser's string buffer. The scan reads eight bytes at a time, which the text's
// padding allows past its end.
std::string_view stringValue(od::value& v, std::string_view token)
{
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const char* p = token.data() + 1;
    const char* end = token.data() + token.size();
    for (const char* q = p; q < end; q += 8) {
        uint64_t x;
        std::memcpy(&x, q, 8);
        const uint64_t quote = x ^ (ones * '"'), escape = x ^ (ones * '\\');
        // The lowest byte found is exact (the trick's false hits lie above a true one).
        const uint64_t hits =
            ((quote - ones) & ~quote & highs) | ((escape - ones) & ~escape & highs);
        if (!hits)
            continue;
        const char* at = q + std::countr_zero(hits) / 8;
        if (at >= end || *at != '"')
            break;
        take(v.get_raw_json_string());
        return std::string_view(p, size_t(at - p));
    }
    return take(v.get_string());
}

// A scalar before it is converted to anything; V is a value or a scalar document.
template <typename V> QVariant scalarValue(V& v, od::json_type t)
{
    switch (t) {
    case od::json_type::null:
        if (!take(v.is_null()))
            throwMalformed(simdjson::N_ATOM_ERROR);
        return QVariant();
    case od::json_type::boolean:
        return take(v.get_bool());
    case od::json_type::number:
        switch (take(v.get_number_type())) {
        case od::number_type::signed_integer: {
            int64_t i = 0;
            if (v.get_int64().get(i) == simdjson::SUCCESS)
                return qint64(i);
            return take(v.get_double()); // beyond 64 bits: the nearest double
        }
        case od::number_type::unsigned_integer: {
            uint64_t u = 0; // beyond qint64
            if (v.get_uint64().get(u) == simdjson::SUCCESS)
                return double(u);
            return take(v.get_double());
        }
        case od::number_type::floating_point_number:
            return take(v.get_double());
        }
        break;
    case od::json_type::string:
        return fromUtf8(take(v.get_string()));
    default:
        break;
    }
    throwMalformed(simdjson::INCORRECT_TYPE);
}

// Exact integral value of a JSON number, if it has one that fits qint64.
bool integralValue(od::value& v, qint64& out)
{
    switch (take(v.get_number_type())) {
    case od::number_type::signed_integer:
        out = take(v.get_int64());
        return true;
    case od::number_type::unsigned_integer:
        return false; // beyond qint64
    case od::number_type::floating_point_number: {
        const double d = take(v.get_double());
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) >= 9.2e18)
            return false;
        out = qint64(d);
        return true;
    }
    }
    return false;
}

// The member `key` of an object, if present. Names are compared unescaped ("n\u0061me" is
// "name"), which simdjson's own lookups do not do; the objects looked up in are small.
bool member(od::object& obj, std::string_view key, od::value& out)
{
    take(obj.reset());
    for (auto item : obj) {
        od::field f = take(std::move(item));
        if (take(f.unescaped_key()) == key) {
            out = f.value();
            return true;
        }
    }
    return false;
}

od::value requiredMember(od::object& obj, std::string_view key)
{
    od::value v;
    if (!member(obj, key, v))
        throwMalformed(simdjson::NO_SUCH_FIELD);
    return v;
}

bool stringMember(od::object& obj, const char* key, std::string_view& out)
{
    od::value v;
    return member(obj, key, v) && take(v.type()) == od::json_type::string &&
           !v.get_string().get(out);
}

QList<FieldDesc> readFields(od::array arr)
{
    QList<FieldDesc> fields;
    int n = 0;
    for (auto item : arr) {
        ++n;
        od::value f = take(std::move(item));
        if (take(f.type()) != od::json_type::object)
            throw CodecError(QStringLiteral("O campo %1 do pacote não é um objeto.").arg(n));
        od::object obj = take(f.get_object());
        FieldDesc desc;
        std::string_view name;
        if (!stringMember(obj, "name", name) || name.empty())
            throw CodecError(QStringLiteral("O campo %1 do pacote não tem nome.").arg(n));
        desc.name = fromUtf8(name);
        std::string_view typeName;
        if (!stringMember(obj, "type", typeName))
            throw CodecError(QStringLiteral("O campo %1 do pacote não tem tipo.").arg(desc.name));
        const auto type = fieldTypeFromName(typeName);
        if (!type)
            throw CodecError(QStringLiteral("Tipo de campo desconhecido %1 no campo %2.")
                                 .arg(quoted(typeName), desc.name));
        desc.type = *type;
        od::value sizeEl;
        if (member(obj, "size", sizeEl) && take(sizeEl.type()) != od::json_type::null) {
            int64_t size = -1;
            if (take(sizeEl.type()) == od::json_type::number &&
                take(sizeEl.get_number_type()) == od::number_type::signed_integer)
                size = take(sizeEl.get_int64());
            if (size < 0 || size > std::numeric_limits<int>::max())
                throw CodecError(
                    QStringLiteral("Tamanho inválido no campo %1 do pacote.").arg(desc.name));
            desc.size = int(size);
        }
        fields.append(std::move(desc));
    }
    return fields;
}

// What an object's keys make it: a packet ("rows") or delta ("changes") when it has
// exactly "fields" and that list, both arrays. With "fields" first, as this codec writes
// it, the rows are not skipped to count the keys (that would be a second pass over a
// large packet): the count is settled after reading them (`certain` false).
struct Shape
{
    const char* second = nullptr;
    bool certain = false;
};

Shape shapeOf(od::object& obj)
{
    std::string_view first;
    const char* second = nullptr;
    int n = 0;
    for (auto item : obj) {
        od::field f = take(std::move(item));
        if (n == 2)
            return {};
        const std::string_view key = take(f.unescaped_key());
        if (take(f.value().type()) != od::json_type::array)
            return {};
        if (++n == 1) {
            first = key;
            continue;
        }
        const std::string_view other = first == "fields" ? key : first;
        second = other == "rows" ? "rows" : other == "changes" ? "changes" : nullptr;
        if (!second || (first != "fields" && key != "fields"))
            return {};
        if (first == "fields")
            return {second, false};
    }
    return {n == 2 ? second : nullptr, true};
}

size_t countFields(od::object& obj)
{
    take(obj.reset());
    return take(obj.count_fields());
}

// A packet whose rows were read as they arrived (StreamDecoder): its object stands in the
// kept text at `at` with its fields and no rows.
struct StreamedPacket
{
    size_t at;
    Packet packet;
};

class Reader
{
public:
    Reader(int depthLimit, const char* end) : maxDepth(depthLimit), textEnd(end) {}
    // For a text kept by a StreamDecoder: the packets it read, in the order of the text.
    Reader(int depthLimit, const char* start, const char* end,
           const std::vector<StreamedPacket>& packets)
        : maxDepth(depthLimit), textStart(start), textEnd(end), streamed(&packets)
    {
    }

    // Every array or object is one level; a packet or delta counts as one, its inner
    // layout being fixed. The check comes before descending, so recursion never passes
    // the limit.
    QVariant value(od::value v, int depth)
    {
        const od::json_type t = take(v.type());
        if (isContainer(t) && depth >= std::min(maxDepth, deepestNesting))
            throwTooDeep(maxDepth);
        switch (t) {
        case od::json_type::array: {
            QVariantList list;
            for (auto item : take(v.get_array()))
                list.append(value(take(std::move(item)), depth + 1));
            return list;
        }
        case od::json_type::object: {
            const char* at = v.raw_json_token().data();
            return object(take(v.get_object()), depth, at);
        }
        default:
            return scalarValue(v, t);
        }
    }

    // `at`: where the object starts in the text.
    QVariant object(od::object obj, int depth, const char* at = nullptr)
    {
        const Shape shape = shapeOf(obj);
        if (shape.second)
            if (auto v = shaped(obj, shape, at))
                return *v;
        take(obj.reset());
        QVariantMap map;
        for (auto item : obj) {
            od::field f = take(std::move(item));
            const QString key = fromUtf8(take(f.unescaped_key()));
            map.insert(key, value(f.value(), depth + 1));
        }
        return map;
    }

    // The packet or delta the object holds, or nothing when it has a key besides the two.
    std::optional<QVariant> shaped(od::object& obj, Shape shape, const char* at = nullptr)
    {
        take(obj.reset());
        try {
            if (shape.certain) {
                const QList<FieldDesc> fields =
                    readFields(take(requiredMember(obj, "fields").get_array()));
                QVariant v = shapedValue(fields, requiredMember(obj, shape.second), shape, at);
                // The lookups leave the reading inside the object: run through it to its end.
                take(obj.reset());
                for (auto item : obj)
                    take(std::move(item));
                return v;
            }
            QList<FieldDesc> fields;
            std::optional<QVariant> out;
            int n = 0;
            for (auto item : obj) {
                od::field f = take(std::move(item));
                if (++n == 1)
                    fields = readFields(take(f.value().get_array()));
                else if (n == 2)
                    out = shapedValue(fields, f.value(), shape, at);
                else
                    return std::nullopt;
            }
            return out;
        } catch (const MalformedJson&) {
            throw;
        } catch (const CodecError&) {
            // A wrong field or row is an error of the packet only if the object is one.
            if (shape.certain || countFields(obj) == 2)
                throw;
            return std::nullopt;
        }
    }

    Packet packet(QList<FieldDesc> fields, od::array rows);
    Delta delta(QList<FieldDesc> fields, od::array changes);

private:
    QVariant shapedValue(const QList<FieldDesc>& fields, od::value v, Shape shape, const char* at)
    {
        const od::array arr = take(v.get_array());
        if (std::string_view(shape.second) == "rows") {
            if (const Packet* p = streamedAt(at)) // its stand-in's rows are empty
                return QVariant::fromValue(*p);
            return QVariant::fromValue(packet(fields, arr));
        }
        return QVariant::fromValue(delta(fields, arr));
    }

    QVariantList changeRow(od::object change, const char* key, const QList<FieldDesc>& fields,
                           int changeNo);

    const Packet* streamedAt(const char* at) const
    {
        if (!streamed || !at)
            return nullptr;
        const size_t offset = size_t(at - textStart);
        const auto it =
            std::lower_bound(streamed->begin(), streamed->end(), offset,
                             [](const StreamedPacket& p, size_t o) { return p.at < o; });
        return it != streamed->end() && it->at == offset ? &it->packet : nullptr;
    }

    int maxDepth;
    const char* textStart = nullptr;
    const char* textEnd;
    const std::vector<StreamedPacket>* streamed = nullptr;
};

} // namespace

// The general reader of a row (see rowsreader.h), with the codec's other On-Demand reading.
void RowsReader::row(od::value rowEl)
{
    const int rowNo = r + 1;
    if (take(rowEl.type()) != od::json_type::array)
        throw CodecError(QStringLiteral("A linha %1 do pacote não é uma lista.").arg(rowNo));
    const uint64_t bit = uint64_t(1) << (r % 64);
    int c = 0, np = 0;
    for (auto cell : take(rowEl.get_array())) {
        od::value v = take(std::move(cell));
        if (c >= nf) { // counted for the message below
            ++c;
            continue;
        }
        const std::string_view token = v.raw_json_token();
        const od::json_type t = take(v.type());
        bool ok = true;
        if (t == od::json_type::null) {
            if (!take(v.is_null()))
                throwMalformed(simdjson::N_ATOM_ERROR);
            nullWord[size_t(c)] |= bit;
            if (fields[c].type == FieldType::String)
                w.putUtf8(r, c, std::string_view());
            else
                w.putNumber(r, c, 0);
        } else {
            switch (fields[c].type) {
            case FieldType::String:
                ok = t == od::json_type::string;
                if (ok) {
                    const std::string_view s = stringValue(v, token);
                    textBytes[size_t(c)] += s.size();
                    if (w.lookAhead(pending[size_t(np)], c, s))
                        ++np; // put once the row is read
                    else
                        w.putUtf8(r, c, s);
                }
                break;
            case FieldType::Float:
                ok = t == od::json_type::number;
                if (ok)
                    w.putFloat(r, c, take(v.get_double()));
                break;
            case FieldType::Integer: {
                qint64 x;
                ok = t == od::json_type::number && integralValue(v, x);
                if (ok)
                    w.putNumber(r, c, x);
                break;
            }
            case FieldType::DateTime: {
                std::optional<qint64> ms;
                if (t == od::json_type::string)
                    ms = parseIsoMsecs(stringValue(v, token));
                ok = ms.has_value();
                if (ok)
                    w.putNumber(r, c, *ms);
                break;
            }
            }
        }
        if (!ok)
            throw CodecError(QStringLiteral("Valor inválido para o campo %1 (%2) na "
                                            "linha %3: %4.")
                                 .arg(fields[c].name, fieldTypeName(fields[c].type))
                                 .arg(rowNo)
                                 .arg(valueText(v, t, token)));
        ++c;
    }
    if (c != nf)
        throw CodecError(QStringLiteral("A linha %1 do pacote tem %2 valores; o pacote tem "
                                        "%3 campos.")
                             .arg(rowNo)
                             .arg(c)
                             .arg(nf));
    for (int i = 0; i < np; ++i)
        w.putPadded(r, pending[size_t(i)]);
    endRow();
}

namespace {

// The row count is not known before the rows are read, so the columns are sized from the
// bytes per row seen so far and the text left (a little over: cells never written are
// never touched), and resized if that falls short.
Packet Reader::packet(QList<FieldDesc> fieldList, od::array rows)
{
    Packet packet(std::move(fieldList));
    RowsReader reader(packet);
    reader.sizeUpTo(textEnd);
    for (auto item : rows) {
        od::value rowEl = take(std::move(item));
        if (reader.full())
            reader.makeRoom(rowEl.raw_json_token().data());
        reader.row(rowEl);
    }
    reader.finish();
    return packet;
}

QVariantList Reader::changeRow(od::object change, const char* key, const QList<FieldDesc>& fields,
                               int changeNo)
{
    od::value el;
    if (!member(change, key, el) || take(el.type()) != od::json_type::array)
        throw CodecError(QStringLiteral("A alteração %1 não tem a lista \"%2\".")
                             .arg(changeNo)
                             .arg(QLatin1String(key)));
    QVariantList scalars;
    int c = 0;
    for (auto item : take(el.get_array())) {
        od::value v = take(std::move(item));
        const std::string_view token = v.raw_json_token();
        const od::json_type t = take(v.type());
        if (c < fields.size()) {
            if (isContainer(t))
                throw CodecError(QStringLiteral("Valor inválido para o campo %1 (%2) na "
                                                "alteração %3: %4.")
                                     .arg(fields[c].name, fieldTypeName(fields[c].type))
                                     .arg(changeNo)
                                     .arg(valueText(v, t, token)));
            scalars.append(scalarValue(v, t));
        }
        ++c;
    }
    if (c != fields.size())
        throw CodecError(QStringLiteral("A lista \"%1\" da alteração %2 tem %3 valores; há %4 "
                                        "campos.")
                             .arg(QLatin1String(key))
                             .arg(changeNo)
                             .arg(c)
                             .arg(fields.size()));
    QVariantList values;
    values.reserve(fields.size());
    for (c = 0; c < fields.size(); ++c) {
        try {
            values.append(convertToField(scalars[c], fields[c]));
        } catch (const CodecError& e) {
            throw CodecError(QStringLiteral("Alteração %1: %2").arg(changeNo).arg(e.text()));
        }
    }
    return values;
}

Delta Reader::delta(QList<FieldDesc> fields, od::array changes)
{
    Delta delta;
    delta.fields = std::move(fields);
    int n = 0;
    for (auto item : changes) {
        ++n;
        od::value chEl = take(std::move(item));
        if (take(chEl.type()) != od::json_type::object)
            throw CodecError(QStringLiteral("A alteração %1 não é um objeto.").arg(n));
        od::object ch = take(chEl.get_object());
        std::string_view opName;
        if (!stringMember(ch, "op", opName))
            throw CodecError(QStringLiteral("A alteração %1 não tem operação.").arg(n));
        Change change;
        if (opName == "insert") {
            change.op = Change::Op::Insert;
            change.newValues = changeRow(ch, "new", delta.fields, n);
        } else if (opName == "modify") {
            change.op = Change::Op::Modify;
            change.oldValues = changeRow(ch, "old", delta.fields, n);
            change.newValues = changeRow(ch, "new", delta.fields, n);
        } else if (opName == "delete") {
            change.op = Change::Op::Delete;
            change.oldValues = changeRow(ch, "old", delta.fields, n);
        } else {
            throw CodecError(QStringLiteral("Operação desconhecida %1 na alteração %2.")
                                 .arg(quoted(opName))
                                 .arg(n));
        }
        delta.changes.append(std::move(change));
    }
    return delta;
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
    // Most texts of a call are ASCII with nothing to escape (codes, names of fields):
    // copied as they are, without the UTF-8 copy that any other text is made first.
    const QChar* p = s.constData();
    const size_t n = size_t(s.size());
    if (std::all_of(p, p + n, [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() < 0x80 && c != u'"' && c != u'\\';
        })) {
        const size_t at = out.size();
        out.resize(at + n + 2);
        char* q = out.data() + at;
        *q++ = '"';
        q = std::transform(p, p + n, q, [](QChar c) { return char(c.unicode()); });
        *q = '"';
        return;
    }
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

// Quoted ISO text of a naive date-time.
void writeIsoMsecs(std::string& out, qint64 msecs)
{
    out.push_back('"');
    appendIsoText(out, msecs);
    out.push_back('"');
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

void writePacketRows(std::string& out, const Packet& p, bool after)
{
    const int nf = p.fieldCount(), nr = p.rowCount();
    out.reserve(out.size() + size_t(nr) * size_t(nf * 12 + 3));
    const auto& fields = p.fields();
    for (int r = 0; r < nr; ++r) {
        if (r || after)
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
}

void writePacket(std::string& out, const Packet& p)
{
    json::encodePacketHead(out, p.fields());
    writePacketRows(out, p, false);
    out.append(json::packetTail);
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

// The text itself when `room` bytes past its end may be read, else a padded copy kept in
// `copy` (`text` then views the copy, and `room` is the copy's).
void pad(std::string_view& text, size_t& room, simdjson::padded_string& copy)
{
    if (room < simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(text);
        text = std::string_view(copy.data(), copy.size());
        room = simdjson::SIMDJSON_PADDING;
    }
}

// The text's document, parsed where it is when `room` bytes past its end may be read, else
// from a padded copy kept in `copy` (`text` then views the copy).
od::document iterate(std::string_view& text, size_t room, simdjson::padded_string& copy)
{
    pad(text, room, copy);
    return take(threadParser().iterate(text.data(), text.size(), text.size() + room));
}

// Nothing may follow the root value.
void expectEnd(od::document& doc)
{
    const char* at;
    if (doc.current_location().get(at) != simdjson::OUT_OF_BOUNDS)
        throwMalformed(simdjson::TRAILING_CONTENT);
}

QVariant decodeValue(std::string_view text, size_t room, int maxDepth)
{
    ParserGuard guard{text.size()};
    simdjson::padded_string copy;
    od::document doc = iterate(text, room, copy);
    if (take(doc.is_scalar()))
        return scalarValue(doc, take(doc.type()));
    Reader reader(maxDepth, text.data() + text.size());
    const QVariant v = reader.value(take(doc.get_value()), 0);
    expectEnd(doc);
    return v;
}

// The root object, read as a packet or delta (`second` is "rows" or "changes"); `notIt`
// when the text is not one.
QVariant decodeShaped(std::string_view text, size_t room, const char* second, const QString& notIt)
{
    ParserGuard guard{text.size()};
    simdjson::padded_string copy;
    od::document doc = iterate(text, room, copy);
    od::object obj;
    if (take(doc.type()) != od::json_type::object || doc.get_object().get(obj))
        throw CodecError(notIt);
    const Shape shape = shapeOf(obj);
    if (!shape.second || std::string_view(shape.second) != second)
        throw CodecError(notIt);
    Reader reader(defaultMaxDepth, text.data() + text.size());
    const std::optional<QVariant> v = reader.shaped(obj, shape);
    if (!v)
        throw CodecError(notIt);
    expectEnd(doc);
    return *v;
}

// Where the array that opens at text[at] ends (the index past its closing bracket), or
// npos; strings are followed, so brackets inside them do not count.
size_t arrayEnd(std::string_view text, size_t at)
{
    if (at >= text.size() || text[at] != '[')
        return std::string_view::npos;
    int depth = 0;
    bool inString = false;
    for (size_t i = at; i < text.size(); ++i) {
        const char ch = text[i];
        if (inString) {
            if (ch == '\\')
                ++i;
            else if (ch == '"')
                inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == '[' || ch == '{') {
            ++depth;
        } else if ((ch == ']' || ch == '}') && --depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The fields of a packet from their array's text alone.
QList<FieldDesc> fieldsOf(std::string_view text)
{
    const simdjson::padded_string copy(text);
    od::document doc = take(threadParser().iterate(copy));
    QList<FieldDesc> fields = readFields(take(doc.get_array()));
    expectEnd(doc);
    return fields;
}

// Rows as the codec writes them are read by the direct reader; tests turn it off to hold
// the general one against it.
std::atomic<bool> directRows{true};

// A text that is a packet just as the codec writes it ({"fields":[...],"rows":[...]}, no
// spaces), its rows read without the parser's index of them (the index is four times the
// text). Nothing when the text is in any other form or wrong: the general reader then
// reads it from its start, and words the error.
std::optional<Packet> directPacket(std::string_view text)
{
    constexpr std::string_view head = "{\"fields\":", rowsKey = ",\"rows\":[";
    if (!directRows.load(std::memory_order_relaxed) || !text.starts_with(head) ||
        text.size() > simdjson::SIMDJSON_MAXSIZE_BYTES)
        return std::nullopt;
    const size_t fieldsEnd = arrayEnd(text, head.size());
    if (fieldsEnd == std::string_view::npos || text.compare(fieldsEnd, rowsKey.size(), rowsKey))
        return std::nullopt;
    try {
        Packet packet(fieldsOf(text.substr(head.size(), fieldsEnd - head.size())));
        RowsReader reader(packet);
        const char* end = text.data() + text.size();
        reader.sizeUpTo(end);
        const RowsReader::Stopped s =
            reader.plainRows(text.data() + fieldsEnd + rowsKey.size(), end);
        if (s.stop != RowsReader::Stop::End || s.at == end || *s.at != '}' ||
            !std::all_of(s.at + 1, end,
                         [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
            return std::nullopt;
        reader.finish();
        return packet;
    } catch (const CodecError&) {
        return std::nullopt;
    }
}

Packet decodePacketText(std::string_view text, size_t room)
{
    simdjson::padded_string copy;
    pad(text, room, copy);
    if (std::optional<Packet> packet = directPacket(text))
        return std::move(*packet);
    return decodeShaped(text, room, "rows", QStringLiteral("O texto não é um pacote de dados."))
        .value<Packet>();
}

// A std::string's bytes up to its capacity are its own; the one past the end is the
// terminator, and what lies after it is allocated but unset, which the reader only scans.
size_t roomAfter(const std::string& text)
{
    return text.capacity() - text.size();
}

} // namespace

// --- reading as the text arrives --------------------------------------------------------
//
// The kept text is followed byte by byte, strings and nesting only, to spot an object
// that opens with its fields ({"fields":[...],"rows":[). Its rows then go to a batch
// instead: whenever the batch holds 1 MiB up to a row's end, the complete rows are read
// (as one array, with the parser of every other decode) into the packet and dropped, the
// rest kept for the next batch. The object stays in the kept text with its fields and no
// rows, and finish() reads the kept text with the packets standing at their places.

// Each batch is read as an array whose first element stands in for the rows already
// read: what follows a cut starts with the comma after a row. The space keeps anything
// else there (a value glued to a row's end) from joining the stand-in and being skipped
// with it: the parser then finds the comma missing, as in the whole text.
constexpr std::string_view batchHead = "[null ";
constexpr size_t batchBytes = size_t(1) << 20;

// The first '"' or '\\' in [p, end), else end; eight bytes at a time, as in a string's
// scan above.
const char* quoteOrEscape(const char* p, const char* end)
{
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    for (; end - p >= 8; p += 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        const uint64_t quote = x ^ (ones * '"'), escape = x ^ (ones * '\\');
        const uint64_t hits =
            ((quote - ones) & ~quote & highs) | ((escape - ones) & ~escape & highs);
        if (hits)
            return p + std::countr_zero(hits) / 8;
    }
    while (p < end && *p != '"' && *p != '\\')
        ++p;
    return p;
}

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

struct StreamDecoder::State
{
    enum class Look {
        Idle,        // nothing in view
        Brace,       // `{`: a key may follow
        FieldsKey,   // in the object's first key
        FieldsColon, // "fields"
        FieldsOpen,  // "fields":
        Fields,      // in the fields' array (`depth` levels down)
        AfterFields, // "fields":[...]
        RowsKey,     // "fields":[...], : the second key's string may follow
        RowsKeyIn,   // in the second key
        RowsColon,   // ,"rows"
        RowsOpen,    // ,"rows":
        AfterRows,   // the rows read: the object must end
    };

    explicit State(int depthLimit) : maxDepth(depthLimit) {}
    int maxDepth;
    std::string text;
    std::vector<StreamedPacket> packets;

    bool inString = false, escape = false;
    Look look = Look::Idle;
    size_t objectAt = 0, fieldsEnd = 0;
    int depth = 0;
    std::string key;
    bool keyPlain = true; // no escape in it

    // The packet whose rows are arriving: read by the direct reader (`plain`) while they
    // are in the codec's form, the batch then holding the start of a row that has not
    // arrived in full; then by the general one, batch by batch.
    bool inRows = false, plain = false;
    std::unique_ptr<Packet> packet;
    std::unique_ptr<RowsReader> reader;
    std::string batch;
    size_t cut = 0; // the batch's bytes up to the last complete row; 0: none
    int rowDepth = 0;
    bool rowString = false, rowEscape = false, anyRow = false;

    void feed(const char* p, size_t n);
    size_t rowBytes(const char* p, size_t i, size_t n);
    size_t plainBytes(const char* p, size_t i, size_t n);
    void readBatch(bool last);
    void startRows();
    void toGeneral();
    void endRows(char close);
    void rowsRead();
    void token(char ch);
    void stringStarts();
    void stringEnds();
    void lookFrom(char ch)
    {
        look = ch == '{' ? Look::Brace : Look::Idle;
        objectAt = text.size() - 1;
    }
};

void StreamDecoder::State::feed(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (inRows) {
            i = (plain ? plainBytes(p, i, n) : rowBytes(p, i, n)) - 1;
            continue;
        }
        const char ch = p[i];
        text.push_back(ch);
        if (inString) {
            if (escape) {
                escape = false;
            } else if (ch == '\\') {
                escape = true;
                keyPlain = false;
            } else if (ch == '"') {
                inString = false;
                stringEnds();
            } else if ((look == Look::FieldsKey || look == Look::RowsKeyIn) && key.size() < 8) {
                key.push_back(ch);
            }
            continue;
        }
        if (ch == '"') {
            inString = true;
            stringStarts();
        } else if (!isSpace(ch)) {
            token(ch);
        }
    }
}

void StreamDecoder::State::stringStarts()
{
    key.clear();
    keyPlain = true;
    switch (look) {
    case Look::Brace:
        look = Look::FieldsKey;
        break;
    case Look::RowsKey:
        look = Look::RowsKeyIn;
        break;
    case Look::Fields:
        break;
    case Look::AfterRows:
        throw CodecError(QStringLiteral("Pacote de dados com membros além de \"fields\" e "
                                        "\"rows\"."));
    default:
        look = Look::Idle;
    }
}

void StreamDecoder::State::stringEnds()
{
    if (look == Look::FieldsKey)
        look = keyPlain && key == "fields" ? Look::FieldsColon : Look::Idle;
    else if (look == Look::RowsKeyIn)
        look = keyPlain && key == "rows" ? Look::RowsColon : Look::Idle;
}

void StreamDecoder::State::token(char ch)
{
    switch (look) {
    case Look::Fields:
        if (ch == '[' || ch == '{') {
            ++depth;
        } else if ((ch == ']' || ch == '}') && --depth == 0) {
            look = Look::AfterFields;
            fieldsEnd = text.size();
        }
        return;
    case Look::FieldsColon:
        if (ch == ':')
            return void(look = Look::FieldsOpen);
        break;
    case Look::FieldsOpen:
        if (ch == '[') {
            look = Look::Fields;
            depth = 1;
            return;
        }
        break;
    case Look::AfterFields:
        if (ch == ',')
            return void(look = Look::RowsKey);
        break;
    case Look::RowsColon:
        if (ch == ':')
            return void(look = Look::RowsOpen);
        break;
    case Look::RowsOpen:
        if (ch == '[')
            return startRows();
        break;
    case Look::AfterRows:
        if (ch != '}')
            throw CodecError(QStringLiteral("Pacote de dados com membros além de \"fields\" e "
                                            "\"rows\"."));
        packets.push_back({objectAt, std::move(*packet)});
        packet.reset();
        look = Look::Idle;
        return;
    default:
        break;
    }
    lookFrom(ch);
}

void StreamDecoder::State::startRows()
{
    // The fields are read as they would be in the whole object.
    simdjson::padded_string fields(text.substr(objectAt, fieldsEnd - objectAt) + '}');
    od::document doc = take(threadParser().iterate(fields));
    od::object obj = take(doc.get_object());
    packet = std::make_unique<Packet>(readFields(take(requiredMember(obj, "fields").get_array())));
    reader = std::make_unique<RowsReader>(*packet);
    inRows = true;
    plain = directRows.load(std::memory_order_relaxed);
    batch.clear();
    if (!plain)
        toGeneral();
}

// The general reader takes the rows from the next one on.
void StreamDecoder::State::toGeneral()
{
    plain = false;
    batch.reserve(batchBytes + 64 * 1024);
    batch.assign(batchHead);
    if (reader->rows() == 0)
        batch.push_back(',');
    cut = 0;
    rowDepth = 0;
    rowString = rowEscape = anyRow = false;
}

// Takes the rows' bytes from p[i] on and reads the rows complete in them with the direct
// reader; returns where the rows' bytes end (n while they go on).
size_t StreamDecoder::State::plainBytes(const char* p, size_t i, size_t n)
{
    const size_t kept = batch.size(); // a row begun in earlier bytes
    batch.append(p + i, n - i);
    if (batch.capacity() - batch.size() < readPadding)
        batch.reserve(batch.size() + readPadding);
    const RowsReader::Stopped s = reader->plainRows(batch.data(), batch.data() + batch.size());
    const size_t used = size_t(s.at - batch.data());
    if (s.stop == RowsReader::Stop::End) {
        // The closing bracket is in the new bytes: the kept ones are a row's start.
        rowsRead();
        return i + (used - kept);
    }
    if (s.stop == RowsReader::Stop::Short && batch.size() - used <= batchBytes) {
        batch.erase(0, used);
        return n;
    }
    // In another form, wrong, or a row longer than a batch. The kept bytes are then all
    // the start of the row that stopped (the rows before it ended in them): they go to the
    // general reader first, which cannot find the rows' end among them.
    const std::string before = used < kept ? batch.substr(used, kept - used) : std::string();
    toGeneral();
    rowBytes(before.data(), 0, before.size());
    return used < kept ? i : i + (used - kept);
}

// Takes the rows' bytes from p[i] on into the batch, up to the rows' end; returns where
// it stopped.
size_t StreamDecoder::State::rowBytes(const char* p, size_t i, size_t n)
{
    const size_t start = i;
    for (; i < n; ++i) {
        if (rowString) {
            if (rowEscape) {
                rowEscape = false;
                continue;
            }
            i = size_t(quoteOrEscape(p + i, p + n) - p);
            if (i == n)
                break;
            if (p[i] == '\\')
                rowEscape = true;
            else
                rowString = false;
            continue;
        }
        const char ch = p[i];
        if (isSpace(ch))
            continue;
        if ((ch == ']' || ch == '}') && rowDepth == 0) {
            batch.append(p + start, i - start);
            endRows(ch);
            return i + 1;
        }
        anyRow = true;
        if (ch == '"')
            rowString = true;
        else if (ch == '[' || ch == '{')
            ++rowDepth;
        else if ((ch == ']' || ch == '}') && --rowDepth == 0)
            cut = batch.size() + (i + 1 - start);
    }
    batch.append(p + start, n - start);
    if (batch.size() >= batchBytes && cut)
        readBatch(false);
    return n;
}

void StreamDecoder::State::readBatch(bool last)
{
    std::string rest;
    if (!last) {
        rest.assign(batch, cut);
        batch.resize(cut);
    }
    batch.push_back(']');
    if (batch.capacity() - batch.size() < readPadding)
        batch.reserve(batch.size() + readPadding);
    od::document doc = take(threadParser().iterate(batch.data(), batch.size(), batch.capacity()));
    bool first = true;
    for (auto item : take(doc.get_array())) {
        od::value row = take(std::move(item));
        if (first) {
            first = false;
            continue;
        }
        if (reader->full()) // the count is not known: room for as many again
            reader->makeRoom(nullptr);
        reader->row(row);
    }
    expectEnd(doc);
    batch.assign(batchHead);
    batch.append(rest);
    cut = 0;
}

void StreamDecoder::State::endRows(char close)
{
    if (close != ']')
        throwMalformed(simdjson::TAPE_ERROR);
    if (anyRow)
        readBatch(true);
    rowsRead();
}

void StreamDecoder::State::rowsRead()
{
    reader->finish();
    reader.reset();
    batch = std::string();
    inRows = false;
    text.push_back(']');
    look = Look::AfterRows;
}

QVariant decode(std::string_view text, int maxDepth)
{
    return decodeValue(text, 0, maxDepth);
}

std::optional<QString> plainStringMember(std::string_view text, std::string_view key)
{
    // {"key":"value"}
    const size_t valueAt = key.size() + 5;
    if (text.size() < valueAt + 2 || text.compare(0, 2, "{\"") != 0 ||
        text.compare(2, key.size(), key) != 0 || text.compare(key.size() + 2, 3, "\":\"") != 0 ||
        text.compare(text.size() - 2, 2, "\"}") != 0)
        return std::nullopt;
    const std::string_view value = text.substr(valueAt, text.size() - valueAt - 2);
    if (!std::all_of(value.begin(), value.end(),
                     [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }))
        return std::nullopt;
    return QString::fromLatin1(value.data(), qsizetype(value.size()));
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
    return decodeShaped(text, 0, "changes",
                        QStringLiteral("O texto não é um registro de alterações."))
        .value<Delta>();
}

void setDirectRowReading(bool on)
{
    directRows.store(on, std::memory_order_relaxed);
}

StreamDecoder::StreamDecoder(int maxDepth) : d(std::make_unique<State>(maxDepth)) {}
StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::feed(std::string_view bytes)
{
    // A large piece goes in slices, so that a batch is read whenever it is full.
    constexpr size_t slice = 256 * 1024;
    for (size_t at = 0; at < bytes.size(); at += slice)
        d->feed(bytes.data() + at, std::min(slice, bytes.size() - at));
}

const std::string& StreamDecoder::text() const
{
    return d->text;
}

void StreamDecoder::erase(size_t pos, size_t n)
{
    d->text.erase(pos, n);
    std::vector<StreamedPacket>& packets = d->packets;
    packets.erase(
        std::remove_if(packets.begin(), packets.end(),
                       [&](const StreamedPacket& p) { return p.at >= pos && p.at < pos + n; }),
        packets.end());
    for (StreamedPacket& p : packets)
        if (p.at >= pos + n)
            p.at -= n;
}

QVariant StreamDecoder::finish()
{
    const std::unique_ptr<State> s = std::exchange(d, std::make_unique<State>(d->maxDepth));
    if (s->inRows)
        throwMalformed(simdjson::INCOMPLETE_ARRAY_OR_OBJECT);
    ParserGuard guard{s->text.size()};
    simdjson::padded_string copy;
    std::string_view text = s->text;
    od::document doc = iterate(text, roomAfter(s->text), copy);
    if (take(doc.is_scalar()))
        return scalarValue(doc, take(doc.type()));
    Reader reader(s->maxDepth, text.data(), text.data() + text.size(), s->packets);
    const QVariant v = reader.value(take(doc.get_value()), 0);
    expectEnd(doc);
    return v;
}

void StreamDecoder::clear()
{
    d = std::make_unique<State>(d->maxDepth);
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

void encodePacketHead(std::string& out, const QList<FieldDesc>& fields)
{
    out.push_back('{');
    writeFields(out, fields);
    out.append(",\"rows\":[");
}

void encodePacketRows(std::string& out, const Packet& packet, bool afterRows)
{
    writePacketRows(out, packet, afterRows);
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

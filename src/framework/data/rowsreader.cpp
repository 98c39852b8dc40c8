#include "rowsreader.h"

#include "errors.h"

#include <bit>
#include <cstring>
#include <limits>

namespace adv::json {

namespace {

constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;

// The first '"', '\\' or control character (which a string must escape) in [p, end),
// else end; eight bytes at a time, which the text's padding allows past its end. The
// lowest byte found is exact: the trick's false hits lie above a true one.
[[gnu::always_inline]] inline const char* stringStop(const char* p, const char* end)
{
    for (; p < end; p += 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        const uint64_t quote = x ^ (ones * '"'), escape = x ^ (ones * '\\');
        const uint64_t hits =
            (((quote - ones) & ~quote) | ((escape - ones) & ~escape) | ((x - ones * 0x20) & ~x)) &
            highs;
        if (hits) {
            const char* at = p + std::countr_zero(hits) / 8;
            return at < end ? at : end;
        }
    }
    return end;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool ascii(const char* p, size_t n)
{
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        any |= x;
    }
    for (; i < n; ++i)
        any |= uint8_t(p[i]);
    return !(any & highs);
}

// The text's own bytes, as the parser would have checked them.
bool validText(const char* p, size_t n)
{
    return ascii(p, n) || simdjson::validate_utf8(p, n);
}

// A number as the codec writes it: up to 19 digits, the power of ten they are scaled by,
// and whether it had neither fraction nor exponent. Longer ones are left to the parser.
struct Number
{
    uint64_t digits = 0;
    int exp = 0;
    bool negative = false, integral = true;
};

enum class Read { Value, Short, Other };

// Reads the number at p, leaving p past it. Short when it runs to the end: more digits
// may follow.
Read readNumber(const char*& p, const char* end, Number& n)
{
    const char* q = p;
    n.negative = *q == '-';
    q += n.negative;
    if (q >= end)
        return Read::Short;
    int count = 0;
    if (*q == '0') {
        ++q;
    } else if (*q >= '1' && *q <= '9') {
        for (; q < end && isDigit(*q); ++q) {
            if (++count > 19)
                return Read::Other;
            n.digits = n.digits * 10 + uint64_t(*q - '0');
        }
    } else {
        return Read::Other;
    }
    if (q < end && *q == '.') {
        n.integral = false;
        const char* first = ++q;
        for (; q < end && isDigit(*q); ++q) {
            if (++count > 19)
                return Read::Other;
            n.digits = n.digits * 10 + uint64_t(*q - '0');
            --n.exp;
        }
        if (q == first)
            return q >= end ? Read::Short : Read::Other;
    }
    if (q < end && (*q == 'e' || *q == 'E')) {
        n.integral = false;
        ++q;
        bool negative = false;
        if (q < end && (*q == '+' || *q == '-'))
            negative = *q++ == '-';
        const char* first = q;
        int e = 0;
        for (; q < end && isDigit(*q); ++q)
            e = std::min(e * 10 + (*q - '0'), 100000);
        if (q == first)
            return q >= end ? Read::Short : Read::Other;
        n.exp += negative ? -e : e;
    }
    if (q >= end)
        return Read::Short;
    p = q;
    return Read::Value;
}

// The nearest double, when a single exact operation gives it: up to 2^53 scaled by a
// power of ten up to 10^22, both exact, rounded once (as the parser's result is).
bool exactDouble(const Number& n, double& out)
{
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (n.digits > (uint64_t(1) << 53) || n.exp < -22 || n.exp > 22)
        return false;
    const double d = double(n.digits);
    out = n.exp < 0 ? d / powers[-n.exp] : d * powers[n.exp];
    if (n.negative)
        out = -out;
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

RowsReader::RowsReader(Packet& p)
    : fields(p.fields()), nf(p.fieldCount()), w(p), nullWord(size_t(nf), 0),
      textBytes(size_t(nf), 0), pending(size_t(nf))
{
    texts.reserve(size_t(nf));
}

void RowsReader::size(size_t more)
{
    if (size_t(r) + more > size_t(std::numeric_limits<int>::max()))
        throw CodecError(QStringLiteral("Pacote com linhas demais."));
    sized = r + int(more);
    w.resize(sized);
    if (sized >= 4096)
        w.shareText();
    for (int c = 0; c < nf; ++c)
        if (fields[c].type == FieldType::String)
            w.reserveText(c, r ? textBytes[size_t(c)] / size_t(r) * more * 5 / 4 + 4096 : 4096);
}

void RowsReader::makeRoom(const char* at)
{
    if (!knownEnd)
        return size(std::max<size_t>(64, size_t(r)));
    size_t more = 64;
    if (r == 0) {
        rowsStart = at;
    } else {
        const double perRow = double(at - rowsStart) / r;
        more += size_t(double(knownEnd - at) / perRow * 1.05);
    }
    size(more);
}

void RowsReader::endRow()
{
    ++r;
    if (r % 64 == 0) {
        for (int k = 0; k < nf; ++k) {
            w.setNullWord(k, r / 64 - 1, nullWord[size_t(k)]);
            nullWord[size_t(k)] = 0;
        }
    }
}

void RowsReader::finish()
{
    if (r % 64) {
        // Rows past the end of the last word stay null.
        const uint64_t unused = ~uint64_t(0) << (r % 64);
        for (int k = 0; k < nf; ++k)
            w.setNullWord(k, r / 64, nullWord[size_t(k)] | unused);
    }
    w.finish(r);
}

RowsReader::Stopped RowsReader::plainRows(const char* p, const char* end)
{
    for (;;) {
        const char* rowAt = p;
        if (p >= end)
            return {rowAt, Stop::Short};
        if (*p == ']')
            return {p + 1, Stop::End};
        if (r > 0) {
            if (*p != ',')
                return {rowAt, Stop::Other};
            if (++p >= end)
                return {rowAt, Stop::Short};
        }
        if (*p != '[')
            return {rowAt, Stop::Other};
        if (full())
            makeRoom(p);
        const Got g = plainRow(p, end);
        if (g != Got::Value) {
            forgetRow();
            return {rowAt, g == Got::Short ? Stop::Short : Stop::Other};
        }
    }
}

RowsReader::Got RowsReader::plainRow(const char*& at, const char* end)
{
    const char* p = at + 1; // past '['
    const uint64_t bit = uint64_t(1) << (r % 64);
    int np = 0;
    for (int c = 0; c < nf; ++c) {
        if (c) {
            if (p >= end)
                return Got::Short;
            if (*p++ != ',')
                return Got::Other;
        }
        if (p >= end)
            return Got::Short;
        const FieldType type = fields[c].type;
        if (*p == 'n') {
            if (end - p < 4)
                return Got::Short;
            if (std::memcmp(p, "null", 4) != 0)
                return Got::Other;
            p += 4;
            nullWord[size_t(c)] |= bit;
            if (type == FieldType::String)
                w.putUtf8(r, c, std::string_view());
            else
                w.putNumber(r, c, 0);
            continue;
        }
        switch (type) {
        case FieldType::String: {
            if (*p != '"')
                return Got::Other;
            const char* q = stringStop(p + 1, end);
            if (q == end)
                return Got::Short;
            if (*q == '"') {
                const std::string_view s(p + 1, size_t(q - p - 1));
                if (w.lookAhead(pending[size_t(np)], c, s))
                    ++np;
                else
                    texts.push_back({c, false, s.data(), 0, s.size()});
                p = q + 1;
                break;
            }
            const size_t pos = unescaped.size();
            ++p;
            if (const Got g = plainEscaped(p, end); g != Got::Value)
                return g;
            texts.push_back({c, true, nullptr, pos, unescaped.size() - pos});
            break;
        }
        case FieldType::Float:
        case FieldType::Integer: {
            Number n;
            if (const Read rd = readNumber(p, end, n); rd != Read::Value)
                return rd == Read::Short ? Got::Short : Got::Other;
            if (type == FieldType::Float) {
                double d;
                if (!exactDouble(n, d))
                    return Got::Other;
                w.putFloat(r, c, d);
            } else {
                if (!n.integral || n.digits > uint64_t(999999999999999999))
                    return Got::Other;
                w.putNumber(r, c, n.negative ? -qint64(n.digits) : qint64(n.digits));
            }
            break;
        }
        case FieldType::DateTime: {
            if (*p != '"')
                return Got::Other;
            const char* q = stringStop(p + 1, end);
            if (q == end)
                return Got::Short;
            if (*q != '"')
                return Got::Other;
            const std::optional<qint64> ms =
                parseIsoMsecs(std::string_view(p + 1, size_t(q - p - 1)));
            if (!ms)
                return Got::Other;
            w.putNumber(r, c, *ms);
            p = q + 1;
            break;
        }
        }
    }
    if (p >= end)
        return Got::Short;
    if (*p != ']')
        return Got::Other;
    at = p + 1;
    return putRow(np);
}

// Past a string's opening quote, a string with escapes, unescaped into `unescaped`: the
// escapes JSON has, except \u of a surrogate, which the parser judges (as a pair, or
// refuses alone).
RowsReader::Got RowsReader::plainEscaped(const char*& p, const char* end)
{
    for (;;) {
        const char* q = stringStop(p, end);
        if (q == end)
            return Got::Short;
        unescaped.append(p, size_t(q - p));
        if (*q == '"') {
            p = q + 1;
            return Got::Value;
        }
        if (*q != '\\')
            return Got::Other; // a control character
        if (end - q < 2)
            return Got::Short;
        char one = 0;
        switch (q[1]) {
        case '"':
        case '\\':
        case '/':
            one = q[1];
            break;
        case 'b':
            one = '\b';
            break;
        case 'f':
            one = '\f';
            break;
        case 'n':
            one = '\n';
            break;
        case 'r':
            one = '\r';
            break;
        case 't':
            one = '\t';
            break;
        case 'u': {
            if (end - q < 6)
                return Got::Short;
            int cp = 0;
            for (int k = 2; k < 6; ++k) {
                const int h = hexDigit(q[k]);
                if (h < 0)
                    return Got::Other;
                cp = cp * 16 + h;
            }
            if (cp >= 0xd800 && cp <= 0xdfff)
                return Got::Other;
            if (cp < 0x80) {
                unescaped.push_back(char(cp));
            } else if (cp < 0x800) {
                unescaped.push_back(char(0xc0 | (cp >> 6)));
                unescaped.push_back(char(0x80 | (cp & 0x3f)));
            } else {
                unescaped.push_back(char(0xe0 | (cp >> 12)));
                unescaped.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
                unescaped.push_back(char(0x80 | (cp & 0x3f)));
            }
            p = q + 6;
            continue;
        }
        default:
            return Got::Other;
        }
        unescaped.push_back(one);
        p = q + 2;
    }
}

// Puts the strings of the row read, checking their UTF-8 as the parser would have (a
// shared string only when it is a new copy: the others equal one checked before).
RowsReader::Got RowsReader::putRow(int np)
{
    for (const Text& t : texts) {
        const char* s = t.own ? unescaped.data() + t.pos : t.at;
        if (!validText(s, t.len))
            return Got::Other;
    }
    for (const Text& t : texts) {
        const char* s = t.own ? unescaped.data() + t.pos : t.at;
        w.putUtf8(r, t.col, std::string_view(s, t.len));
        textBytes[size_t(t.col)] += t.len;
    }
    for (int i = 0; i < np; ++i) {
        PacketWriter::Padded& p = pending[size_t(i)];
        const bool copied = w.putPadded(r, p);
        // A text that fails here fails the whole decode (the parser refuses the same row),
        // so what it left in the column does not matter.
        if (copied && ((p.w[0] | p.w[1] | p.w[2] | p.w[3]) & highs) &&
            !simdjson::validate_utf8(reinterpret_cast<const char*>(p.w), p.n))
            return Got::Other;
        textBytes[size_t(p.col)] += p.n;
    }
    texts.clear();
    unescaped.clear();
    endRow();
    return Got::Value;
}

void RowsReader::forgetRow()
{
    const uint64_t keep = ~(uint64_t(1) << (r % 64));
    for (uint64_t& word : nullWord)
        word &= keep;
    texts.clear();
    unescaped.clear();
}

} // namespace adv::json

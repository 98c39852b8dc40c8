/*
 * Decodes a request body, a JSON object with an "args" list, into the values an operation is
 * called with. The bytes are checked as UTF-8 first; then a recursive descent moves one index
 * forward over the text. An object made of "fields" and "changes" becomes a Delta: the extent of
 * both lists is found first, then the fields are read before the changes, because they decide
 * which columns of the rows are kept. Other lists and objects among the arguments are checked but
 * come out empty. A breach of the grammar or of a limit throws CodecError, so no partial list is
 * returned.
 */
#include "requestbody.h"

#include "errors.h"
#include "packet.h"

#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace adv::Internal {

namespace {

// skip() counts the value it is first given as level 1 and refuses a bracket opened at level 32.
// This bounds the recursion, so a body of nothing but brackets can't use up the stack.
constexpr int maxDepth = 32;
constexpr int maxArguments = 16;       // no operation takes more than five
constexpr qsizetype maxText = 1 << 20; // characters; the longest argument a list of codes
// Counts the columns as sent, skipped ones included.
constexpr int maxFields = 256;
constexpr int maxChanges = 10000;

// The columns of a change log that the server reads; the others are skipped.
const QStringList readColumns{QStringLiteral("CDFILIAL"),   QStringLiteral("CDCLIENTE"),
                              QStringLiteral("CDSERVFILI"), QStringLiteral("DTVENDA"),
                              QStringLiteral("QTREFEICAO"), QStringLiteral("NRNOTAFISCAL"),
                              QStringLiteral("NRAPURACFAT")};

// Whether the server reads the column `name` (its UTF-8 text; `qname` the same as a
// QString). ASCII names, all that are ever sent, are compared byte by byte; others as Qt
// folds case.
bool isReadColumn(std::string_view name, const QString& qname)
{
    // For ASCII text a byte is a character, which lets the loop below compare lengths and
    // positions directly.
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii)
        return readColumns.contains(qname, Qt::CaseInsensitive);
    // Folds a to z alone, whatever the locale.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (const QString& column : readColumns) {
        if (column.size() != qsizetype(name.size()))
            continue;
        bool same = true;
        for (qsizetype i = 0; same && i < column.size(); ++i)
            same = upper(name[size_t(i)]) == char(column[i].unicode());
        if (same)
            return true;
    }
    return false;
}

[[noreturn]] void invalid(const QString& text)
{
    // Callers carry on as if the tested condition held, so this must not return.
    throw CodecError(text);
}

// The lead byte gives the number of bytes to follow and the first bits of the character. C3 A9 has
// n = 1 and starts with cp = 3; the second byte adds six bits, (3 << 6) | 0x29 = 0xE9. A stray
// continuation byte, or one from F8 up, fits no lead pattern and fails.
bool validUtf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n = 0;
        unsigned cp = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence takes n + 1 bytes from p; fewer are left when it is cut off at the end.
        if (end - p <= n)
            return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Refuses characters written longer than needed (C0 80 gives 0 with n = 1), surrogate
        // halves, and values beyond the Unicode range.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

class Reader
{
public:
    // Keeps a view, not a copy: the text must outlive the reader.
    explicit Reader(std::string_view text) : m_s(text) {}

    QVariantList arguments(std::string_view* argsText)
    {
        std::optional<QVariantList> args;
        expect('{');
        if (!take('}')) {
            do {
                std::string keyBuf;
                const std::string_view key = keyText(keyBuf);
                expect(':');
                if (key == "args") {
                    // A second "args" is refused rather than replacing the first. Members of other
                    // names are checked and skipped.
                    if (args)
                        invalid(QStringLiteral("\"args\" repetido."));
                    space();
                    const size_t start = m_i;
                    args = argumentList();
                    // The list exactly as sent, from bracket to bracket. It is set before the rest
                    // of the body is checked, so it counts only if the call returns.
                    if (argsText)
                        *argsText = m_s.substr(start, m_i - start);
                } else {
                    skip(1);
                }
            } while (take(','));
            expect('}');
        }
        space();
        // White space alone may follow the closing brace.
        if (m_i != m_s.size())
            invalid(QStringLiteral("texto após o fim do JSON."));
        if (!args)
            invalid(QStringLiteral("esperado um objeto {\"args\": [...]}."));
        return *args;
    }

private:
    QVariantList argumentList()
    {
        space();
        if (peek() != '[')
            invalid(QStringLiteral("esperado um objeto {\"args\": [...]}."));
        ++m_i;
        QVariantList args;
        // The empty list is settled before the loop, which needs a value on each round. "[1,]"
        // therefore fails: after the comma a value is expected and "]" is found. The other lists
        // here are read the same way.
        if (take(']'))
            return args;
        do {
            // Tested before the value is read, so a seventeenth argument is refused undecoded.
            if (args.size() >= maxArguments)
                invalid(QStringLiteral("mais de %1 argumentos.").arg(maxArguments));
            args.append(argument());
        } while (take(','));
        expect(']');
        return args;
    }

    QVariant argument()
    {
        space();
        const char c = peek();
        if (c == '[') {
            // The operation learns that a list was sent, not what was in it.
            skip(1);
            return QVariantList();
        }
        if (c == '{') {
            const size_t start = m_i;
            // Finds the object's end and checks its grammar, so changeLog gets a complete object
            // to go through again.
            skip(1);
            if (std::optional<Delta> d = changeLog(m_s.substr(start, m_i - start)))
                return QVariant::fromValue(std::move(*d));
            return QVariantMap();
        }
        return scalar();
    }

    // A change log when the object has exactly the keys "fields" and "changes".
    std::optional<Delta> changeLog(std::string_view object)
    {
        Reader outer(object);
        outer.expect('{');
        std::string_view fields, changes;
        int keys = 0;
        if (!outer.take('}')) {
            do {
                std::string keyBuf;
                const std::string_view key = outer.keyText(keyBuf);
                outer.expect(':');
                // Moves to the value itself, so that its first character is the bracket tested
                // below.
                outer.space();
                const size_t start = outer.m_i;
                outer.skip(1);
                const std::string_view value = object.substr(start, outer.m_i - start);
                // Counts members, not distinct names: "fields" sent twice makes 2 but leaves
                // `changes` empty, and a third member of whatever name makes 3. Neither is a
                // change log.
                ++keys;
                if (key == "fields")
                    fields = value;
                else if (key == "changes")
                    changes = value;
            } while (outer.take(','));
        }
        // Not an error: the caller then takes it for an ordinary object. Empty lists pass, as
        // their text "[]" isn't empty.
        if (keys != 2 || fields.empty() || changes.empty() || fields[0] != '[' || changes[0] != '[')
            return std::nullopt;
        Delta d;
        d.fields.reserve(readColumns.size());
        std::vector<int> keep; // per sent column: its index among the kept ones, or -1
        keep.reserve(16);
        // Fills d.fields and `keep`, both of which changeList needs. Positions in the messages of
        // these two readers count from the start of their own list, not of the body.
        Reader(fields).fieldList(d, keep);
        Reader(changes).changeList(d, keep);
        return d;
    }

    void fieldList(Delta& d, std::vector<int>& keep)
    {
        expect('[');
        if (take(']'))
            return;
        do {
            if (keep.size() >= size_t(maxFields))
                invalid(
                    QStringLiteral("registro de alterações com mais de %1 campos.").arg(maxFields));
            FieldDesc f;
            bool named = false, typed = false, read = false;
            expect('{');
            if (!take('}')) {
                do {
                    std::string keyBuf;
                    const std::string_view key = keyText(keyBuf);
                    expect(':');
                    space();
                    // A name or type that isn't text is skipped like an unknown member, and the
                    // field is then refused below for lacking it.
                    if (key == "name" && peek() == '"') {
                        std::string nameBuf;
                        const std::string_view name = rawText(nameBuf);
                        f.name = QString::fromUtf8(name.data(), qsizetype(name.size()));
                        named = !f.name.isEmpty();
                        read = isReadColumn(name, f.name);
                    } else if (key == "type" && peek() == '"') {
                        std::string typeBuf;
                        const std::string_view t = rawText(typeBuf);
                        const auto type = fieldTypeFromName(t);
                        // Refused even for a column that would be skipped.
                        if (!type)
                            invalid(QStringLiteral("tipo de campo desconhecido \"%1\".")
                                        .arg(QString::fromLatin1(
                                            QString::fromUtf8(t.data(), qsizetype(t.size()))
                                                .toLatin1())));
                        f.type = *type;
                        typed = true;
                    } else {
                        skip(1);
                    }
                } while (take(','));
                expect('}');
            }
            if (!named || !typed)
                invalid(QStringLiteral("campo %1 do registro de alterações sem nome ou tipo.")
                            .arg(keep.size() + 1));
            // Of two columns that fieldIndex takes for the same, the first is kept and the later
            // one's values are skipped.
            read = read && d.fieldIndex(f.name) < 0;
            // Taken before the append, so the size is the index the field is about to get. Sent
            // columns CDFILIAL, OBS, CDCLIENTE give `keep` 0, -1, 1 and two kept fields.
            keep.push_back(read ? int(d.fields.size()) : -1);
            if (read)
                d.fields.append(std::move(f));
        } while (take(','));
        expect(']');
    }

    void changeList(Delta& d, const std::vector<int>& keep)
    {
        expect('[');
        if (take(']'))
            return;
        do {
            if (d.changes.size() >= maxChanges)
                invalid(QStringLiteral("registro de alterações com mais de %1 alterações.")
                            .arg(maxChanges));
            const int n = int(d.changes.size()) + 1;
            Change ch;
            std::string op;
            bool hasOld = false, hasNew = false;
            expect('{');
            if (!take('}')) {
                do {
                    std::string keyBuf;
                    const std::string_view key = keyText(keyBuf);
                    expect(':');
                    space();
                    if (key == "op" && peek() == '"') {
                        std::string opBuf;
                        // Copied, because the view may point into opBuf, which ends with this
                        // block.
                        op = rawText(opBuf);
                    } else if (key == "old") {
                        // Read as soon as it is met, since "op" may come after it. A list the
                        // operation has no use for is thus still checked in full, and dropped
                        // further down.
                        ch.oldValues = row(d, keep, n, "old");
                        hasOld = true;
                    } else if (key == "new") {
                        ch.newValues = row(d, keep, n, "new");
                        hasNew = true;
                    } else {
                        skip(1);
                    }
                } while (take(','));
                expect('}');
            }
            // An insert needs the new values, a delete the old ones, a modify both. The words must
            // match in case as well.
            if (op == "insert" && hasNew)
                ch.op = Change::Op::Insert;
            else if (op == "modify" && hasOld && hasNew)
                ch.op = Change::Op::Modify;
            else if (op == "delete" && hasOld)
                ch.op = Change::Op::Delete;
            else
                invalid(QStringLiteral("alteração %1 sem operação ou sem os valores dela.").arg(n));
            // Leaves the side that has no meaning for the operation empty, even if it was sent.
            if (ch.op == Change::Op::Insert)
                ch.oldValues.clear();
            if (ch.op == Change::Op::Delete)
                ch.newValues.clear();
            d.changes.append(std::move(ch));
        } while (take(','));
        expect(']');
    }

    QVariantList row(const Delta& d, const std::vector<int>& keep, int changeNo, const char* key)
    {
        space();
        if (peek() != '[')
            invalid(QStringLiteral("a lista \"%1\" da alteração %2 não é uma lista.")
                        .arg(QLatin1String(key))
                        .arg(changeNo));
        ++m_i;
        // One null per kept field; values are then placed by index, not appended, as skipped
        // columns leave no gap.
        QVariantList values(d.fields.size());
        size_t column = 0;
        if (!take(']')) {
            do {
                space();
                // A list or object is refused even in a column that is skipped.
                if (peek() == '[' || peek() == '{')
                    invalid(QStringLiteral("valor inválido na alteração %1.").arg(changeNo));
                // Values beyond the declared fields are skipped but counted, so the message below
                // can give the full number.
                if (column < keep.size() && keep[column] >= 0) {
                    const FieldDesc& f = d.fields[keep[column]];
                    // Errors from reading or converting the value get the number of the change put
                    // in front.
                    try {
                        values[keep[column]] = convertToField(scalar(), f);
                    } catch (const CodecError& e) {
                        invalid(QStringLiteral("Alteração %1: %2").arg(changeNo).arg(e.text()));
                    }
                } else {
                    skip(1);
                }
                ++column;
            } while (take(','));
            expect(']');
        }
        // The row must match the fields as sent, not as kept. Without this, a short row would pass
        // its missing values off as nulls.
        if (column != keep.size())
            invalid(QStringLiteral("a lista \"%1\" da alteração %2 tem %3 valores; há %4 campos.")
                        .arg(QLatin1String(key))
                        .arg(changeNo)
                        .arg(column)
                        .arg(keep.size()));
        return values;
    }

    QVariant scalar()
    {
        space();
        const char c = peek();
        if (c == '"')
            return textValue();
        if (literal("null"))
            return QVariant();
        if (literal("true"))
            return true;
        if (literal("false"))
            return false;
        // Last, so that its complaint about an unexpected value also serves for text that begins
        // no value at all.
        return number();
    }

    QVariant number()
    {
        const size_t start = m_i;
        // White space is not skipped, so "- 5" is refused.
        take('-', false);
        if (peek() == '0') {
            // A leading zero stands alone: "012" is read as 0, and the "1" after it fails as
            // neither comma nor closing bracket.
            ++m_i;
        } else if (peek() >= '1' && peek() <= '9') {
            while (isDigit(peek()))
                ++m_i;
        } else {
            invalid(QStringLiteral("valor inesperado na posição %1.").arg(start));
        }
        bool integral = true;
        if (peek() == '.') {
            integral = false;
            ++m_i;
            digits(start);
        }
        if (peek() == 'e' || peek() == 'E') {
            integral = false;
            ++m_i;
            if (peek() == '+' || peek() == '-')
                ++m_i;
            digits(start);
        }
        const char* b = m_s.data() + start;
        const char* e = m_s.data() + m_i;
        // Without fraction or exponent the result is a 64-bit integer, otherwise a double: 5 is an
        // integer, 5.0 and 5e0 are doubles. An integer that doesn't fit, such as
        // 9223372036854775808, goes on to be read as a double and may lose digits.
        if (integral) {
            qint64 v = 0;
            if (std::from_chars(b, e, v).ec == std::errc())
                return v;
        }
        double d = 0;
        // from_chars expects a point whatever the locale. A number such as 1e999, beyond the range
        // of a double, is refused rather than made infinite.
        const auto r = std::from_chars(b, e, d);
        if (r.ec != std::errc() || !std::isfinite(d))
            invalid(QStringLiteral("número fora do intervalo na posição %1.").arg(start));
        return d;
    }

    // A string value, escapes resolved; longer texts than any argument can be are refused.
    QString textValue()
    {
        std::string buf;
        const std::string_view text = rawText(buf);
        const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
        if (s.size() > maxText)
            invalid(QStringLiteral("texto com mais de %1 caracteres.").arg(maxText));
        return s;
    }

    // A string's UTF-8 text, escapes resolved: the very bytes of the body when it has no
    // escape (the usual case, no copy), else decoded into `out`.
    std::string_view rawText(std::string& out)
    {
        const size_t start = m_i;
        expect('"');
        const size_t first = m_i;
        while (m_i < m_s.size()) {
            const auto c = static_cast<unsigned char>(m_s[m_i]);
            if (c == '"') {
                const std::string_view text = m_s.substr(first, m_i - first);
                ++m_i;
                // UTF-8 takes at most four bytes a character, so more than 4 * maxText bytes is
                // too long for certain. textValue makes the exact check in characters.
                if (qsizetype(text.size()) > 4 * maxText)
                    invalid(QStringLiteral("texto com mais de %1 caracteres.").arg(maxText));
                // A view into the reader's text; on the other way out it points into `out`.
                // Callers must therefore keep their buffer as long as they use the view.
                return text;
            }
            // A control character leaves the quick path too; the loop below then reports it.
            if (c == '\\' || c < 0x20)
                break;
            ++m_i;
        }
        // Keeps what was passed so far; m_i still stands on the character that ended the quick
        // path.
        out.assign(m_s.substr(first, m_i - first));
        for (;;) {
            if (m_i >= m_s.size())
                invalid(QStringLiteral("texto sem fim na posição %1.").arg(start));
            const char c = m_s[m_i++];
            if (c == '"')
                break;
            if (static_cast<unsigned char>(c) < 0x20)
                invalid(QStringLiteral("caractere de controle em texto na posição %1.").arg(m_i));
            if (c != '\\') {
                out.push_back(c);
            } else {
                // At the end of the text this gives '\0', which falls to the default case and is
                // refused.
                const char esc = m_i < m_s.size() ? m_s[m_i++] : '\0';
                switch (esc) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(esc);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    unsigned cp = hex4();
                    // Characters beyond FFFF come as two escapes, and the high half must be
                    // followed at once by the low one.
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (m_s.substr(m_i, 2) != "\\u")
                            invalid(QStringLiteral("par substituto incompleto em texto."));
                        m_i += 2;
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF)
                            invalid(QStringLiteral("par substituto inválido em texto."));
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        // A half on its own has no UTF-8 form; writing it would break the encoding
                        // that was checked for the body.
                        invalid(QStringLiteral("par substituto inválido em texto."));
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    invalid(QStringLiteral("escape inválido em texto na posição %1.").arg(m_i));
                }
            }
            // Tested as the text grows, so that a long one stops here and not after it is decoded
            // whole.
            if (qsizetype(out.size()) > 4 * maxText)
                invalid(QStringLiteral("texto com mais de %1 caracteres.").arg(maxText));
        }
        return out;
    }

    // A member's name, as rawText gives it.
    std::string_view keyText(std::string& buf)
    {
        space();
        if (peek() != '"')
            invalid(QStringLiteral("esperado o nome de um membro na posição %1.").arg(m_i));
        return rawText(buf);
    }

    // Checks one value and steps over it, building nothing.
    void skip(int depth)
    {
        space();
        const char c = peek();
        if (c == '[' || c == '{') {
            // Tested before stepping inside, so scalars at the deepest level still pass.
            if (depth >= maxDepth)
                invalid(QStringLiteral("JSON aninhado além do limite de %1 níveis.").arg(maxDepth));
            ++m_i;
            const char close = c == '[' ? ']' : '}';
            if (take(close))
                return;
            do {
                if (c == '{') {
                    // The name is checked but not compared, so repeated names pass in a skipped
                    // object.
                    skipText();
                    expect(':');
                }
                skip(depth + 1);
            } while (take(','));
            expect(close);
            return;
        }
        if (c == '"')
            return skipText();
        if (literal("null") || literal("true") || literal("false"))
            return;
        // The value is dropped, but its form and range are still checked.
        number();
    }

    // Checks escapes without decoding them. Surrogate halves are not paired up here, as rawText
    // does, and no length limit applies.
    void skipText()
    {
        space();
        expect('"');
        while (m_i < m_s.size()) {
            const char c = m_s[m_i++];
            if (c == '"')
                return;
            if (static_cast<unsigned char>(c) < 0x20)
                invalid(QStringLiteral("caractere de controle em texto na posição %1.").arg(m_i));
            if (c == '\\') {
                const char esc = m_i < m_s.size() ? m_s[m_i++] : '\0';
                if (esc == 'u')
                    hex4();
                else if (std::string_view("\"\\/bfnrt").find(esc) == std::string_view::npos ||
                         esc == '\0')
                    invalid(QStringLiteral("escape inválido em texto na posição %1.").arg(m_i));
            }
        }
        invalid(QStringLiteral("texto sem fim."));
    }

    // Exactly four digits, in either case: "00e9" gives 0xE9. The end of the text reads as '\0'
    // and is refused as a bad digit.
    unsigned hex4()
    {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_i < m_s.size() ? m_s[m_i++] : '\0';
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                invalid(QStringLiteral("escape \\u malformado em texto."));
        }
        return v;
    }

    // Splits the number into groups of six bits, with the lead byte telling the length: 0xE9
    // becomes C3 A9. The caller has ruled out surrogate halves and values above 0x10FFFF.
    static void appendUtf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    // One digit at least, as a fraction and an exponent need.
    void digits(size_t numberStart)
    {
        if (!isDigit(peek()))
            invalid(QStringLiteral("número malformado na posição %1.").arg(numberStart));
        while (isDigit(peek()))
            ++m_i;
    }
    // '\0' at the end matches nothing in the grammar, so callers need no bounds check before
    // comparing.
    char peek() const { return m_i < m_s.size() ? m_s[m_i] : '\0'; }
    void space()
    {
        while (m_i < m_s.size() &&
               (m_s[m_i] == ' ' || m_s[m_i] == '\n' || m_s[m_i] == '\r' || m_s[m_i] == '\t'))
            ++m_i;
    }
    // Moves past the character only if it matches, but white space before it stays skipped either
    // way.
    bool take(char c, bool skipSpace = true)
    {
        if (skipSpace)
            space();
        if (peek() != c)
            return false;
        ++m_i;
        return true;
    }
    void expect(char c)
    {
        if (!take(c))
            invalid(m_i >= m_s.size()
                        ? QStringLiteral("JSON incompleto.")
                        : QStringLiteral("esperado '%1' na posição %2.").arg(QChar(c)).arg(m_i));
    }
    bool literal(std::string_view word)
    {
        // What follows the word isn't looked at: "nullx" gives null, and the "x" fails at the next
        // comma or bracket expected.
        if (m_s.substr(m_i, word.size()) != word)
            return false;
        m_i += word.size();
        return true;
    }

    std::string_view m_s;
    size_t m_i = 0;
};

} // namespace

QVariantList decodeArguments(std::string_view body, std::string_view* argsText)
{
    // Done once for the whole body. Quotes and backslashes can't occur inside a longer UTF-8
    // sequence, so the reader may cut the text at them byte by byte.
    if (!validUtf8(body))
        invalid(QStringLiteral("o texto não é UTF-8 válido."));
    // argsText points into `body`, not into this temporary reader, and holds for as long as the
    // body's bytes do.
    return Reader(body).arguments(argsText);
}

} // namespace adv::Internal

// One table of JSON texts through both readers of the system, the request-body reader of
// the server and the packet codec, each compared with what the JSON standard (RFC 8259)
// makes of the text: escapes, surrogate pairs, numbers at their limits, nesting, white
// space and invalid UTF-8. A value is given as the one argument of a call
// ({"args": [VALUE]}) and as the one element of a list ([VALUE]).

#include "codec.h"
#include "errors.h"
#include "requestbody.h"

#include <QTest>

#include <limits>
#include <optional>

using namespace adv;

namespace {

// What a reader made of the text: its one value, or that it refused the text.
std::optional<QVariant> throughBody(const QByteArray& value)
{
    const QByteArray body = "{\"args\": [" + value + "]}";
    try {
        const QVariantList args =
            Internal::decodeArguments(std::string_view(body.constData(), size_t(body.size())));
        if (args.size() != 1)
            return QVariant(QStringLiteral("<%1 arguments>").arg(args.size()));
        return args.first();
    } catch (const CodecError&) {
        return std::nullopt;
    }
}

std::optional<QVariant> throughCodec(const QByteArray& value)
{
    try {
        const QVariantList list = json::decode("[" + value + "]").toList();
        if (list.size() != 1)
            return QVariant(QStringLiteral("<%1 elements>").arg(list.size()));
        return list.first();
    } catch (const CodecError&) {
        return std::nullopt;
    }
}

// Values compare by kind as well: 1 and 1.0 are different readings of a text.
bool same(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() && !a.isValid() == !b.isValid();
    return a.typeId() == b.typeId() && a == b;
}

// A reading as JSON text again, so that control characters show escaped.
QString shown(const std::optional<QVariant>& v)
{
    if (!v)
        return QStringLiteral("refused");
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(v->isValid() ? v->typeName() : "null"),
                                       QString::fromUtf8(json::encode(*v)));
}

QByteArray nested(int depth, const QByteArray& open, const QByteArray& inner,
                  const QByteArray& close)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QVariant>)

class TestJsonReaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<QVariant>>("expected"); // nullopt: refused
        const std::optional<QVariant> refused;
        auto text = [](const char16_t* s) {
            return std::optional<QVariant>(QString::fromUtf16(s));
        };
        auto integer = [](qint64 v) { return std::optional<QVariant>(QVariant(v)); };
        auto real = [](double v) { return std::optional<QVariant>(QVariant(v)); };
        auto row = [](const char* name, const QByteArray& json, std::optional<QVariant> v) {
            QTest::newRow(name) << json << v;
        };

        // Escapes: each of the eight short ones, and \u in either case.
        row("escape \\n", "\"a\\nb\"", text(u"a\nb"));
        row("escape \\t", "\"a\\tb\"", text(u"a\tb"));
        row("escape \\r", "\"a\\rb\"", text(u"a\rb"));
        row("escape \\b", "\"a\\bb\"", text(u"a\bb"));
        row("escape \\f", "\"a\\fb\"", text(u"a\fb"));
        row("escape quote", "\"a\\\"b\"", text(u"a\"b"));
        row("escape backslash", "\"a\\\\b\"", text(u"a\\b"));
        row("escape solidus", "\"a\\/b\"", text(u"a/b"));
        row("every escape at once", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", text(u"\"\\/\b\f\n\r\t"));
        row("escape \\u0041", "\"\\u0041\"", text(u"A"));
        row("escape \\u00e9 and \\u00C9", "\"\\u00e9\\u00C9\"", text(u"éÉ"));
        row("escape \\u0000", "\"a\\u0000b\"",
            std::optional<QVariant>(QString(QChar(0)).prepend(u'a').append(u'b')));
        row("unknown escape \\x", "\"\\x41\"", refused);
        row("escape \\U is not \\u", "\"\\U0041\"", refused);
        row("escape \\u too short", "\"\\u004\"", refused);
        row("escape \\u not hex", "\"\\u00g1\"", refused);
        row("backslash at the end", "\"a\\", refused);
        // Surrogate pairs: a pair is one character; either half alone is no character.
        row("surrogate pair", "\"\\uD834\\uDD1E\"", text(u"\U0001D11E"));
        row("surrogate pair, lower case", "\"\\ud83d\\ude00\"", text(u"\U0001F600"));
        row("high surrogate alone", "\"\\uD834\"", refused);
        row("high surrogate before a letter", "\"\\uD834x\"", refused);
        row("low surrogate alone", "\"\\uDD1E\"", refused);
        row("two high surrogates", "\"\\uD834\\uD834\"", refused);
        // Texts: raw characters below U+0020 must be escaped; anything else may stand.
        row("raw line feed", "\"a\nb\"", refused);
        row("raw tab", "\"a\tb\"", refused);
        row("raw U+001F",
            "\"a\x1F"
            "b\"",
            refused);
        row("raw DEL",
            "\"a\x7F"
            "b\"",
            text(u"a\x7F"
                 "b"));
        row("raw four-byte UTF-8", "\"\xF0\x9D\x84\x9E\"", text(u"\U0001D11E"));
        row("raw U+FFFF", "\"\xEF\xBF\xBF\"", text(u"\uFFFF"));
        row("unterminated text", "\"abc", refused);
        row("single quotes", "'a'", refused);
        // Invalid UTF-8, inside a text and outside one.
        row("lone lead byte", "\"\xC3\"", refused);
        row("lone continuation byte", "\"\x80\"", refused);
        row("overlong slash", "\"\xC0\xAF\"", refused);
        row("overlong three bytes", "\"\xE0\x80\xAF\"", refused);
        row("encoded surrogate", "\"\xED\xA0\x80\"", refused);
        row("beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", refused);
        row("byte FF", "\"\xFF\"", refused);
        row("truncated four bytes", "\"\xF0\x9D\x84\"", refused);
        // Numbers: integers within 64 bits stay integers, others are doubles; the
        // grammar's forms only.
        row("zero", "0", integer(0));
        row("minus zero", "-0", integer(0));
        row("largest integer", "9223372036854775807", integer(std::numeric_limits<qint64>::max()));
        row("smallest integer", "-9223372036854775808",
            integer(std::numeric_limits<qint64>::min()));
        row("one past the largest integer", "9223372036854775808", real(9223372036854775808.0));
        row("one past the smallest integer", "-9223372036854775809", real(-9223372036854775808.0));
        row("twenty digits", "18446744073709551616", real(18446744073709551616.0));
        row("twenty digits, negative", "-18446744073709551616", real(-18446744073709551616.0));
        row("fraction", "0.5", real(0.5));
        row("negative fraction", "-12.25", real(-12.25));
        row("exponent", "1e2", real(100.0));
        row("exponent, capital E and sign", "1E+2", real(100.0));
        row("negative exponent", "25e-1", real(2.5));
        row("whole number with a fraction", "2.0", real(2.0));
        row("largest double", "1.7976931348623157e308", real(std::numeric_limits<double>::max()));
        row("smallest normal double", "2.2250738585072014e-308",
            real(std::numeric_limits<double>::min()));
        row("beyond the largest double", "1e309", refused);
        row("leading zero", "01", refused);
        row("leading plus", "+1", refused);
        row("no digit before the point", ".5", refused);
        row("no digit after the point", "1.", refused);
        row("exponent without digits", "1e", refused);
        row("exponent with a sign only", "1e+", refused);
        row("minus alone", "-", refused);
        row("hexadecimal", "0x10", refused);
        row("NaN", "NaN", refused);
        row("Infinity", "Infinity", refused);
        // Literals, exactly as written.
        row("true", "true", std::optional<QVariant>(QVariant(true)));
        row("false", "false", std::optional<QVariant>(QVariant(false)));
        row("null", "null", std::optional<QVariant>(QVariant()));
        row("True", "True", refused);
        row("nul", "nul", refused);
        row("truex", "truex", refused);
        // White space: space, tab, line feed and carriage return only.
        row("the four white spaces", " \t\n\r1 \t\n\r", integer(1));
        row("form feed", "\f1", refused);
        row("no-break space",
            "\xC2\xA0"
            "1",
            refused);
        // Structure.
        row("trailing comma", "1,", refused);
        row("two values without a comma", "1 2", refused);
        row("unclosed list", "[1", refused);
        row("member without a value", "{\"a\":}", refused);
        row("member name not a text", "{1:2}", refused);
        row("nested within both limits", nested(16, "[", "1", "]"),
            std::optional<QVariant>(QVariantList()));
        row("nested objects within both limits", nested(16, "{\"a\":", "1", "}"),
            std::optional<QVariant>(QVariantMap()));
        row("nested beyond both limits", nested(100, "[", "1", "]"), refused);
        row("nested very deep", nested(100000, "[", "", "]"), refused);
    }
    void readers()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<QVariant>, expected);
        const bool compound = text.startsWith('[') || text.startsWith('{');
        for (const auto& [reader, got] : {std::pair{"request body", throughBody(text)},
                                          std::pair{"codec", throughCodec(text)}}) {
            // A list or object is checked for acceptance only: the request body builds none.
            const bool ok = expected && got && compound
                                ? true
                                : (!expected && !got) || (expected && got && same(*got, *expected));
            QVERIFY2(ok, qPrintable(QStringLiteral("%1 reader: %2, the standard: %3")
                                        .arg(QLatin1String(reader), shown(got), shown(expected))));
        }
    }
};

QTEST_GUILESS_MAIN(TestJsonReaders)
#include "tst_jsonreaders.moc"

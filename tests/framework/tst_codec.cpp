/*
 * Checks the JSON codec: packets, deltas and generic values must survive encoding and decoding,
 * and faulty text must end in a CodecError whose message names the fault. Much of it works by
 * comparison, running one text through two paths that have to agree: the direct row reader against
 * the general one, and StreamDecoder against a decode of the whole text. The choice of row reader
 * is a setting that outlasts a call, so the helper outcome puts it back after each run. The table
 * of faulty texts in decodeErrors_data feeds three tests, so a case added there is also read in
 * pieces and by both readers.
 */
#include "codec.h"
#include "errors.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

using namespace adv;

namespace {

// One ordinary row, one of nulls and one of difficult values, over the four field types. Several
// tests use it, so a value added here reaches the round trip and the streamed reading alike.
Packet samplePacket()
{
    Packet p({{QStringLiteral("CDFILIAL"), FieldType::String, 4},
              {QStringLiteral("VRUNIT"), FieldType::Float, 0},
              {QStringLiteral("QTVENDA"), FieldType::Integer, 0},
              {QStringLiteral("DTVENDA"), FieldType::DateTime, 0}});
    // The milliseconds are not zero, so the fraction of the time has to be written and read.
    p.appendRow({QStringLiteral("0001"), 12.5, qint64(30),
                 naiveDateTime(QDate(2026, 12, 18), QTime(10, 20, 30, 450))});
    p.appendRow({QVariant(), QVariant(), QVariant(), QVariant()});
    // The text mixes a quote, a backslash, control characters and letters outside ASCII. The
    // integer is -(2^53 + 1), which a double cannot hold: passed through one, it would come back
    // as -9007199254740992.
    p.appendRow({QStringLiteral("Ação \"x\"\\\n\t\x01 ☕"), -0.1, qint64(-9007199254740993LL),
                 naiveDateTime(QDate(1900, 2, 28))});
    return p;
}

// A failed QCOMPARE returns from this helper, not from the test that called it, so a caller goes
// on after a mismatch. Fields and row count are compared first so that the loop reads no row that
// b lacks.
void compareRows(const Packet& a, const Packet& b)
{
    QCOMPARE(b.fields(), a.fields());
    QCOMPARE(b.rowCount(), a.rowCount());
    for (int r = 0; r < a.rowCount(); ++r)
        QCOMPARE(b.rowValues(r), a.rowValues(r));
}

// Rows in the codec's own form are read by a direct reader; these run a decode with it
// on or off (the general reader alone), and give what the decode gave: the value as the
// codec writes it, or the error's text.
template <typename Decode> QString outcome(bool direct, Decode&& decode)
{
    // A destructor does the restoring, so the setting comes back on a return, on a CodecError and
    // on an exception that is not caught here.
    struct Restore
    {
        ~Restore() { json::setDirectRowReading(true); }
    } restore;
    json::setDirectRowReading(direct);
    try {
        // Compared as text, values of different types stay apart: a double 2.0 is written 2.0 and
        // an integer 2. Encoding is inside the try too, so its refusals also become an outcome.
        return QString::fromUtf8(json::encode(decode()));
    } catch (const CodecError& e) {
        // No JSON text begins with this prefix, so an error cannot be taken for a value.
        return QStringLiteral("erro: ") + e.text();
    }
}

QString wholeOutcome(const QByteArray& text, bool direct)
{
    // decodePacket accepts nothing but a packet, so any other value gives an error text here, with
    // either reader.
    return outcome(direct, [&] {
        return QVariant::fromValue(
            json::decodePacket(std::string_view(text.constData(), size_t(text.size()))));
    });
}

// Feeds the text in pieces, the last one shorter if need be: 10 bytes in pieces of 4 go as 4, 4
// and 2. An empty text feeds nothing and goes straight to finish.
QString streamedOutcome(const QByteArray& text, qsizetype piece, bool direct)
{
    // feed and finish both run inside the decode, so it makes no difference which of them finds
    // the fault.
    return outcome(direct, [&] {
        json::StreamDecoder stream;
        for (qsizetype at = 0; at < text.size(); at += piece)
            stream.feed(
                std::string_view(text.constData() + at, size_t(std::min(piece, text.size() - at))));
        return stream.finish();
    });
}

// Both readers give the same value or the same error, whole and as it arrives.
void compareReaders(const QByteArray& text, qsizetype piece)
{
    // Whole is compared with whole and streamed with streamed, not one with the other: the first
    // path demands a packet, while the second takes any value.
    QCOMPARE(wholeOutcome(text, true), wholeOutcome(text, false));
    QCOMPARE(streamedOutcome(text, piece, true), streamedOutcome(text, piece, false));
}

} // namespace

// Each private slot is a test, run by Qt Test. A slot whose name ends in _data fills a table for
// the test it is named after, which then runs once per row and reads its columns with QFETCH, by
// the names given to addColumn.
class TestCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void packetRoundTrip()
    {
        const Packet p = samplePacket();
        const QByteArray text = json::encodePacket(p);
        compareRows(p, json::decodePacket(text.toStdString()));
        // Through the generic value path, as inside a result envelope.
        const QVariant v = json::decode(json::encode(QVariant::fromValue(p)));
        // Checked before value<Packet>() is used, since that gives an empty packet when the
        // variant holds something else.
        QCOMPARE(v.metaType(), QMetaType::fromType<Packet>());
        compareRows(p, v.value<Packet>());
        // The written form is checked by itself as well: a round trip would still pass if writer
        // and reader changed together.
        QVERIFY(text.contains(R"({"name":"CDFILIAL","type":"string","size":4})"));
        QVERIFY(text.contains(R"("2026-12-18T10:20:30.450")"));
    }

    // Null bits are stored a 64-row word at a time: rows around the word edges, a last
    // word left partly unused, and rows appended after the load keep their own nulls.
    void packetNullsAcrossWords()
    {
        Packet p({{QStringLiteral("S"), FieldType::String, 0},
                  {QStringLiteral("F"), FieldType::Float, 0}});
        // 130 rows fill two words and use two bits of a third. The first column is null in each
        // third row; the second at rows 63, 64 and 127, the bits on either side of a word edge and
        // the last of the second word.
        for (int r = 0; r < 130; ++r)
            p.appendRow({r % 3 ? QVariant(QString::number(r)) : QVariant(),
                         r % 64 == 63 || r == 64 ? QVariant() : QVariant(r * 0.5)});
        // The text is a temporary that ends with this statement while q is read long after it, so
        // the packet must hold its own copy of the strings.
        Packet q = json::decodePacket(json::encodePacket(p).toStdString());
        compareRows(p, q);
        const int added = q.appendNullRow();
        // Rows count from 0, so the one added after 130 has index 130 and shares the third word
        // with loaded rows 128 and 129.
        QCOMPARE(added, 130);
        QVERIFY(q.isNull(added, 0) && q.isNull(added, 1));
        // Setting a cell must clear its own null bit and no other: column 1 of the new row stays
        // null.
        q.setUtf8(added, 0, "novo");
        q.setUtf8(1, 0, "trocado");
        QCOMPARE(q.value(added, 0).toString(), QStringLiteral("novo"));
        QCOMPARE(q.value(1, 0).toString(), QStringLiteral("trocado"));
        // Row 1 was given a longer text, and its neighbour must still read its own.
        QCOMPARE(q.value(2, 0).toString(), QStringLiteral("2"));
        // Row 129 is null in the first column, 129 being a multiple of 3, and it must stay so
        // though a bit of its word was changed.
        QVERIFY(q.isNull(added, 1) && q.isNull(129, 0) == p.isNull(129, 0));
    }

    void packetReadsWireForms()
    {
        // The rows come before the fields, so the cells are met before their types are known. The
        // last field's size is null, which counts as no size given.
        const Packet p = json::decodePacket(
            R"({"rows":[["2026-12-18",3,2.0],["2026-12-18T07:08:09",-1,null]],)"
            R"("fields":[{"name":"DT","type":"datetime"},{"name":"F","type":"float"},)"
            R"({"name":"I","type":"integer","size":null}]})");
        // A date without a time is read as midnight.
        QCOMPARE(p.value(0, 0).toDateTime(), naiveDateTime(QDate(2026, 12, 18)));
        QCOMPARE(p.value(1, 0).toDateTime(), naiveDateTime(QDate(2026, 12, 18), QTime(7, 8, 9)));
        QCOMPARE(p.value(0, 1).metaType().id(), QMetaType::Double); // float accepts an int
        QCOMPARE(p.value(0, 1).toDouble(), 3.0);
        QCOMPARE(p.value(0, 2).toLongLong(), 2); // an integral 2.0 is an integer
        QVERIFY(p.isNull(1, 2));
    }

    // Columns are sized from the bytes per row of the first rows; rows far shorter than
    // those (more rows than foreseen) and far longer ones (more text) still all arrive,
    // also through the generic path and with rows before fields.
    void packetSizedWhileRead()
    {
        Packet p({{QStringLiteral("S"), FieldType::String, 0},
                  {QStringLiteral("I"), FieldType::Integer, 0}});
        // Rows 0 to 69 have just over 300 characters, the next 831 have none, and the last 99 have
        // 5,000 two-byte letters, 10,000 bytes each. An estimate made from the first rows is thus
        // too high for the middle and far too low for the end.
        for (int r = 0; r < 1000; ++r)
            p.appendRow({r < 70    ? QString(300, QLatin1Char('x')) + QString::number(r)
                         : r > 900 ? QString(5000, QChar(0x00e7))
                                   : QString(),
                         r});
        const std::string text = json::encodePacket(p).toStdString();
        compareRows(p, json::decodePacket(text));
        compareRows(p, json::decode(QByteArray::fromStdString("{\"result\":" + text + "}"))
                           .toMap()
                           .value(QStringLiteral("result"))
                           .value<Packet>());
        // The packet is written as fields, a comma, then rows; this finds that comma so that the
        // two members can change places.
        const size_t rowsAt = text.find(",\"rows\":");
        // Appended piece by piece: GCC 12 reports a false -Wrestrict inside a chain of
        // std::string operator+ in optimised builds.
        std::string reordered = "{";
        // The rows member: from after the comma up to, but without, the closing brace, hence two
        // characters fewer than what is left of the text.
        reordered.append(text, rowsAt + 1, text.size() - rowsAt - 2);
        // The fields member: from after the opening brace up to the comma, that is rowsAt - 1
        // characters.
        reordered.append(",").append(text, 1, rowsAt - 1).append("}");
        compareRows(p, json::decodePacket(reordered));
    }

    // A large packet keeps one copy of a short string repeated in its column; every row
    // still reads its own value, strings of every length around the 8-byte words and the
    // 32-byte limit, escaped or not, and a row changed later changes alone.
    void packetSharesRepeatedText()
    {
        QStringList values{QString(), QStringLiteral("a"), QStringLiteral("Ação")};
        // Two texts for each length, one of a single letter and one that ends in another. The
        // second kind begin alike at all lengths, so 8 and 9 characters share their first 7 and
        // need their ends compared.
        for (int n : {7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40})
            values << QString(n, QLatin1Char('x')) << QString(n - 1, QLatin1Char('y')) + u'z';
        values << QStringLiteral("aspas \"x\"") << QStringLiteral("barra \\ e\ttab");
        Packet p({{QStringLiteral("S"), FieldType::String, 0},
                  {QStringLiteral("T"), FieldType::String, 0}});
        // With 27 values the first column repeats in order. In the second the division by 13
        // shifts the pattern as it goes, so the columns do not repeat in step.
        for (int r = 0; r < 6000; ++r)
            p.appendRow({values[r % values.size()], values[(r * 7 + r / 13) % values.size()]});
        Packet q = json::decodePacket(json::encodePacket(p).toStdString());
        compareRows(p, q);
        // Row 1 and row 28 hold the same text, a; the change to row 1 must give it a text of its
        // own and leave row 28 alone.
        q.setUtf8(1, 0, "outro");
        QCOMPARE(q.value(1, 0).toString(), QStringLiteral("outro"));
        QCOMPARE(q.value(1 + values.size(), 0).toString(), values[1]);
        // Rows 542 and 272 both hold Ação. Equal values would not prove that one copy is kept, so
        // the addresses are compared.
        QCOMPARE(q.utf8At(2 + 20 * values.size(), 0).data(),
                 q.utf8At(2 + 10 * values.size(), 0).data());
    }

    // Only an object of exactly the two keys is a packet: with a third, a faulty row is
    // no error and the object stays a plain map, its rows plain lists.
    void packetWithThirdKeyIsMap()
    {
        // Both rows would be errors in a packet with one integer field: the first holds text, the
        // second two values. The string has an escaped quote, to show that it is read fully as a
        // plain value.
        const QVariantMap m =
            json::decode(QByteArray("{\"fields\":[{\"name\":\"X\",\"type\":\"integer\"}],"
                                    "\"rows\":[[\"a\\\"b\"],[1,2]],\"x\":1}"))
                .toMap();
        QCOMPARE(m.size(), 3);
        // value(0) gives an empty value past the end of a list, so a result of the wrong shape
        // fails the comparison instead of reading out of range.
        QCOMPARE(m.value(QStringLiteral("rows")).toList().value(0).toList().value(0).toString(),
                 QStringLiteral("a\"b"));
        QCOMPARE(m.value(QStringLiteral("x")).toLongLong(), 1);
    }

    void deltaRoundTrip()
    {
        Delta d;
        d.fields = {{QStringLiteral("CDCLIENTE"), FieldType::String, 21},
                    {QStringLiteral("QTVENDA"), FieldType::Integer, 0},
                    {QStringLiteral("DTVENDA"), FieldType::DateTime, 0}};
        const QDateTime day = naiveDateTime(QDate(2026, 12, 18));
        // One change of each kind. An insert has no old values and a delete no new ones; the
        // modify turns a date into null, so a null must pass as a new value.
        d.changes = {{Change::Op::Insert, {}, {QStringLiteral("C1"), qint64(5), day}},
                     {Change::Op::Modify,
                      {QStringLiteral("C1"), qint64(5), day},
                      {QStringLiteral("C1"), qint64(7), QVariant()}},
                     {Change::Op::Delete, {QStringLiteral("C2"), QVariant(), day}, {}}};
        const QByteArray text = json::encodeDelta(d);
        // An insert is written without an old list, not with an empty one.
        QVERIFY(text.contains(R"({"op":"insert","new":["C1",5,"2026-12-18T00:00:00"]})"));
        // A delta is recognised by the generic reader as well, and both ways in must give the
        // same.
        for (const Delta& back :
             {json::decodeDelta(text.toStdString()), json::decode(text).value<Delta>()}) {
            QCOMPARE(back.fields, d.fields);
            // Compared before the loop, which indexes back.changes by the count of the other list.
            QCOMPARE(back.changes.size(), d.changes.size());
            for (int i = 0; i < d.changes.size(); ++i) {
                QCOMPARE(back.changes[i].op, d.changes[i].op);
                QCOMPARE(back.changes[i].oldValues, d.changes[i].oldValues);
                QCOMPARE(back.changes[i].newValues, d.changes[i].newValues);
            }
        }
        // Values are converted to their field types on the way in.
        const Delta conv = json::decodeDelta(
            R"({"fields":[{"name":"Q","type":"integer"},{"name":"D","type":"datetime"}],)"
            R"("changes":[{"op":"insert","new":["12","2026-01-02"]}]})");
        // The text 12 arrives as an integer, and the date as a date-time at midnight. Types are
        // checked as well as values, since a QVariant converts quietly when read.
        QCOMPARE(conv.changes[0].newValues[0].metaType().id(), QMetaType::LongLong);
        QCOMPARE(conv.changes[0].newValues[1].toDateTime(), naiveDateTime(QDate(2026, 1, 2)));
    }

    // Generic values: decoding the text gives the value, and encoding the value gives the
    // text back (the text is written in its canonical form).
    void genericValues_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("null") << QByteArray("null") << QVariant();
        QTest::newRow("bool") << QByteArray("[true,false]") << QVariant(QVariantList{true, false});
        // The lowest qint64: its magnitude, 9223372036854775808, is one more than a positive
        // qint64 can hold, so it cannot be read as a positive number and then negated.
        QTest::newRow("integer") << QByteArray("-9223372036854775808")
                                 << QVariant(std::numeric_limits<qint64>::min());
        // A whole double keeps its .0, without which it would be read back as an integer.
        QTest::newRow("double") << QByteArray("[0.1,2.0,1e+300,-2.5e-05]")
                                << QVariant(QVariantList{0.1, 2.0, 1e300, -2.5e-5});
        QTest::newRow("escapes") << QByteArray("\"a\\\"b\\\\c\\u000a\\u0009\\u001f\"")
                                 << QVariant(QStringLiteral("a\"b\\c\n\t\x1f"));
        QTest::newRow("ascii, DEL as it is")
            << QByteArray("[\"C00002\",\"a\x7f\",\"\"]")
            << QVariant(QVariantList{QStringLiteral("C00002"), QStringLiteral("a\x7f"), QString()});
        // Letters outside ASCII are written as UTF-8, not escaped. The emoji takes two units in a
        // QString and four bytes in the text.
        QTest::newRow("unicode") << QByteArray("\"Não há ação 😀\"")
                                 << QVariant(QStringLiteral("Não há ação 😀"));
        // Keys must be in sorted order here, data before ok, because a map is written that way and
        // the test expects the same text back.
        QTest::newRow("envelope ok")
            << QByteArray(R"({"data":["x",[1,{"k":null}]],"ok":true})")
            << QVariant(QVariantMap{
                   {QStringLiteral("ok"), true},
                   {QStringLiteral("data"),
                    QVariantList{
                        QStringLiteral("x"),
                        QVariantList{qint64(1), QVariantMap{{QStringLiteral("k"), QVariant()}}}}}});
        QTest::newRow("envelope refused")
            << QByteArray(R"({"message":"Filial não cadastrada.","ok":false})")
            << QVariant(QVariantMap{
                   {QStringLiteral("ok"), false},
                   {QStringLiteral("message"), QStringLiteral("Filial não cadastrada.")}});
        QTest::newRow("empty containers")
            << QByteArray("[[],{}]") << QVariant(QVariantList{QVariantList{}, QVariantMap{}});
    }
    void genericValues()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVariant, value);
        // QVariant can hold two numbers of different types equal, so the text compared next is
        // what tells 2 from 2.0.
        QCOMPARE(json::decode(text), value);
        QCOMPARE(json::encode(value), text);
    }

    // A call's small answer read without the parser, or left to it: what is read is
    // what decode reads.
    void plainStringMember_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Whether the shortcut is expected to read the text itself; false means it gives nothing
        // and the parser has the text.
        QTest::addColumn<bool>("plain");
        QTest::newRow("empty") << QByteArray("{\"result\":\"\"}") << true;
        QTest::newRow("text") << QByteArray("{\"result\":\"JA_CAD\"}") << true;
        QTest::newRow("spaces inside") << QByteArray("{\"result\":\" a b \"}") << true;
        // A backslash means the characters between the quotes are not yet the value, so such a
        // text is left to the parser.
        QTest::newRow("escape") << QByteArray("{\"result\":\"a\\nb\"}") << false;
        QTest::newRow("quote") << QByteArray("{\"result\":\"a\\\"b\"}") << false;
        QTest::newRow("not ascii")
            << QByteArray("{\"result\":\"Filial não cadastrada.\"}") << false;
        QTest::newRow("a number") << QByteArray("{\"result\":1}") << false;
        // The key has to match to its end: results begins with result.
        QTest::newRow("another key") << QByteArray("{\"results\":\"\"}") << false;
        QTest::newRow("two members") << QByteArray("{\"result\":\"a\",\"b\":\"c\"}") << false;
        // The member is present but is neither first nor alone.
        QTest::newRow("with args") << QByteArray("{\"args\":[],\"result\":\"\"}") << false;
        QTest::newRow("white space") << QByteArray("{ \"result\":\"\"}") << false;
        QTest::newRow("cut") << QByteArray("{\"result\":\"") << false;
        // A single quote stands between the colon and the brace: it must not serve as both the
        // opening and the closing one.
        QTest::newRow("cut after the key") << QByteArray("{\"result\":\"}") << false;
    }
    void plainStringMember()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, plain);
        const std::optional<QString> read = json::plainStringMember(
            std::string_view(text.constData(), size_t(text.size())), "result");
        QCOMPARE(read.has_value(), plain);
        // Compared only where the shortcut gave a value; among the others are cut texts, on which
        // decode throws.
        if (plain)
            QCOMPARE(QVariant(*read), json::decode(text).toMap().value(QStringLiteral("result")));
    }

    void encodeOtherTypes()
    {
        QCOMPARE(json::encode(QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})),
                 QByteArray(R"(["a","b"])"));
        QCOMPARE(json::encode(QVariant(QDate(2026, 12, 18))), QByteArray(R"("2026-12-18")"));
        // With no milliseconds the fraction is left out, whereas 450 ms are written as .450.
        QCOMPARE(json::encode(QVariant(naiveDateTime(QDate(2026, 12, 18), QTime(1, 2, 3)))),
                 QByteArray(R"("2026-12-18T01:02:03")"));
        QCOMPARE(json::encode(QVariant(int(7))), QByteArray("7"));
        // Above the highest qint64, so it must be written as unsigned; as a signed number it would
        // come out as -1.
        QCOMPARE(json::encode(QVariant(std::numeric_limits<quint64>::max())),
                 QByteArray("18446744073709551615"));
        // Every double reads back as itself.
        for (double d : {0.1 + 0.2, 1.0 / 3, 5e-324, 1.7976931348623157e308, -0.0}) {
            const QVariant back = json::decode(json::encode(d));
            // The type is checked because a value such as -0.0, written without its decimal part,
            // would come back as an integer.
            QCOMPARE(back.metaType().id(), QMetaType::Double);
            QCOMPARE(back.toDouble(), d);
        }
    }

    // Date-times written by hand (years 0 to 9999) or by the general formatter (beyond)
    // read back as the same instants.
    void dateTimeText()
    {
        // Instants around zero and around day edges: before 1970 the count is negative, so day and
        // time must be split by rounding down. -1 is the last millisecond of the day before, not a
        // negative time. The final entry is the millisecond before year 1.
        QList<qint64> samples{0,
                              -1,
                              1,
                              86399999,
                              -86400000,
                              -86400001,
                              951782400000,
                              *parseIsoMsecs("2024-02-29T23:59:59.999"),
                              *parseIsoMsecs("0001-01-01"),
                              *parseIsoMsecs("9999-12-31T23:59:59.5"),
                              *parseIsoMsecs("0001-01-01") - 1};
        // The step is a week, an hour and 123 ms, so the time of day and the milliseconds change
        // along with the date from one sample to the next.
        for (qint64 ms = *parseIsoMsecs("1899-12-30"); ms < *parseIsoMsecs("2101-01-01");
             ms += 86400000LL * 7 + 3600123)
            samples.append(ms);
        Packet p({{QStringLiteral("DT"), FieldType::DateTime, 0}});
        std::string expected = R"({"fields":[{"name":"DT","type":"datetime"}],"rows":[)";
        for (qint64 ms : samples) {
            p.setMsecs(p.appendNullRow(), 0, ms);
            // The comma is left out where the value equals the first sample, so that value may
            // occur only once in the list.
            expected += (ms == samples.first() ? "[\"" : ",[\"");
            appendIsoText(expected, ms);
            expected += "\"]";
        }
        expected += "]}";
        // The packet's writer must agree with appendIsoText character by character; the line after
        // reads the same text back.
        QCOMPARE(json::encodePacket(p).toStdString(), expected);
        compareRows(p, json::decodePacket(expected));
    }

    void nonFiniteRefused_data()
    {
        QTest::addColumn<double>("value");
        // JSON has no way to write these three, so encoding must throw instead of giving text that
        // no reader would take.
        QTest::newRow("nan") << std::nan("");
        QTest::newRow("inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
    }
    void nonFiniteRefused()
    {
        QFETCH(double, value);
        QVERIFY_THROWS_EXCEPTION(CodecError, json::encode(QVariantList{1, value}));
        Packet p({{QStringLiteral("F"), FieldType::Float, 0}});
        // The value goes into the packet without complaint; the refusal is due when the packet is
        // encoded.
        p.setFloat(p.appendNullRow(), 0, value);
        QVERIFY_THROWS_EXCEPTION(CodecError, json::encodePacket(p));
    }

    void decodeErrors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message"); // a part of the expected text
        // The start shared by most packet cases: four fields, one of each type, up to the colon
        // after rows. A case adds its rows and the closing brace.
        const QByteArray f = R"({"fields":[{"name":"CD","type":"string"},)"
                             R"({"name":"QT","type":"integer"},{"name":"VR","type":"float"},)"
                             R"({"name":"DT","type":"datetime"}],"rows":)";
        // The list is closed with a brace.
        QTest::newRow("malformed") << QByteArray(R"({"a":[1,2})") << "JSON malformado";
        QTest::newRow("empty text") << QByteArray() << "JSON malformado";
        QTest::newRow("trailing garbage") << QByteArray("[1] x") << "JSON malformado";
        // The byte 0xff occurs nowhere in UTF-8.
        QTest::newRow("bad utf-8") << QByteArray("\"\xff\"") << "JSON malformado";
        QTest::newRow("integer refuses 1.5") << f + R"([["A",1.5,1,null]]})"
                                             << "campo QT (integer) na linha 1: 1.5";
        // Rows are counted from 1 in messages: the first row here is good and the second is the
        // one reported.
        QTest::newRow("string refuses number") << f + R"([["A",1,1,null],[2,1,1,null]]})"
                                               << "campo CD (string) na linha 2: 2";
        // A float field takes an integer, but not a number written as text.
        QTest::newRow("float refuses text") << f + R"([["A",1,"1",null]]})"
                                            << "campo VR (float) na linha 1: \"1\"";
        QTest::newRow("float refuses bool") << f + R"([["A",1,true,null]]})"
                                            << "campo VR (float) na linha 1: true";
        // Well formed, but February has no 30th day.
        QTest::newRow("bad date") << f + R"([["A",1,1,"2026-02-30"]]})"
                                  << "campo DT (datetime) na linha 1";
        // Hour 24 is refused, not carried over to the next day.
        QTest::newRow("bad time") << f + R"([["A",1,1,"2026-12-18T24:00:00"]]})"
                                  << "campo DT (datetime) na linha 1";
        QTest::newRow("nested cell") << f + R"([["A",[1],1,null]]})"
                                     << "campo QT";
        QTest::newRow("short row") << f + R"([["A",1,1]]})"
                                   << "linha 1 do pacote tem 3 valores";
        QTest::newRow("long row") << f + R"([["A",1,1,null,5]]})"
                                  << "linha 1 do pacote tem 5 valores";
        QTest::newRow("row not a list") << f + R"([{}]})"
                                        << "linha 1 do pacote não é uma lista";
        QTest::newRow("unknown type")
            << QByteArray(R"({"fields":[{"name":"X","type":"blob"}],"rows":[]})")
            << "Tipo de campo desconhecido \"blob\" no campo X";
        QTest::newRow("no name") << QByteArray(R"({"fields":[{"type":"string"}],"rows":[]})")
                                 << "não tem nome";
        // An empty name is refused with the same words as a missing one.
        QTest::newRow("empty name")
            << QByteArray(R"({"fields":[{"name":"","type":"string"}],"rows":[]})")
            << "não tem nome";
        QTest::newRow("no type") << QByteArray(R"({"fields":[{"name":"X"}],"rows":[]})")
                                 << "não tem tipo";
        QTest::newRow("bad size")
            << QByteArray(R"({"fields":[{"name":"X","type":"string","size":-1}],"rows":[]})")
            << "Tamanho inválido";
        QTest::newRow("delta unknown op")
            << QByteArray(R"({"fields":[{"name":"X","type":"string"}],"changes":[{"op":"x"}]})")
            << "Operação desconhecida \"x\"";
        // A modify needs both lists; here only the new one is given.
        QTest::newRow("delta modify without old")
            << QByteArray(R"({"fields":[{"name":"X","type":"string"}],)"
                          R"("changes":[{"op":"modify","new":["a"]}]})")
            << "não tem a lista \"old\"";
        QTest::newRow("delta wrong length")
            << QByteArray(R"({"fields":[{"name":"X","type":"string"}],)"
                          R"("changes":[{"op":"insert","new":["a","b"]}]})")
            << "tem 2 valores";
        // The message gives the number of the change, from 1, before the fault in the field.
        QTest::newRow("delta wrong type")
            << QByteArray(R"({"fields":[{"name":"Q","type":"integer"}],)"
                          R"("changes":[{"op":"delete","old":[1.5]}]})")
            << "Alteração 1: Valor inválido para o campo Q";
        // A faulty packet deep inside another value is still an error, and does not turn into a
        // plain map.
        QTest::newRow("inside an envelope")
            << QByteArray(R"({"ok":true,"data":[)") + f + R"([["A","x",1,null]]}]})"
            << "campo QT (integer) na linha 1";
        // One level past the default limit; depthLimit shows that 64 levels are accepted.
        QTest::newRow("too deep") << QByteArray(65, '[') + QByteArray(65, ']')
                                  << "limite de 64 níveis";
    }
    void decodeErrors()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        // Caught by hand because the message has to be read; a check that something was thrown
        // would let a wrong text pass.
        try {
            json::decode(text);
            QFAIL("no error");
        } catch (const CodecError& e) {
            QVERIFY2(e.text().contains(message), qPrintable(e.text()));
        }
    }

    // The same table read as it arrives, in pieces of a few sizes: the same errors.
    void streamedDecodeErrors_data() { decodeErrors_data(); }
    void streamedDecodeErrors()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        // Pieces of one byte split each token and each multi-byte letter; the last size gives the
        // whole text in one call.
        for (const qsizetype piece : {qsizetype(1), qsizetype(5), text.size() + 1}) {
            // A new decoder for each size, since an error leaves the one before unfinished.
            json::StreamDecoder stream;
            try {
                for (qsizetype at = 0; at < text.size(); at += piece)
                    stream.feed(std::string_view(text.constData() + at,
                                                 size_t(std::min(piece, text.size() - at))));
                // Some faults show only at the end, such as an empty text, so finish belongs
                // inside the try along with feed.
                stream.finish();
                QFAIL("no error");
            } catch (const CodecError& e) {
                QVERIFY2(e.text().contains(message), qPrintable(e.text()));
            }
        }
    }

    // Read as it arrives, a text gives the value the whole text gives, however it is cut:
    // packets among other values, rows over several batches, texts that look like the
    // structure inside strings, packets that are not written fields first.
    void streamedDecodeMatchesWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("piece");
        const QByteArray sample = json::encode(QVariant::fromValue(samplePacket()));
        Packet big({{QStringLiteral("T"), FieldType::String, 0},
                    {QStringLiteral("N"), FieldType::Float, 0},
                    {QStringLiteral("D"), FieldType::DateTime, 0}});
        // The strings hold a bracket, a comma and an opening bracket in a row, as between two
        // rows, so a reader that looks for row ends without minding quotes would cut them there.
        // Each seventh text is null.
        for (int r = 0; r < 60000; ++r)
            big.appendRow(
                {r % 7 ? QVariant(QStringLiteral("texto ],[\"%1\" \\ ☕").arg(r % 301)) : QVariant(),
                 r * 0.5, naiveDateTime(QDate(2026, 1, 1).addDays(r % 365))});
        const QByteArray bigText = json::encode(QVariant::fromValue(big)); // about 4 MB
        // The object in args has fields but no rows, so it must stay a map. In the result the
        // large packet stands between two small ones, so reading has to start again properly after
        // each.
        const QByteArray answer = R"({"args":["0001",{"fields":[],"x":1}],"result":{"data":[)" +
                                  sample + ',' + bigText + ',' + sample + R"(],"ok":true}})";
        // The largest piece, 16 MiB, is more than the longest text, which then arrives in a single
        // call.
        for (int piece : {1, 7, 16384, 1 << 24}) {
            // Byte by byte the large answer would take about four million calls, so it starts at
            // pieces of 7.
            if (piece > 1)
                QTest::addRow("answer, pieces of %d", piece) << answer << piece;
            QTest::addRow("sample, pieces of %d", piece) << sample << piece;
            // Spaces are allowed between any two tokens, and two of the strings are made of
            // brackets or quotes.
            QTest::addRow("spaced, pieces of %d", piece)
                << QByteArray(" { \"fields\" : [ {\"name\":\"A\",\"type\":\"string\"} ] , "
                              "\"rows\" : [ [ \"]\" ] , [null] ,[\"{\"] ] } ")
                << piece;
            QTest::addRow("rows first, pieces of %d", piece)
                << QByteArray(R"({"rows":[["a"]],"fields":[{"name":"A","type":"string"}]})")
                << piece;
            // The key reads as fields once unescaped, so the object is a packet although its text
            // does not contain that word.
            QTest::addRow("escaped key, pieces of %d", piece)
                << QByteArray(R"([{"fi\u0065lds":[{"name":"A","type":"string"}],"rows":[["a"]]}])")
                << piece;
            // A space inside the empty rows, and a value after the packet that must not be lost.
            QTest::addRow("empty rows, pieces of %d", piece)
                << QByteArray(R"([{"fields":[{"name":"A","type":"integer"}],"rows":[ ]},1])")
                << piece;
            // A string contains what looks like the start of rows, and the two fields lists belong
            // to objects without rows.
            QTest::addRow("no packet, pieces of %d", piece)
                << QByteArray("{\"fields\":[1],\"x\":\"\\\"rows\\\":[\",\"y\":{\"fields\":[]}}")
                << piece;
        }
    }
    void streamedDecodeMatchesWhole()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, piece);
        json::StreamDecoder stream;
        for (qsizetype at = 0; at < text.size(); at += piece)
            stream.feed(std::string_view(text.constData() + at,
                                         size_t(std::min<qsizetype>(piece, text.size() - at))));
        // Measured before finish and with the large packet fed, so rows already read must have
        // been let go: its text alone is far over this bound.
        QVERIFY(stream.text().size() < 64 * 1024); // the rows' text is not kept
        const QVariant streamed = stream.finish();
        // Compared as text, which covers the packets inside the value, their types and the order
        // of their rows.
        QCOMPARE(json::encode(streamed), json::encode(json::decode(text)));
        QVERIFY(stream.text().empty());
    }

    // The direct reader of rows in the codec's own form takes what the general reader
    // takes and gives the same values, and leaves anything else to it (so that it words
    // the same error): numbers at the edges of exact doubles and integers, every escape,
    // control characters and broken UTF-8, dates, spaces and faults in the structure.
    void directReaderMatchesGeneral_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QByteArray head = R"({"fields":[{"name":"S","type":"string"},)"
                                R"({"name":"F","type":"float"},{"name":"I","type":"integer"},)"
                                R"({"name":"D","type":"datetime"}],"rows":)";
        // Adds the closing brace, so a case gives just the rows; an unclosed list in one is thus
        // followed by a brace.
        const auto rows = [&](const char* name, const QByteArray& r) {
            QTest::newRow(name) << head + r + "}";
        };
        rows("plain", R"([["a",1.5,2,"2026-12-18T10:20:30"],[null,null,null,null],["",0,0,null]])");
        rows("empty rows", "[]");
        // Valid and invalid numbers together. 1e22 is the highest power of ten a double holds
        // exactly and 1e23 is not exact; 9007199254740993 is the first whole number a double
        // misses. 1e400 is too large for a double, and forms such as 01, .5 and +1 are not JSON.
        for (const char* f : {"-0",
                              "-0.0",
                              "0.1",
                              "1e22",
                              "1e23",
                              "1.5E-3",
                              "2.5e+2",
                              "5e-324",
                              "1.7976931348623157e308",
                              "9007199254740993",
                              "9007199254740992",
                              "12345678901234567890",
                              "0.30000000000000004",
                              "1.",
                              ".5",
                              "01",
                              "-",
                              "1e",
                              "1.5x",
                              "1e400",
                              "--1",
                              "+1"})
            QTest::addRow("float %s", f) << head + "[[\"a\"," + f + ",1,null]]}";
        // On either side of the limits of qint64: 9223372036854775807 fits and the next does not.
        // 2.0 and 1e2 are whole numbers in another form.
        for (const char* i : {"-0", "2.0", "1e2", "999999999999999999", "9223372036854775807",
                              "9223372036854775808", "-9223372036854775808", "01", "1.5", "-"})
            QTest::addRow("integer %s", i) << head + "[[\"a\",1," + i + ",null]]}";
        // Escapes good and bad, then raw bytes: a surrogate pair and its halves alone, too few or
        // wrong hex digits, an overlong form, an encoded surrogate and a code point above
        // U+10FFFF. The text ending in a backslash escapes the closing quote, so its string runs
        // on. Names are percent-encoded because the raw bytes would not print.
        for (const char* t :
             {R"(\"\\\/\b\f\n\r\t)", R"(\u00e9\u2603\u0041\u0000)", R"(\ud83d\ude00)", R"(\ud800)",
              R"(\udc00x)", R"(\x)", R"(\u12)", R"(\u12g4)", "\x01", "\x7f", "\xff", "\xc3",
              "\xc3\xa7", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf0\x9f\x98\x80",
              "ab\\", R"(a\"\u00e7 ao)"})
            QTest::addRow("string %s", QByteArray(t).toPercentEncoding("\\").constData())
                << head + "[[\"" + t + "\",1,1,null]]}";
        // One date has its hyphen escaped, so it is valid though not in plain form; another is
        // complete but followed by a control character.
        for (const char* d : {"2026-12-18", "2026-12-18T10:20:30.450", "2026-02-30",
                              R"(2026\u002d12-18)", "2026-12-18T10:20:30\x01"})
            QTest::addRow("date %s", d) << head + "[[\"a\",1,1,\"" + d + "\"]]}";
        // Spaces are valid JSON but not what the codec writes, so here the general reader's result
        // is expected, not an error.
        rows("space after comma", R"([["a", 1,1,null]])");
        rows("space between rows", R"([["a",1,1,null], ["b",1,1,null]])");
        rows("spaced empty rows", "[ ]");
        rows("missing comma", R"([["a" 1,1,null]])");
        rows("trailing comma", R"([["a",1,1,null],])");
        rows("short row", R"([["a",1,1]])");
        rows("long row", R"([["a",1,1,null,2]])");
        rows("row not a list", R"([{"a":1}])");
        rows("boolean", R"([[true,1,1,null]])");
        rows("nested", R"([[["a"],1,1,null]])");
        // A word cut short, and next one with a letter too many: matching the first four letters
        // of null is not enough.
        rows("nul atom", R"([[nul,1,1,null]])");
        rows("nullx", R"([[nullx,1,1,null]])");
        rows("unclosed", R"([["a",1,1,null])");
        // A value glued to a row's end, where a comma or the rows' end belongs.
        rows("stray value between rows", R"([["a",1,1,null]x,["b",1,1,null]])");
        rows("stray string between rows", R"([["a",1,1,null]"s",["b",1,1,null]])");
        rows("stray null between rows", R"([["a",1,1,null] null,["b",1,1,null]])");
        // White space after the value is allowed; the next case has a letter there, which is not.
        QTest::newRow("trailing space") << head + "[]}  \n";
        QTest::newRow("trailing text") << head + "[]} x";
        QTest::newRow("third member") << head + R"([],"x":1})";
        QTest::newRow("unclosed object") << head + "[]";
        // Works on a copy, as head is used again below; the one place changed is the space before
        // the list of fields.
        QTest::newRow("spaced head") << QByteArray(head).replace(":[", ": [") + "[]}";
        QTest::newRow("bad field") << QByteArray(R"({"fields":[{"name":"X","type":"blob"}],)"
                                                 R"("rows":[["a"]]})");
        // The bracket that closes the fields is missing, so rows appears where another field
        // should be.
        QTest::newRow("fields not closed")
            << QByteArray(R"({"fields":[{"name":"X","type":"string"},"rows":[["a"]]})");
        // Past 4,096 rows strings are shared: a broken copy after many good ones.
        QByteArray many = head + "[";
        // 5,000 rows with 50 different texts, enough to pass the point where sharing begins and to
        // repeat texts after it.
        for (int r = 0; r < 5000; ++r)
            many +=
                QByteArray(r ? "," : "") + "[\"Ação " + QByteArray::number(r % 50) + "\",1,1,null]";
        QTest::newRow("many rows") << many + "]}";
        // Ação takes 6 bytes in UTF-8. In the last row it becomes an A and a lead byte followed by
        // a space, which cannot continue a letter. The good text was added to the table before
        // this change.
        many.replace(many.lastIndexOf("Ação"), 6, "A\xc3");
        QTest::newRow("many rows, broken late") << many + "]}";
    }
    void directReaderMatchesGeneral()
    {
        QFETCH(QByteArray, text);
        // Small pieces put a cut inside numbers, escapes and letters; the last size gives the text
        // in one call.
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), text.size() + 1})
            compareReaders(text, piece);
    }

    // The same on the errors of the codec's table, and on random changes of a packet's text
    // (a byte changed, added or dropped), read whole and in pieces of random sizes.
    void directReaderOnErrors_data() { decodeErrors_data(); }
    void directReaderOnErrors()
    {
        // The message column is not read: decodeErrors checks the wording, and here it matters
        // only that both readers agree.
        QFETCH(QByteArray, text);
        compareReaders(text, 5);
    }
    void directReaderOnChangedTexts()
    {
        Packet p({{QStringLiteral("S"), FieldType::String, 0},
                  {QStringLiteral("F"), FieldType::Float, 0},
                  {QStringLiteral("I"), FieldType::Integer, 0},
                  {QStringLiteral("D"), FieldType::DateTime, 0}});
        const QStringList texts{QStringLiteral("Ação"), QStringLiteral("x\\"),
                                QStringLiteral("\"q\" ☕"), QStringLiteral("0001"), QString()};
        // More than 4,096 rows, so shared strings are in use as well. Nulls come at each eleventh
        // row, and floats and integers begin below zero.
        for (int r = 0; r < 4500; ++r)
            p.appendRow(
                {r % 11 ? QVariant(texts[r % texts.size()] + QString::number(r % 97)) : QVariant(),
                 r * 0.25 - 300, qint64(r) * 7919 - 10000,
                 naiveDateTime(QDate(2026, 1, 1).addDays(r % 365), QTime(r % 24, 5))});
        const QByteArray text = json::encodePacket(p); // under 1 MiB: one batch of rows
        // The unchanged text comes first: if the readers differ here, the differences below do not
        // come from the changes.
        QCOMPARE(wholeOutcome(text, true), wholeOutcome(text, false));
        const QByteArray bytes("\"\\ ,[]{}n0123456789.eE-+:u\x01\xff\xc3", 28);
        // A fixed seed: the standard defines this generator's output, so a failure comes back on
        // the next run.
        std::mt19937 rng(2812);
        for (int i = 0; i < 150; ++i) {
            // Each round starts from the good text, so a text has one change and not the sum of
            // those before it.
            QByteArray changed = text;
            // Always below the size, as the text is not empty; so replacing, inserting and
            // removing all stay within it.
            const qsizetype at = qsizetype(rng() % size_t(text.size()));
            const char byte = bytes[qsizetype(rng() % size_t(bytes.size()))];
            switch (rng() % 3) {
            case 0:
                changed[at] = byte;
                break;
            case 1:
                changed.insert(at, byte);
                break;
            default:
                changed.remove(at, 1);
            }
            // A power of two from 1 to 65,536 bytes.
            const qsizetype piece = qsizetype(1) << (rng() % 17);
            compareReaders(changed, piece);
            // A failure inside compareReaders does not end this loop, so the change is printed
            // here, with what is needed to make it again. Later rounds print too, once one has
            // failed.
            if (QTest::currentTestFailed())
                qWarning() << "change at" << at << "byte" << int(byte) << "piece" << piece;
        }
    }

    // Cut short, a text is an error, never a value; the kept text can lose a part before
    // a packet (the client drops arguments it recognises) and still read.
    void streamedDecodeCutAndErased()
    {
        const QByteArray packet = json::encode(QVariant::fromValue(samplePacket()));
        const QByteArray text = "{\"args\":[1,2],\"result\":" + packet + '}';
        // The cuts fall at the start of the packet, inside its last row, and just before the final
        // brace, where the packet is complete but the object around it is not.
        for (const qsizetype cut : {qsizetype(30), text.size() - 20, text.size() - 1}) {
            json::StreamDecoder stream;
            // Outside the check on purpose: a text that has merely stopped is no error until
            // finish says that no more will come.
            stream.feed(std::string_view(text.constData(), size_t(cut)));
            QVERIFY_THROWS_EXCEPTION(CodecError, stream.finish());
        }
        json::StreamDecoder stream;
        stream.feed(std::string_view(text.constData(), size_t(text.size())));
        // What stands before the packet is still in the kept text, character for character, so its
        // places can be counted.
        QCOMPARE(stream.text().substr(0, 14), std::string("{\"args\":[1,2],"));
        // Removes the 13 characters of the args member and its comma, and leaves the opening
        // brace, so the rest is still an object.
        stream.erase(1, 13);
        const QVariantMap m = stream.finish().toMap();
        QCOMPARE(m.keys(), QStringList{QStringLiteral("result")});
        compareRows(m.value(QStringLiteral("result")).value<Packet>(), samplePacket());
        // A packet with more members than its two cannot be read as it arrives.
        json::StreamDecoder third;
        // The error comes from feed itself. The whole text given to decode would be a plain map,
        // but here the packet was already being read when the third member came.
        QVERIFY_THROWS_EXCEPTION(CodecError, third.feed(R"({"fields":[],"rows":[],"x":1})"));
    }

    // Any JSON writer may escape a member's name; "n\u0061me" is "name".
    void escapedMemberNames()
    {
        const QByteArray plain = R"({"fields":[{"name":"CD","type":"string","size":4},)"
                                 R"({"name":"QT","type":"integer"}],"rows":[["A",1],["B",2]]})";
        // The same packet with a letter escaped in several names: in both top-level keys and in
        // the name, type and size of a field. Some names stay plain, so both forms occur side by
        // side.
        const QByteArray escaped =
            R"({"fi\u0065lds":[{"n\u0061me":"CD","typ\u0065":"string","\u0073ize":4},)"
            R"({"\u006eame":"QT","type":"integer"}],"r\u006fws":[["A",1],["B",2]]})";
        compareRows(json::decodePacket(std::string_view(plain.constData(), plain.size())),
                    json::decodePacket(std::string_view(escaped.constData(), escaped.size())));
        // The generic reader must know the object for a packet from its unescaped keys; otherwise
        // this would be a map and the count 0.
        QCOMPARE(json::decode(escaped).value<Packet>().rowCount(), 2);

        // Escaped here are the key changes and a field's name.
        const QByteArray delta = R"({"fields":[{"n\u0061me":"X","type":"string"}],)"
                                 R"("ch\u0061nges":[{"op":"insert","new":["a"]}]})";
        const Delta d = json::decodeDelta(std::string_view(delta.constData(), delta.size()));
        QCOMPARE(d.fields.size(), 1);
        QCOMPARE(d.fields.at(0).name, QStringLiteral("X"));
        QCOMPARE(d.changes.size(), 1);
    }

    void depthLimit()
    {
        const QByteArray at64 = QByteArray(64, '[') + QByteArray(64, ']');
        QCOMPARE(json::decode(at64).metaType().id(), QMetaType::QVariantList);
        // With a limit of 1, two levels are refused; the next line shows that one level passes, so
        // the limit itself is included.
        QVERIFY_THROWS_EXCEPTION(CodecError, json::decode(QByteArray("[[1]]"), 1));
        QCOMPARE(json::decode(QByteArray("[1]"), 1).toList().size(), 1);
        // However much a caller allows, the reader's own bound stops runaway nesting.
        try {
            // The caller allows 5,000 levels and the text has 2,000, so the caller's limit cannot
            // be what refuses it. The message checked differs from that of the 64-level limit for
            // the same reason.
            json::decode(QByteArray(2000, '[') + QByteArray(2000, ']'), 5000);
            QFAIL("no error");
        } catch (const CodecError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("aninhamento profundo")),
                     qPrintable(e.text()));
        }
    }

    void decodePacketNeedsPacket_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The texts of this table are valid JSON, so what is refused is their shape: a list, a
        // delta, and an object with a key too many.
        QTest::newRow("list") << QByteArray("[]");
        QTest::newRow("delta") << QByteArray(R"({"fields":[],"changes":[]})");
        QTest::newRow("extra key") << QByteArray(R"({"fields":[],"rows":[],"x":1})");
    }
    void decodePacketNeedsPacket()
    {
        QFETCH(QByteArray, text);
        // decodePacket throws where decode would give the value as it is: its caller gets a packet
        // or an error.
        QVERIFY_THROWS_EXCEPTION(CodecError, json::decodePacket(text.toStdString()));
        // An object that is not exactly a packet stays a plain map.
        if (text.contains("\"x\""))
            QCOMPARE(json::decode(text).metaType().id(), QMetaType::QVariantMap);
    }

    void mapKeysInMapOrder()
    {
        // Given as b, a and written as a, b: a QVariantMap keeps its keys sorted, which makes the
        // text of a value independent of the order of insertion.
        const QVariantMap m{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}};
        QCOMPARE(json::encode(m), QByteArray(R"({"a":2,"b":1})"));
    }
};

// Runs the tests with a core application and no display. The include after it is needed because
// the class with Q_OBJECT is in a source file, so its generated code has to be compiled here.
QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"

// Report definitions and query text without painting: lists split into bound values, the
// SQL made ready, definitions refused with their cause, and advsale-report's command line
// on a real SQLite database.

#include "reportfixture.h"

#include "reportdefinition.h"
#include "reportformat.h"
#include "reportquery.h"

#include <QProcess>
#include <QtTest>

using namespace adv;

namespace {

// Parses one definition that the query tests share and returns it by value, so a test may change
// its copy. It has query text under "default" and "QPSQL" only; a driver without its own entry, as
// "QSQLITE" here, gets "default".
ReportDefinition sample()
{
    // The array under "default" is joined with newlines into one statement. P_NAO and P_COMENTARIO
    // are not declared as parameters: if the scanner took a name inside a quote or a comment for a
    // mark, preparing the query would be refused instead of giving the expected text.
    return parseReportDefinition(R"({
        "code": "T1", "title": "Teste",
        "parameters": [
          {"name": "P_FILI", "type": "list", "label": "Filiais", "width": 4},
          {"name": "P_DIA", "type": "date", "label": "Dia"},
          {"name": "P_NOME", "type": "string"}
        ],
        "query": {
          "default": ["SELECT A FROM T WHERE {T.CDFILIAL IN :P_FILI} AND D = :P_DIA",
                      "AND B = ':P_NAO' AND C = :P_NOME -- :P_COMENTARIO", "AND X::text = 'a'"],
          "QPSQL": "SELECT 1 WHERE :P_DIA IS NOT NULL AND {F IN :P_FILI}"
        },
        "columns": [{"field": "a", "type": "number"}]
    })",
                                 QStringLiteral("teste"));
}

// Gives a value for each parameter of sample(); only the branch list varies. The name p_dia is in
// lower case on purpose of matching P_DIA without regard to case, and P_NOME carries a quote, a
// semicolon and a comment mark that must come out as a bound value, not as SQL.
TReportParams sampleParams(const QString& list)
{
    return {{QStringLiteral("P_FILI"), list},
            {QStringLiteral("p_dia"), QDateTime(QDate(2026, 12, 18), QTime(0, 0))},
            {QStringLiteral("P_NOME"), QStringLiteral("x'); DROP TABLE T; --")}};
}

} // namespace

// Qt Test runs each private slot as a test and calls it once per row of the slot with the same
// name plus _data. A row's columns are fetched by name, so a QFETCH variable must match the name
// and type given to addColumn.
class TstReportDefinition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lists_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("items");
        // Both this row and "nothing picked" expect no items; only the flag tells "everything"
        // from "nothing", so callers can't go by an empty list alone.
        QTest::newRow("all") << "T" << true << QStringList{};
        QTest::newRow("one code") << "0001" << false << QStringList{"0001"};
        QTest::newRow("pick string") << "_0001_0002_" << false << QStringList{"0001", "0002"};
        QTest::newRow("without lead") << "0001_0002_" << false << QStringList{"0001", "0002"};
        // With a width of 4, the first piece "S0001" is one character too long, so its lead
        // character goes and "0001" stays, as it does with a leading underscore.
        QTest::newRow("other lead character")
            << "S0001_0002_" << false << QStringList{"0001", "0002"};
        QTest::newRow("repeats dropped")
            << "0001_0001_0002_" << false << QStringList{"0001", "0002"};
        QTest::newRow("last without _") << "_0001_0002" << false << QStringList{"0001", "0002"};
        QTest::newRow("nothing picked") << "_" << false << QStringList{};
    }
    void lists()
    {
        QFETCH(QString, value);
        QFETCH(bool, all);
        QFETCH(QStringList, items);
        ReportParamDef p;
        p.type = ReportParamType::List;
        p.width = 4;
        // Starts false, so a true value can only have been set by splitListValue. The call must
        // come before the comparison of the flag, as it fills it in.
        bool isAll = false;
        QCOMPARE(splitListValue(p, value, &isAll), items);
        QCOMPARE(isAll, all);
    }

    // Values are bound, lists expand to one mark each, "T" to a true condition; quoted
    // text, comments and casts are left alone.
    void preparedText()
    {
        const ReportDefinition d = sample();
        // "QSQLITE" has no text of its own in sample(), so "default" is used. The two codes turn
        // {T.CDFILIAL IN :P_FILI} into (T.CDFILIAL IN (?, ?)), braces becoming parentheses.
        PreparedReportQuery q = prepareReportQuery(d, sampleParams("_0001_0002_"), "QSQLITE");
        // The blank before the second line break was in front of the removed comment; the comment
        // goes but its newline stays, or the next AND would run into the line above. The double
        // colon of X::text doesn't start a parameter.
        QCOMPARE(q.text, QStringLiteral("SELECT A FROM T WHERE (T.CDFILIAL IN (?, ?)) AND D = ?\n"
                                        "AND B = ':P_NAO' AND C = ? \nAND X::text = 'a'"));
        // Marks are positional, so the values must follow the order of the marks in the text: two
        // branches, the day, the name. The QDateTime at midnight is bound as the text 2026-12-18.
        QCOMPARE(q.values, (QVariantList{"0001", "0002", "2026-12-18", "x'); DROP TABLE T; --"}));
        // Here "QPSQL" has its own text. "T" adds a condition but no mark, and P_NOME isn't used
        // in this text, so the day is the one value left to bind.
        q = prepareReportQuery(d, sampleParams("T"), "QPSQL");
        QCOMPARE(q.text, QStringLiteral("SELECT 1 WHERE ? IS NOT NULL AND (1 = 1)"));
        QCOMPARE(q.values, QVariantList{"2026-12-18"});
    }

    // Two lists that go together: pairs when both are lists of the same length.
    void pairedLists_data()
    {
        QTest::addColumn<QString>("branches");
        QTest::addColumn<QString>("clients");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("values");
        // Items are matched by position: (0001, C1), (0002, C2), (0001, C1). The third pair
        // repeats the first, so two pairs and four values remain, each pair's branch before its
        // client.
        QTest::newRow("pairs") << "0001_0002_0001_"
                               << "C1_C2_C1_"
                               << "((B = ? AND C = ?) OR (B = ? AND C = ?))"
                               << QVariantList{"0001", "C1", "0002", "C2"};
        // "T" has no items to pair, so each list becomes a condition of its own: the branch side
        // is 1 = 1 with no value, and the client side keeps its IN.
        QTest::newRow("all branches") << "T"
                                      << "C1_"
                                      << "((1 = 1) AND (C IN (?)))" << QVariantList{"C1"};
        // One branch against two clients can't be paired by position, so the conditions are joined
        // with AND and the branch applies to both clients. Values run through the first list, then
        // the second.
        QTest::newRow("one branch")
            << "0001"
            << "C1_C2_"
            << "((B IN (?)) AND (C IN (?, ?)))" << QVariantList{"0001", "C1", "C2"};
    }
    void pairedLists()
    {
        QFETCH(QString, branches);
        QFETCH(QString, clients);
        QFETCH(QString, text);
        QFETCH(QVariantList, values);
        ReportDefinition d = sample();
        ReportParamDef c;
        c.name = QStringLiteral("P_CLI");
        c.type = ReportParamType::List;
        d.params << c;
        // Columns and parameters match by position inside the braces: B goes with P_FILI and C
        // with P_CLI. Changing "default" is enough, because the query is prepared for "QSQLITE",
        // which has no entry.
        d.sql[QStringLiteral("default")] = QStringLiteral("{B, C IN :P_FILI, :P_CLI}");
        TReportParams params = sampleParams(branches);
        // sampleParams knows only the three parameters of sample(), so the value for the added
        // P_CLI has to be appended here.
        params.append({QStringLiteral("P_CLI"), clients});
        const PreparedReportQuery q = prepareReportQuery(d, params, "QSQLITE");
        QCOMPARE(q.text, text);
        QCOMPARE(q.values, values);
    }

    // Each message is compared whole, so it fixes the parameter's name, its label in parentheses
    // and the rejected value as typed.
    void refusedParams_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("unset") << "P_DIA" << QVariant()
                               << "Parâmetro P_DIA (Dia) do relatório: não informado.";
        QTest::newRow("bad date") << "P_DIA" << QVariant("18/12/2026")
                                  << "Parâmetro P_DIA (Dia) do relatório: '18/12/2026' não é uma "
                                     "data válida (use AAAA-MM-DD).";
        // An underscore alone is a list with nothing picked. It is refused rather than read as
        // "all", which would widen the report to every branch.
        QTest::newRow("empty list") << "P_FILI" << QVariant("_")
                                    << "Parâmetro P_FILI (Filiais) do relatório: a lista '_' não "
                                       "tem nenhum item (use \"T\" para todos).";
    }
    void refusedParams()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        // Starts from values that are accepted, so the one replaced below is the cause of the
        // refusal.
        TReportParams params = sampleParams("T");
        // The pointer leads into params, so the assignment changes the list handed to
        // prepareReportQuery. It is used without a null check: a new row must name a parameter
        // that sampleParams contains.
        ParamByName(params, name)->value = value;
        try {
            prepareReportQuery(sample(), params, "QSQLITE");
            QFAIL("accepted");
        } catch (const Error& e) {
            QCOMPARE(e.text(), message);
        }
    }

    // The cause is a fragment searched for within the message, after a fixed opening that names
    // the source. Rows stay valid when wording around the fragment changes.
    void badDefinitions_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("cause");
        QTest::newRow("not JSON") << QByteArray("{") << "(posição";
        QTest::newRow("no query") << QByteArray(R"({"title": "x", "columns": [{"field": "A"}]})")
                                  << "falta \"query\"";
        QTest::newRow("no columns")
            << QByteArray(R"({"title": "x", "query": {"default": "SELECT 1"}})")
            << "não tem colunas";
        // Column A gives no type, and a column without one doesn't count as numeric, so it can't
        // be totalled.
        QTest::newRow("total of a text column")
            << QByteArray(R"({"title": "x", "query": {"default": "SELECT 1"},
                             "columns": [{"field": "A"}], "totals": {"fields": ["A"]}})")
            << "o total de A precisa de uma coluna numérica";
        const QString onlySelect = QStringLiteral("deve ser um único SELECT");
        // RETURNING makes an UPDATE give back rows like a query, so having a result set is not
        // enough to be accepted.
        QTest::newRow("update returning")
            << QByteArray(
                   R"({"title": "x", "query": {"default": "UPDATE VENDAANTEC SET QTREFEICAO = 0 RETURNING *"},
                             "columns": [{"field": "A"}]})")
            << onlySelect;
        // The text starts with a valid SELECT; the refusal comes from what follows the semicolon,
        // so looking at the first word alone would let it through.
        QTest::newRow("a second statement")
            << QByteArray(
                   R"({"title": "x", "query": {"default": "SELECT 1 AS A; DELETE FROM VENDAANTEC"},
                             "columns": [{"field": "A"}]})")
            << onlySelect;
        // "default" is valid here. The text for each driver is checked when the definition is
        // parsed, whichever driver will run it, and the message names the offending key.
        QTest::newRow("attach, for one driver")
            << QByteArray(
                   R"({"title": "x", "query": {"default": "SELECT 1 AS A", "QSQLITE": "ATTACH 'x.db' AS x"},
                             "columns": [{"field": "A"}]})")
            << "a consulta \"QSQLITE\" deve ser um único SELECT";
        // The word SELECT stands only inside the comment, so comments must be skipped before the
        // first word is judged.
        QTest::newRow("pragma behind a comment")
            << QByteArray(
                   R"({"title": "x", "query": {"default": "/* SELECT */ PRAGMA query_only = 0"},
                             "columns": [{"field": "A"}]})")
            << onlySelect;
        QTest::newRow("unknown type")
            << QByteArray(R"({"title": "x", "query": {"default": "SELECT 1"},
                             "parameters": [{"name": "P", "type": "blob"}], "columns": [{"field": "A"}]})")
            << "tipo de parâmetro desconhecido \"blob\"";
    }
    void badDefinitions()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, cause);
        try {
            parseReportDefinition(json, QStringLiteral("R.json"));
            QFAIL("accepted");
        } catch (const ReportDefinitionError& e) {
            // A definition that was read but is invalid must not be reported as missing.
            QVERIFY(!e.missing());
            QVERIFY2(e.text().startsWith(
                         QStringLiteral("Definição de relatório inválida em 'R.json': ")) &&
                         e.text().contains(cause),
                     qPrintable(e.text()));
        }
    }

    // The shipped definition in English: every text a page, the sheet or the header shows
    // comes from its English table; in Portuguese (and in a language it has no table for)
    // the texts stay as written.
    void textsInEnglish()
    {
        const ReportDefinition pt =
            loadReportDefinition(QStringLiteral("ZEL042"), QStringLiteral(ADVSALE_REPORTS_DIR));
        // localizedReport returns a new definition and leaves pt as it was, which lets the two be
        // compared text by text below.
        const ReportDefinition en = localizedReport(pt, QStringLiteral("en"));
        QCOMPARE(en.title, QStringLiteral("Advance Sale Control"));
        QStringList left; // texts still as the Portuguese definition writes them
        // Collects a text that is the same in both definitions; empty ones have nothing to
        // translate. A word spelled alike in Portuguese and English would also be collected, so
        // adding one to the definition fails this test.
        auto check = [&](const QString& written, const QString& shown) {
            if (!written.isEmpty() && written == shown)
                left << written;
        };
        // These loops use the index of pt in en as well: a translation replaces texts in place and
        // must keep the number and order of lines, groups, columns and parameters.
        for (qsizetype i = 0; i < pt.header.size(); ++i)
            check(pt.header[i], en.header[i]);
        for (qsizetype i = 0; i < pt.groups.size(); ++i) {
            check(pt.groups[i].header, en.groups[i].header);
            check(pt.groups[i].footer, en.groups[i].footer);
        }
        for (qsizetype i = 0; i < pt.columns.size(); ++i)
            check(pt.columns[i].title, en.columns[i].title);
        for (qsizetype i = 0; i < pt.exportColumns.size(); ++i)
            check(pt.exportColumns[i].title, en.exportColumns[i].title);
        check(pt.totalText, en.totalText);
        for (qsizetype i = 0; i < pt.params.size(); ++i) {
            check(pt.params[i].label, en.params[i].label);
            check(pt.params[i].allText, en.params[i].allText);
        }
        // Checked once at the end, so a failure lists all the untranslated texts together.
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(" | "))));
        QCOMPARE(en.exportColumns.first().title, QStringLiteral("Branch")); // the CSV header
        QCOMPARE(localizedReport(pt, QStringLiteral("pt")).title, pt.title);
        QCOMPARE(localizedReport(pt, QStringLiteral("fr")).header, pt.header);

        // A wrong entry in a language table, here the key "x" with a number as its value, must
        // stop the parsing and not be passed over.
        QVERIFY_THROWS_EXCEPTION(
            ReportDefinitionError,
            parseReportDefinition(R"({"title": "x", "query": {"default": "SELECT 1"},
                                     "columns": [{"field": "A"}], "texts": {"en": {"x": 1}}})",
                                  QStringLiteral("R.json")));
    }

    // Reading statements pass, with comments, parentheses, quoted semicolons and one ';' at
    // the end.
    void readingQueriesAccepted()
    {
        // Covers a leading comment with lower-case select, an outer parenthesis, a WITH clause,
        // and semicolons inside a string or a comment, which don't end the statement.
        for (const char* sql :
             {"SELECT 1 AS A", " -- x\n  select 1 AS A;  ", "(SELECT 'a;b' AS A)",
              "WITH t AS (SELECT 1 AS A) SELECT A FROM t", "SELECT 1 AS A /* ; */ ; -- fim"}) {
            // Lets Qt escape the SQL, such as the newline in the second text. A JSON document is
            // written here from an array, so ["SELECT 1 AS A"] loses its first and last character,
            // leaving the quoted string to put after "default".
            const QByteArray json = QByteArray(R"({"title": "x", "query": {"default": )") +
                                    QJsonDocument(QJsonArray{QString::fromUtf8(sql)})
                                        .toJson(QJsonDocument::Compact)
                                        .mid(1)
                                        .chopped(1) +
                                    R"(}, "columns": [{"field": "A"}]})";
            try {
                parseReportDefinition(json, QStringLiteral("R.json"));
            } catch (const Error& e) {
                QFAIL(qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), e.text())));
            }
        }
    }

    // A cell's text straight from its integer, real or UTF-8 text reads as the general path
    // writes it from the value, and the common values take the straight path.
    void cellTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QVariant>("value"); // as a database gives it
        QTest::addColumn<bool>("straight");
        const int text = int(ReportValueType::Text), number = int(ReportValueType::Number),
                  date = int(ReportValueType::Date), dateTime = int(ReportValueType::DateTime);
        // Forces the 64-bit type. A plain int in a QVariant has another type id, and cellTexts
        // would then build a text cell instead of an integer one.
        const auto n = [](qlonglong v) { return QVariant(v); };
        QTest::newRow("zero") << number << -1 << n(0) << true;
        QTest::newRow("small") << number << -1 << n(7) << true;
        QTest::newRow("negative") << number << -1 << n(-7) << true;
        QTest::newRow("below a thousand") << number << -1 << n(999) << true;
        QTest::newRow("a thousand") << number << -1 << n(1000) << true;
        QTest::newRow("negative millions") << number << -1 << n(-1234567) << true;
        QTest::newRow("large") << number << 0 << n(123456789012) << true;
        QTest::newRow("two decimals") << number << 2 << n(-12345) << true;
        // A real with no fraction can be written by way of its integer, so it goes straight; 5.5
        // in the next row can't.
        QTest::newRow("whole real") << number << 1 << QVariant(10.0) << true;
        QTest::newRow("real with a fraction") << number << -1 << QVariant(5.5) << false;
        // Negative zero is whole and equals 0, but carries a sign that an integer would lose, so
        // it is left to the general path.
        QTest::newRow("negative zero") << number << 2 << QVariant(-0.0) << false;
        // This is 2^53 + 1, which no double holds exactly. The general path goes through a double,
        // so digits written from the integer could differ from it.
        QTest::newRow("beyond doubles' integers") << number << -1 << n(9007199254740993) << false;
        QTest::newRow("number as text") << number << -1 << QVariant("12") << false;
        QTest::newRow("text") << text << -1 << QVariant("Açaí; Cia \"Boa\"") << true;
        QTest::newRow("integer as text") << text << -1 << n(-15) << true;
        QTest::newRow("real as text") << text << -1 << QVariant(0.1 + 0.2) << false;
        QTest::newRow("date") << date << -1 << QVariant("2026-12-01") << true;
        // The time is cut off for a date column, and this still counts as straight.
        QTest::newRow("date of a date-time")
            << date << -1 << QVariant("2026-12-01T10:20:30") << true;
        // Has the right shape, but February has no day 30: the straight path must check the
        // calendar, not only digits and dashes.
        QTest::newRow("no such day") << date << -1 << QVariant("2026-02-30") << false;
        QTest::newRow("year before 1000") << date << -1 << QVariant("0999-01-01") << false;
        QTest::newRow("spaced") << date << -1 << QVariant(" 2026-12-01") << false;
        QTest::newRow("date-time") << dateTime << -1 << QVariant("2026-12-01 10:20") << true;
        QTest::newRow("date-time with seconds")
            << dateTime << -1 << QVariant("2026-12-01T23:59:59.5") << true;
        QTest::newRow("date-time of a date") << dateTime << -1 << QVariant("2026-12-01") << true;
        // A null that still has a type, QString here, as opposed to an empty QVariant.
        QTest::newRow("null") << number << -1 << QVariant(QMetaType::fromType<QString>()) << true;
    }
    void cellTexts()
    {
        QFETCH(int, type);
        QFETCH(int, decimals);
        QFETCH(QVariant, value);
        QFETCH(bool, straight);
        ReportColumnDef column;
        column.type = ReportValueType(type);
        column.decimals = decimals;
        ReportCell cell;
        const QByteArray utf8 = value.toString().toUtf8();
        // Tested first: a null of type QString would otherwise reach the last branch and become an
        // empty text cell.
        if (value.isNull()) {
            cell.kind = ReportCell::Kind::Null;
        } else if (value.typeId() == QMetaType::LongLong) {
            cell.kind = ReportCell::Kind::Integer;
            cell.integer = value.toLongLong();
        } else if (value.typeId() == QMetaType::Double) {
            cell.kind = ReportCell::Kind::Real;
            cell.real = value.toDouble();
        } else {
            cell.kind = ReportCell::Kind::Text;
            cell.text = utf8;
        }
        for (const bool grouped : {true, false}) {
            // The "x" shows that text is appended to what is already there, and that a refused
            // cell leaves the string untouched, so a caller can fall back to the general path.
            std::string out = "x";
            QCOMPARE(appendReportCellText(out, column, cell, grouped), straight);
            if (!straight) {
                QCOMPARE(out, std::string("x"));
                continue;
            }
            // reportCellText takes no grouping flag, so a number without grouping is compared with
            // reportNumber instead. Nulls and other types don't depend on grouping and use
            // reportCellText in both rounds.
            const QString general =
                column.type == ReportValueType::Number && !grouped && !value.isNull()
                    ? reportNumber(value.toDouble(), decimals, false)
                    : reportCellText(column, value);
            QCOMPARE(QString::fromStdString(out.substr(1)), general);
        }
    }

    // The query may only use what the definition declares.
    void undeclaredParameter()
    {
        // The changed text uses P_OUTRO, which sample() doesn't declare; the values passed are
        // otherwise complete, so the name alone causes the error.
        ReportDefinition d = sample();
        d.sql[QStringLiteral("default")] = QStringLiteral("SELECT :P_OUTRO");
        QVERIFY_THROWS_EXCEPTION(Error, prepareReportQuery(d, sampleParams("T"), "QSQLITE"));
    }

    // The rows expect exit status 0 for a written file, 1 for a refused value, operator or report,
    // and 2 for options that contradict each other. An @ stands for the temporary directory, known
    // only when the row runs.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output"); // stdout on success, else the first line of stderr
        // Order matters: ok.mid(0, 8) below keeps the first four option and value pairs, which
        // drops P_DTFIN. That parameter must stay last.
        const QStringList ok{"--param", "P_CDFILIAL=T",         "--param", "P_CDCLIENTE=T",
                             "--param", "P_CDSERVFILI=_00010_", "--param", "P_DTINICIO=2026-12-01",
                             "--param", "P_DTFIN=2026-12-03"};
        QTest::newRow("csv") << ok + QStringList{"--csv", "@out.csv"} << 0
                             << "ZEL042: 3 linha(s) em @out.csv";
        QTest::newRow("pdf") << ok + QStringList{"--pdf", "@out.pdf"} << 0
                             << "ZEL042: 3 linha(s), 1 página(s) em @out.pdf";
        QTest::newRow("missing parameter")
            << ok.mid(0, 8) + QStringList{"--xlsx", "@out.xlsx"} << 1
            << "Parâmetro P_DTFIN (Data final) não informado: use --param P_DTFIN=VALOR.";
        QTest::newRow("bad date")
            << ok.mid(0, 8) + QStringList{"--param", "P_DTFIN=31/12/2026", "--csv", "@o.csv"} << 1
            << "Parâmetro P_DTFIN (Data final) do relatório: '31/12/2026' não é uma data válida "
               "(use AAAA-MM-DD).";
        // The message lists the parameters of the shipped ZEL042 in their order, so adding,
        // renaming or moving one there needs a change here.
        QTest::newRow("unknown parameter")
            << ok + QStringList{"--param", "P_X=1", "--csv", "@o.csv"} << 1
            << "O relatório ZEL042 não tem o parâmetro P_X (parâmetros: P_CDFILIAL, P_CDCLIENTE, "
               "P_CDSERVFILI, P_DTINICIO, P_DTFIN, P_FILIAIS_OPERADOR).";
        // The parameter is declared, as the list in the row above shows, yet it can't be set by
        // hand, or a caller could choose branches beyond the operator's own.
        QTest::newRow("the operator's branches come from --operator")
            << ok + QStringList{"--param", "P_FILIAIS_OPERADOR=T", "--csv", "@o.csv"} << 1
            << "O parâmetro P_FILIAIS_OPERADOR vem do operador e não pode ser informado (use "
               "--operator).";
        // The operator is stored as NINGUEM without branches, and typed in lower case.
        // P_CDFILIAL=T means all branches within the operator's, here none, and an empty result is
        // still a success.
        QTest::newRow("an operator that may use no branch")
            << ok + QStringList{"--operator", "ninguem", "--csv", "@none.csv"} << 0
            << "ZEL042: 0 linha(s) em @none.csv";
        QTest::newRow("an unknown operator")
            << ok + QStringList{"--operator", "fantasma", "--csv", "@none.csv"} << 1
            << "Operador FANTASMA não cadastrado.";
        QTest::newRow("two outputs") << ok + QStringList{"--csv", "@a", "--pdf", "@b"} << 2
                                     << "Informe uma única saída: --pdf, --xlsx ou --csv.";
        // No parameters are given: the missing definition has to be reported before any of them is
        // asked for. The code ZEL999 isn't in the row but is chosen in commandLine by this row's
        // name, so the two must change together.
        QTest::newRow("no such report")
            << QStringList{"--csv", "@o.csv"} << 1
            << QStringLiteral("O arquivo contendo a definição do relatório de código 'ZEL999' não "
                              "foi encontrado no diretório '%1'.")
                   .arg(QStringLiteral(ADVSALE_REPORTS_DIR));
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, output);
        // Filled before the tool starts, because the tool is a separate process that opens the
        // database by the name passed to --db.
        advtest::ReportDatabase db(false);
        db.fill();
        fixtures::addOperator(db.db(), QStringLiteral("NINGUEM"), QStringLiteral("Sem filial"), {});
        QTemporaryDir dir;
        for (QString& a : args)
            a.replace(QLatin1Char('@'), dir.path() + QLatin1Char('/'));
        output.replace(QLatin1Char('@'), dir.path() + QLatin1Char('/'));
        const QString code = QTest::currentDataTag() == QLatin1String("no such report")
                                 ? QStringLiteral("ZEL999")
                                 : QStringLiteral("ZEL042");
        QProcess p;
        p.start(QStringLiteral(ADVSALE_REPORT_TOOL),
                QStringList{code, "--db", db.db(), "--reports", ADVSALE_REPORTS_DIR} + args);
        // False if the tool didn't start or took over 30 seconds; the exit code below has meaning
        // only after this passes.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), status);
        // Only the stream that matters for the expected status is read, and only its first line is
        // compared, so further lines don't fail the row.
        const QString out =
            QString::fromUtf8(status == 0 ? p.readAllStandardOutput() : p.readAllStandardError());
        QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), output);
    }

    // --language en: the sheet's headers from the definition's English table.
    void commandLineInEnglish()
    {
        advtest::ReportDatabase db(false);
        db.fill();
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("en.csv"));
        QProcess p;
        p.start(QStringLiteral(ADVSALE_REPORT_TOOL),
                QStringList{"ZEL042", "--db", db.db(), "--reports", ADVSALE_REPORTS_DIR,
                            "--language", "en", "--param", "P_CDFILIAL=T", "--param",
                            "P_CDCLIENTE=T", "--param", "P_CDSERVFILI=T", "--param",
                            "P_DTINICIO=2026-12-01", "--param", "P_DTFIN=2026-12-03", "--csv",
                            csv});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Drops the line ending. Only the end of the line is compared, so something written before
        // the first title, such as a byte order mark, doesn't fail the test.
        const QString header = QString::fromUtf8(file.readLine()).trimmed();
        QVERIFY2(header.endsWith(QStringLiteral("Branch;Branch name;Client;Corporate name;Service;"
                                                "Service name;Date;Meals;Invoice")),
                 qPrintable(header));
    }
};

// Supplies main, which runs the slots. The moc file is included after it because a class with
// Q_OBJECT declared in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TstReportDefinition)
#include "tst_reportdefinition.moc"

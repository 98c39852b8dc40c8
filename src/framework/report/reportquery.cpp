/*
 * Turns a report definition and its parameter values into a running, forward-only query. Values
 * are checked against their declared types, then one scan of the SQL text replaces each parameter
 * by placeholders and queues the values in the same order. ReportRows joins the steps: check,
 * prepare, make the connection read-only, run through SQLite's API or Qt; next() then moves the
 * row that value() and cell() read. Context parameters come from a mutex-guarded table shared by
 * the process, and fillContextParams has to run before the query is built, because a missing value
 * is refused. Failures are thrown as Error.
 */
#include "reportquery.h"

#include "reportformat.h"
#include "sqlitebind.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <sqlite3.h>

#include <mutex>

namespace adv {

namespace {

// Never returns, so callers can go on to use the value they have just checked. The message shows
// the declared name, with the label in brackets when the two differ.
[[noreturn]] void refuse(const ReportParamDef& p, const QString& what)
{
    const QString name =
        p.label == p.name ? p.name : QStringLiteral("%1 (%2)").arg(p.name, p.label);
    throw Error(QCoreApplication::translate("reportquery", "Parâmetro %1 do relatório: %2")
                    .arg(name, what));
}

// Stored dates are ISO text on SQLite and DATE/TIMESTAMP on PostgreSQL; ISO text binds
// to both.
QVariant bindable(const ReportParamDef& p, const QVariant& value)
{
    // Expects a value that reportParamValue has already converted: toDate() and toDateTime() would
    // give an empty text for anything that is not a date. Milliseconds are dropped from a
    // date-time.
    if (p.type == ReportParamType::Date)
        return value.toDate().toString(Qt::ISODate);
    if (p.type == ReportParamType::DateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return value;
}

// The result is never null and its value is never null either, so callers dereference it directly.
// A parameter left as declaredParams made it, with an invalid QVariant, is refused here.
const TReportParam* given(const TReportParams& params, const ReportParamDef& p)
{
    const TReportParam* found = ParamByName(params, p.name);
    if (!found || !found->value.isValid() || found->value.isNull())
        refuse(p, QCoreApplication::translate("reportquery", "não informado."));
    return found;
}

// A split list value. An empty `items` has two meanings that only `all` tells apart: every row
// when it is true, no row when it is false.
struct ListValue
{
    QStringList items;
    bool all = false;
};

// Keeps the first of each repeated item in its original order. The search is linear for each item,
// so the cost grows with the square of the list's length.
QStringList distinct(const QStringList& items)
{
    QStringList out;
    for (const QString& item : items)
        if (!out.contains(item))
            out << item;
    return out;
}

// "(EXPR IN (?, ?))" with the items bound, "(1 = 1)" for all, "(1 = 0)" for none (a
// context list can be empty: an operator without branches sees nothing).
QString inCondition(const QString& expr, const ListValue& list, QVariantList& values)
{
    // Neither constant condition has a mark, so nothing may be added to `values` on these two
    // paths; a stray value would shift each later binding by one.
    if (list.all)
        return QStringLiteral("(1 = 1)");
    if (list.items.isEmpty())
        return QStringLiteral("(1 = 0)");
    QStringList marks;
    // Marks and values grow together, one of each per item. For CLI with the items 0001, 0002,
    // 0001 the result is "(CLI IN (?, ?))" with 0001 and 0002 bound.
    for (const QString& item : distinct(list.items)) {
        marks << QStringLiteral("?");
        values << item;
    }
    return QStringLiteral("(%1 IN (%2))").arg(expr, marks.join(u", "));
}

// Two lists that go together item by item (the branch of each chosen client with the
// client codes) select those pairs only; when one stands for all, or their lengths differ,
// each list selects on its own.
QString pairCondition(const QString& expr1, const QString& expr2, const ListValue& list1,
                      const ListValue& list2, QVariantList& values)
{
    if (list1.all || list2.all || list1.items.size() != list2.items.size()) {
        // One after the other: the values are bound in the order of the marks.
        const QString first = inCondition(expr1, list1, values);
        // A separate statement on purpose: with both calls nested in arg(), C++ would not fix
        // which runs first, and the second list's values could be queued before the first's.
        const QString second = inCondition(expr2, list2, values);
        return QStringLiteral("(%1 AND %2)").arg(first, second);
    }
    QStringList pairs, seen;
    for (qsizetype k = 0; k < list1.items.size(); ++k) {
        // The separator keeps different pairs apart: without it "1" with "23" and "12" with "3"
        // would both give the key "123", and the second pair would be lost.
        const QString key = list1.items[k] + QLatin1Char('\n') + list2.items[k];
        if (seen.contains(key))
            continue;
        seen << key;
        // Two marks, then two values in the same order. Branches 01, 01 with clients A, B give
        // "((F = ? AND C = ?) OR (F = ? AND C = ?))" bound to 01, A, 01, B.
        pairs << QStringLiteral("(%1 = ? AND %2 = ?)").arg(expr1, expr2);
        values << list1.items[k] << list2.items[k];
    }
    return QLatin1Char('(') + pairs.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// Decides where a ":NAME" ends in prepareReportQuery: at the first character that is not a letter,
// a digit or an underscore.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

namespace {
// Guards the table returned by contextValues(); hold it for every access, but not while a stored
// function runs.
std::mutex contextMutex;
QHash<QString, std::function<QString()>>& contextValues()
{
    // Built on first use, so a registration made during another file's static initialisation still
    // finds a constructed table.
    static QHash<QString, std::function<QString()>> values;
    return values;
}
} // namespace

void setReportContextValue(const QString& context, std::function<QString()> value)
{
    std::lock_guard lock(contextMutex);
    // Registering the same context again replaces the earlier function. What is stored is the
    // function, not its result, so each fillContextParams call gets a current value.
    contextValues().insert(context, std::move(value));
}

void fillContextParams(const ReportDefinition& definition, TReportParams& params)
{
    for (const ReportParamDef& p : definition.params) {
        if (p.context.isEmpty())
            continue;
        // Copied under the lock and called after its release. A function that itself called
        // setReportContextValue would otherwise deadlock, as std::mutex cannot be locked twice by
        // one thread.
        std::function<QString()> value;
        {
            std::lock_guard lock(contextMutex);
            value = contextValues().value(p.context);
        }
        if (!value)
            throw Error(QCoreApplication::translate(
                            "reportquery",
                            "O relatório %1 usa o valor \"%2\" do contexto do usuário, "
                            "que este programa não fornece.")
                            .arg(definition.code, p.context));
        // An existing entry is reused so that its value is overwritten; appending a second one
        // would have no effect, since ParamByName returns the first match.
        TReportParam* target = ParamByName(params, p.name);
        if (!target) {
            params.append({p.name, QVariant()});
            target = &params.last();
        }
        target->value = value();
    }
}

TReportParams declaredParams(const ReportDefinition& definition)
{
    TReportParams params;
    for (const ReportParamDef& p : definition.params)
        if (p.context.isEmpty())
            params.append({p.name, QVariant()});
    return params;
}

QStringList splitListValue(const ReportParamDef& param, const QString& value, bool* all,
                           bool keepRepeats)
{
    // `all` is written on every call and has to point to a bool. The comparison with the declared
    // all-value is exact, case included, after the outer spaces are trimmed.
    const QString text = value.trimmed();
    *all = text == param.allValue;
    if (*all)
        return {};
    QStringList items;
    const QStringList parts = text.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString item = parts[i];
        // Only the first item can carry a lead character. With width 4, "X0001_0002_" gives 0001
        // and 0002. In "_X0001_" the underscore already stands in the lead position, so the
        // five-character item is kept whole.
        if (i == 0 && param.width > 0 && item.size() == param.width + 1 && !text.startsWith('_'))
            item.remove(0, 1);
        if (keepRepeats || !items.contains(item))
            items << item;
    }
    return items;
}

QVariant reportParamValue(const ReportParamDef& p, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        refuse(p, QCoreApplication::translate("reportquery", "não informado."));
    const QString text = value.toString().trimmed();
    bool ok = false;
    switch (p.type) {
    case ReportParamType::String:
        return value.toString();
    case ReportParamType::List: {
        bool all = false;
        // An empty list is refused when a screen gave it, but accepted for a context parameter,
        // where inCondition turns it into a condition that selects no row.
        if (splitListValue(p, value.toString(), &all).isEmpty() && !all && p.context.isEmpty())
            refuse(p,
                   QCoreApplication::translate(
                       "reportquery", "a lista '%1' não tem nenhum item (use \"%2\" para todos).")
                       .arg(value.toString(), p.allValue));
        return value.toString();
    }
    case ReportParamType::Integer: {
        // Text goes through the trimmed copy, so " 42 " reads as 42 while "4,2" is refused.
        const qlonglong n = value.metaType().id() == QMetaType::QString ? text.toLongLong(&ok)
                                                                        : value.toLongLong(&ok);
        if (!ok)
            refuse(p, QCoreApplication::translate("reportquery", "'%1' não é um número inteiro.")
                          .arg(value.toString()));
        return n;
    }
    case ReportParamType::Number: {
        double n = 0;
        // Typed text may use a decimal comma: "1234,5" becomes "1234.5". Thousands separators are
        // not removed, so "1.234,5" becomes "1.234.5" and is refused.
        if (value.metaType().id() == QMetaType::QString)
            n = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        else
            n = value.toDouble(&ok);
        if (!ok)
            refuse(p, QCoreApplication::translate("reportquery", "'%1' não é um número.")
                          .arg(value.toString()));
        return n;
    }
    case ReportParamType::Date:
    case ReportParamType::DateTime: {
        const QDateTime dt = reportDateTime(value);
        if (!dt.isValid())
            refuse(p, QCoreApplication::translate("reportquery",
                                                  "'%1' não é uma data válida (use AAAA-MM-DD).")
                          .arg(value.toString()));
        // A Date parameter loses its time of day here, so a date-time given for it is bound as the
        // bare day.
        if (p.type == ReportParamType::Date)
            return dt.date();
        return dt;
    }
    }
    return value;
}

// One pass over the text, with `i` on the character being read. The rule to keep is that each mark
// written to out.text adds one value to out.values, in the same order. "D >= :INI AND {C IN :L}"
// with L = "01_02_" becomes "D >= ? AND (C IN (?, ?))" with three values: the date, 01, 02. A name
// used twice is bound twice.
PreparedReportQuery prepareReportQuery(const ReportDefinition& definition,
                                       const TReportParams& params, const QString& driverName)
{
    const QString text = definition.sqlFor(driverName);
    PreparedReportQuery out;
    const auto declared = [&](const QString& name) -> const ReportParamDef& {
        const ReportParamDef* p = definition.param(name);
        if (!p)
            throw Error(QCoreApplication::translate(
                            "reportquery",
                            "A consulta do relatório '%1' usa o parâmetro %2, que ele "
                            "não declara.")
                            .arg(definition.code, name));
        return *p;
    };
    // A list's items as given (repeats kept: a pair of lists goes item by item).
    const auto listOf = [&](const QString& name) {
        const ReportParamDef& p = declared(name);
        if (p.type != ReportParamType::List)
            throw Error(QCoreApplication::translate(
                            "reportquery", "O parâmetro %1 do relatório '%2' não é uma lista.")
                            .arg(p.name, definition.code));
        ListValue list;
        // Repeats have to survive until pairCondition. Branches "01_01_02_" beside clients
        // "A_B_C_" are three pairs; dropping the second 01 would leave two items against three,
        // and each list would then select on its own.
        list.items = splitListValue(p, reportParamValue(p, given(params, p)->value).toString(),
                                    &list.all, true);
        return list;
    };
    static const QRegularExpression inPair(
        QStringLiteral(
            "^\\s*(.+?)\\s*,\\s*(.+?)\\s+IN\\s+:([A-Za-z0-9_]+)\\s*,\\s*:([A-Za-z0-9_]+)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression inList(
        QStringLiteral("^\\s*(.+?)\\s+IN\\s+:([A-Za-z0-9_]+)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);

    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes everything is copied unread, so '10:30' or '{x}' stays as written. A
        // doubled quote closes and reopens at once, which leaves the state right.
        if (!quote.isNull()) {
            out.text += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out.text += c;
            continue;
        }
        // Line comments are dropped, so a colon, brace or quote in one has no effect. Stopping one
        // short of the line break lets the loop copy it, which keeps the words on either side
        // apart.
        if (c == QLatin1Char('-') && text.mid(i, 2) == QLatin1String("--")) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? text.size() : end - 1;
            continue;
        }
        if (c == QLatin1Char('{')) {
            // The block ends at the first closing brace, so its expression cannot contain one. An
            // unclosed brace leaves `inside` empty, matches neither pattern and is refused.
            const qsizetype end = text.indexOf(QLatin1Char('}'), i);
            const QString inside = end < 0 ? QString() : text.mid(i + 1, end - i - 1);
            const auto pair = inPair.match(inside);
            const auto one = inList.match(inside);
            if (!pair.hasMatch() && !one.hasMatch())
                throw Error(QCoreApplication::translate(
                                "reportquery", "A consulta do relatório '%1' tem um trecho {...} "
                                               "inválido: use {EXPRESSÃO IN :PARAMETRO}.")
                                .arg(definition.code));
            if (pair.hasMatch())
                out.text +=
                    pairCondition(pair.captured(1), pair.captured(2), listOf(pair.captured(3)),
                                  listOf(pair.captured(4)), out.values);
            else
                out.text += inCondition(one.captured(1), listOf(one.captured(2)), out.values);
            i = end;
            continue;
        }
        if (c == QLatin1Char(':')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char(':')) {
                out.text += QStringLiteral("::"); // a cast, not a parameter
                ++i;
                continue;
            }
            qsizetype end = i + 1;
            while (end < text.size() && isNameChar(text.at(end)))
                ++end;
            // A colon with no name after it is not a parameter and falls through to be copied as
            // it stands.
            if (end > i + 1) {
                const ReportParamDef& p = declared(text.mid(i + 1, end - i - 1));
                if (p.type == ReportParamType::List)
                    throw Error(QCoreApplication::translate(
                                    "reportquery",
                                    "O parâmetro de lista %1 do relatório '%2' só pode "
                                    "ser usado como {EXPRESSÃO IN :%1}.")
                                    .arg(p.name, definition.code));
                out.text += QLatin1Char('?');
                out.values << bindable(p, reportParamValue(p, given(params, p)->value));
                i = end - 1;
                continue;
            }
        }
        out.text += c;
    }
    return out;
}

ReportRowSource::~ReportRowSource() = default;

namespace {

// Puts the connection in a read-only state until the returned handle goes; null when it
// cannot (the connection already in a transaction of its caller's, on PostgreSQL).
std::shared_ptr<void> readOnly(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (db.driverName() == QLatin1String("QSQLITE")) {
        // The earlier setting is remembered so that a connection already in query_only stays that
        // way when the handle goes.
        const bool was =
            q.exec(QStringLiteral("PRAGMA query_only")) && q.next() && q.value(0).toInt() != 0;
        q.finish();
        if (!q.exec(QStringLiteral("PRAGMA query_only = 1")))
            return nullptr;
        // The char is only there to make the pointer non-null; the work is in the deleter, which
        // runs when the last copy of the handle goes. It holds its own copy of the connection
        // object.
        return std::shared_ptr<void>(new char, [db, was](void* p) {
            delete static_cast<char*>(p);
            if (!was)
                QSqlQuery(db).exec(QStringLiteral("PRAGMA query_only = 0"));
        });
    }
    if (!db.transaction())
        return nullptr;
    if (!q.exec(QStringLiteral("SET TRANSACTION READ ONLY"))) {
        QSqlDatabase(db).rollback();
        return nullptr;
    }
    // Rolling back is enough to end the transaction, as a read-only one has nothing to commit. The
    // captured copy is const inside the lambda, hence the temporary on which rollback() is called.
    return std::shared_ptr<void>(new char, [db](void* p) {
        delete static_cast<char*>(p);
        QSqlDatabase(db).rollback();
    });
}

} // namespace

// The path for sources that only have QVariants. Text comes out as Other, because a view into the
// local QVariant would dangle on return; the caller then reads it with value().
ReportCell ReportRowSource::cell(int index) const
{
    const QVariant v = value(index);
    ReportCell c;
    if (v.isNull())
        return c;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        c.kind = ReportCell::Kind::Integer;
        c.integer = v.toLongLong();
        break;
    case QMetaType::Double:
        c.kind = ReportCell::Kind::Real;
        c.real = v.toDouble();
        break;
    default:
        c.kind = ReportCell::Kind::Other;
    }
    return c;
}

namespace {

// A null result also covers a SQLite driver whose handle has another type; ReportRows then reads
// through Qt instead.
sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    if (db.driverName() != QLatin1String("QSQLITE"))
        return nullptr;
    const QVariant handle = db.driver()->handle();
    return qstrcmp(handle.typeName(), "sqlite3*") == 0
               ? *static_cast<sqlite3* const*>(handle.constData())
               : nullptr;
}

} // namespace

ReportRows::ReportRows(const ReportDefinition& definition, const TReportParams& params,
                       QSqlDatabase db)
    : m_query(db), m_code(definition.code)
{
    // Every declared parameter is needed, used in the text or only in the header.
    for (const ReportParamDef& p : definition.params)
        reportParamValue(p, given(params, p)->value);
    // Done before the connection is touched, so a bad parameter or a malformed query text is
    // reported without a transaction having been opened.
    const PreparedReportQuery prepared = prepareReportQuery(definition, params, db.driverName());
    m_readOnly = readOnly(db);
    if (!m_readOnly)
        throw Error(QCoreApplication::translate(
                        "reportquery", "A consulta do relatório '%1' não pôde ser aberta só para "
                                       "leitura.")
                        .arg(m_code));
    // From here on m_sqlite, not m_stmt, tells which path the object uses: m_stmt also becomes
    // null when the rows run out.
    m_sqlite = sqliteHandle(db);
    if (m_sqlite) {
        const QByteArray text = prepared.text.toUtf8();
        if (sqlite3_prepare_v2(m_sqlite, text.constData(), int(text.size()), &m_stmt, nullptr) !=
                SQLITE_OK ||
            !m_stmt)
            fail(QString::fromUtf8(sqlite3_errmsg(m_sqlite)));
        // SQLite numbers its parameters from 1, while the list counts from 0.
        for (int i = 0; i < prepared.values.size(); ++i)
            if (bindSqliteValue(m_stmt, i + 1, prepared.values[i]) != SQLITE_OK)
                fail(QString::fromUtf8(sqlite3_errmsg(m_sqlite)));
        // Named as Qt's driver names them: quotes dropped, a table's prefix too.
        for (int i = 0; i < sqlite3_column_count(m_stmt); ++i) {
            // For example, a column called "c"."Nome" becomes NOME. Without a dot, lastIndexOf
            // gives -1 and the whole name is kept.
            QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i)).remove(u'"');
            m_names << name.mid(name.lastIndexOf(u'.') + 1).toUpper();
        }
        // Run now, as Qt runs a query on exec: its errors come from here.
        step();
        m_firstStepped = true;
        return;
    }
    // Has to be set before the query runs; it spares Qt from caching rows already passed.
    m_query.setForwardOnly(true);
    if (!m_query.prepare(prepared.text))
        fail(m_query.lastError().text());
    for (const QVariant& v : prepared.values)
        m_query.addBindValue(v);
    if (!m_query.exec())
        fail(m_query.lastError().text());
    const QSqlRecord record = m_query.record();
    for (int i = 0; i < record.count(); ++i)
        m_names << record.fieldName(i).toUpper();
}

ReportRows::~ReportRows()
{
    // Runs before the members are destroyed, so the statement is gone by the time m_readOnly
    // restores the connection.
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void ReportRows::fail(const QString& cause)
{
    // The constructor calls this too, and when it throws the destructor does not run, so the
    // statement has to be released here.
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    throw Error(QCoreApplication::translate("reportquery", "Erro na consulta do relatório '%1': %2")
                    .arg(m_code, cause));
}

bool ReportRows::next()
{
    if (!m_sqlite)
        return m_query.next();
    if (m_firstStepped) { // the constructor's step: its row comes first
        m_firstStepped = false;
        // A null statement means that the constructor's step found no row, so an empty result
        // gives false on the first call.
        return m_stmt;
    }
    return step();
}

bool ReportRows::step()
{
    // Keeps calls after the last row at false. Stepping a finished SQLite statement again could
    // start the query over.
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail(QString::fromUtf8(sqlite3_errmsg(m_sqlite)));
    sqlite3_finalize(m_stmt); // its read ends with its rows
    m_stmt = nullptr;
    return false;
}

QVariant ReportRows::value(int index) const
{
    if (!m_sqlite)
        return m_query.value(index);
    // Gives an invalid QVariant before the statement exists, after the last row, and for an index
    // outside the columns.
    if (!m_stmt || index < 0 || index >= m_names.size())
        return {};
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(m_stmt, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, index);
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, index)),
                          sqlite3_column_bytes(m_stmt, index));
    default: {
        // The text is fetched before its length, so that the byte count is that of the UTF-8 form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, index));
    }
    }
}

ReportCell ReportRows::cell(int index) const
{
    if (!m_sqlite)
        return ReportRowSource::cell(index);
    ReportCell c;
    if (!m_stmt || index < 0 || index >= m_names.size())
        return c;
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        c.kind = ReportCell::Kind::Integer;
        c.integer = sqlite3_column_int64(m_stmt, index);
        break;
    case SQLITE_FLOAT:
        c.kind = ReportCell::Kind::Real;
        c.real = sqlite3_column_double(m_stmt, index);
        break;
    case SQLITE_TEXT:
        c.kind = ReportCell::Kind::Text;
        // Nothing is copied: the bytes belong to SQLite and go with the row. A caller that needs
        // them longer copies them, as Painter::groupKey does into a std::string.
        c.text = QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index)),
                                sqlite3_column_bytes(m_stmt, index));
        break;
    case SQLITE_NULL:
        break;
    default:
        c.kind = ReportCell::Kind::Other;
    }
    return c;
}

int ReportRows::indexOf(const QString& field) const
{
    // Both sides are upper case, which makes the search ignore case. When two columns share a
    // name, the first is returned.
    const int i = int(m_names.indexOf(field.toUpper()));
    if (i < 0)
        throw Error(QCoreApplication::translate("reportquery",
                                                "A consulta do relatório '%1' não traz o campo %2.")
                        .arg(m_code, field));
    return i;
}

QStringList ReportRows::fieldNames() const
{
    return m_names;
}

} // namespace adv

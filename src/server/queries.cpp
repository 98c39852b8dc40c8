/*
 * Answers the framework module's read operations. A request path is split into module and
 * operation name, the name is looked up in a table of handlers, and the handler checks its
 * arguments and answers with ok or refused; the handlers here that read the database do so within
 * a transaction. The query text a desktop sends serves as a key into a fixed list of statements,
 * and the SQL that runs is taken from that list. The caller's rights come in twice: the operator
 * parameter is overwritten, and rows of other branches are dropped. The packet, name/value and
 * branch selection helpers also serve the report runs.
 */
#include "queries.h"

#include "columns.h"
#include "operationnames.h"
#include "operations.h"
#include "reportrun.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace adv::Internal {

namespace columns = adv::contract::columns;

namespace {

// Both prefixes end in a slash, so a module whose name merely begins the same does not match, and
// what follows the prefix is the bare operation name.
const std::string modulePrefix = "/rpc/" + contract::ops::Module.toStdString() + "/";
const std::string frameworkPrefix = "/rpc/Framework.dtmDBGeral/";

// Counted in UTF-16 units, as QString::size() counts. It bounds the query text and also the text
// values that namedValues accepts.
constexpr int maxTextLen = 64 * 1024;

// A null argument gives a null QString, which callers see as empty text; a number is refused, not
// converted. The checks rely on badArg not returning, since args[i] is read right after the range
// test. Messages count from 1, so i = 0 is reported as argument 1.
QString textArg(const QString& op, const QVariantList& args, int i, int maxLen)
{
    if (i >= args.size())
        badArg(QStringLiteral("%1 espera ao menos %2 argumentos.").arg(op).arg(i + 1));
    const QVariant& v = args[i];
    if (v.isNull())
        return QString();
    if (v.typeId() != QMetaType::QString)
        badArg(QStringLiteral("%1: o argumento %2 deve ser texto.").arg(op).arg(i + 1));
    if (v.toString().size() > maxLen)
        badArg(QStringLiteral("%1: o argumento %2 tem mais de %3 caracteres.")
                   .arg(op)
                   .arg(i + 1)
                   .arg(maxLen));
    return v.toString();
}

// A statement the desktops' queries may run. `texts` are the texts the query component
// sends for it, exactly; `sql` is what runs here, on SQLite and PostgreSQL alike.
struct KnownStatement
{
    QString name;
    QStringList texts;
    QString sql;
    // Bound to the caller's operator code, whatever the desktop sent.
    QString operatorParam;
    // Rows of a branch the caller may not use are left out.
    QString branchColumn;
};

// Joins with a single line feed and adds none at the end. The result is compared exactly, so the
// spaces inside the literals are part of the key.
QString lines(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* l : list)
        out << QString::fromUtf8(l);
    return out.join(QLatin1Char('\n'));
}

// Built on the first call and constant from then on, which is why findStatement can hand out
// pointers into it.
const std::vector<KnownStatement>& knownStatements()
{
    static const std::vector<KnownStatement> list = [] {
        // The control screen's branch query: the typed branch, or every one ("T").
        const QString ctrlBranches = lines(
            {"SELECT CDFILIAL,  NMFILIAL,   IDCNTRRESC,",
             "       CDEMPRESA, CDINSCMUNI, CDINSCESTA", "FROM FILIAL",
             "WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))", "ORDER BY CDFILIAL"});
        // The filter dialog's branch pick list, limited to the operator's branches.
        const QString filterBranches =
            lines({"SELECT CDFILIAL,  NMFILIAL", "FROM FILIAL",
                   "WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))",
                   "  AND EXISTS (SELECT 1 FROM OPERADOR O WHERE O.CDOPERADOR = :P_CDOPERADOR",
                   "      AND (O.IDTODASFILI = 'S' OR EXISTS (SELECT 1 FROM OPERFILI R",
                   "      WHERE R.CDOPERADOR = O.CDOPERADOR AND R.CDFILIAL = FILIAL.CDFILIAL)))",
                   "ORDER BY CDFILIAL"});
        // Values follow the member order: name, texts, sql, operatorParam, branchColumn. The first
        // statement has no operator parameter and depends on the branch column to keep rows to the
        // caller's rights; the second is limited by its own EXISTS clause and by the branch column
        // as well.
        return std::vector<KnownStatement>{
            {QStringLiteral("Filiais do controle"),
             {ctrlBranches},
             ctrlBranches,
             {},
             QStringLiteral("CDFILIAL")},
            {QStringLiteral("Filiais do filtro"),
             {filterBranches},
             filterBranches,
             QStringLiteral("P_CDOPERADOR"),
             QStringLiteral("CDFILIAL")},
        };
    }();
    return list;
}

// Whole text, case and white space included: one more space makes a statement unknown. The answer
// is null then, and the caller must test for it.
const KnownStatement* findStatement(const QString& text)
{
    for (const KnownStatement& s : knownStatements())
        if (s.texts.contains(text))
            return &s;
    return nullptr;
}

// The statement's ":NAME" parameters as "?" with their names in order; quoted text and
// "::" casts are left alone.
QString positional(const QString& sql, QStringList& names)
{
    // `names` gets an entry per occurrence, not per distinct name, because each "?" takes one
    // bind. "(CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T')" becomes "(CDFILIAL = ?) OR (? =
    // 'T')" with the names P_CDFILIAL, P_TCDFILIAL.
    QString out;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        // Only the quote character that opened the text closes it. A doubled quote, as in 'a''b',
        // closes and reopens at once, so it needs no case of its own.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        // Both colons are stepped over together; otherwise the second one of "x::text" would start
        // a parameter named TEXT.
        if (c == QLatin1Char(':') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char(':')) {
            out += QStringLiteral("::");
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            qsizetype end = i + 1;
            while (end < sql.size() && (sql.at(end).isLetterOrNumber() || sql.at(end) == '_'))
                ++end;
            // A colon with no name after it is copied as it stands. After a name, i goes to its
            // last character, as the loop's own ++i then moves past it.
            if (end > i + 1) {
                names << sql.mid(i + 1, end - i - 1).toUpper();
                out += QLatin1Char('?');
                i = end - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QVariant getQuery(Connection& c, QVariantList& args, const Caller& caller)
{
    const QString op = QStringLiteral("GetQuery");
    // The text plus whole pairs makes an odd count: 1, 3, 5. An even count means a missing text or
    // a name without its value.
    if (args.size() % 2 != 1)
        badArg(QStringLiteral("%1 espera o texto da consulta e pares nome, valor.").arg(op));
    const KnownStatement* s = findStatement(textArg(op, args, 0, maxTextLen));
    if (!s)
        badArg(QStringLiteral("Consulta desconhecida pelo servidor de aplicação."));
    QHash<QString, QVariant> given;
    // Names are upper-cased here and in positional, so their case does not matter. A name given
    // twice keeps its last value, as insert overwrites.
    for (const auto& [name, value] : namedValues(op, args, 1))
        given.insert(name.toUpper(), value);
    QStringList names;
    const QString sql = positional(s->sql, names);
    QVariantList binds;
    for (const QString& name : std::as_const(names)) {
        // The value sent under this name is not looked at, so a desktop can't ask as another
        // operator. operatorParam must be in upper case to match.
        if (!s->operatorParam.isEmpty() && name == s->operatorParam)
            binds << caller.operatorCode;
        else
            binds << given.value(name); // unset parameters are bound as null
    }
    Transaction tx(c, false);
    QSqlQuery q = c.exec(sql, binds);
    const QSqlRecord record = q.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i).toUpper();
    // branchColumn must name a column of the result, in upper case: indexOf gives -1 for a name it
    // can't find, the same value that stands for no branch filter.
    const int branch = s->branchColumn.isEmpty() ? -1 : int(columns.indexOf(s->branchColumn));
    std::vector<QVariantList> rows;
    while (q.next()) {
        if (branch >= 0 && !caller.rights.allows(q.value(branch).toString()))
            continue;
        QVariantList row;
        for (int i = 0; i < columns.size(); ++i)
            row << q.value(i);
        rows.push_back(std::move(row));
    }
    // The rows are copied out by now; the cursor is let go before the transaction is committed.
    q.finish();
    tx.commit();
    return ok(QVariant::fromValue(packetOfRows(columns, rows)));
}

QVariant getDataProc(Connection& c, QVariantList& args, const Caller& caller)
{
    const QString op = QStringLiteral("GetDataProc");
    expectCount(op, args, 1);
    const QString branch = textArg(op, args, 0, columns::branch).trimmed();
    // A branch the operator may not use tells nothing: the desktop falls back on its date.
    if (branch.isEmpty() || !caller.rights.allows(branch))
        return ok(QVariant());
    Transaction tx(c, false);
    // Stays null when the branch has no row or its date is null, which gives the same answer as a
    // branch outside the rights.
    QVariant date;
    {
        // The inner block ends the statement before the commit below.
        Statement q(c,
                    QStringLiteral("SELECT %1 FROM FILIAL WHERE CDFILIAL = ?")
                        .arg(c.dateTimeText(QStringLiteral("DTPROCESSA"))),
                    {branch});
        if (q.next() && !q.isNull(0))
            date = q.value(0).toString();
    }
    tx.commit();
    return ok(date);
}

QVariant getValidaFilial(Connection& c, QVariantList& args, const Caller& caller)
{
    const QString op = QStringLiteral("GetValidaFilial");
    expectCount(op, args, 1);
    const QString branch = textArg(op, args, 0, 64);
    Transaction tx(c, false);
    // Tells a missing row from a row whose name is null: the latter sets an empty text and counts
    // as a registered branch.
    std::optional<QString> name;
    {
        Statement q(c, QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"), {branch});
        if (q.next())
            name = q.value(0).toString();
    }
    tx.commit();
    // Existence is tested before rights, so the two refusals carry different texts.
    if (!name)
        return refused(QStringLiteral("Filial não cadastrada."));
    if (!caller.rights.allows(branch))
        return refused(QStringLiteral("Operador sem acesso à filial."));
    return ok(*name);
}

QVariant getOperatorBranches(Connection&, QVariantList& args, const Caller& caller)
{
    // Nothing is read from the database; the answer comes from the caller's rights alone.
    expectCount(QStringLiteral("GetOperatorBranches"), args, 0);
    return ok(branchSelection(caller.rights));
}

} // namespace

bool rpcOperationOf(std::string_view path, std::string& operation)
{
    // substr cuts at the end of the path, so a path shorter than the prefix compares unequal.
    const auto under = [&](const std::string& prefix) {
        return path.substr(0, prefix.size()) == prefix;
    };
    const bool framework = under(frameworkPrefix);
    if (!framework && !under(modulePrefix))
        return false;
    const std::string_view name =
        path.substr(framework ? frameworkPrefix.size() : modulePrefix.size());
    operation.assign(name.data(), name.size());
    const bool registeredHere =
        frameworkHandlers().count(QString::fromUtf8(name.data(), qsizetype(name.size()))) > 0;
    // A name must come under the module it belongs to. "/rpc/Framework.dtmDBGeral/GetQuery" gives
    // "GetQuery", while GetQuery under the other module gives "?GetQuery". An unknown name under
    // the framework is marked too; under the other module it passes unmarked, as this table can't
    // tell whether it exists there.
    if (registeredHere != framework)
        operation.insert(0, 1, '?');
    return true;
}

// An entry here does two things: it makes the operation callable, and it ties the name to the
// framework's path, since rpcOperationOf looks names up in this map.
const std::map<QString, FrameworkHandler>& frameworkHandlers()
{
    static const std::map<QString, FrameworkHandler> h{
        {QStringLiteral("GetQuery"), getQuery},
        {QStringLiteral("GetDataProc"), getDataProc},
        {QStringLiteral("GetValidaFilial"), getValidaFilial},
        {QStringLiteral("GetOperatorBranches"), getOperatorBranches},
        {QStringLiteral("GetReportDefinition"), getReportDefinition},
        {QStringLiteral("GetReportRun"), getReportRun},
        {QStringLiteral("GetReportPage"), getReportPage},
        {QStringLiteral("CloseReportRun"), closeReportRun},
    };
    return h;
}

QString branchSelection(const Rights& rights)
{
    if (rights.all)
        return QStringLiteral("T");
    QStringList codes = rights.branches.values();
    // Without this, an empty list would come out as "__" instead of empty text.
    if (codes.isEmpty())
        return QString();
    // Makes the text independent of the order in which values() gives the codes.
    codes.sort();
    return QLatin1Char('_') + codes.join(QLatin1Char('_')) + QLatin1Char('_');
}

// Works in two passes: the first settles a type for each column over all rows, the second fills
// the cells by it. Every row needs at least as many values as there are names, as row[col] is read
// without a check.
Packet packetOfRows(const QStringList& names, const std::vector<QVariantList>& rows)
{
    QList<FieldDesc> fields;
    for (qsizetype col = 0; col < names.size(); ++col) {
        // Unset until a value that isn't null turns up; a column of nulls, or a packet without
        // rows, ends as text.
        std::optional<FieldType> type;
        for (const QVariantList& row : rows) {
            const QVariant& v = row[col];
            if (v.isNull())
                continue;
            FieldType t = FieldType::String;
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                t = FieldType::Integer;
                break;
            case QMetaType::Double:
                t = FieldType::Float;
                break;
            case QMetaType::QDate:
            case QMetaType::QDateTime:
                t = FieldType::DateTime;
                break;
            default:
                break;
            }
            if (!type)
                type = t;
            else if (*type != t) {
                const bool numbers = (*type == FieldType::Integer || *type == FieldType::Float) &&
                                     (t == FieldType::Integer || t == FieldType::Float);
                // Whole numbers and fractions meet as Float, other mixtures as String, and String
                // stays String whatever follows. The values 1, 2.5, "x" take the column from
                // Integer to Float to String, and another row order ends the same.
                type = numbers ? FieldType::Float : FieldType::String;
            }
        }
        fields.append(FieldDesc{names[col], type.value_or(FieldType::String), 0});
    }
    Packet p(fields);
    p.reserve(int(rows.size()));
    for (const QVariantList& row : rows) {
        const int r = p.appendNullRow();
        for (int col = 0; col < fields.size(); ++col) {
            const QVariant& v = row[col];
            if (v.isNull())
                continue;
            switch (fields[col].type) {
            case FieldType::String: {
                // In a column of mixed types this is where a number or date turns into text.
                const QByteArray u = v.toString().toUtf8();
                p.setUtf8(r, col, std::string_view(u.constData(), size_t(u.size())));
                break;
            }
            case FieldType::Integer:
                p.setInteger(r, col, v.toLongLong());
                break;
            case FieldType::Float:
                p.setFloat(r, col, v.toDouble());
                break;
            case FieldType::DateTime:
                p.setValue(r, col, v);
                break;
            }
        }
    }
    return p;
}

std::vector<std::pair<QString, QVariant>> namedValues(const QString& op, const QVariantList& args,
                                                      int first)
{
    // Pairs keep their order, and repeats are kept as well: GetQuery lets the last one win,
    // GetReportRun refuses them.
    std::vector<std::pair<QString, QVariant>> out;
    // A name left over at the end without a value is passed over, so callers check the argument
    // count first. With first = 1 and five arguments the pairs are (1, 2) and (3, 4).
    for (int i = first; i + 1 < args.size(); i += 2) {
        const QString name = textArg(op, args, i, 64);
        const QVariant& v = args[i + 1];
        if (name.isEmpty())
            badArg(QStringLiteral("%1: parâmetro sem nome.").arg(op));
        // Exact types, no conversion: a boolean or a list is refused here, as is a plain int.
        if (!v.isNull() && v.typeId() != QMetaType::QString && v.typeId() != QMetaType::Double &&
            v.typeId() != QMetaType::LongLong)
            badArg(QStringLiteral("%1: o valor do parâmetro %2 deve ser texto ou número.")
                       .arg(op, name));
        if (v.typeId() == QMetaType::QString && v.toString().size() > maxTextLen)
            badArg(QStringLiteral("%1: o valor do parâmetro %2 é longo demais.").arg(op, name));
        out.emplace_back(name, v);
    }
    return out;
}

} // namespace adv::Internal

#pragma once
// The query of a report definition: its parameters checked and converted, its text made
// ready for the connection (every value bound, lists expanded into bound IN lists), and
// its rows read forward only, so that a long report is never held in memory.

#include "advsale_report_export.h"

#include "reportdefinition.h"
#include "reportparams.h"

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace adv {

// The declared parameters, as the list a screen fills (values empty); context parameters
// are not the screen's and are left out (fillContextParams adds them).
ADVSALE_REPORT_EXPORT TReportParams declaredParams(const ReportDefinition& definition);

// The value of a context parameter (ReportParamDef::context) as the program provides it:
// the host gives "operatorBranches" from the signed-in operator's rights.
ADVSALE_REPORT_EXPORT void setReportContextValue(const QString& context,
                                                 std::function<QString()> value);
// Sets every context parameter of `params` from the provided values, over anything a
// screen put there. Throws Error when the program provides no value of that name.
ADVSALE_REPORT_EXPORT void fillContextParams(const ReportDefinition& definition,
                                             TReportParams& params);

// The items of a list value: "T" (the declared all-value) gives an empty list and sets
// `all`; otherwise the "_"-terminated items, a last one without "_" included, empty ones and
// repeats dropped, and a lead character before the first item dropped when the parameter
// declares a key width and the first item is one longer ("_0001_0002_", "0001_0002_",
// "0001" all work). `keepRepeats` keeps repeated items in their places.
ADVSALE_REPORT_EXPORT QStringList splitListValue(const ReportParamDef& param, const QString& value,
                                                 bool* all, bool keepRepeats = false);

// A parameter value checked against its declared type: strings as given, integers and
// numbers read, dates as QDate (from a date, a date-time or "YYYY-MM-DD" text), date-times
// as QDateTime. Throws Error naming the parameter for a missing or malformed value.
ADVSALE_REPORT_EXPORT QVariant reportParamValue(const ReportParamDef& param, const QVariant& value);

// The text and its bound values, in order ("?" placeholders).
struct ADVSALE_REPORT_EXPORT PreparedReportQuery
{
    QString text;
    QVariantList values;
};

// Replaces every ":NAME" of a declared parameter by "?" (its value bound for the
// connection's kind), and every "{EXPR IN :NAME}" of a list parameter by "(EXPR IN (?, ...))"
// or, for all, by "(1 = 1)". "{EXPR1, EXPR2 IN :LIST1, :LIST2}" takes two lists that go
// together item by item: "((EXPR1 = ? AND EXPR2 = ?) OR ...)" for the pairs, or each list
// on its own when one stands for all or their lengths differ. Quoted text and "::" casts are left
// alone; an undeclared
// ":NAME" is refused. Throws Error.
ADVSALE_REPORT_EXPORT PreparedReportQuery prepareReportQuery(const ReportDefinition& definition,
                                                             const TReportParams& params,
                                                             const QString& driverName);

// One value of a row as its source holds it, for the writers that turn hundreds of
// thousands of values into text: integers, reals and (from SQLite) UTF-8 text come without
// a QVariant or a UTF-16 copy. Other values are Other: read them with value().
struct ReportCell
{
    enum class Kind { Null, Integer, Real, Text, Other };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView text; // UTF-8, valid until the source's next()
};

// The rows of a report as its painting and exports read them, forward only: from a
// database connection (ReportRows) or from the application server (RemoteReportRows).
class ADVSALE_REPORT_EXPORT ReportRowSource
{
public:
    virtual ~ReportRowSource();
    virtual bool next() = 0;
    virtual QVariant value(int index) const = 0;
    // The value at `index` as a cell; by default taken from value() (never Text).
    virtual ReportCell cell(int index) const;
    // The result column of `field` (case-insensitive); throws Error naming a field the
    // definition uses and the query does not give.
    virtual int indexOf(const QString& field) const = 0;
};

// A running report query: the rows, forward only. On SQLite they are read through
// SQLite's own API, text as the UTF-8 it stores (Qt's driver wraps every value in a
// QVariant and hands text over as UTF-16, which the writers turn back into UTF-8, and that
// cost more than the query); on PostgreSQL through Qt.
class ADVSALE_REPORT_EXPORT ReportRows : public ReportRowSource
{
public:
    // Runs the definition's query on `db` (throws Error with the database's cause), read
    // only for as long as the rows are read: SQLite's query_only, or a PostgreSQL read-only
    // transaction, so a query cannot change data whatever its text.
    ReportRows(const ReportDefinition& definition, const TReportParams& params, QSqlDatabase db);
    ~ReportRows() override;
    ReportRows(const ReportRows&) = delete;
    ReportRows& operator=(const ReportRows&) = delete;

    bool next() override;
    // As Qt's SQLite driver gives them: integers as qlonglong, reals as double, text as
    // QString, a null as a null QString.
    QVariant value(int index) const override;
    ReportCell cell(int index) const override;
    int indexOf(const QString& field) const override;
    // The result's column names, upper case, in order.
    QStringList fieldNames() const;

private:
    [[noreturn]] void fail(const QString& cause);
    bool step();

    std::shared_ptr<void> m_readOnly; // ends the read-only state, after the query (declared first)
    QSqlQuery m_query;                // PostgreSQL
    sqlite3_stmt* m_stmt = nullptr;   // SQLite
    sqlite3* m_sqlite = nullptr;
    bool m_firstStepped = false; // stepped once already, by the constructor
    QStringList m_names;         // upper case
    QString m_code;
};

} // namespace adv

/*
 * Decides whether a sale's date and quantity may be stored, giving the refusal text or an empty
 * string. The date window check runs in two stages: one query fetches the branch's processing date
 * with the branch and general rules, then an overload that needs no database hands them to the
 * shared contract rule and turns its verdict into text. The read-ahead and the query share one SQL
 * builder.
 */
#include "salerules.h"

#include "dateroutines.h"
#include "datewindow.h"
#include "daycount.h"
#include "packet.h"

#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace adv::Internal {

namespace {

constexpr qint64 msPerDay = 86400000;

// The screen's texts, so that a refusal reads the same wherever the check ran.
const QString noDate = QStringLiteral("Data deve ser informada.");
const QString noQuantity = QStringLiteral("Quantidade deve ser informada.");
const QString afterNotAllowed =
    QStringLiteral("Data informada não deve ser maior que a data de processamento.");
const QString beforeNotAllowed =
    QStringLiteral("Data informada não deve ser menor que a data de processamento.");
const QString outsideWindow = QStringLiteral("Data informada fora do período permitido.");

// Rounds down to midnight, also below zero, where % keeps the minus sign: for -1 the inner
// remainder is -1, the outer one 86399999, and the result -86400000 rather than 0.
qint64 dayStart(qint64 ms)
{
    return ms - (((ms % msPerDay) + msPerDay) % msPerDay);
}

// The branch's processing date (`processing`: the column as the dialect reads it as a
// date) and the date rules of the branch and the general ones.
QString windowSql(const QString& processing)
{
    // The LEFT JOINs keep the branch's row when either rule table has none, leaving those columns
    // null. Columns are read by position, so their order must match dateWindowRefusal.
    return QStringLiteral("SELECT ") + processing +
           QStringLiteral(", P.APOS_FILIAL, P.DIAS_APOS_FILIAL, P.ANTES_FILIAL, "
                          "P.DIAS_ANTES_FILIAL, G.APOS_GERAL, G.DIAS_APOS_GERAL, G.ANTES_GERAL, "
                          "G.DIAS_ANTES_GERAL FROM FILIAL F "
                          "LEFT JOIN PARAMVDAFILI P ON P.CDFILIAL = F.CDFILIAL "
                          "LEFT JOIN PARAMVDAGERAL G ON G.IDPARAM = 1 "
                          "WHERE F.CDFILIAL = ?");
}

const QString& windowSql(const Connection& c)
{
    static const QString sql[2] = {
        windowSql(QStringLiteral("F.DTPROCESSA")),
        windowSql(QStringLiteral("TO_CHAR(F.DTPROCESSA, 'YYYY-MM-DD')"))};
    return sql[c.isSqlite() ? 0 : 1];
}

} // namespace

void readDateWindowAhead(Connection& c, const QString& branch)
{
    c.readAhead(windowSql(c), {branch});
}

bool sameQuantity(const QVariant& a, const QVariant& b)
{
    // Null matches only null, so going from null to 0 counts as a change.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    const double x = a.toDouble(), y = b.toDouble();
    // The tolerance is 1e-9 up to magnitude 1 and grows with the larger value beyond it: 0.002 for
    // 2000000.
    return std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)});
}

QString quantityRefusal(const QVariant& qty)
{
    if (qty.isNull())
        return noQuantity;
    bool isNumber = false;
    const double x = qty.toDouble(&isNumber);
    // Infinity and NaN can convert successfully, and NaN would also pass the zero test below.
    if (!isNumber || !std::isfinite(x))
        return QStringLiteral("Quantidade inválida.");
    if (x == 0)
        return noQuantity;
    return {};
}

QString saleDateRefusal(qint64 saleMsecs)
{
    static const qint64 zero = naiveToMsecs(zeroDateTime());
    return saleMsecs == zero ? noDate : QString();
}

QString invoicedQuantityRefusal(const QString& storedNf, const QVariant& storedQty,
                                const QVariant& newQty)
{
    // The invoice number tested is the stored one; while it is empty, the quantity may change
    // freely.
    if (storedNf.isEmpty() || sameQuantity(storedQty, newQty))
        return {};
    return QStringLiteral("Venda antecipada com nota fiscal não pode mudar a quantidade: "
                          "cancele a nota fiscal primeiro.");
}

QString dateWindowRefusal(const DateWindow& w, qint64 p, qint64 d)
{
    const contract::DateWindow rules{.afterBranch = w.afterBranch.toString(),
                                     .beforeBranch = w.beforeBranch.toString(),
                                     .afterGeneral = w.afterGeneral.toString(),
                                     .beforeGeneral = w.beforeGeneral.toString(),
                                     .afterBranchDays = wholeDays(w.afterBranchDays),
                                     .beforeBranchDays = wholeDays(w.beforeBranchDays),
                                     .afterGeneralDays = wholeDays(w.afterGeneralDays),
                                     .beforeGeneralDays = wholeDays(w.beforeGeneralDays)};
    const auto processing = [p] { return p; };
    // Dates are plain milliseconds here, so 3 days add 259200000.
    const auto shifted = [](qint64 day, qint64 days) { return day + days * msPerDay; };
    switch (contract::dateWindowRefusal(rules, d, processing, shifted)) {
    case contract::DateRefusal::AfterProcessingDate:
        return afterNotAllowed;
    case contract::DateRefusal::BeforeProcessingDate:
        return beforeNotAllowed;
    case contract::DateRefusal::OutsideWindow:
        return outsideWindow;
    case contract::DateRefusal::None:
        break;
    }
    return {};
}

QString dateWindowRefusal(Connection& c, const QString& branch, qint64 saleMsecs)
{
    Statement q(c, windowSql(c), {branch});
    if (!q.next())
        return {};
    // A null date and one that does not parse both end up empty, and the window is then not
    // checked.
    const std::optional<qint64> processing =
        q.isNull(0) ? std::nullopt : parseStorageDateTime(q.value(0).toString());
    // Filled by position: each flag is followed by its day count, as in the SELECT.
    DateWindow w{q.value(1), q.value(2), q.value(3), q.value(4),
                 q.value(5), q.value(6), q.value(7), q.value(8)};
    if (!processing)
        return {};
    // Only the processing date loses its time of day; a sale at 10:00 that day stays 36000000 ms
    // past it.
    return dateWindowRefusal(w, dayStart(*processing), saleMsecs);
}

} // namespace adv::Internal

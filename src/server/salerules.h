#pragma once
// The rules a sale must keep before it is stored. The control screen checks the same before
// it posts a row; the server checks again because a change log need not come from the
// screen. Each check gives the refusal text shown to the user, or an empty string.

#include "database.h"

#include <QString>
#include <QVariant>

namespace adv::Internal {

// Two stored quantities are the same number (within rounding of the text form).
bool sameQuantity(const QVariant& a, const QVariant& b);

// A finite number other than 0 (negative quantities are allowed, as on the screen).
QString quantityRefusal(const QVariant& qty);

// A sale needs a date: the date-time 0 (30/12/1899) is none, as on the screen.
QString saleDateRefusal(qint64 saleMsecs);

// An invoiced sale keeps the quantity its invoice was issued for, also in the post that
// brings the invoice's numbers to the row after GeraNF.
QString invoicedQuantityRefusal(const QString& storedNf, const QVariant& storedQty,
                                const QVariant& newQty);

// The branch's and the general date window around the branch's processing date, with the
// screen's rules: the branch's own "S" rule before the general one, flags compared exactly
// with "S" and "N", comparisons strict, a time of day on the sale counting. A branch without
// a processing date is not checked.
QString dateWindowRefusal(Connection& c, const QString& branch, qint64 saleMsecs);
// Asks for the rows dateWindowRefusal reads ahead, to go with the transaction's next
// statement (which must not change them).
void readDateWindowAhead(Connection& c, const QString& branch);

// The decision itself, without the database: P is the processing day (midnight), D the sale.
struct DateWindow
{
    QVariant afterBranch, afterBranchDays, beforeBranch, beforeBranchDays;
    QVariant afterGeneral, afterGeneralDays, beforeGeneral, beforeGeneralDays;
};
QString dateWindowRefusal(const DateWindow& w, qint64 processingDay, qint64 saleMsecs);

} // namespace adv::Internal

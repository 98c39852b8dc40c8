#pragma once
// Writes and reads database rows in the system's own terms, so that the scenario runner
// and tests never need the schema. Every function opens its own short-lived connection to
// `db` ("sqlite:PATH" or "postgresql://..."), works in one transaction and throws
// adv::Error on failure. Codes are taken as stored; a null QVariant stores null.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace adv::fixtures {

// A branch with plain values in its other columns; a null procDate stores null (the host
// then uses its own processing date).
void addBranch(const QString& db, const QString& code, const QString& name,
               const QDate& procDate = {});

// branch = a branch code or "general". Flags: one character or null; days: number or null.
void setDateWindow(const QString& db, const QString& branch, const QVariant& afterFlag,
                   const QVariant& afterDays, const QVariant& beforeFlag,
                   const QVariant& beforeDays);

// number "" stores null; trade "" stores null.
void addClient(const QString& db, const QString& branch, const QString& code, const QString& type,
               const QString& number, const QString& name, const QString& trade = {});

void addService(const QString& db, const QString& branch, const QString& code, const QString& name);

void allow(const QString& db, const QString& branch, const QString& client,
           const QStringList& services);

// The invoice states an invoiced sale can be given: "open", "transmitted", ... "cancelled".
QStringList invoiceStates();

// `state` is one of invoiceStates().
struct Invoice
{
    QString nf;
    QString run;
    QString state = QStringLiteral("open");
};

// With an invoice the sale is invoiced: its billing run and invoice rows are written too
// and the branch's counters move past the numbers used.
void addSale(const QString& db, const QString& branch, const QString& client,
             const QString& service, const QDate& date, double qty,
             const std::optional<Invoice>& invoice = std::nullopt);

// The password fixture operators get unless a test gives another.
inline const QString testPassword = QStringLiteral("senha-de-teste");

// branches = {"all"} gives every branch, present and future. The code is stored upper case.
void addOperator(const QString& db, const QString& code, const QString& name,
                 const QStringList& branches, const QString& password = testPassword);

struct Sale
{
    double qty = 0;
    QString nf; // "" when not invoiced
    QString run;
};
std::optional<Sale> findSale(const QString& db, const QString& branch, const QString& client,
                             const QString& service, const QDate& date);
int countSales(const QString& db, const QString& branch);
// The state word of the newest invoice of that billing run, or "" when there is none.
QString invoiceState(const QString& db, const QString& branch, const QString& run);

// Runs statements separated by ';' (quotes respected) in one transaction.
void execSql(const QString& db, const QString& statements);
// Runs one query; values as text (dates YYYY-MM-DD, date-times with a time part as
// YYYY-MM-DD HH:MM:SS, numbers without trailing zeros, null as ""), joined by '|' within a
// row and ';' between rows; "" for no rows.
QString querySql(const QString& db, const QString& query);

} // namespace adv::fixtures

/*
 * Writes and reads back rows for tests. Most writers hand a lambda to write(), which gives it a
 * connection and a transaction and commits once it returns; the readers just open a connection.
 * Invoice states travel as words: addSale() turns a word into a pair of status codes through the
 * state table, and invoiceState() turns a stored pair back into a word. The one piece of changing
 * state shared between calls is the cache of password hashes, guarded by a mutex.
 */
#include "fixtures.h"

#include "database.h"
#include "identity.h"
#include "packet.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <mutex>
#include <vector>

namespace adv::fixtures {

using Internal::Connection;
using Internal::hashPassword;
using Internal::parseDbTarget;
using Internal::storageDateTime;
using Internal::Transaction;

namespace {

// The pair of codes stored for an invoice. The pointers refer to string literals, so copies stay
// valid.
struct Statuses
{
    const char* nf;
    const char* nfe;
};

struct State
{
    QString word;
    Statuses statuses;
};

// Every invoice state a fixture can write, in the order invoiceStates() gives them.
const std::vector<State>& stateTable()
{
    // Built on the first call and kept until the program ends. A state added here also needs its
    // own test in stateWord(), or it may read back as another word.
    static const std::vector<State> t{
        {QStringLiteral("open"), {"P", "G"}},      {QStringLiteral("transmitted"), {"P", "T"}},
        {QStringLiteral("accepted"), {"P", "A"}},  {QStringLiteral("denied"), {"P", "D"}},
        {QStringLiteral("emitted"), {"E", "G"}},   {QStringLiteral("approved"), {"A", "G"}},
        {QStringLiteral("closed"), {"C", "G"}},    {QStringLiteral("locked"), {"B", "G"}},
        {QStringLiteral("cancelled"), {"X", "G"}},
    };
    return t;
}

// Exact, case-sensitive lookup. The pointer leads into the static table, so it stays valid; an
// unknown word gives nullptr.
const Statuses* findState(const QString& word)
{
    for (const State& s : stateTable())
        if (s.word == word)
            return &s.statuses;
    return nullptr;
}

// The order of the tests decides when both codes say something. Cancellation wins over everything,
// then the second code, then the first: X with A is "cancelled", E with T is "transmitted". Any
// pair not recognised, P with G included, reads as "open".
QString stateWord(const QString& nf, const QString& nfe)
{
    if (nf == QLatin1String("X"))
        return QStringLiteral("cancelled");
    if (nfe == QLatin1String("T"))
        return QStringLiteral("transmitted");
    if (nfe == QLatin1String("A"))
        return QStringLiteral("accepted");
    if (nfe == QLatin1String("D"))
        return QStringLiteral("denied");
    if (nf == QLatin1String("E"))
        return QStringLiteral("emitted");
    if (nf == QLatin1String("A"))
        return QStringLiteral("approved");
    if (nf == QLatin1String("C"))
        return QStringLiteral("closed");
    if (nf == QLatin1String("B"))
        return QStringLiteral("locked");
    return QStringLiteral("open");
}

// A null string counts as empty here, so both are stored as null.
QVariant orNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// A default-constructed QDate is invalid, which is how callers ask for null.
QVariant dateValue(const QDate& d)
{
    return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
}

// addSale() stores and findSale() searches with this same form. The search compares for equality,
// so the two must not drift apart.
QString saleDate(const QDate& d)
{
    return storageDateTime(naiveToMsecs(naiveDateTime(d)));
}

// The commit is reached only if f returns normally; an exception from f passes through to the
// caller. The connection is declared first, so it outlives the transaction.
template <typename F> void write(const QString& db, F&& f)
{
    Connection c(parseDbTarget(db));
    Transaction tx(c, true);
    f(c);
    tx.commit();
}

// Moves a branch's counter up to n but never down: at 7, "5" changes nothing and "12" sets 12. The
// column name is put into the SQL text because names cannot be bound, so it must be a fixed name
// from the code.
void raiseCounter(Connection& c, const QString& branch, const QString& column, const QString& n)
{
    bool ok = false;
    const qint64 v = n.toLongLong(&ok);
    // Makes sure that there is a row to update; an existing one is left alone.
    c.exec(QStringLiteral("INSERT INTO CONTADORNF (CDFILIAL, NRULTNOTAFISCAL, NRULTAPURACFAT) "
                          "VALUES (?, 0, 0) ON CONFLICT (CDFILIAL) DO NOTHING"),
           {branch});
    // A number that is not a plain integer cannot be compared, so the counter stays as it is.
    if (ok)
        c.exec(QStringLiteral("UPDATE CONTADORNF SET %1 = ? WHERE CDFILIAL = ? AND %1 < ?")
                   .arg(column),
               {v, branch, v});
}

} // namespace

void addBranch(const QString& db, const QString& code, const QString& name, const QDate& procDate)
{
    write(db, [&](Connection& c) {
        c.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, CDEMPRESA, "
                              "CDINSCMUNI, CDINSCESTA, DTPROCESSA) VALUES (?, ?, 'N', '01', "
                              "'ISENTO', 'ISENTO', ?)"),
               {code, name, dateValue(procDate)});
    });
}

// Replaces the window instead of adding to it: the old row is deleted and the new one inserted in
// the same transaction, so calling it again for the same branch is fine.
void setDateWindow(const QString& db, const QString& branch, const QVariant& afterFlag,
                   const QVariant& afterDays, const QVariant& beforeFlag,
                   const QVariant& beforeDays)
{
    auto days = [](const QVariant& v) { return v.isNull() ? QVariant() : QVariant(v.toDouble()); };
    auto flag = [](const QVariant& v) { return v.isNull() ? QVariant() : QVariant(v.toString()); };
    write(db, [&](Connection& c) {
        if (branch == QLatin1String("general")) {
            // Clears the whole table, which leaves the row inserted next as its only one.
            c.exec(QStringLiteral("DELETE FROM PARAMVDAGERAL"));
            c.exec(QStringLiteral("INSERT INTO PARAMVDAGERAL (IDPARAM, APOS_GERAL, "
                                  "DIAS_APOS_GERAL, ANTES_GERAL, DIAS_ANTES_GERAL) "
                                  "VALUES (1, ?, ?, ?, ?)"),
                   {flag(afterFlag), days(afterDays), flag(beforeFlag), days(beforeDays)});
        } else {
            c.exec(QStringLiteral("DELETE FROM PARAMVDAFILI WHERE CDFILIAL = ?"), {branch});
            c.exec(QStringLiteral("INSERT INTO PARAMVDAFILI (CDFILIAL, APOS_FILIAL, "
                                  "DIAS_APOS_FILIAL, ANTES_FILIAL, DIAS_ANTES_FILIAL) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {branch, flag(afterFlag), days(afterDays), flag(beforeFlag), days(beforeDays)});
        }
    });
}

// An empty type is stored as null, just like an empty number or trade name.
void addClient(const QString& db, const QString& branch, const QString& code, const QString& type,
               const QString& number, const QString& name, const QString& trade)
{
    write(db, [&](Connection& c) {
        c.exec(QStringLiteral("INSERT INTO CLIENTE (CDFILIAL, CDCLIENTE, IDTPIJURCLIE, "
                              "NRINSJURCLIE, NMRAZSOCCLIE, NMFANTCLIE) VALUES (?, ?, ?, ?, ?, ?)"),
               {branch, code, orNull(type), orNull(number), name, orNull(trade)});
    });
}

void addService(const QString& db, const QString& branch, const QString& code, const QString& name)
{
    write(db, [&](Connection& c) {
        c.exec(QStringLiteral("INSERT INTO SERVFILI (CDFILIAL, CDSERVFILI, NMSERVICO) "
                              "VALUES (?, ?, ?)"),
               {branch, code, name});
    });
}

// All the services go into one transaction, so a failure on one of them keeps the commit from
// being reached for the rest.
void allow(const QString& db, const QString& branch, const QString& client,
           const QStringList& services)
{
    write(db, [&](Connection& c) {
        for (const QString& s : services)
            c.exec(QStringLiteral("INSERT INTO CLIESERV (CDFILIAL, CDCLIENTE, CDSERVFILI) "
                                  "VALUES (?, ?, ?)"),
                   {branch, client, s});
    });
}

QStringList invoiceStates()
{
    QStringList words;
    for (const State& s : stateTable())
        words << s.word;
    return words;
}

// Writes the sale and, when an invoice is given, its billing run, its invoice row and the branch's
// counters, all in one transaction.
void addSale(const QString& db, const QString& branch, const QString& client,
             const QString& service, const QDate& date, double qty,
             const std::optional<Invoice>& invoice)
{
    Statuses st{"P", "G"};
    // The state is checked before write() opens a connection, so an unknown word throws with
    // nothing written.
    if (invoice) {
        const Statuses* known = findState(invoice->state);
        if (!known)
            throw Error(
                QStringLiteral("Situação de nota fiscal desconhecida: %1.").arg(invoice->state));
        st = *known;
    }
    write(db, [&](Connection& c) {
        const QString day = saleDate(date);
        // A sale whose invoice is cancelled keeps its run number but not the invoice number; the
        // cancelled invoice still gets its own row below.
        c.exec(
            QStringLiteral("INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, CDSERVFILI, DTVENDA, "
                           "QTREFEICAO, NRNOTAFISCAL, NRAPURACFAT) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {branch, client, service, day, qty,
             invoice && invoice->state != QLatin1String("cancelled") ? orNull(invoice->nf)
                                                                     : QVariant(),
             invoice ? orNull(invoice->run) : QVariant()});
        // Leaves only the lambda; write() then commits the plain sale.
        if (!invoice)
            return;
        const QString now = storageDateTime(naiveToMsecs(QDateTime::currentDateTime()));
        // Several sales may share one billing run, so its row is added only the first time.
        if (!c.exec(QStringLiteral("SELECT 1 FROM APURACAOFAT WHERE CDFILIAL = ? AND "
                                   "NRAPURACFAT = ?"),
                    {branch, invoice->run})
                 .next())
            c.exec(QStringLiteral("INSERT INTO APURACAOFAT (CDFILIAL, NRAPURACFAT, DTAPURACAO) "
                                  "VALUES (?, ?, ?)"),
                   {branch, invoice->run, now});
        c.exec(QStringLiteral("INSERT INTO NOTAFISCAL (CDFILIAL, NRNOTAFISCAL, NRAPURACFAT, "
                              "CDCLIENTE, CDSERVFILI, DTVENDA, QTREFEICAO, IDSTATUSNF, "
                              "IDSTATUSNFE, DTEMISSAO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {branch, invoice->nf, invoice->run, client, service, day, qty,
                QString::fromLatin1(st.nf), QString::fromLatin1(st.nfe), now});
        raiseCounter(c, branch, QStringLiteral("NRULTNOTAFISCAL"), invoice->nf);
        raiseCounter(c, branch, QStringLiteral("NRULTAPURACFAT"), invoice->run);
    });
}

void addOperator(const QString& db, const QString& code, const QString& name,
                 const QStringList& branches, const QString& password)
{
    // Hashing is slow by design; fixtures use few passwords, so each is hashed once.
    static std::mutex mutex;
    static QHash<QString, QByteArray> hashes;
    QByteArray hash;
    {
        std::lock_guard lock(mutex);
        // The lock is held while hashing, so a second thread asking for the same password waits
        // and then finds the result.
        auto it = hashes.find(password);
        if (it == hashes.end())
            it = hashes.insert(password, hashPassword(password.toUtf8()));
        // Copied under the lock, because a later insert from another thread may invalidate the
        // iterator.
        hash = *it;
    }
    Connection c(parseDbTarget(db));
    Internal::addOperator(c, code, name, branches, hash);
}

// Gives nullopt when no row matches. Null invoice and run numbers come back as empty strings.
std::optional<Sale> findSale(const QString& db, const QString& branch, const QString& client,
                             const QString& service, const QDate& date)
{
    Connection c(parseDbTarget(db));
    QSqlQuery q = c.exec(QStringLiteral("SELECT QTREFEICAO, NRNOTAFISCAL, NRAPURACFAT FROM "
                                        "VENDAANTEC WHERE CDFILIAL = ? AND CDCLIENTE = ? AND "
                                        "CDSERVFILI = ? AND DTVENDA = ?"),
                         {branch, client, service, saleDate(date)});
    if (!q.next())
        return std::nullopt;
    return Sale{q.value(0).toDouble(), q.value(1).toString(), q.value(2).toString()};
}

int countSales(const QString& db, const QString& branch)
{
    Connection c(parseDbTarget(db));
    QSqlQuery q =
        c.exec(QStringLiteral("SELECT COUNT(*) FROM VENDAANTEC WHERE CDFILIAL = ?"), {branch});
    return q.next() ? q.value(0).toInt() : 0;
}

QString invoiceState(const QString& db, const QString& branch, const QString& run)
{
    Connection c(parseDbTarget(db));
    // The invoice in force if there is one, else the latest cancelled one.
    QSqlQuery q = c.exec(QStringLiteral("SELECT IDSTATUSNF, IDSTATUSNFE FROM NOTAFISCAL "
                                        "WHERE CDFILIAL = ? AND NRAPURACFAT = ? ORDER BY "
                                        "CASE WHEN IDSTATUSNF = 'X' THEN 1 ELSE 0 END, "
                                        "DTEMISSAO DESC"),
                         {branch, run});
    // The sort key is 0 for invoices in force and 1 for cancelled ones, so the first row is the
    // one wanted. No row gives an empty string.
    if (!q.next())
        return QString();
    return stateWord(q.value(0).toString(), q.value(1).toString());
}

void execSql(const QString& db, const QString& statements)
{
    write(db, [&](Connection& c) { c.execScript(statements); });
}

QString querySql(const QString& db, const QString& query)
{
    Connection c(parseDbTarget(db));
    QSqlQuery q(c.database());
    // Qt needs this mode to be set before the query runs.
    q.setForwardOnly(c.isSqlite());
    if (!q.exec(query))
        throw Error(QStringLiteral("Consulta inválida: %1").arg(q.lastError().text()));
    // Matches a date-time held as text whose time is midnight, with a space or a T between the
    // parts. It is compiled once and used for every text cell.
    static const QRegularExpression midnight(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d)[ T]00:00:00$"));
    QStringList rows;
    const int n = q.record().count();
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < n; ++i) {
            const QVariant v = q.value(i);
            QString t;
            // Null leaves the text empty, so in the result it looks the same as an empty string.
            if (v.isNull()) {
            } else if (v.typeId() == QMetaType::QDate) {
                t = v.toDate().toString(Qt::ISODate);
            } else if (v.typeId() == QMetaType::QDateTime) {
                const QDateTime dt = v.toDateTime();
                t = dt.time() == QTime(0, 0) ? dt.date().toString(Qt::ISODate)
                                             : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
                // Fifteen significant digits hide binary rounding and trailing zeros: 120.0 gives
                // 120, and 0.1 + 0.2 gives 0.3.
                t = QString::number(v.toDouble(), 'g', 15);
            } else {
                t = v.toString();
                // Shortens 2026-03-05 00:00:00 to 2026-03-05, as the typed branch above does, so
                // both kinds of value print alike. A text with 08:30:00 stays whole.
                if (const auto m = midnight.match(t); m.hasMatch())
                    t = m.captured(1);
            }
            cells << t;
        }
        rows << cells.join(u'|');
    }
    // Two rows of two cells come out as a|1;b|2.
    return rows.join(u';');
}

} // namespace adv::fixtures

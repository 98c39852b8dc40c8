/*
 * Implements the sales and invoice operations: each takes a list of variants, checks it and the
 * caller's branch rights, then runs its SQL in one transaction and returns a variant.
 * callOperation finds the handler by name, while streamOperation writes the large sales read into
 * an output as its rows arrive. Malformed calls and forbidden branches leave as a thrown
 * CallError; business refusals are answers, which the change log's helpers raise as a thrown
 * Refusal that setVendaAntec turns into text. The writing operations record their audit rows on
 * the same connection before they commit.
 */
#include "operations.h"

#include "codec.h"
#include "columns.h"
#include "operationnames.h"
#include "packet.h"
#include "queries.h"
#include "salerules.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSqlQuery>

#include <cmath>
#include <functional>
#include <map>

namespace adv::Internal {

namespace ops = adv::contract::ops;
namespace columns = adv::contract::columns;

// A QVariantMap keeps its keys sorted, so data comes before ok. getCtrlVendaAntec writes this same
// envelope by hand when it streams, so a change to the keys here has to be made there too.
QVariant ok(const QVariant& data)
{
    return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("data"), data}};
}

// A refusal that is still a normal answer, unlike badArg, which throws. geraNF returns it before
// its commit, so the transaction is given up along with whatever was done in it.
QVariant refused(const QString& message)
{
    return QVariantMap{{QStringLiteral("ok"), false}, {QStringLiteral("message"), message}};
}

// Marked noreturn because callers rely on it: dateArg, for one, ends with this call and has no
// return value after it.
[[noreturn]] void badArg(const QString& text)
{
    throw CallError(400, text);
}

// Has to run before stringArg or dateArg, which index the argument list without checking its
// length.
void expectCount(const QString& op, const QVariantList& args, int n)
{
    if (args.size() != n)
        badArg(QStringLiteral("%1 espera %2 argumentos e recebeu %3.")
                   .arg(op)
                   .arg(n)
                   .arg(args.size()));
}

namespace {

// Each selected code becomes one bound parameter in inClause, so this also limits how many
// parameters a single selection adds to a statement.
constexpr int maxSelectionCodes = 2000;
constexpr int maxChanges = 10000;
constexpr qint64 msPerDay = 86400000;

const QString changedByOther =
    QStringLiteral("Venda antecipada alterada por outro usuário. Atualize os dados.");
const QString goneByOther =
    QStringLiteral("Venda antecipada não encontrada: foi excluída ou alterada por outro usuário. "
                   "Atualize os dados.");

// A string argument; null reads as "". Codes longer than maxLen are refused.
QString stringArg(const QString& op, const QVariantList& args, int i, const QString& what,
                  int maxLen)
{
    const QVariant& v = args[i];
    if (v.isNull())
        return QString();
    // A number is refused and not turned into text: a code such as 0012 sent as a number would
    // already have lost its zeros.
    if (v.typeId() != QMetaType::QString)
        badArg(
            QStringLiteral("%1: o argumento %2 (%3) deve ser texto.").arg(op).arg(i + 1).arg(what));
    const QString s = v.toString();
    // The length is counted in UTF-16 units. The message quotes only the first 40, since some
    // callers allow an argument of up to a million characters.
    if (s.size() > maxLen)
        badArg(QStringLiteral("%1: %2 \"%3\" tem mais de %4 caracteres.")
                   .arg(op, what, s.left(40))
                   .arg(maxLen));
    return s;
}

// Gives milliseconds, the unit of all the date arithmetic here, from a date-time, a date or an ISO
// text; another type or a text that does not parse is refused. The time of day is kept, so a
// caller that wants whole days passes the result through dayStart, as getCtrlVendaAntec does.
// geraNF does not, because it looks for the exact stored moment.
qint64 dateArg(const QString& op, const QVariantList& args, int i, const QString& what)
{
    const QVariant& v = args[i];
    if (v.typeId() == QMetaType::QDateTime)
        return naiveToMsecs(v.toDateTime());
    if (v.typeId() == QMetaType::QDate)
        return naiveToMsecs(naiveDateTime(v.toDate()));
    if (v.typeId() == QMetaType::QString) {
        const QByteArray b = v.toString().toLatin1();
        if (auto ms = parseIsoMsecs(std::string_view(b.constData(), size_t(b.size()))))
            return *ms;
    }
    badArg(QStringLiteral("%1: o argumento %2 (%3) deve ser uma data (AAAA-MM-DD).")
               .arg(op)
               .arg(i + 1)
               .arg(what));
}

// The remainder is made non-negative first, since % keeps the sign of its left side. For -1 the
// inner result is 86399999, so the day starts at -86400000; a plain ms - ms % msPerDay would give
// 0, the following day, for moments before 1970.
qint64 dayStart(qint64 ms)
{
    return ms - (((ms % msPerDay) + msPerDay) % msPerDay);
}

// For 3 this gives "?,?,?". For 0 it gives an empty text, which is why inClause deals with an
// empty list before it comes here.
QString placeholders(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += i ? QStringLiteral(",?") : QStringLiteral("?");
    return s;
}

// "AND column IN (?,...)" for a list, nothing for all; the codes go to binds.
QString inClause(const QString& column, const Selection& sel, QVariantList& binds)
{
    if (sel.all)
        return QString();
    // An empty list means that nothing is selected, not everything. It needs a condition of its
    // own because "IN ()" is a syntax error on PostgreSQL.
    if (sel.codes.isEmpty())
        return QStringLiteral(" AND 1 = 0");
    // The codes go to the end of binds, so a caller must already have bound the values of every ?
    // that stands before this clause, and must build several clauses in the order they have in the
    // statement.
    for (const QString& c : sel.codes)
        binds << c;
    return QStringLiteral(" AND %1 IN (%2)").arg(column, placeholders(int(sel.codes.size())));
}

// SQLite has no such clause and allows one writer at a time. On PostgreSQL the row stays locked
// until the transaction ends, so what was checked on it still holds when it is updated or deleted.
QString forUpdate(const Connection& c)
{
    return c.isSqlite() ? QString() : QStringLiteral(" FOR UPDATE");
}

// ---- the caller's branch rights -------------------------------------------------------

const QString noBranchRight = QStringLiteral("Operador sem acesso à filial.");

// Refuses the whole call with a 403. It is for a branch the caller named outright; a selection of
// several is narrowed without an error by limitBranches.
void requireBranch(const Caller& caller, const QString& branch)
{
    if (!caller.rights.allows(branch))
        throw CallError(403, noBranchRight);
}

// "T" becomes the caller's branches; a list keeps only those the caller may use.
Selection limitBranches(const Caller& caller, Selection sel)
{
    if (caller.rights.all)
        return sel;
    // From here the result is an explicit list. A caller with no usable branch ends with an empty
    // one, which inClause turns into a condition that matches no row. The rights are sorted so
    // that the same rights give the same binds in the same order.
    QStringList allowed;
    if (sel.all) {
        allowed = caller.rights.branches.values();
        allowed.sort();
    } else {
        for (const QString& b : std::as_const(sel.codes))
            if (caller.rights.allows(b))
                allowed << b;
    }
    return Selection{false, allowed};
}

// A branch selection argument for `caller`: one code is a branch code, refused when the
// caller may not use it; "T" and lists are narrowed to the caller's branches.
Selection callerBranches(const Caller& caller, const QString& text)
{
    const Selection sel = parseSelection(text, columns::branch, QStringLiteral("Código de filial"));
    // The underscore tells a list from a single code. For a caller without branch 0001, the text
    // "0001" is refused with a 403, while "_0001" is a list of one and is narrowed to nothing,
    // giving an empty answer.
    if (!sel.all && sel.codes.size() == 1 && !text.contains(u'_'))
        requireBranch(caller, sel.codes.first());
    return limitBranches(caller, sel);
}

void setText(Packet& p, int row, int col, const QVariant& v)
{
    // Rows are appended with null cells, so returning early leaves a null. An empty text does not
    // return here and is stored as empty, which keeps the two apart in the packet.
    if (v.isNull())
        return;
    const QByteArray u = v.toString().toUtf8();
    p.setUtf8(row, col, std::string_view(u.constData(), size_t(u.size())));
}

// Uses one index for both the result column and the packet column, so a SELECT read this way must
// list its columns in the packet's field order.
void setText(Packet& p, int row, int col, RowReader& rows)
{
    if (!rows.isNull(col))
        p.setUtf8(row, col, rows.text(col));
}

void setNumber(Packet& p, int row, int col, const QVariant& v)
{
    if (!v.isNull())
        p.setFloat(row, col, v.toDouble());
}

FieldDesc str(const char* name, int size)
{
    return FieldDesc{QString::fromLatin1(name), FieldType::String, size};
}
FieldDesc flt(const char* name)
{
    return FieldDesc{QString::fromLatin1(name), FieldType::Float, 0};
}

// Empty and null mean the same for invoice numbers: no invoice.
// A JSON string literal.
QString jsonText(const QString& s)
{
    // Serialises an array of one element and cuts off its brackets: for 12 the array is ["12"] and
    // the result is "12" with its quotes. The compact form matters, since the indented one puts
    // line breaks inside the brackets.
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// Null, empty and blank all become an empty text, so isEmpty() is the one test for "no invoice".
// readValues trims the client's numbers in the same way, and the comparisons in checkUnchanged and
// modifySale depend on both sides being treated alike.
QString nfText(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString().trimmed();
}

// ---- the operations ------------------------------------------------------------------

QVariant getFiltroCliente(Connection& c, QVariantList& args, const Caller& caller)
{
    const QString& op = ops::GetFiltroCliente;
    expectCount(op, args, 1);
    const Selection branches =
        callerBranches(caller, stringArg(op, args, 0, QStringLiteral("filiais"), 64 * 1024));
    QVariantList binds;
    const QString sql =
        QStringLiteral("SELECT CDFILIAL, CDCLIENTE, IDTPIJURCLIE, NRINSJURCLIE, NMRAZSOCCLIE, "
                       "NMFANTCLIE FROM CLIENTE WHERE 1 = 1") +
        inClause(QStringLiteral("CDFILIAL"), branches, binds) +
        QStringLiteral(" ORDER BY NMRAZSOCCLIE, CDFILIAL, CDCLIENTE");
    Transaction tx(c, false);
    QSqlQuery q = c.stream(sql, binds);
    Packet p({str("CDFILICLI", columns::branchClient), str("IDMARCADO", columns::flag),
              str("CDFILIAL", columns::branch), str("CDCLIENTE", columns::client),
              str("IDTPIJURCLIE", columns::flag), str("NRINSJURCLIE", columns::registration),
              str("NMRAZSOCCLIE", columns::clientName), str("NMFANTCLIE", columns::tradeName)});
    while (q.next()) {
        const int r = p.appendNullRow();
        // Joins the two codes into one key that tells clients of different branches apart: branch
        // 01 and client 123 give 01123. The mark beside it is sent as empty text, not null.
        setText(p, r, 0, q.value(0).toString() + q.value(1).toString());
        p.setUtf8(r, 1, "");
        // The packet has two columns in front that the SELECT does not, so result column i lands
        // in packet column i + 2.
        for (int i = 0; i < 6; ++i)
            setText(p, r, i + 2, q.value(i));
    }
    // The cursor is closed before the commit: on SQLite a statement still being read keeps its
    // read transaction open.
    q.finish();
    tx.commit();
    return ok(QVariant::fromValue(p));
}

// One packet of an answer: with `out`, written into it a batch of rows at a time as they
// are read (the packet keeps only the batch, and each batch is flushed); without, kept
// whole. The pieces are the text encoding the whole packet gives.
class PacketOut
{
public:
    // m_fields is declared before m_packet and so is initialised first; m_packet has to copy it,
    // as the parameter has been moved from by then. With an output, constructing the object
    // already writes the packet's head, so the order of construction is the order in the answer.
    PacketOut(QList<FieldDesc> fields, AnswerOut* out)
        : m_fields(std::move(fields)), m_packet(m_fields), m_out(out)
    {
        if (m_out)
            json::encodePacketHead(m_out->text(), m_fields);
    }
    Packet& packet() { return m_packet; }
    // A full batch is written before the new row is added, so the returned index is valid only
    // until the next call, and after a flush it starts again at 0. With 10,000 rows, batches leave
    // when rows 4,097 and 8,193 are asked for, and finish() writes the last 1,808.
    int appendRow()
    {
        if (m_out && m_packet.rowCount() == batchRows)
            writeBatch();
        return m_packet.appendNullRow();
    }
    // The whole packet, or (written to `out`) nothing.
    QVariant finish()
    {
        if (!m_out)
            return QVariant::fromValue(m_packet);
        // Writes what is left even when that is no row at all, then closes the packet. It has to
        // be called exactly once and before anything else is added to the output.
        writeBatch();
        m_out->text() += json::packetTail;
        return {};
    }

private:
    static constexpr int batchRows = 4096;
    void writeBatch()
    {
        // m_written tells the encoder whether earlier batches already held rows. It is updated
        // only after the encoding, so the first batch is still treated as the first, and an empty
        // batch leaves it as it was.
        json::encodePacketRows(m_out->text(), m_packet, m_written);
        m_written = m_written || m_packet.rowCount() > 0;
        m_packet = Packet(m_fields);
        m_out->flush();
    }
    const QList<FieldDesc> m_fields;
    Packet m_packet;
    AnswerOut* m_out;
    bool m_written = false;
};

// With `out`, the answer is written into it as the rows are read: the clients' packet and
// the sales a batch at a time, then the parameters; the text is the one encoding the
// returned value would give. Without, the value is returned.
//
// On SQLite the rows are read in the answer's order without being sorted first, so that
// the first ones leave at once whatever the period's size (a sort of every sale held back
// the first byte of a 2,000,000-row period for seconds): the clients are walked by name
// (IXCLIENTE_NOME; `+` keeps SQLite off the branch's key, which would need every row
// sorted), and for each one its sales by their key (CROSS JOIN fixes that order; `+` on the
// dates keeps SQLite off the date index, which would read every sale of the branch for each
// client); only rows of the same name are sorted among themselves. PostgreSQL plans the
// plain form.
QVariant getCtrlVendaAntec(Connection& c, QVariantList& args, const Caller& caller, AnswerOut* out)
{
    const QString& op = ops::GetCtrlVendaAntec;
    expectCount(op, args, 4);
    const QString branch = stringArg(op, args, 0, QStringLiteral("filial"), columns::branch);
    requireBranch(caller, branch);
    const Selection clients =
        parseSelection(stringArg(op, args, 1, QStringLiteral("clientes"), 1024 * 1024),
                       columns::client, QStringLiteral("Código de cliente"));
    const qint64 from = dayStart(dateArg(op, args, 2, QStringLiteral("data inicial")));
    // The range includes its start and excludes its end, and any time of day in the arguments is
    // dropped. For 1 to 31 March it runs from 1 March 00:00 up to, but not including, 1 April
    // 00:00, so a sale at 23:59 on the last day is found.
    const qint64 to = dayStart(dateArg(op, args, 3, QStringLiteral("data final"))) + msPerDay;
    // Empty on PostgreSQL, which has no unary plus for text and would refuse the statement.
    const QString unindexed = c.isSqlite() ? QStringLiteral("+") : QString();

    Transaction tx(c, false);
    // Nothing is written to the output until the arguments and the branch right have been checked,
    // so a call refused for either leaves it untouched.
    if (out)
        out->text() += "{\"data\":[";
    QVariantList cb{branch};
    RowReader cr(c,
                 QStringLiteral("SELECT CDFILIAL, CDCLIENTE, NRINSJURCLIE, NMRAZSOCCLIE, "
                                "IDTPIJURCLIE FROM CLIENTE WHERE %1CDFILIAL = ?")
                         .arg(unindexed) +
                     inClause(unindexed + QStringLiteral("CDCLIENTE"), clients, cb) +
                     QStringLiteral(" ORDER BY NMRAZSOCCLIE, CDCLIENTE"),
                 cb);
    PacketOut pc({str("CDFILIAL", columns::branch), str("CDCLIENTE", columns::client),
                  str("NRINSJURCLIE", columns::registration),
                  str("NMRAZSOCCLIE", columns::clientName), str("IDTPIJURCLIE", columns::flag)},
                 out);
    while (cr.next()) {
        const int r = pc.appendRow();
        for (int i = 0; i < 5; ++i)
            setText(pc.packet(), r, i, cr);
    }
    cr.finish();
    // Closed before the sales packet is constructed, because both write to the same output and the
    // second one's head must follow the first one's tail.
    const QVariant clientRows = pc.finish();
    if (out)
        out->text() += ',';

    // Both forms of the sales statement take their parameters in this order: branch, start, end,
    // then the client codes that inClause adds. A condition added to one form has to go into the
    // other at the same place.
    QVariantList sb{branch, storageDateTime(from), storageDateTime(to)};
    const QString columnsRead = QStringLiteral("SELECT V.CDFILIAL, V.CDCLIENTE, C.NMRAZSOCCLIE, "
                                               "V.CDSERVFILI, S.NMSERVICO, ") +
                                c.dateTimeText(QStringLiteral("V.DTVENDA")) +
                                QStringLiteral(", V.QTREFEICAO, V.NRNOTAFISCAL, C.IDTPIJURCLIE, "
                                               "V.NRAPURACFAT ");
    // A left join, so a sale whose service is no longer registered is still listed, with a null
    // name. The client is different: both forms drop a sale that has no client row.
    const QString service = QStringLiteral("LEFT JOIN SERVFILI S ON S.CDFILIAL = V.CDFILIAL AND "
                                           "S.CDSERVFILI = V.CDSERVFILI ");
    const QString salesSql =
        c.isSqlite()
            ? columnsRead + QStringLiteral("FROM CLIENTE C CROSS JOIN VENDAANTEC V ") + service +
                  QStringLiteral("WHERE +C.CDFILIAL = ? AND V.CDFILIAL = C.CDFILIAL AND "
                                 "V.CDCLIENTE = C.CDCLIENTE AND +V.DTVENDA >= ? AND "
                                 "+V.DTVENDA < ?") +
                  inClause(QStringLiteral("+C.CDCLIENTE"), clients, sb)
            : columnsRead +
                  QStringLiteral("FROM VENDAANTEC V JOIN CLIENTE C ON C.CDFILIAL = V.CDFILIAL AND "
                                 "C.CDCLIENTE = V.CDCLIENTE ") +
                  service +
                  QStringLiteral("WHERE V.CDFILIAL = ? AND V.DTVENDA >= ? AND V.DTVENDA < ?") +
                  inClause(QStringLiteral("V.CDCLIENTE"), clients, sb);
    RowReader sr(c,
                 salesSql + QStringLiteral(" ORDER BY C.NMRAZSOCCLIE, V.CDCLIENTE, V.DTVENDA, "
                                           "V.CDSERVFILI"),
                 sb);
    PacketOut ps({str("CDFILIAL", columns::branch), str("CDCLIENTE", columns::client),
                  str("NMRAZSOCCLIE", columns::clientName), str("CDSERVFILI", columns::service),
                  str("NMSERVICO", columns::serviceName),
                  FieldDesc{QStringLiteral("DTVENDA"), FieldType::DateTime, 0}, flt("QTREFEICAO"),
                  str("NRNOTAFISCAL", columns::invoice), str("IDTPIJURCLIE", columns::flag),
                  str("NRAPURACFAT", columns::run)},
                 out);
    while (sr.next()) {
        const int r = ps.appendRow();
        Packet& p = ps.packet();
        // Result and packet columns have the same positions. Columns 5 and 6 are left out here
        // because the date and the quantity are not text cells.
        for (int i : {0, 1, 2, 3, 4, 7, 8, 9})
            setText(p, r, i, sr);
        if (!sr.isNull(5)) {
            const std::string_view d = sr.text(5);
            // A stored date that does not parse leaves the cell null, so one bad row does not fail
            // the whole answer.
            if (auto ms = parseIsoMsecs(d))
                p.setMsecs(r, 5, *ms);
        }
        if (!sr.isNull(6))
            p.setFloat(r, 6, sr.number(6));
    }
    sr.finish();
    const QVariant saleRows = ps.finish();

    Packet pp({str("APOS_FILIAL", columns::flag), flt("DIAS_APOS_FILIAL"),
               str("ANTES_FILIAL", columns::flag), flt("DIAS_ANTES_FILIAL"),
               str("APOS_GERAL", columns::flag), flt("DIAS_APOS_GERAL"),
               str("ANTES_GERAL", columns::flag), flt("DIAS_ANTES_GERAL")});
    // The parameters are always one row, even when neither table has an entry; the cells then stay
    // null. The branch's query fills columns 0 to 3 and the general one columns 4 to 7.
    const int r = pp.appendNullRow();
    QSqlQuery q = c.exec(QStringLiteral("SELECT APOS_FILIAL, DIAS_APOS_FILIAL, ANTES_FILIAL, "
                                        "DIAS_ANTES_FILIAL FROM PARAMVDAFILI WHERE CDFILIAL = ?"),
                         {branch});
    if (q.next()) {
        setText(pp, r, 0, q.value(0));
        setNumber(pp, r, 1, q.value(1));
        setText(pp, r, 2, q.value(2));
        setNumber(pp, r, 3, q.value(3));
    }
    q.finish();
    q = c.exec(QStringLiteral("SELECT APOS_GERAL, DIAS_APOS_GERAL, ANTES_GERAL, "
                              "DIAS_ANTES_GERAL FROM PARAMVDAGERAL WHERE IDPARAM = 1"));
    if (q.next()) {
        setText(pp, r, 4, q.value(0));
        setNumber(pp, r, 5, q.value(1));
        setText(pp, r, 6, q.value(2));
        setNumber(pp, r, 7, q.value(3));
    }
    q.finish();
    tx.commit();
    // The closing text is written only after the commit. Batches may have left long before, so a
    // failure on the way leaves the JSON unclosed instead of looking like a complete answer.
    if (out) {
        out->text() += ',';
        json::encodeTo(out->text(), QVariant::fromValue(pp));
        out->text() += "],\"ok\":true}";
        return {};
    }
    return ok(QVariantList{clientRows, saleRows, QVariant::fromValue(pp)});
}

// Gives the operation the three-argument signature the handler table needs. The null output makes
// PacketOut keep the rows, so the value is returned whole.
QVariant getCtrlVendaAntecWhole(Connection& c, QVariantList& args, const Caller& caller)
{
    return getCtrlVendaAntec(c, args, caller, nullptr);
}

QVariant getFiltroServ(Connection& c, QVariantList& args, const Caller& caller)
{
    const QString& op = ops::GetFiltroServ;
    expectCount(op, args, 2);
    const Selection branches =
        callerBranches(caller, stringArg(op, args, 0, QStringLiteral("filiais"), 64 * 1024));
    const Selection clients =
        parseSelection(stringArg(op, args, 1, QStringLiteral("clientes"), 1024 * 1024),
                       columns::client, QStringLiteral("Código de cliente"));
    QVariantList binds;
    // Grouped by code, so a service registered at several of the chosen branches appears once.
    // Where its names differ, MIN takes the one that sorts first.
    QString sql = QStringLiteral("SELECT S.CDSERVFILI, MIN(S.NMSERVICO) FROM SERVFILI S "
                                 "WHERE 1 = 1") +
                  inClause(QStringLiteral("S.CDFILIAL"), branches, binds);
    // With every client selected the condition is left out, so services that no client may buy are
    // listed too. Otherwise the right is matched on the branch as well: a client's right at one
    // branch does not bring in the same service code of another.
    if (!clients.all)
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM CLIESERV A WHERE A.CDFILIAL = "
                              "S.CDFILIAL AND A.CDSERVFILI = S.CDSERVFILI") +
               inClause(QStringLiteral("A.CDCLIENTE"), clients, binds) + QStringLiteral(")");
    sql += QStringLiteral(" GROUP BY S.CDSERVFILI ORDER BY S.CDSERVFILI");
    Transaction tx(c, false);
    QSqlQuery q = c.exec(sql, binds);
    Packet p({str("IDMARCADO", columns::flag), str("CDSERVFILI", columns::service),
              str("NMSERVICO", columns::serviceName)});
    while (q.next()) {
        const int r = p.appendNullRow();
        p.setUtf8(r, 0, "");
        setText(p, r, 1, q.value(0));
        setText(p, r, 2, q.value(1));
    }
    q.finish();
    tx.commit();
    return ok(QVariant::fromValue(p));
}

QVariant getVdServico(Connection& c, QVariantList& args, const Caller& caller)
{
    const QString& op = ops::GetVdServico;
    expectCount(op, args, 3);
    const QString branch = stringArg(op, args, 0, QStringLiteral("filial"), columns::branch);
    requireBranch(caller, branch);
    const QString service = stringArg(op, args, 1, QStringLiteral("serviço"), columns::service);
    const QString client = stringArg(op, args, 2, QStringLiteral("cliente"), columns::client);
    // Bound in the order of the statement, branch and then client, although the arguments come as
    // branch, service, client. The service is added last, together with its own condition.
    QVariantList binds{branch, client};
    QString sql = QStringLiteral("SELECT S.CDSERVFILI, S.NMSERVICO FROM SERVFILI S "
                                 "JOIN CLIESERV A ON A.CDFILIAL = S.CDFILIAL AND "
                                 "A.CDSERVFILI = S.CDSERVFILI "
                                 "WHERE S.CDFILIAL = ? AND A.CDCLIENTE = ?");
    // "T" asks for every service the client may buy at the branch, so a service whose code is T
    // cannot be asked for alone.
    if (service != QLatin1String("T")) {
        sql += QStringLiteral(" AND S.CDSERVFILI = ?");
        binds << service;
    }
    sql += QStringLiteral(" ORDER BY S.CDSERVFILI");
    Transaction tx(c, false);
    QSqlQuery q = c.exec(sql, binds);
    Packet p({str("CDSERVFILI", columns::service), str("NMSERVICO", columns::serviceName)});
    while (q.next()) {
        const int r = p.appendNullRow();
        setText(p, r, 0, q.value(0));
        setText(p, r, 1, q.value(1));
    }
    q.finish();
    tx.commit();
    return ok(QVariant::fromValue(p));
}

// ---- SetVendaAntec -------------------------------------------------------------------

struct SaleValues
{
    // These three and the date identify a sale. They are kept just as the client sent them,
    // without trimming, whereas the invoice and run numbers are trimmed.
    QString branch, client, service;
    qint64 date = 0;
    // A null quantity means that none was given. It is kept apart from 0, in comparisons as well
    // as in the audit text.
    QVariant qty;
    QString nf, run;
    // Compares the same four columns that the UPDATE and DELETE statements use to find a row. When
    // it is false, a modification moves the sale to another key and needs the checks of a new one.
    bool sameKey(const SaleValues& o) const
    {
        return branch == o.branch && client == o.client && service == o.service && date == o.date;
    }
};

// Positions of the needed fields in the log's own field list, looked up once for each call. A
// client may therefore send the fields in any order, and extra fields are ignored.
struct DeltaColumns
{
    int branch, client, service, date, qty, nf, run;
};

// A refusal of the whole change log: its text is the operation's answer.
struct Refusal
{
    // A type of its own, so that setVendaAntec can catch refusals and let DbError and CallError
    // pass. It does not derive from std::exception, so it must not get out of that operation.
    QString text;
};

// The rule functions answer with an empty text when the value is allowed and with the reason when
// it is not. This turns a reason into the exception, so several rules can be listed one after the
// other and the first that fails gives the answer.
void refuseIf(const QString& refusal)
{
    if (!refusal.isEmpty())
        throw Refusal{refusal};
}

// The screen's checks of a row to be stored, repeated for logs that do not come from it.
void checkSaleRules(Connection& c, const SaleValues& n)
{
    // The order decides which reason the client sees when several rules fail: date, quantity, then
    // the branch's window. Only the last one needs the connection.
    refuseIf(saleDateRefusal(n.date));
    refuseIf(quantityRefusal(n.qty));
    refuseIf(dateWindowRefusal(c, n.branch, n.date));
}

SaleValues readValues(const QVariantList& values, const DeltaColumns& k, int changeNo)
{
    // Built only for a refusal: this runs for every change of every call.
    auto where = [changeNo] { return QStringLiteral("SetVendaAntec: alteração %1").arg(changeNo); };
    // Null comes back as an empty text. That is accepted for the invoice and run numbers but
    // refused below for the branch, client and service.
    auto text = [&](int col, const char* what, int maxLen) {
        const QVariant& v = values[col];
        if (v.isNull())
            return QString();
        if (v.typeId() != QMetaType::QString)
            badArg(QStringLiteral("%1: %2 deve ser texto.").arg(where(), QLatin1String(what)));
        QString s = v.toString();
        if (s.size() > maxLen)
            badArg(QStringLiteral("%1: %2 \"%3\" tem mais de %4 caracteres.")
                       .arg(where(), QLatin1String(what), s.left(40))
                       .arg(maxLen));
        return s;
    };
    SaleValues s;
    s.branch = text(k.branch, "CDFILIAL", columns::branch);
    s.client = text(k.client, "CDCLIENTE", columns::client);
    s.service = text(k.service, "CDSERVFILI", columns::service);
    s.nf = text(k.nf, "NRNOTAFISCAL", columns::invoice).trimmed();
    s.run = text(k.run, "NRAPURACFAT", columns::run).trimmed();
    if (s.branch.isEmpty() || s.client.isEmpty() || s.service.isEmpty())
        badArg(QStringLiteral("%1: filial, cliente e serviço devem ser informados.").arg(where()));
    const QVariant& d = values[k.date];
    bool dateOk = false;
    // Only a date-time or an ISO text is taken here; a plain QDate, which dateArg accepts, is
    // refused.
    if (d.typeId() == QMetaType::QDateTime) {
        s.date = naiveToMsecs(d.toDateTime());
        dateOk = true;
    } else if (d.typeId() == QMetaType::QString) {
        const QByteArray b = d.toString().toLatin1();
        if (auto ms = parseIsoMsecs(std::string_view(b.constData(), size_t(b.size())))) {
            s.date = *ms;
            dateOk = true;
        }
    }
    if (!dateOk)
        badArg(QStringLiteral("%1: DTVENDA deve ser uma data válida.").arg(where()));
    const QVariant& q = values[k.qty];
    if (!q.isNull()) {
        bool isNum = false;
        const double x = q.toDouble(&isNum);
        // A boolean converts to 0 or 1 without an error, so it is excluded by type. Text that
        // holds a number, such as "2.5", is accepted, and the finite test stops "nan" and "inf",
        // which convert as well.
        if (!isNum || !std::isfinite(x) || q.typeId() == QMetaType::Bool)
            badArg(QStringLiteral("%1: QTREFEICAO deve ser um número.").arg(where()));
        s.qty = x;
    }
    return s;
}

// The part of a stored sale that is not its key, brought to the same form as SaleValues so that
// the two can be compared field by field.
struct Stored
{
    QVariant qty;
    QString nf, run;
};

std::optional<Stored> findStored(Connection& c, const SaleValues& k)
{
    // Looks the sale up by its whole key, down to the exact moment. On PostgreSQL a row that is
    // found is also locked, so the checks and the write that follow work on the same state; a key
    // that is not found locks nothing.
    QSqlQuery q = c.exec(QStringLiteral("SELECT QTREFEICAO, NRNOTAFISCAL, NRAPURACFAT FROM "
                                        "VENDAANTEC WHERE CDFILIAL = ? AND CDCLIENTE = ? AND "
                                        "CDSERVFILI = ? AND DTVENDA = ?") +
                             forUpdate(c),
                         {k.branch, k.client, k.service, storageDateTime(k.date)});
    if (!q.next())
        return std::nullopt;
    Stored s;
    s.qty = q.value(0).isNull() ? QVariant() : QVariant(q.value(0).toDouble());
    s.nf = nfText(q.value(1));
    s.run = nfText(q.value(2));
    return s;
}

// Tests only whether a row comes back, not what it holds, so it needs a plain SELECT 1: a COUNT(*)
// always returns a row and would always be true.
bool exists(Connection& c, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q = c.exec(sql, binds);
    return q.next();
}

// Branch, client, service and the client's right to buy it; the refusal text otherwise.
void checkSaleTarget(Connection& c, const SaleValues& n)
{
    // One statement for the four checks: this runs for every inserted row.
    QSqlQuery q = c.exec(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = ?), "
                       "(SELECT COUNT(*) FROM CLIENTE WHERE CDFILIAL = ? AND CDCLIENTE = ?), "
                       "(SELECT COUNT(*) FROM SERVFILI WHERE CDFILIAL = ? AND CDSERVFILI = ?), "
                       "(SELECT COUNT(*) FROM CLIESERV WHERE CDFILIAL = ? AND CDCLIENTE = ? AND "
                       "CDSERVFILI = ?)"),
        {n.branch, n.branch, n.client, n.branch, n.service, n.branch, n.client, n.service});
    // A SELECT without a FROM always gives one row, so getting none is a database failure and not
    // a refusal of the sale.
    if (!q.next())
        throw DbError(QStringLiteral("Erro no banco de dados: verificação da venda sem resposta."),
                      false);
    const bool branch = q.value(0).toInt() > 0, client = q.value(1).toInt() > 0,
               service = q.value(2).toInt() > 0, allowed = q.value(3).toInt() > 0;
    q.finish();
    // Tested from the widest cause to the narrowest, because the later counts use the earlier
    // codes. With an unknown branch, for example, the client will usually be missing there too,
    // and the branch is what the user needs to be told.
    if (!branch)
        throw Refusal{QStringLiteral("Filial %1 não cadastrada.").arg(n.branch)};
    if (!client)
        throw Refusal{
            QStringLiteral("Cliente %1 não cadastrado na filial %2.").arg(n.client, n.branch)};
    if (!service)
        throw Refusal{
            QStringLiteral("Serviço %1 não cadastrado na filial %2.").arg(n.service, n.branch)};
    if (!allowed)
        throw Refusal{QStringLiteral("Serviço %1 não liberado para o cliente %2 na filial %3.")
                          .arg(n.service, n.client, n.branch)};
}

const QString jaCad = QStringLiteral("JA_CAD");

// Takes eight parameters: the three codes, the date, the quantity, and then the three codes again
// for the EXISTS. A duplicate key is skipped and not raised as an error, which matters on
// PostgreSQL, where a failed statement makes the rest of the transaction unusable. The invoice
// columns are always stored as null.
QString insertSql(const QString& date, const QString& qty)
{
    return QStringLiteral(
               "INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, CDSERVFILI, DTVENDA, "
               "QTREFEICAO, NRNOTAFISCAL, NRAPURACFAT) SELECT ?, ?, ?, %1, %2, NULL, NULL "
               "WHERE EXISTS (SELECT 1 FROM CLIESERV A "
               "JOIN CLIENTE C ON C.CDFILIAL = A.CDFILIAL AND C.CDCLIENTE = A.CDCLIENTE "
               "JOIN SERVFILI S ON S.CDFILIAL = A.CDFILIAL AND S.CDSERVFILI = A.CDSERVFILI "
               "JOIN FILIAL F ON F.CDFILIAL = A.CDFILIAL "
               "WHERE A.CDFILIAL = ? AND A.CDCLIENTE = ? AND A.CDSERVFILI = ?) "
               "ON CONFLICT DO NOTHING")
        .arg(date, qty);
}

// A sale's whole insert is one statement when all is well: it stores the row only if the
// client may buy the service at the branch (the client, service and branch rows present)
// and skips a key already stored. When it stores nothing, the checks run one by one to
// say why, in the order the screen gives them; after a stored row the date rules follow,
// and a refusal rolls the row back with the rest of the log.
void insertSale(Connection& c, const SaleValues& n)
{
    if (!n.nf.isEmpty() || !n.run.isEmpty())
        throw Refusal{QStringLiteral("Uma venda antecipada nova não pode trazer nota fiscal: "
                                     "a nota é gerada pelo servidor.")};
    // PostgreSQL types the parameters of a SELECT list as text: the date is cast there.
    static const QString sql[2] = {insertSql(QStringLiteral("?"), QStringLiteral("?")),
                                   insertSql(QStringLiteral("CAST(? AS TIMESTAMP)"),
                                             QStringLiteral("CAST(? AS DOUBLE PRECISION)"))};
    readDateWindowAhead(c, n.branch); // with the insert, in its round trip
    // Anything other than one stored row means that a registration is missing or that the key is
    // taken; the count alone does not say which.
    const bool stored =
        c.write(sql[c.isSqlite() ? 0 : 1], {n.branch, n.client, n.service, storageDateTime(n.date),
                                            n.qty, n.branch, n.client, n.service}) == 1;
    // Throws if a registration is missing. If it returns, the only cause left is a key already
    // stored, which is reported last: a duplicate whose date is also refused gets the date's
    // message.
    if (!stored)
        checkSaleTarget(c, n);
    checkSaleRules(c, n);
    if (!stored)
        throw Refusal{jaCad};
}

// The stored row must be the one the client loaded. The one accepted difference is the
// post that follows GeraNF: the client still holds the row without its new numbers.
void checkUnchanged(const Stored& s, const SaleValues& o, const SaleValues* n)
{
    const bool sameNf = s.nf == o.nf && s.run == o.run;
    if (sameQuantity(s.qty, o.qty) && sameNf)
        return;
    // Example: the client loaded the sale with no invoice, geraNF then stored invoice 57, and the
    // client posts 57 as its new value. The quantities must still agree. A delete passes no new
    // values, so one based on the row from before the invoice is refused.
    const bool afterInvoice = n && o.nf.isEmpty() && !s.nf.isEmpty() && n->nf == s.nf &&
                              n->run == s.run && sameQuantity(s.qty, o.qty);
    if (!afterInvoice)
        throw Refusal{changedByOther};
}

// Whether the row was written: a change that leaves the stored row as it is (an edit
// confirmed without a change, or the post that brings GeraNF's numbers, which GeraNF has
// stored) is accepted without a write, so it leaves no audit entry either.
bool modifySale(Connection& c, const SaleValues& o, const SaleValues& n)
{
    const std::optional<Stored> s = findStored(c, o);
    if (!s)
        throw Refusal{goneByOther};
    // Compares the row with what the client loaded before any rule is applied, so a stale screen
    // is told to refresh and is not judged on old values.
    checkUnchanged(*s, o, &n);
    if (n.sameKey(o) && sameQuantity(n.qty, s->qty) && n.nf == s->nf && n.run == s->run)
        return false;
    // Comes after the test for an unchanged row, which has already let through the post that only
    // repeats the stored numbers. Any number that differs here was not issued by the server.
    if (n.nf != s->nf || n.run != s->run)
        throw Refusal{QStringLiteral("Os números da nota fiscal de uma venda antecipada só podem "
                                     "ser os emitidos pelo servidor.")};
    refuseIf(invoicedQuantityRefusal(s->nf, s->qty, n.qty));
    if (!n.sameKey(o)) {
        if (!s->nf.isEmpty())
            throw Refusal{QStringLiteral("Venda antecipada com nota fiscal não pode mudar de "
                                         "filial, cliente, serviço ou data.")};
        // A moved sale has to meet the conditions of a new one: the target is registered and
        // allowed, and no sale is stored under the new key.
        checkSaleTarget(c, n);
        if (findStored(c, n))
            throw Refusal{jaCad};
    }
    checkSaleRules(c, n);
    // The lookup above cannot lock a key that does not exist yet, so another session may store it
    // before this UPDATE. The unique violation is then given the same answer as a duplicate found
    // beforehand, and other database errors pass on. The invoice columns are not in the SET list,
    // so this statement cannot change them.
    try {
        c.exec(QStringLiteral("UPDATE VENDAANTEC SET CDFILIAL = ?, CDCLIENTE = ?, CDSERVFILI = ?, "
                              "DTVENDA = ?, QTREFEICAO = ? WHERE CDFILIAL = ? AND CDCLIENTE = ? "
                              "AND CDSERVFILI = ? AND DTVENDA = ?"),
               {n.branch, n.client, n.service, storageDateTime(n.date), n.qty, o.branch, o.client,
                o.service, storageDateTime(o.date)});
    } catch (const DbError& e) {
        if (e.uniqueViolation())
            throw Refusal{jaCad};
        throw;
    }
    return true;
}

void deleteSale(Connection& c, const SaleValues& o)
{
    const std::optional<Stored> s = findStored(c, o);
    if (!s)
        throw Refusal{goneByOther};
    checkUnchanged(*s, o, nullptr);
    // Only the invoice number blocks the deletion. A sale whose invoice was cancelled keeps its
    // run number but has no invoice, so it can be deleted.
    if (!s->nf.isEmpty())
        throw Refusal{QStringLiteral("Venda antecipada com nota fiscal não pode ser excluída.")};
    c.exec(QStringLiteral("DELETE FROM VENDAANTEC WHERE CDFILIAL = ? AND CDCLIENTE = ? AND "
                          "CDSERVFILI = ? AND DTVENDA = ?"),
           {o.branch, o.client, o.service, storageDateTime(o.date)});
}

// The sale's values as a JSON object, keys in name order, numbers as Qt's JSON writes
// them: the form the audit rows have always had. Written by hand, since building it
// through QJsonDocument cost more than the row's insert.
QString valuesJson(const SaleValues& v)
{
    std::string out = "{\"CDCLIENTE\":";
    // Used for the two numbers that may be missing, so that they are written as null. The three
    // codes are encoded directly, since readValues refuses a change where one of them is empty.
    auto text = [&](const QString& s) {
        if (s.isEmpty())
            out += "null";
        else
            json::encodeTo(out, QVariant(s));
    };
    json::encodeTo(out, QVariant(v.client));
    out += ",\"CDFILIAL\":";
    json::encodeTo(out, QVariant(v.branch));
    out += ",\"CDSERVFILI\":";
    json::encodeTo(out, QVariant(v.service));
    out += ",\"DTVENDA\":";
    json::encodeTo(out, QVariant(storageDateTime(v.date)));
    out += ",\"NRAPURACFAT\":";
    text(v.run);
    out += ",\"NRNOTAFISCAL\":";
    text(v.nf);
    out += ",\"QTREFEICAO\":";
    const double q = v.qty.toDouble();
    // JSON has no form for infinity or NaN, so these become null like a missing quantity. Other
    // values use the fewest digits that read back to the same number: 0.1 stays 0.1.
    if (v.qty.isNull() || !std::isfinite(q))
        out += "null";
    else
        out += QByteArray::number(q, 'g', QLocale::FloatingPointShortest).toStdString();
    out += '}';
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

// The audit row of one accepted change to the sale `key`.
void audit(Connection& c, const Caller& caller, const QString& operation, const SaleValues& key,
           const SaleValues* before, const SaleValues* after)
{
    // An insert has no earlier values and a deletion no later ones; the missing side is an empty
    // text. For a sale moved to another key, the entry is filed under the old key and the new one
    // is found in the later values.
    recordAudit(c, {caller.operatorCode, operation, key.branch, key.client, key.service,
                    QVariant(key.date), key.run, before ? valuesJson(*before) : QString(),
                    after ? valuesJson(*after) : QString()});
}

QVariant setVendaAntec(Connection& c, QVariantList& args, const Caller& caller)
{
    const QString& op = ops::SetVendaAntec;
    // A second argument asks for the log row by row: each change is stored whole or refused
    // alone, and the argument comes back as the refused ones, [change number, text] each.
    const bool rowByRow = args.size() == 2;
    // Any count other than 2 goes through expectCount, so no argument and three arguments are both
    // refused with the one-argument message.
    if (!rowByRow)
        expectCount(op, args, 1);
    else if (args.at(1).typeId() != QMetaType::QVariantList || !args.at(1).toList().isEmpty())
        badArg(QStringLiteral("SetVendaAntec: o argumento 2 deve ser uma lista vazia ([]), "
                              "que volta com as alterações recusadas."));
    if (args.at(0).userType() != qMetaTypeId<Delta>())
        badArg(QStringLiteral("SetVendaAntec: o argumento 1 deve ser um registro de alterações "
                              "({\"fields\": [...], \"changes\": [...]})."));
    const Delta delta = args.at(0).value<Delta>();
    auto col = [&](QStringView name) { // no text made for each lookup of every call
        // The fields are found by name, and a missing one refuses the whole log, even if no change
        // would have needed it.
        const int i = delta.fieldIndex(name);
        if (i < 0)
            badArg(QStringLiteral("SetVendaAntec: o registro de alterações não tem o campo %1.")
                       .arg(name));
        return i;
    };
    const DeltaColumns k{col(u"CDFILIAL"),   col(u"CDCLIENTE"),  col(u"CDSERVFILI"),
                         col(u"DTVENDA"),    col(u"QTREFEICAO"), col(u"NRNOTAFISCAL"),
                         col(u"NRAPURACFAT")};
    if (delta.changes.size() > maxChanges)
        badArg(QStringLiteral("SetVendaAntec: mais de %1 alterações de uma vez.").arg(maxChanges));
    // Check every change's shape before touching the database.
    struct Item
    {
        Change::Op op;
        SaleValues o, n;
    };
    QList<Item> items;
    const qsizetype width = delta.fields.size();
    for (qsizetype i = 0; i < delta.changes.size(); ++i) {
        const Change& ch = delta.changes[i];
        Item it{ch.op, {}, {}};
        const bool needOld = ch.op != Change::Op::Insert;
        const bool needNew = ch.op != Change::Op::Delete;
        // readValues indexes the values by field position without checking, so the width has to be
        // compared first. Only the sides the change uses are checked: an insert has no old values
        // and a deletion no new ones.
        if ((needOld && ch.oldValues.size() != width) || (needNew && ch.newValues.size() != width))
            badArg(QStringLiteral("SetVendaAntec: alteração %1 com número de valores diferente "
                                  "do número de campos.")
                       .arg(i + 1));
        if (needOld)
            it.o = readValues(ch.oldValues, k, int(i + 1));
        if (needNew)
            it.n = readValues(ch.newValues, k, int(i + 1));
        items << it;
    }
    // An empty text is this operation's answer for success, so a log without changes succeeds
    // without opening a transaction.
    if (items.isEmpty())
        return QString();
    // A log that touches a branch the caller may not use is refused whole.
    for (const Item& it : std::as_const(items)) {
        // A modification is checked on both sides, so a sale can neither be taken out of a branch
        // the caller has no right to nor moved into one. Row by row makes no difference here: one
        // forbidden branch refuses the call.
        if (it.op != Change::Op::Insert)
            requireBranch(caller, it.o.branch);
        if (it.op != Change::Op::Delete)
            requireBranch(caller, it.n.branch);
    }
    // Applies one change and then its audit entry, in that order, so a refused change throws
    // before anything is recorded for it. What a Refusal means for the rest of the log is left to
    // the two modes below.
    auto apply = [&](const Item& it) {
        switch (it.op) {
        case Change::Op::Insert:
            insertSale(c, it.n);
            audit(c, caller, QStringLiteral("INCLUSAO"), it.n, nullptr, &it.n);
            break;
        case Change::Op::Modify:
            if (modifySale(c, it.o, it.n))
                audit(c, caller, QStringLiteral("ALTERACAO"), it.o, &it.o, &it.n);
            break;
        case Change::Op::Delete:
            deleteSale(c, it.o);
            audit(c, caller, QStringLiteral("EXCLUSAO"), it.o, &it.o, nullptr);
            break;
        }
    };
    Transaction tx(c, true);
    if (rowByRow) {
        // One transaction and one commit for the log; a refused change is undone alone.
        // Any other failure ends the call with nothing of the log kept.
        const QString row = QStringLiteral("advsale_row");
        QVariantList refused;
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Set before each change because a refusal can come after the row was written, as when
            // insertSale checks the date rules. On PostgreSQL going back to it also makes the
            // transaction usable again after a unique violation.
            c.savepoint(row);
            try {
                apply(items[i]);
                c.releaseSavepoint(row);
            } catch (const Refusal& r) {
                c.rollbackToSavepoint(row);
                // Changes are counted from 1, as in the error texts. If the third of five is a
                // duplicate, the list holds [3, "JA_CAD"] and the other four are still stored.
                refused << QVariant(QVariantList{qint64(i + 1), r.text});
            }
        }
        tx.commit();
        // The refused changes go back through the argument list, while the returned text stays
        // empty. The argument is replaced only after the commit, so a failed commit leaves it as
        // it came.
        args[1] = refused;
        return QString();
    }
    try {
        for (const Item& it : std::as_const(items))
            apply(it);
    } catch (const Refusal& r) {
        return r.text; // the transaction rolls back: nothing of the log is kept
    }
    tx.commit();
    return QString();
}

// ---- invoices ------------------------------------------------------------------------

// Takes the branch's next number of a counter column, in the caller's transaction. The
// counter row stays locked until commit, so concurrent sessions wait and numbers stay
// gapless (a rolled-back number is taken again by the next one).
qint64 nextNumber(Connection& c, const QString& branch, const QString& column)
{
    // Makes sure the branch has a counter row, starting at 0, so the first number given is 1. When
    // two sessions meet here for a new branch, ON CONFLICT lets the second go on with the row of
    // the first.
    c.exec(QStringLiteral("INSERT INTO CONTADORNF (CDFILIAL, NRULTNOTAFISCAL, NRULTAPURACFAT) "
                          "VALUES (?, 0, 0) ON CONFLICT (CDFILIAL) DO NOTHING"),
           {branch});
    // The increment comes before the read, so the row is already locked when the SELECT below
    // returns this session's own number. The column name is put into the statement's text and not
    // bound, so it must stay a constant of the code, as in both calls.
    c.exec(QStringLiteral("UPDATE CONTADORNF SET %1 = %1 + 1 WHERE CDFILIAL = ?").arg(column),
           {branch});
    QSqlQuery q = c.exec(QStringLiteral("SELECT %1 FROM CONTADORNF WHERE CDFILIAL = ?").arg(column),
                         {branch});
    if (!q.next())
        throw DbError(QStringLiteral("Contador de notas fiscais não encontrado."), false);
    return q.value(0).toLongLong();
}

QVariant geraNF(Connection& c, QVariantList& args, const Caller& caller)
{
    const QString& op = ops::GeraNF;
    expectCount(op, args, 5);
    SaleValues k;
    k.branch = stringArg(op, args, 0, QStringLiteral("filial"), columns::branch);
    k.client = stringArg(op, args, 1, QStringLiteral("cliente"), columns::client);
    k.service = stringArg(op, args, 2, QStringLiteral("serviço"), columns::service);
    k.date = dateArg(op, args, 3, QStringLiteral("data da venda"));
    const QString givenRun =
        stringArg(op, args, 4, QStringLiteral("apuração"), columns::run).trimmed();
    requireBranch(caller, k.branch);

    Transaction tx(c, true);
    // On PostgreSQL this locks the sale until the commit, so two calls for the same sale cannot
    // both get past the test for an existing invoice and issue two.
    const std::optional<Stored> s = findStored(c, k);
    if (!s)
        return refused(QStringLiteral("Venda antecipada não encontrada."));
    if (!s->nf.isEmpty())
        return refused(
            QStringLiteral("Venda antecipada já possui nota fiscal (número %1).").arg(s->nf));
    const QString now = storageDateTime(naiveToMsecs(QDateTime::currentDateTime()));
    QString run = givenRun;
    // A run given by the client has to exist at the branch and must not have an invoice in force.
    // This is the way to invoice a sale again after cancelaNF, which leaves the run on the sale
    // and marks the old invoice X.
    if (!run.isEmpty()) {
        if (!exists(c,
                    QStringLiteral("SELECT 1 FROM APURACAOFAT WHERE CDFILIAL = ? AND "
                                   "NRAPURACFAT = ?"),
                    {k.branch, run}))
            return refused(QStringLiteral("Apuração de faturamento %1 não encontrada na filial %2.")
                               .arg(run, k.branch));
        if (exists(c,
                   QStringLiteral("SELECT 1 FROM NOTAFISCAL WHERE CDFILIAL = ? AND NRAPURACFAT = ? "
                                  "AND IDSTATUSNF <> 'X'"),
                   {k.branch, run}))
            return refused(
                QStringLiteral("Apuração de faturamento %1 já possui nota fiscal ativa.").arg(run));
    } else {
        // The counter may be behind numbers that are already stored, so taken ones are skipped:
        // with the counter at 0 and run 1 present, the first pass takes 1, finds it, and the
        // second gives 2.
        do {
            run = QString::number(nextNumber(c, k.branch, QStringLiteral("NRULTAPURACFAT")));
        } while (exists(c,
                        QStringLiteral("SELECT 1 FROM APURACAOFAT WHERE CDFILIAL = ? AND "
                                       "NRAPURACFAT = ?"),
                        {k.branch, run}));
        c.exec(QStringLiteral("INSERT INTO APURACAOFAT (CDFILIAL, NRAPURACFAT, DTAPURACAO) "
                              "VALUES (?, ?, ?)"),
               {k.branch, run, now});
    }
    QString nf;
    // Unlike the check on a given run, this looks at invoices of every status, so the number of a
    // cancelled invoice is not given out again.
    do {
        nf = QString::number(nextNumber(c, k.branch, QStringLiteral("NRULTNOTAFISCAL")));
    } while (exists(c,
                    QStringLiteral("SELECT 1 FROM NOTAFISCAL WHERE CDFILIAL = ? AND "
                                   "NRNOTAFISCAL = ?"),
                    {k.branch, nf}));
    // The quantity comes from the locked row and not from the client. The status P written here is
    // the only one that cancelaNF will cancel.
    c.exec(QStringLiteral("INSERT INTO NOTAFISCAL (CDFILIAL, NRNOTAFISCAL, NRAPURACFAT, "
                          "CDCLIENTE, CDSERVFILI, DTVENDA, QTREFEICAO, IDSTATUSNF, IDSTATUSNFE, "
                          "DTEMISSAO) VALUES (?, ?, ?, ?, ?, ?, ?, 'P', 'G', ?)"),
           {k.branch, nf, run, k.client, k.service, storageDateTime(k.date), s->qty, now});
    c.exec(QStringLiteral("UPDATE VENDAANTEC SET NRNOTAFISCAL = ?, NRAPURACFAT = ? WHERE "
                          "CDFILIAL = ? AND CDCLIENTE = ? AND CDSERVFILI = ? AND DTVENDA = ?"),
           {nf, run, k.branch, k.client, k.service, storageDateTime(k.date)});
    recordAudit(c, {caller.operatorCode, QStringLiteral("GERANF"), k.branch, k.client, k.service,
                    QVariant(k.date), run, QString(),
                    QStringLiteral("{\"NRAPURACFAT\":%1,\"NRNOTAFISCAL\":%2}")
                        .arg(jsonText(run), jsonText(nf))});
    tx.commit();
    // The run comes first and the invoice number second; both are texts.
    return ok(QVariantList{run, nf});
}

QVariant cancelaNF(Connection& c, QVariantList& args, const Caller& caller)
{
    const QString& op = ops::CancelaNF;
    expectCount(op, args, 2);
    const QString branch = stringArg(op, args, 0, QStringLiteral("filial"), columns::branch);
    const QString run = stringArg(op, args, 1, QStringLiteral("apuração"), columns::run).trimmed();
    requireBranch(caller, branch);
    // This operation answers with a text: empty when the invoice was cancelled, otherwise the
    // reason. The returns before the commit leave the transaction to roll back.
    if (run.isEmpty())
        return QStringLiteral("Apuração de faturamento deve ser informada.");
    Transaction tx(c, true);
    QSqlQuery q = c.exec(QStringLiteral("SELECT NRNOTAFISCAL, IDSTATUSNF, IDSTATUSNFE, CDCLIENTE, "
                                        "CDSERVFILI, ") +
                             c.dateTimeText(QStringLiteral("DTVENDA")) +
                             QStringLiteral(" FROM NOTAFISCAL WHERE CDFILIAL = ? AND "
                                            "NRAPURACFAT = ? AND IDSTATUSNF <> 'X'") +
                             forUpdate(c),
                         {branch, run});
    // The query above leaves out cancelled invoices, so finding nothing has two causes. The second
    // lookup, without the status condition, tells a run whose invoice is already cancelled from
    // one that never had any.
    if (!q.next()) {
        q.finish();
        if (exists(c,
                   QStringLiteral("SELECT 1 FROM NOTAFISCAL WHERE CDFILIAL = ? AND "
                                  "NRAPURACFAT = ?"),
                   {branch, run}))
            return QStringLiteral("A nota fiscal da apuração %1 já está cancelada.").arg(run);
        return QStringLiteral("Não há nota fiscal da apuração %1 na filial %2.").arg(run, branch);
    }
    // The row is copied out and the query finished before the updates run on the same connection.
    // The sale's key is taken from the invoice, since the caller gave only the branch and the run.
    const QString nf = q.value(0).toString();
    const QString status = q.value(1).toString();
    const QString nfe = q.value(2).toString();
    const QString client = q.value(3).toString();
    const QString service = q.value(4).toString();
    const QString date = q.value(5).toString();
    q.finish();
    // The tests run in a fixed order and the first match gives the answer: an invoice refused by
    // both columns gets the message for IDSTATUSNFE. After the second test, whatever is not P
    // falls to the last message.
    if (nfe == QLatin1String("T") || nfe == QLatin1String("A") || nfe == QLatin1String("D"))
        return QStringLiteral("MSG_IDSTATUSNFE_A_T_D");
    if (status == QLatin1String("E") || status == QLatin1String("A") ||
        status == QLatin1String("C"))
        return QStringLiteral("MSG_STATUS_E_A_C");
    if (status != QLatin1String("P"))
        return QStringLiteral("MSG_NFBLOQ");
    // Both updates use the invoice number read above. The one on the sale also requires that it
    // still carries this number, so a sale that holds another invoice is left as it is.
    c.exec(QStringLiteral("UPDATE NOTAFISCAL SET IDSTATUSNF = 'X' WHERE CDFILIAL = ? AND "
                          "NRNOTAFISCAL = ?"),
           {branch, nf});
    // The run stays on the sale so it can be found and invoiced again in the same run.
    c.exec(QStringLiteral("UPDATE VENDAANTEC SET NRNOTAFISCAL = NULL WHERE CDFILIAL = ? AND "
                          "CDCLIENTE = ? AND CDSERVFILI = ? AND DTVENDA = ? AND "
                          "NRNOTAFISCAL = ?"),
           {branch, client, service, date, nf});
    // A sale date that does not parse is recorded as 0, so it does not stop the cancellation. Only
    // the invoice number appears in the earlier and later values, as nothing else on the sale
    // changes.
    recordAudit(c, {caller.operatorCode, QStringLiteral("CANCELANF"), branch, client, service,
                    QVariant(parseStorageDateTime(date).value_or(0)), run,
                    QStringLiteral("{\"NRNOTAFISCAL\":%1}").arg(jsonText(nf)),
                    QStringLiteral("{\"NRNOTAFISCAL\":null}")});
    tx.commit();
    return QString();
}

using Handler = std::function<QVariant(Connection&, QVariantList&, const Caller&)>;

// Built on the first call, which C++ makes safe for several threads at once, and only read
// afterwards, so the workers can share it without a lock.
const std::map<QString, Handler>& handlers()
{
    static const std::map<QString, Handler> h{
        {ops::GetFiltroCliente, getFiltroCliente},
        {ops::GetCtrlVendaAntec, getCtrlVendaAntecWhole},
        {ops::GetFiltroServ, getFiltroServ},
        {ops::GetVdServico, getVdServico},
        {ops::SetVendaAntec, setVendaAntec},
        {ops::GeraNF, geraNF},
        {ops::CancelaNF, cancelaNF},
    };
    return h;
}

} // namespace

Selection parseSelection(const QString& text, int maxLen, const QString& what)
{
    Selection s;
    if (text == QLatin1String("T")) {
        s.all = true;
        return s;
    }
    QStringView rest(text);
    // Codes are separated by underscores, and one may also stand in front. "_0001_0002_0001" gives
    // 0001 and 0002: empty pieces are skipped and a repeated code is kept once. An empty text or a
    // lone "_" gives an empty list, which selects nothing.
    if (rest.startsWith(u'_'))
        rest = rest.mid(1);
    for (QStringView part : rest.split(u'_')) {
        if (part.isEmpty())
            continue;
        if (part.size() > maxLen)
            badArg(QStringLiteral("%1 \"%2\" tem mais de %3 caracteres.")
                       .arg(what, part.left(40).toString())
                       .arg(maxLen));
        if (!s.codes.contains(part.toString()))
            s.codes << part.toString();
        // Tested inside the loop, so a very long argument stops at the first code over the limit.
        // That also bounds the linear search for duplicates above.
        if (s.codes.size() > maxSelectionCodes)
            badArg(QStringLiteral("Seleção com mais de %1 códigos.").arg(maxSelectionCodes));
    }
    return s;
}

bool isOperation(const QString& name)
{
    return handlers().count(name) > 0 || frameworkHandlers().count(name) > 0;
}

// Knows only the names listed here and is false for the framework's operations. It has to be kept
// in step with the handlers: an operation that opens a writing transaction belongs in this list.
bool isWriteOperation(const QString& name)
{
    return name == ops::SetVendaAntec || name == ops::GeraNF || name == ops::CancelaNF;
}

// Has to agree with streamOperation, which answers any other name with a 404, even one that
// callOperation would run.
bool streamsAnswer(const QString& name)
{
    return name == ops::GetCtrlVendaAntec;
}

void streamOperation(Connection& c, const QString& name, QVariantList& args, const Caller& caller,
                     AnswerOut& out)
{
    if (name != ops::GetCtrlVendaAntec)
        throw CallError(404, QStringLiteral("Operação desconhecida: %1.").arg(name.left(60)));
    getCtrlVendaAntec(c, args, caller, &out);
}

// The argument list is passed on by reference and may be changed: a row-by-row SetVendaAntec
// leaves its refused changes there, so a caller has to read the list again after the call.
QVariant callOperation(Connection& c, const QString& name, QVariantList& args, const Caller& caller)
{
    if (const auto it = handlers().find(name); it != handlers().end())
        return it->second(c, args, caller);
    if (const auto it = frameworkHandlers().find(name); it != frameworkHandlers().end())
        return it->second(c, args, caller);
    throw CallError(404, QStringLiteral("Operação desconhecida: %1.").arg(name.left(60)));
}

} // namespace adv::Internal

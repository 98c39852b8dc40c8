// Who calls: sign-in over HTTP, sessions shared by the servers of one database, the
// operator's branch rights on every operation and the audit trail of accepted changes.
#include "appserver.h"
#include "codec.h"
#include "dateroutines.h"
#include "errors.h"
#include "fixtures.h"
#include "netconnection.h"
#include "operationnames.h"
#include "packet.h"
#include "remotereport.h"
#include "reportparams.h"
#include "routines.h"
#include "salechange.h"
#include "serverclient.h"
#include "serverdata.h"
#include "serverfixture.h"

#include <QTest>

#include <memory>
#include <thread>

namespace ops = adv::contract::ops;

using namespace adv;
namespace fx = adv::fixtures;

namespace {

// The processing date init gives to every branch. The checks below repeat it as the text
// "2026-12-18" and as day 18, so a change here has to be made there too.
const QDate procDate(2026, 12, 18);

// The values are positional: deltaOf pairs them with the names from fx::saleChangeFields(), so
// their number and order must follow that list. The client and service are fixed to the pair init
// allows in each branch, and day is a day of December 2026.
QVariantList saleRow(const QString& branch, int day, double qty)
{
    return {branch,
            QStringLiteral("C1"),
            QStringLiteral("00010"),
            naiveDateTime(QDate(2026, 12, day)),
            qty,
            QVariant(),
            QVariant()};
}

// Wraps a single change in the form SetVendaAntec takes: the field names once, then the changed
// rows.
QVariant deltaOf(const Change& change)
{
    Delta d;
    d.fields = fx::saleChangeFields();
    d.changes = {change};
    return QVariant::fromValue(d);
}

// The view borrows the bytes of body, which outlives the decode call. JSON that is not an object
// turns into an empty map, so a later lookup gives an empty value instead of failing here.
QVariantMap jsonOf(const QByteArray& body)
{
    return json::decode(std::string_view(body.constData(), size_t(body.size()))).toMap();
}

// Unwraps an operation's answer and returns one text per row, in the order the server sent them.
// The expected lists below therefore check order as well as content.
QStringList column(const QVariant& envelope, const char* name)
{
    const Packet p = CheckResultServ(envelope, true, 0).value<Packet>();
    QStringList out;
    const int c = p.fieldIndex(QString::fromLatin1(name));
    for (int r = 0; r < p.rowCount(); ++r)
        out << p.value(r, c).toString();
    return out;
}

} // namespace

// Every test function and every data row gets its own database and server from init, so audit and
// sale counts can be compared as exact numbers.
class TestRights : public QObject
{
    Q_OBJECT

    std::unique_ptr<advtest::TestDatabase> m_tdb;
    // Declared after m_tdb, so that even without cleanup the server is destroyed before the
    // database it works on.
    std::unique_ptr<AppServer> m_server;

    QString db() const { return m_tdb->db(); }

    // Each call starts one more server on the same database and hands it to the caller. The
    // session test uses this to have two servers share their sessions.
    std::unique_ptr<AppServer> startServer()
    {
        ServerOptions o = advtest::serverOptions(db());
        auto s = std::make_unique<AppServer>(o);
        s->start();
        return s;
    }

    // Returns the reply unchecked, because some tests expect a refusal. Both values are pasted
    // into the JSON without escaping, so they must hold no quotes or backslashes.
    advtest::HttpReply signIn(quint16 port, const QByteArray& op, const QByteArray& password)
    {
        return advtest::httpExchange(port, "POST", "/session",
                                     "{\"operator\":\"" + op + "\",\"password\":\"" + password +
                                         "\"}");
    }
    // Gives an empty token when sign-in fails. The QCOMPARE macros cannot be used in a function
    // that returns a value, so a failure shows up in the caller's own checks.
    QByteArray tokenOf(quint16 port, const QByteArray& op)
    {
        const advtest::HttpReply r = signIn(port, op, fx::testPassword.toUtf8());
        if (r.status != 200)
            return {};
        return jsonOf(r.body).value(QStringLiteral("token")).toString().toLatin1();
    }
    std::unique_ptr<TNetConnection> connectAs(quint16 port, const QByteArray& token)
    {
        return fx::connectTo(port, QString::fromLatin1(token));
    }
    // The condition goes into the SQL as it stands. The default "1 = 1" keeps the statement valid
    // and counts the whole table.
    int auditRows(const QString& where = QStringLiteral("1 = 1"))
    {
        return fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM AUDITORIA WHERE ") + where)
            .toInt();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row. The tables must
    // exist before the fixtures fill them, and the server starts last, over finished data.
    void init()
    {
        m_tdb = std::make_unique<advtest::TestDatabase>();
        // Without a PostgreSQL database to use, the test is skipped before anything is written,
        // and m_server stays null.
        if (db().isEmpty())
            QSKIP("ADVSALE_TEST_PG is not set: PostgreSQL run skipped");
        initDatabase(db());
        // All three branches get the same data, so only the operator's rights can make their
        // answers differ. Each has two sales: 10 on the 18th without an invoice, which GeraNF can
        // use, and 3 on the 17th with an invoice, whose "7" is the number passed to CancelaNF.
        for (const char* b : {"0001", "0002", "0003"}) {
            const QString branch = QString::fromLatin1(b);
            fx::addBranch(db(), branch, QStringLiteral("Filial ") + branch, procDate);
            fx::addClient(db(), branch, QStringLiteral("C1"), QStringLiteral("J"),
                          QStringLiteral("11222333000181"), QStringLiteral("Cliente ") + branch);
            fx::addService(db(), branch, QStringLiteral("00010"), QStringLiteral("Almoço"));
            fx::allow(db(), branch, QStringLiteral("C1"), {QStringLiteral("00010")});
            fx::addSale(db(), branch, QStringLiteral("C1"), QStringLiteral("00010"),
                        QDate(2026, 12, 18), 10);
            fx::addSale(db(), branch, QStringLiteral("C1"), QStringLiteral("00010"),
                        QDate(2026, 12, 17), 3,
                        fx::Invoice{QStringLiteral("50"), QStringLiteral("7")});
        }
        // The rights the tests rely on: MARIA has 0001 and 0002, JOSE has only 0003, and NADA can
        // sign in but has no branch at all.
        fx::addOperator(db(), QStringLiteral("MARIA"), QStringLiteral("Maria Vendas"),
                        {QStringLiteral("0001"), QStringLiteral("0002")});
        fx::addOperator(db(), QStringLiteral("JOSE"), QStringLiteral("José"),
                        {QStringLiteral("0003")});
        fx::addOperator(db(), QStringLiteral("NADA"), QStringLiteral("Sem filial"), {});
        m_server = startServer();
    }
    void cleanup()
    {
        // The server goes first, since it works on the database released by the next line.
        m_server.reset();
        m_tdb.reset();
    }

    void signInRightAndWrong()
    {
        // The name is sent in lower case while the reply carries "MARIA", so sign-in ignores case
        // and answers with the name as stored.
        const advtest::HttpReply ok = signIn(m_server->port(), "maria", "senha-de-teste");
        QCOMPARE(ok.status, 200);
        const QVariantMap m = jsonOf(ok.body);
        QCOMPARE(m.value(QStringLiteral("operator")).toString(), QStringLiteral("MARIA"));
        QCOMPARE(m.value(QStringLiteral("name")).toString(), QStringLiteral("Maria Vendas"));
        QCOMPARE(m.value(QStringLiteral("token")).toString().size(), 64);
        // A wrong password and an unknown operator must get the same status and the same text, so
        // that the reply does not tell which operator names exist.
        for (const auto& [op, pw] : {std::pair<QByteArray, QByteArray>{"MARIA", "errada"},
                                     {"NINGUEM", "senha-de-teste"}}) {
            const advtest::HttpReply bad = signIn(m_server->port(), op, pw);
            QCOMPARE(bad.status, 401);
            QCOMPARE(jsonOf(bad.body).value(QStringLiteral("error")).toString(),
                     QStringLiteral("Operador ou senha inválidos."));
        }
        // Valid JSON with a number as operator and no password is a malformed request, so it gets
        // 400 and not the 401 of a failed sign-in.
        QCOMPARE(
            advtest::httpExchange(m_server->port(), "POST", "/session", "{\"operator\":1}").status,
            400);
    }

    void endedAndExpiredSessionsGet401()
    {
        // Branch 0001 is one of MARIA's, so a 401 below can only come from the session and not
        // from her branch rights.
        const QByteArray args = "{\"args\":[\"0001\",\"T\",\"C1\"]}";
        const QByteArray path = "/rpc/ZEL04200.rdmCtrlVendaAnt/" + ops::GetVdServico.toLatin1();
        // A session opened on one server is valid on another server of the same database,
        // and ending it on that one ends it everywhere.
        auto other = startServer();
        const QByteArray token = "Bearer " + tokenOf(m_server->port(), "MARIA");
        QCOMPARE(advtest::httpExchange(other->port(), "POST", path, args, token).status, 200);
        QCOMPARE(advtest::httpExchange(other->port(), "DELETE", "/session", {}, token).status, 200);
        // This server issued the token and the other one ended it. The 401 shows that a server
        // does not go on accepting a token just because it created it.
        QCOMPARE(advtest::httpExchange(m_server->port(), "POST", path, args, token).status, 401);

        const QByteArray idle = "Bearer " + tokenOf(m_server->port(), "MARIA");
        QCOMPARE(advtest::httpExchange(m_server->port(), "POST", path, args, idle).status, 200);
        // Moves the last use of every open session back to the year 2000, which stands in for
        // waiting out the idle limit. The request just before succeeded with the same token, so
        // the age alone causes the 401.
        fx::execSql(db(), QStringLiteral("UPDATE SESSAO SET DTULTIMOUSO = '2000-01-01 00:00:00'"));
        QCOMPARE(advtest::httpExchange(m_server->port(), "POST", path, args, idle).status, 401);
        // The scheme name in any case; no credentials at all are refused.
        const QByteArray lower = "bEARER " + tokenOf(m_server->port(), "MARIA");
        // This token comes from a sign-in made after the update above, so its session is not among
        // the aged ones.
        QCOMPARE(advtest::httpExchange(m_server->port(), "POST", path, args, lower).status, 200);
        QCOMPARE(advtest::httpExchange(m_server->port(), "POST", path, args).status, 401);
    }

    // What a desktop reads besides the operations (its queries, host routines and
    // reports) keeps to the operator's branches too, decided on the server.
    void frameworkReadsKeepToTheOperatorsBranches()
    {
        // Added while the server is already running. With a single branch, each narrowed answer
        // below has exactly one possible value.
        fx::addOperator(db(), QStringLiteral("UM"), QStringLiteral("Só a 0001"),
                        {QStringLiteral("0001")});
        FrameworkServer one({QStringLiteral("127.0.0.1"), m_server->port(),
                             QString::fromLatin1(tokenOf(m_server->port(), "UM"))});
        // The statement itself knows nothing of the operator: with P_TCDFILIAL = 'T' it selects
        // all three branches. Any narrowing seen below is therefore the server's work. The text
        // must stay one the server knows, as unknown SQL is refused further down.
        const QString ctrl = QStringLiteral(
            "SELECT CDFILIAL,  NMFILIAL,   IDCNTRRESC,\n       CDEMPRESA, CDINSCMUNI, CDINSCESTA\n"
            "FROM FILIAL\nWHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))\n"
            "ORDER BY CDFILIAL");
        // Does the work of column for framework calls, whose result is used directly as a packet
        // without CheckResultServ.
        const auto codes = [](const QVariant& data) {
            const Packet p = data.value<Packet>();
            QStringList out;
            for (int r = 0; r < p.rowCount(); ++r)
                out << p.value(r, p.fieldIndex(u"CDFILIAL")).toString();
            return out;
        };
        // After the SQL text the arguments are name and value pairs. Asking for all branches gives
        // just 0001.
        QCOMPARE(codes(one.call(QStringLiteral("GetQuery"),
                                {ctrl, QStringLiteral("P_CDFILIAL"), QString(),
                                 QStringLiteral("P_TCDFILIAL"), QStringLiteral("T")})),
                 QStringList{QStringLiteral("0001")});
        // Naming a branch the operator lacks gives no rows instead of an error.
        QCOMPARE(codes(one.call(QStringLiteral("GetQuery"),
                                {ctrl, QStringLiteral("P_CDFILIAL"), QStringLiteral("0002"),
                                 QStringLiteral("P_TCDFILIAL"), QStringLiteral("N")})),
                 QStringList());
        QCOMPARE(one.call(QStringLiteral("GetOperatorBranches")).toString(),
                 QStringLiteral("_0001_"));
        // Host routines refuse in their own ways: GetDataProc answers null for a branch outside
        // the operator's rights, while GetValidaFilial below throws. For the own branch, the first
        // ten characters are the date part of the returned text.
        QVERIFY(one.call(QStringLiteral("GetDataProc"), {QStringLiteral("0002")}).isNull());
        QCOMPARE(
            one.call(QStringLiteral("GetDataProc"), {QStringLiteral("0001")}).toString().left(10),
            QStringLiteral("2026-12-18"));
        QCOMPARE(one.call(QStringLiteral("GetValidaFilial"), {QStringLiteral("0001")}).toString(),
                 QStringLiteral("Filial 0001"));
        QVERIFY_THROWS_EXCEPTION(
            Error, one.call(QStringLiteral("GetValidaFilial"), {QStringLiteral("0002")}));

        // The report of every branch holds only the operator's rows.
        const ReportDefinition zel042 = loadServerReportDefinition(one, QStringLiteral("ZEL042"));
        // Not const, because running the report also sets P_FILIAIS_OPERADOR in this list, which
        // is checked after the rows are read. The dates span all of December, so both sales of
        // each branch fall inside.
        TReportParams params{{QStringLiteral("P_CDFILIAL"), QStringLiteral("T")},
                             {QStringLiteral("P_CDCLIENTE"), QStringLiteral("T")},
                             {QStringLiteral("P_CDSERVFILI"), QStringLiteral("T")},
                             {QStringLiteral("P_DTINICIO"), QDate(2026, 12, 1)},
                             {QStringLiteral("P_DTFIN"), QDate(2026, 12, 31)}};
        QStringList reported;
        {
            RemoteReportRows rows(one, zel042, params);
            const int branch = rows.indexOf(QStringLiteral("CDFILIAL"));
            while (rows.next())
                reported << rows.value(branch).toString();
        }
        // One row for each of the two sales init adds to 0001. Without narrowing, the three
        // branches would give six.
        QCOMPARE(reported, (QStringList{QStringLiteral("0001"), QStringLiteral("0001")}));
        QCOMPARE(ParamByName(params, QStringLiteral("P_FILIAIS_OPERADOR"))->value.toString(),
                 QStringLiteral("_0001_"));

        // SQL text the server does not know is refused, and so is a framework operation
        // asked of the module.
        const QByteArray bearer = "Bearer " + tokenOf(m_server->port(), "UM");
        QCOMPARE(advtest::httpExchange(m_server->port(), "POST",
                                       "/rpc/Framework.dtmDBGeral/GetQuery",
                                       "{\"args\":[\"SELECT CDFILIAL FROM FILIAL\"]}", bearer)
                     .status,
                 400);
        // The same operation answers through FrameworkServer above, so the 404 comes from asking
        // the sale module for it.
        QCOMPARE(advtest::httpExchange(m_server->port(), "POST",
                                       "/rpc/ZEL04200.rdmCtrlVendaAnt/GetOperatorBranches",
                                       "{\"args\":[]}", bearer)
                     .status,
                 404);
    }

    // MARIA holds 0001 but not 0003. As init runs again for each row, the writes of the first row
    // do not reach the second.
    void everyOperationKeepsToTheOperatorsBranches_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("own branch") << "0001" << true;
        QTest::newRow("other branch") << "0003" << false;
    }
    void everyOperationKeepsToTheOperatorsBranches()
    {
        QFETCH(QString, branch);
        QFETCH(bool, allowed);
        auto net = connectAs(m_server->port(), tokenOf(m_server->port(), "MARIA"));
        const QDateTime from = naiveDateTime(QDate(2026, 12, 1));
        const QDateTime to = naiveDateTime(QDate(2026, 12, 31));
        // Each call names the branch in its arguments or, for SetVendaAntec, inside the delta, so
        // the right must be checked in both places. The three writes touch different sales: a new
        // one on the 19th, the open one on the 18th, and the invoice "7" on the 17th.
        const QList<std::pair<QString, QVariantList>> calls{
            {ops::GetFiltroCliente, {branch}},
            {ops::GetCtrlVendaAntec, {branch, QStringLiteral("T"), from, to}},
            {ops::GetFiltroServ, {branch, QStringLiteral("T")}},
            {ops::GetVdServico, {branch, QStringLiteral("T"), QStringLiteral("C1")}},
            {ops::SetVendaAntec, {deltaOf(Change{Change::Op::Insert, {}, saleRow(branch, 19, 2)})}},
            {ops::GeraNF,
             {branch, QStringLiteral("C1"), QStringLiteral("00010"),
              naiveDateTime(QDate(2026, 12, 18)), QString()}},
            {ops::CancelaNF, {branch, QStringLiteral("7")}},
        };
        for (auto [op, args] : calls) {
            QString refusal;
            try {
                const QVariant r = net->AppServer().call(op, args);
                // Writes answer with a text that is empty on success, reads with an envelope that
                // CheckResultServ opens. A missing right must arrive as an Error: a refusal
                // returned as plain text would fail the QVERIFY2.
                if (r.typeId() == QMetaType::QString)
                    QVERIFY2(r.toString().isEmpty(),
                             qPrintable(op + QStringLiteral(": ") + r.toString()));
                else
                    CheckResultServ(r, true, 0);
            } catch (const Error& e) {
                refusal = e.text();
            }
            QCOMPARE(refusal,
                     allowed ? QString() : QStringLiteral("Operador sem acesso à filial."));
        }
        // Accepted: the insert, the invoice and the cancellation; refused: nothing written.
        QCOMPARE(auditRows(), allowed ? 3 : 0);
        // Each branch starts with two sales and the accepted insert makes three. Invoicing and
        // cancelling change existing rows and leave the count alone.
        QCOMPARE(fx::countSales(db(), branch), allowed ? 3 : 2);
    }

    void allAndListsAreNarrowed()
    {
        auto maria = connectAs(m_server->port(), tokenOf(m_server->port(), "MARIA"));
        const QStringList all{QStringLiteral("0001"), QStringLiteral("0002")};
        QCOMPARE(column(maria->AppServer().call(ops::GetFiltroCliente, {QStringLiteral("T")}),
                        "CDFILIAL"),
                 all);
        // A list that mixes own and other branches is cut down to the own ones, whereas a single
        // branch without rights is refused, as the previous test shows.
        QCOMPARE(
            column(maria->AppServer().call(ops::GetFiltroCliente, {QStringLiteral("_0001_0003_")}),
                   "CDFILIAL"),
            QStringList{QStringLiteral("0001")});
        // Kept in a variable so that it can be inspected after the call. One service comes back
        // although both of MARIA's branches have 00010, so the same code is not repeated per
        // branch.
        QVariantList args{QStringLiteral("T"), QStringLiteral("T")};
        QCOMPARE(column(maria->AppServer().call(ops::GetFiltroServ, args), "CDSERVFILI").size(), 1);
        // The selection the caller sent comes back as it was.
        QCOMPARE(args.first().toString(), QStringLiteral("T"));
        // An operator with no branch sees nothing; the service token sees every branch.
        auto none = connectAs(m_server->port(), tokenOf(m_server->port(), "NADA"));
        // Having no branch is not an error for "T": the answer is a valid packet without rows.
        QVERIFY(
            column(none->AppServer().call(ops::GetFiltroCliente, {QStringLiteral("T")}), "CDFILIAL")
                .isEmpty());
        auto service = connectAs(m_server->port(), advtest::serviceToken);
        QCOMPARE(column(service->AppServer().call(ops::GetFiltroCliente, {QStringLiteral("T")}),
                        "CDFILIAL")
                     .size(),
                 3);
    }

    void everyAcceptedChangeIsAudited()
    {
        // Signed in as "maria", yet the audit rows below must begin with MARIA.
        auto net = connectAs(m_server->port(), tokenOf(m_server->port(), "maria"));
        auto save = [&](const Change& c) {
            return net->AppServer().call(ops::SetVendaAntec, {deltaOf(c)}).toString();
        };
        QCOMPARE(save(Change{Change::Op::Insert, {}, saleRow(QStringLiteral("0001"), 20, 4)}),
                 QString());
        // The same row again is a duplicate and answers "JA_CAD". It must leave no trace in the
        // audit, which is why four saves give three lines.
        QCOMPARE(save(Change{Change::Op::Insert, {}, saleRow(QStringLiteral("0001"), 20, 4)}),
                 QStringLiteral("JA_CAD"));
        // A modification carries the old row and then the new one, here quantity 4 becoming 6. The
        // delete that follows must therefore carry 6 as its old row.
        QCOMPARE(save(Change{Change::Op::Modify, saleRow(QStringLiteral("0001"), 20, 4),
                             saleRow(QStringLiteral("0001"), 20, 6)}),
                 QString());
        QCOMPARE(save(Change{Change::Op::Delete, saleRow(QStringLiteral("0001"), 20, 6), {}}),
                 QString());
        // Sorting by NRAUDITORIA puts the rows in the order of the saves, which the indexes below
        // depend on.
        const QString rows = fx::querySql(
            db(), QStringLiteral("SELECT CDOPERADOR, IDOPERACAO, CDFILIAL, CDCLIENTE, CDSERVFILI, "
                                 "DSANTERIOR, DSNOVO FROM AUDITORIA ORDER BY NRAUDITORIA"));
        // querySql joins rows with ';' and columns with '|'. The split holds as long as no audited
        // value contains a semicolon.
        const QStringList lines = rows.split(u';');
        QCOMPARE(lines.size(), 3);
        // The two bars after 00010 enclose an empty DSANTERIOR, since an insert has no earlier
        // state. For the delete it is the reverse: its line ends in a bar because DSNOVO is empty.
        QVERIFY(lines[0].startsWith(QLatin1String("MARIA|INCLUSAO|0001|C1|00010||{")));
        QVERIFY(lines[0].contains(QLatin1String("\"QTREFEICAO\":4")));
        QVERIFY(lines[1].startsWith(QLatin1String("MARIA|ALTERACAO|0001|C1|00010|{")));
        QVERIFY(lines[1].contains(QLatin1String("\"QTREFEICAO\":6")));
        QVERIFY(lines[2].startsWith(QLatin1String("MARIA|EXCLUSAO|0001|C1|00010|{")));
        QVERIFY(lines[2].endsWith(u'|'));
        // The service token's changes are the service operator's.
        auto service = connectAs(m_server->port(), advtest::serviceToken);
        QCOMPARE(service->AppServer()
                     .call(ops::CancelaNF, {QStringLiteral("0002"), QStringLiteral("7")})
                     .toString(),
                 QString());
        QCOMPARE(auditRows(QStringLiteral(
                     "CDOPERADOR = 'SERVICO' AND IDOPERACAO = 'CANCELANF' AND NRAPURACFAT = '7'")),
                 1);
    }

    void twoOperatorsSavingAtOnce()
    {
        const QByteArray maria = tokenOf(m_server->port(), "MARIA");
        const QByteArray jose = tokenOf(m_server->port(), "JOSE");
        // Runs on two threads, so token and branch are taken by value and each thread opens its
        // own connection. The answers are not checked here; the audit counts after both joins
        // decide the test.
        auto saveMany = [this](QByteArray token, QString branch) {
            auto net = connectAs(m_server->port(), token);
            // Ten different days, none of them the 17th or 18th that init has used, so no insert
            // can be refused as a duplicate.
            for (int day = 1; day <= 10; ++day)
                net->AppServer().call(
                    ops::SetVendaAntec,
                    {deltaOf(Change{Change::Op::Insert, {}, saleRow(branch, day, 1)})});
        };
        std::thread a(saveMany, maria, QStringLiteral("0002"));
        std::thread b(saveMany, jose, QStringLiteral("0003"));
        a.join();
        b.join();
        // Counting by operator and branch together would reveal a change booked under the other
        // session's operator, which the total of 20 alone would not.
        QCOMPARE(auditRows(QStringLiteral("CDOPERADOR = 'MARIA' AND CDFILIAL = '0002'")), 10);
        QCOMPARE(auditRows(QStringLiteral("CDOPERADOR = 'JOSE' AND CDFILIAL = '0003'")), 10);
        QCOMPARE(auditRows(), 20);
    }
};

// Runs the tests with a QCoreApplication, which Qt networking needs, but without a GUI.
QTEST_GUILESS_MAIN(TestRights)
#include "tst_rights.moc"

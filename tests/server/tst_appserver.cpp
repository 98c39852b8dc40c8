// The application server end to end: a real server on loopback, a real database and the
// framework's own connection as the client.
#include "appserver.h"
#include "codec.h"
#include "errors.h"
#include "fixtures.h"
#include "idempotency.h"
#include "netconnection.h"
#include "operationnames.h"
#include "packet.h"
#include "routines.h"
#include "serverclient.h"
#include "serverfixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <thread>

namespace ops = adv::contract::ops;

using namespace adv;
namespace fx = adv::fixtures;

namespace {

// The processing date P that seed() gives both branches. The date rules are counted from it, so
// the expected dates in the save tests depend on it: with branch 0001's 10 days after and 5 days
// before, the window runs from 13 to 28 December 2026. Changing this value shifts those limits and
// breaks the literal dates below.
const QDate procDate(2026, 12, 18);

QDateTime day(int y, int m, int d)
{
    return naiveDateTime(QDate(y, m, d));
}

// Collects one field over the rows in packet order, so a comparison with a list checks the sorting
// as well as the values. A null becomes "<null>", which keeps it apart from an empty text.
QStringList column(const Packet& p, const char* name)
{
    QStringList out;
    const int c = p.fieldIndex(QString::fromLatin1(name));
    for (int r = 0; r < p.rowCount(); ++r)
        out << (p.isNull(r, c) ? QStringLiteral("<null>") : p.value(r, c).toString());
    return out;
}

// Checks the type before unpacking. QVariant::value would give a default-made Packet for anything
// else, and a test that expects no rows would then pass on an answer of the wrong kind.
Packet packetOf(const QVariant& v)
{
    if (v.userType() != qMetaTypeId<Packet>())
        throw Error(QStringLiteral("não é um pacote"));
    return v.value<Packet>();
}

// Builds a whole HTTP request as text, so that tests can send headers and bodies the framework's
// client would not. Passing `extra` replaces the default Authorization line, so a caller that adds
// a header must repeat the token. `extra` has to end in CRLF because Content-Length follows it
// directly. The close header lets rawExchange read to the end of the connection.
QByteArray post(const QString& op, const QByteArray& body,
                const QByteArray& extra = "Authorization: Bearer " + advtest::serviceToken + "\r\n")
{
    return "POST /rpc/ZEL04200.rdmCtrlVendaAnt/" + op.toLatin1() +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n" +
           extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The body of a chunked answer; empty when it is not a whole one.
QByteArray dechunked(const QByteArray& chunks)
{
    // Each chunk is a hexadecimal length, CRLF, the data, CRLF. For "3\r\nabc\r\n0\r\n\r\n" the
    // first line ends at 1 and n is 3, so `at` moves to 1 + 2 + 3 + 2 = 8. There the length is 0
    // and "abc" is returned.
    QByteArray body;
    for (qsizetype at = 0;;) {
        const qsizetype eol = chunks.indexOf("\r\n", at);
        bool ok = false;
        const qsizetype n = eol < 0 ? 0 : chunks.mid(at, eol - at).toLongLong(&ok, 16);
        // `ok` stays false when no line end is found, so a text that breaks off leaves here too.
        // The size check comes before the test for the last chunk, which means the CRLF after the
        // final 0 must also have arrived.
        if (!ok || chunks.size() < eol + 2 + n + 2)
            return {};
        if (n == 0)
            return body;
        body += chunks.mid(eol + 2, n);
        at = eol + 2 + n + 2;
    }
}

// The field list of the change logs. Its order is the order of the values in saleRow, since a
// change carries bare values matched to fields by position. A field added here needs its value at
// the same place there. periodLoad also uses the list to check that loaded sales carry all these
// fields.
QList<FieldDesc> saleFields()
{
    return {{QStringLiteral("CDFILIAL"), FieldType::String, 4},
            {QStringLiteral("CDCLIENTE"), FieldType::String, 21},
            {QStringLiteral("NMRAZSOCCLIE"), FieldType::String, 50},
            {QStringLiteral("CDSERVFILI"), FieldType::String, 5},
            {QStringLiteral("NMSERVICO"), FieldType::String, 40},
            {QStringLiteral("DTVENDA"), FieldType::DateTime, 0},
            {QStringLiteral("QTREFEICAO"), FieldType::Float, 0},
            {QStringLiteral("NRNOTAFISCAL"), FieldType::String, 20},
            {QStringLiteral("IDTPIJURCLIE"), FieldType::String, 1},
            {QStringLiteral("NRAPURACFAT"), FieldType::String, 10}};
}

// A row of the sale dataset as the screen holds it.
QVariantList saleRow(const QString& branch, const QString& client, const QString& service,
                     const QDateTime& date, const QVariant& qty, const QVariant& nf = {},
                     const QVariant& run = {})
{
    // The two names are fixed texts that differ from the seeded ones, such as "Beta Ltda" and
    // "Almoço". The tests still expect such rows to be accepted as old values, so a save must not
    // compare the names with the registers. An omitted `nf` or `run` is a null, meaning a sale
    // without an invoice.
    return {branch, client, QStringLiteral("Nome"), service, QStringLiteral("Serviço"), date,
            qty,    nf,     QStringLiteral("J"),    run};
}

// A Change holds the operation, the old values and the new values, in that order. An insert has no
// old row and a delete has no new one, so the unused side stays empty.
Change insertOf(const QVariantList& n)
{
    return Change{Change::Op::Insert, {}, n};
}
// The old row is what the client believes is stored. The server compares it with the database,
// which is how the tests provoke the "changed by another user" answer.
Change modifyOf(const QVariantList& o, const QVariantList& n)
{
    return Change{Change::Op::Modify, o, n};
}
Change deleteOf(const QVariantList& o)
{
    return Change{Change::Op::Delete, o, {}};
}

// Wraps the changes as one log. Their order is kept and matters: a row-by-row save reports a
// refused change by its position, counted from 1.
QVariant deltaOf(const QList<Change>& changes)
{
    Delta d;
    d.fields = saleFields();
    d.changes = changes;
    return QVariant::fromValue(d);
}

} // namespace

// End-to-end tests run by Qt Test, which calls init() before and cleanup() after each test
// function and each row of its data. A case therefore starts from the seeded database, a new
// server and a new client, and may change or break them freely. Functions ending in _data supply
// the rows that the function of the same name fetches. Most tests act through the framework's
// client or raw HTTP and then check the tables directly.
class TestAppServer : public QObject
{
    Q_OBJECT

private:
    // The three depend on each other in this order: the server works on the database and the
    // client talks to the server. cleanup() releases them in reverse.
    std::unique_ptr<advtest::TestDatabase> m_db;
    std::unique_ptr<AppServer> m_server;
    std::unique_ptr<TNetConnection> m_net;

    // The target text of the test database, in the form the server options and the fixture
    // functions take. It is empty when a PostgreSQL run was asked for without a server to use,
    // which init() turns into a skip.
    QString db() const { return m_db->db(); }

    // Opens a separate client connection, with the test servers' shared token unless another is
    // given. Inside this class the name hides QObject::connect.
    std::unique_ptr<TNetConnection>
    connect(quint16 port, const QString& token = QString::fromLatin1(advtest::serviceToken))
    {
        return fx::connectTo(port, token);
    }

    // Takes the arguments by value because a call can write answers back into its argument list,
    // and that copy is dropped here. A test that needs what came back, such as saveRowByRow, calls
    // AppServer().call with its own list.
    QVariant call(const QString& op, QVariantList args)
    {
        return m_net->AppServer().call(op, args);
    }
    // For operations that answer one packet. CheckResultServ throws when the server refused the
    // call, and packetOf throws when the data is something else, so a bad answer stops the test
    // instead of looking like an empty packet.
    Packet get(const QString& op, const QVariantList& args)
    {
        return packetOf(CheckResultServ(call(op, args), true, 0));
    }
    // Sends all changes as one log without the second argument, so they are stored together or not
    // at all. An empty text means accepted, "JA_CAD" means the key already exists, and any other
    // text is the reason for the refusal.
    QString save(const QList<Change>& changes)
    {
        return call(ops::SetVendaAntec, {deltaOf(changes)}).toString();
    }

    // The common starting data. Branch 0001 has three clients, three services and three sales;
    // branch 0002 has one client, two services and no sale. Client C1 and service 00010 exist in
    // both branches, so a query that forgets the branch gives visibly wrong rows. Several tests
    // count on the three sales of 0001, expecting 4 after one insert, and on there being no
    // invoice yet.
    void seed()
    {
        fx::addBranch(db(), QStringLiteral("0001"), QStringLiteral("Filial Um"), procDate);
        fx::addBranch(db(), QStringLiteral("0002"), QStringLiteral("Filial Dois"), procDate);
        fx::addClient(db(), QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("J"),
                      QStringLiteral("11222333000181"), QStringLiteral("Beta Ltda"),
                      QStringLiteral("Beta"));
        fx::addClient(db(), QStringLiteral("0001"), QStringLiteral("C2"), QStringLiteral("J"),
                      QStringLiteral("11444777000161"), QStringLiteral("Alfa SA"));
        // This client has no registration number and gets no permitted service or sale below. It
        // must still appear in the client lists.
        fx::addClient(db(), QStringLiteral("0001"), QStringLiteral("C3"), QStringLiteral("F"),
                      QString(), QStringLiteral("Gama da Silva"));
        fx::addClient(db(), QStringLiteral("0002"), QStringLiteral("C1"), QStringLiteral("F"),
                      QStringLiteral("52998224725"), QStringLiteral("Delta Souza"));
        fx::addService(db(), QStringLiteral("0001"), QStringLiteral("00010"),
                       QStringLiteral("Almoço"));
        fx::addService(db(), QStringLiteral("0001"), QStringLiteral("00020"),
                       QStringLiteral("Jantar"));
        fx::addService(db(), QStringLiteral("0001"), QStringLiteral("00030"),
                       QStringLiteral("Ceia"));
        fx::addService(db(), QStringLiteral("0002"), QStringLiteral("00010"),
                       QStringLiteral("Almoço B"));
        fx::addService(db(), QStringLiteral("0002"), QStringLiteral("00040"),
                       QStringLiteral("Lanche"));
        // Permission is separate from registration. In branch 0001, service 00030 is registered
        // but open to C2 only. In branch 0002, service 00010 is registered but open to nobody, so
        // a sale of it is refused until a test allows it.
        fx::allow(db(), QStringLiteral("0001"), QStringLiteral("C1"),
                  {QStringLiteral("00010"), QStringLiteral("00020")});
        fx::allow(db(), QStringLiteral("0001"), QStringLiteral("C2"), {QStringLiteral("00030")});
        fx::allow(db(), QStringLiteral("0002"), QStringLiteral("C1"), {QStringLiteral("00040")});
        fx::addSale(db(), QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("00010"),
                    QDate(2026, 12, 17), 10);
        fx::addSale(db(), QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("00020"),
                    QDate(2026, 12, 19), 20);
        fx::addSale(db(), QStringLiteral("0001"), QStringLiteral("C2"), QStringLiteral("00030"),
                    QDate(2026, 12, 25), 5);
        // The first pair limits days after P and the second days before it: 18 + 10 gives the 28th
        // as last day, 18 - 5 gives the 13th as first.
        fx::setDateWindow(db(), QStringLiteral("0001"), QStringLiteral("S"), 10,
                          QStringLiteral("S"), 5);
        // The general rule kept beside the branches' own. One number is left null so that
        // periodLoad can check that a null arrives as a null and not as 0.
        fx::setDateWindow(db(), QStringLiteral("general"), QStringLiteral("N"), QVariant(),
                          QStringLiteral("N"), 2);
    }

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<advtest::TestDatabase>();
        // The skip returns from init() at once, before anything tries to open an empty database
        // target.
        if (m_db->db().isEmpty())
            QSKIP("ADVSALE_TEST_PG is not set: PostgreSQL run skipped");
        // The tables must exist before seed() writes to them. Both steps finish before the server
        // starts, so the server finds complete data.
        initDatabase(db());
        seed();
        ServerOptions o = advtest::serverOptions(db());
        m_server = std::make_unique<AppServer>(o);
        m_server->start();
        // The options ask for a free port, so the real number is known only once start() has
        // returned.
        m_net = connect(m_server->port());
    }

    void cleanup()
    {
        // The client goes before its server and the server before its database, so nothing is
        // released while another part still uses it. Tests that have already dropped one of these
        // are fine, as resetting an empty pointer does nothing.
        m_net.reset();
        m_server.reset();
        m_db.reset();
    }

    void clientPickList_data()
    {
        // A selection is "T" for everything, a single code, or codes separated by underscores,
        // with or without a leading one. The keys are the branch code followed by the client code.
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("keys");
        const QStringList branch1{QStringLiteral("0001C2"), QStringLiteral("0001C1"),
                                  QStringLiteral("0001C3")};
        // The rows are sorted by company name across branches: Alfa (0001C2), Beta (0001C1), Delta
        // (0002C1), Gama (0001C3). Sorted by key, C1 would come first.
        QTest::newRow("all") << "T" << QStringList{"0001C2", "0001C1", "0002C1", "0001C3"};
        QTest::newRow("one code") << "0001" << branch1;
        QTest::newRow("picked list") << "_0001_" << branch1;
        QTest::newRow("list without leading mark") << "0002_" << QStringList{"0002C1"};
        // The branches are picked in reverse order, but the result keeps the order by name.
        QTest::newRow("two branches")
            << "_0002_0001_" << QStringList{"0001C2", "0001C1", "0002C1", "0001C3"};
        QTest::newRow("unknown branch") << "9999" << QStringList{};
        // 'OR1 has four characters, the size of a branch code, so it gets past the length check
        // and reaches the query. It has to be compared as plain text and match no branch.
        QTest::newRow("quote is only a code") << "_'OR1_" << QStringList{};
    }
    void clientPickList()
    {
        QFETCH(QString, selection);
        QFETCH(QStringList, keys);
        const Packet p = get(ops::GetFiltroCliente, {selection});
        QCOMPARE(column(p, "CDFILICLI"), keys);
        for (const char* f : {"IDMARCADO", "CDFILIAL", "CDCLIENTE", "IDTPIJURCLIE", "NRINSJURCLIE",
                              "NMRAZSOCCLIE", "NMFANTCLIE"})
            QVERIFY2(p.fieldIndex(QString::fromLatin1(f)) >= 0, f);
    }

    void periodLoad_data()
    {
        QTest::addColumn<QString>("clients");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("clientRows");
        QTest::addColumn<QStringList>("saleServices");
        // Order by name again: Alfa, Beta, Gama. The client list follows the client selection
        // alone, so the period does not shorten it.
        const QStringList all{"C2", "C1", "C3"};
        // The final date carries 8 o'clock, yet the sale of the 19th belongs to the period. The
        // sale of the 25th lies outside it.
        QTest::newRow("whole days, clients without sales too")
            << "T" << day(2026, 12, 17) << QDateTime(QDate(2026, 12, 19), QTime(8, 0)) << all
            << QStringList{"00010", "00020"};
        QTest::newRow("one day") << "T" << day(2026, 12, 19) << day(2026, 12, 19) << all
                                 << QStringList{"00020"};
        // C3 has no sale and is listed all the same. C2's only sale, on the 25th, falls within
        // December, and C1's two sales are left out because C1 was not picked.
        QTest::newRow("picked clients") << "_C2_C3_" << day(2026, 12, 1) << day(2026, 12, 31)
                                        << QStringList{"C2", "C3"} << QStringList{"00030"};
        // A reversed period is no error: the clients come back and the sales are empty.
        QTest::newRow("final before initial")
            << "T" << day(2026, 12, 20) << day(2026, 12, 1) << all << QStringList{};
    }
    void periodLoad()
    {
        QFETCH(QString, clients);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, clientRows);
        QFETCH(QStringList, saleServices);
        QVariantList args{QStringLiteral("0001"), clients, from, to};
        const QVariantList data =
            CheckResultServ(m_net->AppServer().call(ops::GetCtrlVendaAntec, args), true, 0)
                .toList();
        // One call answers three packets: the clients, the sales of the period and the date rules.
        QCOMPARE(data.size(), 3);
        const Packet c = packetOf(data[0]), s = packetOf(data[1]), p = packetOf(data[2]);
        QCOMPARE(column(c, "CDCLIENTE"), clientRows);
        QCOMPARE(column(s, "CDSERVFILI"), saleServices);
        // The screen edits these rows and posts them back as old and new values, so a field
        // missing here would also be missing from a later change log.
        for (const FieldDesc& f : saleFields())
            QVERIFY2(s.fieldIndex(f.name) >= 0, qPrintable(f.name));
        // value(0) gives an empty text for an empty list, so the periods without sales skip this
        // block and first() is not called on an empty column. The names checked inside were
        // registered by seed() and are not part of the seeded sales, so they show that each was
        // looked up for the right client and service.
        if (saleServices.value(0) == QLatin1String("00010")) {
            QCOMPARE(column(s, "NMRAZSOCCLIE").first(), QStringLiteral("Beta Ltda"));
            QCOMPARE(column(s, "NMSERVICO").first(), QStringLiteral("Almoço"));
            QCOMPARE(column(s, "IDTPIJURCLIE").first(), QStringLiteral("J"));
        }
        QCOMPARE(p.rowCount(), 1);
        // The branch's four values come first, then the general four in the same order: flag and
        // days after P, flag and days before P. Both sets are needed because the client and the
        // server apply them together.
        QCOMPARE(p.rowValues(0),
                 (QVariantList{QStringLiteral("S"), 10.0, QStringLiteral("S"), 5.0,
                               QStringLiteral("N"), QVariant(), QStringLiteral("N"), 2.0}));
    }

    void servicePickList_data()
    {
        QTest::addColumn<QString>("branches");
        QTest::addColumn<QString>("clients");
        QTest::addColumn<QStringList>("codes");
        // Service 00010 exists in both branches but is listed once. The codes come in ascending
        // order.
        QTest::newRow("all") << "T"
                             << "T" << QStringList{"00010", "00020", "00030", "00040"};
        // With "T" for the clients no permission is asked for: 00010 is listed although no client
        // of branch 0002 may buy it.
        QTest::newRow("one branch") << "_0002_"
                                    << "T" << QStringList{"00010", "00040"};
        QTest::newRow("what clients may buy") << "0001_"
                                              << "C1_" << QStringList{"00010", "00020"};
        // The permissions of all matching clients are joined. C1 of 0001 brings 00010 and 00020,
        // C2 brings 00030, and the C1 of 0002 brings 00040.
        QTest::newRow("clients across branches")
            << "0001_0002_"
            << "C2_C1_" << QStringList{"00010", "00020", "00030", "00040"};
        QTest::newRow("no such client") << "T"
                                        << "ZZ_" << QStringList{};
    }
    void servicePickList()
    {
        QFETCH(QString, branches);
        QFETCH(QString, clients);
        QFETCH(QStringList, codes);
        const Packet p = get(ops::GetFiltroServ, {branches, clients});
        QCOMPARE(column(p, "CDSERVFILI"), codes);
        QVERIFY(p.fieldIndex(u"IDMARCADO") >= 0 && p.fieldIndex(u"NMSERVICO") >= 0);
    }

    void serviceLookup_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("names");
        // The lookup answers what client C1 of branch 0001 may buy, not what the branch has
        // registered. Code 00030 is therefore as empty an answer as the unregistered 00099.
        QTest::newRow("all the client may buy") << "T" << QStringList{"Almoço", "Jantar"};
        QTest::newRow("allowed code") << "00020" << QStringList{"Jantar"};
        QTest::newRow("registered, not allowed") << "00030" << QStringList{};
        QTest::newRow("not registered") << "00099" << QStringList{};
    }
    void serviceLookup()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, names);
        const Packet p =
            get(ops::GetVdServico, {QStringLiteral("0001"), code, QStringLiteral("C1")});
        QCOMPARE(column(p, "NMSERVICO"), names);
    }

    void saveOneChange_data()
    {
        QTest::addColumn<QList<Change>>("changes");
        QTest::addColumn<QString>("answer");    // "*" = any text that is not empty or JA_CAD
        QTest::addColumn<QVariant>("qtyAfter"); // of 0001/C1/00010/17th; null = gone
        const QDateTime d17 = day(2026, 12, 17), d20 = day(2026, 12, 20);
        // The seeded sale of the 17th exactly as stored, so it serves as a correct old row, and as
        // a duplicate key when inserted.
        const QVariantList row17 = saleRow("0001", "C1", "00010", d17, 10.0);
        // A key that is not stored yet, inside the window. saveOneChange looks for it after a
        // refusal to see whether part of a log was kept.
        const QVariantList fresh = saleRow("0001", "C1", "00010", d20, 3.0);
        QTest::newRow("insert") << QList<Change>{insertOf(fresh)} << "" << QVariant(10.0);
        QTest::newRow("insert existing key")
            << QList<Change>{insertOf(row17)} << "JA_CAD" << QVariant(10.0);
        QTest::newRow("insert unknown branch")
            << QList<Change>{insertOf(saleRow("0009", "C1", "00010", d20, 1.0))} << "*"
            << QVariant(10.0);
        QTest::newRow("insert unknown client")
            << QList<Change>{insertOf(saleRow("0001", "C9", "00010", d20, 1.0))} << "*"
            << QVariant(10.0);
        QTest::newRow("insert unknown service")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00099", d20, 1.0))} << "*"
            << QVariant(10.0);
        QTest::newRow("insert service not allowed")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00030", d20, 1.0))} << "*"
            << QVariant(10.0);
        // Invoice and run numbers are given out by GeraNF alone, so a new sale may not bring its
        // own.
        QTest::newRow("insert with a made-up invoice")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00010", d20, 1.0, "77", "7"))} << "*"
            << QVariant(10.0);
        QTest::newRow("modify") << QList<Change>{modifyOf(
                                       row17, saleRow("0001", "C1", "00010", d17, 12.0))}
                                << "" << QVariant(12.0);
        // The old row says 9 while 10 is stored, as if another user had saved in between.
        // Accepting it would overwrite that user's value unseen.
        QTest::newRow("modify changed by someone else")
            << QList<Change>{modifyOf(saleRow("0001", "C1", "00010", d17, 9.0),
                                      saleRow("0001", "C1", "00010", d17, 12.0))}
            << "Venda antecipada alterada por outro usuário. Atualize os dados." << QVariant(10.0);
        QTest::newRow("modify a row that is gone")
            << QList<Change>{modifyOf(saleRow("0001", "C1", "00010", d20, 1.0),
                                      saleRow("0001", "C1", "00010", d20, 2.0))}
            << "*" << QVariant(10.0);
        // The same rule for a changed row: the sale has no stored invoice, so 5 and 5 are invented
        // numbers. invoiceCycle covers the accepted case, where they equal the stored ones.
        QTest::newRow("modify writes invoice numbers")
            << QList<Change>{modifyOf(row17, saleRow("0001", "C1", "00010", d17, 10.0, "5", "5"))}
            << "*" << QVariant(10.0);
        const QString noQty = QStringLiteral("Quantidade deve ser informada.");
        const QString outside = QStringLiteral("Data informada fora do período permitido.");
        QTest::newRow("insert quantity 0")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00010", d20, 0.0))} << noQty
            << QVariant(10.0);
        QTest::newRow("insert quantity null")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00010", d20, QVariant()))} << noQty
            << QVariant(10.0);
        // This date is the zero of the date-time values and counts as no date. It also lies far
        // before the window, so the expected text shows that the check for a missing date comes
        // first.
        QTest::newRow("insert at the date-time 0")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00020", day(1899, 12, 30), 1.0))}
            << QStringLiteral("Data deve ser informada.") << QVariant(10.0);
        // Only zero and null count as a missing quantity; a negative one is stored.
        QTest::newRow("insert negative quantity")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00020", d20, -2.0))} << ""
            << QVariant(10.0);
        // P plus 10 days, the last day allowed. The row after this one takes the 29th, to fix the
        // limit from both sides.
        QTest::newRow("insert at the window's last day")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00020", day(2026, 12, 28), 1.0))} << ""
            << QVariant(10.0);
        QTest::newRow("insert a day after the window")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00020", day(2026, 12, 29), 1.0))}
            << outside << QVariant(10.0);
        // The limit is the start of the 28th, and the time is not cut off before the comparison,
        // so 8 o'clock on that day is already outside. This differs from the period load, where
        // the final date counts as a whole day.
        QTest::newRow("insert on the last day, with a time past it")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00020",
                                              QDateTime(QDate(2026, 12, 28), QTime(8, 0)), 1.0))}
            << outside << QVariant(10.0);
        QTest::newRow("insert years before the window")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00020", day(2019, 3, 1), 1.0))}
            << outside << QVariant(10.0);
        // P minus 5 days, the first day allowed.
        QTest::newRow("insert at the window's first day")
            << QList<Change>{insertOf(saleRow("0001", "C1", "00020", day(2026, 12, 13), 1.0))} << ""
            << QVariant(10.0);
        QTest::newRow("modify quantity to 0")
            << QList<Change>{modifyOf(row17, saleRow("0001", "C1", "00010", d17, 0.0))} << noQty
            << QVariant(10.0);
        // The stored date is inside the window and the new one is not. The new date decides.
        QTest::newRow("modify moves the date out of the window")
            << QList<Change>{modifyOf(row17, saleRow("0001", "C1", "00010", day(2027, 2, 1), 10.0))}
            << outside << QVariant(10.0);
        QTest::newRow("delete") << QList<Change>{deleteOf(row17)} << "" << QVariant();
        // A delete also compares the old row with the stored one, so a sale that someone else
        // changed is not removed unseen.
        QTest::newRow("delete changed by someone else")
            << QList<Change>{deleteOf(saleRow("0001", "C1", "00010", d17, 11.0))}
            << "Venda antecipada alterada por outro usuário. Atualize os dados." << QVariant(10.0);
        // The first two changes would be accepted alone. The third repeats a stored key, so the
        // quantity must fall back from 99 to 10 and the sale of the 20th must not exist.
        QTest::newRow("all or nothing")
            << QList<Change>{modifyOf(row17, saleRow("0001", "C1", "00010", d17, 99.0)),
                             insertOf(fresh), insertOf(row17)}
            << "JA_CAD" << QVariant(10.0);
    }
    void saveOneChange()
    {
        QFETCH(QList<Change>, changes);
        QFETCH(QString, answer);
        QFETCH(QVariant, qtyAfter);
        const QString got = save(changes);
        // The wildcard still excludes "JA_CAD", because the screen treats that answer as a
        // duplicate key and not as a message.
        if (answer == QLatin1String("*"))
            QVERIFY2(!got.isEmpty() && got != QLatin1String("JA_CAD"), qPrintable(got));
        else
            QCOMPARE(got, answer);
        const auto s = fx::findSale(db(), "0001", "C1", "00010", QDate(2026, 12, 17));
        // A null expectation means the sale must be gone. This comparison returns from the test on
        // a mismatch, so the quantity below is read only when both sides agree that a sale exists.
        QCOMPARE(s.has_value(), qtyAfter.isValid());
        if (s)
            QCOMPARE(s->qty, qtyAfter.toDouble());
        // A refused log leaves nothing of itself behind.
        if (!got.isEmpty())
            QVERIFY(!fx::findSale(db(), "0001", "C1", "00010", QDate(2026, 12, 20)));
    }

    void invoiceCycle()
    {
        const QDateTime d17 = day(2026, 12, 17);
        const QVariantList loaded = saleRow("0001", "C1", "00010", d17, 10.0);
        // The last argument is the run; an empty one asks for a new run. The answer is the pair
        // run number and invoice number, in that order, while saleRow takes the invoice number
        // first.
        const QVariantList nums =
            CheckResultServ(call(ops::GeraNF, {"0001", "C1", "00010", d17, ""}), true, 0).toList();
        QCOMPARE(nums.size(), 2);
        const QString run = nums[0].toString(), nf = nums[1].toString();
        QCOMPARE(nf, QStringLiteral("1"));
        QCOMPARE(fx::invoiceState(db(), "0001", run), QStringLiteral("open"));
        // GeraNF has already written the number into the sale, so the screen's later post only
        // repeats what is stored.
        QCOMPARE(fx::findSale(db(), "0001", "C1", "00010", QDate(2026, 12, 17))->nf, nf);

        // The screen posts the row with the new numbers; that post is accepted.
        QCOMPARE(save({modifyOf(loaded, saleRow("0001", "C1", "00010", d17, 10.0, nf, run))}),
                 QString());
        // A second invoice for the same sale, and deleting an invoiced sale, are refused.
        const QVariant again = call(ops::GeraNF, {"0001", "C1", "00010", d17, ""});
        // The refusal travels inside an ordinary answer: the call itself returned, and
        // CheckResultServ turns the refusal into an Error. That is why the call stands outside the
        // macro.
        QVERIFY_THROWS_EXCEPTION(Error, CheckResultServ(again, true, 0));
        const QVariantList invoiced = saleRow("0001", "C1", "00010", d17, 10.0, nf, run);
        QVERIFY(!save({deleteOf(invoiced)}).isEmpty());

        QCOMPARE(call(ops::CancelaNF, {"0001", run}).toString(), QString());
        QCOMPARE(fx::invoiceState(db(), "0001", run), QStringLiteral("cancelled"));
        const auto after = fx::findSale(db(), "0001", "C1", "00010", QDate(2026, 12, 17));
        // Cancelling clears the invoice number of the sale but keeps its run, which is what lets
        // the sale be invoiced again in the same run below.
        QCOMPARE(after->nf, QString());
        QCOMPARE(after->run, run);
        const QString twice = call(ops::CancelaNF, {"0001", run}).toString();
        // The second cancelling is refused with a readable text. The MSG_ codes stand for
        // particular invoice states and must not appear here.
        QVERIFY(!twice.isEmpty() && !twice.contains(QLatin1String("MSG_")));

        // Invoiced again in the same run, with the next number.
        const QVariantList renum =
            CheckResultServ(call(ops::GeraNF, {"0001", "C1", "00010", d17, run}), true, 0).toList();
        // The run stays the same and the number goes from 1 to 2. A cancelled number is not given
        // out again.
        QCOMPARE(renum, (QVariantList{run, QStringLiteral("2")}));
        QCOMPARE(fx::invoiceState(db(), "0001", run), QStringLiteral("open"));

        // There is no sale on this date, so there is nothing to invoice.
        const QVariant missing = call(ops::GeraNF, {"0001", "C1", "00010", day(2026, 1, 1), ""});
        QVERIFY_THROWS_EXCEPTION(Error, CheckResultServ(missing, true, 0));
    }

    // A write sent with a key is carried out once: a repeat gets the first answer, a key
    // names one request only, and a malformed key is refused before anything runs.
    void repeatKeys()
    {
        const QByteArray auth = "Authorization: Bearer " + advtest::serviceToken + "\r\n";
        // The key goes in as an extra header, and the token must be added with it because post()
        // then drops its default. The body is sent byte for byte, which matters because a key is
        // tied to the exact request.
        auto send = [&](const QString& op, const QByteArray& body, const QByteArray& key) {
            return advtest::rawExchange(m_server->port(),
                                        post(op, body, auth + "Idempotency-Key: " + key + "\r\n"));
        };
        const QByteArray invoice = R"({"args":["0001","C1","00010","2026-12-17",""]})";
        const auto first = send(ops::GeraNF, invoice, "k-1");
        QCOMPARE(first.status, 200);
        QVERIFY2(first.body.contains("\"ok\":true"), first.body.constData());
        const auto again = send(ops::GeraNF, invoice, "k-1");
        QCOMPARE(again.status, 200);
        // The bodies must be identical, with the same run and invoice number. Carrying the call
        // out again would give a refusal instead, since the sale is invoiced by then.
        QCOMPARE(again.body, first.body);
        // The answers alone could hide a second invoice, so the tables are counted too: one
        // invoice and one audit entry for two requests.
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM NOTAFISCAL")),
                 QStringLiteral("1"));
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM AUDITORIA")),
                 QStringLiteral("1"));
        // Another request under the same key.
        QCOMPARE(
            send(ops::GeraNF, R"({"args":["0001","C1","00020","2026-12-19",""]})", "k-1").status,
            409);
        QCOMPARE(send(ops::GeraNF, invoice, "k 1").status, 400);
        QCOMPARE(send(ops::GeraNF, invoice, QByteArray(65, 'a')).status, 400);
        // A refusal is an outcome too: repeated, it is the same refusal.
        const auto twice = send(ops::GeraNF, invoice, "k-2");
        // A refusal by the sales rules is still HTTP 200, with "ok" false in the body. Error
        // statuses are kept for requests that could not be accepted as such.
        QCOMPARE(twice.status, 200);
        QVERIFY(twice.body.contains("\"ok\":false"));
        QCOMPARE(send(ops::GeraNF, invoice, "k-2").body, twice.body);
        // Without a key a write runs as sent.
        QVERIFY(advtest::rawExchange(m_server->port(), post(ops::GeraNF, invoice))
                    .body.contains("\"ok\":false"));
        // Still the refusal once the call would go through (the invoice cancelled): the
        // repeat's run is undone whole, no second invoice is issued.
        const QString run = json::decode(first.body)
                                .toMap()
                                .value(QStringLiteral("result"))
                                .toMap()
                                .value(QStringLiteral("data"))
                                .toList()
                                .value(0)
                                .toString();
        // The two raw strings close around the run number: for run 1 the body is
        // {"args":["0001","1"]}. The cancelling has a key of its own because it is another
        // request.
        const auto cancelled =
            send(ops::CancelaNF, R"({"args":["0001",")" + run.toUtf8() + R"("]})", "k-3");
        QCOMPARE(cancelled.status, 200);
        QVERIFY2(cancelled.body.contains("\"result\":\"\""), cancelled.body.constData());
        // The sale could be invoiced again now, so carrying out k-2 afresh would succeed. The
        // stored refusal must win, and the two counts below show that nothing was written on the
        // way.
        QCOMPARE(send(ops::GeraNF, invoice, "k-2").body, twice.body);
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM NOTAFISCAL")),
                 QStringLiteral("1"));
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM AUDITORIA")),
                 QStringLiteral("2")); // the invoice and its cancelling
    }

    // An outcome stored before this server ran (its request's hash as every version stores
    // it: SHA-256 of the operation, a line feed and the body, in lower-case hex) answers its
    // repeat; the same key with another body is refused.
    void storedOutcomeAnswersItsRepeat()
    {
        const QByteArray body = R"({"args":["0001","C1","00010","2026-12-17",""]})";
        QCryptographicHash h(QCryptographicHash::Sha256);
        // The hash covers the exact bytes sent later, so `body` has to be the same object in both
        // places. A space added to only one of them would turn the repeat into a conflict.
        h.addData(ops::GeraNF.toUtf8() + '\n' + body);
        // Stored now: older outcomes are removed by the next write that stores one.
        fx::execSql(db(), QStringLiteral("INSERT INTO REPETICAO (CDOPERADOR, DSCHAVE, IDOPERACAO, "
                                         "DSHASHPEDIDO, DSRESULTADO, DTREGISTRO) VALUES "
                                         "('SERVICO', 'k-old', 'GeraNF', '%1', '\"stored\"', "
                                         "'%2')")
                              .arg(QString::fromLatin1(h.result().toHex()),
                                   Internal::storageDateTime(QDateTime::currentMSecsSinceEpoch())));
        const QByteArray head =
            "Authorization: Bearer " + advtest::serviceToken + "\r\nIdempotency-Key: k-old\r\n";
        const auto repeat = advtest::rawExchange(m_server->port(), post(ops::GeraNF, body, head));
        QCOMPARE(repeat.status, 200);
        // No real GeraNF answer contains this text, so it can only come from the row inserted
        // above. The count that follows confirms that no invoice was issued.
        QVERIFY2(repeat.body.contains("\"result\":\"stored\""), repeat.body.constData());
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM NOTAFISCAL")),
                 QStringLiteral("0"));
        // Only the date differs, which is enough for another hash and so for status 409.
        const QByteArray other = R"({"args":["0001","C1","00010","2026-12-18",""]})";
        QCOMPARE(advtest::rawExchange(m_server->port(), post(ops::GeraNF, other, head)).status,
                 409);
    }

    // The same keyed save sent on eight connections at once (a client resending while the
    // first is still under way): stored once, and every answer is the first one's.
    void repeatsAtOnceStoreOnce()
    {
        // The body holds just the columns a save needs, without the names or the client type. The
        // date lies inside the window, so nothing but the race decides the outcome.
        const QByteArray body =
            "{\"args\":[{\"fields\":[{\"name\":\"CDFILIAL\",\"type\":\"string\"},{\"name\":"
            "\"CDCLIENTE\",\"type\":\"string\"},{\"name\":\"CDSERVFILI\",\"type\":\"string\"},"
            "{\"name\":\"DTVENDA\",\"type\":\"datetime\"},{\"name\":\"QTREFEICAO\",\"type\":"
            "\"float\"},{\"name\":\"NRNOTAFISCAL\",\"type\":\"string\"},{\"name\":\"NRAPURACFAT\","
            "\"type\":\"string\"}],\"changes\":[{\"op\":\"insert\",\"new\":[\"0001\",\"C1\","
            "\"00010\",\"2026-12-24\",3,null,null]}]}]}";
        const QByteArray request =
            post(ops::SetVendaAntec, body,
                 "Authorization: Bearer " + advtest::serviceToken + "\r\nIdempotency-Key: k-8\r\n");
        // The vector has its full size before the threads start, and each thread writes only the
        // element of its own index, so no lock is needed. The checks run after the join, in the
        // main thread.
        std::vector<advtest::HttpReply> answers(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < answers.size(); ++i)
            threads.emplace_back(
                [&, i] { answers[i] = advtest::rawExchange(m_server->port(), request); });
        for (auto& t : threads)
            t.join();
        for (const advtest::HttpReply& a : answers) {
            QCOMPARE(a.status, 200);
            QCOMPARE(json::decode(a.body).toMap().value(QStringLiteral("result")).toString(),
                     QString()); // accepted, never "JA_CAD"
        }
        // The three seeded sales and the one that all eight requests describe.
        QCOMPARE(fx::countSales(db(), "0001"), 4);
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM AUDITORIA")),
                 QStringLiteral("1"));
        // The audit count shows that one request did the work, and this one that the others found
        // its stored outcome instead of adding their own.
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM REPETICAO")),
                 QStringLiteral("1"));
    }

    // A failure the caller cannot mend: the client reads a generic text with an id, the
    // log the cause (the table, the database's text) with the same id.
    void failuresGoToTheLogWithAnId()
    {
        m_net.reset();
        m_server.reset(); // its connections would hold the table
        // The audit trail refuses every row: a fault no caller can mend.
        if (m_db->isPostgres())
            fx::execSql(db(), QStringLiteral("DROP TABLE AUDITORIA"));
        else
            fx::querySql(db(), QStringLiteral("CREATE TRIGGER AUDITORIA_FALHA BEFORE INSERT ON "
                                              "AUDITORIA BEGIN SELECT RAISE(ABORT, 'AUDITORIA "
                                              "recusada'); END"));
        // The server writes its log from its own threads, hence the mutex. Both are declared
        // before the server so that they outlive it.
        QStringList logged;
        std::mutex mx;
        ServerOptions o = advtest::serverOptions(db());
        o.serverLog = [&](const QString& line) {
            std::lock_guard l(mx);
            logged << line;
        };
        AppServer server(o);
        server.start();
        m_net = connect(server.port());
        QString text;
        try {
            // If no exception comes, `text` stays empty and the pattern below fails, so an answer
            // without an error cannot pass unnoticed.
            save({insertOf(saleRow("0001", "C1", "00010", day(2026, 12, 20), 1.0))});
        } catch (const ConnectionError& e) {
            text = e.text();
        }
        // Anchored at both ends, so the client's text may hold nothing but the sentence and the
        // eight-digit id. A table name or database message leaking into it would fail the match.
        static const QRegularExpression generic(
            QStringLiteral("^Erro interno do servidor de aplicação \\(erro ([0-9a-f]{8})\\)\\.$"));
        const auto m = generic.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        std::lock_guard l(mx);
        // One failure gives one log line. It must hold the id the user sees, the operation and the
        // cause; without the shared id an operator could not find the entry. The case is ignored
        // because PostgreSQL reports the table in lower case.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged[0].contains(m.captured(1)) && logged[0].contains(ops::SetVendaAntec) &&
                     logged[0].contains(QLatin1String("AUDITORIA"), Qt::CaseInsensitive),
                 qPrintable(logged[0]));
        // The sale and its audit entry belong to one transaction: when the entry fails, the sale
        // must be undone.
        QVERIFY(!fx::findSale(db(), "0001", "C1", "00010", QDate(2026, 12, 20)));
        // This client is connected to the local server, which ends with the function. It is
        // dropped first so that it does not outlive the server and reach cleanup().
        m_net.reset();
    }

    // A database of an earlier version gets the table of repeat keys (version 2), loses the
    // index of their time on SQLite (version 3), and gets the new version.
    void schemaUpgrade_data()
    {
        QTest::addColumn<int>("from");
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
    }
    void schemaUpgrade()
    {
        QFETCH(int, from);
        {
            // The inner block closes this connection before initDatabase opens the database for
            // its upgrade.
            Internal::Connection c(Internal::parseDbTarget(db()));
            Internal::Transaction(c, false).commit(); // done with the set-up's statements
            // Turns the current tables back into those of the older version: version 2 had no
            // table of repeat keys, and version 3 had an extra index on SQLite. PostgreSQL has
            // nothing to undo for version 3, so a statement without effect stands in its place.
            c.execScript(from == 2 ? QStringLiteral("DROP TABLE REPETICAO")
                         : c.isSqlite()
                             ? QStringLiteral("CREATE INDEX IXREPETICAO_DATA ON REPETICAO "
                                              "(DTREGISTRO)")
                             : QStringLiteral("SELECT 1"));
            // The stored number tells initDatabase which steps to run. Without this line it would
            // take the database for a current one and leave the changed tables alone.
            c.execScript(QStringLiteral("UPDATE VERSAOESQUEMA SET NRVERSAO = %1").arg(from));
        }
        initDatabase(db());
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT NRVERSAO FROM VERSAOESQUEMA")),
                 QStringLiteral("4"));
        // Counting zero rows also proves that the table exists, as the query would fail without
        // it.
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM REPETICAO")),
                 QStringLiteral("0"));
        // sqlite_master exists on SQLite only, as did the index.
        if (!m_db->isPostgres())
            QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                                       "name = 'IXREPETICAO_DATA'")),
                     QStringLiteral("0"));
    }

    // Stored outcomes past their time go, the others stay, also after a row stored while
    // the clock stood earlier.
    void oldRepeatsRemoved()
    {
        // A fixed moment instead of the real clock, so the ages do not depend on when the test
        // runs.
        const qint64 now =
            QDateTime(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        const qint64 hour = 3600 * 1000;
        // Against a limit of 24 hours, a (50), b (30) and d (40) are past their time while c (2)
        // and e (0) are not. Row d is stored after c but carries an earlier time, so the order of
        // storing is not the order of age. The checks below cover a, b, c and e and leave d open.
        const QList<std::pair<const char*, int>> stored{
            {"a", -50}, {"b", -30}, {"c", -2}, {"d", -40}, {"e", 0}}; // hours from now
        {
            Internal::Connection c(Internal::parseDbTarget(db()));
            Internal::Transaction tx(c, true);
            for (const auto& [key, hours] : stored)
                c.write(QStringLiteral("INSERT INTO REPETICAO (CDOPERADOR, DSCHAVE, IDOPERACAO, "
                                       "DSHASHPEDIDO, DSRESULTADO, DTREGISTRO) VALUES ('SERVICO', "
                                       "?, 'GeraNF', 'h', '\"\"', ?)"),
                        {QString::fromLatin1(key), Internal::storageDateTime(now + hours * hour)});
            // The limit is passed in, so the test can choose it. Removal and inserts share one
            // transaction, which must be committed before another connection can see the result.
            Internal::removeRepeatsBefore(c, now - 24 * hour);
            tx.commit();
        }
        const QString left =
            fx::querySql(db(), QStringLiteral("SELECT DSCHAVE FROM REPETICAO ORDER BY DSCHAVE"));
        // The keys are single letters, so looking for a character is enough, however the rows are
        // joined into one text.
        QVERIFY2(!left.contains(u'a') && !left.contains(u'b'), qPrintable(left));
        QVERIFY2(left.contains(u'c') && left.contains(u'e'), qPrintable(left));
    }

    void invoicedSaleKeepsItsQuantity()
    {
        const QDateTime d17 = day(2026, 12, 17);
        const QVariantList loaded = saleRow("0001", "C1", "00010", d17, 10.0);
        const QVariantList nums =
            CheckResultServ(call(ops::GeraNF, {"0001", "C1", "00010", d17, ""}), true, 0).toList();
        const QString run = nums[0].toString(), nf = nums[1].toString();
        // The post that follows the invoice brings its numbers, but not another quantity:
        // the invoice was issued for the stored one.
        const QString refused =
            save({modifyOf(loaded, saleRow("0001", "C1", "00010", d17, 15.0, nf, run))});
        // The invoice numbers are right here and only the quantity differs, 15 against 10. The
        // text must name the invoice so that the user knows why the change is refused.
        QVERIFY2(refused.contains(QStringLiteral("nota fiscal")), qPrintable(refused));
        QCOMPARE(save({modifyOf(loaded, saleRow("0001", "C1", "00010", d17, 10.0, nf, run))}),
                 QString());
        // Later changes of the invoiced row, as any client may send them.
        const QVariantList invoiced = saleRow("0001", "C1", "00010", d17, 10.0, nf, run);
        // A higher quantity, the same one with its sign turned, and none at all. The old row is
        // correct in each case, so the refusals are not about another user's change.
        for (const QVariant& qty : {QVariant(11.0), QVariant(-10.0), QVariant()}) {
            const QString answer =
                save({modifyOf(invoiced, saleRow("0001", "C1", "00010", d17, qty, nf, run))});
            QVERIFY2(!answer.isEmpty() && answer != QLatin1String("JA_CAD"), qPrintable(answer));
        }
        QCOMPARE(fx::findSale(db(), "0001", "C1", "00010", QDate(2026, 12, 17))->qty, 10.0);
        // The invoice keeps its own copy of the quantity. It must agree with the sale, which is
        // the reason a sale is frozen while its invoice stands.
        QCOMPARE(fx::querySql(db(), QStringLiteral("SELECT QTREFEICAO FROM NOTAFISCAL")),
                 QStringLiteral("10"));
        // Once the invoice is cancelled the quantity may change again.
        QCOMPARE(call(ops::CancelaNF, {"0001", run}).toString(), QString());
        // The row as it stands after cancelling: the invoice number is null but the run is still
        // there. Leaving out the run would make the old row differ from the stored one.
        const QVariantList cancelled = saleRow("0001", "C1", "00010", d17, 10.0, {}, run);
        QCOMPARE(save({modifyOf(cancelled, saleRow("0001", "C1", "00010", d17, 11.0, {}, run))}),
                 QString());
    }

    // A change that leaves the stored row as it is is accepted without a write or an audit
    // entry: an edit confirmed unchanged, and the post that brings GeraNF's numbers, also
    // once the sale's date has left the window. A real change is still checked.
    void unchangedRowsWriteNothing()
    {
        auto audits = [this] {
            return fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM AUDITORIA")).toInt();
        };
        const QDateTime d17 = day(2026, 12, 17);
        const QVariantList row17 = saleRow("0001", "C1", "00010", d17, 10.0);
        // Old and new are the same row, and both match the database. The empty answer with no
        // audit entry shows that nothing was written.
        QCOMPARE(save({modifyOf(row17, row17)}), QString());
        QCOMPARE(audits(), 0);
        // The 17th now lies before the window, which ends at P (the 18th).
        fx::setDateWindow(db(), QStringLiteral("0001"), QStringLiteral("S"), 10,
                          QStringLiteral("S"), 0);
        // The window now starts on the 18th. An unchanged row is still accepted, so the comparison
        // with the stored row has to come before the date check.
        QCOMPARE(save({modifyOf(row17, row17)}), QString());
        QCOMPARE(save({modifyOf(row17, saleRow("0001", "C1", "00010", d17, 11.0))}),
                 QStringLiteral("Data informada fora do período permitido."));
        // GeraNF works although the date has left the window. It writes the single audit entry
        // counted next.
        const QVariantList nums =
            CheckResultServ(call(ops::GeraNF, {"0001", "C1", "00010", d17, ""}), true, 0).toList();
        QCOMPARE(audits(), 1);
        // GeraNF answers the run first and the invoice number second, while saleRow takes them the
        // other way round, hence value(1) before value(0).
        const QVariantList invoiced =
            saleRow("0001", "C1", "00010", d17, 10.0, nums.value(1), nums.value(0));
        // The old row is the one from before the invoice, yet the post is accepted, since the new
        // values equal what GeraNF stored. Requiring the old row to match here would refuse the
        // screen's normal post after invoicing.
        QCOMPARE(save({modifyOf(row17, invoiced)}), QString());
        QCOMPARE(save({modifyOf(invoiced, invoiced)}), QString());
        QCOMPARE(audits(), 1);
        // A real change as a counterpart: the 19th lies inside the window from the 18th to the
        // 28th, so it is stored and audited, and the count goes from 1 to 2.
        QCOMPARE(save({modifyOf(saleRow("0001", "C1", "00020", day(2026, 12, 19), 20.0),
                                saleRow("0001", "C1", "00020", day(2026, 12, 19), 21.0))}),
                 QString());
        QCOMPARE(audits(), 2);
    }

    // A log sent row by row: each change stored whole with its audit row or refused alone
    // with its number and text, in one call; the same log sent whole is refused whole.
    void saveRowByRow()
    {
        auto audits = [this] {
            return fx::querySql(db(), QStringLiteral("SELECT COUNT(*) FROM AUDITORIA")).toInt();
        };
        // Changes 1 and 5 can be stored; 2, 3 and 4 each fail for a different reason. With good
        // ones at both ends, the test shows that a refusal neither undoes what came before it nor
        // stops what follows.
        const QList<Change> log{
            insertOf(saleRow("0001", "C1", "00010", day(2026, 12, 19), 5.0)),
            insertOf(saleRow("0001", "C1", "00030", day(2026, 12, 19), 5.0)), // not allowed
            insertOf(saleRow("0001", "C1", "00010", day(2026, 12, 17), 3.0)), // already stored
            insertOf(saleRow("0001", "C1", "00020", day(2026, 12, 21), 0.0)), // no quantity
            insertOf(saleRow("0001", "C1", "00020", day(2026, 12, 20), 2.5))};
        // Sent whole, the log is answered with the text of its first refused change, and even the
        // good changes leave no trace.
        QCOMPARE(save(log), QStringLiteral("Serviço 00030 não liberado para o cliente C1 na "
                                           "filial 0001."));
        QCOMPARE(audits(), 0);
        // The empty list as second argument asks for saving row by row. The server returns the
        // refusals in its place, so the list needs a name and must be read after the call.
        QVariantList first{deltaOf(log), QVariantList()};
        QCOMPARE(m_net->AppServer().call(ops::SetVendaAntec, first).toString(), QString());
        const QVariantList refused = first.value(1).toList();
        QCOMPARE(refused.size(), 3);
        // An entry is the change's position, counted from 1, and its text. Position 2 is the
        // service 00030 that client C1 may not buy.
        QCOMPARE(refused[0].toList(),
                 (QVariantList{qint64(2), QStringLiteral("Serviço 00030 não liberado para o "
                                                         "cliente C1 na filial 0001.")}));
        QCOMPARE(refused[1].toList(), (QVariantList{qint64(3), QStringLiteral("JA_CAD")}));
        QCOMPARE(refused[2].toList(),
                 (QVariantList{qint64(4), QStringLiteral("Quantidade deve ser informada.")}));
        // One audit entry for each of the two stored changes and none for the refused ones.
        QCOMPARE(audits(), 2);
        QVERIFY(fx::findSale(db(), "0001", "C1", "00010", QDate(2026, 12, 19)));
        QCOMPARE(fx::findSale(db(), "0001", "C1", "00020", QDate(2026, 12, 20))->qty, 2.5);
        QVERIFY(!fx::findSale(db(), "0001", "C1", "00020", QDate(2026, 12, 21)));
        // The second argument is an empty list or nothing.
        QVariantList bad{deltaOf(log), QStringLiteral("x")};
        QVERIFY_THROWS_EXCEPTION(std::exception, m_net->AppServer().call(ops::SetVendaAntec, bad));
    }

    void dateWindowOnTheServer()
    {
        // seed() leaves 00010 closed to this client. Without the permission, the inserts below
        // would be refused for the service and the date rules would not be seen.
        fx::allow(db(), QStringLiteral("0002"), QStringLiteral("C1"), {QStringLiteral("00010")});
        auto insert = [&](const char* branch, const QDateTime& d) {
            // Picks a service that C1 may buy in the given branch. The QByteArray makes == compare
            // the characters; two plain char pointers would compare addresses.
            const char* service = QByteArray(branch) == "0001" ? "00020" : "00010";
            return save({insertOf(saleRow(branch, "C1", service, d, 1.0))});
        };
        // The general "N" alone does not bind a branch whose own flags are not "N".
        QCOMPARE(insert("0002", day(2027, 6, 1)), QString());
        // "N" for the branch and in general on both sides: only P is allowed.
        fx::setDateWindow(db(), QStringLiteral("0002"), QStringLiteral("N"), 0, QStringLiteral("N"),
                          0);
        // One day after P and, next, one day before it, each with its own text. The 18th itself is
        // then accepted, so equality is the only way through.
        QCOMPARE(insert("0002", day(2026, 12, 19)),
                 QStringLiteral("Data informada não deve ser maior que a data de processamento."));
        QCOMPARE(insert("0002", day(2026, 12, 17)),
                 QStringLiteral("Data informada não deve ser menor que a data de processamento."));
        QCOMPARE(insert("0002", day(2026, 12, 18)), QString());
        // The branch's own "S" rule still comes first for branch 0001.
        QCOMPARE(insert("0001", day(2026, 12, 24)), QString());
        // A branch without a processing date is not checked.
        fx::execSql(db(), QStringLiteral("UPDATE FILIAL SET DTPROCESSA = NULL WHERE CDFILIAL = "
                                         "'0002'"));
        // Years after P, but with the processing date removed there is nothing to count from. The
        // inserts into branch 0002 use different dates, so none of them can fail as a duplicate.
        QCOMPARE(insert("0002", day(2031, 1, 1)), QString());
    }

    void cancelRefusals_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("answer");
        // The states fall into three groups by answer: transmitted, accepted and denied share one
        // code, emitted, approved and closed another, and locked has its own. Only an open invoice
        // can be cancelled.
        QTest::newRow("transmitted") << "transmitted"
                                     << "MSG_IDSTATUSNFE_A_T_D";
        QTest::newRow("accepted") << "accepted"
                                  << "MSG_IDSTATUSNFE_A_T_D";
        QTest::newRow("denied") << "denied"
                                << "MSG_IDSTATUSNFE_A_T_D";
        QTest::newRow("emitted") << "emitted"
                                 << "MSG_STATUS_E_A_C";
        QTest::newRow("approved") << "approved"
                                  << "MSG_STATUS_E_A_C";
        QTest::newRow("closed") << "closed"
                                << "MSG_STATUS_E_A_C";
        QTest::newRow("locked") << "locked"
                                << "MSG_NFBLOQ";
        QTest::newRow("open") << "open"
                              << "";
    }
    void cancelRefusals()
    {
        QFETCH(QString, state);
        QFETCH(QString, answer);
        // Stores a sale that is already invoiced, with number 500 in run 40. Both are well above
        // anything seeded, so the numbers issued later show where counting resumes.
        fx::addSale(db(), "0001", "C2", "00030", QDate(2026, 12, 10), 4,
                    fx::Invoice{QStringLiteral("500"), QStringLiteral("40"), state});
        QCOMPARE(call(ops::CancelaNF, {"0001", "40"}).toString(), answer);
        // A refused cancelling must leave the state as it was; checking the answer alone would
        // miss a change made before the refusal.
        QCOMPARE(fx::invoiceState(db(), "0001", "40"),
                 answer.isEmpty() ? QStringLiteral("cancelled") : state);
        // Run 41 does not exist yet, so the answer is a plain text. It becomes the next run just
        // below, which is why this call must come first.
        const QString none = call(ops::CancelaNF, {"0001", "41"}).toString();
        QVERIFY(!none.isEmpty() && !none.contains(QLatin1String("MSG_")));
        // Numbering continues after the numbers already in the database.
        const QVariantList n =
            CheckResultServ(call(ops::GeraNF, {"0001", "C1", "00010", day(2026, 12, 17), ""}), true,
                            0)
                .toList();
        // Run 40 + 1 and invoice 500 + 1. This holds in the "open" case too, where invoice 500 has
        // just been cancelled, so cancelling does not free a number.
        QCOMPARE(n, (QVariantList{QStringLiteral("41"), QStringLiteral("501")}));
    }

    void sameSaleFromEightClients()
    {
        const quint16 port = m_server->port();
        QStringList answers(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                // An exception that leaves a std::thread ends the whole program, so an Error
                // becomes an answer text that neither count below accepts.
                try {
                    // A connection of its own for each thread, so the calls really run side by
                    // side and meet in the database.
                    auto net = connect(port);
                    // The key is the same for all eight and only the quantity differs, 1 to 8.
                    // They are different requests without a repeat key, so one must win and the
                    // others must hear "JA_CAD".
                    QVariantList args{deltaOf({insertOf(
                        saleRow("0001", "C1", "00020", day(2026, 12, 21), double(i + 1)))})};
                    answers[i] = net->AppServer().call(ops::SetVendaAntec, args).toString();
                } catch (const Error& e) {
                    answers[i] = QStringLiteral("erro: ") + e.text();
                }
            });
        for (auto& t : threads)
            t.join();
        QCOMPARE(answers.count(QString()), 1);
        QCOMPARE(answers.count(QStringLiteral("JA_CAD")), 7);
        // Three seeded sales and the winner's.
        QCOMPARE(fx::countSales(db(), "0001"), 4);
    }

    // A period's answer is the same text whether it is sent whole (to an HTTP/1.0 client) or
    // written as its rows are read (in chunks, once it outgrows a block).
    void streamedPeriodSameAnswer_data()
    {
        QTest::addColumn<int>("sales");
        QTest::addColumn<int>("clients"); // more of the branch, without sales
        QTest::addColumn<bool>("chunked");
        // The three cases: an answer that fits in one block, one that outgrows it in the sales,
        // and one that outgrows it already in the clients.
        QTest::newRow("small") << 3 << 0 << false;
        QTest::newRow("large") << 20000 << 0 << true;
        QTest::newRow("clients over a block") << 10 << 6000 << true;
    }
    void streamedPeriodSameAnswer()
    {
        QFETCH(int, sales);
        QFETCH(int, clients);
        QFETCH(bool, chunked);
        QString script;
        // With 6000 clients and 1000 names, six clients share each name. Sorting by name alone
        // leaves their order open, while the two answers compared below must agree in every byte.
        for (int i = 0; i < clients; ++i)
            script += QStringLiteral("INSERT INTO CLIENTE (CDFILIAL, CDCLIENTE, IDTPIJURCLIE, "
                                     "NRINSJURCLIE, NMRAZSOCCLIE) VALUES ('0002', 'K%1', 'F', "
                                     "'12345678901', 'Cliente %2');")
                          .arg(i)
                          .arg(i % 1000); // names shared by several clients
        // One sale a day from 1 January 2027, since the date is part of the key. 20000 days reach
        // into 2081, inside the period asked for. Writing to the table directly avoids the date
        // window and lets the quantity, 0 to 6, include the 0 that a save would refuse.
        for (int i = 0; i < sales; ++i)
            script +=
                QStringLiteral("INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, CDSERVFILI, "
                               "DTVENDA, QTREFEICAO) VALUES ('0002', 'C1', '00040', '%1', %2);")
                    .arg(QDate(2027, 1, 1).addDays(i).toString(Qt::ISODate))
                    .arg(i % 7);
        fx::execSql(db(), script);
        const QByteArray body = R"({"args":["0002","T","2027-01-01","2099-12-31"]})";
        QByteArray whole = post(ops::GetCtrlVendaAntec, body);
        // HTTP/1.0 has no chunked answers, so the server has to send this one whole. The replaced
        // text occurs only in the request line.
        whole.replace(" HTTP/1.1\r\n", " HTTP/1.0\r\n");
        const advtest::HttpReply before = advtest::rawExchange(m_server->port(), whole);
        const advtest::HttpReply now =
            advtest::rawExchange(m_server->port(), post(ops::GetCtrlVendaAntec, body));
        QCOMPARE(before.status, 200);
        QCOMPARE(now.status, 200);
        // Checked in both directions: a small answer must not be chunked, as that would mean the
        // first block is sent before it is known to be needed.
        QCOMPARE(now.head.contains("Transfer-Encoding: chunked"), chunked);
        // Client rows and sale rows both begin with the branch and the client, so C1 gives one
        // match for itself and one per sale. The added clients have K codes and do not match. This
        // proves the reference answer complete before the other is compared with it.
        QCOMPARE(before.body.count("[\"0002\",\"C1\","), sales + 1); // the client, its sales
        QVERIFY(before.body == (chunked ? dechunked(now.body) : now.body));
        // The framework's client, which decodes a chunked answer as it arrives, reads the
        // values of the whole text.
        const QVariant read =
            CheckResultServ(m_net->AppServer().call(ops::GetCtrlVendaAntec,
                                                    {"0002", "T", "2027-01-01", "2099-12-31"}),
                            true, 0);
        const QVariant expected = json::decode(before.body).toMap().value(QStringLiteral("result"));
        // Both sides pass through the same unpacking and are compared as encoded JSON, which
        // covers the nested packets in one step.
        QCOMPARE(json::encode(read), json::encode(CheckResultServ(expected, true, 0)));
    }

    void slowNextBlockIsNotCut()
    {
        // The read timeout bounds the client's taking of a block, not the operation's
        // making of the next one: a period whose sales wait (here for a lock held elsewhere)
        // after its clients' first block has gone still arrives whole.
        if (!m_db->isPostgres())
            QSKIP("only PostgreSQL lets a test hold the sales table against a reader");
        QString script;
        // The same 6000 clients that stream in the test above, so a first block has gone out
        // before the sales are needed. The one argument fills both places marked %1.
        for (int i = 0; i < 6000; ++i)
            script += QStringLiteral("INSERT INTO CLIENTE (CDFILIAL, CDCLIENTE, IDTPIJURCLIE, "
                                     "NRINSJURCLIE, NMRAZSOCCLIE) VALUES ('0002', 'K%1', 'F', "
                                     "'12345678901', 'Cliente %1');")
                          .arg(i);
        fx::execSql(db(), script);
        ServerOptions o = advtest::serverOptions(db());
        // Short enough that the wait below lasts much longer than the timeout under test.
        o.readTimeoutMs = 300;
        AppServer quick(o);
        quick.start();
        const QByteArray body = R"({"args":["0002","T","2027-01-01","2099-12-31"]})";
        advtest::HttpReply streamed;
        {
            Internal::Connection holder(Internal::parseDbTarget(db()));
            Internal::Transaction tx(holder, true);
            // This lock blocks plain reads as well, so the server can send the clients but waits
            // at the sales. A weaker lock would let the reader pass and the test would show
            // nothing.
            holder.exec(QStringLiteral("LOCK TABLE VENDAANTEC IN ACCESS EXCLUSIVE MODE"));
            std::thread call([&] {
                streamed = advtest::rawExchange(quick.port(), post(ops::GetCtrlVendaAntec, body));
            });
            QThread::msleep(1500); // five read timeouts with the first block written
            // The lock must be released before the join: the thread waits for an answer that
            // cannot be finished while the lock is held.
            tx.commit();
            call.join();
        }
        QByteArray whole = post(ops::GetCtrlVendaAntec, body);
        whole.replace(" HTTP/1.1\r\n", " HTTP/1.0\r\n");
        // Asked for after the lock is gone, so this answer is made without waiting and can serve
        // as the reference.
        const advtest::HttpReply reference = advtest::rawExchange(quick.port(), whole);
        QCOMPARE(streamed.status, 200);
        QVERIFY(streamed.head.contains("Transfer-Encoding: chunked"));
        // The zero-length chunk marks a complete answer. The status alone proves little, as it was
        // sent with the first block, before the wait.
        QVERIFY(streamed.body.endsWith("0\r\n\r\n"));
        QCOMPARE(reference.status, 200);
        QVERIFY(dechunked(streamed.body) == reference.body);
    }

    void gaplessInvoicesUnderLoad()
    {
        // 400 sales, invoiced by 8 clients at once; on PostgreSQL half of them talk to a
        // second server on the same database, as several server processes would.
        QString script;
        // One sale per day for 400 days, so that each call has a sale of its own and the threads
        // compete for the invoice numbers only.
        for (int i = 0; i < 400; ++i)
            script +=
                QStringLiteral("INSERT INTO VENDAANTEC (CDFILIAL, CDCLIENTE, CDSERVFILI, "
                               "DTVENDA, QTREFEICAO) VALUES ('0002', 'C1', '00040', '%1', 1);")
                    .arg(QDate(2027, 1, 1).addDays(i).toString(Qt::ISODate));
        fx::execSql(db(), script);
        std::unique_ptr<AppServer> second;
        // Without PostgreSQL both entries name the same server and all clients share it. Otherwise
        // odd threads get the second one, and the numbering has to hold through the database and
        // not through memory inside one process.
        quint16 ports[2] = {m_server->port(), m_server->port()};
        if (m_db->isPostgres()) {
            ServerOptions o = advtest::serverOptions(db());
            second = std::make_unique<AppServer>(o);
            second->start();
            ports[1] = second->port();
        }
        // One list per thread, so adding a number needs no lock. The error list is shared and uses
        // the mutex.
        QList<QStringList> numbers(8);
        QStringList errors;
        std::mutex mx;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                try {
                    auto net = connect(ports[t % 2]);
                    for (int k = 0; k < 50; ++k) {
                        // Thread t takes days t * 50 to t * 50 + 49: thread 0 has 0 to 49 and
                        // thread 7 has 350 to 399. The ranges do not overlap, so no sale is
                        // invoiced twice.
                        QVariantList args{"0002", "C1", "00040",
                                          naiveDateTime(QDate(2027, 1, 1).addDays(t * 50 + k)), ""};
                        const QVariantList r =
                            CheckResultServ(net->AppServer().call(ops::GeraNF, args), true, 0)
                                .toList();
                        numbers[t] << r.value(1).toString();
                    }
                } catch (const Error& e) {
                    std::lock_guard<std::mutex> l(mx);
                    errors << e.text();
                }
            });
        for (auto& t : threads)
            t.join();
        // Checked before the numbers, as the reason a thread stopped says more than the count it
        // left behind.
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QSet<int> seen;
        for (const QStringList& l : numbers)
            for (const QString& n : l)
                seen.insert(n.toInt());
        // A number given out twice would shrink the set below 400. Together with the loop that
        // finds each of 1 to 400, this proves that there is neither a repeat nor a gap.
        QCOMPARE(seen.size(), 400);
        for (int i = 1; i <= 400; ++i)
            QVERIFY2(seen.contains(i), qPrintable(QString::number(i)));
    }

    void refusedCalls_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // A wrong name is 404, since the operation is part of the path. The other cases name a
        // real operation and fail on their body, with 400.
        QTest::newRow("unknown operation")
            << QStringLiteral("DropAll") << QByteArray("{\"args\":[]}") << 404;
        QTest::newRow("wrong count")
            << ops::GetVdServico << QByteArray("{\"args\":[\"0001\"]}") << 400;
        QTest::newRow("number for a code")
            << ops::GetVdServico << QByteArray("{\"args\":[1,\"T\",\"C1\"]}") << 400;
        // Five characters where a branch code has four. It is refused instead of being cut or
        // looked up.
        QTest::newRow("code too long")
            << ops::GetVdServico << QByteArray("{\"args\":[\"00001\",\"T\",\"C1\"]}") << 400;
        // The first code of the list is valid. One bad code refuses the whole call, so no result
        // silently lacks a branch.
        QTest::newRow("list code too long")
            << ops::GetFiltroCliente << QByteArray("{\"args\":[\"_0001_00002_\"]}") << 400;
        // Well formed as text, but 30 February does not exist, so checking the pattern alone is
        // not enough.
        QTest::newRow("bad date")
            << ops::GetCtrlVendaAntec
            << QByteArray("{\"args\":[\"0001\",\"T\",\"2026-02-30\",\"2026-12-01\"]}") << 400;
        QTest::newRow("not a change log")
            << ops::SetVendaAntec << QByteArray("{\"args\":[\"x\"]}") << 400;
        // The log has no changes at all and is still refused: the fields are checked by
        // themselves, before any row.
        QTest::newRow("change log without key field")
            << ops::SetVendaAntec
            << QByteArray("{\"args\":[{\"fields\":[{\"name\":\"CDFILIAL\",\"type\":\"string\","
                          "\"size\":4}],\"changes\":[]}]}")
            << 400;
        QTest::newRow("malformed JSON") << ops::GetVdServico << QByteArray("{\"args\":[") << 400;
        QTest::newRow("no args") << ops::GetVdServico << QByteArray("[1,2]") << 400;
        // The byte C3 opens a two-byte UTF-8 character, and "(" cannot be its second byte.
        QTest::newRow("not UTF-8")
            << ops::GetVdServico << QByteArray("{\"args\":[\"0001\",\"\xc3(\",\"C1\"]}") << 400;
        // 1e999 is far above the largest double, about 1.8e308, and must not turn into infinity.
        QTest::newRow("number out of range")
            << ops::GetVdServico << QByteArray("{\"args\":[1e999,\"T\",\"C1\"]}") << 400;
        QTest::newRow("args twice")
            << ops::GetVdServico << QByteArray("{\"args\":[],\"args\":[]}") << 400;
        QTest::newRow("a list for a code")
            << ops::GetVdServico << QByteArray("{\"args\":[[\"0001\"],\"T\",\"C1\"]}") << 400;
        QTest::newRow("trailing text")
            << ops::GetVdServico << QByteArray("{\"args\":[\"0001\",\"T\",\"C1\"]} x") << 400;
        // 200 nested lists. The reader needs a limit on depth, or a small body could exhaust the
        // stack.
        QTest::newRow("nested too deep")
            << ops::GetVdServico
            << QByteArray("{\"args\":") + QByteArray(200, '[') + QByteArray(200, ']') + "}" << 400;
    }
    void refusedCalls()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const advtest::HttpReply r = advtest::rawExchange(m_server->port(), post(op, body));
        QCOMPARE(r.status, status);
        const QString text = json::decode(r.body).toMap().value(QStringLiteral("error")).toString();
        // The error answer must be valid JSON with a text, whatever was wrong with the request.
        QVERIFY2(!text.isEmpty(), r.body.constData());
        // The server keeps serving.
        QCOMPARE(get(ops::GetVdServico, {"0001", "00010", "C1"}).rowCount(), 1);
    }

    void changeLogAsAnyClientMayWriteIt()
    {
        // Members in another order, a column the server does not read, escapes in texts and
        // in a member's name, a column named in lower case.
        const QByteArray body =
            "{\"other\":{\"x\":[1,2]},\"\\u0061rgs\":[{\"changes\":[{\"new\":[\"0001\",\"C1\","
            "\"\\u0030\\u003001\\u0030\",\"2026-12-23\",4,null,null,\"ignored\"],\"op\":\"insert\"}"
            "]"
            ","
            "\"fields\":[{\"type\":\"string\",\"name\":\"CDFILIAL\"},{\"name\":\"CDCLIENTE\","
            "\"type\":\"string\"},{\"name\":\"CDSERVFILI\",\"type\":\"string\"},{\"name\":"
            "\"DTVENDA\",\"type\":\"datetime\"},{\"name\":\"qtrefeicao\",\"type\":\"float\"},"
            "{\"name\":\"NRNOTAFISCAL\",\"type\":\"string\"},{\"name\":\"NRAPURACFAT\","
            "\"type\":\"string\"},{\"name\":\"OBS\",\"type\":\"string\"}]}]}";
        const advtest::HttpReply r =
            advtest::rawExchange(m_server->port(), post(ops::SetVendaAntec, body));
        QCOMPARE(r.status, 200);
        // The answer's header: JSON of the length sent, and the close the request asked for.
        for (const QByteArray& field :
             {QByteArray("HTTP/1.1 200 OK\r\n"),
              QByteArray("\r\nContent-Type: application/json; charset=utf-8\r\n"),
              QByteArray("\r\nConnection: close\r\n"),
              "\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n"})
            QVERIFY2(r.head.contains(field), r.head.constData());
        QCOMPARE(json::decode(r.body).toMap().value(QStringLiteral("result")).toString(),
                 QString());
        // The quantity came under the name "qtrefeicao" and was stored, so column names are
        // matched without regard to case.
        QCOMPARE(fx::findSale(db(), "0001", "C1", "00010", QDate(2026, 12, 23))->qty, 4.0);
        // The arguments come back as the very text they came in, unread columns too.
        const qsizetype start = body.indexOf("rgs\":") + 5;
        // `start` is the position just after the colon of the args member, and the length leaves
        // out the closing brace of the object. What remains is the argument list as sent, escapes
        // included, and the answer must open with exactly that.
        QVERIFY2(r.body.startsWith("{\"args\":" + body.mid(start, body.size() - start - 1) +
                                   ",\"result\":"),
                 r.body.constData());
    }

    void transportLimits_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray big(17 * 1024 * 1024, ' ');
        // No body follows. The refusal has to come from the declared length alone, before the
        // server reserves space or waits for data.
        QTest::newRow("declared body too large")
            << QByteArray("POST /rpc/ZEL04200.rdmCtrlVendaAnt/GetVdServico HTTP/1.1\r\nHost: x\r\n"
                          "Content-Length: 99999999999\r\nAuthorization: Bearer " +
                          advtest::serviceToken + "\r\n\r\n")
            << 413;
        QByteArray chunked = "POST /rpc/ZEL04200.rdmCtrlVendaAnt/GetVdServico HTTP/1.1\r\n"
                             "Host: x\r\nTransfer-Encoding: chunked\r\nAuthorization: Bearer " +
                             advtest::serviceToken + "\r\n\r\n";
        // 100000 in hexadecimal is 1 MiB, so the 20 chunks make 20 MiB. No total is declared, so
        // the limit can only be noticed while the chunks arrive.
        for (int i = 0; i < 20; ++i)
            chunked += "100000\r\n" + QByteArray(0x100000, ' ') + "\r\n";
        chunked += "0\r\n\r\n";
        QTest::newRow("chunked body too large") << chunked << 413;
        // The filler alone is 64 KiB. There is no token in this request and the answer is still
        // 431 and not 401, so the size is checked before the authorization.
        QTest::newRow("header too large")
            << QByteArray("POST /rpc/ZEL04200.rdmCtrlVendaAnt/GetVdServico HTTP/1.1\r\nHost: x\r\n"
                          "X-Filler: ") +
                   QByteArray(64 * 1024, 'a') + "\r\n\r\n"
            << 431;
        QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << 400;
        // The path and the token are right, so the method is the only reason left for the refusal.
        QTest::newRow("GET") << QByteArray("GET /rpc/ZEL04200.rdmCtrlVendaAnt/GetVdServico "
                                           "HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                           "Authorization: Bearer " +
                                           advtest::serviceToken + "\r\n\r\n")
                             << 405;
        Q_UNUSED(big);
    }
    void transportLimits()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // The server may answer and close while a large request is still being sent. rawExchange
        // ignores a failed send for that reason and reads the answer anyway.
        QCOMPARE(advtest::rawExchange(m_server->port(), request).status, status);
        QCOMPARE(get(ops::GetVdServico, {"0001", "00010", "C1"}).rowCount(), 1);
    }

    void token()
    {
        ServerOptions o = advtest::serverOptions(db());
        o.token = "s3cr3t-token";
        AppServer guarded(o);
        guarded.start();
        const QByteArray body = "{\"args\":[\"0001\",\"T\",\"C1\"]}";
        // post() adds the shared test token by default, which this server does not know. The
        // header is present and well formed, so the value is what gets refused.
        QCOMPARE(advtest::rawExchange(guarded.port(), post(ops::GetVdServico, body)).status, 401);
        QCOMPARE(
            advtest::rawExchange(guarded.port(), post(ops::GetVdServico, body,
                                                      "Authorization: Bearer wrong-token!\r\n"))
                .status,
            401);
        QCOMPARE(
            advtest::rawExchange(guarded.port(), post(ops::GetVdServico, body,
                                                      "Authorization: Bearer s3cr3t-token\r\n"))
                .status,
            200);
        auto good = connect(guarded.port(), QStringLiteral("s3cr3t-token"));
        QVariantList args{"0001", "T", "C1"};
        // "T" asks for all the services C1 may buy in branch 0001, which are 00010 and 00020.
        QCOMPARE(packetOf(CheckResultServ(good->AppServer().call(ops::GetVdServico, args), true, 0))
                     .rowCount(),
                 2);
        // Connecting works even with a wrong token; the refusal comes with the first call, so only
        // that stands inside the macro.
        auto bad = connect(guarded.port(), QStringLiteral("nope"));
        QVERIFY_THROWS_EXCEPTION(Error, bad->AppServer().call(ops::GetVdServico, args));
    }

    void connectionBound()
    {
        ServerOptions o = advtest::serverOptions(db());
        o.maxConnections = 2;
        AppServer small(o);
        small.start();
        auto idle = [&] { return advtest::connectFrom(small.port()); };
        const QByteArray req = post(ops::GetVdServico, "{\"args\":[\"0001\",\"T\",\"C1\"]}");
        // Tried again until it comes, for up to ten seconds of real time: a busy machine
        // may take a while to see a close.
        const auto statusSoon = [&](int wanted) {
            QElapsedTimer clock;
            clock.start();
            int status = advtest::rawExchange(small.port(), req).status;
            // Returns the last status seen, so that after ten seconds the caller's comparison
            // fails and shows the real value. Each attempt uses a new connection and is itself
            // refused while the bound is full.
            while (status != wanted && clock.elapsed() < 10000) {
                QThread::msleep(20);
                status = advtest::rawExchange(small.port(), req).status;
            }
            return status;
        };
        // Two connections with a request begun fill the bound: a third is closed unanswered.
        const int a = idle(), b = idle();
        ::send(a, "POST /rpc", 9, MSG_NOSIGNAL);
        ::send(b, "POST /rpc", 9, MSG_NOSIGNAL);
        // Status 0 means that nothing came back. It is waited for because the server may not have
        // counted the first two connections when the third arrives.
        QCOMPARE(statusSoon(0), 0);
        ::close(a);
        // A freed place is taken again.
        QCOMPARE(statusSoon(200), 200);
        ::close(b);
    }

    void stalledConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        // Nothing is sent in this case, so the idle timeout applies. The other two have begun a
        // request and fall under the read timeout.
        QTest::newRow("idle keep-alive") << QByteArray();
        QTest::newRow("header never finished")
            << QByteArray("POST /rpc/ZEL04200.rdmCtrlVendaAnt/GeraNF HTTP/1.1\r\nHost:");
        QTest::newRow("body never finished")
            << QByteArray("POST /rpc/ZEL04200.rdmCtrlVendaAnt/GeraNF HTTP/1.1\r\nHost: x\r\n"
                          "Content-Length: 100\r\n\r\n{\"args\":");
    }
    void stalledConnectionsAreClosed()
    {
        QFETCH(QByteArray, sent);
        ServerOptions o = advtest::serverOptions(db());
        // Both are set low so that either kind of stall ends well within the ten seconds the
        // test's socket waits.
        o.idleTimeoutMs = 300;
        o.readTimeoutMs = 300;
        AppServer quick(o);
        quick.start();
        // A server that never hangs up fails here, not in ctest.
        const int fd = advtest::connectFrom(quick.port());
        QVERIFY(fd >= 0);
        if (!sent.isEmpty())
            QCOMPARE(::send(fd, sent.constData(), size_t(sent.size()), MSG_NOSIGNAL),
                     ssize_t(sent.size()));
        // The server hangs up (recv sees the end) without the client closing anything.
        char buf[256];
        // Starts above zero to enter the loop, which reads past any answer the server sends before
        // it closes.
        ssize_t n = 1;
        while (n > 0)
            n = ::recv(fd, buf, sizeof buf, 0);
        ::close(fd);
        // 0 is an orderly close by the server. A timeout of the test's own socket or a reset gives
        // -1 and fails here.
        QCOMPARE(n, ssize_t(0));
    }

    void stopAndStartAgain()
    {
        const quint16 before = m_server->port();
        m_net.reset();
        m_server->stop();
        QVERIFY(!m_server->isRunning());
        // Nothing listens on the old port any more, so the connection is refused and the status
        // stays 0.
        QCOMPARE(advtest::rawExchange(before, post(ops::GetVdServico, "{}")).status, 0);
        m_server->start();
        // The port is read again, because the options ask for any free one and the second start
        // may get another. The old client was tied to the first port.
        m_net = connect(m_server->port());
        QCOMPARE(save({insertOf(saleRow("0001", "C1", "00020", day(2026, 12, 22), 1.0))}),
                 QString());
        // The three seeded sales are still there beside the new one, so stopping lost no data.
        QCOMPARE(fx::countSales(db(), "0001"), 4);
    }

    void startFailures()
    {
        ServerOptions o = advtest::serverOptions(db());
        // The port of the server already running, so binding must fail. The constructor is
        // expected to succeed and only start() to throw, here and in the cases below.
        o.listen = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
        AppServer busy(o);
        QVERIFY_THROWS_EXCEPTION(Error, busy.start());

        // A free port again; otherwise the cases below would fail on the port and say nothing
        // about the database.
        o.listen = QStringLiteral("127.0.0.1:0");
        o.db = QStringLiteral("sqlite:/nonexistent-dir/x/y.db");
        AppServer noFile(o);
        QVERIFY_THROWS_EXCEPTION(Error, noFile.start());
        o.db = QStringLiteral("postgresql://nobody@127.0.0.1:1/none");
        AppServer noPg(o);
        QVERIFY_THROWS_EXCEPTION(Error, noPg.start());
        // A kind of database the program does not know. It must be refused and not taken for a
        // file name.
        o.db = QStringLiteral("mysql://x");
        AppServer badTarget(o);
        QVERIFY_THROWS_EXCEPTION(Error, badTarget.start());
    }

    void databaseGoneWhileServing()
    {
        if (!m_db->isPostgres())
            QSKIP("needs PostgreSQL, whose sessions can be cut from outside");
        // Makes the server open a database session first, so that there is something to cut.
        QCOMPARE(get(ops::GetVdServico, {"0001", "T", "C1"}).rowCount(), 2);
        // Ends all other sessions of this database. The asking session is left out, as it would
        // otherwise cut itself off before the answer.
        fx::querySql(db(), QStringLiteral("SELECT pg_terminate_backend(pid) FROM "
                                          "pg_stat_activity WHERE datname = current_database() "
                                          "AND pid <> pg_backend_pid()"));
        // Each server thread notices on its next call, answers with a clear error or
        // reconnects; it never crashes, and service comes back.
        int served = 0;
        // Several calls are made because different server threads may take them, each with a
        // broken session of its own to discover.
        for (int i = 0; i < 12; ++i) {
            try {
                // Adds 1 for a complete answer. Failed calls are allowed, but only with the text
                // about the database, and at least one call must succeed in the end.
                served += get(ops::GetVdServico, {"0001", "T", "C1"}).rowCount() == 2;
            } catch (const Error& e) {
                QVERIFY2(e.text().contains(QStringLiteral("Banco de dados")), qPrintable(e.text()));
            }
        }
        QVERIFY(served > 0);
    }

    void serverProcess()
    {
        // The executable as an operator runs it: token from a file, a log line per
        // request without the token, a clean stop on SIGTERM.
        QTemporaryDir dir;
        const QString tokenFile =
            advtest::writeTokenFile(dir, "proc-token-77-0123456789abcdef-0123");
        QProcess server;
        // The program is expected in the same folder as the test. Port 0 lets the system choose,
        // so parallel runs do not collide.
        server.start(QCoreApplication::applicationDirPath() + QStringLiteral("/advsale-server"),
                     {QStringLiteral("serve"), QStringLiteral("--db"), db(),
                      QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                      QStringLiteral("--token-file"), tokenFile});
        QVERIFY(server.waitForStarted());
        QByteArray log;
        // Learns the chosen port from what the process prints. The output read on the way is kept
        // in `log`, both for the message on failure and for the checks at the end.
        const quint16 port = fx::listeningPort(server, std::chrono::seconds(10), log);
        QVERIFY2(port != 0, log.constData());
        auto net = connect(port, QStringLiteral("proc-token-77-0123456789abcdef-0123"));
        QVariantList args{"0001", "T", "C1"};
        QCOMPARE(packetOf(CheckResultServ(net->AppServer().call(ops::GetVdServico, args), true, 0))
                     .rowCount(),
                 2);
        // post() sends the shared test token, which this process was not given. This also provides
        // the 401 line looked for in the log.
        QCOMPARE(advtest::rawExchange(port,
                                      post(ops::GetVdServico, "{\"args\":[\"0001\",\"T\",\"C1\"]}"))
                     .status,
                 401);
        net.reset();
        server.terminate(); // SIGTERM
        // Allows time for an orderly stop. The client was released before the signal, so the
        // server does not have to wait for its connection.
        QVERIFY(server.waitForFinished(20000));
        // A process killed by the signal itself would count as crashed. A normal end with code 0
        // shows that the server handled SIGTERM and closed down by itself.
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        // Added after the process has ended, so the last lines are included before the log is
        // searched.
        log += server.readAllStandardError();
        QVERIFY2(log.contains("rpc GetVdServico 200"), log.constData());
        QVERIFY2(log.contains("rpc GetVdServico 401"), log.constData());
        // Neither the token nor the arguments of a call may be written to the log, as they would
        // be readable to anyone who may read it.
        QVERIFY(!log.contains("proc-token-77-0123456789abcdef-0123"));
        QVERIFY(!log.contains("\"args\""));
    }

    void demoSeedsOnlyAnEmptyDatabase()
    {
        // False means that nothing was added. Demo data must not mix with real data, so one filled
        // database is enough to refuse.
        QVERIFY(!seedDemo(db())); // the test data is already there
        advtest::TestDatabase fresh;
        // The new database has not been through initDatabase here, so seedDemo has to create the
        // tables as well.
        QVERIFY(seedDemo(fresh.db()));
        QCOMPARE(fx::querySql(fresh.db(), QStringLiteral("SELECT COUNT(*) FROM FILIAL")),
                 QStringLiteral("3"));
        QCOMPARE(fx::querySql(fresh.db(), QStringLiteral("SELECT COUNT(*) FROM OPERADOR")),
                 QStringLiteral("2"));
        // The demo data itself now makes the database non-empty, so a second run adds nothing.
        QVERIFY(!seedDemo(fresh.db()));
    }
};

// Supplies main() with a QCoreApplication and no display, which is enough for the process tests
// and lets the suite run on a machine without a screen.
QTEST_GUILESS_MAIN(TestAppServer)
#include "tst_appserver.moc"

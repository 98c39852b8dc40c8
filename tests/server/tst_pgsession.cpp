// The statements a PostgreSQL connection keeps prepared, the BEGIN and the writes it holds
// back for the next round trip, against a real cluster: what they meet in a session's life
// (a failed statement, a session killed, a pooler's DISCARD ALL, a table changed under a
// plan) and the errors they give, which read as Qt's driver gives them.
#include "database.h"
#include "scratchdatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace adv;
using namespace adv::Internal;

namespace {

const QString insertRow = QStringLiteral("INSERT INTO T (A, B) VALUES (?, ?)");
const QString countRows = QStringLiteral("SELECT COUNT(*) FROM T");

int count(Connection& c)
{
    Statement q(c, countRows, {});
    return q.next() ? q.value(0).toInt() : -1;
}

// A loopback relay to the cluster that, once armed, cuts the session it serves when the
// server's answer to a COMMIT comes by, without passing that answer on: the commit is done
// on the server, and the client sees its session lost.
class CommitCutter
{
public:
    explicit CommitCutter(int serverPort) : m_serverPort(serverPort)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), n);
        ::listen(m_listen, 8);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~CommitCutter()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    void arm() { m_armed = true; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd w{m_listen, POLLIN, 0};
            if (::poll(&w, 1, 100) <= 0)
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                continue;
            relay(client);
            ::close(client);
        }
    }
    // One session at a time: the connection under test opens one, and again after a cut.
    void relay(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(m_serverPort));
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char buf[65536];
            for (bool open = true; open && !m_stop;) {
                pollfd w[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(w, 2, 100) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!w[i].revents)
                        continue;
                    const ssize_t n = ::recv(w[i].fd, buf, sizeof buf, 0);
                    static constexpr char commitDone[] = "COMMIT";
                    if (n <= 0 ||
                        (i == 1 && m_armed &&
                         memmem(buf, size_t(n), commitDone, sizeof commitDone) != nullptr))
                        open = false; // sizeof takes the tag's NUL: CommandComplete "COMMIT"
                    else
                        ::send(w[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL);
                }
            }
            m_armed = false;
        }
        ::close(server);
    }
    int m_serverPort;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_armed{false}, m_stop{false};
    std::thread m_thread;
};

int backendOf(Connection& c)
{
    Statement q(c, QStringLiteral("SELECT pg_backend_pid()"), {});
    q.next();
    return q.value(0).toInt();
}

} // namespace

class TstPgSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<fixtures::ScratchDatabase> m_db;
    std::unique_ptr<Connection> m_c;

    Connection& c() { return *m_c; }
    // Another session on the same database, for what a pooler or an administrator does.
    void elsewhere(const QString& sql)
    {
        Connection other(parseDbTarget(m_db->db()));
        other.execScript(sql);
    }
    QString failureText(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const DbError& e) {
            return e.text();
        }
        return {};
    }

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<fixtures::ScratchDatabase>(true);
        if (m_db->db().isEmpty())
            QSKIP("ADVSALE_TEST_PG is not set: PostgreSQL run skipped");
        m_c = std::make_unique<Connection>(parseDbTarget(m_db->db()));
        c().execScript(QStringLiteral("CREATE TABLE T (A INTEGER PRIMARY KEY, B VARCHAR(3))"));
    }
    void cleanup()
    {
        m_c.reset();
        m_db.reset();
    }

    // Prepared once for the session, and still there after a failure has aborted the
    // transaction it ran in.
    void keptForTheSession()
    {
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(c().write(insertRow, {i, QStringLiteral("x")}), 1);
        {
            Transaction tx(c(), true);
            try {
                c().write(insertRow, {1, QStringLiteral("y")});
                QFAIL("a duplicate key was stored");
            } catch (const DbError& e) {
                QVERIFY(e.uniqueViolation());
                QVERIFY(!e.unavailable());
            }
        }
        QCOMPARE(c().write(insertRow, {4, QVariant(QMetaType::fromType<QString>())}), 1);
        Statement kept(c(),
                       QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements WHERE "
                                      "statement = 'INSERT INTO T (A, B) VALUES ($1, $2)'"),
                       {});
        QVERIFY(kept.next());
        QCOMPARE(kept.value(0).toInt(), 1);
        QCOMPARE(count(c()), 4);
    }

    // The values come typed as Qt's driver types them, so callers read them as before.
    void valuesTyped()
    {
        Statement q(c(),
                    QStringLiteral("SELECT 7, CAST(8 AS BIGINT), CAST(1.5 AS DOUBLE PRECISION), "
                                   "CAST(2.25 AS NUMERIC(6,2)), 'ção', CAST(NULL AS INTEGER), "
                                   "TRUE, DATE '2027-01-04', TIMESTAMP '2027-01-04 10:20:30', ?"),
                    {QStringLiteral("dé")});
        QVERIFY(q.next());
        QCOMPARE(q.value(0), QVariant(7));
        QCOMPARE(q.value(1), QVariant(qlonglong(8)));
        QCOMPARE(q.value(2), QVariant(1.5));
        QCOMPARE(q.value(3), QVariant(2.25));
        QCOMPARE(q.value(4), QVariant(QStringLiteral("ção")));
        QVERIFY(q.isNull(5));
        QCOMPARE(q.value(5).typeId(), int(QMetaType::Int));
        QCOMPARE(q.value(6), QVariant(true));
        QCOMPARE(q.value(7), QVariant(QDate(2027, 1, 4)));
        QCOMPARE(q.value(8), QVariant(QDateTime(QDate(2027, 1, 4), QTime(10, 20, 30), Qt::UTC)));
        QCOMPARE(q.value(9).toString(), QStringLiteral("dé"));
        QVERIFY(!q.next());
    }

    // A failure reads as the same statement's failure through Qt's driver. Where the
    // server says where a bad value stood, it names the parameter instead of the place in
    // the EXECUTE text Qt's driver sent: only the message and its code are compared.
    void errorsAsQtsDriver_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<bool>("whole");
        QTest::newRow("duplicate key") << insertRow << QVariantList{1, QStringLiteral("a")} << true;
        QTest::newRow("too long") << insertRow << QVariantList{9, QStringLiteral("abcd")} << true;
        QTest::newRow("without values")
            << QStringLiteral("SELECT 1 / 0 FROM T") << QVariantList{} << true;
        QTest::newRow("bad value") << QStringLiteral("SELECT A FROM T WHERE A = ?")
                                   << QVariantList{QStringLiteral("x")} << false;
    }
    void errorsAsQtsDriver()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, binds);
        QFETCH(bool, whole);
        c().write(insertRow, {1, QStringLiteral("a")});
        QSqlQuery q(c().database());
        bool ok = binds.isEmpty() ? q.exec(sql) : q.prepare(sql);
        for (int i = 0; ok && i < binds.size(); ++i)
            q.bindValue(i, binds[i]);
        if (ok && !binds.isEmpty())
            ok = q.exec();
        QVERIFY(!ok);
        const auto shown = [whole](const QString& text) {
            const QStringList lines = text.split(u'\n');
            return whole ? text : lines.first() + u'\n' + lines.last();
        };
        const QString qt = shown(QStringLiteral("Erro no banco de dados (%1): %2")
                                     .arg(sql.left(40), q.lastError().text()));
        q = QSqlQuery();
        QCOMPARE(shown(failureText([&] { Statement(c(), sql, binds); })), qt);
        Transaction tx(c(), true); // also as a transaction's first statement, sent with BEGIN
        QCOMPARE(shown(failureText([&] { Statement(c(), sql, binds); })), qt);
    }

    // A session killed between calls is opened again by the next transaction's first
    // statement, which goes on; one killed inside a transaction fails the call as unavailable.
    void sessionLost()
    {
        c().write(insertRow, {1, QStringLiteral("a")});
        elsewhere(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backendOf(c())));
        {
            Transaction tx(c(), true);
            QCOMPARE(c().write(insertRow, {2, QStringLiteral("b")}), 1);
            tx.commit();
        }
        QCOMPARE(count(c()), 2);
        QVERIFY(!c().broken());
        Transaction tx(c(), true);
        c().write(insertRow, {3, QStringLiteral("c")});
        elsewhere(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backendOf(c())));
        try {
            c().write(insertRow, {4, QStringLiteral("d")});
            QFAIL("a write went on in a lost session");
        } catch (const DbError& e) {
            QVERIFY(e.unavailable());
            QVERIFY2(e.text().startsWith(QStringLiteral("Banco de dados indisponível: ")),
                     qPrintable(e.text()));
        }
        QVERIFY(c().broken());
    }

    // A session lost that cannot be opened again (the database refuses connections): the
    // call fails as unavailable and the connection is left broken, its freed session never
    // touched again.
    void sessionNotReopened()
    {
        c().write(insertRow, {1, QStringLiteral("a")});
        const QString name = QUrl(m_db->db()).path().mid(1);
        const int backend = backendOf(c());
        Connection admin(parseDbTarget(qEnvironmentVariable("ADVSALE_TEST_PG")));
        admin.execScript(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false; SELECT "
                                        "pg_terminate_backend(%2)")
                             .arg(name)
                             .arg(backend));
        for (int i = 0; i < 2; ++i) {
            Transaction tx(c(), true);
            try {
                c().write(insertRow, {2, QStringLiteral("b")});
                QFAIL("a write went on without a session");
            } catch (const DbError& e) {
                QVERIFY2(e.unavailable(), qPrintable(e.text()));
            }
            QVERIFY(c().broken());
        }
    }

    // A session lost after the server has taken a COMMIT sent with all the transaction
    // held back (its BEGIN too): the commit may have happened, so the transaction is not sent
    // again on a new session, which would store it twice; the commit fails as unavailable.
    void lostCommitIsNotSentAgain()
    {
        c().execScript(QStringLiteral("CREATE TABLE U (A INTEGER)"));
        QUrl url(m_db->db());
        CommitCutter cutter(url.port());
        url.setPort(cutter.port());
        Connection relayed(parseDbTarget(url.toString()));
        {
            Transaction tx(relayed, true);
            relayed.writeLater(QStringLiteral("INSERT INTO U (A) VALUES (?)"), {1});
            cutter.arm();
            try {
                tx.commit();
                QFAIL("a commit whose answer was lost was reported done");
            } catch (const DbError& e) {
                QVERIFY2(e.unavailable(), qPrintable(e.text()));
            }
        }
        Statement q(c(), QStringLiteral("SELECT COUNT(*) FROM U"), {});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    // A large read goes unnamed with the transaction's BEGIN: its rows as Qt's driver gave
    // them (text columns as sent, other types as their value's text), nothing kept, and its
    // failures read as Qt's.
    void largeRead()
    {
        c().write(insertRow, {1, QStringLiteral("ção")});
        c().write(insertRow, {2, QVariant(QMetaType::fromType<QString>())});
        const QString sql =
            QStringLiteral("SELECT A, B, CAST(A AS DOUBLE PRECISION) / 4, TIMESTAMP '2027-01-04 "
                           "10:20:30' FROM T WHERE A >= ? ORDER BY A");
        {
            Transaction tx(c(), false);
            RowReader rows(c(), sql, {1});
            QVERIFY(rows.next());
            QCOMPARE(rows.text(0), std::string_view("1"));
            QCOMPARE(rows.text(1), std::string_view("ção"));
            QCOMPARE(rows.number(2), 0.25);
            QCOMPARE(QString::fromUtf8(rows.text(3).data(), qsizetype(rows.text(3).size())),
                     QVariant(QDateTime(QDate(2027, 1, 4), QTime(10, 20, 30), Qt::UTC)).toString());
            QVERIFY(rows.next());
            QVERIFY(rows.isNull(1));
            QVERIFY(!rows.next());
        }
        Statement kept(c(),
                       QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements WHERE "
                                      "statement LIKE 'SELECT A, B, %'"),
                       {});
        QVERIFY(kept.next());
        QCOMPARE(kept.value(0).toInt(), 0);
        for (const QString& bad : {QStringLiteral("SELECT A FROM T WHERE NOPE = ?"),
                                   QStringLiteral("SELECT A / (A - 1) FROM T WHERE A >= ?")}) {
            QSqlQuery q(c().database());
            QVERIFY(!q.prepare(bad) || (q.bindValue(0, 1), !q.exec()));
            const QString qt = QStringLiteral("Erro no banco de dados (%1): %2")
                                   .arg(bad.left(40), q.lastError().text())
                                   .split(u'\n')
                                   .first();
            q = QSqlQuery();
            Transaction tx(c(), false);
            QCOMPARE(failureText([&] { RowReader(c(), bad, {1}); }).split(u'\n').first(), qt);
        }
    }

    // A pooler's DISCARD ALL between transactions drops the kept statements; the next
    // transaction prepares them again. A table changed under a kept plan likewise.
    void statementsGoneAreMadeAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("discard, transaction") << QStringLiteral("DISCARD ALL") << true;
        QTest::newRow("discard, alone") << QStringLiteral("DISCARD ALL") << false;
        QTest::newRow("table changed, transaction")
            << QStringLiteral("ALTER TABLE T ALTER COLUMN B TYPE VARCHAR(10)") << true;
        QTest::newRow("table changed, alone")
            << QStringLiteral("ALTER TABLE T ALTER COLUMN B TYPE VARCHAR(10)") << false;
    }
    void statementsGoneAreMadeAgain()
    {
        QFETCH(QString, change);
        QFETCH(bool, inTransaction);
        const QString read = QStringLiteral("SELECT A, B FROM T WHERE A = ?");
        c().write(insertRow, {1, QStringLiteral("a")});
        Statement(c(), read, {1});
        if (change.startsWith(QLatin1String("DISCARD")))
            c().execScript(change); // as the pooler does on the server's session
        else
            elsewhere(change);
        std::optional<Transaction> tx;
        if (inTransaction)
            tx.emplace(c(), true);
        Statement q(c(), read, {1});
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QStringLiteral("a"));
        QCOMPARE(c().write(insertRow, {2, QStringLiteral("b")}), 1);
        if (tx)
            tx->commit();
        QCOMPARE(count(c()), 2);
    }

    // A write held for the commit that fails there fails the commit, with its own text and
    // kind, and nothing of the transaction is kept; what follows a held write sees it.
    void heldWrites()
    {
        c().write(insertRow, {1, QStringLiteral("a")});
        {
            Transaction tx(c(), true);
            c().writeLater(insertRow, {2, QStringLiteral("b")});
            QSqlQuery seen = c().exec(countRows); // through Qt, after what is held
            QVERIFY(seen.next());
            QCOMPARE(seen.value(0).toInt(), 2);
            c().writeLater(insertRow, {1, QStringLiteral("c")});
            c().writeLater(insertRow, {3, QStringLiteral("d")});
            try {
                tx.commit();
                QFAIL("a commit with a duplicate key went through");
            } catch (const DbError& e) {
                QVERIFY(e.uniqueViolation());
                QVERIFY2(e.text().startsWith(QStringLiteral("Erro no banco de dados (INSERT INTO T "
                                                            "(A, B) VALUES (?, ?)): ERROR:  "
                                                            "duplicate key")),
                         qPrintable(e.text()));
            }
            QVERIFY(!c().inTransaction());
        }
        QCOMPARE(count(c()), 1);
        Transaction tx(c(), true);
        c().writeLater(insertRow, {2, QStringLiteral("b")});
        tx.commit();
        QCOMPARE(count(c()), 2);
    }

    // A read asked for ahead goes with the next statement (so it reads what was there before
    // that statement) and serves the one Statement that asks for it in its transaction; one
    // left unasked ends with the transaction. A failing one fails the statement it went with.
    void readsAhead()
    {
        c().write(insertRow, {1, QStringLiteral("a")});
        {
            Transaction tx(c(), true);
            c().readAhead(countRows, {});
            c().write(insertRow, {2, QStringLiteral("b")});
            QCOMPARE(count(c()), 1); // read with the insert, before it
            QCOMPARE(count(c()), 2);
            c().readAhead(countRows, {});
            c().write(insertRow, {3, QStringLiteral("c")});
            tx.commit();
        }
        QCOMPARE(count(c()), 3);
        Transaction tx(c(), true);
        const QString bad = QStringLiteral("SELECT 1 / (COUNT(*) - 3) FROM T");
        c().readAhead(bad, {});
        QVERIFY2(failureText([&] {
                     c().write(insertRow, {4, QStringLiteral("d")});
                 })
                     .startsWith(QStringLiteral("Erro no banco de dados (%1): ERROR:  division by "
                                                "zero")
                                     .arg(bad.left(40))),
                 "the read's failure");
    }

    // PostgreSQL's texts cannot hold U+0000: such a text is refused as the server refuses
    // it, never stored cut at that character (a client code "C1\0X" stored as "C1").
    void textWithNulIsRefused_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("alone") << 0;
        QTest::newRow("in a transaction") << 1;
        QTest::newRow("held for the commit") << 2;
    }
    void textWithNulIsRefused()
    {
        QFETCH(int, how);
        const QVariantList binds{1, QString(QStringLiteral("a%1b").arg(QChar(0)))};
        const QString text = failureText([&] {
            if (how == 0) {
                c().write(insertRow, binds);
                return;
            }
            Transaction tx(c(), true);
            if (how == 1)
                c().write(insertRow, binds);
            else
                c().writeLater(insertRow, binds);
            tx.commit();
        });
        QVERIFY2(text.startsWith(QStringLiteral("Erro no banco de dados (INSERT INTO T (A, B) "
                                                "VALUES (?, ?)): ERROR:  invalid byte sequence "
                                                "for encoding \"UTF8\": 0x00")),
                 qPrintable(text));
        QCOMPARE(count(c()), 0);
        QVERIFY(!c().inTransaction());
        QCOMPARE(c().write(insertRow, {2, QStringLiteral("b")}), 1); // the session goes on
    }
};

QTEST_GUILESS_MAIN(TstPgSession)
#include "tst_pgsession.moc"

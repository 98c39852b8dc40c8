// Operators, passwords, sessions and the audit trail on a real database.
#include "appserver.h"
#include "database.h"
#include "fixtures.h"
#include "identity.h"
#include "serverfixture.h"

#include <QDateTime>
#include <QTest>

using namespace adv::Internal;

// Exercises password hashing, session lifetime, operator rights and audit listing against a
// PostgreSQL database prepared anew for each test. init creates the tables, three branches and the
// operator MARIA; cleanup lets the database object go. Most tests open their own Connection on
// m_db, call the functions under test, and read the tables directly where the stored form matters.
// No test may rely on rows left by another.
class TestIdentity : public QObject
{
    Q_OBJECT

    std::unique_ptr<advtest::TestDatabase> m_tdb;
    // Target text of the database held by m_tdb; empty when no test cluster is configured, and
    // init then skips the test.
    QString m_db;

private Q_SLOTS:
    // QtTest calls this before each test and before each data row, so every count of SESSAO rows
    // starts from an empty table.
    void init()
    {
        m_tdb = std::make_unique<advtest::TestDatabase>();
        m_db = m_tdb->db();
        // Must come before initDatabase, which would otherwise be handed an empty target.
        if (m_db.isEmpty())
            QSKIP("ADVSALE_TEST_PG is not set: PostgreSQL run skipped");
        adv::initDatabase(m_db);
        adv::fixtures::addBranch(m_db, QStringLiteral("0001"), QStringLiteral("Centro"));
        adv::fixtures::addBranch(m_db, QStringLiteral("0002"), QStringLiteral("Norte"));
        adv::fixtures::addBranch(m_db, QStringLiteral("0003"), QStringLiteral("Sul"));
        // The code is given in lower case and stored as MARIA. Branch 0003 exists but is not
        // granted, so a refusal there comes from the rights and not from an unknown branch.
        adv::fixtures::addOperator(m_db, QStringLiteral("maria"), QStringLiteral("Maria"),
                                   {QStringLiteral("0001"), QStringLiteral("0002")});
    }
    // The connections are locals of the tests, so they are closed before the database object is
    // released.
    void cleanup() { m_tdb.reset(); }

    void passwordsAreStoredAsHashesOnly()
    {
        const QByteArray h = hashPassword("segredo");
        QVERIFY(h.startsWith("$argon2id$"));
        QVERIFY(!h.contains("segredo"));
        QVERIFY(verifyPassword(h, "segredo"));
        // Only the first letter's case differs: passwords match exactly, unlike operator codes.
        QVERIFY(!verifyPassword(h, "Segredo"));
        // With no stored hash nothing matches, not even an empty password.
        QVERIFY(!verifyPassword({}, ""));
        const QString stored = adv::fixtures::querySql(
            m_db, QStringLiteral("SELECT DSHASHSENHA FROM OPERADOR WHERE CDOPERADOR = 'MARIA'"));
        QVERIFY(stored.startsWith(QLatin1String("$argon2id$")));
        QVERIFY(!stored.contains(adv::fixtures::testPassword));
    }

    // A session used every 20 s under an idle limit of 1 minute lives on; left unused, it
    // ends once a whole minute has passed since its last use (never before), and every
    // expired session is removed.
    void idleLimitCountsFromTheLastUse()
    {
        Connection c(parseDbTarget(m_db));
        const auto s =
            startSession(c, QStringLiteral("MARIA"), adv::fixtures::testPassword.toUtf8());
        const auto other =
            startSession(c, QStringLiteral("MARIA"), adv::fixtures::testPassword.toUtf8());
        QVERIFY(s && other);
        // Taken after both sessions began. Later moments are passed in as numbers, so the test
        // covers minutes without waiting.
        const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
        // Ten uses, from 20 s to 200 s. The last is more than three times the 60 s limit after the
        // start, so it succeeds only if uses renew the session.
        for (qint64 t = 20000; t <= 200000; t += 20000)
            QVERIFY2(sessionOperator(c, s->token, 60, t0 + t), qPrintable(QString::number(t)));
        const qint64 lastUse = t0 + 200000;
        // This check is a use too, at 59 s, so the next one counts its minute from here.
        QVERIFY(sessionOperator(c, s->token, 60, lastUse + 59000));
        // A session may outlive its limit by up to sessionRefreshMsecs(60), so the test demands
        // its end only after that margin and one second more.
        QVERIFY(!sessionOperator(c, s->token, 60,
                                 lastUse + 59000 + 60000 + sessionRefreshMsecs(60) + 1000));
        // The failed lookup above has already removed the first session's row, which is why just
        // one is left to count.
        QCOMPARE(removeExpiredSessions(c, 60, t0 + 400000), 1); // the one never used again
        QCOMPARE(adv::fixtures::querySql(m_db, QStringLiteral("SELECT COUNT(*) FROM SESSAO")),
                 QStringLiteral("0"));
    }

    void signInRightAndWrong_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << "MARIA" << adv::fixtures::testPassword << true;
        // Blanks around the code are dropped and its case is folded before the lookup.
        QTest::newRow("code in lower case") << " maria " << adv::fixtures::testPassword << true;
        QTest::newRow("wrong password") << "MARIA"
                                        << "senha-errada" << false;
        // The password is one that works for MARIA, so the unknown code alone causes the refusal.
        QTest::newRow("unknown operator") << "JOSE" << adv::fixtures::testPassword << false;
        QTest::newRow("empty password") << "MARIA"
                                        << "" << false;
    }
    void signInRightAndWrong()
    {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        Connection c(parseDbTarget(m_db));
        const auto s = startSession(c, code, password.toUtf8());
        QCOMPARE(s.has_value(), accepted);
        // A refused sign-in gives no session, so nothing below may read s.
        if (!accepted)
            return;
        QCOMPARE(s->operatorCode, QStringLiteral("MARIA"));
        QCOMPARE(s->name, QStringLiteral("Maria"));
        QCOMPARE(s->token.size(), 64);
        QCOMPARE(sessionOperator(c, s->token, 3600),
                 std::optional<QString>(QStringLiteral("MARIA")));
        // Only the token's hash is stored.
        const QString stored =
            adv::fixtures::querySql(m_db, QStringLiteral("SELECT DSHASHTOKEN FROM SESSAO"));
        // Without this, the next check would pass on a missing row, since an empty text contains
        // no token.
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains(QString::fromLatin1(s->token)));
    }

    void endedAndExpiredSessionsAreGone()
    {
        Connection c(parseDbTarget(m_db));
        const auto a =
            startSession(c, QStringLiteral("MARIA"), adv::fixtures::testPassword.toUtf8());
        const auto b =
            startSession(c, QStringLiteral("MARIA"), adv::fixtures::testPassword.toUtf8());
        QVERIFY(a && b);
        // Ends this one session; the operator's other one stays valid.
        endSession(c, a->token);
        QVERIFY(!sessionOperator(c, a->token, 3600));
        QVERIFY(sessionOperator(c, b->token, 3600));
        // Idle for two hours against a one-hour limit.
        adv::fixtures::execSql(
            m_db, QStringLiteral("UPDATE SESSAO SET DTULTIMOUSO = '2000-01-01 00:00:00'"));
        QVERIFY(!sessionOperator(c, b->token, 3600));
        // The refused lookup itself deleted the expired row; no call to removeExpiredSessions was
        // needed.
        QCOMPARE(adv::fixtures::querySql(m_db, QStringLiteral("SELECT COUNT(*) FROM SESSAO")),
                 QStringLiteral("0"));
        QVERIFY(!sessionOperator(c, "not-a-token", 3600));
    }

    void newPasswordEndsSessions()
    {
        Connection c(parseDbTarget(m_db));
        const auto s =
            startSession(c, QStringLiteral("MARIA"), adv::fixtures::testPassword.toUtf8());
        QVERIFY(s);
        // The lower-case code reaches MARIA here as well.
        setPasswordHash(c, QStringLiteral("maria"), hashPassword("nova"));
        QVERIFY(!sessionOperator(c, s->token, 3600));
        QVERIFY(!startSession(c, QStringLiteral("MARIA"), adv::fixtures::testPassword.toUtf8()));
        QVERIFY(startSession(c, QStringLiteral("MARIA"), "nova"));
        // An unknown operator raises an error instead of changing no row in silence.
        QVERIFY_THROWS_EXCEPTION(adv::Error,
                                 setPasswordHash(c, QStringLiteral("NINGUEM"), hashPassword("x")));
    }

    void operatorsAndRights()
    {
        Connection c(parseDbTarget(m_db));
        // The word "all" stands in place of a branch list and grants every branch; the empty last
        // argument leaves the operator without a password.
        addOperator(c, QStringLiteral("admin"), QStringLiteral("Administrador"),
                    {QStringLiteral("all")}, {});
        QVERIFY_THROWS_EXCEPTION(adv::Error,
                                 addOperator(c, QStringLiteral("MARIA"), QStringLiteral("Outra"),
                                             {QStringLiteral("0001")}, {}));
        // Branch 0009 was never added, so the operator must not be stored either.
        QVERIFY_THROWS_EXCEPTION(adv::Error,
                                 addOperator(c, QStringLiteral("ZE"), QStringLiteral("Zé"),
                                             {QStringLiteral("0009")}, {}));
        QVERIFY(!findOperator(c, QStringLiteral("ZE"))); // refused whole
        const QList<OperatorInfo> ops = listOperators(c);
        // ADMIN and MARIA, in order of code, which the indexes below rely on.
        QCOMPARE(ops.size(), 2);
        QCOMPARE(ops[0].code, QStringLiteral("ADMIN"));
        QVERIFY(ops[0].allBranches && !ops[0].hasPassword);
        QCOMPARE(ops[1].branches, (QStringList{QStringLiteral("0001"), QStringLiteral("0002")}));
        const Rights maria = rightsOf(c, QStringLiteral("MARIA"));
        QVERIFY(maria.allows(QStringLiteral("0002")));
        QVERIFY(!maria.allows(QStringLiteral("0003")));
        QVERIFY(rightsOf(c, QStringLiteral("ADMIN")).allows(QStringLiteral("0003")));
        // The service operator is allowed too, though listOperators does not list it.
        QVERIFY(rightsOf(c, serviceOperator).allows(QStringLiteral("0003")));
        // Asking for an unknown operator's rights does not throw; the result simply does not allow
        // the branch.
        QVERIFY(!rightsOf(c, QStringLiteral("NINGUEM")).allows(QStringLiteral("0001")));
    }

    void auditRowsAreFiltered()
    {
        Connection c(parseDbTarget(m_db));
        {
            Transaction tx(c, true);
            recordAudit(c, {QStringLiteral("MARIA"),
                            QStringLiteral("INCLUSAO"),
                            QStringLiteral("0001"),
                            QStringLiteral("C1"),
                            QStringLiteral("00010"),
                            QVariant(qint64(1797552000000)),
                            {},
                            {},
                            QStringLiteral("{\"QTREFEICAO\":5}")});
            // Differs from the first row in operator and branch, so either filter picks out a
            // single row.
            recordAudit(c, {serviceOperator,
                            QStringLiteral("CANCELANF"),
                            QStringLiteral("0002"),
                            {},
                            {},
                            {},
                            QStringLiteral("7"),
                            {},
                            {}});
            tx.commit();
        }
        QCOMPARE(auditLines(c, {}).size(), 2);
        // The filter holds branch, starting date and operator, in that order; an empty field does
        // not restrict, and the operator's case is ignored.
        const QStringList maria = auditLines(c, {{}, {}, QStringLiteral("maria")});
        QCOMPARE(maria.size(), 1);
        const QStringList cells = maria.first().split(u'\t');
        // 1797552000000 ms is exactly 20805 days after 1970-01-01, midnight UTC of 2026-12-18, and
        // is listed as that date.
        QCOMPARE(cells.mid(1, 6),
                 (QStringList{QStringLiteral("MARIA"), QStringLiteral("INCLUSAO"),
                              QStringLiteral("0001"), QStringLiteral("C1"), QStringLiteral("00010"),
                              QStringLiteral("2026-12-18")}));
        QCOMPARE(cells.last(), QStringLiteral("{\"QTREFEICAO\":5}"));
        QCOMPARE(auditLines(c, {QStringLiteral("0002"), {}, {}}).size(), 1);
        // The starting date lies after both rows were recorded, so none remains.
        QCOMPARE(auditLines(c, {{}, QStringLiteral("2999-01-01"), {}}).size(), 0);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"

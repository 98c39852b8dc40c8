// The user's context and the host routines, which read through the application server on
// the signed-in operator's session: processing dates, branch names and branch rights, on a
// real server over SQLite (and PostgreSQL) with the product's schema. The general data
// module (the tools' own database connection) fills the database.

#include "appserver.h"
#include "database.h"
#include "dbgeral.h"
#include "errors.h"
#include "identity.h"
#include "netconnection.h"
#include "packet.h"
#include "serverdata.h"
#include "usercontext.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace adv;

// Runs every test on SQLite and, when a PostgreSQL cluster is named by ADVSALE_TEST_PG, on
// PostgreSQL with its own schema (DATE columns instead of text).
class TestContext : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString m_backend; // the backend whose database is open
    QString m_pgAdmin; // the cluster's URL
    QString m_pgName;  // the database created there
    std::unique_ptr<AppServer> m_server;
    QHash<QString, QString> m_tokens; // session tokens of the operators

    // The context of operator `code`'s session.
    void signedIn(const QString& code)
    {
        UserContext c = userContext();
        c.serverHost = QStringLiteral("127.0.0.1");
        c.serverPort = m_server->port();
        c.operatorCode = code;
        c.token = m_tokens.value(code);
        setUserContext(c);
    }

    static void exec(const QString& sql)
    {
        QSqlQuery q(dtmDBGeral().database());
        QVERIFY2(q.exec(sql), qPrintable(sql + q.lastError().text()));
    }

    static void runScript(const QString& path)
    {
        QFile schema(path);
        QVERIFY(schema.open(QIODevice::ReadOnly));
        QString script;
        for (const QString& line : QString::fromUtf8(schema.readAll()).split('\n')) {
            if (!line.trimmed().startsWith(QLatin1String("--")))
                script += line + '\n';
        }
        for (const QString& sql : script.split(';')) {
            if (!sql.trimmed().isEmpty())
                exec(sql);
        }
    }

    // The test database's name is made here, never taken from input.
    void adminExec(const QString& sql)
    {
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), "admin");
            const QUrl url(m_pgAdmin);
            admin.setHostName(url.host());
            admin.setPort(url.port(5432));
            admin.setUserName(url.userName());
            admin.setPassword(url.password());
            admin.setDatabaseName(url.path().mid(1));
            QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
            QSqlQuery q(admin);
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase("admin");
    }

    void openBackend(const QString& backend)
    {
        closeContextServer();
        m_server.reset();
        dtmDBGeral().close();
        m_backend.clear();
        QString target;
        if (backend == QLatin1String("sqlite")) {
            const QString path = dir.filePath(QStringLiteral("geral.db"));
            QFile::remove(path);
            target = QStringLiteral("sqlite:") + path;
            dtmDBGeral().open(target);
            runScript(QStringLiteral(ADVSALE_SQL_DIR "/sqlite.sql"));
        } else {
            m_pgAdmin = qEnvironmentVariable("ADVSALE_TEST_PG");
            if (m_pgAdmin.isEmpty())
                return;
            m_pgName = QStringLiteral("advsale_ctx_%1").arg(QCoreApplication::applicationPid());
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_pgName));
            adminExec(QStringLiteral("CREATE DATABASE %1").arg(m_pgName));
            QUrl url(m_pgAdmin);
            url.setPath(QLatin1Char('/') + m_pgName);
            target = url.toString();
            dtmDBGeral().open(target);
            runScript(QStringLiteral(ADVSALE_SQL_DIR "/postgresql.sql"));
        }
        exec("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA, CDINSCMUNI, CDINSCESTA, "
             "DTPROCESSA) VALUES ('0001', 'Matriz', '01', '1', '1', '2026-12-10'), "
             "('0002', 'Centro', '01', '2', '2', NULL), ('0003', 'Norte', '01', '3', '3', "
             "'2026-11-30')");
        exec("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, IDTODASFILI) VALUES "
             "('ANA', 'Ana', 'N'), ('CHEFE', 'Chefe', 'S')");
        exec("INSERT INTO OPERFILI (CDOPERADOR, CDFILIAL) VALUES ('ANA', '0001'), "
             "('ANA', '0002')");
        dtmDBGeral().close();
        {
            Internal::Connection c(parseDbTarget(target));
            for (const char* code : {"ANA", "CHEFE"})
                Internal::setPasswordHash(c, QString::fromLatin1(code),
                                          Internal::hashPassword("senha"));
        }
        ServerOptions so;
        so.db = target;
        so.listen = QStringLiteral("127.0.0.1:0");
        so.logRequests = false;
        m_server = std::make_unique<AppServer>(so);
        m_server->start();
        for (const char* code : {"ANA", "CHEFE"}) {
            TNetConnection net;
            net.Host = QStringLiteral("127.0.0.1");
            net.Port = m_server->port();
            m_tokens.insert(QString::fromLatin1(code),
                            net.signIn(QString::fromLatin1(code), QStringLiteral("senha")).token);
        }
        signedIn(QStringLiteral("ANA"));
        m_backend = backend;
    }

private Q_SLOTS:
    void initTestCase_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }
    void init()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != m_backend)
            openBackend(backend);
        if (backend != m_backend)
            QSKIP("ADVSALE_TEST_PG is not set: PostgreSQL run skipped");
    }
    void cleanupTestCase()
    {
        closeContextServer();
        m_server.reset();
        dtmDBGeral().close();
        if (!m_pgName.isEmpty())
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_pgName));
    }

    void routines()
    {
        UserContext c;
        c.operatorCode = QStringLiteral("ANA");
        c.branch = QStringLiteral("0001");
        c.perBranch = true;
        c.serverHost = QStringLiteral("127.0.0.1");
        c.serverPort = 8211;
        const UserContext before = userContext();
        setUserContext(c);
        QCOMPARE(Operador(), QStringLiteral("ANA"));
        QCOMPARE(FiliProc(), QStringLiteral("0001"));
        QVERIFY(ModuFili());
        QCOMPARE(WebURL(), QStringLiteral("127.0.0.1"));
        QCOMPARE(WebPort(), 8211);
        setUserContext(before);
    }

    void dataProc_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QDate>("configured"); // the context's date; invalid = today
        QTest::addColumn<QDate>("expected");
        const QDate host(2026, 12, 18);
        QTest::newRow("stored") << "0001" << host << QDate(2026, 12, 10);
        // ANA may not use 0003: the server tells nothing of it.
        QTest::newRow("branch without right") << "0003" << host << host;
        QTest::newRow("no stored date") << "0002" << host << host;
        QTest::newRow("unknown") << "0099" << host << host;
        QTest::newRow("empty") << "" << host << host;
        QTest::newRow("empty, not configured") << "" << QDate() << QDate::currentDate();
    }
    void dataProc()
    {
        QFETCH(QString, code);
        QFETCH(QDate, configured);
        QFETCH(QDate, expected);
        UserContext c = userContext();
        c.processingDate = configured;
        setUserContext(c);
        const QDateTime date = DataProc(code);
        QCOMPARE(date, naiveDateTime(expected));
        QCOMPARE(date.timeSpec(), Qt::UTC);
    }

    void validaFilial_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("result"); // the name, or the error text
        QTest::newRow("empty") << ""
                               << "ANA"
                               << "";
        QTest::newRow("allowed") << "0002"
                                 << "ANA"
                                 << "Centro";
        QTest::newRow("no right") << "0003"
                                  << "ANA"
                                  << "Operador sem acesso à filial.";
        QTest::newRow("all branches") << "0003"
                                      << "CHEFE"
                                      << "Norte";
        QTest::newRow("unknown branch") << "0009"
                                        << "CHEFE"
                                        << "Filial não cadastrada.";
        QTest::newRow("quote in code") << "0' OR '1'='1"
                                       << "CHEFE"
                                       << "Filial não cadastrada.";
    }
    void validaFilial()
    {
        QFETCH(QString, code);
        QFETCH(QString, op);
        QFETCH(QString, result);
        signedIn(op);
        QString got;
        try {
            // The server decides for the session's operator, whatever a caller names.
            got = ValidaFilial(code, QStringLiteral("CHEFE"), false);
        } catch (const Error& e) {
            got = e.text();
        }
        QCOMPARE(got, result);
        signedIn(QStringLiteral("ANA"));
    }

    void operatorBranches()
    {
        QCOMPARE(OperatorBranchSelection(QStringLiteral("CHEFE")), QStringLiteral("_0001_0002_"));
        signedIn(QStringLiteral("CHEFE"));
        QCOMPARE(OperatorBranchSelection(QString()), QStringLiteral("T"));
        signedIn(QStringLiteral("ANA"));
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("unknown kind") << "mysql://x/y";
        QTest::newRow("no path") << "sqlite:";
        QTest::newRow("missing folder") << "sqlite:/nonexistent/dir/geral.db";
        QTest::newRow("pg unreachable") << "postgresql://u:segredo@127.0.0.1:1/db";
    }
    void openFailures()
    {
        QFETCH(QString, target);
        TdtmDBGeral other; // shares the connection name: reopen ours afterwards
        try {
            other.open(target);
            QFAIL("opened");
        } catch (const Error& e) {
            QVERIFY(!e.text().isEmpty());
            QVERIFY(!e.text().contains(QLatin1String("segredo")));
        }
        QVERIFY(!dtmDBGeral().isOpen());
    }

    // A server that cannot be reached fails the routine with the connection's text.
    void serverGone()
    {
        UserContext c = userContext();
        const UserContext before = c;
        c.serverPort = 1;
        setUserContext(c);
        QVERIFY_THROWS_EXCEPTION(Error, ValidaFilial(QStringLiteral("0001"), "ANA"));
        setUserContext(before);
        QCOMPARE(ValidaFilial(QStringLiteral("0001"), QStringLiteral("ANA")),
                 QStringLiteral("Matriz"));
    }
};

QTEST_GUILESS_MAIN(TestContext)
#include "tst_context.moc"

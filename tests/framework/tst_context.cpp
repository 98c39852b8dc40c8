// The user's context and the routines that read the host's database: processing dates,
// branch names and branch rights, on a real SQLite file with the product's schema.

#include "dbgeral.h"
#include "errors.h"
#include "packet.h"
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
        dtmDBGeral().close();
        m_backend.clear();
        if (backend == QLatin1String("sqlite")) {
            const QString path = dir.filePath(QStringLiteral("geral.db"));
            QFile::remove(path);
            dtmDBGeral().open(QStringLiteral("sqlite:") + path);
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
            dtmDBGeral().open(url.toString());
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
        setUserContext(c);
        QCOMPARE(Operador(), QStringLiteral("ANA"));
        QCOMPARE(FiliProc(), QStringLiteral("0001"));
        QVERIFY(ModuFili());
        QCOMPARE(WebURL(), QStringLiteral("127.0.0.1"));
        QCOMPARE(WebPort(), 8211);
    }

    void dataProc_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QDate>("configured"); // the context's date; invalid = today
        QTest::addColumn<QDate>("expected");
        const QDate host(2026, 12, 18);
        QTest::newRow("stored") << "0001" << host << QDate(2026, 12, 10);
        QTest::newRow("other stored") << "0003" << host << QDate(2026, 11, 30);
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
        QTest::newRow("unknown operator") << "0001"
                                          << "ZECA"
                                          << "Operador sem acesso à filial.";
        QTest::newRow("quote in code") << "0' OR '1'='1"
                                       << "CHEFE"
                                       << "Filial não cadastrada.";
    }
    void validaFilial()
    {
        QFETCH(QString, code);
        QFETCH(QString, op);
        QFETCH(QString, result);
        QString got;
        try {
            got = ValidaFilial(code, op, false);
        } catch (const Error& e) {
            got = e.text();
        }
        QCOMPARE(got, result);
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
        QVERIFY_THROWS_EXCEPTION(Error, ValidaFilial(QStringLiteral("0001"), "ANA"));
        QFETCH_GLOBAL(QString, backend);
        openBackend(backend);
        QCOMPARE(ValidaFilial(QStringLiteral("0001"), QStringLiteral("ANA")),
                 QStringLiteral("Matriz"));
    }
};

QTEST_GUILESS_MAIN(TestContext)
#include "tst_context.moc"

#include "dbtarget.h"
#include "errors.h"

#include <QtTest>

using namespace adv;

class TestDbTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accepted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sqlite");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        const QString none;
        QTest::newRow("sqlite file")
            << "sqlite:/var/lib/advsale/geral.db" << true << "/var/lib/advsale/geral.db" << none
            << -1 << none << none << none;
        QTest::newRow("sqlite relative")
            << "sqlite:geral.db" << true << "geral.db" << none << -1 << none << none << none;
        QTest::newRow("sqlite in memory")
            << "sqlite::memory:" << true << ":memory:" << none << -1 << none << none << none;
        QTest::newRow("no host is the local server")
            << "postgresql:///advsale" << false << none << "localhost" << -1 << none << none
            << "advsale";
        QTest::newRow("full") << "postgresql://vendas:s3nha@db.example:6543/advsale" << false
                              << none << "db.example" << 6543 << "vendas"
                              << "s3nha"
                              << "advsale";
        QTest::newRow("short scheme") << "postgres://vendas@10.0.0.5/loja" << false << none
                                      << "10.0.0.5" << -1 << "vendas" << none << "loja";
        QTest::newRow("encoded password and name")
            << "postgresql://u:p%40ss%2Fw@h/vendas%20sul" << false << none << "h" << -1 << "u"
            << "p@ss/w"
            << "vendas sul";
    }
    void accepted()
    {
        QFETCH(QString, text);
        QFETCH(bool, sqlite);
        const DbTarget t = parseDbTarget(text);
        QCOMPARE(t.kind == DbTarget::Kind::SQLite, sqlite);
        QTEST(t.path, "path");
        QTEST(t.host, "host");
        QTEST(t.port, "port");
        QTEST(t.user, "user");
        QTEST(t.password, "password");
        QTEST(t.name, "name");
    }

    void refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::newRow("empty") << ""
                               << "sqlite:CAMINHO";
        QTest::newRow("bare path") << "/tmp/geral.db"
                                   << "sqlite:CAMINHO";
        QTest::newRow("other scheme") << "mysql://h/db"
                                      << "sqlite:CAMINHO";
        QTest::newRow("scheme without slashes") << "postgresql:advsale"
                                                << "sqlite:CAMINHO";
        QTest::newRow("sqlite without path") << "sqlite:"
                                             << "SQLite";
        QTest::newRow("no database") << "postgresql://h"
                                     << "postgresql://usuario";
        QTest::newRow("only a slash") << "postgresql://h/"
                                      << "postgresql://usuario";
        QTest::newRow("nested path") << "postgresql://h/a/b"
                                     << "postgresql://usuario";
        QTest::newRow("bad port") << "postgresql://h:porta/db"
                                  << "postgresql://usuario";
        QTest::newRow("space in host") << "postgresql://a b/db"
                                       << "postgresql://usuario";
    }
    void refused()
    {
        QFETCH(QString, text);
        QFETCH(QString, hint);
        try {
            parseDbTarget(text);
            QFAIL("accepted");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(hint), qPrintable(e.text()));
        }
    }
};

QTEST_GUILESS_MAIN(TestDbTarget)
#include "tst_dbtarget.moc"

// The VFS that writes a commit's log frames in one piece: every commit is whole in the log
// file when the commit returns (a copy of the files taken then, without the shared index,
// is recovered with every committed row and nothing else), readers on the live file see
// each commit, and the server's connections open the very file named, whatever its name.
#include "database.h"
#include "walwriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace adv::Internal;

namespace {

sqlite3* open(const QString& path, const char* vfs)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        vfs) != SQLITE_OK)
        qFatal("open %s: %s", qPrintable(path), sqlite3_errmsg(db));
    return db;
}

void exec(sqlite3* db, const QByteArray& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("%s: %s", sql.left(60).constData(), error);
}

QString text(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    QString out;
    if (st && sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

// What a copy of the database and its log (taken now, without the shared index, as a
// crash would leave them) holds once SQLite has recovered it: the integrity check's answer
// and the rows' count and sum.
QString recovered(const QString& path, const QString& copyDir)
{
    const QString copy = copyDir + QStringLiteral("/copy.db");
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile::remove(copy + suffix);
        if (!QFile::copy(path + suffix, copy + suffix))
            qFatal("copy %s", qPrintable(path + suffix));
    }
    QFile::remove(copy + QStringLiteral("-shm"));
    sqlite3* db = open(copy, nullptr);
    const QString out = text(db, "PRAGMA integrity_check") + QLatin1Char(' ') +
                        text(db, "SELECT COUNT(*) || ' ' || TOTAL(LENGTH(B)) FROM T");
    sqlite3_close(db);
    return out;
}

} // namespace

class TestWalWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commitsAreWholeInTheLog_data();
    void commitsAreWholeInTheLog();
    void connectionOpensTheFileNamed_data();
    void connectionOpensTheFileNamed();
    void rolledBackFramesStayOutOfOthersCommits();
};

// rows per commit, bytes per row, commits; a small cache makes SQLite write pages of an open
// transaction to the log before its commit, and write some of them again.
void TestWalWriter::commitsAreWholeInTheLog_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("commits");
    QTest::addColumn<int>("cachePages");
    QTest::addColumn<bool>("rollBackOne");
    QTest::addColumn<QByteArray>("sync"); // NORMAL: no sync at a commit, only at checkpoints
    QTest::newRow("small commits") << 1 << 200 << 40 << 2000 << false << QByteArray("FULL");
    QTest::newRow("small commits, not synced")
        << 1 << 200 << 40 << 2000 << false << QByteArray("NORMAL");
    QTest::newRow("a commit of many pages")
        << 400 << 900 << 2 << 2000 << false << QByteArray("FULL");
    QTest::newRow("pages written before the commit")
        << 3000 << 300 << 2 << 10 << false << QByteArray("FULL");
    QTest::newRow("pages written before the commit, not synced")
        << 3000 << 300 << 2 << 10 << false << QByteArray("NORMAL");
    QTest::newRow("a spilled transaction rolled back")
        << 3000 << 300 << 3 << 10 << true << QByteArray("FULL");
}

void TestWalWriter::commitsAreWholeInTheLog()
{
    QFETCH(int, rows);
    QFETCH(int, bytes);
    QFETCH(int, commits);
    QFETCH(int, cachePages);
    QFETCH(bool, rollBackOne);
    QFETCH(QByteArray, sync);
    QVERIFY(walWriterVfs());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.db"));
    sqlite3* w = open(path, walWriterVfs());
    exec(w,
         "PRAGMA journal_mode=WAL; PRAGMA synchronous=" + sync +
             "; PRAGMA wal_autocheckpoint=0; PRAGMA cache_size=" + QByteArray::number(cachePages) +
             "; CREATE TABLE T (A INTEGER PRIMARY KEY, B TEXT); CREATE INDEX TB ON T (B)");
    sqlite3* reader = open(path, nullptr);
    qint64 count = 0, total = 0;
    for (int c = 0; c < commits; ++c) {
        const bool undo = rollBackOne && c == 1;
        exec(w, "BEGIN IMMEDIATE");
        // Random texts, so that the index's pages split and are written again.
        exec(w, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    QByteArray::number(rows) + ") INSERT INTO T (B) SELECT substr(hex(randomblob(" +
                    QByteArray::number(bytes) + ")), 1, " + QByteArray::number(bytes) + ") FROM n");
        exec(w, undo ? "ROLLBACK" : "COMMIT");
        if (!undo) {
            count += rows;
            total += qint64(rows) * bytes;
        }
        const QString expected =
            QStringLiteral("ok %1 %2").arg(count).arg(QString::number(double(total), 'f', 1));
        QCOMPARE(recovered(path, dir.path()), expected);
        QCOMPARE(QStringLiteral("ok ") + text(reader, "SELECT COUNT(*) || ' ' || TOTAL(LENGTH(B)) "
                                                      "FROM T"),
                 expected);
    }
    sqlite3_close(reader);
    sqlite3_close(w);
}

void TestWalWriter::connectionOpensTheFileNamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("vendas.db");
    QTest::newRow("URI's own characters") << QStringLiteral("a?vfs=unix#b%41 c.db");
    QTest::newRow("not ASCII") << QStringLiteral("cobrança ção.db");
}

void TestWalWriter::connectionOpensTheFileNamed()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    {
        Connection c(parseDbTarget(QStringLiteral("sqlite:") + path));
        Transaction tx(c, true);
        c.execScript(QStringLiteral("CREATE TABLE T (A INTEGER)"));
        c.write(QStringLiteral("INSERT INTO T VALUES (?)"), {42});
        tx.commit();
    }
    // Just that file: its name taken as it is, no other file made beside it.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QVERIFY2(files.contains(name), qPrintable(files.join(u',')));
    for (const QString& f : files)
        QVERIFY2(f.startsWith(name), qPrintable(f));
    sqlite3* db = open(path, nullptr);
    QCOMPARE(text(db, "SELECT A FROM T"), QStringLiteral("42"));
    sqlite3_close(db);
}

// Frames a transaction wrote to the log before it rolled back (its pages spilled) must
// never land over what another connection of the process commits there after it.
void TestWalWriter::rolledBackFramesStayOutOfOthersCommits()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.db"));
    sqlite3* a = open(path, walWriterVfs());
    exec(a, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA wal_autocheckpoint=0; "
            "PRAGMA cache_size=5; CREATE TABLE T (A INTEGER PRIMARY KEY, B TEXT)");
    exec(a, "INSERT INTO T (B) VALUES ('kept'); PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3* b = open(path, walWriterVfs());
    exec(b, "PRAGMA synchronous=FULL");
    // Spilled, then undone: a few pages, less than the writer holds before writing.
    exec(a, "BEGIN IMMEDIATE; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
            "WHERE i < 40) INSERT INTO T (B) SELECT hex(randomblob(500)) FROM n; ROLLBACK");
    exec(b, "INSERT INTO T (B) VALUES ('second')");
    // The first connection reads the log again (a page of the table is in it).
    QCOMPARE(text(a, "SELECT group_concat(B) FROM T"), QStringLiteral("kept,second"));
    sqlite3* reader = open(path, nullptr);
    QCOMPARE(text(reader, "SELECT group_concat(B) FROM T"), QStringLiteral("kept,second"));
    sqlite3_close(reader);
    QCOMPARE(recovered(path, dir.path()), QStringLiteral("ok 2 10.0"));
    sqlite3_close(b);
    sqlite3_close(a);
}

QTEST_GUILESS_MAIN(TestWalWriter)
#include "tst_walwriter.moc"

// The XLSX export part by part: every part of the package, for a sheet of awkward values
// (markup, control characters, blanks, dates around 1900, numbers that need all their
// digits, values that are not what their column says) read from SQLite and from a source
// of QVariants, against the parts in xlsx/ (checked to open in a spreadsheet); the archive
// checked by unzip; failures half-way; the sheet's deflate in blocks on several threads.

#include "blockdeflate.h"
#include "errors.h"
#include "reportdefinition.h"
#include "reportexport.h"
#include "reportquery.h"
#include "xlsxbook.h"
#include "zipwriter.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <zlib.h>

using namespace adv;

namespace {

QByteArray unzipPart(const QString& path, const QString& part)
{
    // unzip takes names as patterns: "[" opens a class of characters.
    QString pattern = part;
    pattern.replace(u'[', QStringLiteral("[[]"));
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, pattern});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qFatal("unzip -p %s failed", qPrintable(part));
    return p.readAllStandardOutput();
}

// The parts' names in the order the archive holds them, checked by unzip -t (every CRC).
QStringList zipNames(const QString& path)
{
    QProcess test;
    test.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
    if (!test.waitForFinished(30000) || test.exitCode() != 0)
        qFatal("unzip -t: %s", test.readAllStandardOutput().constData());
    QProcess list;
    list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
    list.waitForFinished(30000);
    return QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

ReportColumnDef column(const char* field, const char* title, ReportValueType type, double width,
                       int decimals = -1)
{
    ReportColumnDef c;
    c.field = QString::fromLatin1(field);
    c.title = QString::fromUtf8(title);
    c.type = type;
    c.width = width;
    c.decimals = decimals;
    return c;
}

// The values of each row as a source of QVariants gives them (a grid gives texts).
class VariantRows : public ReportRowSource
{
public:
    VariantRows(QStringList names, QList<QVariantList> rows)
        : m_names(std::move(names)), m_rows(std::move(rows))
    {
    }
    bool next() override { return ++m_row < m_rows.size(); }
    QVariant value(int index) const override { return m_rows[m_row][index]; }
    int indexOf(const QString& field) const override { return int(m_names.indexOf(field)); }

private:
    QStringList m_names;
    QList<QVariantList> m_rows;
    qsizetype m_row = -1;
};

} // namespace

class TstReportXlsx : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QSqlDatabase m_db;
    ReportDefinition m_def;

    QString out(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("xlsx"));
        m_db.setDatabaseName(out(QStringLiteral("x.db")));
        QVERIFY(m_db.open());
        QSqlQuery q(m_db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE T (N INTEGER PRIMARY KEY, TX, NU, N0, N2, "
                                      "DT, DH)")));
        // One awkward value per column and row; the last row is all blank.
        const QStringList rows{
            "'plain', 10, 10, 10, '2026-12-01', '2026-12-01 10:20:30'",
            "'a & b < c > d \"q\" ''s', 5.5, 5.5, 5.5, '2026-12-01 10:20:30', "
            "'2026-12-01T23:59:59.999'",
            "' lead', 1.0 / 3, 1.0 / 3, 1.0 / 3, '1900-01-01', '2026-12-01'",
            "'trail ', 1e20, 1e20, 1e20, '1900-02-28', 'not a date'",
            "'', -0.0, -0.0, -0.0, '1900-03-01', NULL",
            "NULL, 9007199254740993, 9007199254740993, 2.125, '1899-12-31', "
            "'1900-01-01 06:00:00'",
            "'ctl' || char(1) || char(31) || char(9) || char(10) || char(13) || 'end', "
            "'12,5', '7', 0.000001, '1000-01-01', '2026-02-30 10:00:00'",
            "'=1+2', 123456.789, -3, -1234.5678, 'not a date', 46357",
            "'Açaí 😀 _x0041_', 1e-7, 1e-7, 0.005, '2026-02-30', NULL",
            "42, NULL, NULL, NULL, 46357, NULL",
            "5.5, -7, 2.5, 1e300, '2026-12-31', '2026-12-31 23:59:59'",
            "NULL, NULL, NULL, NULL, NULL, NULL",
        };
        for (const QString& row : rows)
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO T (TX, NU, N0, N2, DT, DH) VALUES (") +
                            row + u')'),
                     qPrintable(q.lastError().text()));
        m_def.code = QStringLiteral("XL&T<1>'s sheet with a name too long");
        m_def.sql[QStringLiteral("default")] =
            QStringLiteral("SELECT TX, NU, N0, N2, DT, DH FROM T ORDER BY N");
        m_def.exportColumns = {
            column("TX", "Texto & <marcas>", ReportValueType::Text, 20),
            column("NU", "", ReportValueType::Number, 0.5),
            column("N0", "Inteiro", ReportValueType::Number, 8, 0),
            column("N2", "Dois decimais", ReportValueType::Number, 9.2, 2),
            column("DT", "Data", ReportValueType::Date, 10),
            column("DH", "Data e hora", ReportValueType::DateTime, 14),
        };
    }

    void cleanupTestCase()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("xlsx"));
    }

    // Each case's parts as the expected folder has them; the creation time aside.
    void parts_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<qint64>("rows");
        QTest::newRow("from SQLite") << "sqlite" << qint64(12);
        QTest::newRow("from QVariants") << "variants" << qint64(2);
        QTest::newRow("one column, no rows") << "empty" << qint64(0);
    }

    void parts()
    {
        QFETCH(QString, expected);
        QFETCH(qint64, rows);
        const QString path = out(expected + QStringLiteral(".xlsx"));
        if (expected == u"sqlite") {
            ReportRows source(m_def, {}, m_db);
            QCOMPARE(writeReportXlsx(m_def, {}, source, path), rows);
        } else if (expected == u"variants") {
            VariantRows source(
                {"TX", "NU", "N0", "N2", "DT", "DH"},
                {{QStringLiteral("texto"), 10, 2.5, QStringLiteral("3"), QDate(2026, 12, 1),
                  QDateTime(QDate(2026, 12, 1), QTime(8, 30, 15))},
                 {QVariant(), QStringLiteral("x"), QString(), 1.25, QStringLiteral("01/12/2026"),
                  QStringLiteral("2026-12-01 08:30")}});
            QCOMPARE(writeReportXlsx(m_def, {}, source, path), rows);
        } else {
            ReportDefinition one = m_def;
            one.code = QStringLiteral("um");
            one.exportColumns = {column("TX", "Texto", ReportValueType::Text, 10)};
            VariantRows none({"TX"}, {});
            QCOMPARE(writeReportXlsx(one, {}, none, path), rows);
        }
        QCOMPARE(zipNames(path),
                 (QStringList{"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                              "xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/theme/theme1.xml",
                              "xl/styles.xml", "docProps/core.xml", "docProps/app.xml"}));
        // The expected parts lie under the case's folder by their names in the package.
        const QDir dir(QFINDTESTDATA(QStringLiteral("xlsx/") + expected));
        QVERIFY(dir.exists(QStringLiteral("xl/worksheets/sheet1.xml")));
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString part = dir.relativeFilePath(file);
            QString actual = QString::fromUtf8(unzipPart(path, part));
            if (part == u"docProps/core.xml")
                actual.replace(
                    QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT[\\d:]{8}Z")),
                    QStringLiteral("TIME"));
            QCOMPARE(actual, QString::fromUtf8(f.readAll()));
        }
    }

    // Texts as a database file may hold them (bytes that are not UTF-8) and characters
    // that XML cannot carry as they are: the sheet stays well-formed XML, a broken sequence
    // reads back as U+FFFD, the rest of each text as it was.
    void sheetTextsStayWellFormed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        const QString bad(QChar(0xFFFD));
        QTest::newRow("lone lead byte") << QByteArray("a\xC3(b") << "a" + bad + "(b";
        QTest::newRow("stray continuation") << QByteArray("\x80x\xBF") << bad + "x" + bad;
        QTest::newRow("cut at the end") << QByteArray("fim \xF0\x9F\x98") << "fim " + bad;
        QTest::newRow("overlong") << QByteArray("\xC0\xAF.") << bad + bad + ".";
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << bad + bad + bad;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << bad + bad + bad + bad;
        QTest::newRow("U+FFFE and U+FFFF")
            << QByteArray("x\xEF\xBF\xBE\xEF\xBF\xBFy") << QStringLiteral("x\uFFFE\uFFFFy");
        QTest::newRow("valid, every length")
            << QByteArray("\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD")
            << QStringLiteral("ç€😀\uFFFD");
    }

    void sheetTextsStayWellFormed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QSqlQuery q(m_db);
        QVERIFY(q.exec(QStringLiteral("CREATE TEMP TABLE B (TX)")));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO B VALUES (CAST(? AS TEXT))")));
        q.addBindValue(bytes);
        QVERIFY(q.exec());
        ReportDefinition d;
        d.code = QStringLiteral("bytes");
        d.sql[QStringLiteral("default")] = QStringLiteral("SELECT TX FROM B");
        d.exportColumns = {column("TX", "Texto", ReportValueType::Text, 10)};
        const QString path = out(QStringLiteral("bytes.xlsx"));
        {
            ReportRows source(d, {}, m_db);
            QCOMPARE(writeReportXlsx(d, {}, source, path), qint64(1));
        }
        QVERIFY(q.exec(QStringLiteral("DROP TABLE B")));
        const QByteArray sheet = unzipPart(path, QStringLiteral("xl/worksheets/sheet1.xml"));
        QCOMPARE(QString::fromUtf8(sheet).toUtf8(), sheet); // valid UTF-8 throughout
        QXmlStreamReader xml(sheet);
        QStringList texts;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"t")
                texts << xml.readElementText();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(texts.size(), 2);
        // The sheet's own escape of characters XML cannot hold: _xHHHH_.
        QString back = texts[1];
        static const QRegularExpression escape(QStringLiteral("_x([0-9A-F]{4})_"));
        for (auto m = escape.match(back); m.hasMatch();
             m = escape.match(back, m.capturedStart() + 1))
            back.replace(m.capturedStart(), m.capturedLength(),
                         QChar(char16_t(m.captured(1).toUShort(nullptr, 16))));
        QCOMPARE(back, shown);
    }

    // A run that fails half-way says why and leaves the file that was there.
    void failureKeepsOldFile_data()
    {
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<QString>("longText");
        QTest::addColumn<QString>("message");
        QTest::newRow("a text longer than a cell holds")
            << qint64(5000) << QString(32768, u'é') << "passa de 32767 caracteres";
        QTest::newRow("more rows than a sheet holds")
            << qint64(XlsxBook::kMaxRows) << QString() << "mais linhas do que uma planilha";
    }

    void failureKeepsOldFile()
    {
        QFETCH(qint64, rows);
        QFETCH(QString, longText);
        QFETCH(QString, message);
        const QString path = out(QStringLiteral("keep.xlsx"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // Rows made as they are read, the long text in the last.
        class Counted : public ReportRowSource
        {
        public:
            Counted(qint64 count, QString last) : m_count(count), m_last(std::move(last)) {}
            bool next() override { return ++m_row < m_count; }
            QVariant value(int) const override
            {
                return m_row + 1 == m_count && !m_last.isEmpty() ? QVariant(m_last)
                                                                 : QVariant(m_row);
            }
            int indexOf(const QString&) const override { return 0; }

        private:
            qint64 m_count, m_row = -1;
            QString m_last;
        } source(rows, longText);
        ReportDefinition d;
        d.code = QStringLiteral("limite");
        d.exportColumns = {column("N", "N", ReportValueType::Text, 10)};
        try {
            writeReportXlsx(d, {}, source, path);
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(message), qPrintable(e.text()));
        }
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        QCOMPARE(
            QDir(m_dir.path()).entryList({QStringLiteral("*keep*")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("keep.xlsx")});
    }

    // Sizes a zip without zip64 records cannot hold are refused: 0xFFFFFFFF in a size is
    // the mark that the true one is in such a record, so it is one too many.
    void zipRefusesWhatItCannotRecord_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::addColumn<bool>("refused");
        QTest::newRow("largest") << quint64(0xFFFFFFFE) << false;
        QTest::newRow("the zip64 mark") << quint64(0xFFFFFFFF) << true;
        QTest::newRow("4 GiB") << quint64(0x100000000) << true;
    }
    void zipRefusesWhatItCannotRecord()
    {
        QFETCH(quint64, size);
        QFETCH(bool, refused);
        // Takes every byte and forgets it: what is written matters here, not the bytes.
        class Sink : public QIODevice
        {
        protected:
            qint64 readData(char*, qint64) override { return -1; }
            qint64 writeData(const char*, qint64 n) override { return n; }
        } sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        ZipWriter zip(sink);
        zip.beginEntry("xl/worksheets/sheet1.xml");
        bool threw = false;
        try {
            zip.endEntry(0, size);
        } catch (const Error& e) {
            threw = true;
            QVERIFY2(e.text().contains(QStringLiteral("4 GB")), qPrintable(e.text()));
        }
        QCOMPARE(threw, refused);
    }

    // Blocks of every size, on one thread and on several: the joined stream inflates to
    // the input and its CRC is the input's.
    void blocksJoinIntoOneStream_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("one thread") << 1 << QList<int>{100000, 1, 0, 70000, 5};
        QTest::newRow("four threads, many blocks")
            << 4 << QList<int>{40000, 65536, 0, 1, 300000, 7, 32768, 32769, 200000, 3};
        QTest::newRow("nothing but the end") << 2 << QList<int>{};
    }

    void blocksJoinIntoOneStream()
    {
        QFETCH(int, threads);
        QFETCH(QList<int>, sizes);
        QByteArray input;
        std::string stream;
        {
            BlockDeflate deflate(
                2, threads, [&](QByteArrayView b) { stream.append(b.data(), size_t(b.size())); });
            uint32_t seed = 1;
            for (int i = 0; i <= sizes.size(); ++i) {
                std::string block = deflate.buffer();
                // Text that repeats with some noise, as a sheet's rows do.
                for (int n = 0; n < (i < sizes.size() ? sizes[i] : 12345); ++n) {
                    seed = seed * 1103515245 + 12345;
                    block += (seed >> 16) % 7 == 0 ? char('a' + (seed >> 20) % 26)
                                                   : "<c r=\"A1\">"[n % 10];
                }
                input.append(block.data(), qsizetype(block.size()));
                if (i < sizes.size())
                    deflate.push(std::move(block));
                else
                    deflate.finish(std::move(block));
            }
            QCOMPARE(deflate.size(), uint64_t(input.size()));
            QCOMPARE(deflate.crc(), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(input.data()),
                                                   uInt(input.size()))));
        }
        z_stream z{};
        QCOMPARE(inflateInit2(&z, -15), Z_OK);
        QByteArray back(input.size() + 1, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(stream.data());
        z.avail_in = uInt(stream.size());
        z.next_out = reinterpret_cast<Bytef*>(back.data());
        z.avail_out = uInt(back.size());
        QCOMPARE(inflate(&z, Z_FINISH), Z_STREAM_END);
        QCOMPARE(z.avail_in, 0u);
        back.resize(qsizetype(z.total_out));
        inflateEnd(&z);
        QCOMPARE(back, input);
    }
};

QTEST_GUILESS_MAIN(TstReportXlsx)
#include "tst_reportxlsx.moc"

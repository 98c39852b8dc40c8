// The PDF writer and the TrueType subsets it embeds, read back as a person would: qpdf's
// check of the file, pdftotext's words and their boxes (where each text was placed and how
// wide it is), pdffonts' list of embedded fonts, pdftoppm's picture of a page.

#include "pdfwriter.h"
#include "truetypesubset.h"

#include <QBuffer>
#include <QFile>
#include <QPainterPath>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QXmlStreamReader>
#include <QtTest>

using namespace adv;

namespace {

// DejaVu, as the reports use it, at a pixel size (in drawing units).
QRawFont dejaVu(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return QRawFont::fromFont(f);
}

// A text as a layout without shaping places it: glyph after glyph by their advances.
struct Line
{
    QList<quint32> glyphs;
    QList<QPointF> positions;
    double width = 0;
};

Line lay(const QRawFont& font, const QString& text)
{
    Line l;
    l.glyphs = font.glyphIndexesForString(text);
    for (const QPointF& a : font.advancesForGlyphIndexes(l.glyphs)) {
        l.positions.push_back(QPointF(l.width, 0));
        l.width += a.x();
    }
    return l;
}

void draw(PdfWriter& pdf, const QRawFont& font, QPointF at, const QString& text)
{
    const Line l = lay(font, text);
    pdf.drawGlyphs(font, at, {l.glyphs.constData(), size_t(l.glyphs.size())},
                   {l.positions.constData(), size_t(l.positions.size())}, text);
}

QByteArray run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        qFatal("%s did not finish", qPrintable(program));
    if (exitCode)
        *exitCode = p.exitCode();
    else if (p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return p.readAllStandardOutput() + p.readAllStandardError();
}

struct Word
{
    QString text;
    QRectF box; // points, from the page's top left
};

// pdftotext's words of one page with their boxes.
QList<Word> words(const QString& path, int page)
{
    const QByteArray html =
        run(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
             QStringLiteral("-l"), QString::number(page), path, QStringLiteral("-")});
    QList<Word> found;
    QXmlStreamReader xml(html);
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (xml.isStartElement() && xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            const QPointF from(a.value(QLatin1String("xMin")).toDouble(),
                               a.value(QLatin1String("yMin")).toDouble());
            const QPointF to(a.value(QLatin1String("xMax")).toDouble(),
                             a.value(QLatin1String("yMax")).toDouble());
            found.push_back({xml.readElementText(), QRectF(from, to)});
        }
    }
    return found;
}

// A page's grey levels, 72 dots per inch: a pixel is a point.
QImage picture(const QString& path, int page)
{
    const QByteArray pgm = run(QStringLiteral("pdftoppm"),
                               {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
                                QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                QString::number(page), path});
    return QImage::fromData(pgm, "PGM");
}

// A font file with its glyph offsets rewritten in the short form (which the faces
// installed here do not use): the loca table as halved 16-bit offsets, head saying so.
// Table checksums are not checked by the font loader and are left as they were.
QByteArray shortOffsets(const QByteArray& file)
{
    const auto u16 = [&](qsizetype at) {
        return quint32(uchar(file[at])) << 8 | uchar(file[at + 1]);
    };
    const auto u32 = [&](qsizetype at) { return u16(at) << 16 | u16(at + 2); };
    QByteArray out = file;
    const int tables = int(u16(4));
    qsizetype locaAt = 0, locaSize = 0, headAt = 0;
    for (int t = 0; t < tables; ++t) {
        const QByteArray tag = file.mid(12 + 16 * t, 4);
        if (tag == "loca") {
            locaAt = u32(12 + 16 * t + 8);
            locaSize = u32(12 + 16 * t + 12);
        } else if (tag == "head") {
            headAt = u32(12 + 16 * t + 8);
        }
    }
    // Written in place over the long table's first half; its length stays as it was, the
    // rest is ignored.
    for (qsizetype i = 0; i < locaSize / 4; ++i) {
        const quint32 half = u32(locaAt + 4 * i) / 2;
        out[locaAt + 2 * i] = char(half >> 8);
        out[locaAt + 2 * i + 1] = char(half);
    }
    out[headAt + 51] = 0;
    return out;
}

// The page of the tests: A4, drawn in units of 1/300 inch from a 12 mm margin.
constexpr double unit = 0.24;
const QPointF origin(34.08, 34.08);

QPointF onPage(QPointF units)
{
    return origin + units * unit;
}

} // namespace

class TstPdfWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString file(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // A subset keeps the outlines and advances of the glyphs asked for, composite glyphs
    // with their parts (ç, ã, í in DejaVu), at their own indexes, and nothing else.
    void subsetKeepsTheGlyphsUsed()
    {
        const QRawFont face = dejaVu(64);
        const QList<quint32> used = face.glyphIndexesForString(QStringLiteral("Açaí ção"));
        std::vector<bool> marks(65536);
        for (quint32 g : used)
            marks[g] = true;
        const QByteArray subset = subsetTrueType(face, marks);
        QRawFont cut(subset, 64, QFont::PreferNoHinting);
        QVERIFY(cut.isValid());
        for (quint32 g : used)
            QCOMPARE(cut.pathForGlyph(g), face.pathForGlyph(g));
        QCOMPARE(cut.advancesForGlyphIndexes(used), face.advancesForGlyphIndexes(used));
        const quint32 z = face.glyphIndexesForString(QStringLiteral("Z"))[0];
        QVERIFY(!face.pathForGlyph(z).isEmpty());
        QVERIFY(cut.pathForGlyph(z).isEmpty());
        QVERIFY(cut.fontTable("glyf").size() * 50 < face.fontTable("glyf").size());

        // The same from a face whose glyph offsets are in the short form (halved, 16 bits).
        const QRawFont shortForm(shortOffsets(subset), 64, QFont::PreferNoHinting);
        QVERIFY(shortForm.isValid());
        QCOMPARE(quint8(shortForm.fontTable("head")[51]), quint8(0));
        const QRawFont again(subsetTrueType(shortForm, marks), 64, QFont::PreferNoHinting);
        for (quint32 g : used)
            QCOMPARE(again.pathForGlyph(g), face.pathForGlyph(g));

        QVERIFY(subsetTrueType(QRawFont(), {}).isEmpty());
        // A face with CFF outlines has nothing to cut this way.
        const QRawFont cff(
            QStringLiteral("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"), 33);
        QVERIFY(cff.isValid());
        QVERIFY(subsetTrueType(cff, {true, true}).isEmpty());
    }

    // Texts in two faces and three sizes on two pages: the file passes qpdf's check, its
    // fonts are embedded subsets with a map to characters, and each word reads as written
    // where it was placed, as wide as the layout made it. Glyph codes that are a string's
    // delimiters or line ends ("E", "F", "y", "'" and "*" in DejaVu) come back whole.
    void textReadsBackWherePlaced()
    {
        const QRawFont text = dejaVu(33), small = dejaVu(29), bold = dejaVu(50, true);
        struct Placed
        {
            QRawFont font;
            QPointF at;
            QString text;
        };
        const QList<QList<Placed>> pages{{{bold, {700, 90}, QStringLiteral("Controle")},
                                          {text, {0, 140}, QStringLiteral("Açaí;")},
                                          {text, {400, 140}, QStringLiteral("Cia")},
                                          {text, {1800, 140}, QStringLiteral("1.234,56")},
                                          {small, {0, 400}, QStringLiteral("Ey'F*(\\)")},
                                          {text, {0, 500}, QStringLiteral("Período")}},
                                         {{small, {2000, 3180}, QStringLiteral("Página")}}};
        {
            QFile out(file(QStringLiteral("t.pdf")));
            QVERIFY(out.open(QIODevice::WriteOnly));
            PdfWriter pdf(out);
            pdf.setTitle(QStringLiteral("Relação de vendas"));
            pdf.setCreator(QStringLiteral("tst_pdfwriter"));
            for (const QList<Placed>& page : pages) {
                pdf.beginPage(QSizeF(595, 842), origin, unit);
                for (const Placed& p : page)
                    draw(pdf, p.font, p.at, p.text);
                pdf.drawLine(QPointF(0, 300), QPointF(2195, 300), 12);
                pdf.endPage();
            }
            QCOMPARE(pdf.pageCount(), 2);
            pdf.finish();
        }
        const QString path = file(QStringLiteral("t.pdf"));
        int exit = -1;
        const QByteArray check =
            run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &exit);
        QVERIFY2(exit == 0 && check.contains("No syntax or stream encoding errors"),
                 check.constData());
        const QByteArray info = run(QStringLiteral("pdfinfo"), {path});
        QVERIFY(info.contains("Pages:           2"));
        QVERIFY(info.contains("Page size:       595 x 842 pts (A4)"));
        QVERIFY(QString::fromUtf8(info).contains(QStringLiteral("Relação de vendas")));

        for (int p = 0; p < pages.size(); ++p) {
            QList<Word> got = words(path, p + 1);
            QCOMPARE(got.size(), pages[p].size());
            // In the order they were drawn (pdftotext gives its reading order).
            std::sort(got.begin(), got.end(), [&](const Word& a, const Word& b) {
                const auto at = [&](const Word& w) {
                    return std::find_if(pages[p].begin(), pages[p].end(),
                                        [&](const Placed& t) { return t.text == w.text; }) -
                           pages[p].begin();
                };
                return at(a) < at(b);
            });
            for (int i = 0; i < got.size(); ++i) {
                const Placed& want = pages[p][i];
                const Word& word = got[i];
                QCOMPARE(word.text, want.text);
                const QPointF start = onPage(want.at);
                const double width = lay(want.font, want.text).width * unit;
                QVERIFY2(std::abs(word.box.left() - start.x()) < 0.02 &&
                             std::abs(word.box.width() - width) < 0.02,
                         qPrintable(QStringLiteral("%1 at %2 wide %3, placed at %4 wide %5")
                                        .arg(want.text)
                                        .arg(word.box.left())
                                        .arg(word.box.width())
                                        .arg(start.x())
                                        .arg(width)));
                // The baseline lies between the box's top and bottom, nearer the bottom.
                QVERIFY(word.box.top() < start.y() && start.y() < word.box.bottom());
                QVERIFY(start.y() - word.box.top() > 2 * (word.box.bottom() - start.y()));
            }
        }

        const QByteArray fonts = run(QStringLiteral("pdffonts"), {path});
        const QList<QByteArray> lines = fonts.trimmed().split('\n').mid(2);
        QCOMPARE(lines.size(), 3); // one resource per face and size
        for (const QByteArray& line : lines) {
            QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+DejaVuSans(-Bold)? +CID "
                                                       "TrueType +Identity-H +yes yes yes"))
                         .match(QString::fromLatin1(line))
                         .hasMatch(),
                     line.constData());
        }

        // The line lies across the page 300 units down, the texts where they were put.
        const QImage page = picture(path, 1);
        QCOMPARE(page.size(), QSize(595, 842));
        const int lineY = qRound(onPage({0, 300}).y());
        QVERIFY(qGray(page.pixel(300, lineY)) < 100);
        QVERIFY(qGray(page.pixel(300, lineY + 4)) > 200 && qGray(page.pixel(300, lineY - 4)) > 200);
        const auto inked = [&](QRectF box) {
            for (int y = int(box.top()); y < box.bottom(); ++y)
                for (int x = int(box.left()); x < box.right(); ++x)
                    if (qGray(page.pixel(x, y)) < 128)
                        return true;
            return false;
        };
        const QList<Word> first = words(path, 1);
        QVERIFY(inked(std::find_if(first.begin(), first.end(), [](const Word& w) {
                          return w.text == QStringLiteral("Açaí;");
                      })->box));
        QVERIFY(!inked(QRectF(onPage({1000, 110}), QSizeF(50, 10)))); // between the words
    }

    // Glyphs placed apart from their advances (a layout's spacing, a fallback face's run)
    // are drawn where they were put, not where the previous glyph ends.
    void glyphsPlacedApartStayApart()
    {
        const QRawFont font = dejaVu(33);
        Line l = lay(font, QStringLiteral("AB"));
        l.positions[1].rx() += 400;
        {
            QFile out(file(QStringLiteral("apart.pdf")));
            QVERIFY(out.open(QIODevice::WriteOnly));
            PdfWriter pdf(out);
            pdf.beginPage(QSizeF(595, 842), origin, unit);
            pdf.drawGlyphs(font, QPointF(100, 100), {l.glyphs.constData(), 2},
                           {l.positions.constData(), 2}, QStringLiteral("AB"));
            pdf.finish(); // ends the page too
        }
        const QList<Word> got = words(file(QStringLiteral("apart.pdf")), 1);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].text, QStringLiteral("A"));
        QCOMPARE(got[1].text, QStringLiteral("B"));
        QVERIFY(std::abs(got[1].box.left() - onPage(QPointF(100, 0) + l.positions[1]).x()) < 0.02);
    }

    // A face without TrueType outlines is drawn as its outlines: the text shows, though a
    // reader cannot copy it, and no font is embedded for it.
    void cffFaceDrawnAsOutlines()
    {
        const QRawFont cff(
            QStringLiteral("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"), 50);
        QVERIFY(cff.isValid());
        {
            QFile out(file(QStringLiteral("cff.pdf")));
            QVERIFY(out.open(QIODevice::WriteOnly));
            PdfWriter pdf(out);
            pdf.beginPage(QSizeF(595, 842), origin, unit);
            draw(pdf, cff, QPointF(0, 100), QStringLiteral("HHHH"));
            pdf.finish();
        }
        const QString path = file(QStringLiteral("cff.pdf"));
        int exit = -1;
        run(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &exit);
        QCOMPARE(exit, 0);
        QCOMPARE(run(QStringLiteral("pdffonts"), {path}).trimmed().split('\n').size(), 2);
        const QImage page = picture(path, 1);
        const QPointF baseline = onPage({0, 100});
        int dark = 0;
        for (int y = int(baseline.y()) - 8; y < baseline.y(); ++y)
            for (int x = int(baseline.x()); x < baseline.x() + 40; ++x)
                dark += qGray(page.pixel(x, y)) < 128;
        QVERIFY2(dark > 20, qPrintable(QString::number(dark)));
    }

    // Texts shaped as the reports shape them read back as they were: a ligature ("fi", in
    // DejaVu) as its letters, and a character the face lacks as no other character, though
    // every such character is drawn with the same missing glyph.
    void shapedTextsReadBack()
    {
        const QStringList texts{QStringLiteral("filial"), QStringLiteral("A\u6F22B"),
                                QStringLiteral("C\u5B57D"), QStringLiteral("fim")};
        const QString path = file(QStringLiteral("shaped.pdf"));
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            PdfWriter pdf(out);
            pdf.beginPage(QSizeF(595, 842), origin, unit);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(33);
            for (qsizetype i = 0; i < texts.size(); ++i) {
                QTextLayout layout(texts[i], font);
                layout.beginLayout();
                layout.createLine();
                layout.endLayout();
                for (const QGlyphRun& r : layout.glyphRuns()) {
                    const QList<quint32> glyphs = r.glyphIndexes();
                    const QList<QPointF> at = r.positions();
                    pdf.drawGlyphs(r.rawFont(), QPointF(0, 200 * (i + 1)),
                                   {glyphs.constData(), size_t(glyphs.size())},
                                   {at.constData(), size_t(at.size())}, texts[i]);
                }
            }
            pdf.finish();
        }
        const QString got =
            QString::fromUtf8(run(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-raw"), path, QStringLiteral("-")}))
                .simplified();
        QVERIFY2(got.startsWith(QStringLiteral("filial A")), qPrintable(got));
        QVERIFY2(got.endsWith(QStringLiteral("fim")), qPrintable(got));
        QVERIFY2(!got.contains(QChar(0x6F22)) && !got.contains(QChar(0x5B57)), qPrintable(got));
    }
};

QTEST_MAIN(TstPdfWriter)
#include "tst_pdfwriter.moc"

#include "pdfwriter.h"

#include "truetypesubset.h"

#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QPainterPath>
#include <QRawFont>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <zlib.h>

namespace adv {

namespace {

// Object numbers fixed at the start: the page tree, the resources and the information
// are written at the end, but pages refer to the first two as they go.
constexpr int catalogObject = 1, pagesObject = 2, resourcesObject = 3, infoObject = 4;

void appendInt(std::string& s, long long v)
{
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    s.append(buf, end);
}

// A number in hundredths written as a decimal, without trailing zeros: page coordinates,
// sizes and widths need no more.
void appendHundredths(std::string& s, long long h)
{
    if (h < 0) {
        s += '-';
        h = -h;
    }
    appendInt(s, h / 100);
    if (const int f = int(h % 100)) {
        s += '.';
        s += char('0' + f / 10);
        if (f % 10)
            s += char('0' + f % 10);
    }
}

void appendNumber(std::string& s, double v)
{
    appendHundredths(s, std::llround(v * 100));
}

// A number written in full (the page's scale).
void appendExact(std::string& s, double v)
{
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6).ptr;
    std::string_view text(buf, size_t(end - buf));
    while (text.ends_with('0'))
        text.remove_suffix(1);
    if (text.ends_with('.'))
        text.remove_suffix(1);
    s += text;
}

void appendHex4(std::string& s, quint32 v)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        s += digits[(v >> shift) & 0xf];
}

// A text string of the information dictionary: UTF-16 with its byte order mark.
std::string textString(const QString& text)
{
    std::string s = "<FEFF";
    for (QChar c : text)
        appendHex4(s, c.unicode());
    return s + '>';
}

// A name made of letters, digits and hyphens only.
std::string pdfName(const QString& text)
{
    std::string s;
    for (QChar c : text)
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('-')))
            s += char(c.unicode());
    return s.empty() ? std::string("Font") : s;
}

quint32 u16(const QByteArray& b, qsizetype at)
{
    return at + 2 <= b.size() ? quint32(uchar(b[at])) << 8 | uchar(b[at + 1]) : 0;
}

double s16(const QByteArray& b, qsizetype at)
{
    return qint16(u16(b, at));
}

// zlib's deflate with its stream and output kept from one call to the next.
class Deflater
{
public:
    Deflater() { deflateInit(&m_z, Z_DEFAULT_COMPRESSION); }
    ~Deflater() { deflateEnd(&m_z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::string_view operator()(const char* data, size_t size)
    {
        deflateReset(&m_z);
        m_out.resize(deflateBound(&m_z, uLong(size)));
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_z.avail_in = uInt(size);
        m_z.next_out = reinterpret_cast<Bytef*>(m_out.data());
        m_z.avail_out = uInt(m_out.size());
        // The bound is enough for the whole input at once: this ends the stream.
        deflate(&m_z, Z_FINISH);
        return std::string_view(m_out.data(), m_z.total_out);
    }

private:
    z_stream m_z{};
    std::string m_out;
};

// A face embedded once for all its sizes.
struct Face
{
    QRawFont raw;
    bool trueType = false;
    std::vector<bool> used;    // by glyph index
    std::vector<QString> text; // what each glyph reads as, null when not known yet
};

// A font resource: a face at one size, its widths the layout's advances at that size.
struct Sized
{
    QRawFont raw;
    Face* face = nullptr;
    double size = 0;
    std::string name;            // of the resource: F1, F2...
    std::vector<double> advance; // by glyph index, NaN until met
    std::vector<bool> used;
};

} // namespace

struct PdfWriter::Private
{
    QIODevice& out;
    qint64 pos = 0;
    std::vector<qint64> offsets{0, 0, 0, 0, 0}; // by object number; object 0 is the free head
    std::vector<int> pages;
    QString title, creator;
    std::vector<std::unique_ptr<Face>> faces;
    std::vector<std::unique_ptr<Sized>> fonts;
    Sized* last = nullptr; // the font of the last call: texts come in runs of one font
    Deflater deflater;

    // The page being drawn.
    bool open = false;
    QSizeF pageSize;
    std::string content;
    bool inText = false, placed = false;
    const Sized* font = nullptr;
    long long x = 0, y = 0; // the text line's start, in hundredths
    double lineWidth = -1;

    explicit Private(QIODevice& o) : out(o) {}

    void write(std::string_view s)
    {
        out.write(s.data(), qint64(s.size()));
        pos += qint64(s.size());
    }
    int newObject()
    {
        offsets.push_back(0);
        return int(offsets.size()) - 1;
    }
    void startObject(int n)
    {
        offsets[size_t(n)] = pos;
        std::string s;
        appendInt(s, n);
        write(s + " 0 obj\n");
    }
    void object(int n, const std::string& body)
    {
        startObject(n);
        write(body);
        write("\nendobj\n");
    }
    // A stream object, deflated; `extra` goes into its dictionary.
    int stream(const char* data, size_t size, const std::string& extra = {})
    {
        const int n = newObject();
        const std::string_view packed = deflater(data, size);
        std::string head = "<< /Length ";
        appendInt(head, qint64(packed.size()));
        head += " /Filter /FlateDecode" + extra + " >>\nstream\n";
        startObject(n);
        write(head);
        write(packed);
        write("\nendstream\nendobj\n");
        return n;
    }

    Sized& sized(const QRawFont& raw);
    void mapText(Face& face, std::span<const quint32> glyphs, QStringView text);
    void beginText()
    {
        if (!inText) {
            content += "BT\n";
            inText = true;
            placed = false;
        }
    }
    void endText()
    {
        if (inText) {
            content += "ET\n";
            inText = false;
        }
    }
    void moveTo(QPointF at);
    void outlines(const Sized& s, QPointF origin, std::span<const quint32> glyphs,
                  std::span<const QPointF> positions);
    void writeFace(Face& face, std::string& fontList);
};

PdfWriter::PdfWriter(QIODevice& out) : d(std::make_unique<Private>(out))
{
    // The second line's bytes above 127 tell a reader the file is binary.
    d->write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

PdfWriter::~PdfWriter() = default;

void PdfWriter::setTitle(const QString& title)
{
    d->title = title;
}

void PdfWriter::setCreator(const QString& creator)
{
    d->creator = creator;
}

int PdfWriter::pageCount() const
{
    return int(d->pages.size());
}

void PdfWriter::beginPage(QSizeF size, QPointF origin, double unit)
{
    if (d->open)
        endPage();
    d->open = true;
    d->pageSize = size;
    d->content.clear();
    d->inText = false;
    d->font = nullptr;
    d->lineWidth = -1;
    // y downwards from the drawing area's top left; ends of lines squared.
    std::string& c = d->content;
    appendExact(c, unit);
    c += " 0 0 ";
    appendExact(c, -unit);
    c += ' ';
    appendExact(c, origin.x());
    c += ' ';
    appendExact(c, size.height() - origin.y());
    c += " cm\n2 J\n";
}

void PdfWriter::drawLine(QPointF from, QPointF to, double width)
{
    d->endText();
    std::string& c = d->content;
    if (width != d->lineWidth) {
        appendNumber(c, width);
        c += " w\n";
        d->lineWidth = width;
    }
    appendNumber(c, from.x());
    c += ' ';
    appendNumber(c, from.y());
    c += " m ";
    appendNumber(c, to.x());
    c += ' ';
    appendNumber(c, to.y());
    c += " l S\n";
}

Sized& PdfWriter::Private::sized(const QRawFont& raw)
{
    if (last && last->raw == raw)
        return *last;
    for (const auto& s : fonts)
        if (s->raw == raw)
            return *(last = s.get());
    // The same face at another size shares its embedded file: faces are told apart by
    // their head table, which holds the file's checksum and dates.
    const QByteArray head = raw.fontTable("head");
    Face* face = nullptr;
    for (const auto& f : faces)
        if (f->raw.fontTable("head") == head && f->raw.familyName() == raw.familyName() &&
            f->raw.styleName() == raw.styleName())
            face = f.get();
    if (!face) {
        auto f = std::make_unique<Face>();
        f->raw = raw;
        f->trueType = !raw.fontTable("glyf").isEmpty() && !raw.fontTable("loca").isEmpty();
        const size_t glyphs = u16(raw.fontTable("maxp"), 4);
        f->used.assign(glyphs, false);
        f->text.resize(glyphs);
        face = f.get();
        faces.push_back(std::move(f));
    }
    auto s = std::make_unique<Sized>();
    s->raw = raw;
    s->face = face;
    s->size = raw.pixelSize();
    s->name = 'F' + std::to_string(fonts.size() + 1);
    s->advance.assign(face->used.size(), std::nan(""));
    s->used.assign(face->used.size(), false);
    fonts.push_back(std::move(s));
    return *(last = fonts.back().get());
}

// What the glyphs read as, matched to the text's characters in order: a glyph that is a
// character's own glyph in the face reads as that character; one that is no character's
// (a ligature such as "fi") reads as the characters up to the next glyph's own. The missing glyph
// (0), drawn for any character the face lacks, reads as none of them.
void PdfWriter::Private::mapText(Face& face, std::span<const quint32> glyphs, QStringView text)
{
    bool known = true;
    for (quint32 g : glyphs)
        known = known && (g == 0 || !face.text[g].isNull());
    if (known)
        return;
    const QList<uint> chars = text.toUcs4();
    const auto one = [&](qsizetype k, qsizetype n) {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&chars[k]), n);
    };
    std::vector<quint32> own(size_t(chars.size()), 0);
    for (qsizetype k = 0; k < chars.size(); ++k) {
        const QList<quint32> mapped = face.raw.glyphIndexesForString(one(k, 1));
        if (mapped.size() == 1)
            own[size_t(k)] = mapped[0];
    }
    // Characters another face draws (a fallback's run, given the whole text) are passed
    // over on the way to a glyph's own character.
    qsizetype j = 0;
    for (size_t i = 0; i < glyphs.size() && j < chars.size(); ++i) {
        const quint32 g = glyphs[i];
        qsizetype from = j, k = j;
        while (k < chars.size() && own[size_t(k)] != g)
            ++k;
        if (k < chars.size()) {
            from = k++;
        } else {
            const bool lastGlyph = i + 1 == glyphs.size();
            for (k = j + 1; k < chars.size() && (lastGlyph || own[size_t(k)] != glyphs[i + 1]);)
                ++k;
        }
        if (g != 0 && g < face.text.size() && face.text[g].isNull())
            face.text[g] = one(from, k - from);
        j = k;
    }
}

// Puts the text line's start at `at`: the first time in a text object by its matrix (which
// turns the page's downward y back up for the glyphs), then by moves from the last start.
void PdfWriter::Private::moveTo(QPointF at)
{
    const long long nx = std::llround(at.x() * 100), ny = std::llround(at.y() * 100);
    if (!placed) {
        content += "1 0 0 -1 ";
        appendHundredths(content, nx);
        content += ' ';
        appendHundredths(content, ny);
        content += " Tm\n";
        placed = true;
    } else {
        appendHundredths(content, nx - x);
        content += ' ';
        appendHundredths(content, y - ny);
        content += " Td\n";
    }
    x = nx;
    y = ny;
}

void PdfWriter::drawGlyphs(const QRawFont& font, QPointF origin, std::span<const quint32> glyphs,
                           std::span<const QPointF> positions, QStringView text)
{
    const size_t n = std::min(glyphs.size(), positions.size());
    if (n == 0)
        return;
    Sized& s = d->sized(font);
    Face& face = *s.face;
    for (size_t i = 0; i < n; ++i)
        if (glyphs[i] >= face.used.size())
            return; // not a glyph of this face
    if (!face.trueType) {
        d->outlines(s, origin, glyphs.first(n), positions.first(n));
        return;
    }
    // Advances of glyphs met for the first time at this size.
    QList<quint32> fresh;
    for (size_t i = 0; i < n; ++i)
        if (std::isnan(s.advance[glyphs[i]]))
            fresh.push_back(glyphs[i]);
    if (!fresh.isEmpty()) {
        const QList<QPointF> advances = font.advancesForGlyphIndexes(fresh);
        for (qsizetype i = 0; i < fresh.size(); ++i)
            s.advance[fresh[i]] = advances.value(i).x();
    }
    d->mapText(face, glyphs.first(n), text);

    d->beginText();
    std::string& c = d->content;
    if (d->font != &s) {
        c += '/' + s.name + ' ';
        appendNumber(c, s.size);
        c += " Tf\n";
        d->font = &s;
    }
    // One string for the glyphs that follow each other by their advances; a glyph placed
    // elsewhere starts a new one.
    size_t i = 0;
    while (i < n) {
        const QPointF at = origin + positions[i];
        d->moveTo(at);
        c += '(';
        double next = at.x();
        size_t j = i;
        for (; j < n; ++j) {
            const QPointF p = origin + positions[j];
            if (j > i && (std::abs(p.x() - next) > 0.005 || std::abs(p.y() - at.y()) > 0.005))
                break;
            const quint32 g = glyphs[j];
            // Two bytes, big-endian; the string's own delimiters and line ends escaped.
            for (const char b : {char(g >> 8), char(g & 0xff)}) {
                if (b == '(' || b == ')' || b == '\\')
                    c += '\\';
                c += b == '\r'   ? std::string_view("\\r")
                     : b == '\n' ? std::string_view("\\n")
                                 : std::string_view(&b, 1);
            }
            s.used[g] = true;
            face.used[g] = true;
            next += s.advance[g];
        }
        c += ") Tj\n";
        i = j;
    }
}

void PdfWriter::Private::outlines(const Sized& s, QPointF origin, std::span<const quint32> glyphs,
                                  std::span<const QPointF> positions)
{
    endText();
    std::string& c = content;
    const auto point = [&](const QPainterPath::Element& e) {
        appendNumber(c, e.x);
        c += ' ';
        appendNumber(c, e.y);
        c += ' ';
    };
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const QPainterPath path = s.raw.pathForGlyph(glyphs[i]).translated(origin + positions[i]);
        if (path.isEmpty())
            continue;
        for (int e = 0; e < path.elementCount(); ++e) {
            const QPainterPath::Element& el = path.elementAt(e);
            point(el);
            if (el.type == QPainterPath::MoveToElement)
                c += "m\n";
            else if (el.type == QPainterPath::LineToElement)
                c += "l\n";
            else if (el.type == QPainterPath::CurveToElement && e + 2 < path.elementCount()) {
                point(path.elementAt(e + 1));
                point(path.elementAt(e + 2));
                c += "c\n";
                e += 2;
            }
        }
        c += "f\n";
    }
}

void PdfWriter::endPage()
{
    if (!d->open)
        return;
    d->endText();
    d->open = false;
    const int contents = d->stream(d->content.data(), d->content.size());
    const int page = d->newObject();
    std::string s = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    appendNumber(s, d->pageSize.width());
    s += ' ';
    appendNumber(s, d->pageSize.height());
    s += "] /Resources 3 0 R /Contents ";
    appendInt(s, contents);
    s += " 0 R >>";
    d->object(page, s);
    d->pages.push_back(page);
}

// The embedded subset, its descriptor and its map to characters, shared by the face's
// sizes; then one font resource per size, with its widths.
void PdfWriter::Private::writeFace(Face& face, std::string& fontList)
{
    if (!face.trueType || std::find(face.used.begin(), face.used.end(), true) == face.used.end())
        return;
    const QRawFont& raw = face.raw;
    const QByteArray head = raw.fontTable("head"), hhea = raw.fontTable("hhea"),
                     os2 = raw.fontTable("OS/2"), post = raw.fontTable("post");
    const double unitsPerEm = std::max(1u, u16(head, 18));
    const auto scaled = [&](double v) {
        std::string s;
        appendInt(s, std::llround(v * 1000 / unitsPerEm));
        return s;
    };
    // A subset's name starts with six capitals of its own.
    size_t hash = qHash(head);
    for (size_t g = 0; g < face.used.size(); ++g)
        if (face.used[g])
            hash = hash * 31 + g;
    std::string name;
    for (int i = 0; i < 6; ++i, hash /= 26)
        name += char('A' + hash % 26);
    const QString style = raw.styleName();
    name += '+' + pdfName(raw.familyName());
    if (!style.isEmpty() && style != QLatin1String("Regular") && style != QLatin1String("Book"))
        name += '-' + pdfName(style);

    int file = 0;
    const QByteArray subset = subsetTrueType(raw, face.used);
    if (!subset.isEmpty()) {
        std::string length1 = " /Length1 ";
        appendInt(length1, subset.size());
        file = stream(subset.constData(), size_t(subset.size()), length1);
    }

    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                       "def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<size_t> mapped;
    for (size_t g = 0; g < face.text.size(); ++g)
        if (face.used[g] && !face.text[g].isEmpty())
            mapped.push_back(g);
    for (size_t at = 0; at < mapped.size(); at += 100) {
        const size_t count = std::min<size_t>(100, mapped.size() - at);
        appendInt(cmap, qint64(count));
        cmap += " beginbfchar\n";
        for (size_t k = at; k < at + count; ++k) {
            cmap += '<';
            appendHex4(cmap, quint32(mapped[k]));
            cmap += "> <";
            for (QChar ch : face.text[mapped[k]])
                appendHex4(cmap, ch.unicode());
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    const int toUnicode = stream(cmap.data(), cmap.size());

    const int descriptor = newObject();
    const bool italic = raw.style() != QFont::StyleNormal;
    std::string fd = "<< /Type /FontDescriptor /FontName /" + name + " /Flags ";
    appendInt(fd, italic ? 32 + 64 : 32);
    fd += " /FontBBox [" + scaled(s16(head, 36)) + ' ' + scaled(s16(head, 38)) + ' ' +
          scaled(s16(head, 40)) + ' ' + scaled(s16(head, 42)) + "] /ItalicAngle ";
    appendNumber(fd, post.size() >= 8 ? s16(post, 4) + u16(post, 6) / 65536.0 : 0);
    fd += " /Ascent " + scaled(s16(hhea, 4)) + " /Descent " + scaled(s16(hhea, 6)) +
          " /CapHeight " +
          scaled(u16(os2, 0) >= 2 && os2.size() >= 90 ? s16(os2, 88) : s16(hhea, 4)) + " /StemV " +
          (raw.weight() >= QFont::Bold ? "120" : "80");
    if (file) {
        fd += " /FontFile2 ";
        appendInt(fd, file);
        fd += " 0 R";
    }
    object(descriptor, fd + " >>");

    for (const auto& s : fonts) {
        if (s->face != &face)
            continue;
        std::string widths;
        for (size_t g = 0; g < s->used.size(); ++g) {
            if (!s->used[g])
                continue;
            appendInt(widths, qint64(g));
            widths += " [";
            for (; g < s->used.size() && s->used[g]; ++g) {
                appendNumber(widths, s->advance[g] * 1000 / s->size);
                widths += ' ';
            }
            widths.back() = ']';
            widths += ' ';
        }
        const int cid = newObject();
        std::string cidFont = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                              " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                              "/Supplement 0 >> /FontDescriptor ";
        appendInt(cidFont, descriptor);
        cidFont += " 0 R /CIDToGIDMap /Identity /W [" + widths + "] >>";
        object(cid, cidFont);
        const int type0 = newObject();
        std::string type0Font = "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                                " /Encoding /Identity-H /DescendantFonts [";
        appendInt(type0Font, cid);
        type0Font += " 0 R] /ToUnicode ";
        appendInt(type0Font, toUnicode);
        type0Font += " 0 R >>";
        object(type0, type0Font);
        fontList += " /" + s->name + ' ';
        appendInt(fontList, type0);
        fontList += " 0 R";
    }
}

void PdfWriter::finish()
{
    endPage();
    std::string fontList;
    for (const auto& face : d->faces)
        d->writeFace(*face, fontList);
    d->object(resourcesObject, "<< /ProcSet [/PDF /Text] /Font <<" + fontList + " >> >>");
    std::string kids;
    for (int p : d->pages) {
        appendInt(kids, p);
        kids += " 0 R ";
    }
    std::string pages = "<< /Type /Pages /Count ";
    appendInt(pages, qint64(d->pages.size()));
    d->object(pagesObject, pages + " /Kids [" + kids + "] >>");
    d->object(catalogObject, "<< /Type /Catalog /Pages 2 0 R >>");

    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc() / 60;
    const QString date = now.toString(QStringLiteral("yyyyMMddHHmmss")) +
                         (offset < 0 ? u'-' : u'+') +
                         QStringLiteral("%1'%2'")
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    std::string info = "<< /CreationDate (D:" + date.toStdString() + ')';
    if (!d->title.isEmpty())
        info += " /Title " + textString(d->title);
    if (!d->creator.isEmpty())
        info += " /Creator " + textString(d->creator) + " /Producer " + textString(d->creator);
    d->object(infoObject, info + " >>");

    const qint64 xref = d->pos;
    std::string table = "xref\n0 ";
    appendInt(table, qint64(d->offsets.size()));
    table += "\n0000000000 65535 f \n";
    for (size_t n = 1; n < d->offsets.size(); ++n) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n",
                      static_cast<long long>(d->offsets[n]));
        table += entry;
    }
    table += "trailer\n<< /Size ";
    appendInt(table, qint64(d->offsets.size()));
    table += " /Root 1 0 R /Info 4 0 R >>\nstartxref\n";
    appendInt(table, xref);
    table += "\n%%EOF\n";
    d->write(table);
}

} // namespace adv

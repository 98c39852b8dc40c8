/*
 * Streams one worksheet into a zip package and adds the parts that describe it. The constructor
 * writes the fixed parts, and the first beginRow opens the sheet's entry, writes its start with
 * blank space for the extent and sets up the compressor. After that beginRow, text and number only
 * append XML to m_buffer, which flush hands over in large blocks. Styles get their final numbers
 * when a cell first uses them, so close can write the styles part only after the sheet. close also
 * fills in the extent, joins the two checksums and ends the zip.
 */
#include "xlsxbook.h"

#include "blockdeflate.h"
#include "errors.h"
#include "zipwriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <thread>

namespace adv {

namespace {

// Deflate's fast levels compress the sheet's repetitive XML in half the time of the
// default level, for a file some 7 % larger.
constexpr int kLevel = 3;
// Size from which flush hands the buffer to the compressor. The buffer is reserved 64 KiB larger,
// because the check comes after a cell is appended and the last one usually runs past the mark.
constexpr size_t kBlock = 512 * 1024;
// The widest extent the sheet can have, so its placeholder is long enough.
constexpr std::string_view kLargestExtent = "A1:XFD1048576";
// Starts inside a font element and closes it: close() puts <font> before it for the plain font and
// <font><b/> for the bold one.
constexpr std::string_view kDefaultFont =
    "<sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
    "<scheme val=\"minor\"/></font>";
// A column given exactly this width is written without customWidth.
constexpr double kDefaultWidth = 8.43;

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Declares the type of the parts by path, including those that close() adds later. A part added to
// the package needs its Override here, or it counts as plain XML.
const char kContentTypes[] =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "<Override PartName=\"/xl/theme/theme1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";

const char kPackageRelations[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"xl/workbook.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
    "core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";

// The rId1 here is what the sheet element in workbook.xml, written by close(), refers to; the two
// must stay equal.
const char kWorkbookRelations[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
    "Target=\"theme/theme1.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

// Stops inside the ref attribute of the dimension. The extent, its closing quote and the end of
// the tag follow in the space that beginRow leaves.
const char kSheetStart[] =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<dimension ref=\"";

const char kSheetEnd[] = "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                         "header=\"0.3\" footer=\"0.3\"/></worksheet>";

QByteArray xmlPart(std::string_view body)
{
    return QByteArray(kXmlDeclaration) + QByteArray(body.data(), qsizetype(body.size()));
}

// The entity of a character that is markup in XML text, else none.
const char* entity(char c)
{
    return c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
}

// Text for XML, and the quote too inside attributes.
QByteArray escaped(const QString& text, bool attribute)
{
    QByteArray out;
    // Going byte by byte is enough: the markup characters are ASCII, and no byte of a longer UTF-8
    // sequence is below 0x80.
    for (const char c : text.toUtf8()) {
        if (const char* e = entity(c))
            out += e;
        else if (c == '"' && attribute)
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

void appendInteger(std::string& out, long long v)
{
    // A long long takes at most 20 characters with its sign, so to_chars cannot run out of room.
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, v);
    out.append(b, size_t(r.ptr - b));
}

// As printf's %.16G writes it in the C locale, whatever the process's locale.
void appendDouble(std::string& out, double v)
{
    // Whole numbers below 1e16 have at most 16 digits, so the integer form equals the %.16G one
    // and skips the slower conversion. 1e16 itself takes the general path and gives 1E+16.
    // Negative zero needs its own case, since the cast to an integer would drop the sign.
    if (v == std::trunc(v) && std::fabs(v) < 1e16) {
        if (v == 0 && std::signbit(v))
            out += "-0";
        else
            appendInteger(out, static_cast<long long>(v));
        return;
    }
    char b[40];
    // Sixteen significant digits with sign, point and exponent stay well under 40 characters.
    // to_chars writes a small e, inf and nan, hence the upper-casing below.
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 16);
    for (char* p = b; p != r.ptr; ++p)
        out += char(std::toupper(static_cast<unsigned char>(*p)));
}

// Looks at the first four characters only; what follows them is for the caller to check.
bool hex4(std::string_view s)
{
    return s.size() >= 4 && std::all_of(s.begin(), s.begin() + 4, [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// The end of the UTF-8 sequence that starts at text[i] (a byte from 0x80), and its code
// point; 0 when the bytes from i on are not one (then `end` is past the longest start of
// one they make, which counts as one broken character).
char32_t utf8Sequence(std::string_view text, size_t i, size_t& end)
{
    // For example E2 82 AC: the first byte gives need 2 and cp 2, the next makes cp 0x82, the last
    // 0x20AC, the euro sign. The result of a full sequence is at least 0x80, so 0 is free to mean
    // failure.
    const auto c = static_cast<unsigned char>(text[i]);
    size_t need = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF; // what the next byte may be
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        cp = c & 0x0F;
        low = c == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = c == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        cp = c & 0x07;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF; // up to U+10FFFF
    }
    // A byte that can start no sequence (0x80 to 0xC1, 0xF5 and up) leaves need at 0, so the loop
    // is skipped and just that byte counts as broken.
    end = i + 1;
    size_t got = 0;
    for (; got < need && end < text.size(); ++got, ++end) {
        const auto b = static_cast<unsigned char>(text[end]);
        if (b < low || b > high)
            break;
        cp = cp << 6 | (b & 0x3F);
        // Only the second byte of a sequence has a narrowed range; from the third on the full 0x80
        // to 0xBF applies.
        low = 0x80;
        high = 0xBF;
    }
    return need && got == need ? cp : 0;
}

// Cell text for the sheet: markup escaped, characters XML cannot hold (controls, U+FFFE,
// U+FFFF) written as the spreadsheet's _xHHHH_, an underscore that would read as the
// start of one written as _x005F_ so the text comes back as it was, and bytes that are
// not UTF-8 (a database file may hold them) as U+FFFD, as a text read from them shows.
void appendCellText(std::string& out, std::string_view text)
{
    // Marks the bytes that cannot simply be copied, built once on the first call. Tab and line
    // feed pass as they are; a carriage return is escaped, since an XML parser would turn it into
    // a line feed.
    static const auto special = [] {
        std::array<bool, 256> s{};
        for (int c = 0; c < 32; ++c)
            s[size_t(c)] = c != '\t' && c != '\n';
        for (int c = 0x80; c < 0x100; ++c)
            s[size_t(c)] = true;
        s['&'] = s['<'] = s['>'] = s['_'] = true;
        return s;
    }();
    // Start of the text not yet copied. Plain bytes only extend the run, which is appended in one
    // piece when a byte needs replacing and once more at the end.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!special[c])
            continue;
        if (c >= 0x80) {
            size_t end = 0;
            const char32_t cp = utf8Sequence(text, i, end);
            if (cp && cp != 0xFFFE && cp != 0xFFFF) { // a character XML takes as it is
                // The character stays in the run; i goes to its last byte because the loop adds
                // one.
                i = end - 1;
                continue;
            }
            out.append(text.data() + run, i - run);
            out += cp ? (cp == 0xFFFE ? "_xFFFE_" : "_xFFFF_") : "\xEF\xBF\xBD";
            // The run restarts after the broken or forbidden sequence. A sequence cut short, such
            // as E2 82 at the end of the text, thus gives one U+FFFD, not two.
            run = end;
            i = end - 1;
            continue;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
        if (const char* e = entity(char(c))) {
            out += e;
        } else if (c == '_') {
            // The text _x0041_ would be read back as A. Its first underscore becomes _x005F_,
            // giving _x005F_x0041_, while an underscore not followed by x, four hex digits and
            // another underscore stays as it is.
            const std::string_view rest = text.substr(i + 1);
            out += rest.size() >= 6 && rest[0] == 'x' && hex4(rest.substr(1)) && rest[5] == '_'
                       ? "_x005F_"
                       : "_";
        } else {
            // Only control characters below 32 get here, so two digits after 00 suffice: a
            // carriage return (13) gives _x000D_.
            static const char digits[] = "0123456789ABCDEF";
            out += "_x00";
            out += digits[c >> 4];
            out += digits[c & 15];
            out += '_';
        }
    }
    out.append(text.data() + run, text.size() - run);
}

// UTF-16 units, as a spreadsheet counts a text's length.
size_t utf16Length(std::string_view utf8)
{
    // Each byte that does not continue a sequence counts one unit, and a lead byte from 0xF0 one
    // more, as its character needs a surrogate pair. An a, an é and an emoji take 7 bytes and
    // count 1 + 1 + 2 = 4.
    size_t n = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        n += (b & 0xC0) != 0x80;
        n += b >= 0xF0;
    }
    return n;
}

bool isSpace(char c)
{
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed;
    // unlike std::isspace it does not depend on the locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
long long civilDays(int y, int m, int d)
{
    // Years are counted from March, so that a leap day is the last day of its year and the month
    // formula needs no leap case. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Rounds down for negative years too, as plain division would round toward zero and make yoe
    // negative.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::string columnName(int column)
{
    // Letters are digits from 1 to 26 with no zero, hence the minus one at each step. Column 25
    // gives Z; column 27 starts with c = 28, which gives B, then c = 1, which gives A: AB.
    std::string name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), char('A' + (c - 1) % 26));
    return name;
}

[[noreturn]] void refuse(const QString& what)
{
    throw Error(what);
}

int workerThreads()
{
    // hardware_concurrency may return 0 when the count is unknown, which ends as one thread.
    // Otherwise a core is left for the thread that formats the cells: 4 cores give 3 workers, 16
    // give the limit of 4.
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u));
}

} // namespace

// An empty name becomes Sheet1. The name is checked before the ZipWriter is made, so a refused one
// leaves the device untouched.
XlsxBook::XlsxBook(QIODevice& device, const QString& sheetName)
    : m_device(device), m_name(sheetName.isEmpty() ? QStringLiteral("Sheet1") : sheetName)
{
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    if (m_name.size() > 31 || m_name.startsWith(u'\'') || m_name.endsWith(u'\'') ||
        std::any_of(m_name.begin(), m_name.end(),
                    [](QChar c) { return forbidden.contains(c) || c.unicode() < 32; }))
        refuse(QCoreApplication::translate("xlsxbook", "o nome da folha \"%1\" não é aceito.")
                   .arg(m_name));
    // Style 0 has its xf number from the start, so it never enters m_xfStyles; close() writes its
    // xf element by hand as the first one.
    m_styles.push_back(Style{false, {}, 0});
    m_zip = std::make_unique<ZipWriter>(m_device);
    m_zip->addFile("[Content_Types].xml", xmlPart(kContentTypes));
    m_zip->addFile("_rels/.rels", xmlPart(kPackageRelations));
    m_zip->addFile("xl/_rels/workbook.xml.rels", xmlPart(kWorkbookRelations));
}

// Defined here because ZipWriter and BlockDeflate are incomplete types in the header. It does not
// call close(), and without that the package has no zip directory.
XlsxBook::~XlsxBook() = default;

// The number returned is an index into m_styles, not the one written in the sheet; xf() translates
// it at the first use. Equal styles made twice are merged there.
int XlsxBook::boldStyle()
{
    m_styles.push_back(Style{true, {}, -1});
    return int(m_styles.size() - 1);
}

int XlsxBook::numberFormatStyle(const QByteArray& formatCode)
{
    m_styles.push_back(Style{false, formatCode, -1});
    return int(m_styles.size() - 1);
}

// Widths are only collected here. The first beginRow writes them, because cols has to come before
// the sheet's rows.
void XlsxBook::setColumnWidth(int column, double width)
{
    if (column < 0 || column >= kMaxColumns)
        refuse(QCoreApplication::translate("xlsxbook", "uma planilha tem no máximo %1 colunas.")
                   .arg(kMaxColumns));
    m_widths.emplace_back(column, width);
}

// Gives the style its number in the styles part at its first use. If styles 1 and 2 are both bold,
// using 1 stores it and returns 1, and using 2 finds the same look at i = 0 and also returns 1.
// The i + 1 leaves 0 to the default style.
int XlsxBook::xf(int style)
{
    Style& s = m_styles[size_t(style)];
    if (s.xf >= 0)
        return s.xf;
    for (size_t i = 0; i < m_xfStyles.size(); ++i) {
        const Style& given = m_styles[size_t(m_xfStyles[i])];
        if (given.bold == s.bold && given.format == s.format)
            return s.xf = int(i + 1);
    }
    m_xfStyles.push_back(style);
    return s.xf = int(m_xfStyles.size());
}

// Only notes the row; its element is opened by the first cell, so a row without cells leaves
// nothing in the sheet. The first call also starts the sheet's entry.
void XlsxBook::beginRow(uint32_t row)
{
    if (row >= kMaxRows)
        refuse(QCoreApplication::translate("xlsxbook", "uma planilha tem no máximo %1 linhas.")
                   .arg(kMaxRows));
    if (!m_started) {
        // The sheet's start goes out as a stored block, its extent a placeholder filled
        // in at close; the rest is deflated.
        m_started = true;
        m_zip->beginEntry("xl/worksheets/sheet1.xml");
        m_head = std::string(kXmlDeclaration) + kSheetStart;
        // Room for the longest extent (13 characters) and three more: the closing quote and the
        // two characters that end the tag.
        m_head.append(kLargestExtent.size() + 3, ' ');
        const auto length = uint16_t(m_head.size());
        // Header of a stored deflate block: a zero byte for not last and not compressed, then the
        // length and its complement, low byte first. Being stored, the text can later be replaced
        // in place, provided its length stays the same.
        const char stored[5] = {0, char(length & 0xFF), char(length >> 8), char(~length & 0xFF),
                                char((~length >> 8) & 0xFF)};
        m_zip->writeDeflated(QByteArrayView(stored, 5));
        // Taken after the five header bytes, so that close() overwrites the text alone.
        m_headOffset = m_zip->position();
        m_zip->writeDeflated(QByteArrayView(m_head.data(), qsizetype(m_head.size())));
        m_deflate = std::make_unique<BlockDeflate>(
            kLevel, workerThreads(), [this](QByteArrayView b) { m_zip->writeDeflated(b); });
        m_buffer.reserve(kBlock + 65536);
        m_buffer += "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                    "<sheetFormatPr defaultRowHeight=\"15\"/>";
        std::sort(m_widths.begin(), m_widths.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        if (!m_widths.empty()) {
            m_buffer += "<cols>";
            // A width of 10 is 70 pixels, 75 with padding; 75 / 7 * 256 cut to 2742 and divided by
            // 256 gives 10.7109375. Below 1 the padding shrinks along with the width, at 12 pixels
            // a unit, which meets the other formula at width 1.
            for (const auto& [column, width] : m_widths) {
                // Characters of the default font's digits, in its pixels and back, as a
                // spreadsheet stores them: 7 pixels a digit and 5 of padding.
                const double shown =
                    width <= 0 ? 0
                    : width < 1
                        ? double(uint16_t(uint16_t(width * 12 + 0.5) / 7.0 * 256.0)) / 256.0
                        : double(uint16_t((uint16_t(width * 7 + 0.5) + 5) / 7.0 * 256.0)) / 256.0;
                m_buffer += "<col min=\"";
                appendInteger(m_buffer, column + 1);
                m_buffer += "\" max=\"";
                appendInteger(m_buffer, column + 1);
                m_buffer += "\" width=\"";
                appendDouble(m_buffer, shown);
                // Compares the width as the caller gave it, not the converted one.
                m_buffer += width != kDefaultWidth ? "\" customWidth=\"1\"/>" : "\"/>";
            }
            m_buffer += "</cols>";
        }
    }
    if (m_rowOpen)
        m_buffer += "</row>";
    // The new row counts as closed until cellStart writes its first cell.
    m_rowOpen = false;
    m_row = row;
    m_rowNumber.clear();
    appendInteger(m_rowNumber, row + 1);
    flush();
}

// Leaves the c element open after its last attribute, so the caller must add the rest of the tag.
// Column 1 of row 0 in a first-used bold style gives <c r="B1" s="1".
void XlsxBook::cellStart(int column, int style)
{
    if (column < 0 || column >= kMaxColumns)
        refuse(QCoreApplication::translate("xlsxbook", "uma planilha tem no máximo %1 colunas.")
                   .arg(kMaxColumns));
    if (!m_rowOpen) {
        if (!m_dataOpen)
            m_buffer += "<sheetData>";
        m_dataOpen = m_rowOpen = true;
        m_buffer += "<row r=\"";
        m_buffer += m_rowNumber;
        m_buffer += "\">";
        // Rows come in rising order, so the last one opened is the largest; rows without cells do
        // not stretch the extent.
        m_lastRow = m_row;
    }
    // Names are made once, up to the rightmost column used, and then reused for each row.
    while (int(m_columnNames.size()) <= column)
        m_columnNames.push_back(columnName(int(m_columnNames.size())));
    m_lastColumn = std::max(m_lastColumn, column);
    m_buffer += "<c r=\"";
    m_buffer += m_columnNames[size_t(column)];
    m_buffer += m_rowNumber;
    // Number 0 is the default, which a cell has when it carries no s attribute.
    if (const int x = xf(style)) {
        m_buffer += "\" s=\"";
        appendInteger(m_buffer, x);
    }
    m_buffer += '"';
}

void XlsxBook::text(int column, std::string_view utf8, int style)
{
    if (utf8.empty()) {
        // A blank cell keeps its style; without one there is nothing to write.
        if (style != 0 && xf(style) != 0) {
            cellStart(column, style);
            m_buffer += "/>";
        }
        return;
    }
    // A text never has more UTF-16 units than bytes, so short ones skip the count. 20000 times é
    // is 40000 bytes but 20000 units, and is accepted.
    if (utf8.size() > 32767 && utf16Length(utf8) > 32767)
        refuse(QCoreApplication::translate("xlsxbook",
                                           "o texto da célula %1%2 passa de 32767 caracteres, o "
                                           "limite de uma célula.")
                   .arg(QString::fromStdString(columnName(column)),
                        QString::fromStdString(m_rowNumber)));
    cellStart(column, style);
    // Without xml:space a reader may drop blanks at either end of the text. The text is not empty
    // here, so front and back exist.
    m_buffer += isSpace(utf8.front()) || isSpace(utf8.back())
                    ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                    : " t=\"inlineStr\"><is><t>";
    appendCellText(m_buffer, utf8);
    m_buffer += "</t></is></c>";
    flush();
}

void XlsxBook::number(int column, double value, int style)
{
    if (!std::isfinite(value)) {
        // A spreadsheet has no infinite number: the value is shown as text.
        std::string shown;
        appendDouble(shown, value);
        // The text is INF, -INF or a form of NAN, and goes out in the default style: the caller's
        // style is dropped.
        text(column, shown, 0);
        return;
    }
    cellStart(column, style);
    m_buffer += "><v>";
    appendDouble(m_buffer, value);
    m_buffer += "</v></c>";
    flush();
}

// Needs the compressor that the first beginRow makes. A block may end anywhere in the XML, since
// the blocks join into one stream of bytes. The buffer is moved away, so another is taken from the
// compressor before anything is appended.
void XlsxBook::flush()
{
    if (m_buffer.size() < kBlock)
        return;
    m_deflate->push(std::move(m_buffer));
    m_buffer = m_deflate->buffer();
    m_buffer.reserve(kBlock + 65536);
}

// The parts of the date are not checked. 01/01/1900 is 2 days after 30/12/1899 and becomes 1;
// 28/02/1900 goes from 60 to 59; 01/03/1900 stays 61, so 60 is left to the false day. The time is
// the fraction: 18:00 adds 0.75.
std::optional<double> XlsxBook::serialDate(int year, int month, int day, int hour, int minute,
                                           double second)
{
    if (year < 1900)
        return std::nullopt;
    long long days = civilDays(year, month, day) - civilDays(1899, 12, 30);
    if (days < 61) // before 01/03/1900: the spreadsheet counts a 29/02/1900 that never was
        --days;
    return double(days) + (hour * 60 * 60 + minute * 60 + second) / (24 * 60 * 60.0);
}

void XlsxBook::close()
{
    // A book without rows still needs its sheet entry and a compressor to finish, and beginRow
    // makes both.
    if (!m_started)
        beginRow(0);
    if (m_rowOpen)
        m_buffer += "</row>";
    m_buffer += m_dataOpen ? "</sheetData>" : "<sheetData/>";
    m_buffer += kSheetEnd;
    // Must come before crc() and size() are read, as the last of the sheet goes in here.
    m_deflate->finish(std::move(m_buffer));

    // Starts at A1 whatever the first cell used is. With the last column 2 and last row 9 it is
    // A1:C10; with no cells, or only the first one, it stays A1.
    std::string extent = "A1";
    if (m_lastColumn >= 0 && (m_lastColumn > 0 || m_lastRow > 0))
        extent += ':' + columnName(m_lastColumn) + std::to_string(m_lastRow + 1);
    std::string head = std::string(kXmlDeclaration) + kSheetStart + extent + '"';
    // Pads to the exact length of the placeholder, as the stored block already states it. A1:C10
    // is 7 characters short of the longest extent, so 7 spaces go between the quote and the end of
    // the tag, where XML allows them.
    head.append(m_head.size() - head.size() - 2, ' ');
    head += "/>";
    m_zip->overwrite(m_headOffset, QByteArrayView(head.data(), qsizetype(head.size())));
    // The head went to the zip without passing through the compressor, and its text has just
    // changed, so its checksum is made here. crc32_combine then gives that of head and rest
    // together from the length of the rest, without reading it again.
    const auto headCrc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), uInt(head.size()));
    m_zip->endEntry(uint32_t(crc32_combine(headCrc, m_deflate->crc(), z_off_t(m_deflate->size()))),
                    head.size() + m_deflate->size());
    m_deflate.reset();

    m_zip->addFile(
        "xl/workbook.xml",
        xmlPart("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships\"><fileVersion appName=\"xl\" lastEdited=\"4\" "
                "lowestEdited=\"4\" rupBuild=\"4505\"/><workbookPr "
                "defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"240\" "
                "yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews>"
                "<sheets><sheet name=\"" +
                escaped(m_name, true).toStdString() +
                "\" sheetId=\"1\" r:id=\"rId1\"/></sheets><calcPr calcId=\"124519\" "
                "fullCalcOnLoad=\"1\"/></workbook>"));
    // Comes from the program's Qt resources; if it cannot be opened, the throw leaves the package
    // without its directory.
    QFile theme(QStringLiteral(":/xlsx/theme1.xml"));
    if (!theme.open(QIODevice::ReadOnly))
        throw Error(theme.errorString());
    m_zip->addFile("xl/theme/theme1.xml", theme.readAll());

    // Styles in the order the cells first used them; number formats of their own from 164.
    std::string numFmts, xfs;
    std::vector<QByteArray> formats;
    bool bold = false;
    // Element i of m_xfStyles becomes xf i + 1, the number the cells carry, so this order must not
    // change.
    for (const int style : m_xfStyles) {
        const Style& s = m_styles[size_t(style)];
        bold = bold || s.bold;
        int id = 0;
        if (!s.format.isEmpty()) {
            auto found = std::find(formats.begin(), formats.end(), s.format);
            if (found == formats.end()) {
                formats.push_back(s.format);
                // The format has just been added, so the first one gets 163 + 1 = 164, the same
                // number that id works out from its position below.
                numFmts += "<numFmt numFmtId=\"" + std::to_string(163 + formats.size()) +
                           "\" formatCode=\"" +
                           escaped(QString::fromUtf8(s.format), true).toStdString() + "\"/>";
                found = formats.end() - 1;
            }
            id = int(164 + (found - formats.begin()));
        }
        // Font 1 exists only when some style used is bold, which the bold flag records for the
        // fonts written below.
        xfs += "<xf numFmtId=\"" + std::to_string(id) + "\" fontId=\"" + (s.bold ? "1" : "0") +
               "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"" +
               (id ? " applyNumberFormat=\"1\"" : "") + (s.bold ? " applyFont=\"1\"" : "") + "/>";
    }
    // The order of the elements is fixed by the format's schema: number formats, fonts, fills,
    // borders, then the xfs that refer to them by index.
    std::string styles = "<styleSheet "
                         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (!formats.empty())
        styles +=
            "<numFmts count=\"" + std::to_string(formats.size()) + "\">" + numFmts + "</numFmts>";
    // The font count must match the fonts that follow. Both fills are written although no style
    // uses the second, since spreadsheets reserve the first two for none and gray125. The cellXfs
    // count has one more than m_xfStyles, for the default.
    styles += "<fonts count=\"" + std::string(bold ? "2" : "1") + "\"><font>" +
              std::string(kDefaultFont) + (bold ? "<font><b/>" + std::string(kDefaultFont) : "") +
              "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
              "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\">"
              "<border><left/><right/><top/><bottom/><diagonal/></border></borders>"
              "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
              "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"" +
              std::to_string(m_xfStyles.size() + 1) +
              "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>" + xfs +
              "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
              "builtinId=\"0\"/></cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\" "
              "defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/>"
              "</styleSheet>";
    m_zip->addFile("xl/styles.xml", xmlPart(styles));

    const QByteArray now =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toUtf8();
    m_zip->addFile("docProps/core.xml",
                   xmlPart("<cp:coreProperties "
                           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                           "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                           "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator>"
                           "</dc:creator><cp:lastModifiedBy></cp:lastModifiedBy><dcterms:created "
                           "xsi:type=\"dcterms:W3CDTF\">" +
                           now.toStdString() +
                           "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" +
                           now.toStdString() + "</dcterms:modified></cp:coreProperties>"));
    m_zip->addFile(
        "docProps/app.xml",
        xmlPart("<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/"
                "officeDocument/2006/docPropsVTypes\"><Application>Microsoft Excel"
                "</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
                "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant>"
                "<vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>1</vt:i4>"
                "</vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"1\" "
                "baseType=\"lpstr\"><vt:lpstr>" +
                escaped(m_name, false).toStdString() +
                "</vt:lpstr></vt:vector></TitlesOfParts><Company></Company><LinksUpToDate>"
                "false</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false"
                "</HyperlinksChanged><AppVersion>12.0000</AppVersion></Properties>"));
    // Comes last, because the directory it writes lists the entries added so far.
    m_zip->finish();
}

} // namespace adv

/*
 * Streams a report's export columns, row by row, into a CSV or XLSX file. The overloads that take
 * a database run the query through ReportRows and hand it to the ones that take a ReportRowSource,
 * which do the writing. Those look up each column's index once, write through a QSaveFile and
 * commit last, so an Error on the way leaves an earlier file at that path as it was. Values are
 * taken from the row's raw cell where its form allows, and otherwise through the slower QVariant.
 */
#include "reportexport.h"

#include "reportformat.h"
#include "reportquery.h"
#include "xlsxbook.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <optional>
#include <vector>

namespace adv {

namespace {

// Callers rely on this never returning. The Error unwinds past their QSaveFile, which is then
// destroyed uncommitted and drops what was written.
[[noreturn]] void cannotWrite(const QString& path, const QString& cause)
{
    throw Error(
        QCoreApplication::translate("reportexport", "Não foi possível gravar o arquivo %1: %2")
            .arg(path, cause));
}

// Appends the UTF-8 `text` to `out` as one CSV field: quoted when it holds the separator, a
// quote or a line break (all ASCII, so the bytes are scanned as they are).
void appendCsvField(std::string& out, std::string_view text)
{
    const bool quoted = std::any_of(text.begin(), text.end(), [](char c) {
        return c == ';' || c == '"' || c == '\n' || c == '\r';
    });
    if (!quoted) {
        out += text;
        return;
    }
    out += '"';
    // A quote inside a quoted field is doubled: 5" tubo becomes "5"" tubo".
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendCsvField(std::string& out, const QString& text)
{
    // Kept in a variable because the view passed on only points into these bytes.
    const QByteArray utf8 = text.toUtf8();
    appendCsvField(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

// What a spreadsheet would take for the start of a formula.
bool formulaLead(char c)
{
    // All six are ASCII, so the first byte of a UTF-8 text decides. textCell tests the same six on
    // a QString; a character added to one list must go into the other too, or the CSV loop and
    // textCell disagree.
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// A text cell that a spreadsheet would read as a formula (it begins with =, +, -, @, a tab
// or a carriage return) gets a leading apostrophe, which makes it text; a plain number
// written as text stays as it is.
QString textCell(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QChar c = text.front();
    if (c != u'=' && c != u'+' && c != u'-' && c != u'@' && c != u'\t' && c != u'\r')
        return text;
    // Lets "-5" and "+1,50" through unchanged, while "-1+2" and "-1.234,50" get the apostrophe.
    // Static, so the pattern is compiled once and not per cell.
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+([.,][0-9]+)?$"));
    if (number.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + text;
}

// Entry i belongs to exportColumns[i]; both writers walk the two lists side by side and depend on
// that order.
std::vector<int> exportIndexes(const ReportDefinition& d, const ReportRowSource& rows)
{
    std::vector<int> indexes;
    for (const ReportColumnDef& c : d.exportColumns)
        indexes.push_back(rows.indexOf(c.field));
    return indexes;
}

// Thrown as it is, not as a failure to write.
struct TooManyRows : Error
{
    using Error::Error;
};

// Borrows the bytes without copying. A temporary array is fine only while the view is used within
// the same call expression.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

// One value of a row as its cell: numbers and dates as such, from the row's bytes where
// they can be, the rest through its QVariant; a date the sheet cannot date (none, or
// before 1900) as its text.
void writeXlsxCell(XlsxBook& book, int column, const ReportColumnDef& c,
                   const ReportRowSource& rows, int index, int dateStyle, int numberStyle)
{
    const ReportCell cell = rows.cell(index);
    // A null leaves its cell out altogether, so it reads as blank and not as 0 or an empty text.
    if (cell.kind == ReportCell::Kind::Null)
        return;
    switch (c.type) {
    case ReportValueType::Number:
        // An integer or real comes straight from the cell; a number held in another form, such as
        // text, is converted by its QVariant.
        book.number(column,
                    cell.kind == ReportCell::Kind::Integer ? double(cell.integer)
                    : cell.kind == ReportCell::Kind::Real  ? cell.real
                                                           : rows.value(index).toDouble(),
                    numberStyle);
        return;
    case ReportValueType::Date:
    case ReportValueType::DateTime: {
        std::optional<double> serial;
        ReportDateParts p;
        // The cell's ISO text is tried first because it needs no QDateTime. A value reportCellDate
        // declines gets a second chance through reportDateTime, and if neither yields a serial the
        // cell falls back to text.
        if (reportCellDate(cell, p)) {
            serial = XlsxBook::serialDate(p.year, p.month, p.day, p.hour, p.minute, p.second);
        } else if (const QDateTime dt = reportDateTime(rows.value(index)); dt.isValid()) {
            const QDate d = dt.date();
            const QTime t = dt.time();
            serial = XlsxBook::serialDate(d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                          t.second());
        }
        if (serial)
            book.number(column, *serial, dateStyle);
        else
            book.text(column, view(rows.value(index).toString().toUtf8()));
        return;
    }
    case ReportValueType::Text:
        if (cell.kind == ReportCell::Kind::Text)
            book.text(column, std::string_view(cell.text.data(), size_t(cell.text.size())));
        else
            book.text(column, view(rows.value(index).toString().toUtf8()));
        return;
    }
}

} // namespace

qint64 writeReportCsv(const ReportDefinition& definition, const TReportParams& params,
                      QSqlDatabase db, const QString& path, const ReportProgress& progress)
{
    // Has to live until the call below returns, as that overload reads it by reference.
    ReportRows rows(definition, params, db);
    return writeReportCsv(definition, params, rows, path, progress);
}

// The parameters go unread: a sheet has no header lines to show them in.
qint64 writeReportCsv(const ReportDefinition& definition, const TReportParams&,
                      ReportRowSource& rows, const QString& path, const ReportProgress& progress)
{
    const std::vector<int> indexes = exportIndexes(definition, rows);
    // QSaveFile collects the output in a temporary file and replaces the target only on commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, file.errorString());
    // The byte-order mark lets spreadsheets recognise UTF-8 (accents in names).
    std::string out("\xEF\xBB\xBF");
    for (const ReportColumnDef& c : definition.exportColumns) {
        // Finds the first column by address, which works because the definition is const: front()
        // then refers to the very element the loop visits.
        if (&c != &definition.exportColumns.front())
            out += ';';
        appendCsvField(out, c.title.isEmpty() ? c.field : c.title);
    }
    out += "\r\n";
    qint64 count = 0;
    // One buffer serves every cell, so its memory is reused over the whole export.
    std::string text;
    // A short write counts as a failure, like an error. The buffer is emptied only after all of it
    // was accepted.
    const auto flush = [&] {
        if (file.write(out.data(), qint64(out.size())) != qint64(out.size()))
            cannotWrite(path, file.errorString());
        out.clear();
    };
    while (rows.next()) {
        for (size_t i = 0; i < indexes.size(); ++i) {
            const ReportColumnDef& c = definition.exportColumns[qsizetype(i)];
            if (i > 0)
                out += ';';
            // Most values go from the row's bytes to the line; a text that may read as a
            // formula, and what the cell cannot give, take the general path.
            text.clear();
            // The formula test applies to Text columns alone, so a negative number keeps its minus
            // sign without an apostrophe. A null cell succeeds with an empty text and gives an
            // empty field. When a text such as "=A1" is turned down here, the buffer still holds
            // it, but the next cell clears it.
            if (appendReportCellText(text, c, rows.cell(indexes[i]), false) &&
                (c.type != ReportValueType::Text || text.empty() || !formulaLead(text[0]))) {
                appendCsvField(out, text);
                continue;
            }
            const QVariant v = rows.value(indexes[i]);
            // reportCellText would group the thousands, so numbers are formatted here instead:
            // 1234.5 gives "1234,5" and not "1.234,5".
            if (c.type == ReportValueType::Number && !v.isNull())
                appendCsvField(out, reportNumber(v.toDouble(), c.decimals, false));
            else
                appendCsvField(out, textCell(reportCellText(c, v)));
        }
        out += "\r\n";
        // Writing in blocks of a little over 64 KB spares a file write per row and keeps memory
        // bounded however long the report is.
        if (out.size() > (1 << 16))
            flush();
        // The increment has to stand first in the condition: after the test of progress, rows
        // would go uncounted when no callback is given.
        if (++count % 500 == 0 && progress)
            progress(count, 0);
    }
    // Writes the last partial block before the commit. For a report without rows, that is the
    // byte-order mark and the titles.
    flush();
    if (!file.commit())
        cannotWrite(path, file.errorString());
    return count;
}

qint64 writeReportXlsx(const ReportDefinition& definition, const TReportParams& params,
                       QSqlDatabase db, const QString& path, const ReportProgress& progress)
{
    ReportRows rows(definition, params, db);
    return writeReportXlsx(definition, params, rows, path, progress);
}

qint64 writeReportXlsx(const ReportDefinition& definition, const TReportParams&,
                       ReportRowSource& rows, const QString& path, const ReportProgress& progress)
{
    const std::vector<int> indexes = exportIndexes(definition, rows);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, file.errorString());
    qint64 count = 0;
    try {
        // Cut to 31 characters, the longest sheet name Excel accepts.
        XlsxBook book(file, definition.code.left(31));
        const int bold = book.boldStyle();
        const int date = book.numberFormatStyle("dd/mm/yyyy");
        const int dateTime = book.numberFormatStyle("dd/mm/yyyy hh:mm");
        std::vector<int> numbers;
        QList<QByteArray> titles;
        for (qsizetype i = 0; i < definition.exportColumns.size(); ++i) {
            const ReportColumnDef& c = definition.exportColumns[i];
            // Two decimals give the format "0.00", none give "0"; format codes use a dot whatever
            // the reader's locale. Number columns without fixed decimals, and columns of other
            // types, pass 0 instead.
            numbers.push_back(c.type == ReportValueType::Number && c.decimals >= 0
                                  ? book.numberFormatStyle(c.decimals == 0
                                                               ? QByteArray("0")
                                                               : "0." + QByteArray(c.decimals, '0'))
                                  : 0);
            const QString title = c.title.isEmpty() ? c.field : c.title;
            titles << title.toUtf8();
            // The larger of two widths wins: a column of width 10 asks for 14, but a title of 20
            // characters makes it 22.
            book.setColumnWidth(int(i), std::max<double>(title.size() + 2, c.width * 1.2 + 2));
        }
        book.beginRow(0);
        for (qsizetype i = 0; i < titles.size(); ++i)
            book.text(int(i), view(titles[i]), bold);

        while (rows.next()) {
            // The titles take row 0, so the next data row has index count + 1, which must stay
            // below kMaxRows. Were the limit 10, nine data rows would fit and the tenth would
            // throw, matching the kMaxRows - 1 in the message.
            if (count + 1 >= XlsxBook::kMaxRows)
                throw TooManyRows(
                    QCoreApplication::translate("reportexport",
                                                "O relatório tem mais linhas do que uma planilha "
                                                "comporta (%1).")
                        .arg(XlsxBook::kMaxRows - 1));
            book.beginRow(uint32_t(count + 1));
            for (size_t i = 0; i < indexes.size(); ++i) {
                const ReportColumnDef& c = definition.exportColumns[qsizetype(i)];
                // Columns that are not dates are handed the date-time style too, but writeXlsxCell
                // uses it only for the date types.
                writeXlsxCell(book, int(i), c, rows, indexes[i],
                              c.type == ReportValueType::Date ? date : dateTime, numbers[i]);
            }
            ++count;
            if (progress && count % 500 == 0)
                progress(count, 0);
        }
        // Has to come before the commit, and inside the try so that an Error from it is reported
        // with the path as well.
        book.close();
    } catch (const TooManyRows&) {
        // TooManyRows is itself an Error, so its handler must stand before the general one, which
        // would reword it as a failure to write.
        throw;
    } catch (const Error& e) {
        cannotWrite(path, e.text());
    }
    if (!file.commit())
        cannotWrite(path, file.errorString());
    return count;
}

} // namespace adv

#include "reportexport.h"

#include "reportformat.h"
#include "reportquery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace adv {

namespace {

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
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendCsvField(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendCsvField(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

// What a spreadsheet would take for the start of a formula.
bool formulaLead(char c)
{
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
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+([.,][0-9]+)?$"));
    if (number.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + text;
}

std::vector<int> exportIndexes(const ReportDefinition& d, const ReportRowSource& rows)
{
    std::vector<int> indexes;
    for (const ReportColumnDef& c : d.exportColumns)
        indexes.push_back(rows.indexOf(c.field));
    return indexes;
}

// A libxlsxwriter workbook, closed (and so written) once.
class Workbook
{
public:
    Workbook(const QByteArray& path, const QString& shown) : m_shown(shown)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE; // rows go to disk as they are written
        m_book = workbook_new_opt(path.constData(), &options);
        if (!m_book)
            cannotWrite(shown, QCoreApplication::translate("reportexport",
                                                           "a planilha não pôde ser criada."));
    }
    ~Workbook()
    {
        if (m_book)
            workbook_close(m_book); // only after a failure: the file is thrown away
    }
    lxw_workbook* get() const { return m_book; }
    void close()
    {
        const lxw_error e = workbook_close(m_book);
        m_book = nullptr;
        if (e != LXW_NO_ERROR)
            cannotWrite(m_shown, QString::fromUtf8(lxw_strerror(e)));
    }

private:
    lxw_workbook* m_book;
    QString m_shown;
};

// The file a workbook is written to before it takes the target's place. Made beside the
// target as a QSaveFile makes its own, so that the finished file gets what a PDF or CSV
// gets: the permissions of a target it replaces, else those of the umask. Removed unless
// kept.
class AsideFile
{
public:
    explicit AsideFile(const QFileInfo& target)
    {
        QString error;
        for (int attempt = 0; attempt < 64 && m_path.isEmpty(); ++attempt) {
            const QString name = target.absoluteDir().filePath(
                QStringLiteral(".%1.%2")
                    .arg(target.fileName())
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
            QFile file(name);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                m_path = name;
                if (target.exists() && !file.setPermissions(target.permissions()))
                    error = file.errorString();
            } else if (!QFile::exists(name)) {
                error = file.errorString();
                break;
            }
        }
        if (!error.isEmpty() || m_path.isEmpty())
            cannotWrite(target.filePath(), error);
    }
    ~AsideFile()
    {
        if (!m_kept)
            QFile::remove(m_path);
    }
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;
    const QString& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

void check(lxw_error e, const QString& path)
{
    if (e != LXW_NO_ERROR)
        cannotWrite(path, QString::fromUtf8(lxw_strerror(e)));
}

} // namespace

qint64 writeReportCsv(const ReportDefinition& definition, const TReportParams& params,
                      QSqlDatabase db, const QString& path, const ReportProgress& progress)
{
    ReportRows rows(definition, params, db);
    return writeReportCsv(definition, params, rows, path, progress);
}

qint64 writeReportCsv(const ReportDefinition& definition, const TReportParams&,
                      ReportRowSource& rows, const QString& path, const ReportProgress& progress)
{
    const std::vector<int> indexes = exportIndexes(definition, rows);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, file.errorString());
    // The byte-order mark lets spreadsheets recognise UTF-8 (accents in names).
    std::string out("\xEF\xBB\xBF");
    for (const ReportColumnDef& c : definition.exportColumns) {
        if (&c != &definition.exportColumns.front())
            out += ';';
        appendCsvField(out, c.title.isEmpty() ? c.field : c.title);
    }
    out += "\r\n";
    qint64 count = 0;
    std::string text;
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
            if (appendReportCellText(text, c, rows.cell(indexes[i]), false) &&
                (c.type != ReportValueType::Text || text.empty() || !formulaLead(text[0]))) {
                appendCsvField(out, text);
                continue;
            }
            const QVariant v = rows.value(indexes[i]);
            if (c.type == ReportValueType::Number && !v.isNull())
                appendCsvField(out, reportNumber(v.toDouble(), c.decimals, false));
            else
                appendCsvField(out, textCell(reportCellText(c, v)));
        }
        out += "\r\n";
        if (out.size() > (1 << 16))
            flush();
        if (++count % 500 == 0 && progress)
            progress(count, 0);
    }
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

    // Written beside the target and renamed at the end, as QSaveFile does.
    const QFileInfo target(path);
    AsideFile aside(target);
    Workbook book(QFile::encodeName(aside.path()), path);

    lxw_worksheet* sheet =
        workbook_add_worksheet(book.get(), definition.code.left(31).toUtf8().constData());
    if (!sheet)
        cannotWrite(path,
                    QCoreApplication::translate("reportexport", "a folha não pôde ser criada."));
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);
    lxw_format* date = workbook_add_format(book.get());
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* dateTime = workbook_add_format(book.get());
    format_set_num_format(dateTime, "dd/mm/yyyy hh:mm");
    std::vector<lxw_format*> numbers;
    for (qsizetype i = 0; i < definition.exportColumns.size(); ++i) {
        const ReportColumnDef& c = definition.exportColumns[i];
        lxw_format* f = nullptr;
        if (c.type == ReportValueType::Number && c.decimals >= 0) {
            f = workbook_add_format(book.get());
            const QByteArray pattern =
                c.decimals == 0 ? QByteArray("0") : "0." + QByteArray(c.decimals, '0');
            format_set_num_format(f, pattern.constData());
        }
        numbers.push_back(f);
        const QString title = c.title.isEmpty() ? c.field : c.title;
        check(worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i),
                                   std::max<double>(title.size() + 2, c.width * 1.2 + 2), nullptr),
              path);
        check(worksheet_write_string(sheet, 0, lxw_col_t(i), title.toUtf8().constData(), bold),
              path);
    }

    qint64 count = 0;
    std::string text;
    while (rows.next()) {
        if (count + 1 >= LXW_ROW_MAX)
            throw Error(QCoreApplication::translate(
                            "reportexport",
                            "O relatório tem mais linhas do que uma planilha comporta "
                            "(%1).")
                            .arg(LXW_ROW_MAX - 1));
        const auto row = lxw_row_t(count + 1);
        for (size_t i = 0; i < indexes.size(); ++i) {
            const ReportColumnDef& c = definition.exportColumns[qsizetype(i)];
            const ReportCell cell = rows.cell(indexes[i]);
            const auto col = lxw_col_t(i);
            if (cell.kind == ReportCell::Kind::Null)
                continue;
            // Numbers, ISO dates and texts straight from the cell; the rest as a QVariant.
            lxw_error e = LXW_NO_ERROR;
            switch (c.type) {
            case ReportValueType::Number: {
                const double n = cell.kind == ReportCell::Kind::Integer ? double(cell.integer)
                                 : cell.kind == ReportCell::Kind::Real
                                     ? cell.real
                                     : rows.value(indexes[i]).toDouble();
                e = worksheet_write_number(sheet, row, col, n, numbers[i]);
                break;
            }
            case ReportValueType::Date:
            case ReportValueType::DateTime: {
                lxw_format* shown = c.type == ReportValueType::Date ? date : dateTime;
                ReportDateParts parts;
                if (reportCellDate(cell, parts)) {
                    lxw_datetime when{parts.year, parts.month,  parts.day,
                                      parts.hour, parts.minute, double(parts.second)};
                    e = worksheet_write_datetime(sheet, row, col, &when, shown);
                    break;
                }
                const QVariant v = rows.value(indexes[i]);
                const QDateTime dt = reportDateTime(v);
                if (!dt.isValid()) {
                    e = worksheet_write_string(sheet, row, col, v.toString().toUtf8().constData(),
                                               nullptr);
                    break;
                }
                lxw_datetime when{dt.date().year(), dt.date().month(),  dt.date().day(),
                                  dt.time().hour(), dt.time().minute(), double(dt.time().second())};
                e = worksheet_write_datetime(sheet, row, col, &when, shown);
                break;
            }
            case ReportValueType::Text:
                // A terminated copy: the library takes C strings.
                if (cell.kind == ReportCell::Kind::Text)
                    text.assign(cell.text.data(), size_t(cell.text.size()));
                else
                    text = rows.value(indexes[i]).toString().toStdString();
                e = worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
                break;
            }
            check(e, path);
        }
        ++count;
        if (progress && count % 500 == 0)
            progress(count, 0);
    }
    book.close();
    if (std::rename(QFile::encodeName(aside.path()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        cannotWrite(path, QString::fromLocal8Bit(std::strerror(errno)));
    aside.keep();
    return count;
}

} // namespace adv

#pragma once
// A workbook of one sheet written as an XLSX package while its cells come: the sheet's XML
// is formatted straight into a buffer and deflated in blocks on a few threads
// (BlockDeflate) into the zip (ZipWriter), so nothing of it is kept or read back; the
// package's other parts are small and written at close. Cells are inline strings and
// numbers; styles are a bold font or a number format. What a spreadsheet reads is what
// libraries of its kind write: the sheet's extent, column widths in the spreadsheet's
// units, styles numbered in the order the cells first use them.

#include "advsale_report_export.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adv {

class BlockDeflate;
class ZipWriter;

class ADVSALE_REPORT_EXPORT XlsxBook
{
public:
    static constexpr uint32_t kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;

    // Starts the package on `device` (open for writing, seekable); `sheetName` as a
    // spreadsheet allows it (at most 31 characters, none of []:*?/\). Throws Error.
    XlsxBook(QIODevice& device, const QString& sheetName);
    ~XlsxBook();
    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

    // Styles for cells, made before the cells; 0 is the default style.
    int boldStyle();
    int numberFormatStyle(const QByteArray& formatCode);

    // A column's width in characters, as set_column takes it; before the first row.
    void setColumnWidth(int column, double width);

    // Cells row by row (from 0, rising), each row's left to right. An empty text with the
    // default style writes no cell.
    void beginRow(uint32_t row);
    void text(int column, std::string_view utf8, int style = 0);
    void number(int column, double value, int style = 0);

    // The serial number a spreadsheet keeps for a date and time (days since its epoch,
    // with its false 29/02/1900); none before 1900.
    static std::optional<double> serialDate(int year, int month, int day, int hour = 0,
                                            int minute = 0, double second = 0);

    // Writes the rest of the package; throws Error (the device's cause).
    void close();

private:
    struct Style
    {
        bool bold = false;
        QByteArray format;
        int xf = -1; // its index in the styles part, given at its first use
    };
    int xf(int style);
    void cellStart(int column, int style);
    void flush();

    QIODevice& m_device;
    QString m_name;
    std::unique_ptr<ZipWriter> m_zip;
    std::unique_ptr<BlockDeflate> m_deflate;
    std::vector<Style> m_styles;
    std::vector<int> m_xfStyles; // the style of each xf index given
    std::vector<std::pair<int, double>> m_widths;
    std::vector<std::string> m_columnNames; // "A", "B", ... as far as used
    std::string m_buffer;
    std::string m_rowNumber; // the current row's number, as the sheet counts (from 1)
    qint64 m_headOffset = 0; // where the dimension's placeholder is in the file
    std::string m_head;
    uint32_t m_row = 0;
    bool m_rowOpen = false, m_rowBegun = false, m_dataOpen = false, m_started = false;
    int64_t m_lastRow = -1;
    int m_lastColumn = -1;
};

} // namespace adv

#include "delimitedtext.h"

namespace adv {

QList<DelimitedRow> parseDelimitedText(const QString& text)
{
    const QChar sep = text.contains(u'\t') ? QChar(u'\t') : QChar(u';');
    QList<DelimitedRow> rows;
    DelimitedRow row{1, {}};
    QString cell;
    bool quoted = false, cellStarted = false, rowHasText = false;
    int line = 1;
    auto endCell = [&] {
        row.cells << cell;
        rowHasText = rowHasText || !cell.trimmed().isEmpty();
        cell.clear();
        cellStarted = false;
    };
    auto endRow = [&] {
        endCell();
        if (rowHasText)
            rows << row;
        row = DelimitedRow{line, {}};
        rowHasText = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                if (c == u'\n')
                    ++line;
                cell += c;
            }
        } else if (c == u'"' && !cellStarted) {
            quoted = cellStarted = true;
        } else if (c == sep) {
            endCell();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            ++line;
            endRow();
        } else {
            cell += c;
            cellStarted = true;
        }
    }
    endRow();
    return rows;
}

} // namespace adv

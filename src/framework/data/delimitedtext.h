#pragma once
// Rows of a block of text copied from a spreadsheet or a CSV file: one row a line, cells
// separated by tabs (what spreadsheets put on the clipboard) or, in a text without tabs,
// by semicolons (the CSV of a Brazilian locale). A cell in double quotes may hold the
// separator, line ends and doubled quotes. Blank lines are dropped; cells keep their text
// as written, blanks included, so that the caller decides what a cell means.

#include "advsale_data_export.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace adv {

struct ADVSALE_DATA_EXPORT DelimitedRow
{
    int line = 0; // 1-based line of the text where the row starts
    QStringList cells;
};

ADVSALE_DATA_EXPORT QList<DelimitedRow> parseDelimitedText(const QString& text);

} // namespace adv

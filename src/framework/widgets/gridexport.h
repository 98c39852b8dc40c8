#pragma once
// A grid's rows as the person sees them, written to a sheet through the report's CSV and
// XLSX writers: the grid's columns in their order with their titles, the rows the grid
// shows (its dataset's filter and order), each cell's text as the grid draws it.

#include "advsale_widgets_export.h"

#include <QString>

namespace adv {

class TDBGrid;

// Writes the file `path`, CSV or XLSX by its suffix (any other suffix is CSV); returns the
// rows written. Throws Error when the file cannot be written.
ADVSALE_WIDGETS_EXPORT qint64 exportGridRows(const TDBGrid& grid, const QString& path);

// Asks for a file (through the interaction service) and writes the grid's rows there;
// nothing when the question is closed. Shows how many rows were written.
ADVSALE_WIDGETS_EXPORT void exportGridRowsAsked(const TDBGrid& grid);

} // namespace adv

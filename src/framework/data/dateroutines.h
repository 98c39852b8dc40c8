#pragma once
// Date routines of the host framework that need no window.

#include "advsale_data_export.h"

#include <QDateTime>
#include <QString>

namespace adv {

class Field;

// Reads a date typed as dd/mm/yyyy (as a date mask leaves it: surrounding blanks and "_"
// are ignored) and stores it, without time, in the field. Anything else raises
// Error("'<text>' não é uma data válida.") with the text as entered.
ADVSALE_DATA_EXPORT void DateSetText(Field& field, const QString& text);
// The date-time (midnight) that DateSetText would store for `text`; throws the same Error.
ADVSALE_DATA_EXPORT QDateTime DateFromText(const QString& text);

// The date-time 0 of a count in days, 30/12/1899 00:00: what a date never given reads as,
// so it is no date either.
ADVSALE_DATA_EXPORT QDateTime zeroDateTime();

} // namespace adv

#pragma once
// Date routines of the host framework that need no window.

#include "advsale_data_export.h"

#include <QString>

namespace adv {

class Field;

// Reads a date typed as dd/mm/yyyy (as a date mask leaves it: surrounding blanks and "_"
// are ignored) and stores it, without time, in the field. Anything else raises
// Error("'<text>' não é uma data válida.") with the text as entered.
ADVSALE_DATA_EXPORT void DateSetText(Field& field, const QString& text);

} // namespace adv

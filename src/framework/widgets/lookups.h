#pragma once
// The pick lists the screens call: single choice over a data source (Pesquisar) and
// multiple choice with a mark column (PesquisaLista). Both go through the interaction
// service, so a person answers in the product and a queue answers in tests.
//
// A title may carry the message for an empty list after a bar:
// "Serviço|Não há serviço cadastrado," shows "Serviço" over the list, and an empty list
// shows the message instead of the list.

#include "advsale_widgets_export.h"

#include <QString>

namespace adv {

class DataSource;

// Splits "title|empty-list message"; without a bar the whole text is the title.
struct ADVSALE_WIDGETS_EXPORT PickTitle
{
    QString title;
    QString emptyMessage;
};
ADVSALE_WIDGETS_EXPORT PickTitle splitPickTitle(const QString& text);

// What typing finds in a list: a text shown that starts with what was typed, regardless of
// case, or whose letters and digits start with it ("123.456.789-01" is found by "1234").
ADVSALE_WIDGETS_EXPORT bool searchMatches(const QString& shown, const QString& typed);

// Single choice of the data source's rows (its visible fields). True when a row was
// chosen, which is then the dataset's current row.
ADVSALE_WIDGETS_EXPORT bool Pesquisar(DataSource* source, const QString& title, bool flag1 = false,
                                      bool flag2 = true);

// Multiple choice keyed by `keyField`. The rows whose keys `selection` holds
// ("_0001_0002_") are marked beforehand. Confirming leaves "_" + each chosen key + "_",
// confirming with nothing marked leaves "", cancelling leaves `selection` unchanged.
// Returns true when the list was confirmed.
ADVSALE_WIDGETS_EXPORT bool PesquisaLista(DataSource* source, const QString& keyField,
                                          const QString& title, bool flag, QString& selection);

// The selection string of a list of keys ("" for none).
ADVSALE_WIDGETS_EXPORT QString selectionString(const QStringList& keys);

} // namespace adv

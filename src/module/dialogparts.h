#pragma once
// What the module's two modal screens (the filter dialog and the report screen) share:
// the control screen they work for, the strings the server hands back, and the look of
// their date edits.

#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace adv {

class TDateEditPlus;
class TfrmCtrlVendaAnt;

namespace DialogParts {

// The control screen whose branch and connection the dialogs use; throws when none exists.
TfrmCtrlVendaAnt& controlScreen();

// The string passed by reference at `index` takes what the server handed back.
void takeBack(const QVariantList& args, int index, QString& target);

// The info-tip background of the classic edits.
void useInfoColour(QWidget* w);

void setBold(QWidget* w, bool bold);

// A period's date edit: the regular face on the info-tip background, blue while the date
// is valid, no time of day, and the weekday names (Sunday first).
void setUpDateEdit(TDateEditPlus* edit, const QStringList& weekdays);

// The registration number as the pick lists show it: through the edit mask of the person
// type, or empty text for an empty number.
QString registrationText(const QString& personType, const QString& number);

} // namespace DialogParts
} // namespace adv

#pragma once
// What the module's two modal screens (the filter dialog and the report screen) share:
// the control screen they work for, the strings the server hands back, and the look of
// their date edits.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

class QObject;
class QRadioButton;
class QWidget;

namespace adv {

class TDateEditPlus;
class TfrmCtrlVendaAnt;

namespace DialogParts {

// The control screen whose branch and connection the dialogs use; throws when none exists.
TfrmCtrlVendaAnt& controlScreen();

// The string passed by reference at `index` takes what the server handed back.
void takeBack(const QVariantList& args, int index, QString& target);

// The info-tip background of the classic edits and grids.
void useInfoColour(QWidget* w);

void setBold(QWidget* w, bool bold);

// A period's date edit: the regular face on the info-tip background, blue while the date
// is valid, no time of day, and the weekday names (Sunday first).
void setUpDateEdit(TDateEditPlus* edit, const QStringList& weekdays);

// A "Todos"/"Lista" pair and the pick button of its list.
struct Choice
{
    QRadioButton* todos;
    QRadioButton* lista;
    QWidget* pick;
};
inline const QString allCodes = QStringLiteral("T"); // the selection "Todos" makes

// "Todos" chosen: "Lista" unchecked, the pick disabled, every code selected.
void chooseAll(const Choice& c, QString& selection);
// "Lista" chosen: "Todos" unchecked, the pick enabled while "Lista" is checked, and a
// selection of every code emptied, so that a list must be picked.
void chooseList(const Choice& c, QString& selection);

// How a period treats an empty date (an invalid date-time). As the date-time 0 of the
// classic screens it is earlier than any date (the filter dialog); or it is left to a later
// check that asks for it (the report screen).
enum class EmptyDate {
    EarliestOfAll,
    CheckedElsewhere,
};
// True when the final date comes before the initial one; equal dates pass.
bool finalBeforeInitial(const QDateTime& ini, const QDateTime& fin, EmptyDate empty);
// The period check of both dialogs: reads the initial, then the final date; when the final
// one comes first, focuses the initial edit and ends the action with `refusal`.
void checkPeriod(TDateEditPlus* ini, TDateEditPlus* fin, EmptyDate empty, const QString& refusal);

// The handlers of the period group that both dialogs have: the group grbData holding the
// date edits depDataIni and depDataFin. Each edit checks its typed date when the focus
// leaves it, and leaving the group runs the screen's own period check, Vd_Datas. A screen
// takes them by deriving from PeriodHandlers<itself>, so they are its handlers by name.
template <class Screen> class PeriodHandlers
{
public:
    void depDataIniExit(QObject*) { screen().depDataIni->CheckValidDate(); }
    void depDataFinExit(QObject*) { screen().depDataFin->CheckValidDate(); }
    void grbDataExit(QObject*) { screen().Vd_Datas(); }

protected:
    ~PeriodHandlers() = default;

private:
    Screen& screen() { return static_cast<Screen&>(*this); }
};

// The registration number as the pick lists show it: through the edit mask of the person
// type, or empty text for an empty number.
QString registrationText(const QString& personType, const QString& number);

} // namespace DialogParts
} // namespace adv

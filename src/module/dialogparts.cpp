/*
 * Gives two modal dialogs their common look and rules. The choice functions keep a radio pair, its
 * pick button and the caller's selection string in step. The period check reads both edits, lets
 * finalBeforeInitial judge the order and refuses a wrong one. Nothing is stored here: state lives
 * in the widgets and strings passed in.
 */
#include "dialogparts.h"

#include "Cli_ZEL04200.h"
#include "dateeditplus.h"
#include "editmask.h"
#include "errors.h"
#include "routines.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRadioButton>
#include <QWidget>

namespace adv::DialogParts {

TfrmCtrlVendaAnt& controlScreen()
{
    if (!Cli_ZEL04200::frmCtrlVendaAnt)
        throw Error(QStringLiteral("Tela de controle de venda antecipada não criada."));
    return *Cli_ZEL04200::frmCtrlVendaAnt;
}

void takeBack(const QVariantList& args, int index, QString& target)
{
    // A list too short for the index leaves the target as it was.
    if (index < args.size())
        target = args.at(index).toString();
}

void useInfoColour(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
    w->setPalette(p);
}

void setBold(QWidget* w, bool bold)
{
    QFont f = w->font();
    f.setBold(bold);
    w->setFont(f);
}

void setUpDateEdit(TDateEditPlus* edit, const QStringList& weekdays)
{
    setBold(edit, false);
    useInfoColour(edit);
    edit->setValidDateColor(QColor(Qt::blue));
    edit->setSaveTime(false);
    edit->setNomeSemana(weekdays);
}

void chooseAll(const Choice& c, QString& selection)
{
    c.lista->setChecked(!c.todos->isChecked());
    c.pick->setEnabled(!c.todos->isChecked());
    selection = allCodes;
}

void chooseList(const Choice& c, QString& selection)
{
    c.todos->setChecked(!c.lista->isChecked());
    c.pick->setEnabled(c.lista->isChecked());
    // Only the all-codes mark is cleared, so a list picked earlier survives.
    if (selection == allCodes)
        selection.clear();
}

bool finalBeforeInitial(const QDateTime& ini, const QDateTime& fin, EmptyDate empty)
{
    // With either date empty this mode reports no fault. The other mode refuses an empty final
    // date after a filled initial one.
    if (empty == EmptyDate::CheckedElsewhere)
        return ini.isValid() && fin.isValid() && fin < ini;
    // An invalid date-time orders before every valid one, as the date-time 0 does.
    return !(fin >= ini);
}

void checkPeriod(TDateEditPlus* ini, TDateEditPlus* fin, EmptyDate empty, const QString& refusal)
{
    const QDateTime first = ini->GetDate();
    const QDateTime last = fin->GetDate();
    if (finalBeforeInitial(first, last, empty)) {
        // Focus moves first because MensErro ends the action.
        ini->setFocus();
        MensErro(refusal, true);
    }
}

QString registrationText(const QString& personType, const QString& number)
{
    return EmptyString(number) ? QString() : FormatMaskText(PictPess(personType), number);
}

} // namespace adv::DialogParts

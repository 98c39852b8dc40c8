#pragma once
// What a person does and sees on the screens, by component name: looking components up
// (the active modal window first, then the other open windows), clicking, typing, reading
// texts and states. Failures throw StepFailure with the text of the scenario's report.

#include "script.h"

#include <QString>

class QObject;
class QWidget;

namespace adv {
class ClientDataSet;
class TDBGrid;
} // namespace adv

namespace adv::scenario::driver {

QObject* find(const QString& name);
QObject* require(const QString& name);
QWidget* requireWidget(const QString& name);
ClientDataSet* requireDataSet(const QString& name);

TDBGrid* requireGrid(const QString& name);
// The grid's column that shows `field`; fails when none does.
int gridColumn(TDBGrid* grid, const QString& field);
void clickCell(TDBGrid* grid, int row, const QString& field);
void clickTitle(TDBGrid* grid, const QString& field);
void clickEllipsis(TDBGrid* grid);
// The text shown in a cell (row 1-based); fails when the grid has no such row.
QString cellText(TDBGrid* grid, int row, const QString& field);

// Makes the window of `w` the active one, as a person's click into it would.
void activate(QWidget* w);

void focus(QWidget* w);
void typeText(const QString& text);
void pressKey(const KeyChord& key);
void click(QObject* target, const QString& name);
void check(QWidget* target, const QString& name);

// The component's text as `expect text` reads it.
QString textOf(QObject* target, const QString& name);
QString captionOf(QObject* target, const QString& name);
QString hintOf(QObject* target, const QString& name);
bool enabledOf(QObject* target);
bool checkedOf(QObject* target, const QString& name);
bool visibleOf(QObject* target);
// The named component that holds the keyboard focus ("" when none).
QString focusName();
bool hasFocus(QWidget* w);
int instances(const QString& className);
QString stateName(const ClientDataSet& data);

} // namespace adv::scenario::driver

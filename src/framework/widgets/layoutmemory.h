#pragma once
// What a person arranged on a screen, kept per operator between sessions: the window's
// place and size (a multi-document child's too), the positions of its splitters and the
// widths of its grids' columns, each found by objectName. Kept in one INI file that the
// host names; until it does (tests, the scenario runner) nothing is kept or restored.

#include "advsale_widgets_export.h"

#include <QString>
#include <QStringList>
#include <QVariantHash>

class QWidget;

namespace adv {

// The file of the layouts; empty keeps none.
ADVSALE_WIDGETS_EXPORT void setLayoutFile(const QString& path);
ADVSALE_WIDGETS_EXPORT QString layoutFile();

// Restores what the signed-in operator (Operador) left of `form` (a top-level window or
// a screen in a multi-document child window), bounded to the space it has now. Nothing
// when nothing was kept.
ADVSALE_WIDGETS_EXPORT void restoreLayout(QWidget* form);
// Keeps the layout of `form` for the signed-in operator.
ADVSALE_WIDGETS_EXPORT void saveLayout(QWidget* form);

// Named sets of a screen's choices, kept in the same file for the signed-in operator and
// `form` (by objectName): a report's parameters saved under a name and picked again.
// Nothing is kept while the file is not named.
ADVSALE_WIDGETS_EXPORT QStringList presetNames(const QWidget* form); // sorted
ADVSALE_WIDGETS_EXPORT void savePreset(const QWidget* form, const QString& name,
                                       const QVariantHash& values);
ADVSALE_WIDGETS_EXPORT QVariantHash loadPreset(const QWidget* form, const QString& name);
ADVSALE_WIDGETS_EXPORT void removePreset(const QWidget* form, const QString& name);

} // namespace adv

#pragma once
// Menu items as the screens declare them: a component name, a caption with "&", a hint,
// a shortcut given as a classic virtual-key code (with the Shift/Ctrl/Alt bits) and a
// click handler that runs through the guard.

#include "advsale_widgets_export.h"

#include <QAction>
#include <QKeySequence>

#include <functional>

class QAbstractButton;

namespace adv {

// Shift, Ctrl and Alt bits of a classic shortcut value.
enum ShortCutBits : int { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000 };

// The key sequence of a classic shortcut value (117 -> F6, 119 -> F8, 121 -> F10,
// 0x4000 + 'S' -> Ctrl+S); 0 or an unknown code gives an empty sequence.
ADVSALE_WIDGETS_EXPORT QKeySequence shortcutFromVirtualKey(int value);

class ADVSALE_WIDGETS_EXPORT TMenuItem : public QAction
{
    Q_OBJECT
public:
    explicit TMenuItem(QObject* parent, const QString& componentName, const QString& caption = {},
                       int shortCut = 0);

    QString Caption() const { return m_caption; }
    // "-" makes a separator, shown as a plain line: the menu draws a separator's text too.
    void setCaption(const QString& caption);
    QString Hint() const { return m_hint; }
    void setHint(const QString& hint);
    int ShortCut() const { return m_shortCut; }
    void setShortCut(int value);

    // Runs on trigger (menu, shortcut, code); replaces any previous handler.
    std::function<void(QObject* sender)> onClick;
    // Runs the click as a user would: nothing when disabled.
    void click();

private:
    QString m_caption;
    QString m_hint;
    int m_shortCut = 0;
};

// Keeps `button` enabled exactly when `item` is; copies the state at once.
ADVSALE_WIDGETS_EXPORT void followEnabled(QAbstractButton* button, QAction* item);

} // namespace adv

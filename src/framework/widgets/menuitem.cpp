/*
 * Turns menu declarations into Qt actions, translating numeric shortcuts into key sequences and
 * captions into text or separators. The constructor goes through the same setters that later
 * changes use, then routes the trigger signal to the replaceable click handler. A separate helper
 * ties a button's enabled state to an action for as long as both exist.
 */
#include "menuitem.h"

#include "guard.h"

#include <QAbstractButton>
#include <QPointer>

namespace adv {

QKeySequence shortcutFromVirtualKey(int value)
{
    // The low byte is the key and the higher bits are modifiers: 0x4053 splits into 0x53 ('S') and
    // 0x4000 (Ctrl).
    const int vk = value & 0xFF;
    int key = 0;
    // The function keys are consecutive in both numberings, so 117 (0x75) is five past F1 and
    // gives F6.
    if (vk >= 0x70 && vk <= 0x87) // F1 .. F24
        key = Qt::Key_F1 + (vk - 0x70);
    else if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A))
        key = vk; // digits and letters share their ASCII codes
    else if (vk >= 0x60 && vk <= 0x69)
        key = Qt::Key_0 + (vk - 0x60); // numeric pad digits
    else {
        switch (vk) {
        case 0x08:
            key = Qt::Key_Backspace;
            break;
        case 0x09:
            key = Qt::Key_Tab;
            break;
        case 0x0D:
            key = Qt::Key_Return;
            break;
        case 0x1B:
            key = Qt::Key_Escape;
            break;
        case 0x20:
            key = Qt::Key_Space;
            break;
        case 0x21:
            key = Qt::Key_PageUp;
            break;
        case 0x22:
            key = Qt::Key_PageDown;
            break;
        case 0x23:
            key = Qt::Key_End;
            break;
        case 0x24:
            key = Qt::Key_Home;
            break;
        case 0x25:
            key = Qt::Key_Left;
            break;
        case 0x26:
            key = Qt::Key_Up;
            break;
        case 0x27:
            key = Qt::Key_Right;
            break;
        case 0x28:
            key = Qt::Key_Down;
            break;
        case 0x2D:
            key = Qt::Key_Insert;
            break;
        case 0x2E:
            key = Qt::Key_Delete;
            break;
        // Returning before the modifiers are read keeps a value such as 0x4000, with Ctrl but no
        // key, from becoming a shortcut of its own.
        default:
            return {};
        }
    }
    int modifiers = 0;
    if (value & scShift)
        modifiers |= Qt::SHIFT;
    if (value & scCtrl)
        modifiers |= Qt::CTRL;
    if (value & scAlt)
        modifiers |= Qt::ALT;
    return QKeySequence(key | modifiers);
}

TMenuItem::TMenuItem(QObject* parent, const QString& componentName, const QString& caption,
                     int shortCut)
    : QAction(parent)
{
    setObjectName(componentName);
    setCaption(caption);
    setShortCut(shortCut);
    // The shortcut belongs to the screen that holds the menu, not to the whole application.
    setShortcutContext(Qt::WindowShortcut);
    // `onClick` is read when the action triggers, so it may be assigned or replaced after
    // construction, and an empty one is skipped.
    connectGuarded(this, &QAction::triggered, this, [this] {
        if (onClick)
            onClick(this);
    });
}

void TMenuItem::setCaption(const QString& caption)
{
    m_caption = caption;
    // Only the shown text is cleared for a separator; `m_caption` still holds "-", which Caption()
    // returns.
    const bool separator = caption == QLatin1String("-");
    setSeparator(separator);
    setText(separator ? QString() : caption);
}

void TMenuItem::setHint(const QString& hint)
{
    m_hint = hint;
    setStatusTip(hint);
    // Without a hint the tooltip falls back to the caption minus its mnemonic marks, so "&Salvar"
    // shows "Salvar". The marks are removed from a copy, leaving `m_caption` intact.
    setToolTip(hint.isEmpty() ? QString(m_caption).remove(QLatin1Char('&')) : hint);
}

void TMenuItem::setShortCut(int value)
{
    m_shortCut = value;
    setShortcut(shortcutFromVirtualKey(value));
}

void TMenuItem::click()
{
    if (isEnabled())
        trigger();
}

void followEnabled(QAbstractButton* button, QAction* item)
{
    // The signal reports later changes only, so the present state has to be copied first.
    button->setEnabled(item->isEnabled());
    QPointer<QAbstractButton> target(button);
    // With the button as context, Qt drops the connection when either object is destroyed. The
    // signal also fires for changes of text or icon, when setting the same state again has no
    // effect.
    QObject::connect(item, &QAction::changed, button, [target, item] {
        if (target)
            target->setEnabled(item->isEnabled());
    });
}

} // namespace adv

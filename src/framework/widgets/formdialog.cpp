/*
 * Lets a dialog close only after askFormClose has decided, and turns Enter into a button click.
 * Escape reaches reject(), which hands over to close(); close() leads to closeEvent, and its base
 * version calls reject() a second time. m_closing tells that second call from the first, so the
 * question is asked once.
 */
#include "formdialog.h"

#include "buttons.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace adv {

TFormDialog::TFormDialog(QWidget* parent, CloseAction defaultAction)
    : QDialog(parent), m_defaultAction(defaultAction)
{
}

void TFormDialog::closeEvent(QCloseEvent* event)
{
    const CloseAction action = askFormClose(this, m_defaultAction);
    if (action == CloseAction::caNone || action == CloseAction::caMinimize) {
        event->ignore();
        return;
    }
    // Without the flag the nested reject() would go back to close() instead of hiding the dialog.
    m_closing = true;
    QDialog::closeEvent(event); // rejects the dialog
    m_closing = false;
    if (action == CloseAction::caFree)
        deleteLater();
}

void TFormDialog::reject()
{
    // Escape and the close button go through FormClose like any other way of closing.
    if (m_closing)
        QDialog::reject();
    else
        close();
}

void TFormDialog::setKeyButtons(TButtonFlat* confirm, TButtonFlat* close)
{
    m_confirm = confirm;
    const std::pair<TButtonFlat*, const char*> keys[] = {{confirm, "Enter"}, {close, "Esc"}};
    for (const auto& [button, key] : keys) {
        if (!button)
            continue;
        button->setFocusPolicy(Qt::TabFocus);
        // A hint already ending in ")" is left alone: "Fechar" becomes "Fechar (Esc)" once, even
        // after repeated calls.
        if (!button->Hint().endsWith(QLatin1Char(')')))
            button->setHint(QStringLiteral("%1 (%2)").arg(button->Hint(), QLatin1String(key)));
    }
}

void TFormDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries KeypadModifier, so it is masked out; Shift+Enter still
    // goes to the base class.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!enter || mods != Qt::NoModifier) {
        QDialog::keyPressEvent(event); // Escape rejects, which closes
        return;
    }
    // Enter on a focused command button is its click; anywhere else it confirms.
    auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
    QAbstractButton* target = focused && !focused->isCheckable() ? focused : m_confirm.data();
    if (target && target->isEnabled() && target->isVisible())
        target->click();
    event->accept();
}

} // namespace adv

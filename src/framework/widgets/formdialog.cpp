#include "formdialog.h"

#include <QCloseEvent>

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

} // namespace adv

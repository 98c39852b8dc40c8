#pragma once
// The closing shared by the base dialogs: every way of closing (close(), the close button,
// Escape) asks FormClose, through the guard, whether the dialog stays open, is hidden or
// is freed.

#include "frmpadraogrid.h"

#include <QDialog>

namespace adv {

class TFormDialog : public QDialog
{
    Q_OBJECT
public:
    virtual void FormClose(QObject* sender, CloseAction& action) = 0;

protected:
    // `defaultAction` is what FormClose is handed to change.
    TFormDialog(QWidget* parent, CloseAction defaultAction);

    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    CloseAction m_defaultAction;
    bool m_closing = false;
};

} // namespace adv

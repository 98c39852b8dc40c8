#pragma once
// The closing shared by the base dialogs: every way of closing (close(), the close button,
// Escape) asks FormClose, through the guard, whether the dialog stays open, is hidden or
// is freed. The dialog's keys: Enter clicks the confirm button (or the button that has
// the focus), Escape closes; both buttons take the focus by Tab and name their key in
// their hint.

#include "advsale_widgets_export.h"

#include "frmpadraogrid.h"

#include <QDialog>
#include <QPointer>

namespace adv {

class TButtonFlat;

class ADVSALE_WIDGETS_EXPORT TFormDialog : public QDialog
{
    Q_OBJECT
public:
    virtual void FormClose(QObject* sender, CloseAction& action) = 0;

protected:
    // `defaultAction` is what FormClose is handed to change.
    TFormDialog(QWidget* parent, CloseAction defaultAction);

    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

    // The buttons that Enter and Escape stand for.
    void setKeyButtons(TButtonFlat* confirm, TButtonFlat* close);

private:
    CloseAction m_defaultAction;
    QPointer<TButtonFlat> m_confirm;
    bool m_closing = false;
};

} // namespace adv

#pragma once
// The base of the small modal dialogs: the screen code, a frame for the dialog's own
// controls, and a bottom bar with the confirm and close buttons. FormCreate runs after
// construction (use createForm), FormActivate at each showing, FormClose when it closes;
// a handler of the same name in a derived dialog replaces the base's.

#include "advsale_widgets_export.h"

#include "formdialog.h"

class QGroupBox;
class QLabel;
class QFrame;

namespace adv {

class TButtonFlat;
class TMessages;

class ADVSALE_WIDGETS_EXPORT TfrmRotiGeral : public TFormDialog
{
    Q_OBJECT
public:
    explicit TfrmRotiGeral(QWidget* parent = nullptr,
                           const QString& componentName = QStringLiteral("frmRotiGeral"));
    ~TfrmRotiGeral() override;

    QLabel* lblCodTela;
    QGroupBox* grbDadosRel; // holds the dialog's own controls
    QFrame* panMenu;
    QFrame* panBotoes;
    TButtonFlat* sbtConfirma; // also Enter and Ctrl+Enter
    TButtonFlat* sbtFechar;   // also Escape
    TMessages* msgPadrao;

    virtual void FormCreate();
    virtual void FormActivate(QObject* sender);
    void FormClose(QObject* sender, CloseAction& action) override;
    // Default: closes the dialog as accepted.
    virtual void sbtConfirmaClick(QObject* sender);
    virtual void sbtFecharClick(QObject* sender);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace adv

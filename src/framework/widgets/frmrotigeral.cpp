/*
 * Builds a modal dialog with a group box above a bottom bar that holds the code label and the
 * confirm and close buttons, and gives its handlers their default behaviour. The constructor wires
 * each button to a virtual handler, so a derived dialog changes what a button does by overriding,
 * without wiring it again. Every showing the program asks for then passes through showEvent to
 * FormActivate.
 */
#include "frmrotigeral.h"

#include "buttons.h"
#include "messages.h"

#include <QCoreApplication>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace adv {

TfrmRotiGeral::TfrmRotiGeral(QWidget* parent, const QString& componentName)
    : TFormDialog(parent, CloseAction::caHide)
{
    setObjectName(componentName);
    setModal(true);
    msgPadrao = new TMessages(this, QStringLiteral("msgPadrao"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    // The stretch of 1 gives this box the spare height when the dialog grows; the bar keeps its
    // own.
    layout->addWidget(grbDadosRel, 1);

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    auto* bar = new QHBoxLayout(panMenu);
    bar->setContentsMargins(4, 2, 4, 2);
    lblCodTela = Internal::newCodeLabel(panMenu, QStringLiteral("lblCodTela"));
    bar->addWidget(lblCodTela);
    bar->addStretch(1);
    panBotoes = new QFrame(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    auto* buttons = new QHBoxLayout(panBotoes);
    buttons->setContentsMargins(0, 0, 0, 0);
    sbtConfirma = new TButtonFlat(panBotoes, QStringLiteral("sbtConfirma"),
                                  QCoreApplication::translate("frmrotigeral", "Confirmar"));
    sbtConfirma->setGlyphName(QStringLiteral("confirmar"));
    sbtFechar = new TButtonFlat(panBotoes, QStringLiteral("sbtFechar"),
                                QCoreApplication::translate("frmrotigeral", "Fechar"));
    sbtFechar->setGlyphName(QStringLiteral("fechar"));
    for (TButtonFlat* b : {sbtConfirma, sbtFechar}) {
        b->setFixedSize(28, 28);
        buttons->addWidget(b);
    }
    bar->addWidget(panBotoes);
    layout->addWidget(panMenu);

    setKeyButtons(sbtConfirma, sbtFechar);
    sbtConfirma->onClick = [this](QObject* s) { sbtConfirmaClick(s); };
    sbtFechar->onClick = [this](QObject* s) { sbtFecharClick(s); };
    // Clicks the button instead of calling the handler, so the shortcut does nothing while the
    // button is disabled.
    auto* confirm = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(confirm, &QShortcut::activated, sbtConfirma, &QToolButton::click);
}

TfrmRotiGeral::~TfrmRotiGeral() = default;

void TfrmRotiGeral::FormCreate() {}

void TfrmRotiGeral::FormActivate(QObject*) {}

void TfrmRotiGeral::FormClose(QObject*, CloseAction& action)
{
    // Overwrites whatever action the caller proposed; a derived dialog that wants another outcome
    // must override this.
    action = CloseAction::caHide;
}

void TfrmRotiGeral::sbtConfirmaClick(QObject*)
{
    accept();
}

void TfrmRotiGeral::sbtFecharClick(QObject*)
{
    close();
}

void TfrmRotiGeral::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimized window is restored, and
    // must not run FormActivate again.
    if (!event->spontaneous())
        runGuarded([this] { FormActivate(this); });
}

} // namespace adv

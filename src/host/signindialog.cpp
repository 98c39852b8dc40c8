/*
 * Asks for an operator code and a password and hands them to the callback given at construction.
 * The callback answers with an empty text for success or with the reason for refusing, and only
 * success accepts the dialog. After a refusal the dialog stays open for another try, so a caller
 * sees either an accepted dialog or one that the person left.
 */
#include "signindialog.h"

#include "guard.h"
#include "interaction.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace adv {

SignInDialog::SignInDialog(QWidget* parent, Attempt attempt)
    : QDialog(parent), m_attempt(std::move(attempt))
{
    setObjectName(QStringLiteral("frmEntrar"));
    setWindowTitle(tr("Entrar"));
    setModal(true);

    edtOperador = new QLineEdit(this);
    edtOperador->setObjectName(QStringLiteral("edtOperador"));
    edtOperador->setMaxLength(12);
    edtSenha = new QLineEdit(this);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setMaxLength(128);

    btnEntrar = new QPushButton(tr("&Entrar"), this);
    btnEntrar->setObjectName(QStringLiteral("btnEntrar"));
    btnEntrar->setDefault(true);
    btnEntrar->setToolTip(tr("Entrar (Enter)"));
    btnSair = new QPushButton(tr("&Sair"), this);
    btnSair->setObjectName(QStringLiteral("btnSair"));
    // A push button in a dialog takes over Enter when it gains focus, unless this is off; Enter
    // therefore stays with the sign-in button.
    btnSair->setAutoDefault(false);
    btnSair->setToolTip(tr("Sair do sistema (Esc)"));

    auto label = [this](const QString& name, const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        // The buddy receives the focus when the label's shortcut is pressed, Alt+O for the
        // operator. The instruction label has no field and passes null.
        l->setBuddy(buddy);
        return l;
    };
    auto* form = new QFormLayout;
    form->addRow(label(QStringLiteral("lblOperador"), tr("&Operador:"), edtOperador), edtOperador);
    form->addRow(label(QStringLiteral("lblSenha"), tr("Se&nha:"), edtSenha), edtSenha);
    auto* buttons = new QDialogButtonBox(this);
    // The roles only place the buttons in the platform's order: the box's own accepted signal is
    // not connected, so a click does not close the dialog before the attempt has succeeded.
    buttons->addButton(btnEntrar, QDialogButtonBox::AcceptRole);
    buttons->addButton(btnSair, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        label(QStringLiteral("lblInstrucao"), tr("Informe seu operador e sua senha."), nullptr));
    layout->addLayout(form);
    layout->addWidget(buttons);

    connectGuarded(btnEntrar, &QPushButton::clicked, this, [this] { btnEntrarClick(); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
}

// Prefills the fields without attempting to sign in, and puts the cursor on the first thing the
// person probably still has to type.
void SignInDialog::fill(const QString& code, const QString& password)
{
    edtOperador->setText(code);
    edtSenha->setText(password);
    (code.isEmpty() ? edtOperador : edtSenha)->setFocus();
}

void SignInDialog::btnEntrarClick()
{
    // Outer spaces are dropped from the code but not from the password, where they may be
    // significant.
    const QString code = edtOperador->text().trimmed();
    if (code.isEmpty()) {
        interaction().showMessage(MessageKind::Error, tr("Operador deve ser informado."));
        edtOperador->setFocus();
        return;
    }
    const QString refusal = m_attempt(code, edtSenha->text());
    if (refusal.isEmpty()) {
        accept();
        return;
    }
    // The server refuses with one of its fixed texts: a known one reads in the screens'
    // language, any other as it came.
    interaction().showMessage(MessageKind::Error, tr(refusal.toUtf8().constData()));
    // Only the password is cleared; the operator code stays, so a retry needs just the password
    // typed again.
    edtSenha->clear();
    edtSenha->setFocus();
}

} // namespace adv

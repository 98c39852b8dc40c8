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
    setWindowTitle(QStringLiteral("Entrar"));
    setModal(true);

    edtOperador = new QLineEdit(this);
    edtOperador->setObjectName(QStringLiteral("edtOperador"));
    edtOperador->setMaxLength(12);
    edtSenha = new QLineEdit(this);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setMaxLength(128);

    btnEntrar = new QPushButton(QStringLiteral("&Entrar"), this);
    btnEntrar->setObjectName(QStringLiteral("btnEntrar"));
    btnEntrar->setDefault(true);
    btnEntrar->setToolTip(QStringLiteral("Entrar (Enter)"));
    btnSair = new QPushButton(QStringLiteral("&Sair"), this);
    btnSair->setObjectName(QStringLiteral("btnSair"));
    btnSair->setAutoDefault(false);
    btnSair->setToolTip(QStringLiteral("Sair do sistema (Esc)"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Operador:"), edtOperador);
    form->addRow(QStringLiteral("Se&nha:"), edtSenha);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(btnEntrar, QDialogButtonBox::AcceptRole);
    buttons->addButton(btnSair, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Informe seu operador e sua senha."), this));
    layout->addLayout(form);
    layout->addWidget(buttons);

    connectGuarded(btnEntrar, &QPushButton::clicked, this, [this] { btnEntrarClick(); });
    connect(btnSair, &QPushButton::clicked, this, &QDialog::reject);
}

void SignInDialog::fill(const QString& code, const QString& password)
{
    edtOperador->setText(code);
    edtSenha->setText(password);
    (code.isEmpty() ? edtOperador : edtSenha)->setFocus();
}

void SignInDialog::btnEntrarClick()
{
    const QString code = edtOperador->text().trimmed();
    if (code.isEmpty()) {
        interaction().showMessage(MessageKind::Error,
                                  QStringLiteral("Operador deve ser informado."));
        edtOperador->setFocus();
        return;
    }
    const QString refusal = m_attempt(code, edtSenha->text());
    if (refusal.isEmpty()) {
        accept();
        return;
    }
    interaction().showMessage(MessageKind::Error, refusal);
    edtSenha->clear();
    edtSenha->setFocus();
}

} // namespace adv

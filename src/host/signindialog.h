#pragma once
// The host's sign-in: operator code and password, before any module is loaded. A wrong
// answer is said through the interaction service and the password is asked again; Escape
// gives up.

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace adv {

class SignInDialog : public QDialog
{
    Q_OBJECT
public:
    // `attempt` tries the code and password and returns the refusal's text, or "" when
    // the operator is in.
    using Attempt = std::function<QString(const QString& code, const QString& password)>;

    SignInDialog(QWidget* parent, Attempt attempt);

    // Fills the fields; the focus goes to the password when a code is given.
    void fill(const QString& code, const QString& password);

    QLineEdit* edtOperador;
    QLineEdit* edtSenha;
    QPushButton* btnEntrar;
    QPushButton* btnSair;

private:
    void btnEntrarClick();

    Attempt m_attempt;
};

} // namespace adv

#include "guard.h"

#include <QCoreApplication>

#include "errors.h"
#include "interaction.h"

namespace adv {

void handleException(std::exception_ptr error) noexcept
{
    if (!error)
        return;
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const Abort&) {
        return;
    } catch (const Error& e) {
        text = e.text();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QCoreApplication::translate("guard", "Erro inesperado.");
    }
    try {
        interaction().showMessage(MessageKind::Error, text);
    } catch (...) {
        // The message itself failed (e.g. no answer queued in a test): nothing more to do,
        // and throwing from here would cross the event loop.
        qWarning("Erro não exibido: %s", qPrintable(text));
    }
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(std::current_exception());
        return false;
    }
}

} // namespace adv

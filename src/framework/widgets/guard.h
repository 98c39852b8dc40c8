#pragma once
// The application's exception handler and the one guard through which every Qt signal runs
// a handler. No exception may cross the Qt event loop: a slot that throws would unwind
// through Qt's own frames, so each handler is wrapped and its exceptions are reported here.

#include "advsale_widgets_export.h"

#include <QApplication>
#include <QObject>

#include <concepts>
#include <exception>
#include <utility>

namespace adv {

// Reports an exception to the user: the silent abort shows nothing, an adv::Error shows its
// text, any other std::exception its what(). Never throws.
ADVSALE_WIDGETS_EXPORT void handleException(std::exception_ptr error) noexcept;

// Returns a callable that runs `f` with whatever arguments it accepts and sends any
// exception to handleException. The constraint lets Qt's connect count the arguments.
template <class F> auto guarded(F f)
{
    return [f = std::move(f)](auto&&... args) mutable requires std::invocable<F&, decltype(args)...>
    {
        try {
            std::invoke(f, std::forward<decltype(args)>(args)...);
        } catch (...) {
            handleException(std::current_exception());
        }
    };
}

// QObject::connect through the guard: the handler's exceptions are reported, not thrown.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection connectGuarded(const Sender* sender, Signal signal, const QObject* context,
                                       Handler handler,
                                       Qt::ConnectionType type = Qt::AutoConnection)
{
    return QObject::connect(sender, signal, context, guarded(std::move(handler)), type);
}

// Runs `f` at once through the guard (for handlers called from event overrides).
template <class F> void runGuarded(F&& f)
{
    guarded(std::forward<F>(f))();
}

// The product's application object: an exception that still escapes an event handler is
// caught where the event is delivered and reported, so it never unwinds the event loop.
class ADVSALE_WIDGETS_EXPORT GuardedApplication : public QApplication
{
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace adv

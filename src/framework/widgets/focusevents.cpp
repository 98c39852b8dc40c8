#include "focusevents.h"

#include "guard.h"

#include <QApplication>
#include <QHash>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <vector>

namespace adv {

namespace {

struct Handlers
{
    std::function<void()> enter;
    std::function<void()> exit;
};

class FocusTracker : public QObject
{
public:
    static FocusTracker& instance()
    {
        static FocusTracker* tracker = new FocusTracker;
        return *tracker;
    }

    void set(QWidget* widget, std::function<void()> handler, bool enter)
    {
        if (!m_handlers.contains(widget)) {
            connect(widget, &QObject::destroyed, this,
                    [this, widget] { m_handlers.remove(widget); });
        }
        Handlers& h = m_handlers[widget];
        (enter ? h.enter : h.exit) = std::move(handler);
    }

    QWidget* focused(QWidget* window) const { return m_focus.value(window).data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // After a refused move by mouse, the press that caused it must not act on the
        // control that was clicked: the focus never went there. Only that one press is
        // taken (a release without its press does nothing to a control).
        if (m_swallow && watched == m_swallow &&
            (event->type() == QEvent::MouseButtonPress ||
             event->type() == QEvent::MouseButtonDblClick)) {
            m_swallow = nullptr;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FocusTracker()
    {
        connect(qApp, &QApplication::focusChanged, this, &FocusTracker::changed);
        qApp->installEventFilter(this);
    }

    // A form keeps its own focused control: a top-level window or a multi-document child.
    static bool isForm(const QWidget* w)
    {
        return w->isWindow() || qobject_cast<const QMdiSubWindow*>(w);
    }
    static QWidget* formOf(QWidget* w)
    {
        while (w && !isForm(w))
            w = w->parentWidget();
        return w;
    }

    // Ancestors from the widget itself up to (not including) its form, innermost first.
    static std::vector<QWidget*> chain(QWidget* w)
    {
        std::vector<QWidget*> out;
        for (; w && !isForm(w); w = w->parentWidget())
            out.push_back(w);
        return out;
    }

    // Runs one handler; the exception it raised, if any.
    std::exception_ptr run(QWidget* widget, bool enter)
    {
        auto it = m_handlers.constFind(widget);
        if (it == m_handlers.constEnd())
            return nullptr;
        const std::function<void()> handler = enter ? it->enter : it->exit;
        if (!handler)
            return nullptr;
        try {
            handler();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    void changed(QWidget* old, QWidget* now)
    {
        Q_UNUSED(old);
        if (!now)
            return;
        QWidget* window = formOf(now);
        if (!window || window == now)
            return; // the form itself, not one of its controls
        // Focus moves made while this window's own move is under way (a handler moving
        // the focus, the focus put back) fire nothing; other windows (a dialog opened by
        // a handler) have their own events.
        if (m_busy.contains(window))
            return;
        QPointer<QWidget> from = m_focus.value(window);
        if (from == now)
            return;
        if (from && formOf(from) != window)
            from = nullptr;
        transition(window, from, now);
    }

    void transition(QWidget* form, QPointer<QWidget> from, QPointer<QWidget> to)
    {
        m_swallow = nullptr;
        // A handler may close and destroy the form: the guard notices it.
        QPointer<QWidget> window(form);
        m_busy.insert(form);
        const std::vector<QWidget*> left = chain(from);
        const std::vector<QWidget*> entered = chain(to);
        auto contains = [](const std::vector<QWidget*>& v, QWidget* w) {
            return std::find(v.begin(), v.end(), w) != v.end();
        };
        // A handler may move the focus itself (or close the window): then the move ends
        // where it left the focus.
        // The window's own focus child is asked, not the application's focus widget: while
        // a dialog opened by a handler is (or was just) active, the screen is not.
        auto redirected = [&] { return !window || !to || window->focusWidget() != to; };

        for (QWidget* w : left) {
            if (contains(entered, w))
                break;
            if (std::exception_ptr error = run(w, false)) {
                refuse(form, window, from, to, error);
                return;
            }
            if (redirected()) {
                settle(form, window, nullptr);
                return;
            }
        }
        m_focus[form] = to;
        std::vector<QWidget*> enters;
        for (QWidget* w : entered) {
            if (contains(left, w))
                break;
            enters.push_back(w);
        }
        for (auto it = enters.rbegin(); it != enters.rend(); ++it) {
            if (std::exception_ptr error = run(*it, true)) {
                // The focus has arrived; an enter that raises only ends the chain.
                m_busy.remove(form);
                handleException(error);
                return;
            }
            if (redirected()) {
                settle(form, window, nullptr);
                return;
            }
        }
        m_busy.remove(form);
    }

    void refuse(QWidget* form, QPointer<QWidget> window, QPointer<QWidget> from,
                QPointer<QWidget> to, std::exception_ptr error)
    {
        m_busy.remove(form);
        if (window) {
            // Put the focus back first, so that the error message returns it there; a
            // handler that chose a control itself (the field in error) keeps its choice.
            QWidget* focus = window->focusWidget();
            if (from && (!focus || focus == to)) {
                m_busy.insert(form);
                from->setFocus(Qt::OtherFocusReason);
                m_busy.remove(form);
                focus = from;
            }
            m_focus[form] = focus;
            if (to && (QApplication::mouseButtons() & Qt::LeftButton))
                m_swallow = to;
        } else {
            m_focus.remove(form);
        }
        handleException(error);
    }

    void settle(QWidget* form, QPointer<QWidget> window, std::exception_ptr error)
    {
        m_busy.remove(form);
        if (!window)
            m_focus.remove(form);
        else if (QWidget* focus = window->focusWidget())
            m_focus[form] = focus;
        handleException(error);
    }

    QHash<QWidget*, Handlers> m_handlers;
    QHash<QWidget*, QPointer<QWidget>> m_focus;
    QPointer<QWidget> m_swallow;
    QSet<QWidget*> m_busy;
};

} // namespace

void setOnEnter(QWidget* widget, std::function<void()> handler)
{
    FocusTracker::instance().set(widget, std::move(handler), true);
}

void setOnExit(QWidget* widget, std::function<void()> handler)
{
    FocusTracker::instance().set(widget, std::move(handler), false);
}

QWidget* focusedControl(QWidget* form)
{
    return FocusTracker::instance().focused(form);
}

} // namespace adv

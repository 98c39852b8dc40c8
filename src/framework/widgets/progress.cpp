#include "progress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace adv {

namespace {

class BusyWindow : public QWidget
{
public:
    explicit BusyWindow(QWidget* owner)
        : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("frmShowAvi"));
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* frame = new QVBoxLayout(this);
        frame->setContentsMargins(16, 12, 16, 12);
        m_label = new QLabel(this);
        m_label->setAlignment(Qt::AlignCenter);
        m_bar = new QProgressBar(this);
        m_bar->setRange(0, 0); // busy: the bar moves on its own
        m_bar->setTextVisible(false);
        m_bar->setFixedHeight(14);
        frame->addWidget(m_label);
        frame->addWidget(m_bar);
        setStyleSheet(QStringLiteral("BusyWindow, QWidget#frmShowAvi { border: 1px solid "
                                     "palette(dark); background: palette(window); }"));
    }

    void setText(const QString& text, int busyKind)
    {
        // Without a text the kind says what is going on.
        const QString shown =
            !text.isEmpty() ? text
            : busyKind == 0 ? QCoreApplication::translate("progress", "Conectando ao servidor...")
                            : QCoreApplication::translate("progress", "Aguarde...");
        m_label->setText(shown);
        m_label->setProperty("advText", text);
        adjustSize();
        setMinimumWidth(260);
    }
    QString text() const { return m_label->property("advText").toString(); }
    int kind = 0;

    void centreOver(QWidget* owner)
    {
        adjustSize();
        QRect area;
        if (owner && owner->isVisible())
            area = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
        else if (auto* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        QRect box(QPoint(0, 0), size());
        box.moveCenter(area.center());
        move(box.topLeft());
    }

private:
    QLabel* m_label;
    QProgressBar* m_bar;
};

QPointer<BusyWindow> g_window;
// The window that was active before the animation: some platforms activate the busy
// window in spite of WA_ShowWithoutActivating, and the activation must come back.
QPointer<QWidget> g_previousActive;

void waitUntilExposed(QWidget* w)
{
    static const bool asynchronous =
        QGuiApplication::platformName() == QLatin1String("xcb") ||
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    QWindow* handle = w->windowHandle();
    if (!asynchronous || !handle)
        return;
    QElapsedTimer clock;
    clock.start();
    while (!handle->isExposed() && clock.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::ExcludeSocketNotifiers |
                                            QEventLoop::X11ExcludeTimers,
                                        20);
}

} // namespace

void ActiveShowAvi(QWidget* owner, int kind, const QString& text)
{
    if (owner)
        owner = owner->window();
    if (g_window && g_window->parentWidget() != owner)
        DeactiveShowAvi();
    if (!g_window) {
        g_previousActive = QApplication::activeWindow() ? QApplication::activeWindow() : owner;
        g_window = new BusyWindow(owner);
    }
    g_window->kind = kind;
    g_window->setText(text, kind);
    g_window->centreOver(owner);
    g_window->show();
    g_window->raise();
    // The caller blocks the thread next: draw now so the window is not left blank. A
    // windowing system that maps windows asynchronously (X11) shows nothing until the
    // window is exposed, which takes its events: those are taken here, for a moment at
    // most, with timers, sockets and the user's input left waiting (events already posted
    // are delivered).
    waitUntilExposed(g_window);
    if (g_window)
        g_window->repaint();
}

void DeactiveShowAvi()
{
    if (!g_window)
        return;
    BusyWindow* window = g_window;
    g_window = nullptr;
    window->hide();
    delete window;
    QWidget* previous = g_previousActive;
    g_previousActive = nullptr;
    // Activation events may still be queued, so the active window cannot be asked here.
    if (previous && previous->isVisible())
        previous->activateWindow();
}

bool progressVisible()
{
    return g_window && g_window->isVisible();
}

QString progressText()
{
    return g_window ? g_window->text() : QString();
}

int progressKind()
{
    return g_window ? g_window->kind : -1;
}

} // namespace adv

#pragma once
// The signs of a server call on the screen, so that a person knows the program is waiting,
// not hung: the busy cursor from the start of every call to its end, and, for a call that
// lasts longer than a moment, the progress window with what the call does and how long it
// has waited. A progress window that a screen put up itself (while connecting, while
// cancelling an invoice) is left as it is.

#include "advsale_widgets_export.h"

#include <netconnection.h>

#include <QPointer>
#include <QWidget>

#include <chrono>

namespace adv {

class ADVSALE_WIDGETS_EXPORT CallFeedback : public CallObserver
{
public:
    // The progress window's kind for a call that takes long (the screens' own are 0 and 6).
    static constexpr int progressKindCall = 1;

    explicit CallFeedback(std::chrono::milliseconds progressAfter = std::chrono::seconds(1));

    void callStarted(const TNetConnection& connection, const QString& operation) override;
    void callWaiting(const TNetConnection& connection, const QString& operation,
                     std::chrono::milliseconds elapsed) override;
    void callFinished(const TNetConnection& connection, const QString& operation) override;

private:
    std::chrono::milliseconds m_progressAfter;
    int m_depth = 0; // a call that first opens its connection counts twice
    bool m_showing = false;
    long long m_shownSeconds = -1;
    QPointer<QWidget> m_owner;
};

// Installs one CallFeedback for every connection of the process; later calls do nothing.
ADVSALE_WIDGETS_EXPORT void installCallFeedback();

} // namespace adv

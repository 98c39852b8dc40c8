/*
 * Turns cursor codes into Qt shapes and remembers the last code set, with g_pushed telling whether
 * an override is in place.
 */
#include "screencursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace adv {

namespace {

int g_code = crDefault;
bool g_pushed = false;

Qt::CursorShape shapeFor(int code)
{
    switch (code) {
    case crHourGlass:
    case crSQLWait:
        return Qt::WaitCursor;
    case crAppStart:
        return Qt::BusyCursor;
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    case crSizeAll:
        return Qt::SizeAllCursor;
    case crHandPoint:
        return Qt::PointingHandCursor;
    case crNo:
        return Qt::ForbiddenCursor;
    // crArrow ends here, and so does a code without a case.
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

void setScreenCursor(int code)
{
    g_code = code;
    if (code == crDefault) {
        if (g_pushed)
            QGuiApplication::restoreOverrideCursor();
        g_pushed = false;
        return;
    }
    if (g_pushed) {
        // Qt stacks overrides, so this swaps the top one: -11, then -17, then 0 pushes once and
        // pops once.
        QGuiApplication::changeOverrideCursor(QCursor(shapeFor(code)));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shapeFor(code)));
        g_pushed = true;
    }
}

int screenCursor()
{
    return g_code;
}

} // namespace adv

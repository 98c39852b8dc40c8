/*
 * Stretches lengths written for the classic font to a real font's width; every overload ends in
 * the one that rounds.
 */
#include "geometry.h"

#include <QApplication>
#include <QFontMetricsF>

#include <cmath>

namespace adv {

double fontScale(const QFont& font)
{
    return std::max(1.0, QFontMetricsF(font).averageCharWidth() / classicCharWidth);
}

int scaled(int pixels, const QFont& font)
{
    // An average width of 7.5 scales by 1.25: 10 becomes 12.5, rounded to 13.
    return int(std::lround(pixels * fontScale(font)));
}

int scaled(int pixels)
{
    return scaled(pixels, QApplication::font());
}

QSize scaled(QSize size, const QFont& font)
{
    return {scaled(size.width(), font), scaled(size.height(), font)};
}

QSize scaled(QSize size)
{
    return scaled(size, QApplication::font());
}

} // namespace adv

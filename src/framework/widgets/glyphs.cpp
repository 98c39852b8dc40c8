/*
 * Paints tool-bar pictures from vector shapes and derives their greyed versions. A request to
 * glyphPixmap is first looked up in a cache; on a miss, a transparent image is painted through
 * drawGlyph, which picks the shapes by name, and the result is kept. Shapes are written on a 20 by
 * 20 grid and the painter scales them to the size asked for. The greyed version is computed from
 * the pixels of a finished picture and is not cached.
 */
#include "glyphs.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace adv {

namespace {

// Draws a page with its top right corner cut off. It leaves its own pen and brush set on the
// painter, so callers set the pen again before drawing over the sheet.
void drawSheet(QPainter& p, const QColor& fill)
{
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(fill);
    QPainterPath sheet;
    sheet.moveTo(4, 2);
    sheet.lineTo(12, 2);
    sheet.lineTo(16, 6);
    sheet.lineTo(16, 18);
    sheet.lineTo(4, 18);
    sheet.closeSubpath();
    p.drawPath(sheet);
}

// Later shapes cover earlier ones, so the order of the calls within a branch matters. The name is
// matched exactly, case included.
void drawGlyph(QPainter& p, const QString& name)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(30, 140, 60), red(190, 40, 40), blue(40, 90, 180);
    if (name == QLatin1String("incluir")) {
        drawSheet(p, Qt::white);
        p.setPen(QPen(green, 2.5));
        p.drawLine(QPointF(10, 7), QPointF(10, 15));
        p.drawLine(QPointF(6, 11), QPointF(14, 11));
    } else if (name == QLatin1String("alterar")) {
        drawSheet(p, Qt::white);
        p.setPen(QPen(QColor(200, 150, 20), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 15), QPointF(15, 7));
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.drawLine(QPointF(5, 17), QPointF(7, 15));
    } else if (name == QLatin1String("excluir")) {
        drawSheet(p, Qt::white);
        p.setPen(QPen(red, 2.5));
        p.drawLine(QPointF(6, 11), QPointF(14, 11));
    } else if (name == QLatin1String("procurar") || name == QLatin1String("pesquisar")) {
        p.setPen(QPen(blue, 2));
        p.setBrush(QColor(220, 235, 255));
        p.drawEllipse(QPointF(8.5, 8.5), 5, 5);
        p.setPen(QPen(QColor(70, 50, 30), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12.5, 12.5), QPointF(17, 17));
    } else if (name == QLatin1String("verificar")) {
        p.setPen(QPen(blue, 2.2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock:
        // this starts at 30 degrees and sweeps 280, leaving a gap of 80 on the right, with the
        // arrowhead near its upper end.
        p.drawArc(QRectF(3.5, 3.5, 13, 13), 30 * 16, 280 * 16);
        p.setBrush(blue);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(12, 2), QPointF(18, 5), QPointF(13, 8.5)}));
    } else if (name == QLatin1String("cancelar") || name == QLatin1String("fechar")) {
        // The box goes first so that the cross, shared by both names, lies on top of it.
        if (name == QLatin1String("fechar")) {
            p.setPen(QPen(QColor(90, 90, 90), 1));
            p.setBrush(QColor(240, 240, 240));
            p.drawRect(QRectF(3.5, 3.5, 13, 13));
        }
        p.setPen(QPen(red, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(14, 14));
        p.drawLine(QPointF(14, 6), QPointF(6, 14));
    } else if (name == QLatin1String("confirmar")) {
        p.setPen(QPen(green, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4, 10.5), QPointF(8.5, 15), QPointF(16, 5)}));
    } else if (name == QLatin1String("imprimir")) {
        p.setPen(QPen(QColor(80, 80, 80), 1));
        p.setBrush(Qt::white);
        // The half coordinates centre a pen of width 1 on whole pixels at size 20, which keeps
        // antialiased edges sharp.
        p.drawRect(QRectF(6.5, 2.5, 7, 6));
        p.setBrush(QColor(170, 170, 170));
        p.drawRect(QRectF(2.5, 8.5, 15, 6));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6.5, 12.5, 7, 5));
    } else if (name == QLatin1String("ajuda")) {
        p.setPen(QPen(blue, 1));
        p.setBrush(blue);
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        // A size in grid units, not screen pixels: the painter's scale applies to text too, so at
        // size 40 the mark is drawn 24 pixels high.
        f.setPixelSize(12);
        p.setFont(f);
        p.drawText(QRectF(2, 2, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    } else if (name == QLatin1String("filtro")) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(80, 140, 210));
        p.drawPolygon(QPolygonF({QPointF(2.5, 3.5), QPointF(17.5, 3.5), QPointF(11.5, 10.5),
                                 QPointF(11.5, 17), QPointF(8.5, 15), QPointF(8.5, 10.5)}));
    } else if (name == QLatin1String("geranf") || name == QLatin1String("cancelnf")) {
        drawSheet(p, QColor(255, 250, 220));
        p.setPen(QPen(QColor(120, 120, 120), 1));
        // Lines at y 7, 9 and 11, which end above the sign drawn next.
        for (int y = 7; y <= 11; y += 2)
            p.drawLine(QPointF(6, y), QPointF(14, y));
        if (name == QLatin1String("geranf")) {
            p.setPen(QPen(green, 2.2));
            p.drawLine(QPointF(13, 12), QPointF(13, 18));
            p.drawLine(QPointF(10, 15), QPointF(16, 15));
        } else {
            p.setPen(QPen(red, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(10, 12.5), QPointF(16, 18));
            p.drawLine(QPointF(16, 12.5), QPointF(10, 18));
        }
    } else if (name == QLatin1String("visualizar")) {
        drawSheet(p, Qt::white);
        p.setPen(QPen(blue, 1.6));
        p.setBrush(QColor(220, 235, 255));
        p.drawEllipse(QPointF(9, 10), 3.5, 3.5);
        p.setPen(QPen(QColor(70, 50, 30), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11.8, 12.8), QPointF(15, 16));
    } else if (name == QLatin1String("pdf")) {
        drawSheet(p, Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawRect(QRectF(2, 10, 14, 6));
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(6);
        p.setFont(f);
        p.drawText(QRectF(2, 10, 14, 6), Qt::AlignCenter, QStringLiteral("PDF"));
    } else if (name == QLatin1String("exportar")) {
        p.setPen(QPen(green, 1));
        p.setBrush(QColor(225, 245, 228));
        p.drawRect(QRectF(2.5, 3.5, 15, 13));
        // Lines at 7.5, 10.5 and 13.5; the next would be 16.5, where the frame's bottom edge
        // already is.
        for (double y = 7.5; y < 16; y += 3)
            p.drawLine(QPointF(2.5, y), QPointF(17.5, y));
        p.drawLine(QPointF(7.5, 3.5), QPointF(7.5, 16.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(12.5, 16.5));
    } else {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(4.5, 4.5, 11, 11));
    }
}

} // namespace

// Call it from the GUI thread only: the cache has no lock, and QPixmap belongs to that thread.
QPixmap glyphPixmap(const QString& name, int size)
{
    static QHash<QString, QPixmap> cache;
    // The size is part of the key, as in "pdf@20", so one name can be kept at several sizes.
    // Entries are never dropped.
    const QString key = name + QLatin1Char('@') + QString::number(size);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // conversion below reads it.
        QPainter p(&image);
        // At size 32 the scale is 1.6, so the grid's centre (10, 10) lands on (16, 16).
        p.scale(size / 20.0, size / 20.0);
        drawGlyph(p, name);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    cache.insert(key, pixmap);
    return pixmap;
}

QPixmap disabledPixmap(const QPixmap& normal)
{
    // This format keeps colour apart from alpha, so the loop can halve the alpha without adjusting
    // the colours, and each pixel is one QRgb.
    QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Squeezes brightness into 128 to 213: black gives 128, white 128 + 85. Transparent
            // pixels stay transparent, and opaque ones drop from 255 to 127.
            const int grey = 128 + qGray(line[x]) / 3;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace adv

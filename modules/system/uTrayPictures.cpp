// Drawing of the three tray pictures.
#include "uTrayPictures.h"

#include <QPainter>
#include <QPen>

TTrayColours TrayColoursFor(int32_t State)
{
    switch (State) {
    case ZOR_TRAY_STATE_RECORDING: return {qRgb(0x16, 0xA3, 0x4A), qRgb(0x14, 0x53, 0x2D)};
    case ZOR_TRAY_STATE_ALERT: return {qRgb(0xF5, 0x9E, 0x0B), qRgb(0x92, 0x40, 0x0E)};
    default: return {qRgb(0xDC, 0x26, 0x26), qRgb(0x7F, 0x1D, 0x1D)};
    }
}

QImage DrawTrayPicture(int32_t State)
{
    const TTrayColours colours = TrayColoursFor(State);
    QImage image(TRAY_PICTURE_SIZE, TRAY_PICTURE_SIZE, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(colours.Outline), 1));
    painter.setBrush(QColor(colours.Fill));
    // An outlined QRect covers width + 1 pixels: 13 gives pixels 1..14.
    painter.drawEllipse(QRect(1, 1, 13, 13));
    // Painting is closed explicitly, because the painter would otherwise still be active on the
    // image when the return value is formed.
    painter.end();
    return image;
}

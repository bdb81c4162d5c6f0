/*
 * Paints the logo in full colour on a 32-bit image: a vertical gradient first, then the box on the
 * left and the name on the right. It then reduces the image to an 8-bit indexed picture with a
 * fixed palette. The painter's block closes before the conversion so that every stroke has reached
 * the image. Diffused dithering spreads the gradients over nearby palette entries.
 */
#include "BuiltInLogo.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVector>

namespace {

const int LogoWidth = 600;
const int LogoHeight = 248;

// 255 colours: a 6 x 6 x 7 colour cube and three greys between its steps.
QVector<QRgb> LogoColorTable()
{
    QVector<QRgb> table;
    table.reserve(255);
    // The cube gives 6 x 6 x 7 = 252 entries, and the three greys bring it to 255. Red and green
    // step by 51; blue steps by 255/6 in integer math, so b = 3 gives 127.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 7; ++b)
                table << qRgb(r * 51, g * 51, b * 255 / 6);
    table << qRgb(32, 32, 32) << qRgb(96, 96, 96) << qRgb(224, 224, 224);
    return table;
}

void DrawBox(QPainter& rPainter)
{
    const QRectF box(40, 34, 196, 180);
    QLinearGradient shell(box.topLeft(), box.bottomRight());
    shell.setColorAt(0, QColor(214, 220, 226));
    shell.setColorAt(1, QColor(118, 128, 138));
    rPainter.setPen(QPen(QColor(20, 28, 36), 3));
    rPainter.setBrush(shell);
    rPainter.drawRoundedRect(box, 14, 14);

    // The five drive slots, each with its activity light.
    for (int slot = 0; slot < 5; ++slot) {
        // Slots step 31 px from y 52, so the fifth spans y 176 to 198, inside the box, which ends
        // at 214.
        const QRectF bay(58, 52 + slot * 31, 160, 22);
        rPainter.setPen(QPen(QColor(12, 16, 20), 1));
        rPainter.setBrush(QColor(44, 50, 58));
        rPainter.drawRoundedRect(bay, 4, 4);
        rPainter.setPen(Qt::NoPen);
        rPainter.setBrush(QColor(70, 210, 100));
        rPainter.drawEllipse(QPointF(bay.right() - 14, bay.center().y()), 4.5, 4.5);
        rPainter.setBrush(QColor(90, 98, 108));
        rPainter.drawRect(QRectF(bay.left() + 12, bay.center().y() - 2, 90, 4));
    }
}

void DrawName(QPainter& rPainter)
{
    QFont title = rPainter.font();
    title.setPixelSize(64);
    title.setBold(true);
    rPainter.setFont(title);
    rPainter.setPen(QColor(250, 250, 250));
    rPainter.drawText(QRectF(268, 44, 320, 90), Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("Quenvar"));

    rPainter.setPen(Qt::NoPen);
    rPainter.setBrush(QColor(240, 170, 40));
    // The bar sits in the gap between the title's rectangle, which ends at y 134, and the
    // subtitle's, which starts at 156.
    rPainter.drawRect(QRectF(270, 140, 300, 5));

    // This copies the bold 64 px title font, so bold has to be switched off.
    QFont subtitle = rPainter.font();
    subtitle.setPixelSize(24);
    subtitle.setBold(false);
    rPainter.setFont(subtitle);
    rPainter.setPen(QColor(205, 225, 235));
    rPainter.drawText(QRectF(270, 156, 320, 40), Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("Storage Management"));
}

} // namespace

QPixmap BuiltInLogoPixmap()
{
    QImage image(LogoWidth, LogoHeight, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient background(0, 0, 0, LogoHeight);
        background.setColorAt(0, QColor(22, 40, 60));
        background.setColorAt(1, QColor(100, 134, 148));
        painter.fillRect(image.rect(), background);
        DrawBox(painter);
        DrawName(painter);
    }
    return QPixmap::fromImage(image.convertToFormat(QImage::Format_Indexed8, LogoColorTable(),
                                                    Qt::DiffuseDither | Qt::ColorOnly));
}

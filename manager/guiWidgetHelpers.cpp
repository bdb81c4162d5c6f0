/*
 * Small styling helpers for widgets. Each copies the widget's font or palette, changes one setting
 * and sets the copy back, so the widget's other settings are kept.
 */
#include "guiWidgetHelpers.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

void SetFontPointSize(QWidget* pWidget, int points)
{
    if (!pWidget)
        return;
    QFont font = pWidget->font();
    font.setPointSize(points);
    pWidget->setFont(font);
}

void SetBackgroundColor(QWidget* pWidget, const QColor& rColor)
{
    if (!pWidget)
        return;
    QPalette palette = pWidget->palette();
    palette.setColor(QPalette::Active, QPalette::Window, rColor);
    pWidget->setPalette(palette);
}

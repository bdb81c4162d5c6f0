/*
 * Show pushes Qt's wait cursor once and End pops it once. bShown keeps repeated calls from
 * unbalancing the override stack.
 */
#include "guiWaitCursor.h"

#include <QApplication>
#include <QCursor>

guiWaitCursor::~guiWaitCursor()
{
    End();
}

void guiWaitCursor::Show()
{
    if (bShown)
        return;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    bShown = true;
}

void guiWaitCursor::End()
{
    if (!bShown)
        return;
    QApplication::restoreOverrideCursor();
    bShown = false;
}

/*
 * Shows the logo splash on top of other windows and closes it after iShowTimeMs milliseconds.
 */
#include "guiSplash.h"

#include <QTimer>

#include "ProductIdentityGui.h"

guiSplash::guiSplash(int iShowTimeMs)
    : QSplashScreen(GetLogoPixmap(), Qt::WindowStaysOnTopHint)
{
    QTimer::singleShot(iShowTimeMs, this, &guiSplash::closeWindow);
}

void guiSplash::closeWindow()
{
    close();
}

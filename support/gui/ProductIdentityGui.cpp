#include "ProductIdentityGui.h"

#include <QApplication>
#include <QFont>

#include "BuiltInLogo.h"
#include "DebugLog.h"
#include "LogListView.h"
#include "ProductIdentity.h"

namespace {

// Without a GUI application there is no application font.
QString ApplicationFontFamily()
{
    if (!qGuiApp)
        return QString();
    return QGuiApplication::font().family();
}

void SetApplicationFontFamily(const QString& rFamily)
{
    if (!qGuiApp)
        return;
    QFont font = QGuiApplication::font();
    font.setFamily(rFamily);
    // Every existing widget takes the new font.
    QApplication::setFont(font);
}

[[maybe_unused]] const bool g_bGuiSupportInstalled = (InstallGuiSupport(), true);

} // namespace

QPixmap GetLogoPixmap()
{
    const QString file = GetLogoFile();
    if (file.isEmpty())
        return BuiltInLogoPixmap();
    return QPixmap(file);
}

void InstallGuiSupport()
{
    InstallFontFamilyAccess(&ApplicationFontFamily, &SetApplicationFontFamily);
    DebugLog::SetWindowFactory(&LogListView::CreateForDebugLog);
}

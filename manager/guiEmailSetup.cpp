#include "guiEmailSetup.h"

#include "guiSystemDisplay.h"

guiEmailSetup::guiEmailSetup(guiSystemDisplay* pOwner)
    : QDialog(pOwner), pOwner(pOwner)
{
    setObjectName(QStringLiteral("Setup-Email Dialog"));
    setModal(false);
    setWindowTitle(tr("Email Notification  "));
    resize(700, 700);
}

guiEmailSetup::~guiEmailSetup() = default;

void guiEmailSetup::DisplayEmailSettings(OxEmailNotifyCmd*)
{
}

void guiEmailSetup::SetSMTPServer(const QString&)
{
}

#include "guiBoxConfigWindow.h"

#include "OxBox.h"

// The volume editor lives inside this window; until it is there the window
// holds no working copy, so it has nothing to update and no changes.

guiBoxConfigWindow::guiBoxConfigWindow(OxBox* pBox, guiSystemDisplay* pDisplay)
    : QMainWindow(nullptr), pSystemDisplay(pDisplay)
{
    const QString serial = pBox ? pBox->GetSerialNumber() : QString();
    setWindowTitle(tr(" ID #") + serial + tr(" -- Configuration"));
    resize(800, 550);
}

guiBoxConfigWindow::~guiBoxConfigWindow() = default;

void guiBoxConfigWindow::SetBox(OxBox*)
{
}

void guiBoxConfigWindow::HandleDrivesUnplugged(OxBox*)
{
}

void guiBoxConfigWindow::HandleDrivesInserted(OxBox*)
{
}

void guiBoxConfigWindow::ReinstateCommittedConfig()
{
}

bool guiBoxConfigWindow::IsModified() const
{
    return false;
}

OxBox* guiBoxConfigWindow::GetBox() const
{
    return nullptr;
}

void guiBoxConfigWindow::Close()
{
    hide();
}

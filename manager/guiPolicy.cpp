#include "guiPolicy.h"

guiPolicy::guiPolicy(guiSystemDisplay* pOwner)
    : QMainWindow(nullptr), pOwner(pOwner)
{
    setObjectName(QStringLiteral("Policy Window"));
    resize(400, 400);
}

guiPolicy::~guiPolicy() = default;

void guiPolicy::DisplayRebuildPolicy(OxCommand::RebuildPolicy)
{
}

void guiPolicy::DisplayNotificationProgram(const QString&)
{
}

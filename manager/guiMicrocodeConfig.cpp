#include "guiMicrocodeConfig.h"

guiMicrocodeConfig::guiMicrocodeConfig(OxSystem* pSystem, guiSystemDisplay* pOwner)
    : QMainWindow(nullptr), pOwner(pOwner)
{
    setObjectName(QStringLiteral("Microcode Window"));
    setWindowTitle(tr("Firmware Selection"));
    setMinimumSize(540, 300);
    SetSystem(pSystem);
}

guiMicrocodeConfig::~guiMicrocodeConfig() = default;

void guiMicrocodeConfig::UpdateSystem(OxSystem* pNewSystem)
{
    if (pNewSystem)
        SetSystem(pNewSystem);
}

void guiMicrocodeConfig::SetSystem(OxSystem* pNewSystem)
{
    pSystem = pNewSystem;
}

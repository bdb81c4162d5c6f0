#ifndef GUIMICROCODECONFIG_H
#define GUIMICROCODECONFIG_H

#include <QMainWindow>

class OxSystem;
class guiSystemDisplay;

// The window for installing firmware on the boxes of the connected system.
// It sends nothing itself: the main window checks the image and sends it.
class guiMicrocodeConfig : public QMainWindow
{
    Q_OBJECT

public:
    guiMicrocodeConfig(OxSystem* pSystem, guiSystemDisplay* pOwner);
    ~guiMicrocodeConfig() override;

    // A new system from the daemon; null is ignored.
    void UpdateSystem(OxSystem* pSystem);
    void SetSystem(OxSystem* pSystem);

signals:
    void InstallMicrocodeSignal(OxSystem& rSystem, const QString& rFileName);

private:
    OxSystem* pSystem = nullptr;
    guiSystemDisplay* pOwner;
};

#endif

#ifndef GUIMICROCODECONFIG_H
#define GUIMICROCODECONFIG_H

#include <QMainWindow>

#include <memory>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class OxSystem;
class guiSystemDisplay;

// The window for installing firmware on the boxes of the connected system:
// a list of the boxes with their chip revision and firmware version, an
// image file to install, and the boxes to install it on. It sends nothing
// itself: the main window checks the image and sends it.
//
// The window shows a copy of its own of the system it is given, so a new
// configuration from the daemon, which frees the old one, never leaves the
// list pointing into freed boxes.
class guiMicrocodeConfig : public QMainWindow
{
    Q_OBJECT

public:
    // The system stays the caller's.
    guiMicrocodeConfig(OxSystem* pSystem, guiSystemDisplay* pOwner);
    ~guiMicrocodeConfig() override;

    // A new system from the daemon; null is ignored.
    void UpdateSystem(OxSystem* pSystem);
    // Shows a copy of the system (none: an empty list).
    void SetSystem(OxSystem* pSystem);

    // For tests and the main window.
    QTreeWidget* GetBoxList() const { return pLV; }
    QLineEdit* GetFilenameField() const { return pFilenameField; }
    QPushButton* GetInstallButton() const { return pInstallButton; }
    bool IsDownloaded() const { return bDownloaded; }

public slots:
    void CloseSelected();
    void ShowFileChoices();
    void Download();

signals:
    void InstallMicrocodeSignal(OxSystem& rSystem, const QString& rFileName);

private:
    QTreeWidget* pLV = nullptr;
    std::unique_ptr<OxSystem> pSystem;
    guiSystemDisplay* pOwner;
    QLineEdit* pFilenameField = nullptr;
    QPushButton* pBrowseButton = nullptr;
    QPushButton* pInstallButton = nullptr;
    QPushButton* pCloseButton = nullptr;
    bool bDownloaded = true;
};

#endif

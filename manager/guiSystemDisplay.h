#ifndef GUISYSTEMDISPLAY_H
#define GUISYSTEMDISPLAY_H

#include <QMainWindow>
#include <QPointer>

#include <memory>

#include "OxCommand.h"
#include "guiReplyQueue.h"
#include "guiWaitCursor.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class OxBox;
class OxClientConnex;
class OxConfigCmd;
class OxEmailNotifyCmd;
class OxEmailStatusCmd;
class OxEventLogCmd;
class OxMicrocodeCmd;
class OxNotifyPolicyCmd;
class OxObject;
class OxPasswordInfoCmd;
class OxPeekPokeCmd;
class OxPhysDrive;
class OxScanDevicesCmd;
class OxSystem;
class NonModalInfoBox;
class guiEmailSetup;
class guiEventLog;
class guiMicrocodeConfig;
class guiPeekPokeDialog;
class guiPolicy;
class guiStatusConfig;

// The manager's main window. It keeps the one connection to the daemon, shows
// one status page per box of the configuration the daemon last sent, and is
// the only place that talks to the daemon: every other window calls its
// entry points, and every message that comes back arrives at
// CommunicationReturned, which picks the handler by the object's type.
class guiSystemDisplay : public QMainWindow
{
    Q_OBJECT

public:
    // The protected operation to run again once the daemon has accepted the
    // password.
    enum PendingAction {
        PendingSelectMicrocode = 0,
        PendingConfigureBox = 1,
        PendingChangePassword = 2,
        PendingSpecifyPolicy = 3,
        PendingSetupEmailPolicy = 4,
        PendingNone = 5,
        // The rebuild and mount requests, for the drive kept in
        // strPendingBoxSerial and uiPendingDriveId.
        PendingRebuildDrive = 6,
        PendingMountDrive = 7
    };

    static constexpr quint16 DefaultPort = 51115;
    // Connection attempts after the first refusal of a run, one a second.
    static constexpr quint32 MaxRetries = 10;
    static constexpr int DefaultRetryInterval = 1000;
    // How long a configuration download waits for every box to come back.
    static constexpr int DefaultReconfigureWait = 10000;
    // Configurations that arrive faster than this are not all installed:
    // only the newest, once the interval since the last one has passed.
    static constexpr int DefaultInstallInterval = 250;
    // The longest pause of a password check the window waits out before it
    // sends the password again by itself.
    static constexpr quint32 MaxPasswordPause = 5 * 60 * 1000;
    static constexpr quint32 NumColors = 10;
    // The most the connection's socket holds that the window has not read.
    static constexpr qint64 ReadBufferSize = 2 * 1024 * 1024;

    // errorElement and configStatus come from reading the user configuration
    // file (bit 0 missing, bit 1 faulty); initialSystem, when not null, is
    // installed at once. Connects to the daemon at once.
    guiSystemDisplay(const QString& rErrorElement, OxSystem* pInitialSystem,
                     const QString& rHost, quint16 uiPort, int configStatus);
    ~guiSystemDisplay() override;

    // The configuration last received (still the window's), or null.
    OxSystem* GetInstalledConfig() const { return pInstalledConfig.get(); }
    // Removes every status page and the installed configuration; unless
    // bKeepWindows also the secondary windows and the accepted password.
    void ClearDisplay(bool bKeepWindows);
    // Takes the system over as the installed configuration and brings the
    // pages up to date.
    void InstallSystem(OxSystem* pSystem);

    QColor GetVolumeColor(quint32 uiBoxId, quint32 uiVolumeId) const;
    QColor GetHotSpareColor(quint32 uiBoxId, quint32 uiNumber) const;

    // Connection (closes a connection it already has first).
    void ConnectToDaemon(const QString& rHost, quint16 uiPort);
    void StartTryConnect();
    bool IsPasswordAccepted() const { return bPasswordAccepted; }
    void SendPassword(const QString& rPassword);
    // Whether a password check the daemon paused waits to be sent again by
    // itself (the daemon said when: OxPasswordInfoCmd::GetRetryAfter).
    bool IsWaitingToSendPasswordAgain() const;
    // The box that says so, or null.
    NonModalInfoBox* GetPasswordWaitBox() const { return pPasswordWaitBox.get(); }

    // Entry points of the other windows.
    // Sends the command as it is; it stays the caller's.
    void SendCommand(OxCommand& rCommand);
    // Sends a box configuration to be written to the hardware; the box stays
    // the caller's. False when it was refused here.
    bool DownloadBox(OxBox* pBox);
    // A new copy of the installed box with that serial number, the caller's;
    // null when there is none.
    OxBox* GetOriginalBox(const QString& rSerial);
    // Installs the image file on the boxes of pBoxes (taken over on every
    // path) into EEPROM bank uiBank.
    void InstallMicrocode(OxSystem* pBoxes, const QString& rFileName, quint32 uiBank);
    void SendTestEmail(const QString& rServer, quint32 uiPort, const QString& rFrom,
                       const QString& rTo, const QString& rCc);
    // The reply goes to pRequester's DisplayData, if that window still exists
    // when it arrives.
    void PeekBoxMemory(guiPeekPokeDialog* pRequester, const QString& rBoxSerial,
                       int addressMode, quint64 uiAddress, quint32 uiLength);
    void PokeBoxMemory(const QString& rBoxSerial, int addressMode, quint32 uiAddress,
                       quint32 uiLength, const QByteArray& rData);
    OxCommand::RebuildPolicy GetRebuildPolicy() const { return eRebuildPolicy; }

    // The reply handlers, one per type of message that has one.
    virtual void HandleConfigCmd(OxConfigCmd* pReply);
    virtual void HandleMicrocodeCmd(OxMicrocodeCmd* pReply);
    virtual void HandleNotifyPolicyCmd(OxNotifyPolicyCmd* pReply);
    virtual void HandlePasswordInfoCmd(OxPasswordInfoCmd* pReply);
    virtual void HandleScanDevicesCmd(OxScanDevicesCmd* pReply);
    virtual void HandleEventLogCmd(OxEventLogCmd* pReply);
    virtual void HandlePeekPokeCmd(OxPeekPokeCmd* pReply);
    virtual void HandleEmailNotifyCmd(OxEmailNotifyCmd* pReply);
    virtual void HandleEmailStatusCmd(OxEmailStatusCmd* pReply);
    // A mount that did less than asked says so in its text.
    // The answer of a rebuild or a mount.
    virtual void HandleDriveCmd(OxCommand* pReply);

    // State, for the windows and for tests.
    QString GetHostName() const { return strHostName; }
    quint16 GetPort() const { return usPort; }
    bool IsConnected() const { return bConnected; }
    int GetPendingAction() const { return ePendingAction; }
    // The request that a protected operation (a pending action code) sends
    // once it runs, which says whether the daemon wants the password for it
    // (OxCommand::NeedsPassword); null for PendingNone.
    static std::unique_ptr<OxCommand> GuardedRequest(int eAction);
    bool IsConfigDownloading() const { return bConfigDownloading; }
    bool IsMicrocodeDownloading() const { return bMicrocodeDownloading; }
    int GetExpectedNumBoxes() const { return iExpectedNumBoxes; }
    quint32 GetRetryCount() const { return uiRetryCount; }
    bool IsRetrying() const;
    bool IsWaitCursorShown() const { return WaitCursor.IsShown(); }
    QTabWidget* GetTabWidget() const { return pTabWidget; }
    // The line above the boxes that says the daemon's events are not being
    // recorded, and why; hidden while they are.
    QLabel* GetEventsWarning() const { return pEventsWarning; }
    // The page of the box with that serial number, or null.
    guiStatusConfig* FindStatusPage(const QString& rSerial) const;
    NonModalInfoBox* GetTryConnectBox() const { return pTryConnectBox.get(); }
    guiEventLog* GetEventLogWindow() const { return pEventLogWindow.get(); }
    guiMicrocodeConfig* GetMicrocodeWindow() const { return pMicrocodeWindow.get(); }
    guiPolicy* GetPolicyWindow() const { return pPolicyWindow.get(); }
    guiEmailSetup* GetEmailSetupWindow() const { return pEmailSetupWindow.get(); }
    OxClientConnex* GetConnection() const { return pClientConnex.get(); }
    // Messages that wait for a modal box to close.
    int GetHeldMessageCount() const { return ReplyQueue.GetHeldCount(); }
    // Configurations installed so far.
    quint64 GetInstallCount() const { return uiInstallCount; }

    // Time, injected by tests: the retry interval and the wait for boxes
    // after a configuration download.
    void SetRetryInterval(int iMilliseconds) { iRetryInterval = iMilliseconds; }
    void SetReconfigureWait(int iMilliseconds) { iReconfigureWait = iMilliseconds; }
    void SetInstallInterval(int iMilliseconds) { ReplyQueue.SetConfigInterval(iMilliseconds); }
    // The first refusal of a run starts the retry; tests start a new "run".
    static void ResetFirstRefusal();

    // The environment variable that names a picture file: once the first
    // configuration is shown, or once the daemon could not be reached, the
    // window saves a picture of itself there and the program ends (for
    // machines without a display).
    static constexpr const char* ScreenshotVariable = "QUENVAR_MANAGER_SCREENSHOT";

public slots:
    void ChangePassword();
    void ChangeConnection();
    void ScanDevices();
    void ShowEventLog();
    void ExitDaemon();
    void Quit();
    void Refresh();
    void RefreshEventLog();
    void StartRebuild(OxPhysDrive& rDrive);
    void IsReconfigureComplete();
    void MountNewDrive(const QString& rBoxSerial, quint32 uiDriveId);
    void SelectMicrocode();
    void SpecifyPolicy();
    void ConfigureBox();
    void SetupEmailPolicy();
    // True when a box configuration window holds changes not yet sent.
    virtual bool CheckForModifiedConfiguration();
    void CommunicationEstablished();
    void CommunicationReturned(OxObject* pObject);
    void CommunicationError(int iCode);
    void CancelTryConnect();
    void TryConnect();
    void SaveNotifyPolicy(OxCommand::RebuildPolicy ePolicy, const QString& rProgram);
    void DisplayHelp();
    void DisplayAbout();

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    // The picture mode: modal boxes that open before the first configuration.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    // Ends the application with iExitStatus (tests replace it).
    virtual void QuitApplication();

private slots:
    // The connection went down; bByServer when the daemon closed it.
    void CommunicationClosed(bool bByServer);
    // Hands the waiting messages to their handlers.
    void DispatchHeldMessages();

private:
    void BuildWindow();
    // Starts the connection to strHostName and usPort.
    void ConnectSocket();
    // The warning that the daemon could not be reached.
    void ShowCouldNotConnect();
    void BuildActions();
    // No undownloaded changes, or the user lets them go.
    bool MayQuit();
    void UpdateStatusPages();
    void AddOrUpdateStatusPage(OxBox* pBox);
    void RemoveStatusPage(int index);
    // False (after the not-connected warning) when there is no connection.
    bool RequireConnection(const QString& rWarning);
    // The password gate: true when the operation may run its own effect now.
    // It asks for the password only when the request the operation leads to
    // needs it (GuardedRequest), as the daemon decides by the same flag.
    bool PassPasswordGate(PendingAction eAction, const QString& rWarning,
                          const QString& rLabel);
    void RunPendingAction(int eAction);
    // The rebuild or mount request for a drive, once the connection has the
    // password: both change the chip's map and start copies.
    void SendDriveRequest(PendingAction eAction, const QString& rBoxSerial, quint32 uiDriveId);
    void SendWithWaitCursor(OxCommand& rCommand);
    // A password check the daemon paused: true when it is to be sent again
    // by itself after the pause the answer gives, with the password the
    // user typed, and the window shows that it waits; false for any other
    // refusal.
    bool WaitOutPause(const OxPasswordInfoCmd& rReply);
    // The wait is over, or given up (the password is then forgotten).
    void SendPasswordAgain();
    void StopPasswordWait();
    // The connection is gone: ends the wait cursor, the commit and the
    // firmware installation that no answer will end.
    void EndRequestsInFlight();
    // A commit ended without being written: the box windows edit what was
    // committed again.
    void ReinstateCommittedConfigs();
    void Dispatch(OxObject* pObject);
    void SaveScreenshotIfAsked();
    // The picture mode waits for the first configuration.
    bool IsPictureAwaited() const;
    // The picture mode, the daemon out of reach: the reason on the standard
    // error stream, the picture of what the window shows, status 1.
    void GiveUpPicture(const QString& rReason);
    // Saves the picture once the window is painted and holds a page for
    // every box, then ends the program; a box without a page is named and
    // ends it with status 1.
    void SavePicture();
    // The boxes of the installed configuration that have no page.
    QStringList BoxesWithoutPage() const;

    std::unique_ptr<OxSystem> pInstalledConfig;
    std::unique_ptr<OxClientConnex> pClientConnex;
    QString strHostName;
    quint16 usPort = DefaultPort;
    bool bConnected = false;
    QTimer* pRetryTimer = nullptr;
    quint32 uiRetryCount = 0;
    std::unique_ptr<NonModalInfoBox> pTryConnectBox;
    std::unique_ptr<guiMicrocodeConfig> pMicrocodeWindow;
    std::unique_ptr<guiPolicy> pPolicyWindow;
    std::unique_ptr<guiEventLog> pEventLogWindow;
    std::unique_ptr<guiEmailSetup> pEmailSetupWindow;
    QTabWidget* pTabWidget = nullptr;
    QLabel* pEventsWarning = nullptr;
    quint32 uiNumColors = NumColors;
    QPushButton* pRefreshButton = nullptr;
    QPushButton* pQuitButton = nullptr;
    bool bPasswordAccepted = false;
    int ePendingAction = PendingNone;
    // The password of the check last sent, until its answer is in (or its
    // pause is waited out).
    QString strPasswordSent;
    QTimer* pPasswordPauseTimer = nullptr;
    std::unique_ptr<NonModalInfoBox> pPasswordWaitBox;
    OxCommand::RebuildPolicy eRebuildPolicy = OxCommand::RebuildOnlyIfNeeded;
    int iExpectedNumBoxes = -1;
    bool bConfigDownloading = false;
    // The daemon's answer to the last download has not come yet (a push
    // ends bConfigDownloading, not this).
    bool bInstallAnswerAwaited = false;
    bool bMicrocodeDownloading = false;
    QString strSelectSerial;
    QString strPendingBoxSerial;
    quint32 uiPendingDriveId = 0;
    // Not owned; the window may be gone when its reply arrives.
    QPointer<guiPeekPokeDialog> pPeekPokeRequester;

    // Handlers running for messages from the daemon (a handler's modal box
    // runs an event loop of its own).
    int iDispatchDepth = 0;
    guiWaitCursor WaitCursor;
    guiReplyQueue ReplyQueue;
    int iRetryInterval = DefaultRetryInterval;
    int iReconfigureWait = DefaultReconfigureWait;
    quint64 uiInstallCount = 0;
    QString strScreenshotFile;
    // The picture mode: nobody answers a modal box (eventFilter).
    bool bPictureMode = false;
    // The status pages are being brought up to date (a page's question may
    // run an event loop meanwhile).
    bool bUpdatingPages = false;
    // 1 once the picture mode had to close a box nobody answered before the
    // boxes came, gave up on the daemon, or drew a picture without a box.
    int iExitStatus = 0;
};

#endif

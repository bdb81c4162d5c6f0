// Everything the daemon sends, answers and unsolicited messages alike,
// arrives at CommunicationReturned and goes to a handler by its type code;
// messages carry no request identifier.

#include "guiSystemDisplay.h"

#include <QLabel>
#include <QTabWidget>

#include "OxAssert.h"
#include "OxBox.h"
#include "OxClientConnex.h"
#include "OxConfigCmd.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxEventLogCmd.h"
#include "OxMicrocodeCmd.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "guiEmailSetup.h"
#include "guiEventLog.h"
#include "guiMessageBoxes.h"
#include "guiMicrocodeConfig.h"
#include "guiPeekPokeDialog.h"
#include "guiPolicy.h"
#include "guiStatusConfig.h"

namespace {

// The drive a rebuild or mount answer is about, as its sentence names it.
template <class T>
QString DriveFailure(const OxCommand& rCommand, const QString& rNamed, const QString& rUnnamed)
{
    const auto& rDriveCommand = static_cast<const T&>(rCommand);
    if (rDriveCommand.GetDriveID() < 0 || rDriveCommand.GetBoxSerialNumber().isEmpty())
        return rUnnamed;
    return rNamed.arg(rDriveCommand.GetDriveID()).arg(rDriveCommand.GetBoxSerialNumber());
}

// What the user is told of a failure that came without a reason: that the
// operation failed, rather than nothing.
QString FailureWithoutReason(const OxCommand& rCommand)
{
    switch (rCommand.GetType()) {
    case OxRebuildDriveCmdType:
        return DriveFailure<OxRebuildDriveCmd>(
            rCommand, guiSystemDisplay::tr("The rebuild of drive #%1 of box %2 failed; the daemon gave no reason."),
            guiSystemDisplay::tr("The rebuild failed; the daemon gave no reason."));
    case OxMountDriveCmdType:
        return DriveFailure<OxMountDriveCmd>(
            rCommand, guiSystemDisplay::tr("The mount of drive #%1 of box %2 failed; the daemon gave no reason."),
            guiSystemDisplay::tr("The mount failed; the daemon gave no reason."));
    default:
        return guiSystemDisplay::tr("The daemon could not carry out the request and gave no reason.");
    }
}

} // namespace

void guiSystemDisplay::CommunicationReturned(OxObject* pObject)
{
    WaitCursor.End();
    // Handled from the event loop, never inside the connection's reading:
    // a handler's modal box runs an event loop of its own, in which the
    // connection must go on reading (and the queue on bounding what waits).
    ReplyQueue.Hold(pObject);
}

void guiSystemDisplay::DispatchHeldMessages()
{
    // A handler further up the stack has a modal box open, or has just
    // closed one: it takes the next message once it has returned.
    if (iDispatchDepth > 0)
        return;
    ++iDispatchDepth;
    while (OxObject* pObject = ReplyQueue.TakeNext())
        Dispatch(pObject);
    --iDispatchDepth;
    if (ReplyQueue.GetHeldCount() == 0) {
        if (const quint64 uiDropped = ReplyQueue.TakeDroppedCount())
            ShowNotShownCount(uiDropped);
    }
}

void guiSystemDisplay::Dispatch(OxObject* pObject)
{
    // Whatever its type or result, the object is released once handled.
    const std::unique_ptr<OxObject> pHolder(pObject);
    if (!pObject || !pObject->IsCommand())
        return;
    auto* pCommand = static_cast<OxCommand*>(pObject);
    const int type = pCommand->GetType();
    if (type == OxConfigCmdType) {
        HandleConfigCmd(static_cast<OxConfigCmd*>(pCommand));
        return;
    }
    if (pCommand->GetResult() != OxCommand::ExecSuccess) {
        // A paused check waits and goes again by itself.
        if (type == OxPasswordInfoCmdType && WaitOutPause(*static_cast<OxPasswordInfoCmd*>(pCommand)))
            return;
        if (type == OxPasswordInfoCmdType)
            strPasswordSent.clear();
        if (type == OxMicrocodeCmdType)
            bMicrocodeDownloading = false;
        const QString info = pCommand->GetExecInfo();
        ShowModalWarning(this, !info.isEmpty() ? info : FailureWithoutReason(*pCommand));
        return;
    }
    switch (type) {
    case OxMicrocodeCmdType:
        HandleMicrocodeCmd(static_cast<OxMicrocodeCmd*>(pCommand));
        break;
    case OxNotifyPolicyCmdType:
        HandleNotifyPolicyCmd(static_cast<OxNotifyPolicyCmd*>(pCommand));
        break;
    case OxPasswordInfoCmdType:
        HandlePasswordInfoCmd(static_cast<OxPasswordInfoCmd*>(pCommand));
        break;
    case OxScanDevicesCmdType:
        HandleScanDevicesCmd(static_cast<OxScanDevicesCmd*>(pCommand));
        break;
    case OxEventLogCmdType:
        HandleEventLogCmd(static_cast<OxEventLogCmd*>(pCommand));
        break;
    case OxPeekPokeCmdType:
        HandlePeekPokeCmd(static_cast<OxPeekPokeCmd*>(pCommand));
        break;
    case OxEmailNotifyCmdType:
        HandleEmailNotifyCmd(static_cast<OxEmailNotifyCmd*>(pCommand));
        break;
    case OxEmailStatusCmdType:
        HandleEmailStatusCmd(static_cast<OxEmailStatusCmd*>(pCommand));
        break;
    case OxRebuildDriveCmdType:
    case OxMountDriveCmdType:
        HandleDriveCmd(pCommand);
        break;
    default:
        break;
    }
}

void guiSystemDisplay::HandleConfigCmd(OxConfigCmd* pReply)
{
    bConfigDownloading = false;
    // The daemon's answer to a download says what it did beyond the layout
    // (a copy the install stopped) on the lines after its first.
    const QString installed = QStringLiteral("System snapshot obtained.\n");
    const bool bInstallAnswer = bInstallAnswerAwaited
                                && (pReply->GetResult() != OxCommand::ExecSuccess
                                    || pReply->GetExecInfo().startsWith(installed));
    if (bInstallAnswer)
        bInstallAnswerAwaited = false;
    if (pReply->GetResult() != OxCommand::ExecSuccess) {
        // A download that failed: the box windows edit what was committed
        // again, and the daemon's reason is shown beside them.
        ReinstateCommittedConfigs();
        if (bInstallAnswer)
            ShowWarningBox(tr("The configuration was not installed; the box windows show the committed "
                              "configuration again.")
                           + QStringLiteral("\n\n") + pReply->GetExecInfo() + QStringLiteral("\n\n")
                           + tr("Change the configuration as the reason says, in the box window, and commit it "
                                "again."));
        return;
    }
    if (bInstallAnswer)
        ShowInfoBox(pReply->GetExecInfo().mid(installed.size()));
    OxObject* pAttached = pReply->GetObject();
    pReply->SetObject(nullptr, false);
    if (!pAttached) {
        ClearDisplay(true);
        return;
    }
    if (pAttached->GetType() == OxSystemType) {
        eRebuildPolicy = pReply->GetRebuildPolicy();
        // What the daemon says is wrong with its records, in red above
        // the boxes: its events, and its settings database.
        QStringList problems;
        if (!pReply->GetEventsNotRecorded().isEmpty())
            problems << tr("Events are not being recorded: ") + pReply->GetEventsNotRecorded();
        if (!pReply->GetSettingsProblem().isEmpty())
            problems << pReply->GetSettingsProblem();
        if (pEventsWarning) {
            pEventsWarning->setText(problems.join(QLatin1Char('\n')));
            pEventsWarning->setVisible(!problems.isEmpty());
        }
        InstallSystem(static_cast<OxSystem*>(pAttached));
        return;
    }
    const std::unique_ptr<OxObject> pUnexpected(pAttached);
    ShowWarningBox(tr("There was a problem either reading or writing the configuration to the "
                      "device... (")
                   + pAttached->GetClassName() + QStringLiteral(", ")
                   + QString::number(pAttached->GetType()) + QStringLiteral(", ")
                   + QString::number(OxSystemType) + QStringLiteral(") -> ")
                   + pReply->GetExecInfo());
}

void guiSystemDisplay::ReinstateCommittedConfigs()
{
    // Every box window goes back to what was committed.
    OX_ASSERT(pTabWidget != 0);
    for (int index = 0; index < pTabWidget->count(); ++index)
        static_cast<guiStatusConfig*>(pTabWidget->widget(index))->ReinstateCommittedConfig();
}

void guiSystemDisplay::HandleMicrocodeCmd(OxMicrocodeCmd* pReply)
{
    bool bDownloadEnded = false;
    if (bMicrocodeDownloading) {
        bMicrocodeDownloading = false;
        bDownloadEnded = true;
        ShowModalInfo(this, tr("The firmware was successfully downloaded."));
    }
    OxObject* pAttached = pReply->GetObject();
    if (!pAttached || pAttached->GetType() != OxSystemType)
        return;
    // A rescan may have cleared the display since the request was sent:
    // there are then no boxes to give the versions to.
    auto* pVersions = static_cast<OxSystem*>(pAttached);
    for (quint32 i = 0; pInstalledConfig && i < pVersions->GetNumBoxes(); ++i) {
        const OxBox* pReported = pVersions->GetBoxAt(i);
        if (OxBox* pBox = pInstalledConfig->FindBox(pReported->GetSerialNumber())) {
            pBox->SetMicrocodeVersion0(pReported->GetMicrocodeVersion0());
            pBox->SetMicrocodeVersion1(pReported->GetMicrocodeVersion1());
        }
    }
    // The firmware window shows the versions the daemon just reported.
    if (pMicrocodeWindow && pInstalledConfig)
        pMicrocodeWindow->UpdateSystem(pInstalledConfig.get());
    if (bDownloadEnded) {
        if (pMicrocodeWindow)
            pMicrocodeWindow->activateWindow();
        Refresh();
    }
}

void guiSystemDisplay::HandleNotifyPolicyCmd(OxNotifyPolicyCmd* pReply)
{
    // The daemon's policy as it stands now, read or just stored: the status
    // pages ask their mount and rebuild questions by it.
    eRebuildPolicy = pReply->GetRebuildPolicy();
    if (!pPolicyWindow)
        return;
    pPolicyWindow->DisplayRebuildPolicy(pReply->GetRebuildPolicy());
    pPolicyWindow->DisplayNotificationProgram(pReply->GetNotificationProgram());
}

void guiSystemDisplay::HandleScanDevicesCmd(OxScanDevicesCmd* pReply)
{
    OxObject* pAttached = pReply->GetObject();
    pReply->SetObject(nullptr, false);
    if (pAttached && pAttached->GetType() == OxSystemType) {
        InstallSystem(static_cast<OxSystem*>(pAttached));
        return;
    }
    delete pAttached;
    ShowWarningBox(tr("There was a problem rescanning the devices."));
}

void guiSystemDisplay::HandleEventLogCmd(OxEventLogCmd* pReply)
{
    OxObject* pAttached = pReply->GetObject();
    if (!pAttached || !pEventLogWindow)
        return;
    if (pAttached->GetType() == OxEventLogType)
        pEventLogWindow->SetEventLog(static_cast<OxEventLog*>(pAttached));
    else if (pAttached->GetType() == OxEventType)
        pEventLogWindow->AddEvent(static_cast<OxEvent*>(pAttached));
}

void guiSystemDisplay::HandlePeekPokeCmd(OxPeekPokeCmd* pReply)
{
    if (pReply->GetReadOp()) {
        // The window that asked may have been closed for good meanwhile.
        if (pPeekPokeRequester)
            pPeekPokeRequester->DisplayData(pReply->GetData(),
                                            static_cast<quint32>(pReply->GetAddress()));
        return;
    }
    ShowModalInfo(this, tr("The data was successfully written to the device."));
}

void guiSystemDisplay::HandleEmailNotifyCmd(OxEmailNotifyCmd* pReply)
{
    if (pEmailSetupWindow)
        pEmailSetupWindow->DisplayEmailSettings(pReply);
}

void guiSystemDisplay::HandleEmailStatusCmd(OxEmailStatusCmd* pReply)
{
    if (pEmailSetupWindow)
        pEmailSetupWindow->SetSMTPServer(pReply->GetSMTPServer());
    const QString info = pReply->GetExecInfo();
    ShowModalInfo(this, !info.isEmpty() ? info
                                        : tr("Test Email was sent using ") + pReply->GetSMTPServer());
}

void guiSystemDisplay::HandleDriveCmd(OxCommand* pReply)
{
    // A rebuild or mount that went as asked says nothing; one that left a
    // part of a volume alone says which and why.
    if (!pReply->GetExecInfo().isEmpty())
        ShowModalInfo(this, pReply->GetExecInfo());
}

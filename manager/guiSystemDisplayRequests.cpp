// The requests the main window sends to the daemon, from its own slots and
// from the entry points the other windows call.

#include "guiSystemDisplay.h"

#include <QSet>
#include <QTabWidget>

#include <memory>

#include "OxAssert.h"
#include "OxBlob.h"
#include "OxBox.h"
#include "OxClientConnex.h"
#include "OxConfigCmd.h"
#include "OxEventLogCmd.h"
#include "OxExitDaemonCmd.h"
#include "OxLayoutCheck.h"
#include "OxMicrocodeCmd.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxPhysDrive.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "OxTestEmailCmd.h"
#include "OxXmlValue.h"
#include "guiEventLog.h"
#include "guiMessageBoxes.h"
#include "guiPeekPokeDialog.h"

namespace {

// Where the firmware's version words sit in an image.
constexpr int MajorVersionOffset = 0xFFF8;
constexpr int MinorVersionOffset = 0xFFFA;

// Reads a big-endian 16-bit word: bytes 0x01 and 0x0A at the offset give 1 * 256 + 10 = 266. An
// image too short to hold both bytes of the word gives 0 rather than reading past its end.
quint32 ReadWord(const QByteArray& rImage, int offset)
{
    if (offset + 1 >= rImage.size())
        return 0;
    return static_cast<quint8>(rImage.at(offset)) * 256u
        + static_cast<quint8>(rImage.at(offset + 1));
}

// "major.minor" in lower-case hexadecimal digits.
QString ImageVersionText(const QByteArray& rImage)
{
    // Both words are shown in hexadecimal, so words 1 and 0x10 give "1.10". An image too short to
    // hold them gives "0.0".
    return QStringLiteral("%1.%2")
        .arg(QString::number(ReadWord(rImage, MajorVersionOffset), 16),
             QString::number(ReadWord(rImage, MinorVersionOffset), 16));
}

// No system at all means nothing is rebuilding. Otherwise the first box that reports a rebuilding
// partition ends the search with true.
bool AnyBoxRebuilding(OxSystem* pSystem)
{
    if (!pSystem)
        return false;
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i) {
        if (pSystem->GetBoxAt(i)->GetRebuildingPartition())
            return true;
    }
    return false;
}

} // namespace

// The request carries no layout, so the daemon answers with its current system, which
// HandleConfigCmd installs.
void guiSystemDisplay::Refresh()
{
    if (!RequireConnection(tr("The GUI is not connected to a server, so unable to refresh")))
        return;
    OxConfigCmd request;
    SendWithWaitCursor(request);
}

// A running rebuild makes the rescan return silently, with no message to the user.
void guiSystemDisplay::ScanDevices()
{
    // A rescan would drop the devices a copy is running on.
    if (AnyBoxRebuilding(pInstalledConfig.get()))
        return;
    const QString warning = tr("The GUI is not connected to a server, so unable to scan devices");
    if (!RequireConnection(warning))
        return;
    if (CheckForModifiedConfiguration()
        && !AskYesNo(this, tr("Scanning the hardware again will destroy all\n")
                               + tr("changes made to the configuration that have not be "
                                    "downloaded.\n")
                               + tr("Do you still want to continue?")))
        return;
    // The connection is checked again because the question's modal box runs its own event loop,
    // and the connection may be lost while it is open.
    if (!RequireConnection(warning))
        return;
    // The display is emptied before sending, so from here until the answer installs a system,
    // pInstalledConfig is empty and DownloadBox refuses to commit.
    ClearDisplay(true);
    OxScanDevicesCmd request;
    SendWithWaitCursor(request);
}

void guiSystemDisplay::StartRebuild(OxPhysDrive& rDrive)
{
    if (!RequireConnection(
            tr("The GUI is not connected to a server, so unable to start rebuilding")))
        return;
    OxBox* pBox = rDrive.GetBox();
    // A drive that belongs to no box sends nothing.
    if (!pBox)
        return;
    SendDriveRequest(PendingRebuildDrive, pBox->GetSerialNumber(), static_cast<quint32>(rDrive.GetID()));
}

void guiSystemDisplay::MountNewDrive(const QString& rBoxSerial, quint32 uiDriveId)
{
    SendDriveRequest(PendingMountDrive, rBoxSerial, uiDriveId);
}

// Both requests go out only after PassPasswordGate lets them through. When the daemon fails one
// without giving a reason, FailureWithoutReason names the drive from the ID and serial sent here.
// A success that carries text is shown by HandleDriveCmd.
void guiSystemDisplay::SendDriveRequest(PendingAction eAction, const QString& rBoxSerial, quint32 uiDriveId)
{
    // Kept for the password's answer, which sends the request then.
    strPendingBoxSerial = rBoxSerial;
    uiPendingDriveId = uiDriveId;
    if (!PassPasswordGate(eAction,
                          tr("The GUI is not connected to a server, so unable to start rebuilding"),
                          tr("To rebuild or mount a drive requires a password.\n")
                              + tr("Please input your password now.")))
        return;
    if (eAction == PendingRebuildDrive) {
        OxRebuildDriveCmd request;
        request.SetRebuildConfirm(true);
        request.SetDriveID(static_cast<int>(uiDriveId));
        request.SetBoxSerialNumber(rBoxSerial);
        // A rebuild is sent without the wait cursor, but its answer is still registered with the
        // queue.
        ReplyQueue.ExpectAnswer(request.GetType());
        request.SendTo(pClientConnex.get());
        return;
    }
    OxMountDriveCmd request;
    request.SetMountDrive(true);
    request.SetDriveID(static_cast<int>(uiDriveId));
    request.SetBoxSerialNumber(rBoxSerial);
    SendWithWaitCursor(request);
}

// The log is requested only when the window is first created; later calls just raise the window,
// and the window's refresh signal asks again.
void guiSystemDisplay::ShowEventLog()
{
    if (!RequireConnection(
            tr("The GUI is not connected to a server, so unable to retrieve event log")))
        return;
    if (!pEventLogWindow) {
        OxEventLogCmd request;
        // Sending before the window exists is fine: the answer is held in ReplyQueue and
        // dispatched later from the event loop, and by then pEventLogWindow is set, so
        // HandleEventLogCmd does not drop it.
        SendWithWaitCursor(request);
        pEventLogWindow = std::make_unique<guiEventLog>(this);
        connect(pEventLogWindow.get(), &guiEventLog::RefreshEventLogSignal, this,
                &guiSystemDisplay::RefreshEventLog);
    }
    pEventLogWindow->show();
    pEventLogWindow->activateWindow();
}

void guiSystemDisplay::RefreshEventLog()
{
    OxEventLogCmd request;
    SendWithWaitCursor(request);
}

// There is no connection check, and nothing is registered with ReplyQueue.
void guiSystemDisplay::ExitDaemon()
{
    // Never answered: the daemon ends at once.
    OxExitDaemonCmd request;
    request.SendTo(pClientConnex.get());
}

void guiSystemDisplay::SaveNotifyPolicy(OxCommand::RebuildPolicy ePolicy,
                                        const QString& rProgram)
{
    if (!RequireConnection(
            tr("The GUI is not connected to a server, so unable to save policy info")))
        return;
    OxNotifyPolicyCmd request;
    request.SetRebuildPolicy(ePolicy);
    request.SetNotificationProgram(rProgram);
    // SetInstall marks this as a store rather than a read. HandleNotifyPolicyCmd then takes the
    // policy from the answer into eRebuildPolicy and the policy window.
    request.SetInstall(true);
    SendWithWaitCursor(request);
}

// Lets other windows send a command of their own through the same path as this window's requests.
void guiSystemDisplay::SendCommand(OxCommand& rCommand)
{
    SendWithWaitCursor(rCommand);
}

// Returns true only once the layout has been sent. Each refusal is shown to the user and returns
// false, with the caller's box left untouched.
bool guiSystemDisplay::DownloadBox(OxBox* pBox)
{
    if (!RequireConnection(tr("The GUI is not connected to a server, so unable to download")))
        return false;
    if (bMicrocodeDownloading) {
        ShowModalWarning(this, tr("New firmware is currently being downloaded.\n"
                                  "Unable to configure until process is finished."));
        return false;
    }
    if (bConfigDownloading) {
        ShowModalWarning(this, tr("A new configuration is currently in progress.\n"
                                  "Unable to configure until process is finished."));
        return false;
    }
    // Between a rescan and its answer (or after an answer that carried no
    // boxes) nothing is installed to check against: an editor left open
    // must not commit then.
    if (!pInstalledConfig) {
        ShowModalWarning(this, tr("The configuration has not been read from the server yet, so unable to "
                                  "download"));
        return false;
    }
    if (!pBox)
        return false;
    // What the chip's write leaves out is not sent, as the daemon would not
    // write it; the caller's box keeps it.
    const std::unique_ptr<OxBox> pLayout(pBox->Clone());
    OxLayoutCheck::DropUnwritten(*pLayout);
    // A layout the box cannot hold is refused here, as the daemon would.
    if (const OxBox* pInstalled = pInstalledConfig->FindBox(pBox->GetSerialNumber())) {
        QString problem;
        if (!OxLayoutCheck::Fits(*pLayout, *pInstalled, problem)) {
            ShowModalWarning(this,
                             tr("The configuration does not fit box %1: %2").arg(pBox->GetSerialNumber(), problem));
            return false;
        }
    }
    iExpectedNumBoxes = static_cast<int>(pInstalledConfig->GetNumBoxes());

    WaitCursor.Show();
    OxConfigCmd request;
    // The request only borrows the clone, which stays owned by pLayout. The request is detached
    // from it after sending, before both go out of scope.
    request.SetObject(pLayout.get(), false);
    bConfigDownloading = true;
    // With this set, HandleConfigCmd treats the answer as the install's. On failure it reinstates
    // the committed configs and warns; on success it shows the text after "System snapshot
    // obtained.\n".
    bInstallAnswerAwaited = true;
    strSelectSerial = pBox->GetSerialNumber();
    ReplyQueue.ExpectAnswer(OxConfigCmdType);
    request.SendTo(pClientConnex.get());
    request.SetObject(nullptr, false);
    return true;
}

// The caller owns the returned clone. The result is null when nothing is installed or no box has
// that serial.
OxBox* guiSystemDisplay::GetOriginalBox(const QString& rSerial)
{
    if (!pInstalledConfig)
        return nullptr;
    const OxBox* pBox = pInstalledConfig->FindBox(rSerial);
    return pBox ? pBox->Clone() : nullptr;
}

void guiSystemDisplay::InstallMicrocode(OxSystem* pBoxes, const QString& rFileName,
                                        quint32 uiBank)
{
    // Takes ownership of pBoxes, so every return before it is handed to the request deletes it.
    std::unique_ptr<OxSystem> pOwnedBoxes(pBoxes);
    const QString notConnected =
        tr("The GUI is not connected to a server, so unable to install firmware");
    if (!RequireConnection(notConnected))
        return;
    if (uiBank >= 2) {
        ShowModalWarning(this, tr("Invalid EEPROM bank number provided.Unable to install "
                                  "firmware."));
        return;
    }
    if (bConfigDownloading) {
        ShowModalWarning(this, tr("Changing configuration in progress.\n"
                                  "Unable to install until process is finished."));
        return;
    }
    if (bMicrocodeDownloading) {
        ShowModalWarning(this, tr("Firmware is currently being installed.\n"
                                  "Unable to install until process is finished."));
        return;
    }

    OxMicrocodeCmd request;
    // The true flag hands the boxes to the request; pTargets below reads them back from there.
    request.SetObject(pOwnedBoxes.release(), true);
    request.SetBankNum(static_cast<int>(uiBank));
    if (!request.LoadMicrocodeFile(rFileName)) {
        ShowModalWarning(this, tr("There was a problem reading the firmware found in \nthe file: ")
                                   + rFileName + tr(".  ") + tr("Abort."));
        return;
    }
    if (!request.VerifyAttachedImage()) {
        ShowModalWarning(this, tr("The firmware data checksum was invalid, so unable \nto install ")
                                   + rFileName + tr(".  ") + tr("Abort."));
        return;
    }

    // Versions compare as decimal numbers: 1.10 reads as 1.1 and so is not
    // newer than 1.9; a version that is no number reads as 0.
    const QString imageVersion = ImageVersionText(request.GetBlob()->GetData());
    const double imageNumber = OxXmlValue::ReadLeadingDouble(imageVersion);
    auto* pTargets = static_cast<OxSystem*>(request.GetObject());
    QSet<QString> askedVersions;
    // The question is asked once per distinct box version, and any "no" ends the install with
    // nothing sent.
    for (quint32 i = 0; pTargets && i < pTargets->GetNumBoxes(); ++i) {
        const OxBox* pBox = pTargets->GetBoxAt(i);
        const QString boxVersion =
            uiBank == 1 ? pBox->GetMicrocodeVersion1() : pBox->GetMicrocodeVersion0();
        if (imageNumber > OxXmlValue::ReadLeadingDouble(boxVersion)
            || askedVersions.contains(boxVersion))
            continue;
        askedVersions.insert(boxVersion);
        if (!AskYesNo(this, tr("Selected Firmware version is not newer than current version,\n"
                               "  Continue to install?"),
                      QMessageBox::Question))
            return;
    }
    // The connection may have gone while a question was open; a send that
    // goes nowhere would leave the download marked outstanding for good.
    if (!RequireConnection(notConnected))
        return;
    // Set before sending. Dispatch clears it when the answer is a failure, and HandleMicrocodeCmd
    // clears it on success and then refreshes.
    bMicrocodeDownloading = true;
    SendWithWaitCursor(request);
}

void guiSystemDisplay::SendTestEmail(const QString& rServer, quint32 uiPort,
                                     const QString& rFrom, const QString& rTo,
                                     const QString& rCc)
{
    if (!RequireConnection(
            tr("The GUI is not connected to a server, so unable to test the email system")))
        return;
    OxTestEmailCmd request;
    request.SetSMTPServer(rServer);
    request.SetSMTPPort(uiPort);
    request.SetFromAddress(rFrom);
    request.SetToAddress(rTo);
    request.SetCCAddress(rCc);
    // The mail's outcome follows the answer, once the mail server answered.
    ReplyQueue.ExpectAnswer(OxEmailStatusCmdType);
    SendWithWaitCursor(request);
}

void guiSystemDisplay::PeekBoxMemory(guiPeekPokeDialog* pRequester, const QString& rBoxSerial,
                                     int addressMode, quint64 uiAddress, quint32 uiLength)
{
    // Only one requester is remembered, so a later peek replaces it. HandlePeekPokeCmd gives the
    // read data to whichever window is stored when the answer arrives, if it is still set.
    pPeekPokeRequester = pRequester;
    OxPeekPokeCmd request;
    request.SetBoxSN(rBoxSerial);
    request.SetAddressMode(addressMode);
    // Only the low 32 bits of the address are kept: 0x100000010 is sent as 0x10.
    request.SetAddress(static_cast<int>(static_cast<quint32>(uiAddress)));
    request.SetLength(static_cast<int>(uiLength));
    request.SetReadOp(true);
    SendWithWaitCursor(request);
}

void guiSystemDisplay::PokeBoxMemory(const QString& rBoxSerial, int addressMode,
                                     quint32 uiAddress, quint32 uiLength,
                                     const QByteArray& rData)
{
    OxPeekPokeCmd request;
    request.SetBoxSN(rBoxSerial);
    request.SetAddressMode(addressMode);
    request.SetAddress(static_cast<int>(uiAddress));
    request.SetLength(static_cast<int>(uiLength));
    request.SetData(rData);
    // A write's success answer only shows a message; no data goes back to any window.
    request.SetReadOp(false);
    SendWithWaitCursor(request);
}

// The main window's connection to the daemon: connecting, the retry after
// the first refusal of a run, changing the daemon, and the password gate in
// front of the operations that change the daemon's settings.

#include "guiSystemDisplay.h"

#include <QInputDialog>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTimer>

#include "OxBlob.h"
#include "OxBox.h"
#include "OxClientConnex.h"
#include "OxConfigCmd.h"
#include "OxEmailNotifyCmd.h"
#include "OxMicrocodeCmd.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxObjectFactory.h"
#include "OxPasswordInfoCmd.h"
#include "OxPasswordScrambler.h"
#include "OxRebuildDriveCmd.h"
#include "OxXmlProcessor.h"
#include "OxSystem.h"
#include "NonModalInfoBox.h"
#include "guiEmailSetup.h"
#include "guiMessageBoxes.h"
#include "guiMicrocodeConfig.h"
#include "guiNewConnectDialog.h"
#include "guiNewPasswordDialog.h"
#include "guiPolicy.h"
#include "guiStatusConfig.h"

namespace {

// The retry after a refusal happens once per run of the program, whatever
// connection was refused.
bool bFirstRefusalSeen = false;

} // namespace

void guiSystemDisplay::ResetFirstRefusal()
{
    bFirstRefusalSeen = false;
}

void guiSystemDisplay::ConnectToDaemon(const QString& rHost, quint16 uiPort)
{
    // A password waiting to be sent again was the old daemon's.
    StopPasswordWait();
    if (pClientConnex) {
        // Messages of the old connection that still wait are its own.
        ReplyQueue.Clear();
        EndRequestsInFlight();
        pClientConnex->Close();
        // A connection that is still flushing keeps its socket until it is
        // done, and a new one cannot start beside it: cut it off now.
        if (QTcpSocket* pOld = pClientConnex->GetSocket())
            pOld->abort();
    } else {
        pClientConnex = std::make_unique<OxClientConnex>();
        connect(pClientConnex.get(), &OxClientConnex::Error, this,
                &guiSystemDisplay::CommunicationError);
        connect(pClientConnex.get(), &OxClientConnex::SentenceReady, this,
                &guiSystemDisplay::CommunicationReturned);
        connect(pClientConnex.get(), &OxClientConnex::ConnectionEstablished, this,
                &guiSystemDisplay::CommunicationEstablished);
        connect(pClientConnex.get(), &OxClientConnex::ConnectionClosed, this,
                &guiSystemDisplay::CommunicationClosed);
    }
    // Until the new connection is up nothing can be sent.
    bConnected = false;
    strHostName = rHost;
    usPort = uiPort;
    ConnectSocket();
}

void guiSystemDisplay::ConnectSocket()
{
    pClientConnex->ConnectToHost(strHostName, usPort);
    // The socket would take in whatever the daemon sends as fast as it
    // comes, however far the window is behind. What it holds is bounded
    // instead (a little over the longest line the reader takes), so that a
    // daemon that sends faster than the window reads waits for it.
    if (QTcpSocket* pSocket = pClientConnex->GetSocket())
        pSocket->setReadBufferSize(ReadBufferSize);
}

void guiSystemDisplay::CommunicationEstablished()
{
    if (pRetryTimer && pRetryTimer->isActive()) {
        pRetryTimer->stop();
        if (pTryConnectBox) {
            pTryConnectBox->hide();
            pTryConnectBox.release()->deleteLater();
        }
    }
    bConnected = true;
    if (!pInstalledConfig) {
        OxConfigCmd request;
        SendWithWaitCursor(request);
    }
}

void guiSystemDisplay::CommunicationClosed(bool)
{
    // Whoever closed it, nothing can be sent on it any more, and no answer
    // will come for a request that is still waiting.
    bConnected = false;
    EndRequestsInFlight();
}

void guiSystemDisplay::EndRequestsInFlight()
{
    WaitCursor.End();
    StopPasswordWait();
    ReplyQueue.ForgetRequests();
    // A commit or a firmware installation without an answer ends as a
    // refused one does, so that the next one may start; answers that
    // arrived before the connection went are still handed over.
    if (bConfigDownloading) {
        bConfigDownloading = false;
        ReinstateCommittedConfigs();
    }
    bMicrocodeDownloading = false;
}

void guiSystemDisplay::CommunicationError(int iCode)
{
    WaitCursor.End();
    // The code is shared with the reader's errors; only the socket says
    // whether the connection is still there.
    QTcpSocket* pSocket = pClientConnex ? pClientConnex->GetSocket() : nullptr;
    const bool bUp = pSocket && pSocket->state() == QAbstractSocket::ConnectedState;
    if (!bUp)
        bConnected = false;
    if (iCode == OxClientConnex::ErrHostNotFound && !bUp && pSocket
        && pSocket->error() == QAbstractSocket::HostNotFoundError) {
        // A name that does not resolve: waiting for it helps no more than
        // for a daemon that is not there, so it is told as a refusal that
        // ends the retry is, naming the host.
        if (!IsRetrying())
            ShowCouldNotConnect();
        return;
    }
    if (iCode != OxClientConnex::ErrConnectionRefused)
        return;
    if (!bFirstRefusalSeen) {
        bFirstRefusalSeen = true;
        StartTryConnect();
        return;
    }
    if (IsRetrying())
        return;
    bConnected = false;
    ShowCouldNotConnect();
}

void guiSystemDisplay::ShowCouldNotConnect()
{
    const QString text = tr("Could not connect to host ") + QLatin1Char('"') + strHostName
                         + QLatin1Char('"') + tr(", port ") + QString::number(usPort);
    // The picture mode would wait for boxes that cannot come any more.
    if (IsPictureAwaited()) {
        GiveUpPicture(text);
        return;
    }
    ShowWarningBox(text);
}

bool guiSystemDisplay::IsRetrying() const
{
    return pRetryTimer && pRetryTimer->isActive();
}

void guiSystemDisplay::StartTryConnect()
{
    if (!pRetryTimer) {
        pRetryTimer = new QTimer(this);
        connect(pRetryTimer, &QTimer::timeout, this, &guiSystemDisplay::TryConnect);
    }
    pRetryTimer->start(iRetryInterval);

    pTryConnectBox = std::make_unique<NonModalInfoBox>(
        tr("Trying to connect to '") + strHostName + tr("' on port #") + QString::number(usPort)
            + QStringLiteral("..."),
        this);
    pTryConnectBox->SetButtonText(tr("Cancel"));
    connect(pTryConnectBox.get(), &NonModalInfoBox::ButtonClickedSignal, this,
            &guiSystemDisplay::CancelTryConnect);
    pTryConnectBox->show();
}

void guiSystemDisplay::TryConnect()
{
    if (!pClientConnex)
        return;
    pClientConnex->Close();
    ConnectSocket();
    ++uiRetryCount;
    if (uiRetryCount >= MaxRetries) {
        if (pRetryTimer)
            pRetryTimer->stop();
        if (pTryConnectBox) {
            pTryConnectBox->hide();
            // Its own button may have brought us here.
            pTryConnectBox.release()->deleteLater();
        }
    }
}

void guiSystemDisplay::CancelTryConnect()
{
    uiRetryCount = MaxRetries;
    TryConnect();
}

void guiSystemDisplay::ChangeConnection()
{
    if (CheckForModifiedConfiguration()
        && !AskYesNo(this, tr("Establishing a new connection will destroy all\n")
                               + tr("changes made to the configuration that have not be "
                                    "downloaded.\n")
                               + tr("Do you still want to continue?")))
        return;
    guiNewConnectDialog dialog(this, strHostName, usPort);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString host = dialog.GetHostName();
    const quint16 port = dialog.GetPort();
    ClearDisplay(false);
    ConnectToDaemon(host, port);
}

bool guiSystemDisplay::RequireConnection(const QString& rWarning)
{
    if (bConnected)
        return true;
    ShowModalWarning(this, rWarning);
    return false;
}

void guiSystemDisplay::SendWithWaitCursor(OxCommand& rCommand)
{
    WaitCursor.Show();
    ReplyQueue.ExpectAnswer(rCommand.GetType());
    rCommand.SendTo(pClientConnex.get());
}

void guiSystemDisplay::SendPassword(const QString& rPassword)
{
    OxPasswordInfoCmd command;
    command.SetPassword(rPassword);
    strPasswordSent = rPassword;
    SendWithWaitCursor(command);
}

bool guiSystemDisplay::WaitOutPause(const OxPasswordInfoCmd& rReply)
{
    if (rReply.GetChangePassword() || rReply.GetRetryAfter() == 0 || strPasswordSent.isEmpty()
        || ePendingAction == PendingNone)
        return false;
    // Whatever a daemon says, the window does not wait for ever.
    const int iWait = int(qMin<quint32>(rReply.GetRetryAfter(), MaxPasswordPause));
    if (!pPasswordPauseTimer) {
        pPasswordPauseTimer = new QTimer(this);
        pPasswordPauseTimer->setSingleShot(true);
        connect(pPasswordPauseTimer, &QTimer::timeout, this, &guiSystemDisplay::SendPasswordAgain);
    }
    pPasswordPauseTimer->start(iWait);
    const QString text = rReply.GetExecInfo() + QStringLiteral("\n\n")
                         + tr("The password you typed is sent again by itself in %1 s.").arg((iWait + 999) / 1000);
    if (!pPasswordWaitBox) {
        pPasswordWaitBox = std::make_unique<NonModalInfoBox>(text, this);
        pPasswordWaitBox->SetButtonText(tr("Cancel"));
        connect(pPasswordWaitBox.get(), &NonModalInfoBox::ButtonClickedSignal, this,
                &guiSystemDisplay::StopPasswordWait);
    } else {
        pPasswordWaitBox->SetText(text);
    }
    pPasswordWaitBox->show();
    return true;
}

bool guiSystemDisplay::IsWaitingToSendPasswordAgain() const
{
    return pPasswordPauseTimer && pPasswordPauseTimer->isActive();
}

void guiSystemDisplay::SendPasswordAgain()
{
    const QString password = strPasswordSent;
    if (pPasswordWaitBox) {
        pPasswordWaitBox->hide();
        pPasswordWaitBox.release()->deleteLater();
    }
    if (password.isEmpty() || !bConnected)
        return;
    SendPassword(password);
}

void guiSystemDisplay::StopPasswordWait()
{
    if (pPasswordPauseTimer)
        pPasswordPauseTimer->stop();
    strPasswordSent.clear();
    if (pPasswordWaitBox) {
        pPasswordWaitBox->hide();
        // Its own button may have brought us here.
        pPasswordWaitBox.release()->deleteLater();
    }
}

std::unique_ptr<OxCommand> guiSystemDisplay::GuardedRequest(int eAction)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    switch (eAction) {
    case PendingSelectMicrocode: {
        // The firmware window's install: an image for the boxes of a system.
        auto pRequest = std::make_unique<OxMicrocodeCmd>();
        pRequest->SetObject(pFactory->CreateSystem(nullptr), true);
        pRequest->SetBlob(pFactory->CreateBlob());
        return pRequest;
    }
    case PendingConfigureBox: {
        // The configuration window's commit: a box to write.
        auto pRequest = std::make_unique<OxConfigCmd>();
        pRequest->SetObject(pFactory->CreateBox(nullptr), true);
        return pRequest;
    }
    case PendingChangePassword: {
        auto pRequest = std::make_unique<OxPasswordInfoCmd>();
        pRequest->SetChangePassword(true);
        return pRequest;
    }
    case PendingSpecifyPolicy: {
        auto pRequest = std::make_unique<OxNotifyPolicyCmd>();
        pRequest->SetInstall(true);
        return pRequest;
    }
    case PendingSetupEmailPolicy: {
        // The setup window stores settings with their rules.
        auto pRequest = std::make_unique<OxEmailNotifyCmd>();
        pRequest->AddDefaultEvents();
        return pRequest;
    }
    case PendingRebuildDrive: return std::make_unique<OxRebuildDriveCmd>();
    case PendingMountDrive: return std::make_unique<OxMountDriveCmd>();
    default: return nullptr;
    }
}

bool guiSystemDisplay::PassPasswordGate(PendingAction eAction, const QString& rWarning,
                                        const QString& rLabel)
{
    if (!RequireConnection(rWarning))
        return false;
    const std::unique_ptr<OxCommand> pGuarded = GuardedRequest(eAction);
    if (bPasswordAccepted || !pGuarded || !pGuarded->NeedsPassword())
        return true;
    bool bOk = false;
    const QString password = QInputDialog::getText(nullptr, tr(" Password"), rLabel,
                                                   QLineEdit::Password, QString(), &bOk);
    if (!bOk)
        return false;
    // A password the command would cut never leaves the manager.
    if (password.isEmpty() || !OxPasswordScrambler::TravelsWhole(password)) {
        ShowModalWarning(this, tr("The password is invalid. "));
        return false;
    }
    // The connection may have gone while the question was open.
    if (!RequireConnection(rWarning))
        return false;
    ePendingAction = eAction;
    SendPassword(password);
    return false;
}

void guiSystemDisplay::HandlePasswordInfoCmd(OxPasswordInfoCmd* pReply)
{
    StopPasswordWait();
    if (pReply->GetChangePassword()) {
        ShowInfoBox(tr("The password was successfully changed."));
        return;
    }
    bPasswordAccepted = true;
    const int eAction = ePendingAction;
    RunPendingAction(eAction);
    ePendingAction = PendingNone;
}

void guiSystemDisplay::RunPendingAction(int eAction)
{
    switch (eAction) {
    case PendingSelectMicrocode: SelectMicrocode(); break;
    case PendingConfigureBox: ConfigureBox(); break;
    case PendingChangePassword: ChangePassword(); break;
    case PendingSpecifyPolicy: SpecifyPolicy(); break;
    case PendingSetupEmailPolicy: SetupEmailPolicy(); break;
    case PendingRebuildDrive:
    case PendingMountDrive:
        SendDriveRequest(static_cast<PendingAction>(eAction), strPendingBoxSerial, uiPendingDriveId);
        break;
    default: break;
    }
}

void guiSystemDisplay::SelectMicrocode()
{
    if (!PassPasswordGate(PendingSelectMicrocode,
                          tr("The GUI is not connected to a server, so unable to select firmware"),
                          tr("To change the firmware requires a password.\n")
                              + tr("Please input your password now.")))
        return;
    if (!pInstalledConfig)
        return;
    if (!pMicrocodeWindow) {
        // Asks the daemon for the firmware versions of every box.
        OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
        auto* pBoxes = pFactory->CreateSystem(nullptr);
        for (quint32 i = 0; i < pInstalledConfig->GetNumBoxes(); ++i) {
            const OxBox* pInstalled = pInstalledConfig->GetBoxAt(i);
            OxBox* pBox = pFactory->CreateBox(nullptr);
            pBox->SetID(pInstalled->GetID());
            pBox->SetSerialNumber(pInstalled->GetSerialNumber());
            if (!pBoxes->AddBox(pBox))
                delete pBox;
        }
        OxMicrocodeCmd request;
        request.SetObject(pBoxes, true);
        SendWithWaitCursor(request);
        pMicrocodeWindow = std::make_unique<guiMicrocodeConfig>(pInstalledConfig.get(), this);
    }
    pMicrocodeWindow->show();
    pMicrocodeWindow->activateWindow();
}

void guiSystemDisplay::ConfigureBox()
{
    if (!PassPasswordGate(PendingConfigureBox,
                          tr("The GUI is not connected to a server, so unable to configure a box"),
                          tr("To change the configuration requires a password.\n")
                              + tr("Please input your password now.")))
        return;
    auto* pPage = static_cast<guiStatusConfig*>(pTabWidget->currentWidget());
    if (!pPage || !pInstalledConfig)
        return;
    pPage->SetBox(pInstalledConfig->FindBox(pPage->GetSerialNumber()), false);
    pPage->OpenConfigWindow();
}

void guiSystemDisplay::ChangePassword()
{
    const QString warning =
        tr("The GUI is not connected to a server, so unable to change the password");
    if (!PassPasswordGate(PendingChangePassword, warning,
                          tr("To change the password requires inputting the original "
                             "password.\nPlease input your password now.")))
        return;
    guiNewPasswordDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!RequireConnection(warning))
        return;
    ePendingAction = PendingNone;
    OxPasswordInfoCmd request;
    request.SetPassword(dialog.GetPassword());
    request.SetChangePassword(true);
    SendWithWaitCursor(request);
}

void guiSystemDisplay::SpecifyPolicy()
{
    if (!PassPasswordGate(PendingSpecifyPolicy,
                          tr("The GUI is not connected to a server, so unable to specify policy"),
                          tr("To change the policy requires a password.\n")
                              + tr("Please input your password now.")))
        return;
    if (!pPolicyWindow) {
        OxNotifyPolicyCmd request;
        SendWithWaitCursor(request);
        pPolicyWindow = std::make_unique<guiPolicy>(this);
        connect(pPolicyWindow.get(), &guiPolicy::SaveNotifyPolicySignal, this,
                &guiSystemDisplay::SaveNotifyPolicy);
    }
    pPolicyWindow->show();
    pPolicyWindow->activateWindow();
}

void guiSystemDisplay::SetupEmailPolicy()
{
    if (!PassPasswordGate(PendingSetupEmailPolicy,
                          tr("The GUI is not connected to a server, so unable to setup email "
                             "notification policy"),
                          tr("To change the policy requires a password.\n")
                              + tr("Please input your password now.")))
        return;
    if (!pEmailSetupWindow) {
        OxEmailNotifyCmd request;
        SendWithWaitCursor(request);
        pEmailSetupWindow = std::make_unique<guiEmailSetup>(this);
    }
    pEmailSetupWindow->show();
    pEmailSetupWindow->activateWindow();
}

#ifndef MANAGERFIXTURE_H
#define MANAGERFIXTURE_H

// The manager's main window for tests, with the time it waits injected and
// quitting recorded instead of done, and the systems a daemon would send.
// Header only: the manager's tests link the manager's library, the others
// never include this.

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "GiveUp.h"
#include "OxBox.h"
#include "OxClientConnex.h"
#include "OxConfigCmd.h"
#include "OxMicrocodeImage.h"
#include "OxObjectFactory.h"
#include "OxPasswordInfoCmd.h"
#include "OxPhysDrive.h"
#include "OxSystem.h"
#include "OxTestCmd.h"
#include "ScriptedServer.h"
#include "ModalBoxDriver.h"
#include "guiNewPasswordDialog.h"
#include "guiSystemDisplay.h"

class TestSystemDisplay : public guiSystemDisplay
{
public:
    TestSystemDisplay(const QString& rHost, quint16 uiPort, int configStatus = 0,
                      const QString& rErrorElement = QString())
        : guiSystemDisplay(rErrorElement, nullptr, rHost, uiPort, configStatus)
    {
        SetRetryInterval(20);
        SetReconfigureWait(200);
    }

    bool CheckForModifiedConfiguration() override
    {
        return bModified || guiSystemDisplay::CheckForModifiedConfiguration();
    }

    bool bModified = false;
    int iQuits = 0;

protected:
    void QuitApplication() override { ++iQuits; }
};

namespace ManagerFixture {

// A box as the daemon reports it: five plugged drives of 250 GB.
inline OxBox* MakeBox(OxSystem* pSystem, const QString& rSerial)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    OxBox* pBox = pFactory->CreateBox(pSystem);
    pBox->SetSerialNumber(rSerial);
    pBox->SetTemperature(35);
    pBox->SetMicrocodeVersion0(QStringLiteral("1.10"));
    pBox->SetMicrocodeVersion1(QStringLiteral("1.10"));
    for (int slot = 0; slot < 5; ++slot) {
        OxPhysDrive* pDrive = pFactory->CreatePhysDrive(pBox);
        const QString serial = rSerial + QStringLiteral("-D%1").arg(slot);
        pDrive->SetSerialNumber(serial);
        pDrive->SetExpectedSerialNumber(serial);
        pDrive->SetModelName(QStringLiteral("Drive 250GB"));
        pDrive->SetPluggedIn(true);
        pDrive->SetReadyForAction(true);
        pDrive->SetActualCapacity(488397168ull);
        pDrive->SetCapacity(488397168ull & ~quint64(0xFFFFF));
    }
    return pBox;
}

// A system with one box per serial number, ids 0, 1, ...
inline OxSystem* MakeSystem(const QStringList& rSerials)
{
    OxSystem* pSystem = OxObjectFactory::GetFactory()->CreateSystem(nullptr);
    for (const QString& serial : rSerials)
        MakeBox(pSystem, serial);
    pSystem->SetModified(false);
    return pSystem;
}

// Sends a configuration (answer or push) with the boxes and the policy.
inline void SendConfig(ScriptedServer& rServer, const QStringList& rSerials,
                       OxCommand::RebuildPolicy ePolicy = OxCommand::RebuildOnlyIfNeeded)
{
    ReplyOf<OxConfigCmd> reply(OxCommand::ExecSuccess, QStringLiteral("Retrieved configuration."));
    reply.SetRebuildPolicy(ePolicy);
    reply.SetObject(MakeSystem(rSerials), true);
    rServer.Send(reply);
}

// The labels of the window's tabs, in order.
inline QStringList TabLabels(guiSystemDisplay& rWindow)
{
    QStringList labels;
    for (int i = 0; i < rWindow.GetTabWidget()->count(); ++i)
        labels.append(rWindow.GetTabWidget()->tabText(i));
    return labels;
}

// A main window connected to the server, which answered its configuration
// request with boxes of these serial numbers.
inline std::unique_ptr<TestSystemDisplay> Connect(ScriptedServer& rServer,
                                                  const QStringList& rSerials)
{
    auto pWindow = std::make_unique<TestSystemDisplay>(QStringLiteral("127.0.0.1"), rServer.Port());
    const int before = rServer.CountOf(OxConfigCmdType);
    if (!rServer.WaitForCount(OxConfigCmdType, before + 1))
        return nullptr;
    SendConfig(rServer, rSerials);
    if (!QTest::qWaitFor([&]() { return pWindow->GetTabWidget()->count() == rSerials.size(); }, GiveUpMs(5000)))
        return nullptr;
    return pWindow;
}

// The positive marker of "nothing (more) was sent": everything the window
// has sent so far has reached the server once a test command, sent after it
// through the window's own connection, has arrived there; the connection
// keeps the order. What the window posted for later goes before the marker.
// The server answers nothing to the marker, and the window would ignore an
// answer.
inline bool SentSoFarArrived(ScriptedServer& rServer, guiSystemDisplay& rWindow)
{
    QCoreApplication::sendPostedEvents();
    OxClientConnex* pConnection = rWindow.GetConnection();
    const int before = rServer.CountOf(OxTestCmdType);
    OxTestCmd marker;
    return pConnection && pConnection->SendObjectRef(marker) && rServer.WaitForCount(OxTestCmdType, before + 1);
}

// The same against a real daemon, which answers the test command only once
// it has handled what came before it on the connection (and written the
// rows that took). The answer is looked at before the window takes it over
// (and ignores it).
inline bool AnsweredSoFar(guiSystemDisplay& rWindow, int iMilliseconds = GiveUpMs(10000))
{
    QCoreApplication::sendPostedEvents();
    OxClientConnex* pConnection = rWindow.GetConnection();
    if (!pConnection
        || !QObject::disconnect(pConnection, &OxClientConnex::SentenceReady, &rWindow,
                                &guiSystemDisplay::CommunicationReturned))
        return false;
    bool bAnswered = false;
    QObject watcher;
    QObject::connect(pConnection, &OxClientConnex::SentenceReady, &watcher, [&bAnswered](OxObject* pObject) {
        if (pObject && pObject->GetType() == OxTestCmdType)
            bAnswered = true;
    });
    QObject::connect(pConnection, &OxClientConnex::SentenceReady, &rWindow, &guiSystemDisplay::CommunicationReturned);
    OxTestCmd marker;
    return pConnection->SendObjectRef(marker)
           && QTest::qWaitFor([&bAnswered]() { return bAnswered; }, iMilliseconds);
}

// The same for what the program posts to itself in this thread (a question
// a window asks once the update in hand is done): every event posted so far
// has been handled once a marker event posted after them has arrived, as
// events of one priority arrive in the order they were posted.
inline bool PostedSoFarHandled(int iMilliseconds = GiveUpMs(5000))
{
    class Marker : public QObject
    {
    public:
        bool bArrived = false;

    protected:
        void customEvent(QEvent*) override { bArrived = true; }
    };
    Marker marker;
    QCoreApplication::postEvent(&marker, new QEvent(QEvent::User));
    return QTest::qWaitFor([&marker]() { return marker.bArrived; }, iMilliseconds);
}

// A responder for a scripted daemon that takes every password.
inline void AcceptAnyPassword(ScriptedServer& rServer, OxCommand& rCommand)
{
    if (rCommand.GetType() != OxPasswordInfoCmdType)
        return;
    ReplyOf<OxPasswordInfoCmd> reply(OxCommand::ExecSuccess, QStringLiteral("Valid password supplied."));
    rServer.Send(reply);
}

// The window as after a password check the daemon answered with success:
// what the rebuild and mount requests need before they go out. False when
// the window did not take it within the time.
inline bool PasswordAccepted(ScriptedServer& rServer, TestSystemDisplay& rWindow)
{
    ReplyOf<OxPasswordInfoCmd> reply(OxCommand::ExecSuccess, QStringLiteral("Valid password supplied."));
    rServer.Send(reply);
    return QTest::qWaitFor([&rWindow]() { return rWindow.IsPasswordAccepted(); }, GiveUpMs(5000));
}

// A firmware image that passes every check, with its version words.
inline QByteArray FirmwareImage(quint16 major, quint16 minor,
                                quint16 model = OxMicrocodeImage::ChipModel)
{
    QByteArray image(OxMicrocodeImage::MinSize, '\0');
    for (int i = 0; i < OxMicrocodeImage::SummedLength; ++i)
        image[i] = char(i * 7);
    image[0xFFF8] = char(major >> 8);
    image[0xFFF9] = char(major & 0xFF);
    image[0xFFFA] = char(minor >> 8);
    image[0xFFFB] = char(minor & 0xFF);
    OxMicrocodeImage::SetModelWord(image, model);
    OxMicrocodeImage::Stamp(image);
    return image;
}

// Writes the bytes to a file of that name in the folder; its path, empty
// when it could not be written.
inline QString WriteFile(const QTemporaryDir& rDir, const QString& rName, const QByteArray& rBytes)
{
    const QString path = rDir.filePath(rName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(rBytes) != rBytes.size())
        return QString();
    return path;
}

// Where a test saves the pictures it takes, for people to look at.
inline QString ArtefactPath(const QString& rName)
{
    const QString folder = QStringLiteral(QUENVAR_BINARY_DIR "/test-artefacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + rName;
}

// Fills the new-password dialog and presses OK.
inline ModalBoxDriver::Answer TypeNewPassword(const QString& rPassword)
{
    return [rPassword](QWidget* pBox) {
        auto* pDialog = qobject_cast<guiNewPasswordDialog*>(pBox);
        QVERIFY(pDialog);
        for (QLineEdit* pEntry : pDialog->findChildren<QLineEdit*>())
            pEntry->setText(rPassword);
        for (QPushButton* pButton : pDialog->findChildren<QPushButton*>()) {
            if (pButton->text() == QLatin1String("OK"))
                pButton->click();
        }
    };
}

} // namespace ManagerFixture

#endif

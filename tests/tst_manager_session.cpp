// A session of the manager with the library's own TCP server, which answers
// every command with the library's default execution: the main paths from
// connecting through rescanning, the password gate, the windows it opens,
// the event log and changing the password, over real sockets.

#include <QtTest>

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxServer.h"
#include "OxServerConnex.h"
#include "ProductIdentity.h"
#include "guiEmailSetup.h"
#include "guiEventLog.h"
#include "guiNewPasswordDialog.h"
#include "guiPolicy.h"

using namespace ManagerFixture;

class TestManagerSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sessionWithTheLibraryServer();
};

void TestManagerSession::initTestCase()
{
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
}

void TestManagerSession::sessionWithTheLibraryServer()
{
    OxServer server(0, nullptr, QHostAddress::LocalHost);
    QVERIFY(server.isListening());
    ModalBoxDriver driver;

    // The library's server has no hardware: its configuration holds no box,
    // which the manager reports.
    driver.ThenClick(QStringLiteral("OK"));
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), server.serverPort());
    QTRY_VERIFY_WITH_TIMEOUT(window.IsConnected(), GiveUpMs(5000));
    QVERIFY(driver.WaitForSeen(1));
    QCOMPARE(driver.Seen().first(),
             QStringLiteral("The daemon was unable to find and read any Quenvar Manager"));
    QTRY_VERIFY_WITH_TIMEOUT(window.GetInstalledConfig(), GiveUpMs(5000));
    QCOMPARE(window.GetTabWidget()->count(), 0);
    QVERIFY(!window.IsWaitCursorShown());
    QCOMPARE(server.GetConnections().size(), 1);

    // A rescan finds its sample box.
    window.ScanDevices();
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(window), QStringList{QStringLiteral("S/N #SAMPLE-BOX-0001")}, GiveUpMs(5000));
    QCOMPARE(window.GetInstalledConfig()->GetBoxAt(0)->GetNumDrives(), quint32(5));

    // Any password passes there; the policy window opens after the gate and
    // the e-mail window follows without a second question.
    driver.ThenType(QStringLiteral("anything"));
    window.SpecifyPolicy();
    QTRY_VERIFY_WITH_TIMEOUT(window.GetPolicyWindow(), GiveUpMs(5000));
    QVERIFY(window.IsPasswordAccepted());
    window.SetupEmailPolicy();
    QVERIFY(window.GetEmailSetupWindow());
    QCOMPARE(driver.Seen().size(), 2);

    // The event log: the library has none to give, so the window keeps its
    // empty rows.
    window.ShowEventLog();
    QVERIFY(window.GetEventLogWindow());
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsWaitCursorShown(), GiveUpMs(5000));
    QCOMPARE(window.GetEventLogWindow()->GetEventTable()->rowCount(), 100);

    // Changing the password comes back as changed.
    driver.Then([](QWidget* pBox) {
        for (QLineEdit* pEntry : pBox->findChildren<QLineEdit*>())
            pEntry->setText(QStringLiteral("n3w-pass"));
        qobject_cast<guiNewPasswordDialog*>(pBox)->Accept();
    });
    window.ChangePassword();
    QStringList infos;
    QTRY_VERIFY_WITH_TIMEOUT((infos += TakeMessageBoxes(QStringLiteral("info box"))).size() == 1, GiveUpMs(5000));
    QCOMPARE(infos.first(), QStringLiteral("The password was successfully changed."));

    // Refresh asks again and gets the same answer.
    driver.ThenClick(QStringLiteral("OK"));
    window.Refresh();
    QVERIFY(driver.WaitForSeen(4));
    QTRY_COMPARE_WITH_TIMEOUT(window.GetTabWidget()->count(), 0, GiveUpMs(5000));
    QVERIFY(window.IsConnected());
}

QTEST_MAIN(TestManagerSession)
#include "tst_manager_session.moc"

// The manager with the real quenvar-daemon on simulated boxes.

#include <QtTest>

#include <QApplication>

#include <csignal>
#include <memory>

#include <sys/types.h>

#include "DaemonFixture.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "ProductIdentity.h"

using namespace ManagerFixture;

class TestManagerDaemon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void daemonKilledWhileTheManagerWaits();
};

void TestManagerDaemon::initTestCase()
{
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
}

void TestManagerDaemon::daemonKilledWhileTheManagerWaits()
{
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    QVERIFY(daemon.Start());

    // Whatever the daemon reports first, any box it makes the manager show
    // is answered.
    ModalBoxDriver driver;
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), daemon.Port());
    QTRY_VERIFY(window.IsConnected());
    QTRY_VERIFY(window.GetInstalledConfig());
    QTRY_VERIFY(!window.IsWaitCursorShown());

    // The daemon stops answering, a request goes out, and the daemon dies
    // before it answers.
    const pid_t pid = static_cast<pid_t>(daemon.Pid());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    window.Refresh();
    QVERIFY(window.IsWaitCursorShown());
    QTest::qWait(100);
    QVERIFY(window.IsWaitCursorShown());
    QCOMPARE(::kill(pid, SIGKILL), 0);

    QTRY_VERIFY(!window.IsConnected());
    QVERIFY(!window.IsWaitCursorShown());
    QVERIFY(!QApplication::overrideCursor());
    const int seen = driver.Seen().size();
    driver.ThenClick(QStringLiteral("OK"));
    window.Refresh();
    QCOMPARE(driver.Seen().size(), seen + 1);
    QCOMPARE(driver.Seen().last(),
             QStringLiteral("The GUI is not connected to a server, so unable to refresh"));
    QVERIFY(!window.IsWaitCursorShown());
}

QTEST_MAIN(TestManagerDaemon)
#include "tst_manager_daemon.moc"

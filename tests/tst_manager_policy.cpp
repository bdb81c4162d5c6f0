// The rebuild-policy window: what it shows before and after the daemon's
// policy arrives, the choices and what Accept sends, the transition program
// warnings and the saved confirmation, and the main window taking the
// daemon's policy from every policy reply. Against a scripted daemon.

#include <QtTest>

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include <memory>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPasswordInfoCmd.h"
#include "ProductIdentity.h"
#include "guiPolicy.h"

using namespace ManagerFixture;

// Registers the policy enum with the meta-type system; together with qRegisterMetaType in
// initTestCase it lets the enum travel in QVariants, queued signals and signal spies.
Q_DECLARE_METATYPE(OxCommand::RebuildPolicy)

namespace {

// Plays the daemon's answer to a policy command: a success reply carrying the policy and the
// program. bInstalled marks the answer to a save rather than to a query, which
// programWarningsAndSavedNotice uses to draw the saved confirmation.
void SendPolicy(ScriptedServer& rServer, OxCommand::RebuildPolicy ePolicy, const QString& rProgram,
                bool bInstalled = false)
{
    // The text differs only by bInstalled; nothing in these tests checks it.
    ReplyOf<OxNotifyPolicyCmd> reply(OxCommand::ExecSuccess,
                                     bInstalled ? QStringLiteral("Notification program installed.")
                                                : QStringLiteral("Notification program retrieved."));
    reply.SetInstall(bInstalled);
    reply.SetRebuildPolicy(ePolicy);
    reply.SetNotificationProgram(rProgram);
    rServer.Send(reply);
}

} // namespace

// Each slot starts from init: a fresh scripted daemon, a connected main window showing one box,
// and its policy window already open and waiting for the daemon's first policy reply.
class TestManagerPolicy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void beforeTheDaemonsPolicy();
    void showsThePolicy_data();
    void showsThePolicy();
    void optionsFollowTheChoice();
    void acceptSendsTheChoice_data();
    void acceptSendsTheChoice();
    void programWarningsAndSavedNotice();
    void cancelSendsNothing();

private:
    // Created in init and reset in cleanup, so no daemon state leaks from one slot into the next.
    std::unique_ptr<ScriptedServer> pServer;
    std::unique_ptr<TestSystemDisplay> pWindow;
    std::unique_ptr<ModalBoxDriver> pDriver;
    // Taken from the window in init and never deleted here; it is not used after cleanup resets
    // the window.
    guiPolicy* pPolicy = nullptr;
};

void TestManagerPolicy::initTestCase()
{
    // Runs once for the whole class, before the first init.
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
    qRegisterMetaType<OxCommand::RebuildPolicy>();
}

void TestManagerPolicy::init()
{
    pServer = std::make_unique<ScriptedServer>();
    // Must listen before Connect, which needs the port to reach.
    QVERIFY(pServer->Listen());
    // Any password is accepted, so the text the driver types below opens the policy window.
    pServer->SetResponder(AcceptAnyPassword);
    pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    // Waits for the wait cursor to clear before the password box is queued and the policy window
    // is opened.
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));
    // Opened as the user does: the password, then the query for the policy.
    pDriver = std::make_unique<ModalBoxDriver>();
    // Queued before SpecifyPolicy, whose password box would otherwise block the test; this becomes
    // the first box the driver sees, which programWarningsAndSavedNotice skips with mid(1).
    pDriver->ThenType(QStringLiteral("s3cret"));
    pWindow->SpecifyPolicy();
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetPolicyWindow(), GiveUpMs(5000));
    // The opening sends exactly one policy command before any reply is scripted.
    QVERIFY(pServer->WaitForCount(OxNotifyPolicyCmdType, 1));
    // That first command is a query (install flag off), not a save.
    QVERIFY(!static_cast<OxNotifyPolicyCmd*>(pServer->LastOf(OxNotifyPolicyCmdType))->GetInstall());
    pPolicy = pWindow->GetPolicyWindow();
    QVERIFY(pPolicy->isVisible());
}

void TestManagerPolicy::cleanup()
{
    // Destroyed in the reverse order of creation.
    pDriver.reset();
    pWindow.reset();
    pServer.reset();
}

void TestManagerPolicy::beforeTheDaemonsPolicy()
{
    QCOMPARE(pPolicy->objectName(), QStringLiteral("Policy Window"));
    // The two adjacent literals are joined by the compiler into one title.
    QCOMPARE(pPolicy->windowTitle(), QStringLiteral("Policy Specifi" "cation"));
    QCOMPARE(pPolicy->size(), QSize(400, 400));
    QVERIFY(qobject_cast<QScrollArea*>(pPolicy->centralWidget()));
    QCOMPARE(pPolicy->GetOptionsGroup()->objectName(), QStringLiteral("Auto Group"));
    QCOMPARE(pPolicy->GetOptionsGroup()->title(), QStringLiteral("Automatic Rebuild Options"));
    QCOMPARE(pPolicy->GetNotificationField()->objectName(), QStringLiteral("NotificationProgram"));

    // No policy is shown and none can be stored until the daemon's is here.
    QVERIFY(!pPolicy->GetManualButton()->isChecked());
    QVERIFY(!pPolicy->GetAutomaticButton()->isChecked());
    QVERIFY(!pPolicy->GetAcceptButton()->isEnabled());
    QVERIFY(!pPolicy->GetOptionsGroup()->isEnabled());
    QVERIFY(pPolicy->GetImmediateButton()->isChecked());
    // Called directly, past the disabled button: it must still send nothing, so the count stays at
    // the single query from init.
    pPolicy->Accept();
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(pServer->CountOf(OxNotifyPolicyCmdType), 1);
    // The program is shown, never edited here.
    QVERIFY(!pPolicy->GetNotificationField()->isEnabled());

    // An only-if-needed policy enables Accept and checks both Automatic and If Needed.
    SendPolicy(*pServer, OxCommand::RebuildOnlyIfNeeded, QString());
    QTRY_VERIFY_WITH_TIMEOUT(pPolicy->GetAcceptButton()->isEnabled(), GiveUpMs(5000));
    QVERIFY(pPolicy->GetAutomaticButton()->isChecked());
    QVERIFY(pPolicy->GetIfNeededButton()->isChecked());
}

void TestManagerPolicy::showsThePolicy_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("immediate");
    // Policy 0 shows Manual and leaves Immediate checked; 1 shows Automatic and Immediate; 2 shows
    // Automatic and If Needed.
    QTest::newRow("0 manual") << 0 << true << true;
    QTest::newRow("1 immediate") << 1 << false << true;
    QTest::newRow("2 only if needed") << 2 << false << false;
    // A value outside 0 to 2 is shown like 2: Automatic with If Needed.
    QTest::newRow("7 unknown") << 7 << false << false;
}

void TestManagerPolicy::showsThePolicy()
{
    QFETCH(int, policy);
    QFETCH(bool, manual);
    QFETCH(bool, immediate);
    // The int is cast as it stands, so 7 reaches the window unchanged.
    const auto ePolicy = static_cast<OxCommand::RebuildPolicy>(policy);
    SendPolicy(*pServer, ePolicy, QString());
    // The enabled Accept button signals that the reply was handled.
    QTRY_VERIFY_WITH_TIMEOUT(pPolicy->GetAcceptButton()->isEnabled(), GiveUpMs(5000));
    QCOMPARE(pPolicy->GetManualButton()->isChecked(), manual);
    QCOMPARE(pPolicy->GetAutomaticButton()->isChecked(), !manual);
    QCOMPARE(pPolicy->GetOptionsGroup()->isEnabled(), !manual);
    QCOMPARE(pPolicy->GetImmediateButton()->isChecked(), immediate);
    QCOMPARE(pPolicy->GetIfNeededButton()->isChecked(), !immediate);
    // The status pages ask their questions by the daemon's policy.
    QCOMPARE(int(pWindow->GetRebuildPolicy()), policy);
}

void TestManagerPolicy::optionsFollowTheChoice()
{
    SendPolicy(*pServer, OxCommand::RebuildOnlyIfNeeded, QString());
    QTRY_VERIFY_WITH_TIMEOUT(pPolicy->GetIfNeededButton()->isChecked(), GiveUpMs(5000));
    // Manual keeps the option's last choice, and Automatic brings it back.
    SendPolicy(*pServer, OxCommand::ManualRebuild, QString());
    QTRY_VERIFY_WITH_TIMEOUT(pPolicy->GetManualButton()->isChecked(), GiveUpMs(5000));
    QVERIFY(!pPolicy->GetOptionsGroup()->isEnabled());
    QVERIFY(pPolicy->GetIfNeededButton()->isChecked());
    // The click is handled synchronously, so the group is checked at once with no wait.
    pPolicy->GetAutomaticButton()->click();
    QVERIFY(pPolicy->GetOptionsGroup()->isEnabled());
    QVERIFY(pPolicy->GetIfNeededButton()->isChecked());
    pPolicy->GetManualButton()->click();
    QVERIFY(!pPolicy->GetOptionsGroup()->isEnabled());
}

void TestManagerPolicy::acceptSendsTheChoice_data()
{
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<int>("sent");
    // Each click word names a button; the daemon first sends Immediate, so every row changes the
    // choice before Accept.
    QTest::newRow("manual, whatever the option") << "if-needed manual" << 0;
    QTest::newRow("automatic, immediate") << "automatic immediate" << 1;
    QTest::newRow("automatic, only if needed") << "automatic if-needed" << 2;
}

void TestManagerPolicy::acceptSendsTheChoice()
{
    QFETCH(QString, clicks);
    // A program is supplied so the save can be checked to carry the daemon's program unchanged.
    SendPolicy(*pServer, OxCommand::ImmediateRebuild, QStringLiteral("/usr/local/bin/on-change"));
    QTRY_VERIFY_WITH_TIMEOUT(pPolicy->GetAcceptButton()->isEnabled(), GiveUpMs(5000));
    for (const QString& click : clicks.split(QLatin1Char(' '))) {
        // Any word other than the first three, such as "if-needed", selects If Needed.
        QRadioButton* pButton = click == QLatin1String("manual")      ? pPolicy->GetManualButton()
                                : click == QLatin1String("automatic") ? pPolicy->GetAutomaticButton()
                                : click == QLatin1String("immediate") ? pPolicy->GetImmediateButton()
                                                                      : pPolicy->GetIfNeededButton();
        pButton->click();
    }
    // Made before the click so the signal emitted during it is counted.
    QSignalSpy saved(pPolicy, &guiPolicy::SaveNotifyPolicySignal);
    pPolicy->GetAcceptButton()->click();
    QCOMPARE(saved.size(), 1);
    QVERIFY(!pPolicy->isVisible());
    QVERIFY(pPolicy->IsSaved());
    // The second policy command is the save: install on, the policy from the row, and the program
    // as the daemon sent it.
    QVERIFY(pServer->WaitForCount(OxNotifyPolicyCmdType, 2));
    auto* pSent = static_cast<OxNotifyPolicyCmd*>(pServer->LastOf(OxNotifyPolicyCmdType));
    QVERIFY(pSent->GetInstall());
    QTEST(int(pSent->GetRebuildPolicy()), "sent");
    QCOMPARE(pSent->GetNotificationProgram(), QStringLiteral("/usr/local/bin/on-change"));
}

void TestManagerPolicy::programWarningsAndSavedNotice()
{
    // The first reply fills the empty field; the same program again is
    // quiet; another one warns and the field keeps its text.
    SendPolicy(*pServer, OxCommand::ManualRebuild, QStringLiteral("/opt/notify one"));
    // The first program fills the empty field.
    QTRY_COMPARE_WITH_TIMEOUT(pPolicy->GetNotificationField()->text(), QStringLiteral("/opt/notify one"),
                              GiveUpMs(5000));
    SendPolicy(*pServer, OxCommand::ManualRebuild, QStringLiteral("/opt/notify one"));
    // Two OKs are queued for the two warnings that follow; the repeat of the same program raises
    // none.
    pDriver->ThenClick(QStringLiteral("OK"));
    pDriver->ThenClick(QStringLiteral("OK"));
    SendPolicy(*pServer, OxCommand::ManualRebuild, QStringLiteral("/opt/other"));
    SendPolicy(*pServer, OxCommand::ManualRebuild, QString());
    // Three boxes: the password box from init, then the two warnings.
    QVERIFY(pDriver->WaitForSeen(3));
    QCOMPARE(pDriver->Seen().mid(1),
             (QStringList{"There was an error loading '/opt/notify one'.  \nThe program "
                          "'/opt/other' will be executed\nwhen a device transitions state.",
                          "There was an error loading '/opt/notify one'.  \nNo program is set to "
                          "be executed for device transitions."}));
    QCOMPARE(pDriver->SeenCaptions().last(), GetProductName());
    // Neither warning changes the field; it keeps the first program.
    QCOMPARE(pPolicy->GetNotificationField()->text(), QStringLiteral("/opt/notify one"));

    // Once saved, every reply confirms it.
    pPolicy->Accept();
    QVERIFY(pServer->WaitForCount(OxNotifyPolicyCmdType, 2));
    pDriver->ThenClick(QStringLiteral("OK"));
    // Once saved, an install reply draws the confirmation box.
    SendPolicy(*pServer, OxCommand::ManualRebuild, QStringLiteral("/opt/notify one"), true);
    QVERIFY(pDriver->WaitForSeen(4));
    QCOMPARE(pDriver->Seen().last(),
             QStringLiteral("The Rebuild Policy information was successfully saved."));
    // Every queued answer was used, so no unexpected box was left open.
    QCOMPARE(pDriver->Unanswered(), 0);
}

void TestManagerPolicy::cancelSendsNothing()
{
    SendPolicy(*pServer, OxCommand::ManualRebuild, QString());
    QTRY_VERIFY_WITH_TIMEOUT(pPolicy->GetAcceptButton()->isEnabled(), GiveUpMs(5000));
    // The choice changed, then cancelled: nothing is sent and the window is not marked saved.
    pPolicy->GetAutomaticButton()->click();
    pPolicy->GetCancelButton()->click();
    QVERIFY(!pPolicy->isVisible());
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(pServer->CountOf(OxNotifyPolicyCmdType), 1);
    QVERIFY(!pPolicy->IsSaved());

    // Specify Policy shows the same window again without a new query.
    pWindow->SpecifyPolicy();
    QVERIFY(pPolicy->isVisible());
    QCOMPARE(pWindow->GetPolicyWindow(), pPolicy);
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(pServer->CountOf(OxNotifyPolicyCmdType), 1);
}

QTEST_MAIN(TestManagerPolicy)
#include "tst_manager_policy.moc"

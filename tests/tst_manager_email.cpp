// The e-mail setup: the rules table from the daemon's reply, the schedule
// choosers, the message editor, the port field, what Accept and Test Email
// send, settings the daemon would refuse, and the server field following
// the mail reports. Against a scripted daemon.

#include <QtTest>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>

#include <memory>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxNotifyEvent.h"
#include "OxPasswordInfoCmd.h"
#include "OxTestEmailCmd.h"
#include "ProductIdentity.h"
#include "guiEditMessageButton.h"
#include "guiEmailEditMessage.h"
#include "guiEmailSetup.h"
#include "guiScheduleChoice.h"

using namespace ManagerFixture;

namespace {

// The daemon's reply: its settings and the twelve rules of a fresh
// installation.
void SendSettings(ScriptedServer& rServer, uint port = 2525)
{
    // The reply is built as a successful answer, and the values set below are the ones later tests
    // compare against. Changing any of them means changing the expectations in rulesFromTheReply,
    // acceptSendsSettingsAndRules and testEmailSendsTheFields.
    ReplyOf<OxEmailNotifyCmd> reply(OxCommand::ExecSuccess,
                                    QStringLiteral("OxServerEmailNotifyCmd::ServerSideExecute(B)"));
    reply.SetSMTPServer(QStringLiteral("mail.example.org"));
    // The 2525 default keeps the daemon's port apart from the 25 that Test Email uses for a blank
    // field, so the tests can tell which of the two a command carried.
    reply.SetSMTPPort(port);
    reply.SetFromAddress(QStringLiteral("boxes@example.org"));
    reply.SetToAddress(QStringLiteral("admin@example.org"));
    // CC holds two addresses joined by a comma, and both Accept and Test Email are expected to
    // pass that text on unchanged.
    reply.SetCCAddress(QStringLiteral("ops@example.org,night@example.org"));
    // init waits for the table to reach twelve rows after this reply, so the number of rules added
    // here must match that count.
    reply.AddDefaultEvents();
    rServer.Send(reply);
}

// Column 0 of each row holds the schedule chooser. qobject_cast gives null when the cell holds no
// chooser, so callers that dereference the result assume the row exists.
guiScheduleChoice* Choice(guiEmailSetup& rSetup, int row)
{
    return qobject_cast<guiScheduleChoice*>(rSetup.GetEventsTable()->cellWidget(row, 0));
}

// Column 1 holds the row's Message button, which also carries the rule it edits, read back through
// GetRule.
guiEditMessageButton* MessageButton(guiEmailSetup& rSetup, int row)
{
    return qobject_cast<guiEditMessageButton*>(rSetup.GetEventsTable()->cellWidget(row, 1));
}

} // namespace

// Each test starts from a fresh scripted daemon and main window built in init, with the e-mail
// dialog already open and filled from SendSettings. cleanup destroys them again after every test.
class TestManagerEmail : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void rulesFromTheReply();
    void scheduleChoice_data();
    void scheduleChoice();
    void scheduleClicks();
    void portFieldTakesOnlyPorts();
    void acceptSendsSettingsAndRules();
    void testEmailSendsTheFields();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void messageEditor();
    void replyWhileTheEditorIsOpen();
    void mailReportReplacesTheServer();

private:
    // The scripted daemon is rebuilt for each test, so no command counts carry over from one test
    // to the next.
    std::unique_ptr<ScriptedServer> pServer;
    std::unique_ptr<TestSystemDisplay> pWindow;
    // The driver answers modal boxes in the order their answers were queued with Then, ThenType or
    // ThenClick, and it records each box's text and caption.
    std::unique_ptr<ModalBoxDriver> pDriver;
    // pSetup is taken from pWindow in init and is only used while that window lives; cleanup
    // resets pWindow but leaves this pointer as it is until the next init.
    guiEmailSetup* pSetup = nullptr;
};

void TestManagerEmail::initTestCase()
{
    // These calls run once, before any test, rather than in init.
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
}

void TestManagerEmail::init()
{
    // A new listening daemon is made for each test, and AcceptAnyPassword lets any password
    // through.
    pServer = std::make_unique<ScriptedServer>();
    QVERIFY(pServer->Listen());
    pServer->SetResponder(AcceptAnyPassword);
    // Connect gives back the main window attached to a configuration with the single box BOX-A.
    pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    // The test waits until the connection's wait cursor is gone before the e-mail setup is opened.
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));
    pDriver = std::make_unique<ModalBoxDriver>();
    // The typed answer is queued first, so the password box that opening the setup raises can be
    // answered while SetupEmailPolicy runs.
    pDriver->ThenType(QStringLiteral("s3cret"));
    pWindow->SetupEmailPolicy();
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetEmailSetupWindow(), GiveUpMs(5000));
    pSetup = pWindow->GetEmailSetupWindow();
    // The dialog's first request must carry no rules. The scripted reply goes out only after that
    // request has arrived.
    QVERIFY(pServer->WaitForCount(OxEmailNotifyCmdType, 1));
    QCOMPARE(static_cast<OxEmailNotifyCmd*>(pServer->LastOf(OxEmailNotifyCmdType))->GetEventCount(),
             0u);
    SendSettings(*pServer);
    // Twelve rows show that the reply has been applied, and every test begins from this state.
    QTRY_COMPARE_WITH_TIMEOUT(pSetup->GetEventsTable()->rowCount(), 12, GiveUpMs(5000));
}

void TestManagerEmail::cleanup()
{
    // The objects are released in the reverse order of their creation: the driver, then the
    // window, then the daemon it is connected to.
    pDriver.reset();
    pWindow.reset();
    pServer.reset();
}

void TestManagerEmail::layout()
{
    QCOMPARE(pSetup->objectName(), QStringLiteral("Setup-Email Dialog"));
    QVERIFY(!pSetup->isModal());
    QCOMPARE(pSetup->windowTitle(), QStringLiteral("Email Notification  "));
    // 700 x 700, a little wider when the rules' names and their Message
    // buttons need it (the default ones do).
    QCOMPARE(pSetup->height(), 700);
    // Only a lower bound is checked, because the width may grow to fit the rule names and buttons.
    QVERIFY(pSetup->width() >= 700);
    // The named panels row1 to row5 must each exist, and each name doubles as the failure message.
    for (const char* pRow : {"row1", "row2", "row3", "row4", "row5"})
        QVERIFY2(pSetup->findChild<QWidget*>(QString::fromLatin1(pRow)), pRow);
    QStringList labels;
    for (QLabel* pLabel : pSetup->findChildren<QLabel*>()) {
        // Blank and whitespace-only labels are skipped, so only labels with visible text are
        // matched below.
        if (!pLabel->text().trimmed().isEmpty())
            labels.append(pLabel->text());
    }
    for (const char* pText : {"SMTP Server Name:", "(Use DNS lookup if blank)", "SMTP Server Port #:",
                              "(Use '25' if blank)", "From:", "To:", "CC:"})
        QVERIFY2(labels.contains(QString::fromLatin1(pText)), pText);
    QTableWidget* pTable = pSetup->GetEventsTable();
    QCOMPARE(pTable->horizontalHeaderItem(0)->text(), QStringLiteral("When to send"));
    QCOMPARE(pTable->horizontalHeaderItem(1)->text(), QStringLiteral("Edit Message"));
    QCOMPARE(pTable->columnWidth(0), 400);
    // Row 5 is sampled for the 35-pixel row height.
    QCOMPARE(pTable->rowHeight(5), 35);
    QVERIFY(pTable->horizontalHeader()->font().bold());
    QCOMPARE(pSetup->GetTestButton()->text(), QStringLiteral("Test Email"));
}

void TestManagerEmail::rulesFromTheReply()
{
    // Every field must show exactly the value SendSettings put in the reply.
    QCOMPARE(pSetup->GetServerField()->text(), QStringLiteral("mail.example.org"));
    QCOMPARE(pSetup->GetPortField()->text(), QStringLiteral("2525"));
    QCOMPARE(pSetup->GetFromField()->text(), QStringLiteral("boxes@example.org"));
    QCOMPARE(pSetup->GetToField()->text(), QStringLiteral("admin@example.org"));
    QCOMPARE(pSetup->GetCCField()->text(), QStringLiteral("ops@example.org,night@example.org"));

    // One row per rule, in the rules' order, headed by the event's text.
    QTableWidget* pTable = pSetup->GetEventsTable();
    // Row i must match DefaultNotifyEvents[i], so the table keeps the order of the rules.
    for (int row = 0; row < NumDefaultNotifyEvents; ++row) {
        const DefaultNotifyEventRow& rule = DefaultNotifyEvents[row];
        QCOMPARE(pTable->verticalHeaderItem(row)->text(), NotifyEventText(rule.iEventType));
        QCOMPARE(Choice(*pSetup, row)->GetSchedule(), rule.iSchedule);
        QCOMPARE(MessageButton(*pSetup, row)->text(), QStringLiteral("Message"));
        // The pointers are compared, not the contents: each button must hold the very rule object
        // in the held command, so edits made through it land in the held settings.
        QCOMPARE(MessageButton(*pSetup, row)->GetRule(), pSetup->GetHeldCommand().GetEvent(row));
    }
}

void TestManagerEmail::scheduleChoice_data()
{
    QTest::addColumn<int>("schedule");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("unitEnabled");
    QTest::addColumn<int>("readBack");
    // Rows 0 and 1 map to the first two radio buttons with the unit list disabled, yet the list
    // still shows Minute.
    QTest::newRow("0 never") << 0 << "Never" << "Minute" << false << 0;
    QTest::newRow("1 every time") << 1 << "Every time" << "Minute" << false << 1;
    // Schedules 2, 3 and 4 select Once Every with Minute, Hour and Day respectively.
    QTest::newRow("2 minute") << 2 << "Once Every" << "Minute" << true << 2;
    QTest::newRow("3 hour") << 3 << "Once Every" << "Hour" << true << 3;
    QTest::newRow("4 day") << 4 << "Once Every" << "Day" << true << 4;
    // An unknown value such as 9 shows as Once Every Day and reads back as 4.
    QTest::newRow("9 other") << 9 << "Once Every" << "Day" << true << 4;
}

void TestManagerEmail::scheduleChoice()
{
    QFETCH(int, schedule);
    // The chooser is built without a parent and tested on its own, apart from any dialog.
    guiScheduleChoice choice(nullptr);
    QCOMPARE(choice.GetUnitList()->count(), 3);
    QVERIFY(!choice.GetUnitList()->isEditable());
    choice.SetSchedule(schedule);
    QString checked;
    // The texts of every checked button are joined, so if none were checked, or more than one, the
    // comparison with a single label fails.
    for (QRadioButton* pButton : {choice.GetNeverButton(), choice.GetEveryTimeButton(),
                                  choice.GetOnceEveryButton()}) {
        if (pButton->isChecked())
            checked += pButton->text();
    }
    QTEST(checked, "checked");
    QTEST(choice.GetUnitList()->currentText(), "unit");
    QTEST(choice.GetUnitList()->isEnabled(), "unitEnabled");
    QTEST(choice.GetSchedule(), "readBack");
}

void TestManagerEmail::scheduleClicks()
{
    guiScheduleChoice choice(nullptr);
    choice.show();
    // Nothing chosen: the unit list decides.
    choice.GetUnitList()->setCurrentIndex(1);
    // With no radio button checked, unit index 1 (Hour) alone yields 3.
    QCOMPARE(choice.GetSchedule(), 3);
    QTest::mouseClick(choice.GetNeverButton(), Qt::LeftButton);
    QVERIFY(!choice.GetUnitList()->isEnabled());
    QCOMPARE(choice.GetSchedule(), 0);
    // Going back to Once Every yields 3 again, so the Hour unit survives the trip through Never.
    QTest::mouseClick(choice.GetOnceEveryButton(), Qt::LeftButton);
    QVERIFY(choice.GetUnitList()->isEnabled());
    QCOMPARE(choice.GetSchedule(), 3);
    QTest::mouseClick(choice.GetEveryTimeButton(), Qt::LeftButton);
    QVERIFY(!choice.GetUnitList()->isEnabled());
    QCOMPARE(choice.GetSchedule(), 1);
}

void TestManagerEmail::portFieldTakesOnlyPorts()
{
    QLineEdit* pPort = pSetup->GetPortField();
    pPort->clear();
    // The non-digit x is refused while the digits are kept, which leaves 25.
    QTest::keyClicks(pPort, QStringLiteral("2x5"));
    QCOMPARE(pPort->text(), QStringLiteral("25"));
    pPort->clear();
    // Typed one key at a time, the fifth 0 would make 70000, which is above 65535. That key is
    // refused and 7000 stays.
    QTest::keyClicks(pPort, QStringLiteral("70000"));
    QCOMPARE(pPort->text(), QStringLiteral("7000"));
    pPort->clear();
    // 65535, the highest port, is accepted whole.
    QTest::keyClicks(pPort, QStringLiteral("65535"));
    QCOMPARE(pPort->text(), QStringLiteral("65535"));
}

void TestManagerEmail::acceptSendsSettingsAndRules()
{
    // These changes are made only in the widgets; Accept must gather them from there.
    pSetup->GetServerField()->setText(QStringLiteral("relay.example.org"));
    pSetup->GetToField()->setText(QStringLiteral("boss@example.org"));
    // An empty port keeps the daemon's.
    pSetup->GetPortField()->clear();
    // Row 2 is changed through code and row 3 by a click, covering both ways a schedule can
    // change.
    Choice(*pSetup, 2)->SetSchedule(ScheduleOncePerHour);
    QTest::mouseClick(Choice(*pSetup, 3)->GetNeverButton(), Qt::LeftButton);
    QTest::mouseClick(pSetup->GetAcceptButton(), Qt::LeftButton);
    QVERIFY(!pSetup->isVisible());

    // This is the second such command; the first was init's request.
    QVERIFY(pServer->WaitForCount(OxEmailNotifyCmdType, 2));
    auto* pSent = static_cast<OxEmailNotifyCmd*>(pServer->LastOf(OxEmailNotifyCmdType));
    QCOMPARE(pSent->GetSMTPServer(), QStringLiteral("relay.example.org"));
    // The port field was blank, yet 2525 from the reply goes out. Test Email instead sends 25 for
    // a blank field.
    QCOMPARE(pSent->GetSMTPPort(), 2525u);
    QCOMPARE(pSent->GetFromAddress(), QStringLiteral("boxes@example.org"));
    QCOMPARE(pSent->GetToAddress(), QStringLiteral("boss@example.org"));
    QCOMPARE(pSent->GetCCAddress(), QStringLiteral("ops@example.org,night@example.org"));
    QCOMPARE(pSent->GetEventCount(), 12u);
    QCOMPARE(pSent->GetEvent(2)->GetSchedule(), int(ScheduleOncePerHour));
    QCOMPARE(pSent->GetEvent(3)->GetSchedule(), int(ScheduleNever));
    // Messages left untouched go out with their default text.
    QCOMPARE(pSent->GetEvent(0)->GetMessage(), QString::fromLatin1(DefaultNotifyEvents[0].pMessage));

    // The daemon's answer to the store rebuilds the table from it.
    QTableWidget* pTable = pSetup->GetEventsTable();
    // The QPointer becomes null once the old chooser is deleted, so its disappearance shows that
    // the table was rebuilt rather than updated in place.
    QPointer<QWidget> pOldChoice = pTable->cellWidget(0, 0);
    // The sent command is echoed back as the daemon's answer.
    pServer->Send(*pSent);
    QTRY_VERIFY_WITH_TIMEOUT(!pOldChoice, GiveUpMs(5000));
    // The rebuilt row 2 keeps the hourly schedule.
    QCOMPARE(Choice(*pSetup, 2)->GetSchedule(), int(ScheduleOncePerHour));
}

void TestManagerEmail::testEmailSendsTheFields()
{
    // The port is changed in the field only; the test below checks that the held settings keep
    // 2525.
    pSetup->GetPortField()->setText(QStringLiteral("587"));
    QTest::mouseClick(pSetup->GetTestButton(), Qt::LeftButton);
    QVERIFY(pServer->WaitForCount(OxTestEmailCmdType, 1));
    auto* pTest = static_cast<OxTestEmailCmd*>(pServer->LastOf(OxTestEmailCmdType));
    // Test Email sends the current field texts, and fields left alone still hold the reply's
    // values.
    QCOMPARE(pTest->GetSMTPServer(), QStringLiteral("mail.example.org"));
    QCOMPARE(pTest->GetSMTPPort(), 587u);
    QCOMPARE(pTest->GetFromAddress(), QStringLiteral("boxes@example.org"));
    QCOMPARE(pTest->GetToAddress(), QStringLiteral("admin@example.org"));
    QCOMPARE(pTest->GetCCAddress(), QStringLiteral("ops@example.org,night@example.org"));
    QVERIFY(pSetup->isVisible());
    // The fields were not taken into the held settings.
    QCOMPARE(pSetup->GetHeldCommand().GetSMTPPort(), 2525u);

    // An empty port means 25.
    pSetup->GetPortField()->clear();
    // Calling TestEmail directly takes the same path as clicking the button.
    pSetup->TestEmail();
    QVERIFY(pServer->WaitForCount(OxTestEmailCmdType, 2));
    QCOMPARE(static_cast<OxTestEmailCmd*>(pServer->LastOf(OxTestEmailCmdType))->GetSMTPPort(), 25u);
}

void TestManagerEmail::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // Port 0 falls below the allowed range of 1 to 65535.
    QTest::newRow("port 0") << "port" << "0"
                            << "The SMTP server port must be a number from 1 to 65535.";
    // A line feed in a text field is refused with a message that names the field.
    QTest::newRow("line break in To")
        << "to" << "admin@example.org\nBcc: everyone@example.org"
        << "The To field must not contain a line break.";
    // A carriage return gets the same line-break message.
    QTest::newRow("carriage return in the server")
        << "server" << "mail.example.org\rRCPT TO:<x@example.org>"
        << "The SMTP Server Name field must not contain a line break.";
    // A NUL character is also reported as a line break.
    QTest::newRow("NUL in CC") << "cc" << QStringLiteral("a@example.org") + QChar(0)
                               << "The CC field must not contain a line break.";
    QTest::newRow("line break in From") << "from" << "\nx@example.org"
                                        << "The From field must not contain a line break.";
}

void TestManagerEmail::refusedBeforeSending()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    // The field name is mapped to its widget, and any name not matched falls through to From.
    QLineEdit* pField = field == QLatin1String("port")     ? pSetup->GetPortField()
                        : field == QLatin1String("to")     ? pSetup->GetToField()
                        : field == QLatin1String("server") ? pSetup->GetServerField()
                        : field == QLatin1String("cc")     ? pSetup->GetCCField()
                                                           : pSetup->GetFromField();
    pField->setText(text);
    // The count of boxes seen so far is taken, so only the boxes this test raises are checked.
    const int seen = pDriver->Seen().size();
    // One OK answer is queued for each refusal, since Accept and TestEmail each show the message.
    pDriver->ThenClick(QStringLiteral("OK"));
    pDriver->ThenClick(QStringLiteral("OK"));
    pSetup->Accept();
    pSetup->TestEmail();
    QCOMPARE(pDriver->Seen().size(), seen + 2);
    QTEST(pDriver->Seen().at(seen), "message");
    QTEST(pDriver->Seen().at(seen + 1), "message");
    QCOMPARE(pDriver->SeenCaptions().last(), GetProductName());
    // This check comes before the counts, so the counts cover everything the window sent.
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    // Only init's request arrived: neither a store nor a test mail went out.
    QCOMPARE(pServer->CountOf(OxEmailNotifyCmdType), 1);
    QCOMPARE(pServer->CountOf(OxTestEmailCmdType), 0);
    // Nothing was kept, and the dialog stays for the user to mend it.
    QCOMPARE(pSetup->GetHeldCommand().GetToAddress(), QStringLiteral("admin@example.org"));
    QCOMPARE(pSetup->GetHeldCommand().GetSMTPPort(), 2525u);
    QVERIFY(pSetup->isVisible());
}

void TestManagerEmail::messageEditor()
{
    const int row = 4;
    // The original message is kept to check both the cancelled edit and the restore by the final
    // reply.
    const QString original = pSetup->GetHeldCommand().GetEvent(row)->GetMessage();
    const QString eventText = pSetup->GetHeldCommand().GetEvent(row)->GetEventTypeName();

    // Edited, then cancelled: the rule is unchanged.
    QString caption;
    QString shown;
    QStringList legend;
    // This answer runs when the editor opens as a modal box. It records the caption, the text and
    // the legend, then overwrites the text and rejects.
    pDriver->Then([&](QWidget* pBox) {
        auto* pEditor = qobject_cast<guiEmailEditMessage*>(pBox);
        QVERIFY(pEditor);
        QCOMPARE(pEditor->objectName(), QStringLiteral("Email Edit-Email Dialog"));
        QCOMPARE(pEditor->size(), QSize(500, 400));
        caption = pEditor->windowTitle();
        shown = pEditor->GetEditor()->toPlainText();
        for (QLabel* pLabel : pEditor->findChildren<QLabel*>())
            legend.append(pLabel->text());
        pEditor->GetEditor()->setPlainText(QStringLiteral("thrown away"));
        pEditor->reject();
    });
    // The click returns only after the editor closes, so the captured values are set by the time
    // they are read below.
    QTest::mouseClick(MessageButton(*pSetup, row), Qt::LeftButton);
    QCOMPARE(caption, QStringLiteral("Email Message for ") + eventText);
    QCOMPARE(shown, original);
    // The legend labels are matched by exact text, spacing included.
    for (const char* pText : {"Context-sensitive Message Codes", "$B   --> Box serial number",
                              "$DS --> Drive serial number", "$DN --> Drive id (slot #)",
                              "$V   --> Current Volume", "$T    --> Current Temperature",
                              "$SF   --> System Fan OK Flag", "$PSF --> Power Supply Fan OK Flag"})
        QVERIFY2(legend.contains(QString::fromLatin1(pText)), pText);
    // Rejecting the editor left the held rule as it was.
    QCOMPARE(pSetup->GetHeldCommand().GetEvent(row)->GetMessage(), original);

    // Accepted in the editor, then the dialog cancelled: the edit stays in
    // the held settings until the next reply replaces them.
    pDriver->Then([&](QWidget* pBox) {
        // Accepting the editor writes the new text straight into the held rule.
        auto* pEditor = qobject_cast<guiEmailEditMessage*>(pBox);
        pEditor->GetEditor()->setPlainText(QStringLiteral("Drive $DN of box $B:\nunplugged."));
        pEditor->Accept();
    });
    MessageButton(*pSetup, row)->click();
    QCOMPARE(pSetup->GetHeldCommand().GetEvent(row)->GetMessage(),
             QStringLiteral("Drive $DN of box $B:\nunplugged."));
    // Cancelling the dialog does not undo an accepted edit.
    pSetup->Cancel();
    QVERIFY(!pSetup->isVisible());
    QCOMPARE(pSetup->GetHeldCommand().GetEvent(row)->GetMessage(),
             QStringLiteral("Drive $DN of box $B:\nunplugged."));
    // Nothing was stored: the only command so far is init's request.
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(pServer->CountOf(OxEmailNotifyCmdType), 1);
    // A new reply replaces the held settings and discards the edit. QTRY is used because the reply
    // arrives through the daemon.
    SendSettings(*pServer);
    QTRY_COMPARE_WITH_TIMEOUT(pSetup->GetHeldCommand().GetEvent(row)->GetMessage(), original, GiveUpMs(5000));
}

void TestManagerEmail::replyWhileTheEditorIsOpen()
{
    // Should new rules come in while an editor is open on an old one, the
    // editor goes with its row and writes nowhere.
    bool bEditorGone = false;
    // This answer runs while the editor for row 0 is open. Applying fresh rules rebuilds the rows,
    // and the QPointer reports whether the editor went with them.
    pDriver->Then([&](QWidget* pBox) {
        QPointer<guiEmailEditMessage> pEditor = qobject_cast<guiEmailEditMessage*>(pBox);
        // The fresh reply carries only the default rules.
        ReplyOf<OxEmailNotifyCmd> fresh;
        fresh.AddDefaultEvents();
        // The call is made directly, not through the daemon, so the rebuild happens while the
        // editor is still open.
        pSetup->DisplayEmailSettings(&fresh);
        bEditorGone = pEditor.isNull();
    });
    MessageButton(*pSetup, 0)->click();
    QVERIFY(bEditorGone);
    QCOMPARE(pSetup->GetEventsTable()->rowCount(), 12);
    // The new row 0 button points at the new held rule, not the old one.
    QCOMPARE(MessageButton(*pSetup, 0)->GetRule(), pSetup->GetHeldCommand().GetEvent(0));
}

void TestManagerEmail::mailReportReplacesTheServer()
{
    // The field has focus and holds half-typed text, so the report must replace text the user is
    // still typing.
    pSetup->GetServerField()->setFocus();
    QTest::keyClicks(pSetup->GetServerField(), QStringLiteral("-being-typed"));
    // This OK answers the box that announces the test mail.
    pDriver->ThenClick(QStringLiteral("OK"));
    {
        // The daemon's report sets only the server name.
        ReplyOf<OxEmailStatusCmd> report;
        report.SetSMTPServer(QStringLiteral("mx.example.net"));
        pServer->Send(report);
    }
    // Two boxes in all: the password box from init and the report's notice.
    QVERIFY(pDriver->WaitForSeen(2));
    QCOMPARE(pSetup->GetServerField()->text(), QStringLiteral("mx.example.net"));
    // The notice names the server taken from the report.
    QCOMPARE(pDriver->Seen().last(), QStringLiteral("Test Email was sent using mx.example.net"));
}

QTEST_MAIN(TestManagerEmail)
#include "tst_manager_email.moc"

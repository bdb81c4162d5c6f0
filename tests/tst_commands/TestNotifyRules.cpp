// Event codes and texts, notification rules, the default rules and the rule
// list of the e-mail settings command.
#include <QtTest>

#include "CommandTests.h"
#include "OxCodeList.h"
#include "OxEmailNotifyCmd.h"
#include "OxNotifyEvent.h"

#include <memory>
#include <sstream>

// Qt Test case for notification rules; QTest::qExec runs each private slot in declaration order,
// and a slot with a _data partner runs once for each row that partner adds.
class TestNotifyRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eventTexts_data();
    void eventTexts();
    void eventByName_data();
    void eventByName();
    void defaultRules();
    void ruleWireForm();
    void ruleList();
    void rulesReadBack();
    void copyAndAssign();
};

// Builds one row per event code: codes 0 to 24 with their display text, each row named after that
// text, plus codes outside that range, which must all read as "Unknown Event".
void TestNotifyRules::eventTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const char* const texts[] = {
        "No boxes found.", "Box Removed", "Box Added", "Box Reconfigured", "Drive Unplugged",
        "Drive ReInserted", "New Drive Inserted", "Drive Inserted", "New Drive Mounted",
        "Drive Has Error", "Partition Rebuild Start", "Partition Rebuild Resume",
        "Partition Rebuild Complete", "Rebuild Stopped", "Rebuild Failed: Disk plugged in",
        "Rebuild Failed: Disk plugged out", "Rebuid Failed: Eprom Error",
        "Partition Verify Start", "Partition Verify Resume", "Partition Verify Complete",
        "Partition Verify Failed", "Volume Is Full", "Temperature Too High",
        "Power Supply Fan Too Slow", "System Fan Too Slow"};
    // The bound 25 matches the 25 entries of texts, so texts[code] stays in range; 25 is the first
    // code with no text.
    for (int code = 0; code < 25; ++code)
        QTest::newRow(texts[code]) << code << QString::fromLatin1(texts[code]);
    // The codes -1, 25 and 100 check both sides of the known range.
    QTest::newRow("-1") << -1 << "Unknown Event";
    QTest::newRow("25") << 25 << "Unknown Event";
    QTest::newRow("100") << 100 << "Unknown Event";
}

// The same text must come from three places: the rule's GetEventTypeName, the << operator onto a
// QString (which appends, so the "Event: " prefix must survive), and the << operator onto a
// std::ostream.
void TestNotifyRules::eventTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // Message and schedule have no part in the name, so an empty message and ScheduleNever are
    // enough.
    OxNotifyEvent rule(code, QString(), ScheduleNever);
    QCOMPARE(rule.GetEventTypeName(), text);

    QString appended = QStringLiteral("Event: ");
    appended << static_cast<NotifyEventType>(code);
    QCOMPARE(appended, QStringLiteral("Event: ") + text);
    std::ostringstream out;
    out << static_cast<NotifyEventType>(code);
    QCOMPARE(QString::fromStdString(out.str()), text);

    // Only known codes have a name to look up again; turning the text back must give the same
    // code, so names must be distinct across the table.
    if (code >= 0 && code < 25) {
        OxNotifyEvent byName;
        QVERIFY(byName.SetEventTypeByName(text));
        QCOMPARE(byName.GetEventType(), code);
    }
}

// Names the lookup must refuse: it matches exactly, so the spelling with "Rebuild" (the entry for
// code 16 reads "Rebuid"), the lower-case form and a trailing blank all fail, and "Unknown Event"
// and the empty text are no event names.
void TestNotifyRules::eventByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("spelled Rebuild") << "Rebuild Failed: Eprom Error";
    QTest::newRow("lower case") << "box removed";
    QTest::newRow("trailing blank") << "Box Removed ";
    QTest::newRow("Unknown Event") << "Unknown Event";
    QTest::newRow("empty") << "";
}

// A failed lookup returns false and also sets the type to EventUnknown, instead of keeping the
// EventBoxAdded the rule started with.
void TestNotifyRules::eventByName()
{
    QFETCH(QString, name);
    OxNotifyEvent rule(EventBoxAdded, QString(), ScheduleEveryTime);
    QVERIFY(!rule.SetEventTypeByName(name));
    QCOMPARE(rule.GetEventType(), int(EventUnknown));
}

// AddDefaultEvents must add exactly twelve rules in a fixed order that is not the order of the
// codes: rebuild and verify events first, then temperature and fans, then box and drive events.
void TestNotifyRules::defaultRules()
{
    // One row per expected default rule: event code, schedule number and message template with its
    // $ placeholders.
    struct Expected
    {
        int code;
        int schedule;
        const char* message;
    };
    const Expected expected[] = {
        {10, 1, "Quenvar: $B\nDrive: $DS (Slot #$DN)\nVolume: $V\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: $PSF\n\n\tPartition needed to start rebuilding."},
        {12, 1, "Quenvar: $B\nDrive: $DS (Slot #$DN)\nVolume: $V\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: $PSF\n\n\tPartition completed rebuilding."},
        {17, 1, "Quenvar: $B\nDrive: $DS (Slot #$DN)\nVolume: $V\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: $PSF\n\n\tPartition started verifying rebuild process."},
        {19, 1, "Quenvar: $B\nDrive: $DS (Slot #$DN)\nVolume: $V\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: $PSF\n\n\tPartition completed verifying rebuild process."},
        {11, 1, "Quenvar: $B\nDrive: $DS (Slot #$DN)\nVolume: $V\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: $PSF\n\n\tPartition resumed rebuilding."},
        {22, 2, "Quenvar: $B\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: $PSF\n\n\tTemperature is Too High."},
        {24, 3, "Quenvar: $B\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: $PSF\n\n\tThe system fan is too slow.  This will likely lead to a temperature increase."},
        {23, 3, "Quenvar: $B\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: $PSF\n\n\tThe power-supply fan is too slow.  This will likely lead to a temperature increase."},
        {0, 0, "There were no boxes found on the system.\n"},
        {1, 1, "Quenvar: $B\n\n\tThe following box is no longer detectable on the system.\nThe SATA card could have been disconnected, or the box could\nhave been turned off."},
        {4, 0, "Quenvar: $B\nDrive: Slot #$DN\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: $PSF\n\n\tThe drive was unplugged."},
        {7, 0, "Quenvar: $B\nDrive: $DS (Slot #$DN)\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: $PSF\n\n\tA drive was plugged in."},
    };

    OxEmailNotifyCmd cmd;
    cmd.AddDefaultEvents();
    // GetEventCount returns an unsigned count, hence 12u.
    QCOMPARE(cmd.GetEventCount(), 12u);
    for (uint i = 0; i < 12; ++i) {
        OxNotifyEvent* pRule = cmd.GetEvent(i);
        QVERIFY(pRule);
        QCOMPARE(pRule->GetEventType(), expected[i].code);
        QCOMPARE(pRule->GetSchedule(), expected[i].schedule);
        QCOMPARE(pRule->GetMessage(), QString::fromLatin1(expected[i].message));
    }
    // An index past the last rule gives nullptr.
    QCOMPARE(cmd.GetEvent(12), nullptr);

    // Again: every rule is replaced by an equal one, in place.
    OxNotifyEvent* pFirst = cmd.GetEvent(0);
    const QString before = WriteToText(&cmd);
    cmd.AddDefaultEvents();
    QCOMPARE(cmd.GetEventCount(), 12u);
    // The pointer differs from the first call's, so the rule objects are new, while the equal text
    // shows content and order unchanged; calling it twice never doubles the list.
    QVERIFY(cmd.GetEvent(0) != pFirst);
    QCOMPARE(WriteToText(&cmd), before);
}

// Pins the exact XML of one rule: a tab indent, the attributes Type, Message and Schedule in that
// order, and a self-closed tag ending in a newline.
void TestNotifyRules::ruleWireForm()
{
    // A default-constructed rule writes type 25, the first code past the table, an empty message
    // and schedule 0.
    OxNotifyEvent fresh;
    QCOMPARE(WriteToText(&fresh),
             QStringLiteral("\t<OxNotifyEvent Type='25' Message='' Schedule='0'/>\n"));

    // Entry 8 of DefaultNotifyEvents is the no-boxes rule, matching row 8 of the expected table in
    // defaultRules.
    OxNotifyEvent noBoxes(EventNoBoxesFound, QString::fromLatin1(DefaultNotifyEvents[8].pMessage),
                          ScheduleNever);
    // The message is written through StringToCodeList, not as plain text, so its newline never
    // appears raw inside the attribute.
    QCOMPARE(WriteToText(&noBoxes),
             QStringLiteral("\t<OxNotifyEvent Type='0' Message='")
                 + StringToCodeList(QStringLiteral("There were no boxes found on the system.\n"))
                 + QStringLiteral("' Schedule='0'/>\n"));
}

// Exercises the command's rule list: adding, replacing by event type, searching by type or name,
// and removing by name or index.
void TestNotifyRules::ruleList()
{
    OxEmailNotifyCmd cmd;
    // A null rule is refused with false.
    QVERIFY(!cmd.AddEvent(nullptr));
    // Rules are made with new and the test never deletes them, leaving that to the command.
    QVERIFY(cmd.AddEvent(new OxNotifyEvent(EventBoxAdded, QStringLiteral("a"), 1)));
    QVERIFY(cmd.AddEvent(new OxNotifyEvent(EventDriveUnplugged, QStringLiteral("b"), 1)));
    QVERIFY(cmd.AddEvent(new OxNotifyEvent(EventTemperatureTooHigh, QStringLiteral("c"), 2)));
    QVERIFY(cmd.AddEvent(new OxNotifyEvent(EventVolumeIsFull, QStringLiteral("d"), 3)));

    // A rule for an event already present takes the old one's place.
    auto* pNew = new OxNotifyEvent(EventTemperatureTooHigh, QStringLiteral("e"), 4);
    QVERIFY(cmd.AddEvent(pNew));
    // Still four rules: the new temperature rule takes index 2, where the old one was, instead of
    // being appended.
    QCOMPARE(cmd.GetEventCount(), 4u);
    QCOMPARE(cmd.GetEvent(2), pNew);
    // Searches by type or by display name give -1 or nullptr when nothing matches.
    QCOMPARE(cmd.FindEventIndexByType(EventTemperatureTooHigh), 2);
    QCOMPARE(cmd.FindEventByName(QStringLiteral("Temperature Too High")), pNew);
    QCOMPARE(cmd.FindEventIndexByName(QStringLiteral("Volume Is Full")), 3);
    QCOMPARE(cmd.FindEventIndexByType(EventSystemFanTooSlow), -1);
    QCOMPARE(cmd.FindEventByType(EventSystemFanTooSlow), nullptr);

    // Adding a rule the command already holds keeps one copy of it.
    pNew->SetEventType(EventBoxAdded);
    // pNew now has type EventBoxAdded while still held at index 2, so adding it removes both its
    // own old slot and the box-added rule at 0, leaving pNew, "b" and "d".
    QVERIFY(cmd.AddEvent(pNew));
    QCOMPARE(cmd.GetEventCount(), 3u);
    QCOMPARE(cmd.GetEvent(0), pNew);

    // Removing by name works once; the second try finds nothing and returns false.
    QVERIFY(cmd.RemoveEventByName(QStringLiteral("Drive Unplugged")));
    QVERIFY(!cmd.RemoveEventByName(QStringLiteral("Drive Unplugged")));
    // With two rules left, indexes 2 and -1 are out of range and refused; index 1 then removes the
    // volume-full rule, leaving only pNew with message "e".
    QVERIFY(!cmd.RemoveEvent(2));
    QVERIFY(!cmd.RemoveEvent(-1));
    QVERIFY(cmd.RemoveEvent(1));
    QCOMPARE(cmd.GetEventCount(), 1u);
    QCOMPARE(cmd.GetEvent(0)->GetMessage(), QStringLiteral("e"));
}

void TestNotifyRules::rulesReadBack()
{
    // Templates with every character XML cares about travel unchanged, and
    // a later rule for the same event replaces the earlier one.
    const QString awkward = QStringLiteral("<a href=\"x\">'&amp;'</a>\n\tline\r\n$B \u00e9");
    OxEmailNotifyCmd cmd;
    cmd.AddEvent(new OxNotifyEvent(EventDriveHasError, awkward, ScheduleOncePerDay));
    cmd.AddEvent(new OxNotifyEvent(EventBoxRemoved, QStringLiteral("first"), ScheduleEveryTime));
    QString xml = WriteToText(&cmd);
    // The attributes come in another order than the writer uses (Schedule, Message, Type), so the
    // reader must go by attribute name.
    const QString later = QStringLiteral("\t<OxNotifyEvent Schedule='3' Message='")
                          + StringToCodeList(QStringLiteral("second"))
                          + QStringLiteral("' Type='1'/>\n");
    // Inserted just before the closing tag, this rule is read after the box-removed rule "first"
    // and replaces it, so the count stays 2.
    xml.insert(xml.indexOf(QLatin1String("</OxEmailNotifyCmd>")), later);

    std::unique_ptr<OxObject> pRead(ReadSentence(xml));
    QVERIFY(pRead);
    // ReadSentence gives a base OxObject; the type code is checked before the static_cast.
    QCOMPARE(pRead->GetType(), int(OxEmailNotifyCmdType));
    auto* pCmd = static_cast<OxEmailNotifyCmd*>(pRead.get());
    QCOMPARE(pCmd->GetEventCount(), 2u);
    QCOMPARE(pCmd->GetEvent(0)->GetEventType(), int(EventDriveHasError));
    QCOMPARE(pCmd->GetEvent(0)->GetMessage(), awkward);
    QCOMPARE(pCmd->GetEvent(0)->GetSchedule(), int(ScheduleOncePerDay));
    QCOMPARE(pCmd->GetEvent(1)->GetEventType(), int(EventBoxRemoved));
    QCOMPARE(pCmd->GetEvent(1)->GetMessage(), QStringLiteral("second"));
    // The test expects the Schedule='3' of the inserted rule to equal ScheduleOncePerHour.
    QCOMPARE(pCmd->GetEvent(1)->GetSchedule(), int(ScheduleOncePerHour));
}

// Copy construction and assignment must give the same XML as the source, with rule objects of
// their own rather than the source's pointers.
void TestNotifyRules::copyAndAssign()
{
    OxEmailNotifyCmd source;
    source.SetSMTPServer(QStringLiteral("smtp.example.org"));
    source.SetSMTPPort(2525);
    source.SetFromAddress(QStringLiteral("from@example.org"));
    source.SetToAddress(QStringLiteral("to@example.org"));
    source.SetCCAddress(QStringLiteral("a@example.org,b@example.org"));
    source.SetExecInfo(QStringLiteral("info"));
    source.AddDefaultEvents();

    const OxEmailNotifyCmd copy(source);
    // WriteToText takes a non-const pointer, hence the const_cast on the const copy.
    QCOMPARE(WriteToText(const_cast<OxEmailNotifyCmd*>(&copy)), WriteToText(&source));
    QVERIFY(copy.GetEvent(0) != source.GetEvent(0));

    OxEmailNotifyCmd target;
    target.AddEvent(new OxNotifyEvent(EventVolumeIsFull, QStringLiteral("old"), 1));
    // Assignment replaces the target's earlier rules instead of merging, so its volume-full rule
    // is gone.
    target = source;
    QCOMPARE(WriteToText(&target), WriteToText(&source));
    QCOMPARE(target.FindEventByType(EventVolumeIsFull), nullptr);
    // A different object at index 5 shows the rules were copied, not shared.
    QVERIFY(target.GetEvent(5) != source.GetEvent(5));
}

// Runs this test class and returns the result of qExec, 0 when every test passes.
int RunNotifyTests(int argc, char** argv)
{
    TestNotifyRules t;
    return QTest::qExec(&t, argc, argv);
}

#include "TestNotifyRules.moc"

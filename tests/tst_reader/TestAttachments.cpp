/*
 * Checks where each element read from XML ends up: a box read on its own, the links that a full
 * system rebuilds between volumes, partitions, drives and the hot spare, and objects dropped
 * because their parent refuses them or cannot hold them. It also covers the names by which a
 * configuration keeps its systems, what each command type keeps from its children, and how
 * notification rules replace one another. Each test reads a single sentence through ReadOne. Some
 * compare the written form of what was read with the form of a text in which the dropped parts are
 * already left out.
 */
#include "ReaderFixture.h"

#include "OxBlob.h"
#include "OxBox.h"
#include "OxCodeList.h"
#include "OxCommand.h"
#include "OxEmailNotifyCmd.h"
#include "OxEventLog.h"
#include "OxMicrocodeCmd.h"
#include "OxNotifyEvent.h"
#include "OxConfiguration.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "OxUnits.h"

#include <QTest>

namespace {

// Reads one sentence that must arrive alone and without error.
std::unique_ptr<OxObject> ReadOne(const QByteArray& rText)
{
    // The extra line end puts an empty line after the sentence. The result is null unless the
    // single call succeeded and exactly one sentence came out.
    FeedRecord record = FeedBatches(false, {rText + '\n'});
    if (record.Results != QList<bool>{true} || record.Sentences.size() != 1)
        return nullptr;
    return std::move(record.Sentences.front());
}

QByteArray SystemNamed(const QString& rName, const QByteArray& rBoxes = QByteArray())
{
    // The name is written the way the reader expects attribute texts, through StringToCodeList,
    // and the boxes go before the closing tag.
    return "<OxSystem name='" + StringToCodeList(rName).toUtf8()
           + "' Modified='0' NeedsPassword='1'>\n" + rBoxes + "</OxSystem>\n";
}

} // namespace

// Where each element ends up: attached by its parent's type, or kept by
// the reader and deleted with the sentence when its parent refuses it or
// cannot hold it.
class TestAttachments : public QObject
{
    Q_OBJECT

private slots:
    void topLevelBoxKeepsItsIdAndHasNoSystem();
    void volumesLinkBackToTheBoxsPartitions();
    void refusedOrMisplacedObjectsAreDropped_data();
    void refusedOrMisplacedObjectsAreDropped();
    void configurationKeysItsSystemsByTheirNames();
    void commandsHoldWhatTheirTypeAllows_data();
    void commandsHoldWhatTheirTypeAllows();
    void notificationRulesReplaceEachOtherByTheirEventCode();
};

void TestAttachments::topLevelBoxKeepsItsIdAndHasNoSystem()
{
    // Example: the serial number is given as code list 65 and must read back as "A".
    std::unique_ptr<OxObject> object = ReadOne("\t<OxBox id='7' SerialNumber='65'>\n\t</OxBox>\n");
    QVERIFY(object);
    QCOMPARE(object->GetType(), int(OxBoxType));
    auto* pBox = static_cast<OxBox*>(object.get());
    QCOMPARE(pBox->GetID(), 7);
    QCOMPARE(pBox->GetSerialNumber(), QStringLiteral("A"));
    // A box read at the top level has no system above it, so it stays unattached.
    QVERIFY(!pBox->GetSystem());
}

void TestAttachments::volumesLinkBackToTheBoxsPartitions()
{
    std::unique_ptr<OxSystem> original = MakeFullSystem();
    // The round trip goes through text: the full system is written, then read back as a single
    // sentence.
    std::unique_ptr<OxObject> object = ReadOne(WriteToString(*original).toUtf8());
    QVERIFY(object);
    QCOMPARE(object->GetType(), int(OxSystemType));
    auto* pSystem = static_cast<OxSystem*>(object.get());
    QCOMPARE(pSystem->GetNumBoxes(), 2u);
    OxBox* pBox = pSystem->GetBoxAt(0);
    QCOMPARE(pBox->GetSystem(), pSystem);
    QCOMPARE(pBox->GetNumDrives(), 5u);
    QCOMPARE(pBox->GetNumVolumes(), 6u);

    // Every partition of every partial volume is the drive's own partition
    // at the place the original had, linked both ways.
    const OxBox* pOriginalBox = original->GetBoxAt(0);
    // Volumes and partial volumes are compared by index, which assumes the reader keeps the order
    // in which they were written.
    for (quint32 v = 0; v < pBox->GetNumVolumes(); ++v) {
        const OxLogicalVolume* pVolume = pBox->GetVolumeAt(v);
        const OxLogicalVolume* pOriginalVolume = pOriginalBox->GetVolumeAt(v);
        QCOMPARE(pVolume->GetBox(), pBox);
        QCOMPARE(pVolume->GetNumPartialVolumes(), pOriginalVolume->GetNumPartialVolumes());
        for (quint32 p = 0; p < pVolume->GetNumPartialVolumes(); ++p) {
            const OxPartialVolume* pPartial = pVolume->GetPartialVolume(int(p));
            const OxPartialVolume* pOriginalPartial = pOriginalVolume->GetPartialVolume(int(p));
            QCOMPARE(pPartial->GetMode(), pOriginalPartial->GetMode());
            QCOMPARE(pPartial->GetNumPartitions(), pOriginalPartial->GetNumPartitions());
            for (quint32 k = 0; k < pPartial->GetNumPartitions(); ++k) {
                const OxPhysPartition* pPartition = pPartial->GetPartition(k);
                const OxPhysPartition* pOriginalPartition = pOriginalPartial->GetPartition(k);
                QCOMPARE(pPartition->GetPartialVolume(), pPartial);
                // The partition is matched to a drive by the original's drive id, so the read
                // partition must sit on the drive that has that same id.
                QCOMPARE(pPartition->GetDrive(),
                         pBox->GetDrive(pOriginalPartition->GetDriveID()));
                QCOMPARE(pPartition->GetStartLBA(), pOriginalPartition->GetStartLBA());
                QCOMPARE(pPartition->GetStatus(), pOriginalPartition->GetStatus());
            }
        }
    }

    // The hot spare of drive 4 protects the three mirrored volumes again.
    OxPhysDrive* pSpareDrive = pBox->GetDrive(4);
    OxHotSparePartition* pSpare = pSpareDrive->GetHotSparePartition(false);
    QVERIFY(pSpare);
    QCOMPARE(pSpare->GetNumVolumes(), 3u);
    // Volume ids 2, 4 and 5 are the SAFE, SAFE and FAST, and SAFE and BIG volumes that FillBoxA
    // builds in that order.
    for (int id : {2, 4, 5}) {
        QCOMPARE(pBox->GetVolume(id)->GetHotSpareDrive(), pSpareDrive);
        QVERIFY(pSpare->HasVolume(pBox->GetVolume(id)));
    }
    // The spare is placed at the end of its drive: its start equals the capacity minus its size.
    QCOMPARE(pSpare->GetStartLBA(), pSpareDrive->GetCapacity() - pSpare->GetSize());
}

// Each row pairs a text with the text that should read the same, namely what is left once the
// refused or misplaced parts are taken out.
void TestAttachments::refusedOrMisplacedObjectsAreDropped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("clean");

    const QByteArray drive0 = "<OxPhysDrive id='0' Capacity='20971520'>\n"
                              "<OxPhysPartition StartLBA='0' EndLBA='0'/>\n</OxPhysDrive>\n";
    const QByteArray box0 = "<OxBox id='0'>\n" + drive0 + "</OxBox>\n";
    const QByteArray system = SystemNamed(QStringLiteral("localhost"), box0);

    // The empty second box stays; the third box is dropped together with the drive it holds.
    QTest::newRow("box refused by a system that holds a box with id -1")
        << SystemNamed(QStringLiteral("h"), box0 + "<OxBox id='0'/>\n<OxBox id='1'>\n" + drive0
                                                + "</OxBox>\n")
        << SystemNamed(QStringLiteral("h"), box0 + "<OxBox id='0'/>\n");
    // The drive after the empty one is dropped; the first drive and the empty one both stay.
    QTest::newRow("drive refused by a box that holds a drive with id -1")
        << "<OxBox id='0'>\n" + drive0 + "<OxPhysDrive id='0'/>\n" + drive0 + "</OxBox>\n"
        << "<OxBox id='0'>\n" + drive0 + "<OxPhysDrive id='0'/>\n</OxBox>\n";
    // The clean form keeps both volumes with id 0 but leaves out volume 1 and every partial volume
    // inside it.
    QTest::newRow("volume and partial volume refused for a taken id")
        << QByteArray("<OxBox id='0'>\n<OxLogicalVolume id='0'/>\n<OxLogicalVolume id='0'/>\n"
                      "<OxLogicalVolume id='1'>\n<OxPartialVolume id='0'/>\n"
                      "<OxPartialVolume id='0'/>\n<OxPartialVolume id='1'/>\n"
                      "</OxLogicalVolume>\n</OxBox>\n")
        << QByteArray("<OxBox id='0'>\n<OxLogicalVolume id='0'/>\n<OxLogicalVolume id='0'/>\n"
                      "</OxBox>\n");
    // Everything except the box's drive and its empty volume is dropped. That includes a
    // partition, event, system and blob placed directly in a box, a volume and a drive inside a
    // volume, and a drive, configuration and event log placed directly in the system.
    QTest::newRow("objects under parents that cannot hold them")
        << SystemNamed(QStringLiteral("localhost"),
                       "<OxBox id='0'>\n<OxPhysPartition StartLBA='0'/>\n<OxEvent/>\n"
                       "<OxSystem>\n<OxBox id='3'/>\n</OxSystem>\n"
                       "<OxBlob checksum=\"0\" TextSize='4'>\n<Data value='AAAA' />\n</OxBlob>\n"
                       + drive0 + "<OxLogicalVolume id='0'>\n<OxLogicalVolume id='1'/>\n"
                       "<OxPhysDrive id='2'/>\n</OxLogicalVolume>\n</OxBox>\n"
                       "<OxPhysDrive id='1'/>\n<OxConfiguration/>\n<OxEventLog>\n"
                       "<OxEvent/>\n</OxEventLog>\n")
        << SystemNamed(QStringLiteral("localhost"), "<OxBox id='0'>\n" + drive0
                                                        + "<OxLogicalVolume id='0'>\n"
                                                          "</OxLogicalVolume>\n</OxBox>\n");
    // The two systems have the same name, so only the first is kept.
    QTest::newRow("second system of the same name in a configuration")
        << "<OxConfiguration>\n" + system + system + "</OxConfiguration>\n"
        << "<OxConfiguration>\n" + system + "</OxConfiguration>\n";
}

void TestAttachments::refusedOrMisplacedObjectsAreDropped()
{
    // The sentence arrives as if the dropped objects had never been sent;
    // the sanitizer build checks that none of them is left behind.
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, clean);
    std::unique_ptr<OxObject> object = ReadOne(text);
    std::unique_ptr<OxObject> expected = ReadOne(clean);
    QVERIFY(object);
    QVERIFY(expected);
    // Written forms are compared, so the check covers every field that the writer emits.
    QCOMPARE(WriteToString(*object), WriteToString(*expected));
}

void TestAttachments::configurationKeysItsSystemsByTheirNames()
{
    // The first system keeps the default name; the second must not be
    // refused for the name it has before its own name is read.
    std::unique_ptr<OxObject> object =
        ReadOne("<OxConfiguration>\n" + SystemNamed(QStringLiteral("localhost"))
                + SystemNamed(QStringLiteral("remote")) + "</OxConfiguration>\n");
    QVERIFY(object);
    auto* pConfiguration = static_cast<OxConfiguration*>(object.get());
    QCOMPARE(pConfiguration->GetNumSystems(), 2u);
    QCOMPARE(pConfiguration->GetSystemAt(0)->GetName(), QStringLiteral("localhost"));
    QCOMPARE(pConfiguration->GetSystemAt(1)->GetName(), QStringLiteral("remote"));
    // The accepted second system also links back to the configuration that holds it.
    QCOMPARE(pConfiguration->GetSystemAt(1)->GetConfiguration(), pConfiguration);
}

void TestAttachments::commandsHoldWhatTheirTypeAllows_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("attachedType");   // 0: nothing attached
    QTest::addColumn<int>("attachedChildren"); // boxes of a system, events of a log
    QTest::addColumn<bool>("hasBlob");

    // The blob's four-character text must decode to three zero bytes, which the check at the end
    // of commandsHoldWhatTheirTypeAllows compares.
    const QByteArray blob = "<OxBlob checksum=\"0\" TextSize='4'>\n<Data value='AAAA' />\n"
                            "</OxBlob>\n";
    // The system holds two boxes, one of them with a drive. The attachedChildren value of 2 counts
    // those boxes.
    const QByteArray system = "<OxSystem>\n<OxBox id='0'>\n<OxPhysDrive id='0'/>\n</OxBox>\n"
                              "<OxBox id='1'/>\n</OxSystem>\n";
    QTest::newRow("system becomes the configuration command's object")
        << "<OxConfigCmd RebuildPolicy='1' eResult='0' ExecInfo=''>\n" + system
               + "</OxConfigCmd>\n"
        << int(OxSystemType) << 2 << false;
    QTest::newRow("blob inside a configuration command belongs to nothing")
        << "<OxConfigCmd eResult='0' ExecInfo=''>\n" + blob + "</OxConfigCmd>\n" << 0 << 0
        << false;
    QTest::newRow("firmware command takes its blob and its system")
        << "<OxMicrocodeCmd BankNum='1' eResult='0' ExecInfo=''>\n" + blob + system
               + "</OxMicrocodeCmd>\n"
        << int(OxSystemType) << 2 << true;
    // Only a blob follows, so no object is attached, but the command still holds one blob.
    QTest::newRow("second blob of a firmware command replaces the first")
        << "<OxMicrocodeCmd BankNum='0'>\n" + blob + blob + "</OxMicrocodeCmd>\n" << 0 << 0
        << true;
    // The box with id 9 and then the event log each replace what came before, so the log with its
    // two events is what stays.
    QTest::newRow("a later object replaces the one attached before")
        << "<OxConfigCmd>\n" + system + "<OxBox id='9'/>\n<OxEventLog>\n<OxEvent/>\n"
               "<OxEvent/>\n</OxEventLog>\n</OxConfigCmd>\n"
        << int(OxEventLogType) << 2 << false;
    // Neither inner command is attached to the outer one, and the system inside the inner one
    // reaches nothing either.
    QTest::newRow("command inside a command belongs to nothing")
        << QByteArray("<OxTestCmd>\n<OxExitDaemonCmd/>\n<OxConfigCmd>\n<OxSystem/>\n"
                      "</OxConfigCmd>\n</OxTestCmd>\n")
        << 0 << 0 << false;
}

void TestAttachments::commandsHoldWhatTheirTypeAllows()
{
    QFETCH(QByteArray, text);
    QFETCH(int, attachedType);
    QFETCH(int, attachedChildren);
    QFETCH(bool, hasBlob);

    std::unique_ptr<OxObject> object = ReadOne(text);
    QVERIFY(object);
    QVERIFY(object->IsCommand());
    OxObject* pAttached = static_cast<OxCommand*>(object.get())->GetObject();
    // A command with nothing attached is reported as type 0, which matches the "nothing attached"
    // rows.
    QCOMPARE(pAttached ? pAttached->GetType() : 0, attachedType);
    if (attachedType == OxSystemType)
        QCOMPARE(int(static_cast<OxSystem*>(pAttached)->GetNumBoxes()), attachedChildren);
    if (attachedType == OxEventLogType)
        QCOMPARE(int(static_cast<OxEventLog*>(pAttached)->GetNumEvents()), attachedChildren);
    // Only firmware commands are checked for a blob, and every such row expects one, so the
    // pointer is dereferenced only in those rows.
    if (object->GetType() == OxMicrocodeCmdType) {
        OxBlob* pBlob = static_cast<OxMicrocodeCmd*>(object.get())->GetBlob();
        QCOMPARE(pBlob != nullptr, hasBlob);
        QCOMPARE(pBlob->GetData(), QByteArray(3, '\0'));
    }
}

void TestAttachments::notificationRulesReplaceEachOtherByTheirEventCode()
{
    // Each rule reaches its command only with its event code read, so a
    // later rule replaces only the earlier rule of the same event.
    auto rule = [](int type, const char* pMessage) {
        // Each rule gets its own event code and a message written as a code list.
        return "\t<OxNotifyEvent Type='" + QByteArray::number(type) + "' Message='"
               + StringToCodeList(QString::fromLatin1(pMessage)).toUtf8() + "' Schedule='1'/>\n";
    };
    // The rule inside the box is dropped because a box cannot hold rules, so it never reaches the
    // command.
    std::unique_ptr<OxObject> object =
        ReadOne("<OxEmailNotifyCmd SMTP_Server='' SMTP_Port='25' eResult='0' ExecInfo=''>\n"
                + rule(22, "hot") + rule(4, "unplugged") + rule(22, "hotter")
                + "<OxBox>\n" + rule(1, "misplaced") + "</OxBox>\n"
                + "</OxEmailNotifyCmd>\n");
    QVERIFY(object);
    QCOMPARE(object->GetType(), int(OxEmailNotifyCmdType));
    auto* pCommand = static_cast<OxEmailNotifyCmd*>(object.get());
    QCOMPARE(pCommand->GetEventCount(), 2u);
    // The later rule with code 22 takes over the first slot; the rule with code 4 keeps the second
    // slot.
    QCOMPARE(pCommand->GetEvent(0)->GetEventType(), 22);
    QCOMPARE(pCommand->GetEvent(0)->GetMessage(), QStringLiteral("hotter"));
    QCOMPARE(pCommand->GetEvent(1)->GetEventType(), 4);
    QCOMPARE(pCommand->GetEvent(1)->GetMessage(), QStringLiteral("unplugged"));
}

// Each call gives a new test object; the caller owns it.
QObject* MakeAttachmentTests()
{
    return new TestAttachments;
}

#include "TestAttachments.moc"

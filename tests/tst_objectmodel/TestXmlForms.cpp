/*
 * Checks the XML text the model writes and reads back. New and fixture objects must write an exact
 * form, clones must write the same text while using their own objects, and loaded models must
 * write the same text except for the command id. Text attributes travel as comma-separated
 * character codes, as the event row shows with "AB" written as '65, 66'. Attribute readers are
 * tested on odd number and flag forms, and partial volumes on linking only partitions they can
 * find.
 */
#include "ModelFixture.h"

#include "OxBox.h"
#include "OxConfiguration.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"

#include <QTest>

#include <functional>

class TestXmlForms : public QObject
{
    Q_OBJECT

private slots:
    void fixtureBoxWritesItsExactForm();
    void simpleForms_data();
    void simpleForms();
    void cloneWritesTheSameText();
    void cloneUsesItsOwnObjects();
    void readBackWritesTheSameText();
    void systemReadBackKeepsBoxes();
    void attributeReaders();
    void partialVolumeLinksOnlyKnownPartitions();
    void drivesOutsideTheIdRangeAreKept();
    void eventTextsSurviveTheRoundTrip();
    void emptySlotPartitionKeepsItsSizeOfZero();
};

// Compares the fixture box's text with the expected form line by line, then as a whole, so extra
// or missing trailing lines still fail.
void TestXmlForms::fixtureBoxWritesItsExactForm()
{
    auto box = MakeFixtureBox();
    const QString written = WriteToString(*box);
    // Compare line by line first, so that a difference names its line.
    const QStringList got = written.split(QLatin1Char('\n'));
    const QStringList want = FixtureBoxXml().split(QLatin1Char('\n'));
    // QCOMPARE leaves the test at the first differing line, so only that line is reported.
    for (int i = 0; i < qMin(got.size(), want.size()); ++i)
        QCOMPARE(got.at(i), want.at(i));
    QCOMPARE(written, FixtureBoxXml());
}

// Each row holds a lambda that simpleForms runs to build a fresh object, along with the exact text
// that object must write. Tabs, blank lines and spacing are all compared.
void TestXmlForms::simpleForms_data()
{
    QTest::addColumn<std::function<OxObject*()>>("make");
    QTest::addColumn<QString>("expected");

    QTest::newRow("new system") << std::function<OxObject*()>([] {
        return OxObjectFactory::GetFactory()->CreateSystem();
    }) << QStringLiteral("<OxSystem name='108, 111, 99, 97, 108, 104, 111, 115, 116'"
                         " Modified='0' NeedsPassword='1'>\n</OxSystem>\n");
    // A new box writes id 4294967295, which reads back as -1 (see attributeReaders).
    QTest::newRow("new box") << std::function<OxObject*()>([] {
        return OxObjectFactory::GetFactory()->CreateBox();
    }) << QStringLiteral("\t<OxBox id='4294967295' SerialNumber='' HowChanged='0' cCommandID='0'"
                         " MicrocodeVersion0='85, 110, 107, 110, 111, 119, 110'"
                         " MicrocodeVersion1='85, 110, 107, 110, 111, 119, 110' ICRevisionNum=''"
                         " Temperature='0' SystemFanSpeedOK='1' PowerSupplyFanSpeedOK='1'"
                         " Modified='0'>\n\t</OxBox>\n");
    QTest::newRow("new configuration") << std::function<OxObject*()>([] {
        return OxObjectFactory::GetFactory()->CreateConfiguration();
    }) << QStringLiteral("<OxConfiguration>\n</OxConfiguration>\n");
    QTest::newRow("configuration with a system") << std::function<OxObject*()>([] {
        OxConfiguration* pConfig = OxObjectFactory::GetFactory()->CreateConfiguration();
        OxSystem* pSystem = OxObjectFactory::GetFactory()->CreateSystem(pConfig);
        // The name "h" is written as the code list '104', and NeedsPassword set to false is
        // written as '0'.
        pSystem->SetName(QStringLiteral("h"));
        pSystem->SetNeedsPassword(false);
        return pConfig;
    }) << QStringLiteral("<OxConfiguration>\n<OxSystem name='104' Modified='0'"
                         " NeedsPassword='0'>\n</OxSystem>\n</OxConfiguration>\n");
    // Every empty field is written as '', and the element closes itself.
    QTest::newRow("empty event") << std::function<OxObject*()>([] {
        return OxObjectFactory::GetFactory()->CreateEvent();
    }) << QStringLiteral("\t<OxEvent\n \t\tDate='' \t\tBoxSN='' \t\tManufacturer=''"
                         " \t\tDriveSN='' \t\tMessage=''\t/>\n");
    QTest::newRow("empty event log") << std::function<OxObject*()>([] {
        return OxObjectFactory::GetFactory()->CreateEventLog();
    }) << QStringLiteral("<OxEventLog>\n\t</OxEventLog>\n");
    QTest::newRow("event log with an event") << std::function<OxObject*()>([] {
        OxEventLog* pLog = OxObjectFactory::GetFactory()->CreateEventLog();
        OxEvent* pEvent = OxObjectFactory::GetFactory()->CreateEvent();
        pEvent->SetDate(QStringLiteral("d"));
        pEvent->SetBoxSN(QStringLiteral("b"));
        pEvent->SetManufacturer(QStringLiteral("m"));
        pEvent->SetDriveSN(QStringLiteral("s"));
        pEvent->SetMessage(QStringLiteral("AB"));
        pLog->AddEvent(pEvent);
        return pLog;
    }) << QStringLiteral("<OxEventLog>\n\t<OxEvent\n \t\tDate='100' \t\tBoxSN='98'"
                         " \t\tManufacturer='109' \t\tDriveSN='115' \t\tMessage='65, 66'\t/>\n"
                         "\t</OxEventLog>\n");
    // A volume with no hot spare and a partial volume with no partitions write StartLBA and EndLBA
    // as 0, in decimal and in hex, and mode 7 is written as set.
    QTest::newRow("volume without hot spare, empty partial volume")
        << std::function<OxObject*()>([] {
               OxLogicalVolume* pVolume = OxObjectFactory::GetFactory()->CreateLogicalVolume();
               pVolume->SetID(3);
               OxObjectFactory::GetFactory()->CreatePartialVolume(pVolume)->SetMode(7);
               return pVolume;
           })
        << QStringLiteral("\t\t<OxLogicalVolume id='3' Modified='0'>\n"
                          "\t\t\t<OxPartialVolume id='0' mode='7' StartLBA='0' EndLBA='0'"
                          " StartLBA_hex='0x0' EndLBA_hex='0x0'>\n"
                          "\t\t\t</OxPartialVolume>\n\n\t\t</OxLogicalVolume>\n\n");
}

void TestXmlForms::simpleForms()
{
    QFETCH(std::function<OxObject*()>, make);
    QFETCH(QString, expected);
    // The object from make is owned here and deleted after the comparison.
    std::unique_ptr<OxObject> object(make());
    QCOMPARE(WriteToString(*object), expected);
}

// A cloned box writes the fixture text and belongs to no system. Cloning a system makes a new copy
// of each box it holds.
void TestXmlForms::cloneWritesTheSameText()
{
    auto box = MakeFixtureBox();
    std::unique_ptr<OxBox> clone(box->Clone());
    QCOMPARE(WriteToString(*clone), FixtureBoxXml());
    QCOMPARE(clone->GetSystem(), nullptr);

    // Through a system: its clone holds a clone of every box.
    OxSystem system;
    // The system on the stack takes ownership of the box, hence release().
    OxBox* pBox = box.release();
    QVERIFY(system.AddBox(pBox));
    std::unique_ptr<OxSystem> systemClone(system.Clone());
    QCOMPARE(systemClone->GetNumBoxes(), 1u);
    QVERIFY(systemClone->GetBoxAt(0) != pBox);
    QCOMPARE(WriteToString(*systemClone), WriteToString(system));
}

// Walks the clone's volumes and checks that each linked partition belongs to the clone's box and
// partial volume. Drive id and start sector must match the source partition at the same volume
// index v and position k. The hot spare must be the clone's drive 2, and that drive's area must
// list the clone's volume 0.
void TestXmlForms::cloneUsesItsOwnObjects()
{
    auto box = MakeFixtureBox();
    std::unique_ptr<OxBox> clone(box->Clone());
    QCOMPARE(clone->GetNumDrives(), 3u);
    for (quint32 v = 0; v < clone->GetNumVolumes(); ++v) {
        OxLogicalVolume* pVolume = clone->GetVolumeAt(v);
        OxPartialVolume* pPV = pVolume->GetPartialVolume(0);
        QVERIFY(pPV);
        for (quint32 k = 0; k < pPV->GetNumPartitions(); ++k) {
            OxPhysPartition* pPartition = pPV->GetPartition(k);
            QVERIFY(pPartition);
            QCOMPARE(pPartition->GetBox(), clone.get());
            QCOMPARE(pPartition->GetPartialVolume(), pPV);
            const OxPhysPartition* pSource =
                box->GetVolumeAt(v)->GetPartialVolume(0)->GetPartition(k);
            QCOMPARE(pPartition->GetDriveID(), pSource->GetDriveID());
            QCOMPARE(pPartition->GetStartLBA(), pSource->GetStartLBA());
        }
    }
    QCOMPARE(clone->GetVolume(0)->GetHotSpareDrive(), clone->GetDrive(2));
    OxHotSparePartition* pHotSpare = clone->GetDrive(2)->GetHotSparePartition(false);
    QVERIFY(pHotSpare);
    QVERIFY(pHotSpare->HasVolume(clone->GetVolume(0)));
    // A clone keeps the fixture's command id 3, unlike a loaded box.
    QCOMPARE(clone->GetCommandID(), quint8(3));

    // The source is untouched by deleting the clone.
    clone.reset();
    QCOMPARE(WriteToString(*box), FixtureBoxXml());
}

// Loads the fixture text and writes it back; only cCommandID differs, since loading leaves it at
// 0. The links must be rebuilt too: drive 2's area lists one volume, and the partial volume's
// second partition is drive 1's first.
void TestXmlForms::readBackWritesTheSameText()
{
    std::unique_ptr<OxObject> loaded = LoadModel(FixtureBoxXml());
    QVERIFY(loaded);
    QCOMPARE(loaded->GetType(), int(OxBoxType));
    auto* pBox = static_cast<OxBox*>(loaded.get());
    // The command id is written for information only.
    QCOMPARE(pBox->GetCommandID(), quint8(0));
    QString expected = FixtureBoxXml();
    expected.replace(QStringLiteral("cCommandID='3'"), QStringLiteral("cCommandID='0'"));
    QCOMPARE(WriteToString(*pBox), expected);
    OxHotSparePartition* pHotSpare = pBox->GetDrive(2)->GetHotSparePartition(false);
    QVERIFY(pHotSpare);
    QCOMPARE(pHotSpare->GetNumVolumes(), 1u);
    QCOMPARE(pBox->GetVolume(0)->GetPartialVolume(0)->GetPartition(1),
             pBox->GetDrive(1)->GetPartitionAt(0));
}

// A name containing quotes, two boxes and their ids must survive writing and loading.
void TestXmlForms::systemReadBackKeepsBoxes()
{
    OxSystem system;
    system.SetName(QStringLiteral("host \"one\""));
    system.AddBox(MakeFixtureBox().release());
    auto second = MakeFixtureBox();
    // Id 7 and a serial of its own keep the second fixture box apart from the first, so the system
    // accepts both.
    second->SetID(7);
    second->SetSerialNumber(QStringLiteral("QV2"));
    system.AddBox(second.release());
    const QString text = WriteToString(system);

    std::unique_ptr<OxObject> loaded = LoadModel(text);
    QVERIFY(loaded);
    auto* pSystem = static_cast<OxSystem*>(loaded.get());
    QCOMPARE(pSystem->GetName(), QStringLiteral("host \"one\""));
    QCOMPARE(pSystem->GetNumBoxes(), 2u);
    QCOMPARE(pSystem->GetBox(7)->GetSerialNumber(), QStringLiteral("QV2"));
    QString expected = text;
    // QString::replace changes every occurrence, so both boxes' command ids become 0.
    expected.replace(QStringLiteral("cCommandID='3'"), QStringLiteral("cCommandID='0'"));
    QCOMPARE(WriteToString(*pSystem), expected);

    // A plain element directly inside a system fails the parse; inside a
    // box it is ignored.
    QVERIFY(!LoadModel(QStringLiteral("<OxSystem><Foo/></OxSystem>")));
    QVERIFY(LoadModel(QStringLiteral("<OxSystem><OxBox><Foo/></OxBox></OxSystem>")));
}

void TestXmlForms::attributeReaders()
{
    // System: name from its code list, flags, nothing passed up.
    OxConfiguration config;
    OxSystem* pSystem = OxObjectFactory::GetFactory()->CreateSystem(&config);
    pSystem->ReadAttributes(Attributes({{"NeedsPassword", "0"}, {"Modified", "1"}, {"x", "y"}}));
    QCOMPARE(pSystem->GetName(), QStringLiteral("localhost"));
    QVERIFY(!pSystem->GetNeedsPassword());
    QVERIFY(pSystem->IsModified());
    // Reading Modified into the system does not mark its configuration as modified.
    QVERIFY(!config.IsModified());

    // Box: flag values, id -1 as written, a taken id refused, the command
    // id not read.
    OxBox* pBox = OxObjectFactory::GetFactory()->CreateBox(pSystem);
    OxBox* pOther = OxObjectFactory::GetFactory()->CreateBox(pSystem);
    QCOMPARE(pOther->GetID(), 1);
    // The expected results follow. Id 0 is held by pBox, so 1 stays; cCommandID is not read;
    // "true" does not count as a set flag, but "2" does; " -7 " reads despite its spaces;
    // HowChanged 128 makes IsAnyDriveInserted true; "65,66" reads as "AB".
    pOther->ReadAttributes(Attributes({{"id", "0"},
                                       {"cCommandID", "5"},
                                       {"SystemFanSpeedOK", "true"},
                                       {"PowerSupplyFanSpeedOK", "2"},
                                       {"Temperature", " -7 "},
                                       {"HowChanged", "128"},
                                       {"SerialNumber", "65,66"}}));
    QCOMPARE(pOther->GetID(), 1);
    QCOMPARE(pOther->GetCommandID(), quint8(0));
    QVERIFY(!pOther->IsSystemFanSpeedOK());
    QVERIFY(pOther->IsPowerSupplyFanSpeedOK());
    QCOMPARE(pOther->GetTemperature(), -7);
    QVERIFY(pOther->IsAnyDriveInserted());
    QCOMPARE(pOther->GetSerialNumber(), QStringLiteral("AB"));
    // 4294967295, the form a new box writes, reads back as id -1.
    pBox->ReadAttributes(Attributes({{"id", "4294967295"}}));
    QCOMPARE(pBox->GetID(), -1);

    // Drive and partition number forms.
    OxPhysDrive drive;
    // The largest quint64 reads exactly, a negative ActualCapacity reads as 0, and Capacity_GB
    // leaves Capacity as it was read.
    drive.ReadAttributes(Attributes({{"Capacity", "18446744073709551615"},
                                     {"ActualCapacity", "-1"},
                                     {"PluggedIn", "1"},
                                     {"Capacity_GB", "9"}}));
    QCOMPARE(drive.GetCapacity(), Q_UINT64_C(18446744073709551615));
    QCOMPARE(drive.GetActualCapacity(), quint64(0));
    QVERIFY(drive.IsPluggedIn());
    OxPhysPartition partition;
    // A status that is not a number reads as 0, and the trailing % of the rebuild progress is
    // dropped.
    partition.ReadAttributes(Attributes({{"Status", "x"}, {"RebuildProgress", "50.5%"}}));
    QCOMPARE(partition.GetStatus(), 0);
    QCOMPARE(partition.GetRebuildProgress(), 50.5);
}

void TestXmlForms::partialVolumeLinksOnlyKnownPartitions()
{
    // Feeds PP sub-elements straight into a new partial volume of the fixture box. A partition is
    // linked only when DriveId and StartLBA name an existing partition that is free, is not a
    // hot-spare area, and has a position that is not negative.
    auto box = MakeFixtureBox();
    OxPhysDrive* pDrive1 = box->GetDrive(1);
    // Drive 1's second partition is the one no fixture volume uses.
    OxPhysPartition* pLoose = pDrive1->GetPartitionAt(1);
    OxLogicalVolume* pVolume = OxObjectFactory::GetFactory()->CreateLogicalVolume(box.get());
    OxPartialVolume* pPV = OxObjectFactory::GetFactory()->CreatePartialVolume(pVolume);

    const QString looseStart = QString::number(pLoose->GetStartLBA());
    // Unknown start, unknown drive, partition already in use, missing start,
    // and the hot-spare area's start: all skipped.
    pPV->StartSubElement(QStringLiteral("PP"),
                         Attributes({{"PVPosn", "0"}, {"DriveId", "1"}, {"StartLBA", "1048576"}}));
    pPV->StartSubElement(QStringLiteral("PP"),
                         Attributes({{"PVPosn", "0"}, {"DriveId", "4"}, {"StartLBA", looseStart}}));
    pPV->StartSubElement(QStringLiteral("PP"),
                         Attributes({{"PVPosn", "0"}, {"DriveId", "1"}, {"StartLBA", "0"}}));
    pPV->StartSubElement(QStringLiteral("PP"), Attributes({{"PVPosn", "0"}, {"DriveId", "1"}}));
    pPV->StartSubElement(QStringLiteral("PP"),
                         Attributes({{"PVPosn", "0"}, {"DriveId", "2"}, {"StartLBA", "73400320"}}));
    QCOMPARE(pPV->GetNumPartitions(), 0u);

    // A position that wraps negative is refused.
    pPV->StartSubElement(QStringLiteral("PP"), Attributes({{"PVPosn", "4294967294"},
                                                           {"DriveId", "1"},
                                                           {"StartLBA", looseStart}}));
    QCOMPARE(pPV->GetNumPartitions(), 0u);
    QCOMPARE(pLoose->GetPartialVolume(), nullptr);

    // The free partition is found; a missing position means the next one.
    QVERIFY(pPV->StartSubElement(QStringLiteral("Other"), QXmlAttributes()));
    // With PVPosn missing, the partition takes the next position, here 0 because nothing was
    // linked yet.
    pPV->StartSubElement(QStringLiteral("PP"), Attributes({{"DriveId", "1"}, {"StartLBA", looseStart}}));
    QCOMPARE(pPV->GetPartition(0), pLoose);
    QCOMPARE(pLoose->GetPartialVolume(), pPV);
}

// Drive ids 0, 1 and 3 leave a gap. Every drive is still written, id 1 before id 3, the clone
// writes the same text, and clearing the box's modified flag reaches drive 3.
void TestXmlForms::drivesOutsideTheIdRangeAreKept()
{
    OxBox box;
    for (int id : {0, 1, 3}) {
        OxPhysDrive* pDrive = OxObjectFactory::GetFactory()->CreatePhysDrive(&box);
        pDrive->SetID(id);
        pDrive->SetCapacity(48 * OX_LAYOUT_UNIT);
    }
    AddPartitionUnits(box.GetDrive(3), 0, 4);
    const QString text = WriteToString(box);
    QCOMPARE(text.count(QStringLiteral("<OxPhysDrive ")), 3);
    QVERIFY(text.indexOf(QStringLiteral("id='1'")) < text.indexOf(QStringLiteral("id='3'")));

    std::unique_ptr<OxBox> clone(box.Clone());
    QCOMPARE(WriteToString(*clone), text);

    // Clearing the box reaches the drive with id 3 as well.
    box.GetDrive(3)->GetPartitionAt(0)->SetModified(true);
    // A modified partition makes the whole box report modified.
    QVERIFY(box.IsModified());
    box.SetModified(false);
    QVERIFY(!box.GetDrive(3)->IsModified());
    QVERIFY(!box.GetDrive(3)->GetPartitionAt(0)->IsModified());
}

// Quotes, <, &, a newline and non-ASCII text, including a character that needs a surrogate pair in
// QString, must read back unchanged, and the loaded log must hold exactly one event.
void TestXmlForms::eventTextsSurviveTheRoundTrip()
{
    OxEventLog log;
    OxEvent* pEvent = new OxEvent;
    pEvent->SetMessage(QStringLiteral("line one\nit's \"quoted\" <&>"));
    pEvent->SetManufacturer(QStringLiteral("\u00e9\U0001F600"));
    log.AddEvent(pEvent);
    std::unique_ptr<OxObject> loaded = LoadModel(WriteToString(log));
    QVERIFY(loaded);
    auto* pLog = static_cast<OxEventLog*>(loaded.get());
    QCOMPARE(pLog->GetNumEvents(), 1u);
    QCOMPARE(pLog->GetFirstEvent()->GetMessage(), pEvent->GetMessage());
    QCOMPARE(pLog->GetFirstEvent()->GetManufacturer(), pEvent->GetManufacturer());
    QCOMPARE(pLog->GetNextEvent(), nullptr);
}

void TestXmlForms::emptySlotPartitionKeepsItsSizeOfZero()
{
    // An unplugged slot of a JBOD layout holds a partition of size 0 at
    // sector 0. Its EndLBA (StartLBA + size - one unit) wraps below 0 and
    // travels in that form; read back it must again have size 0, and its
    // partial volume must end where it starts.
    OxBox box;
    OxPhysDrive* pDrive = OxObjectFactory::GetFactory()->CreatePhysDrive(&box);
    pDrive->SetCapacity(48 * OX_LAYOUT_UNIT);
    OxPhysPartition* pPartition = OxObjectFactory::GetFactory()->CreatePhysPartition(pDrive);
    pPartition->SetStartLBA(0);
    pPartition->SetSize(0);
    OxLogicalVolume* pVolume = OxObjectFactory::GetFactory()->CreateLogicalVolume(&box);
    OxPartialVolume* pPV = OxObjectFactory::GetFactory()->CreatePartialVolume(pVolume);
    QVERIFY(pPV->SetPartition(pPartition, -1));
    QCOMPARE(pPartition->GetSize(), quint64(0));
    QCOMPARE(pPV->GetEndLBA(), quint64(0));

    // The partition's EndLBA is written in its wrapped form, while the partial volume writes 0
    // because it ends where it starts.
    const QString text = WriteToString(box);
    QVERIFY(text.contains(QStringLiteral(
        "<OxPhysPartition StartLBA='0' EndLBA='18446744073708503040' StartLBA_GB='0'"
        " EndLBA_GB='8.79609e+12' Capacity_GB='0' ")));
    QVERIFY(text.contains(QStringLiteral(
        "<OxPartialVolume id='0' mode='0' StartLBA='0' EndLBA='0' StartLBA_hex='0x0'"
        " EndLBA_hex='0x0'>")));

    // Loading must turn the wrapped end back into size 0 and link the partition to the loaded
    // volume's partial volume, so that writing again gives the same text.
    std::unique_ptr<OxObject> loaded = LoadModel(text);
    QVERIFY(loaded);
    auto* pLoaded = static_cast<OxBox*>(loaded.get());
    OxPhysPartition* pRead = pLoaded->GetDrive(0)->GetPartitionAt(0);
    QVERIFY(pRead);
    QCOMPARE(pRead->GetSize(), quint64(0));
    QCOMPARE(pRead->GetPartialVolume(), pLoaded->GetVolume(0)->GetPartialVolume(0));
    QCOMPARE(WriteToString(*pLoaded), text);
}

int RunXmlFormTests(int argc, char** argv)
{
    // Runs every slot of TestXmlForms with the given command line and returns QTest's result.
    TestXmlForms tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestXmlForms.moc"

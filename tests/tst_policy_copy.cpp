// Copying volume layouts between boxes and systems, with the serial-number
// question answered through the confirm hook.

#include "OxBox.h"
#include "OxConfirmHook.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "PolicyBoxFixture.h"
#include "ProductIdentity.h"

#include <QtTest>

using namespace PolicyBoxFixture;

namespace {

// The exact question the copy is expected to ask when a destination drive's serial number differs
// from the source's. serialMismatch compares it word for word, so any change of wording in the
// policy must be made here too.
const QString SerialQuestion =
    "One or more drives' serial number from the file do not match drives' serial number "
    "in the box, do you wish to continue?";

// Answers every question with a fixed answer and keeps what was asked.
struct QuestionRecorder
{
    // Every caption and text given to the handler, in the order asked. An empty list shows the
    // copy asked nothing.
    QStringList captions;
    QStringList texts;

    // Installs a handler that captures this, so it keeps writing into this recorder until cleanup
    // installs an empty handler. Every question gets bYes as its answer.
    void Answer(bool bYes)
    {
        OxConfirmHook::SetHandler([this, bYes](const QString& rCaption, const QString& rText) {
            captions << rCaption;
            texts << rText;
            return bYes;
        });
    }
};

// Gives the volume partial volumes of two modes. A mirror of two 10-unit partitions at unit 100 on
// drives 1 and 2 is added behind the BIG piece, and copiesEveryVolumeInIdOrder expects the copy to
// leave this volume out.
OxLogicalVolume* AddMixedVolume(OxBox* pBox, int volumeId)
{
    // A BIG piece on drive 0 followed by a mirror piece on drives 1 and 2
    // (placed behind whatever the drives hold in the tests below).
    OxLogicalVolume* pVolume = AddBigVolume(pBox, volumeId, 0, 10);
    OxPartialVolume* pMirror = OxObjectFactory::GetFactory()->CreatePartialVolume(pVolume);
    pMirror->SetMode(OxPartialVolume::ModeRAID1);
    pMirror->SetPartition(AddLoosePartition(pBox->GetDrive(1), 100, 10), -1);
    pMirror->SetPartition(AddLoosePartition(pBox->GetDrive(2), 100, 10), -1);
    return pVolume;
}

} // namespace

// Drives OxPolicy's box and system copies on fixture boxes. Each copy is judged by its return
// value, its message, the questions the recorder saw, and the destination's Layout and HotSpares
// texts.
class TestPolicyCopy : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after every test function and every data row, so a handler set by one row
    // never answers in the next. The "nobody to ask" row relies on that.
    void cleanup();
    void copyEachKind_data();
    void copyEachKind();
    void serialMismatch_data();
    void serialMismatch();
    void refusedBeforeAnythingChanges_data();
    void refusedBeforeAnythingChanges();
    void stopsAtAVolumeItCannotBuild_data();
    void stopsAtAVolumeItCannotBuild();
    void copiesEveryVolumeInIdOrder();
    void ontoItself();
    void systems();

private:
    QuestionRecorder recorder;
};

void TestPolicyCopy::cleanup()
{
    OxConfirmHook::SetHandler({});
    recorder = QuestionRecorder();
}

// The type column is the kind number passed to CreateConfiguration. The plugged list, when given,
// marks which slots are plugged; one FAST row leaves slots 1 and 3 empty.
void TestPolicyCopy::copyEachKind_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<QList<quint64>>("units");
    QTest::addColumn<QList<bool>>("plugged");

    QTest::newRow("JBOD") << 0u << QList<quint64>{100, 200, 300, 400, 500} << QList<bool>{};
    QTest::newRow("FAST five rotated stripes")
        << 1u << QList<quint64>{1000, 1000, 1000, 1000, 1000} << QList<bool>{};
    QTest::newRow("FAST stripe and BIG")
        << 1u << QList<quint64>{300, 500, 200, 500, 500}
        << QList<bool>{true, false, true, false, true};
    QTest::newRow("SAFE pairs sharing a hot spare")
        << 2u << QList<quint64>{500, 400, 300, 300, 500} << QList<bool>{};
    QTest::newRow("BIG") << 3u << QList<quint64>{100, 50, 200} << QList<bool>{};
    QTest::newRow("SAFE and FAST with a hot spare")
        << 4u << QList<quint64>{400, 300, 500, 600, 700} << QList<bool>{};
    QTest::newRow("SAFE and BIG with a hot spare")
        << 5u << QList<quint64>{200, 200, 200, 200, 200} << QList<bool>{};
}

void TestPolicyCopy::copyEachKind()
{
    QFETCH(uint, type);
    QFETCH(QList<quint64>, units);
    QFETCH(QList<bool>, plugged);

    // Both boxes come from the same sizes, so the test expects no serial question.
    std::unique_ptr<OxBox> source = MakeBox(units, plugged);
    std::unique_ptr<OxBox> destination = MakeBox(units, plugged);
    OxPolicy policy;
    QString text;
    QVERIFY(policy.CreateConfiguration(source.get(), type, text));
    // The destination's own layout is replaced.
    QVERIFY(policy.CreateConfiguration(destination.get(), OxPolicy::VolumeBig, text));
    // Cleared here so the check at the end shows that the copy itself marks the destination
    // modified.
    destination->SetModified(false);

    // Answering No means any question would make the copy fail, and the empty texts list below
    // shows none was asked.
    recorder.Answer(false);
    text.clear();
    // Each bypass volume is rebuilt on its own, one drive per request, so
    // the message may carry the bypass walk's note; only the result counts.
    QVERIFY(policy.CopyBoxConfiguration(source.get(), destination.get(), text));
    QCOMPARE(recorder.texts, QStringList());
    QCOMPARE(Layout(destination.get()), Layout(source.get()));
    QCOMPARE(HotSpares(destination.get()), HotSpares(source.get()));
    QVERIFY(destination->IsModified());
}

void TestPolicyCopy::serialMismatch_data()
{
    QTest::addColumn<bool>("hook");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("result");

    QTest::newRow("answered No") << true << false << false;
    QTest::newRow("answered Yes") << true << true << true;
    QTest::newRow("nobody to ask") << false << false << false;
}

void TestPolicyCopy::serialMismatch()
{
    QFETCH(bool, hook);
    QFETCH(bool, answer);
    QFETCH(bool, result);

    const QList<quint64> units{500, 500, 500};
    std::unique_ptr<OxBox> source = MakeBox(units);
    std::unique_ptr<OxBox> destination = MakeBox(units);
    // Only drive 2's serial differs. The SAFE layout over three 500-unit drives uses drive 2 as
    // the hot spare, as the expected "d2@0+500(v0)" text shows.
    destination->GetDrive(2)->SetSerialNumber(QStringLiteral("another drive"));
    OxPolicy policy;
    QString text;
    QVERIFY(policy.CreateConfiguration(source.get(), OxPolicy::VolumeSafe, text));
    QVERIFY(policy.CreateConfiguration(destination.get(), OxPolicy::VolumeJBOD, text));
    destination->SetModified(false);
    const QString before = Layout(destination.get());

    // In the "nobody to ask" row no handler is set, and the copy is expected to refuse just as it
    // does on a No.
    if (hook)
        recorder.Answer(answer);
    text.clear();
    QCOMPARE(policy.CopyBoxConfiguration(source.get(), destination.get(), text), result);
    if (hook) {
        // Exactly one question, captioned with the product name.
        QCOMPARE(recorder.captions, QStringList{GetProductName()});
        QCOMPARE(recorder.texts, QStringList{SerialQuestion});
    }
    if (result) {
        QCOMPARE(text, QString());
        QCOMPARE(Layout(destination.get()), Layout(source.get()));
        QCOMPARE(HotSpares(destination.get()), QStringLiteral("d2@0+500(v0)"));
    } else {
        // A refusal leaves the destination's layout and its unmodified flag as they were, because
        // the question comes before anything changes.
        QCOMPARE(text, QStringLiteral("Serial Number of drives do not match."));
        QCOMPARE(Layout(destination.get()), before);
        QVERIFY(!destination->IsModified());
    }
}

void TestPolicyCopy::refusedBeforeAnythingChanges_data()
{
    QTest::addColumn<QList<quint64>>("sourceUnits");
    QTest::addColumn<QList<quint64>>("destinationUnits");
    // These two columns give the index of the drive whose ID is set to 7 in the source or the
    // destination, or -1 to leave that box alone. A five-drive box then has no drive #2 or #4.
    QTest::addColumn<int>("renumberSourceDrive");
    QTest::addColumn<int>("renumberDestinationDrive");
    QTest::addColumn<QString>("message");

    const QList<quint64> five{300, 300, 300, 300, 300};
    QTest::newRow("different numbers of drives")
        << five << QList<quint64>{300, 300, 300, 300} << -1 << -1
        << "Cannot copy a configuration that does not have the\n"
           "same number of physical disk drives.";
    // A hand-made box description whose drives skip a slot.
    QTest::newRow("destination lacks slot 4")
        << five << five << -1 << 4 << "Cannot copy a configuration that has no drive #4.";
    QTest::newRow("source lacks slot 2")
        << five << five << 2 << -1 << "Cannot copy a configuration that has no drive #2.";
}

void TestPolicyCopy::refusedBeforeAnythingChanges()
{
    QFETCH(QList<quint64>, sourceUnits);
    QFETCH(QList<quint64>, destinationUnits);
    QFETCH(int, renumberSourceDrive);
    QFETCH(int, renumberDestinationDrive);
    QFETCH(QString, message);

    std::unique_ptr<OxBox> source = MakeBox(sourceUnits);
    std::unique_ptr<OxBox> destination = MakeBox(destinationUnits);
    OxPolicy policy;
    QString text;
    QVERIFY(policy.CreateConfiguration(source.get(), OxPolicy::VolumeFast, text));
    QVERIFY(policy.CreateConfiguration(destination.get(), OxPolicy::VolumeBig, text));
    if (renumberSourceDrive >= 0)
        QVERIFY(source->GetDrive(renumberSourceDrive)->SetID(7));
    if (renumberDestinationDrive >= 0)
        QVERIFY(destination->GetDrive(renumberDestinationDrive)->SetID(7));
    destination->SetModified(false);
    const QString before = Layout(destination.get());

    // The recorder answers Yes, yet no question may be asked, because these refusals come before
    // the serial check.
    recorder.Answer(true);
    text.clear();
    QVERIFY(!policy.CopyBoxConfiguration(source.get(), destination.get(), text));
    QCOMPARE(text, message);
    QCOMPARE(recorder.texts, QStringList());
    QCOMPARE(Layout(destination.get()), before);
    QVERIFY(!destination->IsModified());
}

void TestPolicyCopy::stopsAtAVolumeItCannotBuild_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<QList<quint64>>("sourceUnits");
    QTest::addColumn<QList<bool>>("plugged");
    QTest::addColumn<QList<quint64>>("destinationUnits");
    QTest::addColumn<QString>("message");
    // The destination's expected Layout text after the failure. An empty string means no volume is
    // left.
    QTest::addColumn<QString>("layout");

    QTest::newRow("SAFE and BIG with mirrors of different sizes")
        << 5u << QList<quint64>{100, 300, 200, 400, 500} << QList<bool>{}
        << QList<quint64>{100, 300, 200, 400, 500}
        << "SAFE and BIG mode requires that the drives have the same volume size." << "";
    // Slot 1 is empty, so only v0, on drive 0 with its 100 units, is copied before the failure.
    QTest::newRow("JBOD with an unplugged drive")
        << 0u << QList<quint64>{100, 0, 300} << QList<bool>{true, false, true}
        << QList<quint64>{100, 0, 300}
        << "None of the drives have a size specified.  Unable to create\na new volume."
        << "v0: m0[d0@0+100]";
    // Drives of 400 units cannot take volumes built on 500-unit drives. The failure comes at the
    // first volume, so nothing is left.
    QTest::newRow("BIG onto smaller drives")
        << 3u << QList<quint64>{500, 500} << QList<bool>{} << QList<quint64>{400, 400}
        << "Could not create a partition in BIG mode \nbecause insufficient drive capacity."
        << "";
    QTest::newRow("smaller destination drives")
        << 2u << QList<quint64>{500, 500} << QList<bool>{} << QList<quint64>{400, 400}
        << "Could not create a partition in SAFE mode \nbecause insufficient drive capacity."
        << "";
}

void TestPolicyCopy::stopsAtAVolumeItCannotBuild()
{
    QFETCH(uint, type);
    QFETCH(QList<quint64>, sourceUnits);
    QFETCH(QList<bool>, plugged);
    QFETCH(QList<quint64>, destinationUnits);
    QFETCH(QString, message);
    QFETCH(QString, layout);

    std::unique_ptr<OxBox> source = MakeBox(sourceUnits, plugged);
    std::unique_ptr<OxBox> destination = MakeBox(destinationUnits);
    OxPolicy policy;
    QString text;
    QVERIFY(policy.CreateConfiguration(source.get(), type, text));
    // This BIG layout must be gone after the failed copy, since the expected layout text lists
    // only volumes copied from the source.
    QVERIFY(policy.CreateConfiguration(destination.get(), OxPolicy::VolumeBig, text));

    text.clear();
    QVERIFY(!policy.CopyBoxConfiguration(source.get(), destination.get(), text));
    QCOMPARE(text, message);
    // The old layout is gone; what was copied before the failure stays.
    QCOMPARE(Layout(destination.get()), layout);
    // Whatever was copied before the failure must still pass the fixture's consistency check,
    // which is expected to return an empty string.
    QCOMPARE(CheckConsistency(destination.get()), QString());
}

void TestPolicyCopy::copiesEveryVolumeInIdOrder()
{
    // Source volumes 5, 1 (of mixed modes, which is not copied) and 0, in
    // that list order: the ids leave a gap above the number of volumes.
    std::unique_ptr<OxBox> source = MakeBox({1000, 1000, 1000});
    AddBigVolume(source.get(), 5, 2, 30);
    AddMixedVolume(source.get(), 1);
    AddBigVolume(source.get(), 0, 0, 20);
    std::unique_ptr<OxBox> destination = MakeBox({1000, 1000, 1000});

    OxPolicy policy;
    QString text;
    QVERIFY(policy.CopyBoxConfiguration(source.get(), destination.get(), text));
    QCOMPARE(text, QString());
    // Source volume 0 (drive 0, 20 units) becomes v0 and volume 5 (drive 2, 30 units) becomes v1.
    // Ids are renumbered from 0 in ascending source id order, and the mixed volume 1 is dropped.
    QCOMPARE(Layout(destination.get()), QStringLiteral("v0: m3[d0@0+20] | v1: m3[d2@0+30]"));
}

void TestPolicyCopy::ontoItself()
{
    // The destination's volumes go before the source's are measured, so a
    // copy onto itself is refused instead of emptying the box.
    std::unique_ptr<OxSystem> system = MakeSystem({{500, 400, 300, 300, 500}});
    OxBox* pBox = system->GetBoxAt(0);
    OxPolicy policy;
    QString text;
    QVERIFY(policy.CreateConfiguration(pBox, OxPolicy::VolumeSafe, text));
    // Cleared on the system so the checks at the end show that neither refusal marks the box or
    // the system modified.
    system->SetModified(false);
    const QString layout = Layout(pBox);
    const QString hotSpares = HotSpares(pBox);

    recorder.Answer(true);
    text.clear();
    // The recorder answers Yes, but the same-box refusal comes before any question, as the empty
    // texts list below confirms.
    QVERIFY(!policy.CopyBoxConfiguration(pBox, pBox, text));
    QCOMPARE(text, QStringLiteral("Unable to copy configuration because the source and\n"
                                  "the destination are the same box."));
    text.clear();
    QVERIFY(!policy.CopyConfiguration(system.get(), system.get(), text));
    QCOMPARE(text, QStringLiteral("Unable to copy configuration because the source and\n"
                                  "the destination are the same system."));

    QCOMPARE(recorder.texts, QStringList());
    QCOMPARE(Layout(pBox), layout);
    QCOMPARE(HotSpares(pBox), hotSpares);
    QVERIFY(!pBox->IsModified());
    QVERIFY(!system->IsModified());
}

void TestPolicyCopy::systems()
{
    const QList<quint64> units{300, 300, 300, 300};
    std::unique_ptr<OxSystem> source = MakeSystem({units, units});
    std::unique_ptr<OxSystem> destination = MakeSystem({units, units});
    std::unique_ptr<OxSystem> threeBoxes = MakeSystem({units, units, units});
    OxPolicy policy;
    QString text;
    QVERIFY(policy.CreateConfiguration(source->GetBoxAt(0), OxPolicy::VolumeSafeAndFast, text));
    QVERIFY(policy.CreateConfiguration(source->GetBoxAt(1), OxPolicy::VolumeSafe, text));

    // A system of three boxes is refused before any box is touched, so every one of its boxes
    // still has no volumes.
    QVERIFY(!policy.CopyConfiguration(source.get(), threeBoxes.get(), text));
    QCOMPARE(text, QStringLiteral("Unable to copy configuration because the systems have\n"
                                  "a different number of boxes."));
    for (quint32 i = 0; i < threeBoxes->GetNumBoxes(); ++i)
        QCOMPARE(threeBoxes->GetBoxAt(i)->GetNumVolumes(), 0u);

    text.clear();
    destination->SetModified(false);
    // With two boxes on each side, each destination box receives the layout of the source box at
    // the same index.
    QVERIFY(policy.CopyConfiguration(source.get(), destination.get(), text));
    QCOMPARE(text, QString());
    for (quint32 i = 0; i < 2; ++i)
        QCOMPARE(Layout(destination->GetBoxAt(i)), Layout(source->GetBoxAt(i)));
    QVERIFY(destination->IsModified());

    // A failing box ends the copy; the boxes before it stay copied.
    std::unique_ptr<OxSystem> uneven = MakeSystem({units, {300, 300, 300}});
    // Box 0 is copied first. Box 1 has three drives against the source's four, so the copy stops
    // there with the drive-count message and box 1 keeps no volumes.
    QVERIFY(!policy.CopyConfiguration(source.get(), uneven.get(), text));
    QCOMPARE(text, QStringLiteral("Cannot copy a configuration that does not have the\n"
                                  "same number of physical disk drives."));
    QCOMPARE(Layout(uneven->GetBoxAt(0)), Layout(source->GetBoxAt(0)));
    QCOMPARE(uneven->GetBoxAt(1)->GetNumVolumes(), 0u);
}

// Generates this executable's main with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestPolicyCopy)
#include "tst_policy_copy.moc"

// The drive columns of the volume editor: units of the slider and the text
// field, the rules of one drive, and what the bar draws.

#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QSignalSpy>
#include <QSlider>

#include <memory>

#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "PolicyBoxFixture.h"
#include "ProductIdentity.h"
#include "guiDriveDisplay.h"

using PolicyBoxFixture::Units;

namespace {

// A paint device that keeps the texts drawn on it and where.
class TextRecorder : public QPaintDevice
{
public:
    // One text the paint engine was handed: the point QPainter passed with it and the string it
    // drew.
    struct Text
    {
        QPointF Position;
        QString Value;
    };

    // Width and Height only answer metric(); the device holds no pixels, so nothing drawn on it
    // can be sampled, only the texts kept by its engine.
    TextRecorder(int width, int height) : Width(width), Height(height) {}
    ~TextRecorder() override = default;

    // Every QPainter on this device draws through the one Engine, so texts from several painters
    // pile up in the same list; Engine is mutable so this const override can hand it out and still
    // be recorded into.
    QPaintEngine* paintEngine() const override { return &Engine; }
    // A copy of what has been drawn so far, in drawing order, with positions;
    // barWithoutDriveOrCapacity reads the position of the first entry.
    QList<Text> Texts() const { return Engine.Recorded; }
    // Only the strings, in drawing order, so a test can compare the whole sequence of bar texts
    // with one QStringList.
    QStringList Values() const
    {
        QStringList values;
        for (const Text& rText : Engine.Recorded)
            values.append(rText.Value);
        return values;
    }

protected:
    // QPainter asks for these when it begins on the device; a fixed 96 dpi and a pixel ratio of 1
    // keep the drawn positions in the same pixels as the width and height given to PaintDriveBar.
    int metric(PaintDeviceMetric eMetric) const override
    {
        switch (eMetric) {
        case PdmWidth: return Width;
        case PdmHeight: return Height;
        case PdmWidthMM: return Width / 4;
        case PdmHeightMM: return Height / 4;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        }
        // Any metric not listed above reads as 0.
        return 0;
    }

private:
    // Claiming every feature lets QPainter pass each call straight to this engine; pixmaps and
    // paths are dropped and only text items are kept.
    class Recorder : public QPaintEngine
    {
    public:
        Recorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        // Each text item becomes one entry, so a string drawn twice is recorded twice.
        void drawTextItem(const QPointF& rPoint, const QTextItem& rItem) override
        {
            Recorded.append({rPoint, rItem.text()});
        }
        Type type() const override { return QPaintEngine::User; }

        // Never cleared: a device painted twice holds both sets of texts, which is why each test
        // paints a fresh TextRecorder once.
        QList<Text> Recorded;
    };

    int Width;
    int Height;
    mutable Recorder Engine;
};

// A drive of the given capacity in sectors, alone in a box of its own.
std::unique_ptr<OxBox> BoxWithDrive(quint64 capacity)
{
    // The size given to MakeBox is overwritten right away; capacity and actual capacity are both
    // set so free and actual space agree, and jbodNeedsAnEmptyDrive then raises only the actual
    // one.
    auto pBox = PolicyBoxFixture::MakeBox({1});
    OxPhysDrive* pDrive = pBox->GetDrive(0);
    pDrive->SetCapacity(capacity);
    pDrive->SetActualCapacity(capacity);
    return pBox;
}

// A real raster image for sampling colours, where TextRecorder keeps only texts; the bar is
// painted at the same size the TextRecorder tests use.
QImage RenderBar(const guiDriveDisplay& rColumn, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    rColumn.PaintDriveBar(painter, width, height);
    return image;
}

} // namespace

class TestManagerConfigDrive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sliderCountsHalfGigabytes();
    void textFieldMovesTheSlider();
    void sizeIsBoundByTheDrive();
    void jbodNeedsAnEmptyDrive();
    void twoVolumesPerDrive();
    void hotSpareAndUseExcludeEachOther();
    void barWithoutDriveOrCapacity();
    void barTextsFollowTheirHeight_data();
    void barTextsFollowTheirHeight();
    void barOfADamagedDescription();
    void editShowsTheVolumesShare();

private:
    // One scripted daemon for the whole test case; every column is built against pDisplay, the
    // display connected to it in initTestCase.
    ScriptedServer Server;
    std::unique_ptr<TestSystemDisplay> pDisplay;
};

// The identity and the refusal reset come before the server listens and the display connects, so
// the connected display starts from them; the display knows one box serial, SN1.
void TestManagerConfigDrive::initTestCase()
{
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
    QVERIFY(Server.Listen());
    pDisplay = ManagerFixture::Connect(Server, {QStringLiteral("SN1")});
    QVERIFY(pDisplay);
}

void TestManagerConfigDrive::cleanupTestCase()
{
    // The display is dropped while Server still exists and listens.
    pDisplay.reset();
}

void TestManagerConfigDrive::sliderCountsHalfGigabytes()
{
    // 10.3 GB free: the slider has 20 steps of half a gigabyte.
    const quint64 capacity = static_cast<quint64>(10.3 * 2097152.0);
    auto pBox = BoxWithDrive(capacity);
    guiDriveDisplay column(nullptr, pBox->GetDrive(0), pDisplay.get());
    QCOMPARE(column.GetSlider()->maximum(), 20);
    QCOMPARE(column.GetCapacityLabel()->text(), QStringLiteral("Cap. = 10.3 GB"));
    QCOMPARE(column.GetDriveID(), 0);
    QCOMPARE(column.GetFreeCapacity(), capacity);

    // A kind is set first: as the editor tests show, Use stays disabled while a volume has no
    // kind.
    column.SetVolumeType(OxPolicy::VolumeSafe);
    column.GetUseButton()->setChecked(true);
    // Checking Use takes all the drive can give, in whole steps.
    QCOMPARE(column.GetSlider()->value(), 20);
    QCOMPARE(column.GetSize(), 20 * Units(1));
    // 7 steps of half a gigabyte are 3.5 GB; the size is an exact multiple of one step, with
    // nothing left over from the odd capacity.
    column.GetSlider()->setValue(7);
    QCOMPARE(column.GetSize() % Units(1), quint64(0));
    QCOMPARE(column.GetSize(), 7 * Units(1));
    QCOMPARE(column.GetSliderNum()->text(), QStringLiteral("3.5"));

    // Unused, the drive gives nothing whatever the slider says.
    column.GetUseButton()->setChecked(false);
    // Unchecking sends both the size and the slider back to zero.
    QCOMPARE(column.GetSize(), quint64(0));
    QCOMPARE(column.GetSlider()->value(), 0);
}

// 40 units are 40 slider steps, so the whole drive reads 20 in the text field.
void TestManagerConfigDrive::textFieldMovesTheSlider()
{
    auto pBox = BoxWithDrive(Units(40));
    guiDriveDisplay column(nullptr, pBox->GetDrive(0), pDisplay.get());
    column.SetVolumeType(OxPolicy::VolumeFast);
    column.GetUseButton()->setChecked(true);
    QSignalSpy moved(&column, &guiDriveDisplay::SliderChanged);

    // Typing 7 GB in the field moves the slider to 14 steps and keeps the field as typed.
    column.GetSliderNum()->setText(QStringLiteral("7"));
    QCOMPARE(column.GetSlider()->value(), 14);
    QCOMPARE(column.GetSliderNum()->text(), QStringLiteral("7"));
    // A move the user makes is reported to the editor.
    QCOMPARE(moved.count(), 1);
    // The second argument of SliderChanged carries the new slider value.
    QCOMPARE(moved.last().at(1).toInt(), 14);

    // An empty field is not taken as zero: the last value, 7, is written back and the slider stays
    // at 14.
    column.GetSliderNum()->setText(QString());
    QCOMPARE(column.GetSliderNum()->text(), QStringLiteral("7"));
    QCOMPARE(column.GetSlider()->value(), 14);

    // More than the drive holds: the slider stops at its end and the field
    // shows what was taken.
    column.GetSliderNum()->setText(QStringLiteral("35"));
    QCOMPARE(column.GetSlider()->value(), 40);
    QCOMPARE(column.GetSliderNum()->text(), QStringLiteral("20"));
    column.GetSliderNum()->setText(QStringLiteral("90"));
    QCOMPARE(column.GetSlider()->value(), 40);
    QCOMPARE(column.GetSliderNum()->text(), QStringLiteral("20"));
}

// SetSize returns how much of the drive the column actually took.
void TestManagerConfigDrive::sizeIsBoundByTheDrive()
{
    auto pBox = BoxWithDrive(Units(40));
    guiDriveDisplay column(nullptr, pBox->GetDrive(0), pDisplay.get());
    column.SetVolumeType(OxPolicy::VolumeFast);
    // Without Use nothing is taken.
    QCOMPARE(column.SetSize(Units(10)), quint64(0));
    column.GetUseButton()->setChecked(true);
    QSignalSpy moved(&column, &guiDriveDisplay::SliderChanged);

    // The column's own moves are not reported back to the editor.
    QCOMPARE(column.SetSize(Units(10) + 5), Units(10) + 5);
    QCOMPARE(column.GetSlider()->value(), 10);
    // Asking for 100 units on a 40-unit drive is cut to the whole drive.
    QCOMPARE(column.SetSize(Units(100)), Units(40));
    QCOMPARE(column.GetSlider()->value(), 40);
    QCOMPARE(moved.count(), 0);
    // A move to where the slider already is leaves the next user move
    // reported.
    QCOMPARE(column.SetSize(Units(40)), Units(40));
    column.GetSlider()->setValue(12);
    QCOMPARE(moved.count(), 1);
}

void TestManagerConfigDrive::jbodNeedsAnEmptyDrive()
{
    ModalBoxDriver driver;
    // An empty drive: the field shows the drive's whole actual capacity and
    // cannot be changed.
    auto pEmpty = BoxWithDrive(Units(40));
    // Only the actual capacity grows, by 4096 sectors; 4096 over 2097152 is about 0.002 GB, so the
    // label reads 20.002 GB.
    pEmpty->GetDrive(0)->SetActualCapacity(Units(40) + 4096);
    guiDriveDisplay empty(nullptr, pEmpty->GetDrive(0), pDisplay.get());
    empty.SetVolumeType(OxPolicy::VolumeJBOD);
    QCOMPARE(empty.GetCapacityLabel()->text(), QStringLiteral("Cap. = 20.002 GB"));
    empty.GetUseButton()->setChecked(true);
    QVERIFY(empty.GetUseButton()->isChecked());
    // JBOD takes the whole drive: the field shows the actual capacity read-only, the slider is
    // disabled, and the size exceeds the 40 units of plain capacity.
    QVERIFY(empty.GetSliderNum()->isReadOnly());
    QVERIFY(!empty.GetSlider()->isEnabled());
    QCOMPARE(empty.GetSliderNum()->text(), QStringLiteral("20.002"));
    QVERIFY(empty.GetSize() > Units(40));

    // Any partition, a hot-spare area too, refuses the drive.
    auto pSpare = BoxWithDrive(Units(40));
    // The drive is given a hot-spare area, so it holds a partition before any volume uses it.
    pSpare->GetDrive(0)->GetHotSparePartition(true);
    guiDriveDisplay spare(nullptr, pSpare->GetDrive(0), pDisplay.get());
    spare.SetVolumeType(OxPolicy::VolumeJBOD);
    // The answer is queued before the click that opens the modal box, since that box blocks until
    // answered.
    driver.ThenClick(QStringLiteral("OK"));
    spare.GetUseButton()->setChecked(true);
    QCOMPARE(driver.Seen(),
             QStringList{QStringLiteral("This mode requires that the entire drive be  available "
                                        "to\n create a new partition, but this drive already "
                                        "has a partition.\n  Thus, this drive cannot be used "
                                        "for this mode.")});
    // After the refusal Use is unchecked again and the column takes nothing.
    QVERIFY(!spare.GetUseButton()->isChecked());
    QCOMPARE(spare.GetSize(), quint64(0));
}

void TestManagerConfigDrive::twoVolumesPerDrive()
{
    ModalBoxDriver driver;
    auto pBox = BoxWithDrive(Units(100));
    // Two volumes already sit on drive 0, 10 units each, which is the per-drive limit in the
    // message below.
    PolicyBoxFixture::AddBigVolume(pBox.get(), 0, 0, 10);
    PolicyBoxFixture::AddBigVolume(pBox.get(), 1, 0, 10);
    OxLogicalVolume* pOwn = pBox->GetVolume(1);
    guiDriveDisplay column(nullptr, pBox->GetDrive(0), pDisplay.get());

    // A drive that carries the edited volume is never refused.
    column.BeginVolumeEdit(pOwn);
    QVERIFY(column.GetUseButton()->isChecked());
    column.GetUseButton()->setChecked(false);
    column.GetUseButton()->setChecked(true);
    QVERIFY(column.GetUseButton()->isChecked());
    QCOMPARE(driver.Seen().size(), 0);
    column.EndVolumeEdit();

    // A third volume is refused, naming the limit.
    OxLogicalVolume other;
    other.SetID(2);
    column.BeginVolumeEdit(&other);
    column.SetVolumeType(OxPolicy::VolumeBig);
    driver.ThenClick(QStringLiteral("OK"));
    // A refused Use must not tell the editor that the drive changed.
    QSignalSpy used(&column, &guiDriveDisplay::UseDriveChanged);
    column.GetUseButton()->setChecked(true);
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral("Maximum number of volumes, which is 2 "
                                                       "per drive, has been reached.")});
    QVERIFY(!column.GetUseButton()->isChecked());
    QVERIFY(!column.GetSlider()->isEnabled());
    QCOMPARE(used.count(), 0);
    column.EndVolumeEdit();
}

void TestManagerConfigDrive::hotSpareAndUseExcludeEachOther()
{
    auto pBox = BoxWithDrive(Units(40));
    guiDriveDisplay column(nullptr, pBox->GetDrive(0), pDisplay.get());
    // Hot spare is offered for SAFE while the drive is unused; checking Use withdraws it.
    column.SetVolumeType(OxPolicy::VolumeSafe);
    QVERIFY(column.GetHotSpareButton()->isEnabled());
    column.GetUseButton()->setChecked(true);
    QVERIFY(!column.GetHotSpareButton()->isEnabled());
    column.GetUseButton()->setChecked(false);
    column.Reset(true);
    // Hot spare and Use shut each other out: with the spare checked, Use is disabled and the drive
    // counts as unused, and unchecking the spare gives Use back.
    column.GetHotSpareButton()->setChecked(true);
    QVERIFY(column.IsHotSpare());
    QVERIFY(!column.GetUseButton()->isEnabled());
    QVERIFY(!column.IsUsed());
    column.GetHotSpareButton()->setChecked(false);
    QVERIFY(column.GetUseButton()->isEnabled());

    // Kinds without a hot spare never offer one.
    column.SetVolumeType(OxPolicy::VolumeFast);
    QVERIFY(!column.GetHotSpareButton()->isEnabled());
    // An unplugged drive offers nothing.
    pBox->GetDrive(0)->SetPluggedIn(false);
    column.SetVolumeType(OxPolicy::VolumeSafe);
    QVERIFY(!column.GetHotSpareButton()->isEnabled());
    QVERIFY(!column.GetUseButton()->isEnabled());
}

void TestManagerConfigDrive::barWithoutDriveOrCapacity()
{
    // Without a drive the column draws Unknown in its own colour, reports zero capacity and has
    // the drive ID -1.
    guiDriveDisplay unknown(nullptr, nullptr, pDisplay.get());
    TextRecorder unknownBar(100, 200);
    {
        QPainter painter(&unknownBar);
        unknown.PaintDriveBar(painter, 100, 200);
    }
    QCOMPARE(unknownBar.Values(), QStringList{QStringLiteral("Unknown")});
    QCOMPARE(RenderBar(unknown, 100, 200).pixelColor(50, 150), QColor(226, 231, 255));
    QCOMPARE(unknown.GetCapacityLabel()->text(), QStringLiteral("Cap. = 0 GB"));
    QCOMPARE(unknown.GetDriveID(), -1);

    auto pBox = BoxWithDrive(0);
    pBox->GetDrive(0)->SetPluggedIn(false);
    guiDriveDisplay unplugged(nullptr, pBox->GetDrive(0), pDisplay.get());
    TextRecorder unpluggedBar(100, 200);
    {
        QPainter painter(&unpluggedBar);
        unplugged.PaintDriveBar(painter, 100, 200);
    }
    QCOMPARE(unpluggedBar.Values(), QStringList{QStringLiteral("Unplugged")});
    // The Unplugged text starts 5 pixels in, at half the bar's height of 200.
    QCOMPARE(unpluggedBar.Texts().first().Position, QPointF(5, 100));
    QCOMPARE(RenderBar(unplugged, 100, 200).pixelColor(50, 150), QColor(208, 208, 208));
}

void TestManagerConfigDrive::barTextsFollowTheirHeight_data()
{
    QTest::addColumn<quint64>("units");
    QTest::addColumn<bool>("hotSpare");
    QTest::addColumn<QStringList>("texts");
    // A drive of 1000 units on a bar of 200 pixels: 100 units are 20 pixels.
    QTest::newRow("volume 20 px") << quint64(100) << false
                                  << QStringList{QStringLiteral("Volume 0"),
                                                 QStringLiteral("450 GB")};
    QTest::newRow("volume 40 px") << quint64(200) << false
                                  << QStringList{QStringLiteral("Volume 0"), QStringLiteral("100 GB"),
                                                 QStringLiteral("400 GB")};
    // At 10 pixels the volume gets no text at all; only the free 950 units, 475 GB, are written.
    QTest::newRow("volume 10 px") << quint64(50) << false
                                  << QStringList{QStringLiteral("475 GB")};
    QTest::newRow("hot spare 20 px") << quint64(100) << true
                                     << QStringList{QStringLiteral("450 GB")};
    // The hot-spare area at the bottom is drawn after the free space, so its texts come after the
    // free text.
    QTest::newRow("hot spare 40 px") << quint64(200) << true
                                     << QStringList{QStringLiteral("400 GB"), QStringLiteral("HS"),
                                                    QStringLiteral("100 GB")};
}

void TestManagerConfigDrive::barTextsFollowTheirHeight()
{
    QFETCH(quint64, units);
    QFETCH(bool, hotSpare);
    QFETCH(QStringList, texts);
    // Two drives of 1000 units; drive 0 is the one drawn.
    auto pBox = PolicyBoxFixture::MakeBox({1000, 1000});
    if (hotSpare) {
        // A mirror on drive 1 that drive 0's area protects.
        OxPolicy policy;
        QString message;
        // The sizes put the whole volume on drive 1 and nothing on drive 0, so drive 0 holds only
        // the hot-spare area, as large as the volume.
        OxLogicalVolume* pVolume = policy.CreateVolume(
            pBox.get(), message, OxPolicy::VolumeBig, {0, Units(units), 0, 0, 0}, -1, 0);
        QVERIFY(pVolume);
        QVERIFY(policy.AssignHotSpare(pBox->GetDrive(0), pVolume));
    } else {
        PolicyBoxFixture::AddBigVolume(pBox.get(), 0, 0, units);
    }
    guiDriveDisplay column(nullptr, pBox->GetDrive(0), pDisplay.get());
    TextRecorder bar(100, 200);
    {
        QPainter painter(&bar);
        column.PaintDriveBar(painter, 100, 200);
    }
    QCOMPARE(bar.Values(), texts);

    // The partition is drawn in its colour at the top (a volume) or the
    // bottom (a hot-spare area) of the bar, crossed while it is new; once
    // it is on the hardware it is solid.
    const QColor colour = hotSpare ? pDisplay->GetHotSpareColor(0, 0)
                                   : pDisplay->GetVolumeColor(0, 0);
    // Row 5 from the top, or 5 from the bottom, where 199 is the last row.
    const int y = hotSpare ? 199 - 5 : 5;
    // Each call paints a fresh image, so the second count sees the cleared modified flags.
    auto countColoured = [&]() {
        const QImage image = RenderBar(column, 100, 200);
        // Right of where the texts are written.
        int coloured = 0;
        // Columns 70 to 99, 30 pixels in all.
        for (int x = 70; x < 100; ++x)
            coloured += image.pixelColor(x, y) == colour ? 1 : 0;
        return coloured;
    };
    // A new partition is crossed, so some of the 30 pixels carry other colours but not all of
    // them.
    const int crossed = countColoured();
    QVERIFY(crossed > 0);
    QVERIFY(crossed < 30);
    // Every partition on drive 0 is marked as on the hardware, which should leave the 30 pixels
    // solid.
    for (quint32 i = 0; i < pBox->GetDrive(0)->GetNumPartitions(); ++i)
        pBox->GetDrive(0)->GetPartitionAt(i)->SetModified(false);
    QCOMPARE(countColoured(), 30);
}

void TestManagerConfigDrive::barOfADamagedDescription()
{
    // Partitions beyond the capacity and overlapping ones (a description
    // from outside) are drawn without wrapping around.
    auto pBox = PolicyBoxFixture::MakeBox({100});
    PolicyBoxFixture::AddBigVolume(pBox.get(), 0, 0, 80);
    // The second volume's partition is the second one on drive 0; it is moved into the first
    // volume's 80 units and made 2 to the 62 sectors long.
    OxLogicalVolume* pOverlapping = PolicyBoxFixture::AddBigVolume(pBox.get(), 1, 0, 10);
    OxPhysPartition* pHuge = pBox->GetDrive(0)->GetPartitionAt(1);
    QCOMPARE(pHuge->GetLogicalVolume(), pOverlapping);
    pHuge->SetStartLBA(Units(50));
    const quint64 hugeSize = Q_UINT64_C(1) << 62;
    pHuge->SetSize(hugeSize);
    guiDriveDisplay column(nullptr, pBox->GetDrive(0), pDisplay.get());
    TextRecorder bar(100, 200);
    QPainter painter(&bar);
    column.PaintDriveBar(painter, 100, 200);
    painter.end();
    // 80 units are 40 GB; 2 to the 62 sectors over 2097152 per GB is 2 to the 41, about
    // 2.19902e+12 GB, and no free text follows.
    QCOMPARE(bar.Values(), (QStringList{QStringLiteral("Volume 0"), QStringLiteral("40 GB"),
                                        QStringLiteral("Volume 1"),
                                        QStringLiteral("2.19902e+12 GB")}));
}

void TestManagerConfigDrive::editShowsTheVolumesShare()
{
    auto pBox = PolicyBoxFixture::MakeBox({100, 100});
    OxPolicy policy;
    QString message;
    // A SAFE volume of 30 units on each of two 100-unit drives.
    OxLogicalVolume* pVolume = policy.CreateVolume(pBox.get(), message, OxPolicy::VolumeSafe,
                                                   {Units(30), Units(30), 0, 0, 0}, -1, 0);
    QVERIFY(pVolume);
    guiDriveDisplay column(nullptr, pBox->GetDrive(0), pDisplay.get());
    column.ShowVolume(pVolume);
    // Only shown, the volume's 30 units read as 15 GB and Use stays disabled.
    QCOMPARE(column.GetVolumeSizeLabel()->text(), QStringLiteral("Vol #0 = 15 GB"));
    QVERIFY(!column.GetUseButton()->isEnabled());

    // During the edit the volume's own share counts as free.
    column.BeginVolumeEdit(pVolume);
    QVERIFY(column.IsUsed());
    QCOMPARE(column.GetSlider()->maximum(), 100);
    QCOMPARE(column.GetSlider()->value(), 30);
    QCOMPARE(column.GetSliderNum()->text(), QStringLiteral("15"));
    QCOMPARE(column.SetSize(Units(100)), Units(100));
    QCOMPARE(column.GetEditedVolume(), pVolume);
    // After the edit the column lets the volume go, Use clears and the slider shrinks to 100 less
    // 30, that is 70.
    column.EndVolumeEdit();
    QCOMPARE(column.GetEditedVolume(), nullptr);
    QVERIFY(!column.IsUsed());
    QCOMPARE(column.GetSlider()->maximum(), 70);
}

QTEST_MAIN(TestManagerConfigDrive)
#include "tst_manager_configdrive.moc"

// Configuration installs that do not fit the box, against the real
// quenvar-daemon on simulated boxes: the box is read back from the daemon,
// given a SAFE layout with a hot spare, changed on its way as a client could
// change it, and sent back. Every change is refused with 4 and a text naming
// the problem, and the chip's tables stay byte for byte as they were; the
// unchanged layout still installs. A whole-system install with one bad box
// writes no box. Each case has a daemon of its own, so that a change that
// got through cannot hide the next one.
#include <QtTest>

#include <QRegularExpression>

#include <functional>
#include <memory>

#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxBox.h"
#include "OxCodeList.h"
#include "OxConfigCmd.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "SimConstants.h"

namespace {

const QString kPassword = QStringLiteral("admin");
const QString kFirst = QStringLiteral("FITBOX01");
const QString kSecond = QStringLiteral("FITBOX02");
// 10 GB drives: 20 units of 2^20 sectors.
const quint64 kDriveSectors = quint64(10) * 2 * 1024 * 1024;

using Edit = std::function<QString(QString)>;

// What a configuration write changes in the chip: both stored map copies,
// the hot-spare and drive info tables, the live map, and the resets.
QByteArray ChipTables(BoxFixture& rBoxes, int n)
{
    const SimBoxState st = rBoxes.State(n);
    return st.Eeprom0.mid(Sim::kEepromMapCopy1, Sim::kEepromSerial - Sim::kEepromMapCopy1)
           + st.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize) + QByteArray::number(st.uiResetCount) + ':'
           + QByteArray::number(st.uiApplyCount);
}

// Replaces the first match of the expression (its first group when it has
// one) by the text; the text unchanged when nothing matches, which the
// test then sees as an install that was meant to be refused.
QString ReplaceFirst(const QString& rText, const QString& rPattern, const QString& rBy)
{
    const QRegularExpression expression(rPattern, QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = expression.match(rText);
    if (!match.hasMatch())
        return rText;
    const int group = expression.captureCount() > 0 ? 1 : 0;
    QString result = rText;
    result.replace(match.capturedStart(group), match.capturedLength(group), rBy);
    return result;
}

QString RemoveAll(QString text, const QString& rPattern)
{
    return text.remove(QRegularExpression(rPattern, QRegularExpression::DotMatchesEverythingOption));
}

// The box as the daemon reads it, with a SAFE volume over drives 0 and 1
// and drive 2 as its hot spare.
std::unique_ptr<OxBox> SafeLayout(OxSystem& rSystem, const QString& rSerial)
{
    OxBox* pRead = rSystem.FindBox(rSerial);
    if (!pRead)
        return nullptr;
    std::unique_ptr<OxBox> pBox(pRead->Clone());
    OxPolicy policy;
    QString message;
    if (!policy.CreateConfiguration(pBox.get(), OxPolicy::VolumeSafe, message) || pBox->GetNumVolumes() != 1
        || !pBox->GetVolumeAt(0)->GetHotSpareDrive()) {
        qWarning("no SAFE layout with a hot spare: %s", qPrintable(message));
        return nullptr;
    }
    return pBox;
}

QByteArray InstallText(OxObject* pObject)
{
    OxConfigCmd install;
    install.SetObject(pObject, true);
    return DaemonClient::WireText(install);
}

// A daemon on two boxes of three 10 GB drives each, a client authorised
// on it, and the configuration the daemon read from them.
class Rig
{
public:
    bool Start()
    {
        for (int n = 0; n < 2; ++n)
            if (!Daemon.Boxes().Create(n, {QStringLiteral("--serial"), n == 0 ? kFirst : kSecond,
                                           QStringLiteral("--drives"), QStringLiteral("10G,10G,10G,-,-")}))
                return false;
        Daemon.Environment().insert(QStringLiteral("QUENVAR_CHIP_RESTART_MS"), QStringLiteral("0"));
        // The monitor reads the boxes once and then sleeps through the test.
        if (!Daemon.Start({QStringLiteral("-polling-time"), QStringLiteral("600000"),
                           QStringLiteral("-num-devices-to-scan"), QStringLiteral("4")})
            || !Client.Connect(Daemon.Port()) || !Client.Authorise(kPassword))
            return false;
        OxConfigCmd read;
        std::unique_ptr<OxConfigCmd> pReply = Client.Ask(read);
        auto* pSystem = pReply ? dynamic_cast<OxSystem*>(pReply->GetObject()) : nullptr;
        if (!pSystem || pSystem->GetNumBoxes() != 2)
            return false;
        pRead.reset(pSystem->Clone());
        return true;
    }

    std::unique_ptr<OxConfigCmd> Install(const QByteArray& rText)
    {
        return std::unique_ptr<OxConfigCmd>(
            static_cast<OxConfigCmd*>(Client.AskText(rText, OxConfigCmdType).release()));
    }

    DaemonFixture Daemon;
    DaemonClient Client;
    std::unique_ptr<OxSystem> pRead;
};

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestDaemonInstallCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refusedBox_data();
    void refusedBox();
    void refusedSystem();
    void fittingBoxInstalls();
};

void TestDaemonInstallCheck::initTestCase()
{
    qRegisterMetaType<Edit>();
}

void TestDaemonInstallCheck::refusedBox_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("problem");

    // Drives come in id order, so the first partition is drive 0's half.
    const QString firstPartition = QStringLiteral("<OxPhysPartition StartLBA='0' EndLBA='\\d+'");
    const auto withFirstPartition = [firstPartition](const QString& rStart, const QString& rEnd) {
        return Edit([=](QString text) {
            return ReplaceFirst(text, firstPartition,
                                QStringLiteral("<OxPhysPartition StartLBA='%1' EndLBA='%2'").arg(rStart, rEnd));
        });
    };
    QTest::newRow("every drive removed")
        << Edit([](QString text) { return RemoveAll(text, QStringLiteral("<OxPhysDrive .*?</OxPhysDrive>")); })
        << "The configuration describes 0 drives, but the box has 5.";
    const QString pastEnd =
        QStringLiteral("The partition at sector 0 of drive #0 reaches past the drive's capacity of %1 sectors.")
            .arg(kDriveSectors);
    QTest::newRow("a partition's end at 2^60")
        << withFirstPartition(QStringLiteral("0"), QStringLiteral("1152921504606846976")) << pastEnd;
    QTest::newRow("a partition's end at twice the drive's size")
        << withFirstPartition(QStringLiteral("0"), QString::number(2 * kDriveSectors)) << pastEnd;
    QTest::newRow("a partition's start after its end")
        << withFirstPartition(QStringLiteral("4194304"), QStringLiteral("1048576"))
        << "The partition at sector 4194304 of drive #0 is shorter than one unit of 1048576 sectors.";
    const QString halfCut =
        "Partial volume #0 of volume #0 (RAID1/Safe/Mirror) holds 1 partitions, but its mode needs 2.";
    QTest::newRow("a mirror half naming drive 9")
        << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<PP\\s[^>]*DriveId='(1)'"), QStringLiteral("9"));
           })
        << halfCut;
    QTest::newRow("a mirror half naming drive -1")
        << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<PP\\s[^>]*DriveId='(1)'"), QStringLiteral("-1"));
           })
        << halfCut;
    QTest::newRow("a mirror half at position 40")
        << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<PP\\s+PVPosn='(1)'"), QStringLiteral("40"));
           })
        << halfCut;
    QTest::newRow("volume id 200")
        << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<OxLogicalVolume id='(0)'"), QStringLiteral("200"));
           })
        << "Volume #200 has an id the chip cannot hold: volume ids run from 0 to 15.";
    QTest::newRow("mode 99")
        << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<OxPartialVolume [^>]*mode='(2)'"), QStringLiteral("99"));
           })
        << "Partial volume #0 of volume #0 has the unknown mode 99.";
    QTest::newRow("hot-spare drive 7")
        << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("hotspare='(2)'"), QStringLiteral("7"));
           })
        << "Volume #0 names hot-spare drive #7, which the box does not have.";
    QTest::newRow("a hot-spare area that protects nothing")
        << Edit([](QString text) { return RemoveAll(text, QStringLiteral(" hotspare='2'")); })
        << "The hot-spare area on drive #2 protects no volume.";
}

void TestDaemonInstallCheck::refusedBox()
{
    QFETCH(Edit, edit);
    QFETCH(QString, problem);
    Rig rig;
    QVERIFY(rig.Start());
    std::unique_ptr<OxBox> pBox = SafeLayout(*rig.pRead, kFirst);
    QVERIFY(pBox);
    const QString good = QString::fromUtf8(InstallText(pBox.release()));
    const QString changed = edit(good);
    QVERIFY2(changed != good, "the edit found nothing to change");

    const QByteArray before = ChipTables(rig.Daemon.Boxes(), 0);
    const int rows = rig.Daemon.EventMessages().size();
    std::unique_ptr<OxConfigCmd> pReply = rig.Install(changed.toUtf8());
    QVERIFY2(pReply, qPrintable(rig.Daemon.Output()));
    QCOMPARE(pReply->GetExecInfo(), QStringLiteral("The configuration does not fit box %1: %2").arg(kFirst, problem));
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecInvalidInput));
    QVERIFY(!pReply->GetObject());
    // Nothing reached the chip, nothing was logged as written, and the
    // devices stay open.
    QCOMPARE(ChipTables(rig.Daemon.Boxes(), 0), before);
    QCOMPARE(rig.Daemon.EventMessages().mid(rows), QStringList());
    QCOMPARE(rig.Daemon.Stop(), 0);
}

void TestDaemonInstallCheck::refusedSystem()
{
    Rig rig;
    QVERIFY(rig.Start());
    std::unique_ptr<OxSystem> pSystem(rig.pRead->Clone());
    OxPolicy policy;
    QString message;
    for (const QString& rSerial : {kFirst, kSecond}) {
        OxBox* pBox = pSystem->FindBox(rSerial);
        QVERIFY(pBox);
        QVERIFY2(policy.CreateConfiguration(pBox, OxPolicy::VolumeSafe, message), qPrintable(message));
    }
    const QString good = QString::fromUtf8(InstallText(pSystem.release()));
    // The second box's volume gets an id the map cannot hold.
    const int second = good.indexOf(QStringLiteral("SerialNumber='") + StringToCodeList(kSecond));
    QVERIFY(second > 0);
    const int volume = good.indexOf(QStringLiteral("<OxLogicalVolume id='0'"), second);
    QVERIFY(volume > second);
    const QString volumeZero = QStringLiteral("<OxLogicalVolume id='0'");
    QString changed = good;
    changed.replace(volume, volumeZero.size(), QStringLiteral("<OxLogicalVolume id='200'"));

    const QByteArray first = ChipTables(rig.Daemon.Boxes(), 0);
    const QByteArray secondTables = ChipTables(rig.Daemon.Boxes(), 1);
    const int rows = rig.Daemon.EventMessages().size();
    std::unique_ptr<OxConfigCmd> pReply = rig.Install(changed.toUtf8());
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecInvalidInput));
    QCOMPARE(pReply->GetExecInfo(),
             QStringLiteral("The configuration does not fit box %1: Volume #200 has an id the chip cannot hold: "
                            "volume ids run from 0 to 15.")
                 .arg(kSecond));
    // The good box comes first in the system, and it is not written either.
    QCOMPARE(ChipTables(rig.Daemon.Boxes(), 0), first);
    QCOMPARE(ChipTables(rig.Daemon.Boxes(), 1), secondTables);
    QCOMPARE(rig.Daemon.EventMessages().mid(rows), QStringList());
    QCOMPARE(rig.Daemon.Stop(), 0);
}

void TestDaemonInstallCheck::fittingBoxInstalls()
{
    Rig rig;
    QVERIFY(rig.Start());
    std::unique_ptr<OxBox> pBox = SafeLayout(*rig.pRead, kFirst);
    QVERIFY(pBox);
    const QByteArray before = ChipTables(rig.Daemon.Boxes(), 0);
    std::unique_ptr<OxConfigCmd> pReply = rig.Install(InstallText(pBox.release()));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(pReply->GetExecInfo(), QStringLiteral("System snapshot obtained."));
    QVERIFY(ChipTables(rig.Daemon.Boxes(), 0) != before);

    // Read back from the chip: the mirror with its hot spare.
    OxScanDevicesCmd rescan;
    std::unique_ptr<OxScanDevicesCmd> pRescan = rig.Client.Ask(rescan);
    QVERIFY(pRescan && pRescan->GetObject());
    OxBox* pInstalled = static_cast<OxSystem*>(pRescan->GetObject())->FindBox(kFirst);
    QVERIFY(pInstalled);
    QCOMPARE(pInstalled->GetNumVolumes(), 1u);
    QCOMPARE(OxPolicy::GetVolumeType(pInstalled->GetVolumeAt(0)), quint32(OxPolicy::VolumeSafe));
    QVERIFY(pInstalled->GetVolumeAt(0)->GetHotSpareDrive());
    QCOMPARE(pInstalled->GetVolumeAt(0)->GetHotSpareDrive()->GetID(), 2);
    QCOMPARE(rig.Daemon.Stop(), 0);
}

QTEST_GUILESS_MAIN(TestDaemonInstallCheck)
#include "tst_daemon_install_check.moc"

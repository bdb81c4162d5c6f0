// Configuration installs against the real quenvar-daemon on simulated
// boxes: the box is read back from the daemon, given a layout, changed on
// its way as a client could change it, and sent back. A layout the chip
// would store or read back otherwise is refused with 6, "Could not install
// configuration." and a text naming the problem, and the chip's tables stay
// byte for byte as they were; what the chip's write leaves out (an empty
// hot-spare area, a volume without partial volumes) is dropped and the rest
// installs. A whole-system install checks every box before it writes any,
// and one that fails part-way says which boxes it wrote. A seeded run of
// random changes shows that every install accepted reads back as it was
// sent and every refused one leaves the box file as it was; the partitions'
// states that read back otherwise than sent are counted apart.
#include <QtTest>

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <functional>
#include <limits>
#include <memory>

#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxBox.h"
#include "OxCodeList.h"
#include "OxConfigCmd.h"
#include "OxLayoutCheck.h"
#include "OxMirrorRules.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "OxXmlProcessor.h"
#include "PolicyBoxFixture.h"
#include "ProcessMemory.h"
#include "SimConstants.h"

namespace {

const QString kPassword = QStringLiteral("admin");
const QString kFirst = QStringLiteral("FITBOX01");
const QString kSecond = QStringLiteral("FITBOX02");
// 10 GB drives: 20 units of 2^20 sectors.
const quint64 kDriveSectors = quint64(10) * 2 * 1024 * 1024;

using namespace PolicyBoxFixture;

using Edit = std::function<QString(QString)>;
// A change made to the layout before it is written out.
using Change = std::function<void(OxBox&)>;

// The answer to an install the check refuses.
QString Refusal(const QString& rSerial, const QString& rProblem)
{
    return QStringLiteral("Could not install configuration.\nThe configuration does not fit box %1: %2")
        .arg(rSerial, rProblem);
}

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

// A BIG volume of the id with one partition on the drive (units), its
// partial volume complete, as the layout check wants it.
OxLogicalVolume* AddBig(OxBox& rBox, int volumeId, int drive, quint64 startUnits, quint64 sizeUnits)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    std::unique_ptr<OxLogicalVolume> pOwned(pFactory->CreateLogicalVolume(nullptr));
    pOwned->SetID(volumeId);
    // A box refuses an id it holds already.
    if (!rBox.AddVolume(pOwned.get()))
        return nullptr;
    OxLogicalVolume* pVolume = pOwned.release();
    OxPartialVolume* pPart = pFactory->CreatePartialVolume(pVolume);
    pPart->SetMode(OxPartialVolume::ModeConcat);
    pPart->SetPartition(AddLoosePartition(rBox.GetDrive(drive), startUnits, sizeUnits), -1);
    return pVolume;
}

// The first partial volume of the box's first volume.
OxPartialVolume* FirstPart(OxBox& rBox)
{
    return rBox.GetVolumeAt(0)->GetPartialVolume(0);
}

// Moves the partition to the drive at the start (units), keeping its size
// and its place in its partial volume.
void MovePartition(OxPhysPartition* pPartition, OxPhysDrive* pTo, quint64 startUnits)
{
    const quint64 size = pPartition->GetSize();
    pPartition->GetDrive()->RemovePartition(pPartition);
    pPartition->SetStartLBA(Units(startUnits));
    pPartition->SetEndLBA(Units(startUnits) + size - Unit);
    pTo->AddPartition(pPartition);
}

// The box of an install's wire text, as the daemon's reader makes it.
std::unique_ptr<OxBox> ParseBox(const QByteArray& rText)
{
    OxXmlProcessor reader;
    std::unique_ptr<OxObject> pObject;
    QObject::connect(&reader, &OxXmlProcessor::SentenceReady, [&pObject](OxObject* p) { pObject.reset(p); });
    QBuffer buffer;
    buffer.setData(rText + "\n");
    buffer.open(QIODevice::ReadOnly);
    reader.ParseSocket(&buffer);
    auto* pInstall = dynamic_cast<OxConfigCmd*>(pObject.get());
    auto* pBox = pInstall ? dynamic_cast<OxBox*>(pInstall->GetObject()) : nullptr;
    return std::unique_ptr<OxBox>(pBox ? pBox->Clone() : nullptr);
}

// What a box's layout is, for comparing a box sent with the box read back:
// the volumes, the hot-spare areas and the partitions of no volume. A bypass
// partition takes its whole drive whatever its sectors say, so only its
// drive counts.
QString Description(OxBox& rBox)
{
    for (quint32 i = 0; i < rBox.GetNumDrives(); ++i) {
        OxPhysDrive* pDrive = rBox.GetDriveAt(i);
        for (quint32 p = 0; p < pDrive->GetNumPartitions(); ++p) {
            OxPhysPartition* pPartition = pDrive->GetPartitionAt(p);
            const OxPartialVolume* pPart = pPartition->GetPartialVolume();
            if (pPart && pPart->GetMode() == OxPartialVolume::ModeBypass) {
                pPartition->SetStartLBA(0);
                pPartition->SetEndLBA(0);
            }
        }
    }
    return Layout(&rBox) + QStringLiteral(" / spares ") + HotSpares(&rBox) + QStringLiteral(" / loose ")
           + LoosePartitions(&rBox);
}

// The partitions' states, drive by drive.
QString States(const OxBox& rBox)
{
    QStringList states;
    for (quint32 i = 0; i < rBox.GetNumDrives(); ++i)
        for (quint32 p = 0; p < rBox.GetDriveAt(i)->GetNumPartitions(); ++p)
            states << QString::number(rBox.GetDriveAt(i)->GetPartitionAt(p)->GetStatus());
    return states.join(QLatin1Char(','));
}

// The chip's partition that lies where the partition lies, with its size.
const OxPhysPartition* Held(const OxPhysPartition* pPartition, const OxBox& rChip)
{
    const OxPhysDrive* pDrive = rChip.GetDrive(pPartition->GetDriveID());
    const OxPhysPartition* pHeld = pDrive ? pDrive->FindPartition(pPartition->GetStartLBA()) : nullptr;
    return pHeld && pHeld->GetPartialVolume() && pHeld->GetSize() == pPartition->GetSize() ? pHeld : nullptr;
}

// The normal mirror halves of the box read back that the chip held before
// without being good (not normal), or held in another pair: "d0@0 ...".
QString RaisedHalves(const OxBox& rBack, const OxBox& rChip)
{
    QStringList raised;
    for (quint32 i = 0; i < rBack.GetNumDrives(); ++i)
        for (quint32 p = 0; p < rBack.GetDriveAt(i)->GetNumPartitions(); ++p) {
            const OxPhysPartition* pHalf = rBack.GetDriveAt(i)->GetPartitionAt(p);
            const OxPhysPartition* pPartner = pHalf->GetMirrorPartner();
            if (!pPartner || pHalf->GetStatus() != OxPhysPartition::Normal)
                continue;
            const OxPhysPartition* pHeld = Held(pHalf, rChip);
            const OxPhysPartition* pHeldPartner = Held(pPartner, rChip);
            const bool bWasBad = pHeld && pHeld->GetStatus() != OxPhysPartition::Normal;
            const bool bOtherPair = pHeld && pHeldPartner && pHeld->GetMirrorPartner()
                                    && pHeld->GetMirrorPartner() != pHeldPartner;
            if (bWasBad || bOtherPair)
                raised << QStringLiteral("d%1@%2").arg(pHalf->GetDriveID()).arg(pHalf->GetStartLBA());
        }
    return raised.join(QLatin1Char(' '));
}

// A daemon on two boxes (three 10 GB drives each unless told otherwise), a
// client authorised on it, and the configuration the daemon read from them.
class Rig
{
public:
    bool Start(const QString& rDrives = QStringLiteral("10G,10G,10G,-,-"))
    {
        for (int n = 0; n < 2; ++n)
            if (!Daemon.Boxes().Create(n, {QStringLiteral("--serial"), n == 0 ? kFirst : kSecond,
                                           QStringLiteral("--drives"), rDrives}))
                return false;
        Daemon.Environment().insert(QStringLiteral("QUENVAR_CHIP_RESTART_MS"), QStringLiteral("0"));
        // Every install is read back by a rescan at once.
        Daemon.Environment().insert(QStringLiteral("QUENVAR_RESCAN_INTERVAL_MS"), QStringLiteral("0"));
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

    // The box as the daemon reads it from its chip now.
    std::unique_ptr<OxBox> ReadBack(const QString& rSerial)
    {
        OxScanDevicesCmd rescan;
        std::unique_ptr<OxScanDevicesCmd> pRescan = Client.Ask(rescan);
        auto* pSystem = pRescan ? dynamic_cast<OxSystem*>(pRescan->GetObject()) : nullptr;
        OxBox* pBox = pSystem ? pSystem->FindBox(rSerial) : nullptr;
        return std::unique_ptr<OxBox>(pBox ? pBox->Clone() : nullptr);
    }

    QByteArray BoxFile(int n)
    {
        QFile file(Daemon.Boxes().Path(n));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    DaemonFixture Daemon;
    DaemonClient Client;
    std::unique_ptr<OxSystem> pRead;
};

// One random change of a layout, as a client could send it. Some leave the
// layout whole, most break it in one of the ways the chip cannot keep.
class LayoutMutator
{
public:
    explicit LayoutMutator(quint32 uiSeed) : Random(uiSeed) {}

    // A layout the policy makes for the box (or none), changed one to three
    // times; the wire text of its install. bGarbled: an id's text was made
    // into no number, which the daemon must refuse.
    QByteArray Make(const OxBox& rRead, const OxBox& rCurrent, bool& rGarbled)
    {
        // A quarter of the cases edit the box as its chip holds it now, as a
        // client that read it would: every state sent normal, halves paired
        // anew, volumes renumbered.
        if (Random.bounded(4) == 0) {
            std::unique_ptr<OxBox> pBox(rCurrent.Clone());
            ChangeHeld(*pBox);
            rGarbled = false;
            return InstallText(pBox.release());
        }
        std::unique_ptr<OxBox> pBox(rRead.Clone());
        OxPolicy policy;
        QString message;
        const quint32 type = Random.bounded(OxPolicy::VolumeSafeAndBig + 2);
        if (type <= OxPolicy::VolumeSafeAndBig)
            policy.CreateConfiguration(pBox.get(), type, message);
        const int changes = 1 + int(Random.bounded(3));
        for (int i = 0; i < changes; ++i)
            ChangeOnce(*pBox);
        QString text = QString::fromUtf8(InstallText(pBox.release()));
        rGarbled = Random.bounded(8) == 0 && Garble(text);
        return text.toUtf8();
    }

private:
    OxPhysPartition* AnyPartition(OxBox& rBox, bool bWithHotSpareAreas = false)
    {
        QList<OxPhysPartition*> all;
        for (quint32 i = 0; i < rBox.GetNumDrives(); ++i)
            for (quint32 p = 0; p < rBox.GetDriveAt(i)->GetNumPartitions(); ++p) {
                OxPhysPartition* pPartition = rBox.GetDriveAt(i)->GetPartitionAt(p);
                if (bWithHotSpareAreas || pPartition->GetType() != OxHotSparePartitionType)
                    all << pPartition;
            }
        return all.isEmpty() ? nullptr : all[int(Random.bounded(quint32(all.size())))];
    }

    OxLogicalVolume* AnyVolume(OxBox& rBox)
    {
        const quint32 count = rBox.GetNumVolumes();
        return count ? rBox.GetVolumeAt(Random.bounded(count)) : nullptr;
    }

    // A sector offset: whole units mostly, sometimes a part of one.
    qint64 Offset()
    {
        const qint64 units = qint64(Random.bounded(7)) - 3;
        if (Random.bounded(3) == 0)
            return units * qint64(Unit) + qint64(Random.bounded(quint32(Unit)));
        return units * qint64(Unit);
    }

    static quint64 Moved(quint64 uiSector, qint64 offset)
    {
        return offset < 0 && quint64(-offset) > uiSector ? 0 : quint64(qint64(uiSector) + offset);
    }

    void ChangeOnce(OxBox& rBox)
    {
        OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
        switch (Random.bounded(12)) {
        case 0: // a partition moved on its drive
            if (OxPhysPartition* pPartition = AnyPartition(rBox)) {
                const qint64 offset = Offset();
                const quint64 end = pPartition->GetEndLBA();
                pPartition->SetStartLBA(Moved(pPartition->GetStartLBA(), offset));
                pPartition->SetEndLBA(Moved(end, offset));
            }
            break;
        case 1: // a partition's end moved
            if (OxPhysPartition* pPartition = AnyPartition(rBox))
                pPartition->SetEndLBA(Moved(pPartition->GetEndLBA(), Offset()));
            break;
        case 2: // a partition moved to another drive
            if (OxPhysPartition* pPartition = AnyPartition(rBox)) {
                OxPhysDrive* pTo = rBox.GetDriveAt(Random.bounded(rBox.GetNumDrives()));
                MovePartition(pPartition, pTo, Random.bounded(24));
            }
            break;
        case 3: // another volume id
            if (OxLogicalVolume* pVolume = AnyVolume(rBox))
                pVolume->SetID(Random.bounded(5) == 0 ? -1 : int(Random.bounded(17)));
            break;
        case 4: // another hot spare, or none
            if (OxLogicalVolume* pVolume = AnyVolume(rBox)) {
                const quint32 drive = Random.bounded(rBox.GetNumDrives() + 1);
                pVolume->SetHotSpareDrive(drive < rBox.GetNumDrives() ? rBox.GetDriveAt(drive) : nullptr);
            }
            break;
        case 5: // another mode
            if (OxLogicalVolume* pVolume = AnyVolume(rBox))
                if (OxPartialVolume* pPart = pVolume->GetPartialVolumeAt(0))
                    pPart->SetMode(Random.bounded(6));
            break;
        case 6: // a partition deleted
            delete AnyPartition(rBox, true);
            break;
        case 7: // a partial volume or a volume deleted
            if (OxLogicalVolume* pVolume = AnyVolume(rBox)) {
                if (Random.bounded(2) == 0)
                    delete rBox.RemoveVolume(pVolume);
                else if (OxPartialVolume* pPart = pVolume->GetPartialVolumeAt(0))
                    delete pVolume->RemovePartialVolume(pPart);
            }
            break;
        case 8: // a BIG volume added somewhere
        {
            // One draw after the other, so that a seed gives the same cases
            // whatever order a compiler evaluates arguments in.
            const int id = int(Random.bounded(16));
            const int drive = int(Random.bounded(rBox.GetNumDrives()));
            const quint64 start = Random.bounded(20);
            AddBig(rBox, id, drive, start, 1 + Random.bounded(8));
            break;
        }
        case 9: // a volume without partial volumes, with a hot spare or not
        {
            OxLogicalVolume* pVolume = pFactory->CreateLogicalVolume(nullptr);
            pVolume->SetID(int(Random.bounded(16)));
            if (!rBox.AddVolume(pVolume)) {
                delete pVolume;
                break;
            }
            if (Random.bounded(2) == 0)
                pVolume->SetHotSpareDrive(rBox.GetDriveAt(Random.bounded(rBox.GetNumDrives())));
            break;
        }
        case 11: // a partition's state: normal, rebuilding or broken
            if (OxPhysPartition* pPartition = AnyPartition(rBox))
                pPartition->SetStatus(int(Random.bounded(3)));
            break;
        default: // two partitions of a partial volume swap places
            if (OxLogicalVolume* pVolume = AnyVolume(rBox))
                if (OxPartialVolume* pPart = pVolume->GetPartialVolumeAt(0))
                    if (pPart->GetPartition(0) && pPart->GetPartition(1)) {
                        OxPhysPartition* pFirst = pPart->RemovePartitionAt(0);
                        OxPhysPartition* pSecond = pPart->RemovePartitionAt(1);
                        pPart->SetPartition(pSecond, 0);
                        pPart->SetPartition(pFirst, 1);
                    }
            break;
        }
    }

    // The mirrored partial volumes of the box.
    static QList<OxPartialVolume*> Mirrors(OxBox& rBox)
    {
        QList<OxPartialVolume*> mirrors;
        for (quint32 v = 0; v < rBox.GetNumVolumes(); ++v)
            for (quint32 i = 0; i < rBox.GetVolumeAt(v)->GetNumPartialVolumes(); ++i) {
                OxPartialVolume* pPart = rBox.GetVolumeAt(v)->GetPartialVolumeAt(i);
                if (pPart && pPart->GetPartition(0) && pPart->GetPartition(1) && pPart->GetPartition(0)->GetMirrorPartner())
                    mirrors << pPart;
            }
        return mirrors;
    }

    void ChangeHeld(OxBox& rBox)
    {
        switch (Random.bounded(3)) {
        case 0: // every state sent normal
            for (quint32 i = 0; i < rBox.GetNumDrives(); ++i)
                for (quint32 p = 0; p < rBox.GetDriveAt(i)->GetNumPartitions(); ++p)
                    rBox.GetDriveAt(i)->GetPartitionAt(p)->SetStatus(OxPhysPartition::Normal);
            break;
        case 1: // the second halves of two mirrors exchanged
        {
            const QList<OxPartialVolume*> mirrors = Mirrors(rBox);
            if (mirrors.size() < 2)
                break;
            const quint32 first = Random.bounded(quint32(mirrors.size()));
            const quint32 second = (first + 1 + Random.bounded(quint32(mirrors.size() - 1))) % quint32(mirrors.size());
            OxPhysPartition* pA = mirrors[int(first)]->RemovePartitionAt(1);
            OxPhysPartition* pB = mirrors[int(second)]->RemovePartitionAt(1);
            mirrors[int(first)]->SetPartition(pB, 1);
            mirrors[int(second)]->SetPartition(pA, 1);
            break;
        }
        default: // the volumes renumbered, their states sent normal
            for (quint32 v = 0; v < rBox.GetNumVolumes(); ++v)
                rBox.GetVolumeAt(v)->SetID(int(Random.bounded(16)));
            for (quint32 i = 0; i < rBox.GetNumDrives(); ++i)
                for (quint32 p = 0; p < rBox.GetDriveAt(i)->GetNumPartitions(); ++p)
                    rBox.GetDriveAt(i)->GetPartitionAt(p)->SetStatus(OxPhysPartition::Normal);
            break;
        }
    }

    // One id or sector number of the layout's text made into no number (a
    // negative one among them); false when it has none. (The box's id and
    // the hot-spare area's volume list are not read into the layout.)
    bool Garble(QString& rText)
    {
        static const QRegularExpression ids(
            QStringLiteral("(?<=<OxPhysDrive id='|<OxLogicalVolume id='|<OxPartialVolume id='|hotspare='|DriveId='|"
                           "PVPosn=')(\\d+)"));
        // The sectors that are read: a partition's, a hot-spare area's and a
        // partial volume's member's (a partial volume's own are written for
        // people to read, and never read).
        static const QRegularExpression starts(
            QStringLiteral("<(?:OxPhysPartition|OxHotSparePartition|PP) [^>]*?\\bStartLBA='(\\d+)'"));
        static const QRegularExpression ends(
            QStringLiteral("<(?:OxPhysPartition|OxHotSparePartition) [^>]*?\\bEndLBA='(\\d+)'"));
        const bool bSector = Random.bounded(2) == 0;
        QList<QRegularExpressionMatch> all;
        for (const QRegularExpression* pExpression : bSector ? QList{&starts, &ends} : QList{&ids})
            for (QRegularExpressionMatchIterator it = pExpression->globalMatch(rText); it.hasNext();)
                all << it.next();
        if (all.isEmpty())
            return false;
        const QRegularExpressionMatch match = all[int(Random.bounded(quint32(all.size())))];
        // A sector number takes 64 bits: 99999999999 is one.
        static const char* const idGarbage[] = {"-1", "x", "", "1.5", "99999999999"};
        static const char* const sectorGarbage[] = {"-1048575", "-1", "x", "", "1.5", "18446744073709551616"};
        const QString garbage = bSector ? QString::fromLatin1(sectorGarbage[Random.bounded(6)])
                                        : QString::fromLatin1(idGarbage[Random.bounded(5)]);
        rText.replace(match.capturedStart(1), match.capturedLength(1), garbage);
        return true;
    }

    QRandomGenerator Random;
};

} // namespace

Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Change)

class TestDaemonInstallCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refusedBox_data();
    void refusedBox();
    void refusedSystem();
    void spareOnEmptySlotRefused();
    void fittingBoxInstalls();
    void unwrittenPartsDropped_data();
    void unwrittenPartsDropped();
    void systemWrittenInPart();
    void differential();
};

void TestDaemonInstallCheck::initTestCase()
{
    qRegisterMetaType<Edit>();
    qRegisterMetaType<Change>();
}

void TestDaemonInstallCheck::refusedBox_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("problem");

    const Change asMade = [](OxBox&) {};
    const Edit asWritten = [](QString text) { return text; };
    // Drives come in id order, so the first partition is drive 0's half.
    const QString firstPartition = QStringLiteral("<OxPhysPartition StartLBA='0' EndLBA='\\d+'");
    const auto withFirstPartition = [firstPartition](const QString& rStart, const QString& rEnd) {
        return Edit([=](QString text) {
            return ReplaceFirst(text, firstPartition,
                                QStringLiteral("<OxPhysPartition StartLBA='%1' EndLBA='%2'").arg(rStart, rEnd));
        });
    };
    QTest::newRow("every drive removed")
        << asMade
        << Edit([](QString text) { return RemoveAll(text, QStringLiteral("<OxPhysDrive .*?</OxPhysDrive>")); })
        << "The configuration describes 0 drives, but the box has 5.";
    const QString pastEnd =
        QStringLiteral("The partition at sector 0 of drive #0 reaches past the drive's capacity of %1 sectors.")
            .arg(kDriveSectors);
    QTest::newRow("a partition's end at 2^60")
        << asMade << withFirstPartition(QStringLiteral("0"), QStringLiteral("1152921504606846976")) << pastEnd;
    QTest::newRow("a partition's end at twice the drive's size")
        << asMade << withFirstPartition(QStringLiteral("0"), QString::number(2 * kDriveSectors)) << pastEnd;
    QTest::newRow("a partition's start after its end")
        << asMade << withFirstPartition(QStringLiteral("4194304"), QStringLiteral("1048576"))
        << "The partition at sector 4194304 of drive #0 is shorter than one unit of 1048576 sectors.";
    const QString halfCut =
        "Partial volume #0 of volume #0 (RAID1/Safe/Mirror) holds 1 partitions, but its mode needs 2.";
    QTest::newRow("a mirror half naming drive 9")
        << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<PP\\s[^>]*DriveId='(1)'"), QStringLiteral("9"));
           })
        << halfCut;
    QTest::newRow("a mirror half at position 40")
        << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<PP\\s+PVPosn='(1)'"), QStringLiteral("40"));
           })
        << halfCut;
    QTest::newRow("volume id 200")
        << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<OxLogicalVolume id='(0)'"), QStringLiteral("200"));
           })
        << "Volume #200 has an id the chip cannot hold: volume ids run from 0 to 15.";
    QTest::newRow("mode 99")
        << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<OxPartialVolume [^>]*mode='(2)'"), QStringLiteral("99"));
           })
        << "Partial volume #0 of volume #0 has the unknown mode 99.";
    QTest::newRow("hot-spare drive 7")
        << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("hotspare='(2)'"), QStringLiteral("7"));
           })
        << "Volume #0 names hot-spare drive #7, which the box does not have.";

    // Sectors the map keeps in whole units: the chip would cut them down.
    QTest::newRow("a partition's end inside a unit")
        << Change([](OxBox& rBox) {
               OxPhysPartition* pHalf = FirstPart(rBox)->GetPartition(0);
               pHalf->SetEndLBA(pHalf->GetEndLBA() - Unit / 2);
           })
        << asWritten << "The partition at sector 0 of drive #0 does not start and end on a unit of 1048576 sectors.";
    QTest::newRow("a partition's start inside a unit")
        << Change([](OxBox& rBox) {
               OxPhysPartition* pHalf = FirstPart(rBox)->GetPartition(1);
               pHalf->SetEndLBA(Units(4) + Unit / 2);
               pHalf->SetStartLBA(Unit / 2);
           })
        << asWritten
        << "The partition at sector 524288 of drive #1 does not start and end on a unit of 1048576 sectors.";
    // The reader finds a member by its drive, so two on one drive come back
    // as one.
    const auto halvesOnDriveZero = [](quint32 mode) {
        return Change([mode](OxBox& rBox) {
            OxPartialVolume* pPart = FirstPart(rBox);
            pPart->SetMode(mode);
            for (quint32 p = 0; p < 2; ++p)
                pPart->GetPartition(p)->SetEndLBA(Units(4));
            MovePartition(pPart->GetPartition(1), rBox.GetDrive(0), 10);
        });
    };
    QTest::newRow("both halves of a mirror on one drive")
        << halvesOnDriveZero(OxPartialVolume::ModeRAID1) << asWritten
        << "Partial volume #0 of volume #0 holds two partitions on drive #0.";
    QTest::newRow("both halves of a stripe on one drive")
        << halvesOnDriveZero(OxPartialVolume::ModeRAID0) << asWritten
        << "Partial volume #0 of volume #0 holds two partitions on drive #0.";
    // The reader passes over a spare on a drive of two partitions, and over
    // a second volume of a spare beside one.
    QTest::newRow("a hot spare beside two partitions")
        << Change([](OxBox& rBox) {
               AddBig(rBox, 1, 2, 0, 2);
               AddBig(rBox, 2, 2, 4, 2);
           })
        << asWritten
        << "Hot-spare drive #2 holds 2 partitions, but the chip keeps a hot spare only on a drive of at most one.";
    QTest::newRow("a hot spare beside one partition for two volumes")
        << Change([](OxBox& rBox) { AddBig(rBox, 1, 2, 0, 2)->SetHotSpareDrive(rBox.GetDrive(2)); }) << asWritten
        << "Hot-spare drive #2 holds a partition and protects 2 volumes, but beside a partition a hot spare "
           "protects one volume.";
    // A text that is no number reads as 0: not the id that was sent.
    QTest::newRow("hot-spare drive -1")
        << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("hotspare='(2)'"), QStringLiteral("-1"));
           })
        << "The configuration's OxLogicalVolume hotspare is no id: ids are whole numbers from 0.";
    QTest::newRow("volume id -1")
        << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<OxLogicalVolume id='(0)'"), QStringLiteral("-1"));
           })
        << "The configuration's OxLogicalVolume id is no id: ids are whole numbers from 0.";
    QTest::newRow("a mirror half naming drive -1")
        << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<PP\\s[^>]*DriveId='(1)'"), QStringLiteral("-1"));
           })
        << "The configuration's PP DriveId is no id: ids are whole numbers from 0.";
    QTest::newRow("partial volume id x")
        << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<OxPartialVolume id='(0)'"), QStringLiteral("x"));
           })
        << "The configuration's OxPartialVolume id is no id: ids are whole numbers from 0.";
    // A sector number that is no whole number from 0 would read as sector 0:
    // a BIG volume alone on drive 0 would be stored one unit long.
    const Change bigAlone = [](OxBox& rBox) {
        while (rBox.GetNumVolumes() > 0)
            delete rBox.RemoveVolume(rBox.GetVolumeAt(0));
        AddBig(rBox, 0, 0, 0, 4);
    };
    const QString noEnd = QStringLiteral("The configuration's OxPhysPartition EndLBA is no sector number: sector "
                                         "numbers are whole numbers from 0.");
    QTest::newRow("a partition's end at -1048575")
        << bigAlone << withFirstPartition(QStringLiteral("0"), QStringLiteral("-1048575")) << noEnd;
    QTest::newRow("a partition's end at -0") << bigAlone << withFirstPartition(QStringLiteral("0"), QStringLiteral("-0"))
                                             << noEnd;
    QTest::newRow("a partition's end at 2^64")
        << bigAlone << withFirstPartition(QStringLiteral("0"), QStringLiteral("18446744073709551616")) << noEnd;
    QTest::newRow("a partition's end at 1e6")
        << bigAlone << withFirstPartition(QStringLiteral("0"), QStringLiteral("1e6")) << noEnd;
    QTest::newRow("a partition's start at -1048576")
        << bigAlone << withFirstPartition(QStringLiteral("-1048576"), QStringLiteral("3145728"))
        << "The configuration's OxPhysPartition StartLBA is no sector number: sector numbers are whole numbers "
           "from 0.";
    QTest::newRow("a mirror half found at sector -1")
        << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("<PP\\s[^>]*StartLBA='(0)'"), QStringLiteral("-1"));
           })
        << "The configuration's PP StartLBA is no sector number: sector numbers are whole numbers from 0.";
}

void TestDaemonInstallCheck::refusedBox()
{
    QFETCH(Change, change);
    QFETCH(Edit, edit);
    QFETCH(QString, problem);
    Rig rig;
    QVERIFY(rig.Start());
    std::unique_ptr<OxBox> pBox = SafeLayout(*rig.pRead, kFirst);
    QVERIFY(pBox);
    const QString good = QString::fromUtf8(InstallText(pBox->Clone()));
    change(*pBox);
    const QString changed = edit(QString::fromUtf8(InstallText(pBox.release())));
    QVERIFY2(changed != good, "the change found nothing to change");

    const QByteArray before = rig.BoxFile(0);
    const int rows = rig.Daemon.EventMessages().size();
    std::unique_ptr<OxConfigCmd> pReply = rig.Install(changed.toUtf8());
    QVERIFY2(pReply, qPrintable(rig.Daemon.Output()));
    QCOMPARE(pReply->GetExecInfo(), Refusal(kFirst, problem));
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
    QVERIFY(!pReply->GetObject());
    // Nothing reached the chip, nothing was logged as written, and the
    // devices stay open.
    QCOMPARE(rig.BoxFile(0), before);
    QCOMPARE(rig.Daemon.EventMessages().mid(rows), QStringList());
    QCOMPARE(rig.Daemon.Stop(), 0);
}

void TestDaemonInstallCheck::spareOnEmptySlotRefused()
{
    // A mirror on drives 0 and 1 with drive 2 as its spare, installed and
    // read back from the chip, then sent with the empty slot 3 as its
    // spare: the chip would copy onto whatever drive is put there next.
    Rig rig;
    QVERIFY(rig.Start());
    std::unique_ptr<OxBox> pBox = SafeLayout(*rig.pRead, kFirst);
    QVERIFY(pBox);
    std::unique_ptr<OxConfigCmd> pInstalled = rig.Install(InstallText(pBox.release()));
    QVERIFY(pInstalled);
    QCOMPARE(int(pInstalled->GetResult()), int(OxCommand::ExecSuccess));
    std::unique_ptr<OxBox> pBack = rig.ReadBack(kFirst);
    QVERIFY(pBack);
    QVERIFY(!pBack->GetDrive(3)->IsPluggedIn());
    const QString read = QString::fromUtf8(InstallText(pBack.release()));
    const QString changed = ReplaceFirst(read, QStringLiteral("hotspare='(2)'"), QStringLiteral("3"));
    QVERIFY2(changed != read, qPrintable(read));

    QString shownBefore;
    QCOMPARE(rig.Daemon.Boxes().Tool({QStringLiteral("show"), rig.Daemon.Boxes().Path(0)}, &shownBefore), 0);
    QVERIFY2(shownBefore.contains(QStringLiteral("Hot spares: drive 2 for volume 0;")), qPrintable(shownBefore));
    const QByteArray before = rig.BoxFile(0);
    std::unique_ptr<OxConfigCmd> pReply = rig.Install(changed.toUtf8());
    QVERIFY2(pReply, qPrintable(rig.Daemon.Output()));
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
    QCOMPARE(pReply->GetExecInfo(),
             Refusal(kFirst, QStringLiteral("Hot-spare drive #3 is an empty slot, but the chip would copy onto any "
                                            "drive put into it later.")));
    QCOMPARE(rig.BoxFile(0), before);
    QString shownAfter;
    QCOMPARE(rig.Daemon.Boxes().Tool({QStringLiteral("show"), rig.Daemon.Boxes().Path(0)}, &shownAfter), 0);
    QCOMPARE(shownAfter, shownBefore);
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
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
    QCOMPARE(pReply->GetExecInfo(),
             Refusal(kSecond, QStringLiteral("Volume #200 has an id the chip cannot hold: volume ids run from 0 to 15.")));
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
    // A rescan just before: rescans asked for close together are answered
    // with one reading, but never with one older than the install.
    std::unique_ptr<OxBox> pEarlier = rig.ReadBack(kFirst);
    QVERIFY(pEarlier);
    QCOMPARE(pEarlier->GetNumVolumes(), rig.pRead->FindBox(kFirst)->GetNumVolumes());
    std::unique_ptr<OxConfigCmd> pReply = rig.Install(InstallText(pBox.release()));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(pReply->GetExecInfo(), QStringLiteral("System snapshot obtained."));
    QVERIFY(ChipTables(rig.Daemon.Boxes(), 0) != before);

    // Read back from the chip at once: the mirror with its hot spare.
    std::unique_ptr<OxBox> pInstalled = rig.ReadBack(kFirst);
    QVERIFY(pInstalled);
    QCOMPARE(pInstalled->GetNumVolumes(), 1u);
    QCOMPARE(OxPolicy::GetVolumeType(pInstalled->GetVolumeAt(0)), quint32(OxPolicy::VolumeSafe));
    QVERIFY(pInstalled->GetVolumeAt(0)->GetHotSpareDrive());
    QCOMPARE(pInstalled->GetVolumeAt(0)->GetHotSpareDrive()->GetID(), 2);
    QCOMPARE(rig.Daemon.Stop(), 0);
}

void TestDaemonInstallCheck::unwrittenPartsDropped_data()
{
    QTest::addColumn<QString>("drives");
    QTest::addColumn<Change>("change");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("installed");

    const Change asMade = [](OxBox&) {};
    const Edit asWritten = [](QString text) { return text; };
    // The spare is too small for either mirror; a manager that keeps the
    // area it made for it saves it in its box file, protecting nothing.
    QTest::newRow("whole-box SAFE on 500 400 300 300 200 units")
        << QStringLiteral("250G,200G,150G,150G,100G")
        << Change([](OxBox& rBox) { rBox.GetDrive(4)->GetHotSparePartition(true); }) << asWritten
        << "v0: m2[d0@0+400 d1@0+400] | v1: m2[d2@0+300 d3@0+300] / spares  / loose  / states 0,0,0,0";
    QTest::newRow("a hot-spare area that protects nothing")
        << QStringLiteral("10G,10G,10G,-,-") << asMade
        << Edit([](QString text) { return RemoveAll(text, QStringLiteral(" hotspare='2'")); })
        << "v0: m2[d0@0+20 d1@0+20] / spares  / loose  / states 0,0";
    QTest::newRow("a volume without partial volumes")
        << QStringLiteral("10G,10G,10G,-,-") << asMade << Edit([](QString text) {
               return ReplaceFirst(text, QStringLiteral("()\\t\\t<OxLogicalVolume id='0'"),
                                   QStringLiteral("\t\t<OxLogicalVolume id='5' hotspare='1'>\n\t\t</OxLogicalVolume>\n"));
           })
        << "v0 hs2: m2[d0@0+20 d1@0+20] / spares d2@0+20(v0) / loose  / states 0,0,0";
}

void TestDaemonInstallCheck::unwrittenPartsDropped()
{
    QFETCH(QString, drives);
    QFETCH(Change, change);
    QFETCH(Edit, edit);
    QFETCH(QString, installed);
    Rig rig;
    QVERIFY(rig.Start(drives));
    std::unique_ptr<OxBox> pBox(rig.pRead->FindBox(kFirst)->Clone());
    QString message;
    // Without a spare that fits, the policy says so and still makes the
    // mirrors.
    OxPolicy().CreateConfiguration(pBox.get(), OxPolicy::VolumeSafe, message);
    QVERIFY2(pBox->GetNumVolumes() > 0, qPrintable(message));
    change(*pBox);
    const QString text = edit(QString::fromUtf8(InstallText(pBox.release())));
    std::unique_ptr<OxBox> pSent = ParseBox(text.toUtf8());
    QVERIFY(pSent);
    // What is sent holds what the chip's write leaves out.
    QVERIFY2(HotSpares(pSent.get()).contains(QStringLiteral("()")) || pSent->GetVolume(5), qPrintable(text));

    std::unique_ptr<OxConfigCmd> pReply = rig.Install(text.toUtf8());
    QVERIFY(pReply);
    QCOMPARE(pReply->GetExecInfo(), QStringLiteral("System snapshot obtained."));
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    std::unique_ptr<OxBox> pRead = rig.ReadBack(kFirst);
    QVERIFY(pRead);
    QCOMPARE(Description(*pRead) + QStringLiteral(" / states ") + States(*pRead), installed);
    QCOMPARE(rig.Daemon.Stop(), 0);
}

void TestDaemonInstallCheck::systemWrittenInPart()
{
    Rig rig;
    QVERIFY(rig.Start());
    // The first box gets its mirror; the second keeps no volume, which the
    // chip's map cannot hold: its write fails after the first was written.
    std::unique_ptr<OxSystem> pSystem(rig.pRead->Clone());
    QString message;
    QVERIFY2(OxPolicy().CreateConfiguration(pSystem->FindBox(kFirst), OxPolicy::VolumeSafe, message),
             qPrintable(message));
    QCOMPARE(pSystem->FindBox(kSecond)->GetNumVolumes(), 0u);
    const QByteArray secondTables = ChipTables(rig.Daemon.Boxes(), 1);
    const int rows = rig.Daemon.EventMessages().size();

    std::unique_ptr<OxConfigCmd> pReply = rig.Install(InstallText(pSystem.release()));
    QVERIFY(pReply);
    const QString report = QStringLiteral("Installed on box %1.\nNot installed on box %2: it holds no volume, and the "
                                          "chip's map cannot be empty.")
                               .arg(kFirst, kSecond);
    QCOMPARE(pReply->GetExecInfo(), QStringLiteral("Could not install configuration.\n") + report);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
    QCOMPARE(ChipTables(rig.Daemon.Boxes(), 1), secondTables);
    const QStringList logged = rig.Daemon.EventMessages().mid(rows);
    QVERIFY2(logged.contains(QStringLiteral("New map table installed.\n")), qPrintable(logged.join('|')));
    QVERIFY2(logged.contains(QStringLiteral("Map table installation failure.\n")), qPrintable(logged.join('|')));
    QVERIFY2(logged.contains(QStringLiteral("System configuration installed in part:\n") + report),
             qPrintable(logged.join('|')));
    std::unique_ptr<OxBox> pFirst = rig.ReadBack(kFirst);
    QVERIFY(pFirst);
    QCOMPARE(Layout(pFirst.get()), QStringLiteral("v0 hs2: m2[d0@0+20 d1@0+20]"));
    QCOMPARE(rig.Daemon.Stop(), 0);
}

void TestDaemonInstallCheck::differential()
{
    // A fixed number of cases of a fixed seed, so that the function ends in
    // a known number of installs however busy the machine: 500 by default
    // (about 20 s on a quiet machine), 120 under the sanitizers (where every
    // install costs several times as much). QUENVAR_DIFFERENTIAL_CASES asks
    // for another number, QUENVAR_DIFFERENTIAL_SEED for another run, and
    // QUENVAR_DIFFERENTIAL_SECONDS for the long run: as many cases as fit
    // in that many seconds (README: "The long differential run").
    bool ok = false;
    int cases = qEnvironmentVariableIntValue("QUENVAR_DIFFERENTIAL_CASES", &ok);
    if (!ok || cases <= 0)
        cases = ProcessMemory::IsMeaningful() ? 500 : 120;
    const qint64 budgetMs = qint64(qEnvironmentVariableIntValue("QUENVAR_DIFFERENTIAL_SECONDS")) * 1000;
    if (budgetMs > 0)
        cases = std::numeric_limits<int>::max();
    const quint32 seed = quint32(qEnvironmentVariableIntValue("QUENVAR_DIFFERENTIAL_SEED", &ok));
    Rig rig;
    // Drives of three sizes and an empty slot.
    QVERIFY(rig.Start(QStringLiteral("10G,8G,10G,6G,-")));
    const OxBox* pRead = rig.pRead->FindBox(kFirst);
    QVERIFY(pRead);
    const std::unique_ptr<OxBox> pUntouched(pRead->Clone());
    const QString untouched = Description(*pUntouched);
    // The box as its chip holds it before each install: an install keeps
    // the chip's own states of the partitions it holds.
    std::unique_ptr<OxBox> pChip(pRead->Clone());
    LayoutMutator mutator(ok ? seed : 36u);
    int refused = 0;
    int garbled = 0;
    int accepted = 0;
    int changed = 0;
    int statesChanged = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < cases; ++i) {
        if (budgetMs > 0 && timer.elapsed() >= budgetMs) {
            cases = i;
            break;
        }
        bool bGarbled = false;
        const QByteArray text = mutator.Make(*pRead, *pChip, bGarbled);
        std::unique_ptr<OxBox> pSent = ParseBox(text);
        QVERIFY2(pSent, text.constData());
        OxLayoutCheck::DropUnwritten(*pSent);
        // The daemon writes a line or two for each install: what it wrote
        // is taken from the pipe, which would fill up and hold it.
        QCoreApplication::processEvents();
        rig.Daemon.Output();
        const QByteArray before = rig.BoxFile(0);
        std::unique_ptr<OxConfigCmd> pReply = rig.Install(text);
        QVERIFY2(pReply, qPrintable(QStringLiteral("case %1 got no answer: %2\n%3")
                                        .arg(i)
                                        .arg(rig.Daemon.Output(), QString::fromUtf8(text))));
        if (pReply->GetResult() != OxCommand::ExecSuccess) {
            ++refused;
            garbled += bGarbled ? 1 : 0;
            QVERIFY2(pReply->GetResult() == OxCommand::ExecFailed
                         && pReply->GetExecInfo().startsWith(QStringLiteral("Could not install configuration.\n")),
                     qPrintable(pReply->GetExecInfo()));
            QVERIFY2(rig.BoxFile(0) == before, qPrintable(QStringLiteral("case %1 changed the box file (%3): %2")
                                                              .arg(i)
                                                              .arg(QString::fromUtf8(text), pReply->GetExecInfo())));
            continue;
        }
        ++accepted;
        QCOMPARE(pReply->GetExecInfo(), QStringLiteral("System snapshot obtained."));
        QVERIFY2(!bGarbled, text.constData());
        std::unique_ptr<OxBox> pBack = rig.ReadBack(kFirst);
        QVERIFY2(pBack, qPrintable(QStringLiteral("case %1 broke the box: %2").arg(i).arg(QString::fromUtf8(text))));
        // What the chip keeps of the partitions' states is the daemon's to
        // decide, not the client's: a state that reads back otherwise than
        // it was sent is counted, not refused; it reads back as the install
        // rule gives it over what the chip held before.
        std::unique_ptr<OxBox> pRuled(pSent->Clone());
        OxMirrorRules::Apply(*pRuled, OxMirrorRules::Install(*pRuled, *pChip).Marks);
        const QString raised = RaisedHalves(*pBack, *pChip);
        QVERIFY2(raised.isEmpty(), qPrintable(QStringLiteral("case %1 raised %2:\n%3")
                                                  .arg(i)
                                                  .arg(raised, QString::fromUtf8(text))));
        pChip.reset(pBack->Clone());
        if (States(*pBack) != States(*pSent))
            ++statesChanged;
        QVERIFY2(States(*pBack) == States(*pRuled),
                 qPrintable(QStringLiteral("case %1 read back with the states %2, the rule gives %3:\n%4")
                                .arg(i)
                                .arg(States(*pBack), States(*pRuled), QString::fromUtf8(text))));
        const QString sent = Description(*pSent);
        if (sent != untouched)
            ++changed;
        QVERIFY2(Description(*pBack) == sent, qPrintable(QStringLiteral("case %1 read back as %2, sent %3:\n%4")
                                                             .arg(i)
                                                             .arg(Description(*pBack), sent,
                                                                  QString::fromUtf8(text))));
    }
    qInfo("%d cases in %lld s: %d refused (%d of them with an id or sector number that is no number), each "
          "leaving the box file as it was; %d accepted, each read back with the layout it was sent (%d other "
          "than the box as first read), %d of them with partition states other than those sent, each as the "
          "chip held them",
          cases, timer.elapsed() / 1000, refused, garbled, accepted, changed, statesChanged);
    QCOMPARE(rig.Daemon.Stop(), 0);
}

QTEST_GUILESS_MAIN(TestDaemonInstallCheck)
#include "tst_daemon_install_check.moc"

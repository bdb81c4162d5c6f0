// What the box tool prints: a box as its chip holds it, and with --data
// what its drives hold, the data sets of its map, the folder's pool and
// the box's log.
#include "SimTool.h"

#include <QDateTime>
#include <QFileInfo>

#include "SimBoxFile.h"
#include "SimBoxLock.h"
#include "SimCodec.h"
#include "SimPool.h"
#include "SimToolArgs.h"
#include "SimTruth.h"

using UsageError = SimToolArgs::UsageError;

namespace {

// "0+4194304 DATASET g3", with a copy onto the stretch said.
QString ExtentText(const SimExtent& rExtent)
{
    QString text = QStringLiteral("%1+%2 %3").arg(rExtent.uiStart).arg(rExtent.uiSize).arg(rExtent.Content.Text());
    // Only a stretch that a copy writes onto gets the copy's source and progress appended.
    if (rExtent.bCopyTarget)
        text += QStringLiteral(" (a copy writes onto it, from drive %1 at %2%3, %4 write(s) taken)")
                    .arg(rExtent.uiSourceDrive)
                    .arg(rExtent.uiSourceStart)
                    .arg(rExtent.bFromStart ? QStringLiteral(" from its first sector") : QString())
                    .arg(rExtent.uiCopyWrites);
    return text;
}

// Names the drive by its id and its stored serial rather than what it reports, flags no-serial and
// failed drives, and joins its extents with semicolons.
QString DriveText(const SimDrive& rDrive)
{
    QString text = QStringLiteral("drive %1 '%2'").arg(rDrive.uiId).arg(rDrive.Serial);
    if (rDrive.bNoSerial)
        text += QStringLiteral(" (gives no serial number)");
    if (rDrive.bFailed)
        text += QStringLiteral(" FAILED");
    QStringList extents;
    for (const SimExtent& rExtent : rDrive.Extents)
        extents.append(ExtentText(rExtent));
    text += QStringLiteral(": ") + (extents.isEmpty() ? QStringLiteral("holds nothing") : extents.join(QStringLiteral("; ")));
    return text;
}

} // namespace

int SimTool::ShowBox(const QStringList& a, QTextStream& out)
{
    const QString path = a[1];
    bool bData = false;
    // Only --data may follow the path, and it may be repeated.
    for (int i = 2; i < a.size(); ++i) {
        if (a[i] != QLatin1String("--data"))
            throw UsageError{QStringLiteral("show: unexpected argument '%1'").arg(a[i])};
        bData = true;
    }
    const QString canonical = SimToolArgs::ExistingBox(path);
    SimBoxState st;
    {
        // The lock is held only while the file is read, and all printing works on the copy in st
        // after the lock is released.
        SimBoxLock lock(canonical);
        QString error;
        if (!SimBoxFile::Load(canonical, st, error))
            throw error;
    }
    // The path is printed as it was typed, not in its canonical form.
    Show(path, st, out);
    if (bData)
        ShowData(path, st, out);
    return 0;
}

int SimTool::ShowPool(const QStringList& a, QTextStream& out)
{
    if (a.size() > 2)
        throw UsageError{QStringLiteral("pool: unexpected argument '%1'").arg(a[2])};
    const QFileInfo where(a[1]);
    if (!where.exists())
        throw QStringLiteral("%1 does not exist").arg(a[1]);
    // a[1] may be a folder or a box file, and for a box file its folder's pool is shown. A path
    // that exists but is neither fails in ExistingBox with a QString.
    const QString folder = where.isDir() ? where.absoluteFilePath() : SimPool::FolderOf(SimToolArgs::ExistingBox(a[1]));
    QList<SimDrive> drives;
    QString error;
    // A failed read throws with the folder named; when called from ShowData, this ends the output
    // after the data sets.
    if (!SimPool::Read(folder, drives, error))
        throw QStringLiteral("the pool of %1: %2").arg(folder, error);
    out << "Pool:" << (drives.isEmpty() ? " empty\n" : "\n");
    for (const SimDrive& rDrive : drives)
        out << "  " << DriveText(rDrive) << "\n";
    return 0;
}

void SimTool::ShowData(const QString& rPath, const SimBoxState& st, QTextStream& out)
{
    out << "Drive data:\n";
    for (int n = 0; n < Sim::kSlots; ++n) {
        const SimDrive& d = st.aDrives[n];
        if (d.bPresent)
            out << "  slot " << n << ": " << DriveText(d) << "\n";
    }
    out << "Data sets:" << (st.DataSets.isEmpty() ? " none\n" : "\n");
    for (const SimDataSet& rSet : st.DataSets) {
        QStringList places;
        for (const SimPlace& rPlace : rSet.Places)
            places.append(QStringLiteral("%1@%2").arg(rPlace.iSlot).arg(rPlace.uiStart));
        out << "  " << rSet.Id << " (volume " << rSet.iVolumeId << "): newest g" << rSet.uiNewest << ", halves "
            << places.join(QStringLiteral(" ")) << "\n";
    }
    // Goes through ShowPool with a built argument list, so the box file is resolved to its folder
    // in the same way as for the pool command.
    ShowPool({QStringLiteral("pool"), rPath}, out);
    out << "Log: " << st.uiEventCount << " event(s)" << (st.Events.isEmpty() ? "\n" : ", the latest:\n");
    // Only the last 20 events held are printed, while uiEventCount gives the total; qMax keeps the
    // start at 0 when fewer events are held.
    for (const SimEvent& rEvent : st.Events.mid(qMax(0, int(st.Events.size()) - 20)))
        out << "  " << rEvent.Text() << "\n";
}

void SimTool::Show(const QString& rPath, const SimBoxState& st, QTextStream& out)
{
    out << "Box file: " << rPath << "\n";
    out << "Serial number: '" << st.SerialNumber() << "'\n";
    out << "Chip revision code: " << st.uiRevision << "\n";
    out << "Command sector at byte offset 0x" << QString::number(st.iCommandOffset, 16).toUpper() << "\n";
    out << "Firmware: bank 0 " << st.FirmwareVersion(0) << ", bank 1 " << st.FirmwareVersion(1) << "\n";
    // The degrees are truncated as RawToDegrees gives them and are shown next to the signed raw
    // reading.
    out << "Temperature: " << SimToolArgs::RawToDegrees(st.iTemperatureRaw) << " C (raw " << st.iTemperatureRaw << ")\n";
    out << "System fan: " << st.uiSystemFan << (st.uiSystemFan < 226 ? " (good)" : " (bad)")
        << ", power-supply fan: " << st.uiSupplyFan << (st.uiSupplyFan < 170 ? " (good)" : " (bad)") << "\n";
    out << "Environment monitor: " << (st.bEnvironmentSetUp ? "set up" : "not set up") << "\n";
    for (int n = 0; n < Sim::kSlots; ++n) {
        const SimDrive& d = st.aDrives[n];
        out << "Slot " << n << ": ";
        if (!d.bPresent) {
            out << "empty\n";
            continue;
        }
        out << "'" << d.ReportedSerial() << "' '" << d.Model << "' " << SimToolArgs::SizeText(d.uiCapacity)
            << (d.bLba48 ? "" : " 28-bit") << (d.bFailed ? " FAILED" : "");
        if (d.uiMountCount)
            out << " mounted " << d.uiMountCount << "x";
        out << "\n";
    }
    // The live map table is cut from the box's data area and decoded; only entries marked valid
    // are printed, each with its index in the table.
    const QByteArray live = st.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize);
    const QList<SimMapEntry> entries = SimCodec::DecodeMapTable(live);
    out << "Live map table:";
    int shown = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const SimMapEntry& e = entries[i];
        if (!e.bValid)
            continue;
        ++shown;
        out << "\n  entry " << i << ": volume " << e.iVolumeId << (e.bBypassed ? " bypass" : "")
            << " raid " << e.iRaidType << " units " << e.uiStartUnits << "-" << e.uiEndUnits << " parts";
        // Of the four parts, those with drive id 15 are left out, and each other part prints as
        // drive@start/s status.
        for (int p = 0; p < 4; ++p)
            if (e.aDriveId[p] != 15)
                out << " " << e.aDriveId[p] << "@" << e.aPartitionStart[p] << "/s" << e.aPartitionStatus[p];
    }
    out << (shown ? "\n" : " empty\n");
    // The raw bytes are compared, so any difference between the live table and the EEPROM copy is
    // reported, including differences in entries that are not valid.
    if (st.Eeprom0.mid(Sim::kEepromMapCopy1, Sim::kMapTableSize) != live)
        out << "Stored map table differs from the live one\n";
    QList<SimHotSpare> spares;
    // If the hot-spare bytes do not decode, no hot-spare line is printed at all.
    if (SimCodec::DecodeHotSpares(st.Eeprom0.mid(Sim::kEepromHotSpare, Sim::kHotSpareSize), spares)) {
        out << "Hot spares:";
        for (const SimHotSpare& s : spares)
            out << " drive " << s.iDriveId << " for volume " << s.iVolumeId << ";";
        out << (spares.isEmpty() ? " none\n" : "\n");
    }
    const QByteArray info = st.Eeprom0.mid(Sim::kEepromDriveInfo, Sim::kDriveInfoSize);
    for (int n = 0; n < Sim::kSlots; ++n) {
        // Each slot's expected drive is decoded from the EEPROM drive-info area; empty records are
        // skipped, and a record with a bad checksum is still printed, marked as such.
        const SimDriveInfo di = SimCodec::DecodeDriveInfo(info, n);
        if (!di.bEmpty)
            out << "Expected in slot " << n << ": '" << di.Serial << "' '" << di.Model << "'"
                << (di.bChecksumOk ? "" : " (bad checksum)") << "\n";
    }
    const SimCopy& c = st.Copy;
    out << "Copy: " << SimToolArgs::CopyStatusText(c.uiStatus);
    // The sectors left are worked out at the moment of printing rather than read from the file,
    // and only the first destination is shown.
    if (c.uiStatus != Sim::kCopyNone) {
        out << ", " << st.CopyRemaining(QDateTime::currentMSecsSinceEpoch()) << " of " << c.uiRequested
            << " sectors left, id " << c.uiCommandID << ", source " << c.iSourceDrive << "@" << c.uiSourceStart
            << ", destination " << c.aDestDrive[0] << "@" << c.aDestStart[0];
    }
    out << ", rate " << st.uiCopyRate << " sectors/s\n";
    const SimFaults& f = st.Faults;
    out << "Faults: open-fail " << f.uiOpenFailures << ", io-error " << f.uiIoErrorCountdown << ", short-read "
        << f.uiShortReads << ", zero-read " << f.uiZeroReads << ", stale-reply " << f.uiStaleReplies
        << ", ignore-cancel " << (f.bIgnoreCancel ? "on" : "off") << ", bad-environment "
        << (f.bBadEnvironment ? "on" : "off");
    // The kill-host countdown is printed only when it is non-zero.
    if (f.uiKillHostCountdown)
        out << ", kill-host " << f.uiKillHostCountdown;
    out << "\n";
    out << "Resets: " << st.uiResetCount << ", map applies: " << st.uiApplyCount << "\n";
}


/*
 * Turns one log entry into a line of text for a person. Which fields go into the line depends on
 * the entry's kind, and every line starts with the entry's sequence number, as in "#12 mount of
 * slot 2 (drive 7)".
 */
#include "SimEvent.h"

namespace {

// Names a half by its slot, the drive in that slot and its first sector, as in "slot 1 (drive 4)
// at 2048"; a copy's destination and its source are both named this way.
QString Half(int iSlot, quint32 uiDrive, quint64 uiStart)
{
    return QStringLiteral("slot %1 (drive %2) at %3").arg(iSlot).arg(uiDrive).arg(uiStart);
}

} // namespace

QString SimEvent::Text() const
{
    QString what;
    switch (uiKind) {
    case HostWrite:
        what = QStringLiteral("host write: %1 raised to g%2").arg(DataSet).arg(Content.uiGeneration);
        break;
    case HalfDegraded:
        what = QStringLiteral("half of %1 on %2 not written: broken in the map")
                   .arg(DataSet, Half(iSlot, uiDrive, uiStart));
        break;
    case CopyStarted:
        // A copy with a nonzero offset continues a stopped one: an offset of 500 reads "resumed at
        // +500".
        what = QStringLiteral("copy %1 onto %2, which held %3, from %4, which holds %5")
                   .arg(uiOffset ? QStringLiteral("resumed at +%1").arg(uiOffset) : QStringLiteral("started"),
                        Half(iSlot, uiDrive, uiStart), Content.Text(),
                        Half(iSourceSlot, uiSourceDrive, uiSourceStart), SourceContent.Text());
        break;
    case CopyEnded:
        what = QStringLiteral("copy onto %1 ended with code %2; it holds %3")
                   .arg(Half(iSlot, uiDrive, uiStart))
                   .arg(uiStatus)
                   .arg(Content.Text());
        break;
    case CopyOntoNewDrive:
        what = QStringLiteral("the running copy goes on onto %1, put there while it ran, which held %2")
                   .arg(Half(iSlot, uiDrive, uiStart), Content.Text());
        break;
    case Mounted:
        what = QStringLiteral("mount of slot %1 (drive %2)").arg(iSlot).arg(uiDrive);
        break;
    case DriveTableWritten:
        // Each serial is set in quotes: serials A and B give 'A' 'B', and an empty list gives ''.
        what = QStringLiteral("drive table written: '%1'").arg(Serials.join(QStringLiteral("' '")));
        break;
    case TransferFailed:
        what = QStringLiteral("an injected fault failed a transfer");
        break;
    case HostKilled:
        what = QStringLiteral("an injected fault killed the host process");
        break;
    default:
        // A kind outside the enum still gets a line, with its number.
        what = QStringLiteral("event of kind %1").arg(uiKind);
        break;
    }
    return QStringLiteral("#%1 %2").arg(uiSeq).arg(what);
}

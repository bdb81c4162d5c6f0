#ifndef SIMBOXSTATE_H
#define SIMBOXSTATE_H

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QString>

#include "SimConstants.h"
#include "SimDataSet.h"
#include "SimEvent.h"
#include "SimExtent.h"

// One drive in a slot of a simulated box.
struct SimDrive
{
    bool bPresent = false;
    bool bFailed = false;     // plugged in, seen by the chip, but not ready
    bool bLba48 = true;       // reports 48-bit addressing in its IDENTIFY data
    QString Serial;
    QString Model;
    quint64 uiCapacity = 0;   // sectors
    quint32 uiMountCount = 0; // mount commands the chip received for the slot

    // The drive itself, wherever it goes: a number unique among the drives
    // of the box folder (0 for one made without it), whether its IDENTIFY
    // data gives no serial number, and what its partitions' stretches hold.
    quint32 uiId = 0;
    bool bNoSerial = false;
    QList<SimExtent> Extents;

    // The serial number its IDENTIFY data gives.
    QString ReportedSerial() const { return bNoSerial ? QString() : Serial; }
};

// The chip's one copy job. While running, the remaining count falls by
// uiRate sectors per second of wall-clock time from iStartedMs on.
struct SimCopy
{
    quint8 uiStatus = Sim::kCopyNone;
    quint8 uiCommandID = 0;
    quint64 uiRequested = 0;
    quint64 uiRemaining = 0;  // at iStartedMs (frozen once the copy ends)
    qint64 iStartedMs = 0;
    int iSourceDrive = -1;
    quint64 uiSourceStart = 0;
    int aDestDrive[4] = {-1, -1, -1, -1};
    quint64 aDestStart[4] = {0, 0, 0, 0};
    // The first sectors of the stretches copied (the starts above less the
    // sectors a resumed copy had done before).
    quint64 uiSourceExtent = 0;
    quint64 aDestExtent[4] = {0, 0, 0, 0};
};

// Faults injected by the box tool or a test; each count is used up one
// occurrence at a time.
struct SimFaults
{
    quint32 uiOpenFailures = 0;      // host opens that fail
    quint32 uiIoErrorCountdown = 0;  // the k-th command-sector transfer fails
    quint32 uiShortReads = 0;        // command-sector reads that deliver 200 bytes
    quint32 uiZeroReads = 0;         // command-sector reads that deliver nothing
    quint32 uiStaleReplies = 0;      // replies that repeat the previous one
    bool bIgnoreCancel = false;      // a cancel leaves the copy running
    bool bBadEnvironment = false;    // environment replies marked invalid
    quint32 uiKillHostCountdown = 0; // the k-th transfer kills the process that makes it
};

// Everything a simulated box remembers; stored in the box file.
struct SimBoxState
{
    SimBoxState();

    qint64 iCommandOffset = Sim::kNormalOffset;
    quint8 uiRevision = 31;
    QByteArray Eeprom0;
    QByteArray Eeprom1;
    QByteArray Data;
    QByteArray Scp;
    SimDrive aDrives[Sim::kSlots];
    qint8 iTemperatureRaw = 47;    // chip units: degrees are raw x 0.85
    quint8 uiSystemFan = 120;      // below 226 is good
    quint8 uiSupplyFan = 100;      // below 170 is good
    bool bEnvironmentSetUp = false;
    quint8 uiSystemFanLimit = 0;
    quint8 uiSupplyFanLimit = 0;
    SimCopy Copy;
    quint64 uiCopyRate = 0;        // sectors per second; 0: only the tool moves it
    SimFaults Faults;
    quint32 uiResetCount = 0;
    quint32 uiApplyCount = 0;

    // What the drives hold (SimTruth keeps it): the data sets of the map's
    // pieces, and the log of what happened to them.
    QList<SimDataSet> DataSets;
    quint32 uiDataSetCount = 0;      // data sets made so far
    QList<SimEvent> Events;          // the latest kMaxEvents
    quint64 uiEventCount = 0;        // events logged so far
    static constexpr int kMaxEvents = 512;

    QByteArray Serialize() const;
    // Refuses anything that is not a complete state of this format; a box
    // of the first format (bWithData false) knows nothing of what its
    // drives hold.
    static bool Deserialize(const QByteArray& rBytes, SimBoxState& rState, QString& rError, bool bWithData = true);
    // A drive as the box file and the pool store it.
    static void WriteDrive(QDataStream& rStream, const SimDrive& rDrive);
    static void ReadDrive(QDataStream& rStream, SimDrive& rDrive);
    static void WriteDriveData(QDataStream& rStream, const SimDrive& rDrive);
    static void ReadDriveData(QDataStream& rStream, SimDrive& rDrive);

    // Adds the event to the log, numbered and stamped.
    void Log(SimEvent event, qint64 nowMs);

    QByteArray& Area(quint8 area, bool& bKnown);

    // Box serial number as the host will read it (EEPROM bank 0, 0xFFEC).
    QString SerialNumber() const;
    void SetSerialNumber(const QString& rSerial);
    // Firmware version of a bank as "major.minor" in hexadecimal.
    QString FirmwareVersion(int bank) const;
    void SetFirmwareVersion(int bank, quint16 major, quint16 minor);
    void FillFirmware(int bank, quint32 seed);

    // Copy state at the given time: a running copy advances, finishes, or
    // ends with an error when one of its drives went away or failed.
    // Returns true when the stored state changed.
    bool SettleCopy(qint64 nowMs);
    // Ends the running copy with the chip's status code (done leaves
    // nothing to copy), and what its destination holds follows.
    void EndCopy(quint8 uiStatus, qint64 nowMs);
    quint64 CopyRemaining(qint64 nowMs) const;
};

#endif

#ifndef MONITORRIG_H
#define MONITORRIG_H

// A real daemon on simulated boxes with what the monitor tests need around
// it: boxes with a SAFE (mirrored) volume over slots 0 and 1, the settings
// stored before the daemon starts, a client that waits for pushes, and the
// chip's own view of its map table.

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

#include "GiveUp.h"
#include "OxNotifyEvent.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"

class OxBox;
class OxConfigCmd;

class MonitorRig
{
public:
    struct Rule
    {
        int iEventType;
        QString Template;
        int iSchedule;
    };
    struct Mail
    {
        QString Server;
        int iPort = 25;
        QString From;
        QString To;
    };

    // Polling of 100 ms and a full snapshot every cycle.
    static QStringList FastOptions();
    // The monitor reads the boxes at start-up and then sleeps for the rest
    // of the test: what the daemon published stays as that reading found
    // it, and the chip sees no exchange the test does not cause.
    static QStringList StillOptions();
    // What a reading of box 0 is waited for by: a push or a configuration
    // read whose box 0 satisfies it.
    using BoxTest = std::function<bool(OxBox&)>;

    DaemonFixture& Daemon() { return TheDaemon; }
    BoxFixture& Boxes() { return TheDaemon.Boxes(); }
    DaemonClient& Client() { return *pClient; }
    QString Box(int n) { return TheDaemon.Boxes().Path(n); }

    // Box n with drives of the sizes and the volumes the layout makes on its
    // reading, written to its chip as an installed configuration.
    bool MakeBox(int n, const QString& rDrives, const std::function<bool(OxBox&)>& rLayout);
    // Box n with drives of the sizes and a SAFE volume over slots 0 and 1,
    // written to its chip as an installed configuration. With brokenStatus
    // 1 or 2 the chip's map then marks the half on drive 1 so.
    bool MakeMirroredBox(int n, const QString& rDrives = QStringLiteral("10G,10G,-,-,-"), int brokenStatus = 0);
    // Box n with drives of the sizes and two SAFE volumes: volume 0 of
    // firstUnits (units of 2^20 sectors) over slots 0 and 1, with its hot
    // spare in iSpare (-1: none), and volume 1 of secondUnits over slots 2
    // and 3.
    bool MakeTwoMirrors(int n, const QString& rDrives, quint64 firstUnits, quint64 secondUnits, int iSpare);
    // Rules that log a "Sent Email for" row (no mail goes out without
    // addresses) for each event, every time.
    static QList<Rule> EveryTime(const QList<int>& rEvents);
    // The rebuild policy, the notification program, the mail settings and
    // the rules, stored in the daemon's configuration database.
    bool StoreSettings(int policy, const QString& rProgram, const QList<Rule>& rRules, const Mail& rMail);
    bool StoreSettings(int policy, const QString& rProgram, const QList<Rule>& rRules);
    // Starts the daemon and connects a new client (also after a stop). Every
    // reading asks the chips for temperature and fans, so that a change
    // there shows at the next reading.
    bool Start(const QStringList& rOptions = FastOptions());

    // The next pushed snapshot whose first box satisfies the test, the
    // snapshots kept while waiting for mail reports first; null when none
    // came within the time.
    std::unique_ptr<OxConfigCmd> WaitForPush(const BoxTest& rTest, int timeoutMs = GiveUpMs(20000));
    // Reads the daemon's configuration (the snapshot of the monitor's latest
    // reading) until box 0 satisfies the test, then once more: the monitor
    // sends nothing of a reading before it has compared the one before, so
    // once the second answer is in, whatever it sent for earlier readings
    // has arrived ahead of it. Pushes that come meanwhile are kept; false
    // when the box did not come to satisfy the test within the time.
    bool WaitForReading(const BoxTest& rTest, int timeoutMs = GiveUpMs(20000));
    // The positive marker of "nothing more is pushed": box 0's temperature
    // goes one degree down, which is no change to the monitor, until a
    // reading shows it, then back until a reading shows that. True when no
    // snapshot was pushed by the comparisons of the readings up to the
    // first of them, nor kept from before (since the last one waited for).
    bool NoPushByNextReadings();
    // The temperature marker alone: true once readings that began after
    // the call have been compared (pushes kept meanwhile are not looked at).
    bool PassReadings();
    // The results of the mail reports pushed since the last call, once
    // there are at least the count or the time is up. Waiting for pushes
    // keeps the reports that arrive meanwhile, and waiting for reports keeps
    // the snapshots.
    QList<int> WaitForMailReports(int count, int timeoutMs);

    // "Sent Email for '<event text>': ..." rows of the events table.
    QStringList EventRows(int eventType) const;
    QStringList Rows(const QString& rStart) const;
    // Runs the box tool; true on success.
    bool Tool(const QStringList& rArguments);

    // The status the chip's live map table gives the first partition on the
    // drive (0 normal, 1 rebuilding, 3 broken); -1 when there is none.
    int ChipPartitionStatus(int n, int drive);
    // Waits until box 0's chip runs no copy and its map marks drive 1's
    // half broken, then checks that the next readings start no copy and
    // push nothing (NoPushByNextReadings): the copy starts so far
    // ("Partition Rebuild Start" rows), or -1 when a copy ran or started. A reading that catches a drive as it goes may see the
    // drive's end before its state, or its state half changed, and so try
    // it once more; after that nothing may start on it.
    int NoMoreStarts();
    // Every map the chip keeps, byte for byte: both stored copies and the
    // live one.
    QByteArray ChipMaps(int n);
    // The chip's live map as the box tool shows it, one entry after the
    // other: "0@0/s0 1@0/s3 | 2@0/s0 3@0/s0" (slot, unit and status of each
    // partition; s3 broken, s1 rebuilding).
    QString MapLine(int n);
    // The chip's map, its drive table and its copy, for a failure message.
    QString Described(int n);
    // Sets the chip's status of the first partition on the drive, with a
    // hardware layer of the test's own, as a chip whose drive went would
    // hold it (2 broken, 1 rebuilding): for a daemon whose monitor sleeps.
    bool SetChipStatus(int n, int drive, int status);
    // Takes the drive out of the slot and puts it into the other slot, of
    // the same box or of another (its serial number and model kept).
    bool MoveDrive(int fromBox, int fromSlot, int toBox, int toSlot);
    // The chip's copy job.
    quint8 ChipCopyStatus(int n);
    QString DriveSerial(int n, int slot);
    // The serial number the chip's drive table expects in the slot.
    QString ExpectedSerial(int n, int slot);
    // Puts the drive back into its slot as it was made (serial and model).
    bool PlugBack(int n, int slot, const QString& rSerial, const QString& rModel,
                  const QString& rSize = QStringLiteral("10G"));
    // Command-sector transfers of box n that the body causes, counted by
    // the simulator's fault countdown (set far ahead and read back).
    int TransfersOf(int n, const std::function<void()>& rBody);
    QString DriveModel(int n, int slot);
    QString BoxSerial(int n);

    // Sends the configuration command (a read, or an install with its box)
    // and returns the daemon's answer; pushes, which are of the same type
    // but carry no text, are kept. Null when none came within the time.
    std::unique_ptr<OxConfigCmd> AskConfig(OxConfigCmd& rRequest, int timeoutMs = GiveUpMs(30000));
    // Box 0 as the daemon reads it now; null when no answer came.
    std::unique_ptr<OxBox> ReadBox();
    // Waits until the daemon's configuration shows the box's slot holding
    // the drive (an empty serial: no drive).
    bool WaitForDriveIn(int box, int slot, const QString& rSerial);

private:

    DaemonFixture TheDaemon;
    // Keeps a mail report.
    void Keep(OxObject* pObject);
    QList<int> MailReports;
    std::deque<std::unique_ptr<OxConfigCmd>> KeptPushes;
    std::unique_ptr<DaemonClient> pClient = std::make_unique<DaemonClient>();
};

#endif

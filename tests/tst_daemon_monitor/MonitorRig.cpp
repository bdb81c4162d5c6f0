/*
 * Drives a daemon under test against simulated storage boxes. Helpers lay out boxes through the
 * hardware interface, write rebuild and mail settings into the daemon's database, start the daemon
 * and connect pClient, then read its answers or look straight at the simulator's chip state. Every
 * object read from pClient passes through Keep, which collects mail results in MailReports. State
 * pushes that arrive while a caller waits for something else are queued in KeptPushes, so
 * WaitForPush and NoPushByNextReadings still see them later. Start must run before any method that
 * uses pClient.
 */
#include "MonitorRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>

#include "ConfigDatabase.h"
#include "HardwareInterface.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxNotifyEvent.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "OxUnits.h"
#include "SimCodec.h"
#include "SimConstants.h"

namespace {

// Gives the first box of the system carried by a config command, or null when the command holds no
// OxSystem; the box count is not checked here.
OxBox* FirstBox(OxConfigCmd& rCommand)
{
    auto* pSystem = dynamic_cast<OxSystem*>(rCommand.GetObject());
    return pSystem ? pSystem->GetBoxAt(0) : nullptr;
}

} // namespace

// The polling time of 100 with no skipped cycles makes readings follow each other quickly;
// StillOptions below uses a far longer polling time instead.
QStringList MonitorRig::FastOptions()
{
    return {QStringLiteral("-polling-time"), QStringLiteral("100"), QStringLiteral("-num-skip-cycles"),
            QStringLiteral("0"), QStringLiteral("-num-devices-to-scan"), QStringLiteral("4")};
}

QStringList MonitorRig::StillOptions()
{
    return {QStringLiteral("-polling-time"), QStringLiteral("600000"), QStringLiteral("-num-devices-to-scan"),
            QStringLiteral("4")};
}

// Creates simulated box n, reads it back through a fresh HardwareInterface, lets rLayout change it
// and writes the configuration; the && chain stops at the first failure, so nothing is written
// when rLayout fails.
bool MonitorRig::MakeBox(int n, const QString& rDrives, const std::function<bool(OxBox&)>& rLayout)
{
    if (!Boxes().Create(n, {QStringLiteral("--drives"), rDrives}))
        return false;
    HardwareInterface hw;
    if (!hw.Open(n, false))
        return false;
    std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
    return pBox && rLayout(*pBox) && hw.WriteConfiguration(pBox.get(), false);
}

bool MonitorRig::MakeMirroredBox(int n, const QString& rDrives, int brokenStatus)
{
    const bool bMade = MakeBox(n, rDrives, [](OxBox& rBox) {
        OxPolicy policy;
        QString message;
        if (policy.CreateConfiguration(&rBox, OxPolicy::VolumeSafe, message))
            return true;
        qWarning("no SAFE box: %s", qPrintable(message));
        return false;
    });
    // A brokenStatus of zero leaves the mirror intact; otherwise the written box is reopened and
    // only its map table is rewritten with the status on drive 1's first partition.
    if (!bMade || brokenStatus == 0)
        return bMade;
    HardwareInterface hw;
    if (!hw.Open(n, false))
        return false;
    std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
    OxPhysPartition* pHalf = pBox ? pBox->GetDrive(1)->GetPartitionAt(0) : nullptr;
    if (!pHalf)
        return false;
    pHalf->SetStatus(brokenStatus);
    return hw.WriteMapTable(pBox.get());
}

bool MonitorRig::MakeTwoMirrors(int n, const QString& rDrives, quint64 firstUnits, quint64 secondUnits, int iSpare)
{
    // Each DriveSizes array sets a size per slot: firstUnits 2 gives slots 0 and 1 two
    // OX_LAYOUT_UNITs each, secondUnits goes to slots 2 and 3. Only the first mirror gets iSpare,
    // and the second is not tried when the first fails.
    return MakeBox(n, rDrives, [=](OxBox& rBox) {
        OxPolicy policy;
        QString message;
        OxPolicy::DriveSizes first{};
        first[0] = first[1] = firstUnits * OX_LAYOUT_UNIT;
        OxPolicy::DriveSizes second{};
        second[2] = second[3] = secondUnits * OX_LAYOUT_UNIT;
        if (policy.CreateSafeVolume(rBox, message, first, iSpare, -1)
            && policy.CreateSafeVolume(rBox, message, second, -1, -1))
            return true;
        qWarning("no two mirrors: %s", qPrintable(message));
        return false;
    });
}

// One rule per listed event, all with the same template and schedule; repeated events give
// repeated rules, and an empty list gives none.
QList<MonitorRig::Rule> MonitorRig::EveryTime(const QList<int>& rEvents)
{
    QList<Rule> rules;
    for (int event : rEvents)
        rules.append({event, QStringLiteral("event $B"), ScheduleEveryTime});
    return rules;
}

bool MonitorRig::StoreSettings(int policy, const QString& rProgram, const QList<Rule>& rRules, const Mail& rMail)
{
    // The database lies in the daemon's working directory, under the name
    // the daemon opens.
    const QString oldDir = QDir::currentPath();
    if (!QDir::setCurrent(TheDaemon.Dir()))
        return false;
    // Each call gets its own database name, e.g. monitor-rig-0 then monitor-rig-1, and the atomic
    // keeps concurrent calls from drawing the same number.
    static std::atomic<int> counter{0};
    bool bStored = false;
    {
        // The database and command live in this block so they are destroyed before the working
        // directory is restored below.
        std::unique_ptr<OxDatabase> pDB =
            OpenConfigDatabase(QStringLiteral("monitor-rig-%1").arg(counter++));
        if (pDB) {
            OxEmailNotifyCmd command;
            command.SetSMTPServer(rMail.Server);
            command.SetSMTPPort(uint(rMail.iPort));
            command.SetFromAddress(rMail.From);
            command.SetToAddress(rMail.To);
            for (const Rule& rRule : rRules)
                command.AddEvent(new OxNotifyEvent(rRule.iEventType, rRule.Template, rRule.iSchedule));
            // Mail settings are only written once the rebuild policy was written.
            bStored = WriteRebuildPolicy(pDB.get(), policy, rProgram) && WriteEmailSettings(pDB.get(), command);
        }
    }
    // Restored on failure as well, so later relative paths still resolve from the test's own
    // directory.
    QDir::setCurrent(oldDir);
    return bStored;
}

bool MonitorRig::StoreSettings(int policy, const QString& rProgram, const QList<Rule>& rRules)
{
    return StoreSettings(policy, rProgram, rRules, Mail());
}

// Both environment entries are set before Start so the launched daemon gets them; each Start
// replaces pClient and connects it to the port the daemon reports.
bool MonitorRig::Start(const QStringList& rOptions)
{
    TheDaemon.Environment().insert(QStringLiteral("QUENVAR_CHIP_RESTART_MS"), QStringLiteral("0"));
    TheDaemon.Environment().insert(QStringLiteral("QUENVAR_ENVIRONMENT_EVERY"), QStringLiteral("1"));
    if (!TheDaemon.Start(rOptions))
        return false;
    pClient = std::make_unique<DaemonClient>();
    return pClient->Connect(TheDaemon.Port());
}

// Drains KeptPushes in arrival order first, and kept pushes that fail rTest are dropped for good.
// Then fresh objects are read until the timeout; config commands that fail the test are discarded,
// not kept.
std::unique_ptr<OxConfigCmd> MonitorRig::WaitForPush(const BoxTest& rTest, int timeoutMs)
{
    auto holds = [&rTest](OxConfigCmd& rCommand) {
        OxBox* pBox = FirstBox(rCommand);
        return pBox && rTest(*pBox);
    };
    while (!KeptPushes.empty()) {
        std::unique_ptr<OxConfigCmd> pKept = std::move(KeptPushes.front());
        KeptPushes.pop_front();
        if (holds(*pKept))
            return pKept;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // The remaining time is clamped to at least 1 ms, e.g. 999 ms elapsed of 1000 still passes
        // 1, so Next never gets zero or a negative wait.
        std::unique_ptr<OxObject> pObject = pClient->Next(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
        Keep(pObject.get());
        auto* pCommand = dynamic_cast<OxConfigCmd*>(pObject.get());
        if (!pCommand)
            continue;
        if (holds(*pCommand)) {
            // Ownership moves from pObject to the returned pointer, so the command is deleted only
            // once.
            pObject.release();
            return std::unique_ptr<OxConfigCmd>(pCommand);
        }
    }
    return nullptr;
}

// Returns a clone because the box belongs to pRead, which is destroyed on return; null when there
// is no answer or no box.
std::unique_ptr<OxBox> MonitorRig::ReadBox()
{
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = AskConfig(read);
    auto* pSystem = pRead ? dynamic_cast<OxSystem*>(pRead->GetObject()) : nullptr;
    return std::unique_ptr<OxBox>(pSystem && pSystem->GetNumBoxes() ? pSystem->GetBoxAt(0)->Clone() : nullptr);
}

// Asks every 50 ms for up to GiveUpMs(20000). An empty rSerial means waiting for the slot to show
// no plugged drive. The box is found by serial, not by index.
bool MonitorRig::WaitForDriveIn(int box, int slot, const QString& rSerial)
{
    QElapsedTimer timer;
    timer.start();
    OxConfigCmd read;
    while (timer.elapsed() < GiveUpMs(20000)) {
        std::unique_ptr<OxConfigCmd> pAnswer = AskConfig(read);
        auto* pSystem = pAnswer ? dynamic_cast<OxSystem*>(pAnswer->GetObject()) : nullptr;
        OxBox* pBox = pSystem ? pSystem->FindBox(BoxSerial(box)) : nullptr;
        const OxPhysDrive* pDrive = pBox ? pBox->GetDrive(slot) : nullptr;
        if (pDrive && (rSerial.isEmpty() ? !pDrive->IsPluggedIn() : pDrive->GetSerialNumber() == rSerial))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// Sends rRequest and returns the first config command that is not a state push. Pushes read
// meanwhile are queued in KeptPushes in order; other objects only pass through Keep. Gives null on
// a failed send, a timeout or a lost connection.
std::unique_ptr<OxConfigCmd> MonitorRig::AskConfig(OxConfigCmd& rRequest, int timeoutMs)
{
    if (!pClient->Send(rRequest))
        return nullptr;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && pClient->IsConnected()) {
        std::unique_ptr<OxObject> pObject = pClient->Next(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
        Keep(pObject.get());
        if (!dynamic_cast<OxConfigCmd*>(pObject.get()))
            continue;
        // The dynamic_cast above already settled the type; this line only takes ownership.
        std::unique_ptr<OxConfigCmd> pCommand(static_cast<OxConfigCmd*>(pObject.release()));
        if (!DaemonClient::IsStatePush(*pCommand))
            return pCommand;
        KeptPushes.push_back(std::move(pCommand));
    }
    return nullptr;
}

// Asks repeatedly until the first box passes rTest, waiting 10 ms between asks. A match is still
// accepted after the time is up, but a miss after it ends with false.
bool MonitorRig::WaitForReading(const BoxTest& rTest, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    OxConfigCmd read;
    for (;;) {
        std::unique_ptr<OxConfigCmd> pAnswer = AskConfig(read, int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
        if (!pAnswer) {
            qWarning("WaitForReading: no answer after %lld ms (%s)", timer.elapsed(),
                     qPrintable(pClient->ErrorText()));
            return false;
        }
        OxBox* pBox = FirstBox(*pAnswer);
        if (pBox && rTest(*pBox))
            break;
        if (timer.elapsed() >= timeoutMs)
            return false;
        // The next reading is a polling time away.
        QTest::qWait(10);
    }
    // After a match, one more answer must come within the remaining time for the result to be
    // true.
    return AskConfig(read, int(qMax<qint64>(1, timeoutMs - timer.elapsed()))) != nullptr;
}

// KeptPushes may also hold pushes from before this call, which make the result false too.
bool MonitorRig::NoPushByNextReadings()
{
    return PassReadings() && KeptPushes.empty();
}

// Moves the simulated temperature one degree down and back, e.g. 40 to 39 then 40, waiting each
// time until the daemon reports it. This makes the daemon take at least two new readings, and the
// box ends at its starting temperature.
bool MonitorRig::PassReadings()
{
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pAnswer = AskConfig(read);
    OxBox* pBox = pAnswer ? FirstBox(*pAnswer) : nullptr;
    if (!pBox) {
        qWarning("PassReadings: %s", pAnswer ? "the daemon's answer holds no box" : "no answer from the daemon");
        return false;
    }
    const int temperature = pBox->GetTemperature();
    for (int degrees : {temperature - 1, temperature}) {
        if (!Tool({QStringLiteral("temperature"), Box(0), QString::number(degrees)}))
            return false;
        if (!WaitForReading([degrees](OxBox& rBox) { return rBox.GetTemperature() == degrees; })) {
            qWarning("PassReadings: no reading of %d degrees", degrees);
            return false;
        }
    }
    return true;
}

void MonitorRig::Keep(OxObject* pObject)
{
    // Only mail status results are recorded; the object stays owned by the caller.
    if (auto* pStatus = dynamic_cast<OxEmailStatusCmd*>(pObject))
        MailReports.append(int(pStatus->GetResult()));
}

// Reads until count reports are collected or time runs out; every config command seen meanwhile
// goes to KeptPushes. Returns all collected reports, which can be more or fewer than count, and
// the swap empties MailReports.
QList<int> MonitorRig::WaitForMailReports(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (MailReports.size() < count && timer.elapsed() < timeoutMs) {
        std::unique_ptr<OxObject> pObject = pClient->Next(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
        Keep(pObject.get());
        if (dynamic_cast<OxConfigCmd*>(pObject.get()))
            KeptPushes.emplace_back(static_cast<OxConfigCmd*>(pObject.release()));
    }
    QList<int> reports;
    reports.swap(MailReports);
    return reports;
}

QStringList MonitorRig::EventRows(int eventType) const
{
    return Rows(QStringLiteral("Sent Email for '") + NotifyEventText(eventType) + QStringLiteral("': "));
}

QStringList MonitorRig::Rows(const QString& rStart) const
{
    QStringList rows;
    for (const QString& rMessage : TheDaemon.EventMessages())
        if (rMessage.startsWith(rStart))
            rows.append(rMessage);
    return rows;
}

// A tool run counts as success only with exit code zero.
bool MonitorRig::Tool(const QStringList& rArguments)
{
    return Boxes().Tool(rArguments) == 0;
}

// Decodes the live map table from the simulator data and skips invalid or bypassed entries.
// Returns the status at the first of the four positions whose drive id equals drive, or -1 when
// none does.
int MonitorRig::ChipPartitionStatus(int n, int drive)
{
    const SimBoxState st = Boxes().State(n);
    for (const SimMapEntry& rEntry : SimCodec::DecodeMapTable(st.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize))) {
        if (!rEntry.bValid || rEntry.bBypassed)
            continue;
        for (int p = 0; p < 4; ++p)
            if (rEntry.aDriveId[p] == drive)
                return rEntry.aPartitionStatus[p];
    }
    return -1;
}

QByteArray MonitorRig::ChipMaps(int n)
{
    const SimBoxState st = Boxes().State(n);
    // Raw bytes of the EEPROM map copy, from kEepromMapCopy1 up to kEepromSerial, followed by the
    // live map, for comparing whole map contents.
    return st.Eeprom0.mid(Sim::kEepromMapCopy1, Sim::kEepromSerial - Sim::kEepromMapCopy1)
           + st.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize);
}

// One group per valid entry, joined by " | ". Each drive position is written as
// drive@start/sstatus, e.g. 0@2048/s1, and positions with drive id 15 are left out.
QString MonitorRig::MapLine(int n)
{
    const SimBoxState st = Boxes().State(n);
    QStringList entries;
    for (const SimMapEntry& rEntry : SimCodec::DecodeMapTable(st.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize))) {
        if (!rEntry.bValid)
            continue;
        QStringList parts;
        for (int p = 0; p < 4; ++p)
            if (rEntry.aDriveId[p] != 15)
                parts << QStringLiteral("%1@%2/s%3").arg(rEntry.aDriveId[p]).arg(rEntry.aPartitionStart[p])
                             .arg(rEntry.aPartitionStatus[p]);
        entries << parts.join(QLatin1Char(' '));
    }
    return entries.join(QStringLiteral(" | "));
}

// For each slot, shows the serial in the slot, or '-' when it is empty, beside the serial recorded
// in EEPROM; copy progress is computed for the current time.
QString MonitorRig::Described(int n)
{
    const SimBoxState st = Boxes().State(n);
    QStringList expected;
    for (int slot = 0; slot < Sim::kSlots; ++slot)
        expected << QStringLiteral("%1:'%2'/'%3'").arg(slot).arg(st.aDrives[slot].bPresent ? st.aDrives[slot].Serial
                                                                                         : QStringLiteral("-"),
                                                              ExpectedSerial(n, slot));
    return QStringLiteral("map %1; drives (in slot / expected) %2; copy status %3 from %4 onto %5, %6 of %7 left")
        .arg(MapLine(n), expected.join(QLatin1Char(' ')))
        .arg(st.Copy.uiStatus)
        .arg(st.Copy.iSourceDrive)
        .arg(st.Copy.aDestDrive[0])
        .arg(st.CopyRemaining(QDateTime::currentMSecsSinceEpoch()))
        .arg(st.Copy.uiRequested);
}

bool MonitorRig::SetChipStatus(int n, int drive, int status)
{
    HardwareInterface hw;
    if (!hw.Open(n, false))
        return false;
    std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
    OxPhysDrive* pDrive = pBox ? pBox->GetDrive(drive) : nullptr;
    // Unlike MakeMirroredBox, this works for any drive and checks that the drive has a partition
    // before setting its status.
    OxPhysPartition* pHalf = pDrive && pDrive->GetNumPartitions() > 0 ? pDrive->GetPartitionAt(0) : nullptr;
    if (!pHalf)
        return false;
    pHalf->SetStatus(status);
    return hw.WriteMapTable(pBox.get());
}

bool MonitorRig::MoveDrive(int fromBox, int fromSlot, int toBox, int toSlot)
{
    // Serial, model and capacity are read before the unplug; plug is not tried when unplug fails,
    // and a failed plug leaves the drive unplugged.
    const QString serial = DriveSerial(fromBox, fromSlot);
    const QString model = DriveModel(fromBox, fromSlot);
    const quint64 sectors = Boxes().State(fromBox).aDrives[fromSlot].uiCapacity;
    return Tool({QStringLiteral("unplug"), Box(fromBox), QString::number(fromSlot)})
           && Tool({QStringLiteral("plug"), Box(toBox), QString::number(toSlot), QString::number(sectors),
                    QStringLiteral("--serial"), serial, QStringLiteral("--model"), model});
}

quint8 MonitorRig::ChipCopyStatus(int n)
{
    return Boxes().State(n).Copy.uiStatus;
}

QString MonitorRig::DriveSerial(int n, int slot)
{
    return Boxes().State(n).aDrives[slot].Serial;
}

// The serial recorded in EEPROM drive info for the slot, which can differ from the drive actually
// in it.
QString MonitorRig::ExpectedSerial(int n, int slot)
{
    const SimBoxState st = Boxes().State(n);
    return SimCodec::DecodeDriveInfo(st.Eeprom0.mid(Sim::kEepromDriveInfo, Sim::kDriveInfoSize), slot).Serial;
}

bool MonitorRig::PlugBack(int n, int slot, const QString& rSerial, const QString& rModel, const QString& rSize)
{
    return Tool({QStringLiteral("plug"), Box(n), QString::number(slot), rSize, QStringLiteral("--serial"), rSerial,
                 QStringLiteral("--model"), rModel});
}

// Counts transfers by arming an io-error fault 1000000 steps ahead and running rBody, then reading
// the countdown left; a countdown of 999970 gives 30. Gives -1 when either tool call fails.
int MonitorRig::TransfersOf(int n, const std::function<void()>& rBody)
{
    constexpr int kFarAhead = 1000000;
    if (!Tool({QStringLiteral("fault"), Box(n), QStringLiteral("io-error"), QString::number(kFarAhead)}))
        return -1;
    rBody();
    const int left = int(Boxes().State(n).Faults.uiIoErrorCountdown);
    if (!Tool({QStringLiteral("fault"), Box(n), QStringLiteral("clear")}))
        return -1;
    return kFarAhead - left;
}

QString MonitorRig::DriveModel(int n, int slot)
{
    return Boxes().State(n).aDrives[slot].Model;
}

QString MonitorRig::BoxSerial(int n)
{
    return Boxes().State(n).SerialNumber();
}

// Waits for box 0's copy to stop and for drive 1's partition status to read 3, then counts
// rebuild-start rows. It returns that count only when two further readings bring no push, no new
// start row and no running copy; otherwise it returns -1.
int MonitorRig::NoMoreStarts()
{
    if (!QTest::qWaitFor([&]() { return ChipCopyStatus(0) != Sim::kCopyRunning && ChipPartitionStatus(0, 1) == 3; },
                         GiveUpMs(20000)))
        return -1;
    const int starts = int(EventRows(EventPartitionRebuildStart).size());
    if (!NoPushByNextReadings() || int(EventRows(EventPartitionRebuildStart).size()) != starts || ChipCopyStatus(0) == Sim::kCopyRunning)
        return -1;
    return starts;
}

#ifndef OXDAEMON_H
#define OXDAEMON_H

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "OxBoxKeeper.h"
#include "OxCommand.h"
#include "OxMonitorService.h"
#include "OxService.h"
#include "OxSystem.h"

class OxBlob;
class OxBox;
class OxDatabase;
class OxEmailNotifyCmd;
class OxEventLog;
class OxMonitor;
class OxObject;
class OxPhysDrive;
class OxPhysPartition;
class OxServer;
class OxSystem;
class OxTestEmailCmd;

// The daemon: the service whose body opens the databases, has the boxes
// found, starts the monitor and serves clients; it holds the settings and
// the databases, and owns the keeper of the boxes (OxBoxKeeper), which owns
// the device list and makes every write to a chip. The device operations
// the server-side commands call on the daemon are the keeper's, handed on;
// the monitor is handed the keeper itself when it is made. Exactly one
// exists, made by main.
//
// Threads: the body's thread is the main thread (event loop, server, every
// client command); the monitor thread polls.
//
// Locks: the keeper's (the device list, the snapshot); and SettingsMutex,
// which guards the rebuild policy and the notification program, which the
// main thread changes while the monitor reads them.
class OxDaemon : public OxService
{
public:
    using DriveOutcome = OxBoxKeeper::DriveOutcome;

    // Device numbers 0 to this value - 1 at most are probed.
    static constexpr quint32 MaxNumDevicesToScan = OxBoxKeeper::MaxNumDevicesToScan;
    // The exit status of a start that failed on something that may pass (a
    // database another program holds locked): the service unit starts the
    // daemon again after a pause. The stop a client asks for ends with 255,
    // which the unit leaves stopped.
    static constexpr int StartRetryStatus = 75;

    OxDaemon();
    ~OxDaemon() override;

    // The keeper of the boxes: the device list, the snapshot, and every
    // write to a chip.
    OxBoxKeeper& Boxes() { return *pBoxes; }

    // The snapshot (every box the open devices lead to). A copy belongs to
    // the caller; null when the last snapshot found no box.
    std::unique_ptr<OxSystem> GetSystemSnapshot() { return pBoxes->GetSystemSnapshot(); }
    // The XML of the snapshot, written once when it was published.
    QString GetSystemSnapshotXML() { return pBoxes->GetSystemSnapshotXML(); }
    // Reads every box again and publishes the result (OxBoxKeeper), logging
    // through the given connection or the main thread's.
    std::unique_ptr<OxSystem> UpdateSystemSnapshot(OxDatabase* pEventsConnection, bool bLock)
    {
        return pBoxes->UpdateSystemSnapshot(pEventsConnection, bLock);
    }
    std::unique_ptr<OxSystem> UpdateSystemSnapshot(bool bLock)
    {
        return pBoxes->UpdateSystemSnapshot(pEventsDB.get(), bLock);
    }
    // Writes a configuration sent by a client (OxBoxKeeper).
    bool InstallConfiguration(OxObject* pObject, QString* pRefusal = nullptr)
    {
        return pBoxes->InstallConfiguration(pObject, pRefusal);
    }
    bool InstallBoxConfiguration(OxBox* pBox, QString* pRefusal = nullptr)
    {
        return pBoxes->InstallBoxConfiguration(pBox, pRefusal);
    }
    bool InstallSystemConfiguration(OxSystem* pSystem, QString* pRefusal = nullptr)
    {
        return pBoxes->InstallSystemConfiguration(pSystem, pRefusal);
    }
    std::unique_ptr<OxSystem> GetMicrocodeVersions() { return pBoxes->GetMicrocodeVersions(); }
    bool InstallMicrocode(OxBlob* pImage, const OxSystem* pSystem, int bank, QStringList* pFailedSerials = nullptr)
    {
        return pBoxes->InstallMicrocode(pImage, pSystem, bank, pFailedSerials);
    }
    bool InstallMicrocode(const QByteArray& rImage, const QString& rBoxSerialNumber, int bank)
    {
        return pBoxes->InstallMicrocode(rImage, rBoxSerialNumber, bank);
    }
    QString GetConfigChangedBoxSerial() { return pBoxes->GetConfigChangedBoxSerial(); }
    void SetConfigChangedBoxSerial(const QString& rSerial) { pBoxes->SetConfigChangedBoxSerial(rSerial); }
    void ClearConfigChangedBoxSerial() { pBoxes->ClearConfigChangedBoxSerial(); }
    bool GetAllBoxesConfigChanged() { return pBoxes->GetAllBoxesConfigChanged(); }
    void SetAllBoxesConfigChanged(bool bValue) { pBoxes->SetAllBoxesConfigChanged(bValue); }

    // The accessors of the daemon's settings.
    // The stored password (the built-in one, with *pBuiltIn set, while none
    // is stored), read through the main thread's configuration connection,
    // which is opened anew once when the read fails: 1, or -1 when it cannot
    // be read. A client's password is checked against it only through the
    // daemon's server (OxDaemonServer::CheckPassword), which slows down
    // guessing and hashes off the serving thread. The reopening never makes
    // a file, and a database that cannot be read or has lost its settings
    // table fails (with the reason in pReason, also logged as an error): the
    // built-in password applies only where no password was ever stored. A
    // database that reads again after a failure at the start gives its
    // settings then.
    int LookUpPassword(QString& rStored, bool* pBuiltIn = nullptr, QString* pReason = nullptr);
    virtual bool SetPassword(const QString& rText);
    // A changed policy or program is stored with the other; false when the
    // store failed, and the daemon then keeps the value it had.
    virtual int GetRebuildPolicy();
    virtual bool SetRebuildPolicy(int policy);
    virtual QString GetNotifyProgram();
    virtual bool SetNotifyProgram(const QString& rProgram);
    // The rebuild operations (queue a partition, rebuild or mount a drive of
    // a box named by its serial), the keeper's.
    bool AddToRebuildQueue(OxPhysPartition* pPartition) { return pBoxes->AddToRebuildQueue(pPartition); }
    DriveOutcome RebuildDrive(const QString& rBoxSerialNumber, quint32 uiDriveId)
    {
        return pBoxes->RebuildDrive(rBoxSerialNumber, uiDriveId);
    }
    // Posts a test mail with the command's settings (not the stored ones);
    // false with the reason in rError when its From or To address is empty.
    virtual bool SendTestEmail(OxTestEmailCmd* pCommand, QString& rError);
    virtual bool GetEmailSettings(OxEmailNotifyCmd* pCommand);
    virtual bool SetEmailSettings(OxEmailNotifyCmd* pCommand);
    // The device list's operations, the keeper's (OxBoxKeeper); those that
    // log do so through the main thread's events connection.
    std::unique_ptr<OxSystem> ScanForDevices(bool bEmpty, bool bLock) { return pBoxes->ScanForDevices(bEmpty, bLock); }
    int RemoveDevice(const QString& rSerial, bool bLock) { return pBoxes->RemoveDevice(rSerial, bLock); }
    void CloseAllDevices(bool bLock) { pBoxes->CloseAllDevices(pEventsDB.get(), bLock); }
    bool GetFullClose() { return pBoxes->GetFullClose(); }
    void SetFullClose(bool bValue) { pBoxes->SetFullClose(bValue); }
    bool MountNewDrive(OxPhysDrive* pDrive) { return pBoxes->MountNewDrive(pDrive); }
    DriveOutcome MountDrive(const QString& rBoxSerialNumber, quint32 uiDriveId)
    {
        return pBoxes->MountDrive(rBoxSerialNumber, uiDriveId);
    }
    // The newest rows of the event log; the caller owns it; null without
    // rows or database.
    virtual OxEventLog* GetEventLog();
    // Why the settings database is not in use (it could not be read, or
    // has lost its settings table: the defaults are in force and every
    // password check fails); empty while it is. Every configuration a
    // client gets carries it. Any thread.
    QString GetSettingsProblem() const;
    // Why the last change of a setting (the password, the rebuild policy,
    // the notification program, the e-mail settings) was not stored, as
    // the system's log has it; main thread.
    QString GetStoreFailure() const { return StoreFailure; }
    quint32 GetNumDevicesToScan() { return pBoxes->GetNumDevicesToScan(); }
    // Taken only when it is 280 or less.
    void SetNumDevicesToScan(quint32 uiNumDevices) { pBoxes->SetNumDevicesToScan(uiNumDevices); }
    // The caller holds the device list.
    void CheckForFailedDevice() { pBoxes->CheckForFailedDevice(pEventsDB.get()); }
    int ScanForNewDevices() { return pBoxes->ScanForNewDevices(nullptr); }
    bool WriteMapTable(OxPhysDrive* pDrive) { return pBoxes->WriteMapTable(pDrive); }
    std::shared_ptr<HardwareInterface> FindDevice(quint32 uiBoxId) { return pBoxes->FindDevice(uiBoxId); }
    std::shared_ptr<HardwareInterface> FindDeviceForPartition(OxPhysPartition* pPartition)
    {
        return pBoxes->FindDeviceForPartition(pPartition);
    }
    QByteArray ReadDeviceMemory(const QString& rBoxSerial, int area, int address, quint32 length)
    {
        return pBoxes->ReadDeviceMemory(rBoxSerial, area, address, length);
    }
    bool WriteDeviceMemory(const QString& rBoxSerial, int area, int address, quint32 length, const QByteArray& rBytes)
    {
        return pBoxes->WriteDeviceMemory(rBoxSerial, area, address, length, rBytes);
    }

    // Why events are not being recorded now: the monitor is not running,
    // its events connection is not open, or rows wait in memory for the
    // events file; empty while every event reaches the file. Clients read
    // it in every configuration they get.
    QString GetEventsNotRecorded() const;

    // What a monitor is handed besides the keeper: the settings it reads,
    // the main thread's connections and the server, each asked for when
    // used.
    OxMonitorService MonitorService();

    // The events connection of the main thread (null before the body opened
    // it).
    OxDatabase* GetEventsDB() const { return pEventsDB.get(); }
    OxDatabase* GetConfigDB() const { return pConfigDB.get(); }

protected:
    // The names of the main thread's two connections.
    static inline const QString EventsConnectionName = QStringLiteral("daemon-events");
    static inline const QString ConfigConnectionName = QStringLiteral("daemon-config");

    int run(int& argc, char** argv) override;
    void pause() override;
    void resume() override;
    // The boxes go before the PID file, as on a stop.
    void ReleaseAtExit() override;

    // Creates the monitor with the options' polling values and starts it;
    // the server must exist, since the monitor hands it its pushes and mails.
    void StartMonitor(int iPollingTime, int iSkipCycles);
    // Stops and joins the monitor thread. Called when the event loop has
    // ended, before anything the monitor uses (the device list, the
    // snapshot, the server) goes away. A cycle in progress ends at its next
    // step and a sleep at once, so this takes well under a second unless a
    // chip exchange is under way.
    void StopMonitor();

    // Written to syslog at start-up while a client can authorise itself with
    // the default password; a configuration database that has lost its
    // password is reported as an error instead.
    void WarnIfDefaultPassword();
    // A configuration database that cannot be trusted with the password
    // (or is locked by another program): the text, which a refused password
    // check gives and every configuration sent carries (GetSettingsProblem).
    // It goes to the system's log at error priority and to the event log
    // once per cause: again only when the cause changes or after the file
    // was sound (ConfigSound).
    QString ReportConfigDamage(const QString& rDamage);
    // The password was read from the file: its settings are taken if they
    // were not, and no damage is reported any more.
    void ConfigSound();
    // Takes the rebuild policy, the notification program and the copy
    // records from a sound settings database; otherwise the defaults stay
    // in force, and the copy records are kept in memory only.
    void LoadSettings();
    // A change of a setting that the database did not take: the reason
    // (the database's own words, or that it is read-only) is logged at
    // error priority and kept for the answer (GetStoreFailure). Returns
    // false, for the caller's result.
    bool StoreFailed(const QString& rWhat);
    // Puts a setting of the rebuild policy's row (the policy or the
    // notification program) in force and stores the row; one the database
    // did not take is taken back (unless another came since), so that what
    // is in force is what the next start reads.
    template <typename T>
    bool StorePolicyRow(T& rSetting, const T& value, const QString& rWhat);

    // The monitor thread, created by run and stopped by StopMonitor.
    std::unique_ptr<OxMonitor> pMonitor;
    // "daemon-events" and "daemon-config", the main thread's connections.
    std::unique_ptr<OxDatabase> pEventsDB;
    std::unique_ptr<OxDatabase> pConfigDB;
    mutable QMutex SettingsMutex;
    OxCommand::RebuildPolicy RebuildPolicy = OxCommand::RebuildOnlyIfNeeded;
    QString NotifyProgram;
    // Under SettingsMutex: GetSettingsProblem's text.
    QString SettingsProblem;
    // The stored settings were read (LoadSettings); main thread.
    bool bSettingsLoaded = false;
    // The cause of the damage last reported to the logs, until the file is
    // sound again; main thread.
    QString ReportedConfigDamage;
    QString StoreFailure;

private:
    // Made with the daemon, after the members it is handed; goes first.
    std::unique_ptr<OxBoxKeeper> pBoxes;
};

// The one daemon, set by main.
extern OxDaemon* pDaemon;
// The daemon's TCP server once the body has made it.
extern OxServer* pServer;

#endif

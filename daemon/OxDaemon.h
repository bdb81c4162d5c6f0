#ifndef OXDAEMON_H
#define OXDAEMON_H

#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

#include "OxService.h"

class HardwareInterface;
class OxDatabase;
class OxEmailNotifyCmd;
class OxEventLog;
class OxMonitor;
class OxServer;
class OxSystem;
class OxTestEmailCmd;

// The daemon: the service whose body opens the databases, finds the boxes,
// starts the monitor and serves clients, and the interface through which
// the server-side commands and the monitor reach the devices, the snapshot,
// the settings and the databases. Exactly one exists, made by main.
//
// Threads: the body's thread is the main thread (event loop, server, every
// client command); the monitor thread polls. Locks: SnapshotMutex before
// DeviceListMutex whenever both are taken; SettingsMutex guards the rebuild
// policy and the notification program, which the main thread changes while
// the monitor reads them.
class OxDaemon : public OxService
{
public:
    OxDaemon();
    ~OxDaemon() override;

    // The accessors of the daemon's settings.
    virtual int CheckPassword(const QString& rText);
    virtual bool SetPassword(const QString& rText);
    virtual int GetRebuildPolicy();
    virtual void SetRebuildPolicy(int policy);
    virtual QString GetNotifyProgram();
    virtual void SetNotifyProgram(const QString& rProgram);
    // Posts a test mail with the command's settings (not the stored ones);
    // false with the reason in rError when its From or To address is empty.
    virtual bool SendTestEmail(OxTestEmailCmd* pCommand, QString& rError);
    virtual bool GetEmailSettings(OxEmailNotifyCmd* pCommand);
    virtual bool SetEmailSettings(OxEmailNotifyCmd* pCommand);
    virtual bool GetFullClose();
    virtual void SetFullClose(bool bFullClose);
    // The newest rows of the event log; the caller owns it; null without
    // rows or database.
    virtual OxEventLog* GetEventLog();
    virtual quint32 GetNumDevicesToScan();
    // Taken only when it is 280 or less.
    virtual void SetNumDevicesToScan(quint32 uiNumDevices);

    // The events connection of the main thread (null before the body opened
    // it).
    OxDatabase* GetEventsDB() const { return pEventsDB.get(); }
    OxDatabase* GetConfigDB() const { return pConfigDB.get(); }

protected:
    int run(int& argc, char** argv) override;
    void pause() override;
    void resume() override;

    // Stops and joins the monitor thread. Called when the event loop has
    // ended, before anything the monitor uses (the device list, the
    // snapshot, the server) goes away.
    void StopMonitor();

    // Written to syslog at start-up while a client can authorise itself with
    // the default password.
    void WarnIfDefaultPassword();

    // The monitor thread, created by run and stopped by StopMonitor.
    OxMonitor* pMonitor = nullptr;
    // "daemon-events" and "daemon-config", the main thread's connections.
    std::unique_ptr<OxDatabase> pEventsDB;
    std::unique_ptr<OxDatabase> pConfigDB;
    QMutex DeviceListMutex;
    // One hardware-interface object per kept device number.
    std::vector<std::unique_ptr<HardwareInterface>> DeviceList;
    bool bFullClose = false;
    QMutex SnapshotMutex;
    std::unique_ptr<OxSystem> pSystemSnapshot;
    QMutex SettingsMutex;
    int RebuildPolicy = 2;
    QString NotifyProgram;
    quint32 uiNumDevicesToScan = 30;
    QString ConfigChangedBoxSerial;
    bool bAllBoxesConfigChanged = false;
    bool bSnapshotFresh = false;
    bool bUseHLBA = false;
};

// The one daemon, set by main.
extern OxDaemon* pDaemon;
// The daemon's TCP server once the body has made it.
extern OxServer* pServer;

#endif

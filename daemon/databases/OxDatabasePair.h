#ifndef OXDATABASEPAIR_H
#define OXDATABASEPAIR_H

#include <QString>

#include <memory>

#include "OxDatabase.h"

// The two connections of one thread, one to the events database and one to
// the configuration database. A connection may only be used by the thread
// that opened it, so a thread opens its pair itself, at its start.
class OxDatabasePair
{
public:
    // Opens both connections in the calling thread under the names; either
    // may fail, which leaves it null. Without bMayCreateConfig a missing
    // configuration file is not made (the daemon's start made it).
    void Open(const QString& rEventsConnection, const QString& rConfigConnection, bool bMayCreateConfig = true);
    // Opens the side that is not open (null) yet, as Open does; its open
    // waits iBusyTimeoutMs for another program's lock (OxDatabase::Open).
    // The events side then waits as every connection does; the settings
    // side keeps that wait until its owner sets another.
    void OpenMissing(const QString& rEventsConnection, const QString& rConfigConnection, bool bMayCreateConfig,
                     int iBusyTimeoutMs);
    // Closes both.
    void Close();

    OxDatabase* GetEventsDB() const { return pEventsDB.get(); }
    OxDatabase* GetConfigDB() const { return pConfigDB.get(); }

private:
    std::unique_ptr<OxDatabase> pEventsDB;
    std::unique_ptr<OxDatabase> pConfigDB;
};

#endif

/*
 * Manages a thread's pair of connections: Open always starts again from nothing, while OpenMissing
 * tries only the side that is still null and keeps the side already open.
 */
#include "OxDatabasePair.h"

#include "ConfigDatabase.h"
#include "EventsDatabase.h"

void OxDatabasePair::Open(const QString& rEventsConnection, const QString& rConfigConnection,
                          bool bMayCreateConfig)
{
    // Closing first removes the old connections under these names before OxDatabase::Open adds
    // connections under the same names again.
    Close();
    pEventsDB = OpenEventsDatabase(rEventsConnection);
    pConfigDB = OpenConfigDatabase(rConfigConnection, bMayCreateConfig);
}

void OxDatabasePair::OpenMissing(const QString& rEventsConnection, const QString& rConfigConnection,
                                 bool bMayCreateConfig, int iBusyTimeoutMs)
{
    if (!pEventsDB) {
        pEventsDB = OpenEventsDatabase(rEventsConnection, iBusyTimeoutMs);
        if (pEventsDB)
            pEventsDB->SetBusyTimeout(OxDatabase::kBusyTimeoutMs);
    }
    if (!pConfigDB)
        pConfigDB = OpenConfigDatabase(rConfigConnection, bMayCreateConfig, nullptr, iBusyTimeoutMs);
}

void OxDatabasePair::Close()
{
    pEventsDB.reset();
    pConfigDB.reset();
}

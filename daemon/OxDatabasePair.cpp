/*
 * Opens a thread's events and configuration connections afresh, dropping any held before, and
 * releases both on close.
 */
#include "OxDatabasePair.h"

#include "ConfigDatabase.h"
#include "EventsDatabase.h"

void OxDatabasePair::Open(const QString& rEventsConnection, const QString& rConfigConnection)
{
    Close();
    pEventsDB = OpenEventsDatabase(rEventsConnection);
    pConfigDB = OpenConfigDatabase(rConfigConnection);
}

void OxDatabasePair::Close()
{
    pEventsDB.reset();
    pConfigDB.reset();
}

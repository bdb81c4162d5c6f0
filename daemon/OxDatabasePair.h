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
    // may fail, which leaves it null.
    void Open(const QString& rEventsConnection, const QString& rConfigConnection);
    // Closes both.
    void Close();

    OxDatabase* GetEventsDB() const { return pEventsDB.get(); }
    OxDatabase* GetConfigDB() const { return pConfigDB.get(); }

private:
    std::unique_ptr<OxDatabase> pEventsDB;
    std::unique_ptr<OxDatabase> pConfigDB;
};

#endif

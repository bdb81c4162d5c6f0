#ifndef OXDBTRANSACTION_H
#define OXDBTRANSACTION_H

class OxDatabase;

// Keeps the statements of one write together. The writer first waits for
// its turn among this process's connections to the file, then takes the
// database's write lock at the start (BEGIN IMMEDIATE), so two connections
// that write at once queue up instead of one failing halfway; a transaction
// that is not committed is rolled back when the guard goes. A file that
// cannot be written now (OxDatabase::IsWritable) starts no transaction.
class OxDbTransaction
{
public:
    explicit OxDbTransaction(OxDatabase& rDB);
    ~OxDbTransaction();
    OxDbTransaction(const OxDbTransaction&) = delete;
    OxDbTransaction& operator=(const OxDbTransaction&) = delete;

    bool IsActive() const { return bActive; }
    // False when the transaction never began or the commit failed; either
    // way nothing of it is left half done.
    bool Commit();

private:
    void LeaveQueue();

    OxDatabase& rDatabase;
    bool bActive;
    bool bQueued;
};

#endif

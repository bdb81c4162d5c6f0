#ifndef OXPEERUSERLOOKUPS_H
#define OXPEERUSERLOOKUPS_H

#include <QObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "OxTcpTables.h"

// Who holds the far end of local clients' connections, from the kernel's
// tables of TCP sockets (OxTcpTables), on a thread of its own: a reading of
// the tables takes time in proportion to every socket on the computer, and
// a local user who opens connections by the thousand must not make the
// serving thread wait for them. One reading answers every question asked
// before it began, so that a question waits for two readings at most
// however many others are asked beside it. The answers are reported in the
// thread this object lives in. The thread starts with the first question.
class OxPeerUserLookups : public QObject
{
    Q_OBJECT

public:
    explicit OxPeerUserLookups(const QString& rTablesDir, QObject* pParent = nullptr);
    // Waits for a reading under way; questions not yet read are dropped.
    ~OxPeerUserLookups() override;

    // Asks who holds rSocket; Told reports it under uiQuestion (-1 when
    // nobody can be told). False when no thread could be started.
    bool Ask(quint64 uiQuestion, const OxTcpTables::Socket& rSocket);
    // The question is no longer wanted (its connection has ended): one not
    // yet in a reading is not read for, so that connections that vanish do
    // not make every reading search the whole tables for them.
    void Cancel(quint64 uiQuestion);

signals:
    void Told(quint64 uiQuestion, qint64 iUser);

private:
    void Work();
    // Reports the answers that are in; runs in this object's thread.
    Q_INVOKABLE void Deliver();

    OxTcpTables Tables;
    std::mutex Mutex;
    std::condition_variable Asked;
    std::vector<std::pair<quint64, OxTcpTables::Socket>> Questions;
    std::vector<std::pair<quint64, qint64>> Answers;
    bool bDeliverPosted = false;
    bool bStopping = false;
    std::thread Thread;
};

#endif

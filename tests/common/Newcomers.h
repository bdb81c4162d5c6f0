#ifndef NEWCOMERS_H
#define NEWCOMERS_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>

#include <memory>
#include <vector>

#include "Peer.h"

// Clients that each connect from an address of their own (in the address
// range namespace), once connected send a request and time it from the
// start of the connection to the first answer.
class Newcomers
{
public:
    Newcomers(quint16 uiPort, const QHostAddress& rServer, const QByteArray& rRequest, const QByteArray& rMarker);

    void Add(const QHostAddress& rLocal);
    // A newcomer every 100 ms from host 1 of network iFirstNetwork and up,
    // iCount in all, then the wait for every answer; false when one did not
    // come within iTimeout ms after the last newcomer.
    bool Arrive(int iFirstNetwork, int iCount, int iTimeout);
    // Records the answers that came; true once every newcomer has one.
    bool Look();
    // How many were cut before their answer came.
    int CutUnanswered() const;
    // How many answered newcomers had to send their connection request or
    // their request again, because the server's kernel dropped it.
    int Retried() const;
    // Each newcomer's wait in microseconds; -1 for those not answered.
    QList<qint64> Waits() const;

private:
    struct Entry
    {
        QElapsedTimer Timer;
        std::unique_ptr<Peer> pPeer;
        qint64 iWait = -1;
        qint64 iRetransmissions = 0;
    };
    quint16 uiPort;
    QHostAddress Server;
    QByteArray Request;
    QByteArray Marker;
    std::vector<Entry> Entries;
};

#endif

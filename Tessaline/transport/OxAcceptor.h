#ifndef OXACCEPTOR_H
#define OXACCEPTOR_H

#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// Accepts the clients of a listening socket. When the process has no
// descriptor left, the kernel keeps the client waiting and the listening
// socket stays readable, so accepting again at once only spins; this
// acceptor stops while descriptors are short and looks again when a
// connection gives its descriptors back, or a little later, when some other
// part of the process may have freed one.
class OxAcceptor : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultRetryInterval = 500;
    // Descriptors left free for the rest of the process (device handles,
    // database files, mail clients, a program it starts) when clients are
    // taken.
    static constexpr int Reserve = 8;

    // Watches a duplicate of the listening descriptor. Each accepted client
    // needs iPerClient descriptors in all (its socket included); accepting
    // waits until that many and the reserve are free.
    OxAcceptor(qintptr iListening, int iPerClient, QObject* pParent = nullptr);
    ~OxAcceptor() override;

    bool IsOpen() const;
    // True while accepting waits for free descriptors.
    bool IsWaiting() const;
    // Descriptors were just given back: look again now.
    void DescriptorsFreed();
    void SetRetryInterval(int iMilliseconds);

signals:
    // A new client; the receiver owns the descriptor.
    void Accepted(qintptr iDescriptor);

private:
    void ReadyToAccept();
    void Wait();
    void Retry();
    // True when iPerClient descriptors and the reserve can be had now.
    bool HasSpareDescriptors() const;

    int iDescriptor = -1;
    int iPerClient;
    std::unique_ptr<QSocketNotifier> pNotifier;
    QTimer RetryTimer;
};

#endif

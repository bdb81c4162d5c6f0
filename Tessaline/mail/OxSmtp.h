#ifndef OXSMTP_H
#define OXSMTP_H

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "OxCommand.h"

class QTcpSocket;
class QTextStream;
class QTimer;
class OxMxResolver;

// Sends one e-mail to an SMTP server (plain SMTP, no extensions) and reports
// the outcome exactly once through StatusString: 0 when the server accepted
// the message, 6 with the reason when it refused a step, could not be found
// or reached, dropped the connection, went quiet past the reply time-out or
// sent a reply past the bounds below. Nobody holds the client: it deletes
// itself once its mail is done or has failed.
class OxSmtp : public QObject
{
    Q_OBJECT

public:
    // A server that sends no reply for this long is given up; the same time
    // bounds the look-up of the mail server.
    static constexpr int DefaultReplyTimeout = 60 * 1000;
    // Bounds on one reply line (its line end not counted) and on one reply
    // with all its continuation lines; a server that sends more fails the
    // dialogue.
    static constexpr int MaxReplyLineLength = 4096;
    static constexpr int MaxReplyLength = 64 * 1024;

    // An empty server means that the mail server of the To address's
    // domain is looked up through pResolver (the DNS when it is null; the
    // client takes the resolver over).
    OxSmtp(const QString& rServer, int iPort, const QString& rFrom, const QString& rTo,
           const QString& rCC, const QString& rSubject, const QString& rBody,
           OxMxResolver* pResolver = nullptr);
    ~OxSmtp() override;

    QString GetFrom() const;
    void SetFrom(const QString& rFrom);
    QString GetTo() const;
    void SetTo(const QString& rTo);
    QString GetCC() const;
    void SetCC(const QString& rCC);
    QString GetSubject() const;
    void SetSubject(const QString& rSubject);

    // How long to wait for each reply of the server, in milliseconds.
    void SetReplyTimeout(int iMilliseconds);

signals:
    void StatusString(const QString& rServer, OxCommand::ExecResult eResult,
                      const QString& rText);

public slots:
    void dnsLookupHelper(const QStringList& rHosts);
    void readyRead();

private slots:
    void ConnectionLost();
    void ReplyTimedOut();

private:
    // The dialogue states; Idle also covers the wait for the MX look-up and
    // the time after the QUIT or a failure.
    enum State {
        Greeting = 0,
        HeloSent = 1,
        RecipientSent = 2,
        AllRecipientsSent = 3,
        DataSent = 4,
        MessageSent = 5,
        Idle = 6
    };

    static QStringList MakeRecipients(const QString& rTo, const QString& rCC);
    static QString ComposeMessage(const QString& rFrom, const QString& rTo, const QString& rCC,
                                  const QString& rSubject, const QString& rBody);
    // Text of the reason why the header fields or the addresses cannot be
    // sent, or empty.
    QString CheckHeaderFields() const;
    QString CheckAddresses() const;
    // The status text of a failed dialogue: what happened, after the server.
    QString Problem(const QString& rWhat) const;
    void StartSending();
    void HandleReply(QChar cFirstDigit);
    void Write(const QString& rText);
    void Report(OxCommand::ExecResult eResult, const QString& rText);
    void Fail(const QString& rText);
    void Release();

    QString Server;
    int Port;
    QString Message;
    QString From;
    QString To;
    QString CC;
    QString Subject;
    QString Body;
    QStringList Recipients;
    int iNextRecipient = 0;
    QTcpSocket* pSocket = nullptr;
    OxMxResolver* pLookup = nullptr;
    std::unique_ptr<QTextStream> pStream;
    int iState = Idle;
    QString Response;

    // Values the recipient list was last made from.
    QString RecipientsTo;
    QString RecipientsCC;
    QTimer* pReplyTimer = nullptr;
    bool bReported = false;
    // The connection to the server was made at some point.
    bool bConnected = false;
    bool bReleased = false;
};

#endif

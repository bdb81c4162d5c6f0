#ifndef SMTPSERVERFIXTURE_H
#define SMTPSERVERFIXTURE_H

// A real SMTP server process (Debian's python3-aiosmtpd) on 127.0.0.1, for
// tests that send mail:
//
//   SmtpServerFixture smtp;
//   QVERIFY2(smtp.Start(), qPrintable(smtp.Error()));
//   ... send to 127.0.0.1 on smtp.Port() ...
//   QTRY_COMPARE_WITH_TIMEOUT(smtp.Messages().size(), 1, GiveUpMs(5000));
//
// In Accept mode it takes every mail and records it; in DropAtRecipient mode
// it closes the connection when the client names a recipient, as a server
// that fails in the middle of the dialogue. The process ends with the
// fixture.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "GiveUp.h"

class SmtpServerFixture
{
public:
    enum Mode { Accept, DropAtRecipient };

    struct Message
    {
        QString From;
        QStringList Recipients;
        // The data as the client sent it, CR LF line ends and all.
        QString Data;
    };

    SmtpServerFixture();
    ~SmtpServerFixture();
    SmtpServerFixture(const SmtpServerFixture&) = delete;
    SmtpServerFixture& operator=(const SmtpServerFixture&) = delete;

    // Starts the server and waits until it listens; false with Error() when
    // python3 or aiosmtpd is missing or the server did not come up.
    bool Start(Mode eMode = Accept, int timeoutMs = GiveUpMs(20000));
    void Stop();
    QString Error() const { return ErrorText; }
    quint16 Port() const { return uiPort; }

    // The mails received so far, in order.
    QList<Message> Messages() const;

    // The subject and the body of a mail's data (the body with LF line
    // ends, the last line end dropped).
    static QString Subject(const Message& rMessage);
    static QString Body(const Message& rMessage);

private:
    QTemporaryDir Dir;
    QProcess Server;
    QString ErrorText;
    quint16 uiPort = 0;
};

#endif

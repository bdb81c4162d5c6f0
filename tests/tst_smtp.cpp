// The mail client against a server scripted here (exact dialogue, refusals,
// replies in pieces, silence, drops, floods, refusal to connect) and one real
// round trip through a real SMTP server process. Every attempt ends with
// exactly one status.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include "GiveUp.h"
#include "OxMxResolver.h"
#include "OxSmtp.h"
#include "ProcessMemory.h"
#include "RefusingPort.h"
#include "SmtpServerFixture.h"

namespace {

// Plays one side of an SMTP dialogue: sends its replies in order, one per
// command line it receives, and records every line the client sends. A reply
// may be given in pieces separated by '|'; each piece is written on its own,
// a little apart, so that it arrives as a segment of its own. Two replies
// stand for something else: "@close" closes the connection, and "@flood:"
// followed by a text writes that text again and again, as fast as the
// client takes it, until FloodCap bytes or the client lets go.
class ScriptedSmtpServer : public QObject
{
public:
    // Bounds a flood so that it ends even if the client never stops reading. The test in
    // hostileServerEndsWithOneFailure demands far less than this (32 MiB), so the cap is reached
    // only if the client keeps taking bytes.
    static constexpr qint64 FloodCap = 256LL * 1024 * 1024;

    // Listens on a loopback port that the system picks, because the port is 0; Port() reads it
    // back. Replies come from one shared list, whose index runs on across connections, so a second
    // connection gets the replies that follow, not the greeting again.
    explicit ScriptedSmtpServer(const QStringList& rReplies)
        : Replies(rReplies)
    {
        // The result of listen is not checked; if it fails, Port() gives 0.
        Server.listen(QHostAddress::LocalHost, 0);
        connect(&Server, &QTcpServer::newConnection, this, [this]() {
            // Each new connection replaces pClient, so only the newest connection is read from and
            // answered. QTcpServer makes the accepted socket its own child.
            pClient = Server.nextPendingConnection();
            ++iConnections;
            connect(pClient, &QTcpSocket::readyRead, this, &ScriptedSmtpServer::Read);
            // SMTP servers speak first, so the first reply of the list goes out as soon as the
            // connection is accepted, before any command arrives.
            SendNextReply();
        });
    }

    quint16 Port() const { return Server.serverPort(); }
    // The port of the newest client at its end; 0 before the first.
    quint16 ClientPort() const { return pClient ? pClient->peerPort() : 0; }
    // The newest client is no longer connected, so nothing more is sent
    // to it.
    bool IsClientGone() const { return !pClient || pClient->state() != QAbstractSocket::ConnectedState; }

    // Holds each line the client sent, without its line end, including the message lines between
    // DATA and the lone dot. Tests compare it in full against the lines built by Lines().
    QStringList Received;
    int iConnections = 0;
    // Counts the bytes handed to write by Flood, not the bytes the client read. Up to 256 KiB may
    // still sit queued in the socket, and more in the kernel buffers.
    qint64 iFlooded = 0;

private:
    // Keeps no more than 256 KiB queued in the socket, so the server's own memory stays bounded.
    // It runs again on every bytesWritten, so the flood goes only as fast as the client drains it.
    // It stops once the client disconnects or FloodCap is reached.
    void Flood()
    {
        while (pClient && pClient->state() == QAbstractSocket::ConnectedState
               && iFlooded < FloodCap && pClient->bytesToWrite() < 256 * 1024) {
            pClient->write(FloodText);
            iFlooded += FloodText.size();
        }
    }

    // Handles whole lines only: a partial line stays in the socket until its end arrives, because
    // canReadLine needs a newline. The chop removes CRLF or a bare LF, so the test cannot tell the
    // two apart.
    void Read()
    {
        while (pClient->canReadLine()) {
            QByteArray line = pClient->readLine();
            line.chop(line.endsWith("\r\n") ? 2 : 1);
            Received.append(QString::fromLatin1(line));
            // In data mode, lines are message text. They are recorded without a reply until the
            // lone dot, which gets the next reply, for example "250 queued".
            if (bInData) {
                if (line == ".") {
                    bInData = false;
                    SendNextReply();
                }
                continue;
            }
            // Data mode starts only when the reply to DATA begins with '3'. After a refusal such
            // as "554 no data" or "250 odd", each later line is still taken as a command and
            // answered.
            const bool bData = (line == "DATA");
            const QString reply = SendNextReply();
            if (bData && reply.startsWith(QLatin1Char('3')))
                bInData = true;
        }
    }

    QString SendNextReply()
    {
        // Once the list is used up, nothing is sent and an empty string comes back, so the server
        // goes silent. The silent-server rows rely on this.
        if (iNext >= Replies.size())
            return QString();
        const QString reply = Replies.at(iNext++);
        // disconnectFromHost closes only after pending writes have gone out, so replies sent
        // earlier still arrive.
        if (reply == QLatin1String("@close")) {
            pClient->disconnectFromHost();
            return reply;
        }
        // The text after the 7-character prefix is repeated until there are at least 64 KiB. For
        // example, "220-more to come\r\n" is 18 bytes, so it takes 3641 copies, or 65538 bytes, to
        // pass 65536.
        if (reply.startsWith(QLatin1String("@flood:"))) {
            QByteArray piece = reply.mid(7).toLatin1();
            while (FloodText.size() < 64 * 1024)
                FloodText += piece;
            // Each time the socket drains, Flood tops the queue up again.
            connect(pClient, &QTcpSocket::bytesWritten, this, &ScriptedSmtpServer::Flood);
            Flood();
            return reply;
        }
        // Each '|' piece goes out from its own timer, 30 ms after the one before. For example,
        // "22|0 rea|dy\r\n" is written at 0, 30 and 60 ms, so the client receives the greeting in
        // three reads.
        const QStringList pieces = reply.split(QLatin1Char('|'));
        int iDelay = 0;
        // If the socket is destroyed before a timer fires, the QPointer turns null and that piece
        // is dropped. The timers are parented to the server, so they die with it.
        QPointer<QTcpSocket> pTarget = pClient;
        for (const QString& piece : pieces) {
            const QByteArray bytes = piece.toLatin1();
            QTimer::singleShot(iDelay, this, [pTarget, bytes]() {
                if (pTarget) {
                    pTarget->write(bytes);
                    // flush writes the piece now rather than on the next pass of the event loop,
                    // so each piece leaves on its own.
                    pTarget->flush();
                }
            });
            iDelay += 30;
        }
        // Read uses the returned reply to decide whether the answer to DATA starts data mode.
        return reply;
    }

    QTcpServer Server;
    // The newest accepted connection; null until the first one.
    QTcpSocket* pClient = nullptr;
    QStringList Replies;
    // Index of the next reply, shared by all connections.
    int iNext = 0;
    // True from a 3xx answer to DATA until the lone dot.
    bool bInData = false;
    // Built once, on the first flood reply, and then written again and again.
    QByteArray FloodText;
};

// Stands in for the DNS: remembers the domain asked for and answers with
// the hosts it was given.
class FakeResolver : public OxMxResolver
{
public:
    // pAsked must stay valid while the resolver can be asked; it receives the domain of each
    // lookup.
    FakeResolver(const QStringList& rHosts, QString* pAsked)
        : Hosts(rHosts), pAskedDomain(pAsked)
    {
    }

    // A resolver made with bSilent never answers, like a DNS that is down.
    void Lookup(const QString& rDomain) override
    {
        *pAskedDomain = rDomain;
        // ResultsReady is emitted from inside Lookup, so the answer arrives before Lookup returns.
        // An empty Hosts list is how the no-mail-server rows are made.
        if (!bSilent)
            emit ResultsReady(Hosts);
    }

    // Set before the resolver is handed to OxSmtp.
    bool bSilent = false;

private:
    QStringList Hosts;
    QString* pAskedDomain;
};

// What the last StatusString carried and how many there were. iResult starts at -1, so a missing
// status can match neither 0 nor 6.
struct Outcome {
    int iCount = 0;
    QString Server;
    int iResult = -1;
    QString Text;
};

// The lambda has no context object, so it stays connected until pSmtp is destroyed. Every test
// waits for that before its Outcome goes out of scope.
void Watch(OxSmtp* pSmtp, Outcome* pOutcome)
{
    QObject::connect(pSmtp, &OxSmtp::StatusString,
                     [pOutcome](const QString& rServer, OxCommand::ExecResult eResult,
                                const QString& rText) {
                         // Counting every emission is what lets the tests demand exactly one
                         // status.
                         ++pOutcome->iCount;
                         pOutcome->Server = rServer;
                         pOutcome->iResult = static_cast<int>(eResult);
                         pOutcome->Text = rText;
                     });
}


const QString From = QStringLiteral("daemon@box.test");
const QString To = QStringLiteral("alice@example.test");

// Gives one reply per step of a successful dialogue: greeting, HELO, MAIL FROM, one per recipient,
// the go-ahead for DATA, acceptance of the message, and QUIT. For example, AllAccepted(3) gives 9
// replies.
QStringList AllAccepted(int iRecipients)
{
    QStringList replies = { QStringLiteral("220 ready\r\n"), QStringLiteral("250 hello\r\n"),
                            QStringLiteral("250 sender ok\r\n") };
    for (int i = 0; i < iRecipients; ++i)
        replies << QStringLiteral("250 recipient ok\r\n");
    replies << QStringLiteral("354 go ahead\r\n") << QStringLiteral("250 queued\r\n")
            << QStringLiteral("221 bye\r\n");
    return replies;
}

// Builds the lines a successful dialogue sends up to the lone dot, without QUIT. The four header
// lines are always present, so an empty CC still gives "CC: ". An empty line separates the header
// from the body. The body lines must be given already dot-doubled.
QStringList Lines(const QString& rCC, const QStringList& rRecipients, const QString& rSubject,
                  const QStringList& rBodyLines)
{
    QStringList lines = { QStringLiteral("HELO there"), QStringLiteral("MAIL FROM: <") + From + ">" };
    for (const QString& r : rRecipients)
        lines << QStringLiteral("RCPT TO: <") + r + ">";
    lines << QStringLiteral("DATA") << QStringLiteral("From: ") + From << QStringLiteral("To: ") + To
          << QStringLiteral("CC: ") + rCC << QStringLiteral("Subject: ") + rSubject << QString();
    lines << rBodyLines << QStringLiteral(".");
    return lines;
}

} // namespace

// Every test makes OxSmtp with new and waits through a QPointer until the client deletes itself.
class TestSmtp : public QObject
{
    Q_OBJECT

private slots:
    void dialogue_data();
    void dialogue();
    void hostileServerEndsWithOneFailure_data();
    void hostileServerEndsWithOneFailure();
    void refusesUnsafeFields_data();
    void refusesUnsafeFields();
    void mailServerLookup_data();
    void mailServerLookup();
    void lookupThatNeverAnswers();
    void realServerRoundTrip();
};

// When listening is false, the client is pointed at a RefusingPort instead of the scripted server.
// The rows pair 0 with the success text and 6 with each failure text.
void TestSmtp::dialogue_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<int>("expectedResult");
    QTest::addColumn<QString>("expectedText");

    const QString subject = QStringLiteral("Quenvar Manager Event Message");
    const QString sent = QStringLiteral("Message successfully sent to '") + To + "' via '127.0.0.1'";
    const QString problem = QStringLiteral("There was a problem sending email to '") + To
                            + "' via '127.0.0.1':\n\n";
    // full1 is the whole successful dialogue for a one-line body to one recipient, without QUIT.
    // helo, mail, rcpt and data are its prefixes, for dialogues that stop early.
    const QStringList full1 = Lines(QString(), { To }, subject, { "Box added" });
    const QStringList helo = { "HELO there" };
    const QStringList mail = helo + QStringList { "MAIL FROM: <" + From + ">" };
    const QStringList rcpt = mail + QStringList { "RCPT TO: <" + To + ">" };
    const QStringList data = rcpt + QStringList { "DATA" };

    // The empty entries after the trailing commas give no RCPT, while the CC header keeps the text
    // as given. That makes three recipients, so AllAccepted(3).
    QTest::newRow("mail with two cc addresses")
        << true << QStringLiteral("bob@example.test, carol@example.test,,") << QStringLiteral("Drive 2 removed")
        << AllAccepted(3)
        << Lines(QStringLiteral("bob@example.test, carol@example.test,,"),
                 { To, "bob@example.test", "carol@example.test" }, subject, { "Drive 2 removed" })
               + QStringList { "QUIT" }
        << 0 << sent;
    // ".\n.\nfirst\r\n.hidden\nlast" splits into ".", ".", "first", ".hidden" and "last". LF and
    // CRLF both end a line, and every leading dot is doubled.
    QTest::newRow("empty cc, dot lines and CRLF in the body")
        << true << QString() << QStringLiteral(".\n.\nfirst\r\n.hidden\nlast")
        << AllAccepted(1)
        << Lines(QString(), { To }, subject, { "..", "..", "first", "..hidden", "last" })
               + QStringList { "QUIT" }
        << 0 << sent;
    // A bare CR would let a lone dot through to servers that take it for a
    // line end; it is sent as a line end of its own, so the dot is doubled.
    QTest::newRow("bare CR in the body is a line end")
        << true << QString() << QStringLiteral("first\r.\rsecond\r\r\nlast\r")
        << AllAccepted(1)
        << Lines(QString(), { To }, subject, { "first", "..", "second", "", "last" })
               + QStringList { "QUIT" }
        << 0 << sent;
    // The client stops at the first refused step and sends nothing more, not even QUIT. The status
    // text is the problem prefix followed by the server's reply as received, CRLF included.
    QTest::newRow("greeting refused")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "554 no service here\r\n" } << QStringList() << 6
        << problem + "554 no service here\r\n";
    QTest::newRow("HELO refused")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "501 bad hello\r\n" } << helo << 6
        << problem + "501 bad hello\r\n";
    QTest::newRow("sender refused")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "250 hi\r\n", "553 not you\r\n" } << mail << 6
        << problem + "553 not you\r\n";
    // The "550-" line comes 30 ms before the final "550 " line. The status quotes both lines, so
    // the client waited for the line whose code is followed by a blank.
    QTest::newRow("recipient refused, reply in two pieces")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "550-no such user\r\n|550 really\r\n" }
        << rcpt << 6 << problem + "550-no such user\r\n550 really\r\n";
    QTest::newRow("DATA refused")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "554 no data\r\n" }
        << data << 6 << problem + "554 no data\r\n";
    // Only a go-ahead to DATA lets the message go out; a 250 ends the attempt as a failure.
    QTest::newRow("DATA answered without go-ahead")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "250 odd\r\n" }
        << data << 6 << problem + "250 odd\r\n";
    QTest::newRow("message refused")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                         "552 too big\r\n" }
        << full1 << 6 << problem + "552 too big\r\n";
    // The greeting arrives as "22", "0 rea" and "dy\r\n", and the client still reads it as one
    // reply line.
    QTest::newRow("greeting split inside its line")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "22|0 rea|dy\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                         "250 queued\r\n", "221 bye\r\n" }
        << full1 + QStringList { "QUIT" } << 0 << sent;
    QTest::newRow("multi-line greeting split over segments")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220-first line\r\n|220-second line\r\n|220 ready\r\n", "250 hi\r\n", "250 ok\r\n",
                         "250 ok\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n" }
        << full1 + QStringList { "QUIT" } << 0 << sent;
    QTest::newRow("multi-line reply to HELO in one segment")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "250-hi\r\n250-more\r\n250 end\r\n", "250 ok\r\n", "250 ok\r\n",
                         "354 go\r\n", "250 queued\r\n", "221 bye\r\n" }
        << full1 + QStringList { "QUIT" } << 0 << sent;
    // No replies at all; the 0.4 seconds matches the SetReplyTimeout(400) in dialogue().
    QTest::newRow("silent server")
        << true << QString() << QStringLiteral("Box added") << QStringList() << QStringList() << 6
        << problem + "The mail server did not answer within 0.4 seconds.";
    QTest::newRow("server silent after HELO")
        << true << QString() << QStringLiteral("Box added") << QStringList { "220 ready\r\n" } << helo
        << 6 << problem + "The mail server did not answer within 0.4 seconds.";
    // The message was already accepted, so a missing answer to QUIT still gives the success
    // status.
    QTest::newRow("no answer to QUIT")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                         "250 queued\r\n" }
        << full1 + QStringList { "QUIT" } << 0 << sent;
    // @close takes the place of the reply to RCPT.
    QTest::newRow("server drops the connection after RCPT")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "@close" } << rcpt << 6
        << problem + "The mail server closed the connection before it accepted the message.";
    QTest::newRow("server drops the connection after the message")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                         "@close" }
        << full1 << 6
        << problem + "The mail server closed the connection before it accepted the message.";
    // The close comes after "250 queued", so the attempt counts as sent.
    QTest::newRow("server drops the connection after accepting")
        << true << QString() << QStringLiteral("Box added")
        << QStringList { "220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                         "250 queued\r\n", "@close" }
        << full1 + QStringList { "QUIT" } << 0 << sent;
    // The text ends with the socket's own error for the refused connection.
    QTest::newRow("connection refused")
        << false << QString() << QStringLiteral("Box added") << QStringList() << QStringList() << 6
        << problem + "Unable to connect to the mail server: Connection refused";
}

void TestSmtp::dialogue()
{
    QFETCH(bool, listening);
    QFETCH(QString, cc);
    QFETCH(QString, body);
    QFETCH(QStringList, replies);
    QFETCH(QStringList, expectedLines);
    QFETCH(int, expectedResult);
    QFETCH(QString, expectedText);

    // Both listeners exist in every row, but the client is given only one of the two ports.
    ScriptedSmtpServer server(replies);
    RefusingPort refused;
    const quint16 port = listening ? server.Port() : refused.Port();

    Outcome outcome;
    // No start call follows: the attempt runs while QTRY_VERIFY_WITH_TIMEOUT spins the event loop.
    QPointer<OxSmtp> pSmtp = new OxSmtp(QStringLiteral("127.0.0.1"), port, From, To, cc,
                                        QStringLiteral("Quenvar Manager Event Message"), body);
    // Set before the event loop first runs, so it already applies to the wait for the greeting.
    pSmtp->SetReplyTimeout(400);
    Watch(pSmtp, &outcome);

    // The client goes away on its own in every case, after exactly one
    // status: after the outcome, after a refused or dropped connection and
    // after its server went quiet.
    QTRY_VERIFY_WITH_TIMEOUT(pSmtp.isNull(), GiveUpMs(30000));
    // The comparison is in full, so any extra command, such as a QUIT after a refusal, fails the
    // row.
    QCOMPARE(server.Received, expectedLines);
    QCOMPARE(outcome.iCount, 1);
    QCOMPARE(outcome.iResult, expectedResult);
    QCOMPARE(outcome.Server, QStringLiteral("127.0.0.1"));
    QCOMPARE(outcome.Text, expectedText);
}

void TestSmtp::hostileServerEndsWithOneFailure_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QString>("expectedWhat");

    // The expected text completes "The mail server sent ", and OxSmtp's own limits are put into
    // it.
    const QString line = QStringLiteral("a reply line longer than %1 bytes.").arg(OxSmtp::MaxReplyLineLength);
    const QString reply = QStringLiteral("a reply longer than %1 bytes.").arg(OxSmtp::MaxReplyLength);
    QTest::newRow("endless continuation lines in the greeting")
        << QStringList { "@flood:220-more to come\r\n" } << reply;
    // Each continuation line is 76 bytes, well under the line limit, so only the total reply grows
    // past MaxReplyLength.
    QTest::newRow("endless continuation lines after HELO")
        << QStringList { "220 ready\r\n", "@flood:250-" + QString(70, QLatin1Char('x')) + "\r\n" } << reply;
    // Without a line end, one line grows without bound and hits the line limit first.
    QTest::newRow("a greeting line with no end") << QStringList { "@flood:220 xxxxxxxxxxxxxxx" } << line;
    // "250 " plus MaxReplyLineLength characters is longer than the limit even before its CRLF, so
    // the line is refused although it is complete.
    QTest::newRow("a long line with its end")
        << QStringList { "220 ready\r\n", "250 " + QString(OxSmtp::MaxReplyLineLength, QLatin1Char('y')) + "\r\n" }
        << line;
}

void TestSmtp::hostileServerEndsWithOneFailure()
{
    QFETCH(QStringList, replies);
    QFETCH(QString, expectedWhat);

    ScriptedSmtpServer server(replies);
    const qint64 iBefore = ProcessMemory::Resident();
    Outcome outcome;
    QPointer<OxSmtp> pSmtp = new OxSmtp(QStringLiteral("127.0.0.1"), server.Port(), From, To,
                                        QString(), QStringLiteral("Subject"), QStringLiteral("Body"));
    // A long reply timeout, so that the failure text must come from a size limit and not from
    // silence.
    pSmtp->SetReplyTimeout(5000);
    Watch(pSmtp, &outcome);
    QTRY_VERIFY_WITH_TIMEOUT(pSmtp.isNull(), GiveUpMs(10000));
    QCOMPARE(outcome.iCount, 1);
    QCOMPARE(outcome.iResult, 6);
    QCOMPARE(outcome.Text, QStringLiteral("There was a problem sending email to '") + To
                               + "' via '127.0.0.1':\n\nThe mail server sent " + expectedWhat);
    // The client stopped taking what the server sent: once the server sees
    // it gone (and stops), it got no further than what the kernel buffers
    // of one loopback connection hold, far from its cap.
    QTRY_VERIFY_WITH_TIMEOUT(server.IsClientGone(), GiveUpMs(5000));
    // The client stopped reading long before FloodCap.
    QVERIFY2(server.iFlooded < 32 * 1024 * 1024, qPrintable(QString::number(server.iFlooded)));
    // The memory check runs only where ProcessMemory can measure it.
    if (ProcessMemory::IsMeaningful())
        QVERIFY(ProcessMemory::Resident() - iBefore < 32 * 1024 * 1024);
    // The client is gone, so this is its last word.
    QCOMPARE(outcome.iCount, 1);
}

// field selects the entry replaced in refusesUnsafeFields: 0 server, 1 from, 2 to, 3 cc, 4
// subject.
void TestSmtp::refusesUnsafeFields_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expectedText");
    const QString lineBreak = QStringLiteral("Unable to send email: the mail server, from, to, cc or "
                                             "subject contains a line break or a NUL character.");
    const QString address = QStringLiteral("Unable to send email: the address '%1' contains '<', '>' or a blank.");
    QTest::newRow("server with LF") << 0 << QStringLiteral("127.0.0.1\nRCPT TO: <x@y>") << lineBreak;
    QTest::newRow("from with CR LF") << 1 << QStringLiteral("a@b\r\nRCPT TO: <evil@x>") << lineBreak;
    QTest::newRow("to with CR") << 2 << QStringLiteral("alice@example.test\r") << lineBreak;
    QTest::newRow("cc with NUL") << 3 << QStringLiteral("bob@example.test") + QChar(0) << lineBreak;
    QTest::newRow("subject with LF") << 4 << QStringLiteral("Hi\nBcc: eve@example.test") << lineBreak;
    QTest::newRow("from closing the bracket")
        << 1 << QStringLiteral("a@b> SIZE=1") << address.arg("a@b> SIZE=1");
    QTest::newRow("to with a bracket") << 2 << QStringLiteral("<alice@example.test")
                                       << address.arg("<alice@example.test");
    // The message quotes "carol @example.test" without the blank that follows the comma, so
    // entries are trimmed before the check and only an inner blank is refused.
    QTest::newRow("cc address with a blank inside")
        << 3 << QStringLiteral("bob@example.test, carol @example.test")
        << address.arg("carol @example.test");
    QTest::newRow("cc address with a tab inside")
        << 3 << QStringLiteral("bob\t@example.test") << address.arg("bob\t@example.test");
}

void TestSmtp::refusesUnsafeFields()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, expectedText);

    // Enough replies for To and the one cc, in case the client ever went ahead.
    ScriptedSmtpServer server(AllAccepted(2));
    QStringList fields = { QStringLiteral("127.0.0.1"), From, To, QStringLiteral("bob@example.test"),
                           QStringLiteral("Subject") };
    fields[field] = value;

    Outcome outcome;
    QPointer<OxSmtp> pSmtp = new OxSmtp(fields[0], server.Port(), fields[1], fields[2], fields[3],
                                        fields[4], QStringLiteral("body"));
    Watch(pSmtp, &outcome);
    QTRY_VERIFY_WITH_TIMEOUT(pSmtp.isNull(), GiveUpMs(5000));
    QCOMPARE(outcome.iCount, 1);
    QCOMPARE(outcome.iResult, 6);
    QCOMPARE(outcome.Text, expectedText);
    // A connection made after the refusal is the server's first: the mail
    // client never connected.
    QTcpSocket later;
    later.connectToHost(QHostAddress::LocalHost, server.Port());
    QVERIFY(later.waitForConnected(GiveUpMs(5000)));
    // The wait lasts until the server has accepted `later`, because its newest client port equals
    // later's local port. Only then is an iConnections of 1 proof that the mail client never
    // connected.
    QTRY_COMPARE_WITH_TIMEOUT(server.ClientPort(), later.localPort(), GiveUpMs(5000));
    QCOMPARE(server.iConnections, 1);
}

// An empty server makes the client look the host up; found false makes the resolver answer with an
// empty list. expectedDomain stays empty when no lookup happens.
void TestSmtp::mailServerLookup_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expectedDomain");
    QTest::addColumn<int>("expectedResult");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedServer");

    const QString local = QStringLiteral("127.0.0.1");
    QTest::newRow("found")
        << QString() << To << QString() << true << "example.test" << 0
        << "Message successfully sent to '" + To + "' via '127.0.0.1'" << local;
    QTest::newRow("domain of the first of several To addresses")
        << QString() << " alice@one.test, bob@two.test" << QString() << true << "one.test" << 0
        << "Message successfully sent to ' alice@one.test, bob@two.test' via '127.0.0.1'" << local;
    // Without an '@', the whole address is asked for as the domain.
    QTest::newRow("address without at sign")
        << QString() << "postmaster" << QString() << false << "postmaster" << 6
        << "Unable to find a mail server based upon 'postmaster'" << QString();
    QTest::newRow("no mail server for the domain")
        << QString() << To << QString() << false << "example.test" << 6
        << "Unable to find a mail server based upon '" + To + "'" << QString();
    // With no recipient there is no lookup (asked stays empty) and no host is named.
    QTest::newRow("no recipient at all")
        << QString() << QString() << QString() << true << QString() << 6
        << "Unable to find a mail server based upon ''" << QString();
    QTest::newRow("copy address only: its domain is not asked for")
        << QString() << QString() << "bob@two.test" << true << QString() << 6
        << "Unable to find a mail server based upon ''" << QString();
    // With a server given there is no lookup either; the failure names the server and says no
    // recipient was given.
    QTest::newRow("no recipient, server given")
        << local << QString() << QString() << true << QString() << 6
        << "There was a problem sending email to '' via '127.0.0.1':\n\nNo recipient address was given."
        << local;
}

void TestSmtp::mailServerLookup()
{
    QFETCH(QString, server);
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(bool, found);
    QFETCH(QString, expectedDomain);
    QFETCH(int, expectedResult);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedServer);

    const int iRecipients = to.split(',', Qt::SkipEmptyParts).size();
    ScriptedSmtpServer smtpServer(AllAccepted(iRecipients));
    QString asked;
    // Of the two hosts found, the status names the first.
    auto* pResolver = new FakeResolver(found ? QStringList { "127.0.0.1", "127.0.0.2" } : QStringList(),
                                       &asked);
    Outcome outcome;
    QPointer<OxSmtp> pSmtp = new OxSmtp(server, smtpServer.Port(), From, to, cc,
                                        QStringLiteral("Subject"), QStringLiteral("Body"), pResolver);
    Watch(pSmtp, &outcome);
    QTRY_VERIFY_WITH_TIMEOUT(pSmtp.isNull(), GiveUpMs(30000));
    QCOMPARE(asked, expectedDomain);
    QCOMPARE(outcome.iCount, 1);
    QCOMPARE(outcome.iResult, expectedResult);
    QCOMPARE(outcome.Text, expectedText);
    QCOMPARE(outcome.Server, expectedServer);
}

// No host is ever found, so port 25 is never reached. The test expects the not-found failure with
// an empty server, and SetReplyTimeout(300) is the only limit set.
void TestSmtp::lookupThatNeverAnswers()
{
    QString asked;
    auto* pResolver = new FakeResolver(QStringList(), &asked);
    pResolver->bSilent = true;
    Outcome outcome;
    QPointer<OxSmtp> pSmtp = new OxSmtp(QString(), 25, From, To, QString(),
                                        QStringLiteral("Subject"), QStringLiteral("Body"), pResolver);
    pSmtp->SetReplyTimeout(300);
    Watch(pSmtp, &outcome);
    QTRY_VERIFY_WITH_TIMEOUT(pSmtp.isNull(), GiveUpMs(30000));
    QCOMPARE(asked, QStringLiteral("example.test"));
    QCOMPARE(outcome.iCount, 1);
    QCOMPARE(outcome.iResult, 6);
    QCOMPARE(outcome.Server, QString());
    QCOMPARE(outcome.Text, "Unable to find a mail server based upon '" + To + "'");
}

void TestSmtp::realServerRoundTrip()
{
    // The test is skipped rather than failed when python3 or its aiosmtpd module is missing.
    QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    if (QProcess::execute(python, { "-c", "import aiosmtpd" }) != 0)
        QSKIP("python3-aiosmtpd is not installed");

    SmtpServerFixture smtpd;
    QVERIFY2(smtpd.Start(), qPrintable(smtpd.Error()));
    const quint16 port = smtpd.Port();
    QVERIFY(port != 0);

    // The received data shows the lone dot and the "..two dots" line coming through unchanged once
    // the server removes the doubling, each LF sent as CRLF, and a CRLF added after "End".
    const QString body = QStringLiteral("Drive in slot 2 was removed.\n.\n..two dots\nEnd");
    Outcome outcome;
    QPointer<OxSmtp> pSmtp = new OxSmtp(QStringLiteral("127.0.0.1"), port, From, To,
                                        QStringLiteral("bob@example.test, carol@example.test"),
                                        QStringLiteral("Quenvar Manager Test Event Message"), body);
    Watch(pSmtp, &outcome);
    QTRY_VERIFY_WITH_TIMEOUT(pSmtp.isNull(), GiveUpMs(10000));
    QCOMPARE(outcome.iCount, 1);
    QCOMPARE(outcome.iResult, 0);

    // The fixture may report the message a little after the client has finished, so this waits.
    QTRY_COMPARE_WITH_TIMEOUT(smtpd.Messages().size(), 1, GiveUpMs(5000));
    const SmtpServerFixture::Message received = smtpd.Messages().first();
    QCOMPARE(received.From, From);
    QCOMPARE(received.Recipients, (QStringList { To, "bob@example.test", "carol@example.test" }));
    QCOMPARE(received.Data,
             QStringLiteral("From: ") + From + "\r\nTo: " + To
                 + "\r\nCC: bob@example.test, carol@example.test\r\n"
                   "Subject: Quenvar Manager Test Event Message\r\n\r\n"
                   "Drive in slot 2 was removed.\r\n.\r\n..two dots\r\nEnd\r\n");
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestSmtp)
#include "tst_smtp.moc"

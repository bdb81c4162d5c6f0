#include "OxSmtp.h"

#include "OxAssert.h"
#include "OxMxResolver.h"

#include <QStringConverter>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

OxSmtp::OxSmtp(const QString& rServer, int iPort, const QString& rFrom, const QString& rTo,
               const QString& rCC, const QString& rSubject, const QString& rBody,
               OxMxResolver* pResolver)
    : QObject(nullptr), Server(rServer), Port(iPort), From(rFrom), To(rTo), CC(rCC),
      Subject(rSubject), Body(rBody)
{
    Recipients = MakeRecipients(To, CC);
    RecipientsTo = To;
    RecipientsCC = CC;

    pSocket = new QTcpSocket(this);
    // A reply line longer than the bound cannot fit, so the server's excess
    // waits in the kernel instead of piling up here.
    pSocket->setReadBufferSize(MaxReplyLineLength + 2);
    connect(pSocket, &QTcpSocket::readyRead, this, &OxSmtp::readyRead);
    connect(pSocket, &QAbstractSocket::connected, this, [this]() { bConnected = true; });
    // A connection that fails or breaks before the message was accepted
    // fails the mail.
    connect(pSocket, &QAbstractSocket::errorOccurred, this, &OxSmtp::ConnectionLost);
    connect(pSocket, &QAbstractSocket::disconnected, this, &OxSmtp::ConnectionLost);

    pReplyTimer = new QTimer(this);
    pReplyTimer->setSingleShot(true);
    pReplyTimer->setInterval(DefaultReplyTimeout);
    connect(pReplyTimer, &QTimer::timeout, this, &OxSmtp::ReplyTimedOut);

    if (pResolver)
        pResolver->setParent(this);

    // Nobody can be listening yet, so a failure found here is reported from
    // the event loop.
    QString reason = CheckHeaderFields();
    if (reason.isEmpty())
        reason = CheckAddresses();
    if (!reason.isEmpty()) {
        QTimer::singleShot(0, this, [this, reason]() { Fail(reason); });
        return;
    }

    if (!Server.isEmpty()) {
        if (Recipients.isEmpty()) {
            QTimer::singleShot(0, this, [this]() { StartSending(); });
            return;
        }
        StartSending();
        return;
    }

    // The domain is that of the To address; when To names several addresses,
    // that of the first, since the whole text is no domain at all. Copy
    // addresses play no part, so a mail without a To address finds no server.
    const QStringList toAddresses = To.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (toAddresses.isEmpty()) {
        QTimer::singleShot(0, this, [this]() { dnsLookupHelper(QStringList()); });
        return;
    }
    QString domain = toAddresses.first().trimmed();
    const int iAt = domain.indexOf(QLatin1Char('@'));
    if (iAt >= 0)
        domain = domain.mid(iAt + 1);
    pLookup = pResolver ? pResolver : new OxMxResolver(this);
    connect(pLookup, &OxMxResolver::ResultsReady, this, &OxSmtp::dnsLookupHelper,
            Qt::QueuedConnection);
    pReplyTimer->start();
    pLookup->Lookup(domain);
}

OxSmtp::~OxSmtp() = default;

QString OxSmtp::GetFrom() const { return From; }
void OxSmtp::SetFrom(const QString& rFrom) { From = rFrom; }
QString OxSmtp::GetTo() const { return To; }
QString OxSmtp::GetCC() const { return CC; }
QString OxSmtp::GetSubject() const { return Subject; }
void OxSmtp::SetSubject(const QString& rSubject) { Subject = rSubject; }

void OxSmtp::SetTo(const QString& rTo)
{
    To = rTo;
    Recipients = MakeRecipients(To, CC);
    RecipientsTo = To;
    RecipientsCC = CC;
}

void OxSmtp::SetCC(const QString& rCC)
{
    CC = rCC;
    Recipients = MakeRecipients(To, CC);
    RecipientsTo = To;
    RecipientsCC = CC;
}

void OxSmtp::SetReplyTimeout(int iMilliseconds)
{
    pReplyTimer->setInterval(iMilliseconds);
}

QStringList OxSmtp::MakeRecipients(const QString& rTo, const QString& rCC)
{
    QString all = rTo;
    if (!rCC.isEmpty())
        all += QStringLiteral(", ") + rCC;
    // Blanks around an address are stripped only when it is announced.
    return all.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString OxSmtp::ComposeMessage(const QString& rFrom, const QString& rTo, const QString& rCC,
                               const QString& rSubject, const QString& rBody)
{
    QString message = QStringLiteral("From: ") + rFrom + QStringLiteral("\nTo: ") + rTo
                      + QStringLiteral("\nCC: ") + rCC + QStringLiteral("\nSubject: ") + rSubject
                      + QStringLiteral("\n\n") + rBody + QStringLiteral("\n");
    // Every line ends in CR LF on the wire; a line that already ends so stays
    // one line. A CR on its own is a line end too: sent bare, some servers
    // would take it for one and others not, which lets a body smuggle a
    // line (a lone dot) past the transparency rule below.
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    message.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // Transparency: a line that begins with a dot gets one more, so that no
    // line of the text can end the data early.
    QStringList lines = message.split(QStringLiteral("\r\n"));
    for (QString& line : lines) {
        if (line.startsWith(QLatin1Char('.')))
            line.prepend(QLatin1Char('.'));
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString OxSmtp::CheckHeaderFields() const
{
    for (const QString* pField : { &Server, &From, &To, &CC, &Subject }) {
        for (const QChar c : *pField) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
                return QStringLiteral("Unable to send email: the mail server, from, to, cc or "
                                      "subject contains a line break or a NUL character.");
        }
    }
    return QString();
}

QString OxSmtp::CheckAddresses() const
{
    // The envelope writes each address between angle brackets with the
    // blanks around it stripped; one that holds a bracket or a blank of its
    // own would change what the server reads.
    QStringList addresses = Recipients;
    addresses.prepend(From);
    for (const QString& rAddress : addresses) {
        const QString address = rAddress.trimmed();
        for (const QChar c : address) {
            if (c == QLatin1Char('<') || c == QLatin1Char('>') || c.isSpace())
                return QStringLiteral("Unable to send email: the address '") + address
                       + QStringLiteral("' contains '<', '>' or a blank.");
        }
    }
    return QString();
}

QString OxSmtp::Problem(const QString& rWhat) const
{
    return QStringLiteral("There was a problem sending email to '") + To
           + QStringLiteral("' via '") + Server + QStringLiteral("':\n\n") + rWhat;
}

void OxSmtp::StartSending()
{
    if (pSocket == nullptr)
        ReportAssertionFailure("../Tessaline/OxServer", 819, "pSocket != 0", true, -1);

    if (To != RecipientsTo || CC != RecipientsCC) {
        Recipients = MakeRecipients(To, CC);
        RecipientsTo = To;
        RecipientsCC = CC;
    }
    // The server may come from the DNS and the fields from the setters, so
    // they are checked again before anything is written.
    QString reason = CheckHeaderFields();
    if (reason.isEmpty())
        reason = CheckAddresses();
    if (!reason.isEmpty()) {
        Fail(reason);
        return;
    }
    if (Recipients.isEmpty()) {
        Fail(Problem(QStringLiteral("No recipient address was given.")));
        return;
    }

    pSocket->connectToHost(Server, static_cast<quint16>(Port));
    if (!pStream) {
        pStream = std::make_unique<QTextStream>(pSocket);
        pStream->setEncoding(QStringConverter::System);
    }
    Message = ComposeMessage(From, To, CC, Subject, Body);
    iState = Greeting;
    iNextRecipient = 0;
    Response.clear();
    pReplyTimer->start();
}

void OxSmtp::dnsLookupHelper(const QStringList& rHosts)
{
    if (bReleased || !Server.isEmpty())
        return;
    pReplyTimer->stop();
    if (rHosts.isEmpty()) {
        Fail(QStringLiteral("Unable to find a mail server based upon '") + To
             + QStringLiteral("'"));
        return;
    }
    Server = rHosts.first();
    StartSending();
}

void OxSmtp::readyRead()
{
    // A reply may arrive in pieces and several lines long ("250-...", then
    // "250 ..."); it counts once its last line is in. What one reply may
    // hold is bounded, so a server cannot make the client hold more.
    while (!bReleased) {
        if (!pSocket->canReadLine()) {
            if (pSocket->bytesAvailable() > MaxReplyLineLength)
                Fail(Problem(QStringLiteral("The mail server sent a reply line longer than %1 bytes.")
                                 .arg(MaxReplyLineLength)));
            return;
        }
        const QByteArray line = pSocket->readLine();
        int iLength = int(line.size()) - 1;
        if (iLength > 0 && line.at(iLength - 1) == '\r')
            --iLength;
        if (iLength > MaxReplyLineLength) {
            Fail(Problem(QStringLiteral("The mail server sent a reply line longer than %1 bytes.")
                             .arg(MaxReplyLineLength)));
            return;
        }
        if (Response.size() + line.size() > MaxReplyLength) {
            Fail(Problem(QStringLiteral("The mail server sent a reply longer than %1 bytes.")
                             .arg(MaxReplyLength)));
            return;
        }
        Response += QString::fromLocal8Bit(line);
        if (line.size() >= 4 && line.at(3) == '-')
            continue;
        HandleReply(line.isEmpty() ? QChar() : QChar::fromLatin1(line.at(0)));
    }
}

void OxSmtp::HandleReply(QChar cFirstDigit)
{
    pReplyTimer->stop();
    if (iState == Idle) {
        // The answer to QUIT (or anything after the outcome) ends the client.
        Release();
        return;
    }

    const QChar cExpected = (iState == DataSent) ? QLatin1Char('3') : QLatin1Char('2');
    if (cFirstDigit != cExpected) {
        iState = Idle;
        Fail(Problem(Response));
        return;
    }

    switch (iState) {
    case Greeting:
        Write(QStringLiteral("HELO there\r\n"));
        iState = HeloSent;
        break;
    case HeloSent:
        Write(QStringLiteral("MAIL FROM: <") + From + QStringLiteral(">\r\n"));
        iState = RecipientSent;
        break;
    case RecipientSent:
        if (iNextRecipient < Recipients.size()) {
            Write(QStringLiteral("RCPT TO: <") + Recipients.at(iNextRecipient).trimmed()
                  + QStringLiteral(">\r\n"));
            ++iNextRecipient;
            if (iNextRecipient >= Recipients.size())
                iState = AllRecipientsSent;
            break;
        }
        // The list was emptied under way: go on to the data, which the server
        // then refuses.
        [[fallthrough]];
    case AllRecipientsSent:
        Write(QStringLiteral("DATA\r\n"));
        iState = DataSent;
        break;
    case DataSent:
        Write(Message + QStringLiteral(".\r\n"));
        iState = MessageSent;
        break;
    case MessageSent:
        Write(QStringLiteral("QUIT\r\n"));
        iState = Idle;
        Report(OxCommand::ExecSuccess, QStringLiteral("Message successfully sent to '") + To
                                           + QStringLiteral("' via '") + Server
                                           + QStringLiteral("'"));
        break;
    default:
        break;
    }
    if (bReleased)
        return;
    Response.clear();
    pReplyTimer->start();
}

void OxSmtp::Write(const QString& rText)
{
    *pStream << rText;
    pStream->flush();
}

void OxSmtp::Report(OxCommand::ExecResult eResult, const QString& rText)
{
    if (bReported)
        return;
    bReported = true;
    emit StatusString(Server, eResult, rText);
}

void OxSmtp::Fail(const QString& rText)
{
    Report(OxCommand::ExecFailed, rText);
    Release();
}

void OxSmtp::ConnectionLost()
{
    // After the success, only the answer to QUIT was still due.
    if (bReported) {
        Release();
        return;
    }
    if (!bConnected) {
        Fail(Problem(QStringLiteral("Unable to connect to the mail server: ")
                     + pSocket->errorString()));
        return;
    }
    Fail(Problem(QStringLiteral("The mail server closed the connection before it accepted "
                                "the message.")));
}

void OxSmtp::ReplyTimedOut()
{
    if (bReported) {
        Release();
        return;
    }
    const QString wait = QString::number(pReplyTimer->interval() / 1000.0, 'g', 6);
    // Still looking for the mail server: none was found.
    if (Server.isEmpty()) {
        Fail(QStringLiteral("Unable to find a mail server based upon '") + To
             + QStringLiteral("'"));
        return;
    }
    Fail(Problem(QStringLiteral("The mail server did not answer within %1 seconds.").arg(wait)));
}

void OxSmtp::Release()
{
    if (bReleased)
        return;
    bReleased = true;
    iState = Idle;
    pReplyTimer->stop();
    pSocket->disconnect(this);
    if (pSocket->state() == QAbstractSocket::ConnectedState)
        pSocket->disconnectFromHost();
    else if (pSocket->state() != QAbstractSocket::UnconnectedState)
        pSocket->abort();
    deleteLater();
}

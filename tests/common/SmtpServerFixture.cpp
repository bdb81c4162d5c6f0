/*
 * Runs an SMTP server as a Python child process in a temporary folder and reads back what it
 * received. Start checks for python3 and aiosmtpd, writes the script into the folder and starts it
 * with the output file and the mode. It then reads the port that the script prints as its first
 * output line. The script appends one JSON object per mail to received.jsonl, which Messages
 * parses. Subject and Body split a mail's data at the end of its headers. Stop kills the process
 * and resets the port, and the destructor calls Stop.
 */
#include "GiveUp.h"
#include "SmtpServerFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// Each received mail is appended to the output file as one JSON line.
const char kServerScript[] = R"(import asyncio, json, sys
from aiosmtpd.smtp import SMTP
out, mode = sys.argv[1], sys.argv[2]
class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if mode == 'drop':
            server.transport.close()
            return '421 closing'
        envelope.rcpt_tos.append(address)
        return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        line = json.dumps({'from': envelope.mail_from, 'rcpt': envelope.rcpt_tos,
                           'data': envelope.original_content.decode('utf-8', 'replace')})
        with open(out, 'a') as f:
            f.write(line + '\n')
        return '250 Message accepted for delivery'
async def main():
    loop = asyncio.get_running_loop()
    srv = await loop.create_server(lambda: SMTP(Handler()), '127.0.0.1', 0)
    print(srv.sockets[0].getsockname()[1], flush=True)
    await srv.serve_forever()
asyncio.run(main())
)";

// Empty when neither /usr/bin/python3 nor a python3 on the PATH exists; Start reports that as
// missing.
QString Python()
{
    // The system's interpreter, which has the Debian packages.
    if (QFile::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace

SmtpServerFixture::SmtpServerFixture() = default;

SmtpServerFixture::~SmtpServerFixture()
{
    Stop();
}

bool SmtpServerFixture::Start(Mode eMode, int timeoutMs)
{
    const QString python = Python();
    if (python.isEmpty()) {
        ErrorText = QStringLiteral("python3 is not installed (scripts/install-deps)");
        return false;
    }
    // A throwaway interpreter imports the module; only exit code 0 means it loads, and a failure
    // to start or a crash gives a different code.
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}) != 0) {
        ErrorText = QStringLiteral("python3-aiosmtpd is not installed (scripts/install-deps)");
        return false;
    }
    const QString script = Dir.filePath(QStringLiteral("smtpd.py"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) || file.write(kServerScript) < 0) {
        ErrorText = QStringLiteral("cannot write ") + script;
        return false;
    }
    file.close();
    // The script takes the output path as argv[1] and the mode as argv[2]. In drop mode it closes
    // the transport when the client sends RCPT.
    Server.start(python, {script, Dir.filePath(QStringLiteral("received.jsonl")),
                          eMode == DropAtRecipient ? QStringLiteral("drop") : QStringLiteral("accept")});
    // The script prints its port, flushed, only after the server is created, so ready output means
    // the port is already listening.
    if (!Server.waitForStarted(timeoutMs) || !Server.waitForReadyRead(timeoutMs)) {
        ErrorText = QStringLiteral("the SMTP server did not start: ")
                    + QString::fromLocal8Bit(Server.readAllStandardError());
        Stop();
        return false;
    }
    // A line that is not a number gives toUInt 0, which the next check catches.
    uiPort = quint16(Server.readLine().trimmed().toUInt());
    if (uiPort == 0) {
        ErrorText = QStringLiteral("the SMTP server gave no port");
        Stop();
        return false;
    }
    return true;
}

void SmtpServerFixture::Stop()
{
    if (Server.state() != QProcess::NotRunning) {
        // kill ends the process at once, and waitForFinished reaps it before the fixture goes on.
        Server.kill();
        Server.waitForFinished(GiveUpMs(30000));
    }
    // After Stop, Port reads 0 until the next successful Start.
    uiPort = 0;
}

QList<SmtpServerFixture::Message> SmtpServerFixture::Messages() const
{
    QList<Message> messages;
    QFile file(Dir.filePath(QStringLiteral("received.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The last piece is empty, or a line still being written.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        // A line that is not a JSON object gives an empty object, and so a Message with empty
        // fields.
        const QJsonObject object = QJsonDocument::fromJson(lines.at(i)).object();
        Message message;
        message.From = object.value(QStringLiteral("from")).toString();
        message.Recipients = object.value(QStringLiteral("rcpt")).toVariant().toStringList();
        message.Data = object.value(QStringLiteral("data")).toString();
        messages.append(message);
    }
    return messages;
}

QString SmtpServerFixture::Subject(const Message& rMessage)
{
    // The headers end at the first empty line, so only header lines are searched; mid(9) skips
    // "Subject: ".
    const QStringList lines = rMessage.Data.split(QStringLiteral("\r\n"));
    for (const QString& rLine : lines) {
        if (rLine.isEmpty())
            break;
        if (rLine.startsWith(QStringLiteral("Subject: ")))
            return rLine.mid(9);
    }
    return QString();
}

QString SmtpServerFixture::Body(const Message& rMessage)
{
    const qsizetype at = rMessage.Data.indexOf(QStringLiteral("\r\n\r\n"));
    if (at < 0)
        return QString();
    // The 4 skips the CR LF CR LF that ends the headers: "Subject: x\r\n\r\nhi\r\n" gives
    // "hi\r\n", which the chop turns into "hi".
    QString body = rMessage.Data.mid(at + 4);
    if (body.endsWith(QStringLiteral("\r\n")))
        body.chop(2);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return body;
}

#include "OxServiceUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr char kWantedBy[] = "multi-user.target";
// systemd makes /var/lib/<this> for a system service.
constexpr char kStateDirectoryName[] = "quenvar";

// A root process that parses what the network sends keeps only what its
// work needs: the raw disks (block devices sdX, and loop devices that stand
// in for them), the network for its clients, mail and name look-ups, the
// state folder, the PID file under /run, and the notification program,
// which may write under /var and start other programs. The system's own
// files, the kernel's settings, modules and logs, the clock, namespaces and
// other devices are out of reach.
constexpr char kRestrictions[] =
    "ProtectSystem=full\n"
    "ProtectHome=read-only\n"
    "PrivateTmp=yes\n"
    "DevicePolicy=closed\n"
    "DeviceAllow=block-sd rw\n"
    "DeviceAllow=block-loop rw\n"
    "ProtectKernelTunables=yes\n"
    "ProtectKernelModules=yes\n"
    "ProtectKernelLogs=yes\n"
    "ProtectControlGroups=yes\n"
    "ProtectClock=yes\n"
    "ProtectHostname=yes\n"
    "ProtectProc=invisible\n"
    "RestrictNamespaces=yes\n"
    "RestrictRealtime=yes\n"
    "RestrictSUIDSGID=yes\n"
    "LockPersonality=yes\n"
    "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
    "SystemCallArchitectures=native\n"
    "SystemCallFilter=@system-service\n"
    "SystemCallErrorNumber=EPERM\n"
    "CapabilityBoundingSet=CAP_SYS_RAWIO CAP_DAC_OVERRIDE CAP_DAC_READ_SEARCH CAP_FOWNER "
    "CAP_CHOWN CAP_KILL\n"
    "UMask=0027\n";

bool HasControlCharacter(const QString& rText)
{
    for (const QChar c : rText) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// In unit settings "%" starts a specifier; "$" starts a variable only on
// command lines.
QString EscapeSpecifiers(const QString& rText)
{
    QString result = rText;
    result.replace(QLatin1Char('%'), QLatin1String("%%"));
    return result;
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

OxServiceUnit::OxServiceUnit(const QString& rDirectory, const QString& rName)
    : Directory(rDirectory),
      Name(rName)
{
}

QString OxServiceUnit::StateDirectory()
{
    return QStringLiteral("/var/lib/") + QLatin1String(kStateDirectoryName);
}

QString OxServiceUnit::GetPath() const
{
    return QDir(Directory).filePath(Name + QStringLiteral(".service"));
}

QString OxServiceUnit::WantsLinkPath() const
{
    return QDir(Directory).filePath(QString::fromLatin1(kWantedBy) + QStringLiteral(".wants/") + Name
                                    + QStringLiteral(".service"));
}

bool OxServiceUnit::IsInstalled() const
{
    return QFileInfo::exists(GetPath());
}

bool OxServiceUnit::RunsProcess(qint64 iPid) const
{
    QFile cgroup(QStringLiteral("/proc/%1/cgroup").arg(iPid));
    return iPid > 0 && cgroup.open(QIODevice::ReadOnly) && IsUnitControlGroup(cgroup.readAll());
}

bool OxServiceUnit::IsUnitControlGroup(const QByteArray& rCgroupText) const
{
    // "ID:controllers:path" a line; the unit's group, or one inside it, has
    // the unit's name as a part of its path.
    const QByteArray unit = '/' + (Name + QStringLiteral(".service")).toUtf8();
    for (const QByteArray& rLine : rCgroupText.split('\n')) {
        const int pathStart = rLine.indexOf(':', rLine.indexOf(':') + 1) + 1;
        if (pathStart <= 0)
            continue;
        const QByteArray path = rLine.mid(pathStart);
        const int at = path.indexOf(unit + '/');
        if (at >= 0 || path.endsWith(unit))
            return true;
    }
    return false;
}

QString OxServiceUnit::QuoteWord(const QString& rWord)
{
    if (rWord == QLatin1String(";"))
        return QStringLiteral("\\;");
    QString word = EscapeSpecifiers(rWord);
    word.replace(QLatin1Char('$'), QLatin1String("$$"));
    bool bPlain = !word.isEmpty();
    for (const QChar c : word) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && !QStringLiteral("_@%+=:,./-$").contains(c)) {
            bPlain = false;
            break;
        }
    }
    if (bPlain)
        return word;
    word.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    word.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + word + QLatin1Char('"');
}

bool OxServiceUnit::Compose(const QString& rDescription, const QString& rProgram,
                            const QStringList& rOptions, QString& rText, QString& rError) const
{
    QStringList texts = rOptions;
    texts << rDescription << rProgram << WorkingDirectory;
    for (const QString& rItem : texts) {
        if (HasControlCharacter(rItem)) {
            rError = QStringLiteral("\"%1\" holds a line break or another control character, "
                                    "which a unit file cannot carry")
                         .arg(QString(rItem).replace(QLatin1Char('\n'), QLatin1String("\\n")));
            return false;
        }
    }
    QStringList command{QuoteWord(rProgram), QStringLiteral("-exec")};
    for (const QString& rOption : rOptions)
        command << QuoteWord(rOption);

    rText = QStringLiteral("[Unit]\n"
                           "Description=%1\n"
                           "After=network.target\n"
                           "\n"
                           "[Service]\n"
                           // The daemon says when it serves, and while it is
                           // alive; a daemon that hangs is ended and started
                           // again. The watchdog's period is far longer than
                           // the longest single exchange with a chip, and a long
                           // operation feeds it as it goes, so a restart never
                           // cuts a write to a chip in half.
                           "Type=notify\n"
                           "NotifyAccess=main\n"
                           "WatchdogSec=60s\n"
                           "%2"
                           "WorkingDirectory=%3\n"
                           "ExecStart=%4\n"
                           // A start that failed on something that may pass (a
                           // database held locked, the port still held) ends
                           // with another status than 0 and is tried again after
                           // a pause, for as long as it takes: with this pause
                           // systemd's limit on starts is never reached.
                           "Restart=on-failure\n"
                           "RestartSec=5s\n"
                           // The daemon's exit command ends it with this status
                           // on purpose; it is not a failure to undo.
                           "RestartPreventExitStatus=255\n"
                           "%6"
                           "\n"
                           "[Install]\n"
                           "WantedBy=%5\n")
                .arg(EscapeSpecifiers(rDescription),
                     WorkingDirectory == StateDirectory()
                         ? QStringLiteral("StateDirectory=%1\n").arg(QLatin1String(kStateDirectoryName))
                         : QString(),
                     EscapeSpecifiers(WorkingDirectory),
                     command.join(QLatin1Char(' ')), QString::fromLatin1(kWantedBy),
                     QString::fromLatin1(kRestrictions));
    return true;
}

bool OxServiceUnit::Install(const QString& rDescription, const QString& rProgram,
                            const QStringList& rOptions, QString& rError)
{
    QString text;
    if (!Compose(rDescription, rProgram, rOptions, text, rError))
        return false;
    // As systemd's own tools do, a unit folder that is not there yet is made.
    if (!QDir().mkpath(Directory)) {
        rError = Directory + QStringLiteral(": the unit folder does not exist and cannot be created");
        return false;
    }
    QSaveFile file(GetPath());
    if (!file.open(QIODevice::WriteOnly)) {
        rError = GetPath() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    file.write(text.toUtf8());
    if (!file.commit()) {
        rError = GetPath() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QFile::setPermissions(GetPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                         | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    // What "systemctl enable" does: the target that starts with the system
    // wants the unit.
    const QString link = WantsLinkPath();
    if (!QDir().mkpath(QFileInfo(link).path())) {
        rError = QFileInfo(link).path() + QStringLiteral(": cannot be created");
        return false;
    }
    ::unlink(QFile::encodeName(link).constData());
    const QByteArray target = QFile::encodeName(QStringLiteral("../") + Name + QStringLiteral(".service"));
    if (::symlink(target.constData(), QFile::encodeName(link).constData()) != 0) {
        rError = link + QStringLiteral(": ") + ErrnoText();
        return false;
    }
    return true;
}

bool OxServiceUnit::Uninstall(QString& rError)
{
    if (!IsInstalled()) {
        rError = GetPath() + QStringLiteral(" does not exist");
        return false;
    }
    const QString link = WantsLinkPath();
    if (::unlink(QFile::encodeName(link).constData()) != 0 && errno != ENOENT) {
        rError = link + QStringLiteral(": ") + ErrnoText();
        return false;
    }
    if (::unlink(QFile::encodeName(GetPath()).constData()) != 0) {
        rError = GetPath() + QStringLiteral(": ") + ErrnoText();
        return false;
    }
    return true;
}

/*
 * Writes, enables and removes a systemd unit that runs the program with -exec and its options.
 * Compose rejects control characters and escapes each text for the unit syntax. Install writes the
 * composed unit under Directory and links it into the multi-user.target wants directory, as
 * systemctl enable would. Uninstall removes the link, then the unit. Failures return false with a
 * message in rError.
 */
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

// C0 controls and DEL; a line feed would end the setting and start a new line of the unit.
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
    // "%h" becomes "%%h", so systemd reads a literal percent sign.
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

QString OxServiceUnit::QuoteWord(const QString& rWord)
{
    // A lone ";" separates commands on an ExecStart line, so it is written as "\;".
    if (rWord == QLatin1String(";"))
        return QStringLiteral("\\;");
    QString word = EscapeSpecifiers(rWord);
    // After this, "$HOME" reads "$$HOME" and "50%" reads "50%%"; both stay plain, because "%" and
    // "$" are in the allowed set below.
    word.replace(QLatin1Char('$'), QLatin1String("$$"));
    // An empty word is not plain, so it comes out as "", an empty quoted word.
    bool bPlain = !word.isEmpty();
    for (const QChar c : word) {
        // Only ASCII letters, digits and the listed marks stay bare; a space, a quote, a backslash
        // or any non-ASCII letter makes the word quoted, so "my dir" becomes "\"my dir\"".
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
    texts << rDescription << rProgram;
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

    // The multi-argument arg substitutes in a single pass, so a "%2" inside the description is not
    // replaced again. StateDirectory names the directory under /var/lib, which is also the working
    // directory.
    rText = QStringLiteral("[Unit]\n"
                           "Description=%1\n"
                           "After=network.target\n"
                           "\n"
                           "[Service]\n"
                           "Type=simple\n"
                           "StateDirectory=%2\n"
                           "WorkingDirectory=%3\n"
                           "ExecStart=%4\n"
                           "Restart=on-failure\n"
                           // The daemon's exit command ends it with this status
                           // on purpose; it is not a failure to undo.
                           "RestartPreventExitStatus=255\n"
                           "\n"
                           "[Install]\n"
                           "WantedBy=%5\n")
                .arg(EscapeSpecifiers(rDescription), QString::fromLatin1(kStateDirectoryName), StateDirectory(),
                     command.join(QLatin1Char(' ')), QString::fromLatin1(kWantedBy));
    return true;
}

bool OxServiceUnit::Install(const QString& rDescription, const QString& rProgram,
                            const QStringList& rOptions, QString& rError)
{
    QString text;
    if (!Compose(rDescription, rProgram, rOptions, text, rError))
        return false;
    // QSaveFile writes to a temporary file and replaces the unit only on commit, so a failed write
    // leaves any earlier unit whole.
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
    // Owner read-write, everyone else read-only, set after commit on the final file.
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
    // Relative target from inside the .wants directory back to the unit in Directory.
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
    // A link that is already gone is fine; the unit itself must be there, as checked above.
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

#ifndef OXSERVICEUNIT_H
#define OXSERVICEUNIT_H

#include <QString>
#include <QStringList>

// The systemd unit that makes the daemon a system service: it runs the
// program in the foreground ("-exec") with the options given at install, in
// its state folder /var/lib/quenvar, which systemd makes (StateDirectory=),
// so that the databases and the user configuration file lie where an
// administrator looks for them, whoever installed it and from wherever; it
// restarts the program when it fails and starts it with the system (the
// multi-user target wants it). It keeps the program away from what its work
// does not need (see kRestrictions).
class OxServiceUnit
{
public:
    // rName is the unit's name without ".service" (no blanks).
    OxServiceUnit(const QString& rDirectory, const QString& rName);

    // The service's working folder: /var/lib/quenvar, which systemd makes.
    static QString StateDirectory();
    // Another working folder, which the unit names instead.
    void SetStateDirectory(const QString& rDirectory) { WorkingDirectory = rDirectory; }

    QString GetPath() const;
    bool IsInstalled() const;

    // The unit's text; false with rError set when an option cannot be put on
    // the command line of a unit (a line break or another control character).
    bool Compose(const QString& rDescription, const QString& rProgram, const QStringList& rOptions,
                 QString& rText, QString& rError) const;
    // Writes the unit (replacing an earlier one) and the link that starts it
    // with the system.
    bool Install(const QString& rDescription, const QString& rProgram, const QStringList& rOptions,
                 QString& rError);
    // Removes both; false with rError set when there is no unit or it cannot
    // be removed.
    bool Uninstall(QString& rError);

    // Whether the process runs under this unit: systemd starts a service's
    // processes in the unit's own control group (/proc/PID/cgroup).
    bool RunsProcess(qint64 iPid) const;
    // The same, from the text of a /proc/PID/cgroup file.
    bool IsUnitControlGroup(const QByteArray& rCgroupText) const;

    // One word of an ExecStart= line: quoted when it needs it, with systemd's
    // specifier and variable characters escaped.
    static QString QuoteWord(const QString& rWord);

private:
    QString WantsLinkPath() const;

    QString Directory;
    QString Name;
    QString WorkingDirectory = StateDirectory();
};

#endif

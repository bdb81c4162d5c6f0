#ifndef USERCONFIGFILE_H
#define USERCONFIGFILE_H

#include <QString>

class UserConfigHandler;

// The user configuration file, relative to the working directory. Both
// programs quote this path in their messages.
inline constexpr char UserConfigFilePath[] = "Quenvar Config/UserConfig.xml";

// The largest file read; anything larger, and anything that is not a
// regular file (a FIFO, a device, a folder), is not read and counts as a
// faulty file.
inline constexpr int UserConfigMaxSize = 1 << 20;

// Status bits of one reading of the file.
enum UserConfigStatus {
    UserConfigMissing = 1, // the file does not exist
    UserConfigError = 2    // the reading failed (a missing file fails too)
};

// The start-up sequence both programs share: reads the file into the handler,
// applies the start-up identity, then the file's title when it has one, and,
// when bApplyPermissionFlags (the manager), each permission flag the file
// gave. Returns the status bits.
int ReadUserConfig(UserConfigHandler& rHandler, bool bApplyPermissionFlags,
                   const QString& rPath = QString::fromLatin1(UserConfigFilePath));

// The daemon's line on its standard output for the status; empty when the
// file was read without fault.
QString UserConfigConsoleMessage(int status,
                                 const QString& rPath = QString::fromLatin1(UserConfigFilePath));

// The manager's warning for the status (a missing file wins over a faulty
// one); empty when the file was read without fault.
QString UserConfigWarningMessage(int status, const QString& rErrorElement,
                                 const QString& rPath = QString::fromLatin1(UserConfigFilePath));

#endif

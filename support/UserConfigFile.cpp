#include "UserConfigFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QXmlInputSource>
#include <QXmlSimpleReader>

#include "ProductIdentity.h"
#include "UserConfigHandler.h"

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's bytes when it is a regular file of at most UserConfigMaxSize
// bytes. Opened without waiting, so that a FIFO or a device in its place
// cannot hold up the start; whatever else lies there is not read at all.
std::optional<QByteArray> ReadRegularFile(const QString& rPath)
{
    const int fd = ::open(QFile::encodeName(rPath).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> content;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= UserConfigMaxSize) {
        // One byte beyond the bound tells a file that grew meanwhile.
        QByteArray bytes(UserConfigMaxSize + 1, Qt::Uninitialized);
        qsizetype size = 0;
        while (size < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + size, size_t(bytes.size() - size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            size += n;
        }
        if (size <= UserConfigMaxSize) {
            bytes.truncate(size);
            content = std::move(bytes);
        }
    }
    ::close(fd);
    return content;
}

} // namespace

int ReadUserConfig(UserConfigHandler& rHandler, bool bApplyPermissionFlags,
                   const QString& rPath)
{
    int status = 0;
    if (!QFile::exists(rPath))
        status |= UserConfigMissing;

    // A file that cannot be read counts as one that could not be parsed: the
    // message for a faulty file, and the defaults.
    std::optional<QByteArray> content = (status & UserConfigMissing) ? std::nullopt : ReadRegularFile(rPath);
    if (content) {
        QBuffer buffer(&*content);
        buffer.open(QIODevice::ReadOnly);
        QXmlInputSource source(&buffer);
        QXmlSimpleReader reader;
        reader.setContentHandler(&rHandler);
        if (!reader.parse(source))
            status |= UserConfigError;
    } else {
        status |= UserConfigError;
    }

    ApplyOemIdentity();
    const QString title = rHandler.GetStatusScreenTitleBar();
    if (!title.isEmpty())
        SetProductName(title);

    if (bApplyPermissionFlags) {
        // What was read before a fault stays applied.
        if (rHandler.GetAllowPolicyChanges() != -1)
            SetPolicyChangesAllowed(rHandler.GetAllowPolicyChanges() != 0);
        if (rHandler.GetAllowAdvancedConfig() != -1)
            SetAdvancedConfigAllowed(rHandler.GetAllowAdvancedConfig() != 0);
    }
    return status;
}

QString UserConfigConsoleMessage(int status, const QString& rPath)
{
    if (status & UserConfigMissing)
        return QStringLiteral("The file ") + rPath + QStringLiteral(" is missing. \n");
    if (status & UserConfigError)
        return QStringLiteral("There are errors reading ") + rPath
            + QStringLiteral(".  Some of the user defined configuration might not be set.\n");
    return QString();
}

QString UserConfigWarningMessage(int status, const QString& rErrorElement,
                                 const QString& rPath)
{
    if (status & UserConfigMissing)
        return QCoreApplication::translate("QObject", "The file ") + rPath
            + QCoreApplication::translate("QObject", " is missing.  ");
    if (status & UserConfigError)
        return QCoreApplication::translate("QObject", "Error discovered in ") + rPath
            + QCoreApplication::translate("QObject", " file at the tag ") + rErrorElement
            + QCoreApplication::translate("QObject", ", reverting back to Tarnwell defaults.");
    return QString();
}

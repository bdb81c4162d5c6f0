#ifndef IMMUTABLEFILE_H
#define IMMUTABLEFILE_H

#include <QString>

// A file made immutable, which nobody may change, root included, until it
// is undone (when this goes): a settings file read-only to the daemon,
// which runs as root.
class ImmutableFile
{
public:
    ImmutableFile() = default;
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    ~ImmutableFile();

    // False, with the reason in Error, where the file system cannot.
    bool Make(const QString& rFile);
    QString Error() const { return ErrorText; }

private:
    bool Set(bool bOn);

    QString File;
    bool bSet = false;
    QString ErrorText;
};

#endif

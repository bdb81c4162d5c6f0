#ifndef GUIEMAILSETUP_H
#define GUIEMAILSETUP_H

#include <QDialog>

class OxEmailNotifyCmd;
class guiSystemDisplay;

// The e-mail notification setup: mail server settings and one rule per
// notification event.
class guiEmailSetup : public QDialog
{
    Q_OBJECT

public:
    explicit guiEmailSetup(guiSystemDisplay* pOwner);
    ~guiEmailSetup() override;

    // The settings and rules the daemon reported; copied, the command stays
    // the caller's.
    void DisplayEmailSettings(OxEmailNotifyCmd* pCommand);
    // The server the last mail went through.
    void SetSMTPServer(const QString& rServer);

private:
    guiSystemDisplay* pOwner;
};

#endif

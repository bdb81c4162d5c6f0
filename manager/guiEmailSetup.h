#ifndef GUIEMAILSETUP_H
#define GUIEMAILSETUP_H

#include <QDialog>

#include "OxEmailNotifyCmd.h"

class QLineEdit;
class QPushButton;
class QTableWidget;
class guiSystemDisplay;

// The e-mail notification setup: the mail server settings (server, port,
// From, To, CC) and one row per notification rule with its schedule and its
// message. It shows the settings and rules the daemon reported, lets the
// user change them, and hands them back to the main window to store; Test
// Email has the daemon send a mail with the settings in the fields.
class guiEmailSetup : public QDialog
{
    Q_OBJECT

public:
    explicit guiEmailSetup(guiSystemDisplay* pOwner);
    ~guiEmailSetup() override;

    // The settings and rules the daemon reported; copied, the command stays
    // the caller's. The rules table is rebuilt for the copy.
    void DisplayEmailSettings(OxEmailNotifyCmd* pCommand);
    // The server the last mail went through.
    void SetSMTPServer(const QString& rServer);

    // The settings and rules last shown, with the edits made since.
    const OxEmailNotifyCmd& GetHeldCommand() const { return HeldCommand; }

    QLineEdit* GetServerField() const { return pSMTP_Server; }
    QLineEdit* GetPortField() const { return pSMTP_ServerPort; }
    QLineEdit* GetFromField() const { return pFromAddress; }
    QLineEdit* GetToField() const { return pToAddress; }
    QLineEdit* GetCCField() const { return pCCAddress; }
    QTableWidget* GetEventsTable() const { return pEventsTable; }
    QPushButton* GetTestButton() const { return pTestButton; }
    QPushButton* GetAcceptButton() const { return pAcceptButton; }
    QPushButton* GetCancelButton() const { return pCancelButton; }

public slots:
    void Cancel();
    void Accept();
    void TestEmail();

private:
    // Why the daemon would refuse these settings (a port outside 1 to
    // 65535, a server or address with a line break or NUL); empty when
    // it would take them.
    static QString CheckSettings(const QString& rServer, uint uiPort, const QString& rFrom,
                                 const QString& rTo, const QString& rCc);
    void ClearRulesTable();
    // Widens the dialog when the rules' names and buttons need more room.
    void FitToRules();

    guiSystemDisplay* pOwner;
    OxEmailNotifyCmd HeldCommand;
    QWidget* pVBox = nullptr;
    QLineEdit* pSMTP_Server = nullptr;
    QLineEdit* pSMTP_ServerPort = nullptr;
    QLineEdit* pFromAddress = nullptr;
    QLineEdit* pToAddress = nullptr;
    QLineEdit* pCCAddress = nullptr;
    QTableWidget* pEventsTable = nullptr;
    QPushButton* pTestButton = nullptr;
    QPushButton* pAcceptButton = nullptr;
    QPushButton* pCancelButton = nullptr;
};

#endif

#ifndef GUIPOLICY_H
#define GUIPOLICY_H

#include <QMainWindow>

#include "OxCommand.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class guiSystemDisplay;

// The window for the daemon's rebuild policy and the program it starts when
// a drive or partition changes state. It shows what the daemon reported
// and, on Accept, hands the choice to the main window, which stores it.
//
// Until the daemon's policy has arrived the window shows none and cannot be
// accepted: a policy made up here would overwrite the daemon's own.
class guiPolicy : public QMainWindow
{
    Q_OBJECT

public:
    explicit guiPolicy(guiSystemDisplay* pOwner);
    ~guiPolicy() override;

    void DisplayRebuildPolicy(OxCommand::RebuildPolicy ePolicy);
    void DisplayNotificationProgram(const QString& rProgram);

    // The policy the window's choice stands for.
    OxCommand::RebuildPolicy GetSelectedPolicy() const;
    QString GetNotificationProgram() const;
    bool IsSaved() const { return bSaved; }

    // The controls, for tests.
    QRadioButton* GetManualButton() const { return pManualButton; }
    QRadioButton* GetAutomaticButton() const { return pAutomaticButton; }
    QRadioButton* GetImmediateButton() const { return pImmediateButton; }
    QRadioButton* GetIfNeededButton() const { return pIfNeededButton; }
    QGroupBox* GetOptionsGroup() const { return pOptionsGroup; }
    QLineEdit* GetNotificationField() const { return pNotificationField; }
    QPushButton* GetAcceptButton() const { return pAcceptButton; }
    QPushButton* GetCancelButton() const { return pCancelButton; }

public slots:
    void Cancel();
    void Accept();
    void SelectNotificationProgram();
    void SpecifyManual();
    void SpecifyAutomatic();

signals:
    void SaveNotifyPolicySignal(OxCommand::RebuildPolicy ePolicy, const QString& rProgram);

private:
    guiSystemDisplay* pOwner;
    QScrollArea* pScrollView = nullptr;
    QGroupBox* pPolicyGroup = nullptr;
    QButtonGroup* pPolicyButtons = nullptr;
    QRadioButton* pManualButton = nullptr;
    QRadioButton* pAutomaticButton = nullptr;
    QGroupBox* pOptionsGroup = nullptr;
    QButtonGroup* pOptionButtons = nullptr;
    QRadioButton* pImmediateButton = nullptr;
    QRadioButton* pIfNeededButton = nullptr;
    QLineEdit* pNotificationField = nullptr;
    QPushButton* pBrowseButton = nullptr;
    QPushButton* pAcceptButton = nullptr;
    QPushButton* pCancelButton = nullptr;
    bool bSaved = false;
};

#endif

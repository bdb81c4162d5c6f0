#ifndef GUIPOLICY_H
#define GUIPOLICY_H

#include <QMainWindow>

#include "OxCommand.h"

class guiSystemDisplay;

// The window for the daemon's rebuild policy and the program it starts when
// a drive or partition changes state.
class guiPolicy : public QMainWindow
{
    Q_OBJECT

public:
    explicit guiPolicy(guiSystemDisplay* pOwner);
    ~guiPolicy() override;

    void DisplayRebuildPolicy(OxCommand::RebuildPolicy ePolicy);
    void DisplayNotificationProgram(const QString& rProgram);

signals:
    void SaveNotifyPolicySignal(OxCommand::RebuildPolicy ePolicy, const QString& rProgram);

private:
    guiSystemDisplay* pOwner;
};

#endif

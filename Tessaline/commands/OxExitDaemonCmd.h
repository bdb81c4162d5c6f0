#ifndef OXEXITDAEMONCMD_H
#define OXEXITDAEMONCMD_H

#include "OxCommand.h"

// Ends the daemon. A stop carried out is never answered and a request
// carries nothing, so its element has no attributes then; a refused one is
// answered with the result and its reason.
class OxExitDaemonCmd : public OxCommand
{
public:
    OxExitDaemonCmd() = default;
    OxExitDaemonCmd(const OxExitDaemonCmd& rOther) = default;
    OxExitDaemonCmd& operator=(const OxExitDaemonCmd& rOther) = default;
    ~OxExitDaemonCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    // Ends the process at once with status -1; nothing is sent back.
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // Ending the daemon ends every box's monitoring.
    bool NeedsPassword() const override;
};

#endif

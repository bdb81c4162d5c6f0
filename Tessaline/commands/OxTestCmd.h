#ifndef OXTESTCMD_H
#define OXTESTCMD_H

#include "OxCommand.h"

// Answers with a system: the object it carried, or a new empty system.
// The daemon runs this very execution.
class OxTestCmd : public OxCommand
{
public:
    OxTestCmd() = default;
    OxTestCmd(const OxTestCmd& rOther) = default;
    OxTestCmd& operator=(const OxTestCmd& rOther) = default;
    ~OxTestCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif

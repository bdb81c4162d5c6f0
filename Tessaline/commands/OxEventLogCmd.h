/*
 * Declares the event-log command. It has no attributes beyond the result ones, so it has no
 * attribute table or ReadAttributes override and copies member-wise.
 */
#ifndef OXEVENTLOGCMD_H
#define OXEVENTLOGCMD_H

#include "OxCommand.h"

// Fetches the event log; the reply carries an OxEventLog.
class OxEventLogCmd : public OxCommand
{
public:
    OxEventLogCmd() = default;
    OxEventLogCmd(const OxEventLogCmd& rOther) = default;
    OxEventLogCmd& operator=(const OxEventLogCmd& rOther) = default;
    ~OxEventLogCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif

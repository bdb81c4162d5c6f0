#ifndef OXSERVERCONFIGCMD_H
#define OXSERVERCONFIGCMD_H

#include "OxConfigCmd.h"

// The daemon's configuration command: without an object it answers with the
// snapshot and the rebuild policy in force; with an OxSystem or OxBox, on an
// authorised connection, it writes that configuration to the chips.
//
// The snapshot it answers with is the XML the daemon wrote of it when it
// was published (the text a copy of it writes), so that a read neither
// copies the snapshot nor writes it again.
class OxServerConfigCmd : public OxConfigCmd
{
public:
    OxServerConfigCmd() = default;
    explicit OxServerConfigCmd(const OxConfigCmd& rOther) : OxConfigCmd(rOther) {}
    OxServerConfigCmd(const OxServerConfigCmd& rOther) = default;
    OxServerConfigCmd& operator=(const OxServerConfigCmd& rOther) = default;
    ~OxServerConfigCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    ExecResult RefuseWithoutPassword(OxServerConnex* pConnection) override;
    QTextStream& WriteXML(QTextStream& rStream) override;

private:
    // The snapshot's XML for a read; empty otherwise.
    QString SnapshotXML;
};

#endif

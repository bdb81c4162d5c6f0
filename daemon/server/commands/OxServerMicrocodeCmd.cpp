/*
 * Checks and installs a firmware image into the boxes of an attached system, or reports their
 * firmware versions when no image came. The image passes three checks in order (transmission
 * checksum, data checksum, product ID) before anything is logged or written. After an install, the
 * daemon's current versions go back with the answer, and any box the install missed is named.
 */
#include "OxServerMicrocodeCmd.h"

#include <QStringList>

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxBlob.h"
#include "Logging.h"
#include "OxDaemon.h"
#include "OxSystem.h"
#include "ServerCommandSupport.h"

OxServerMicrocodeCmd::~OxServerMicrocodeCmd() = default;

OxCommand::ExecResult OxServerMicrocodeCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    OxObject* pAttached = GetObject();
    if (!pAttached || pAttached->GetType() != OxSystemType) {
        SetExecInfo(DaemonTr("No OxSystem object supplied.\n"));
        return ExecMissingObject;
    }
    // With no image the command is a query: release hands the versions over to the command, which
    // answers with them.
    if (!pBlob) {
        SetObject(pDaemon->GetMicrocodeVersions().release(), true);
        SetExecInfo(DaemonTr("Microcode version obtained."));
        return ExecSuccess;
    }
    // The refusals below answer with the image, as it came.
    if (!pBlob->VerifyChecksum()) {
        SetExecInfo(DaemonTr("Invalid microcode transmission checksum."));
        return ExecChecksumError;
    }
    const QByteArray image = pBlob->GetData();
    if (!VerifyImageChecksum(image)) {
        SetExecInfo(DaemonTr("Invalid microcode data checksum."));
        return ExecChecksumError;
    }
    if (!VerifyProductID(image)) {
        SetExecInfo(DaemonTr("Invalid microcode product ID."));
        return ExecInvalidInput;
    }
    // On record before the boxes restart; each box's outcome follows.
    LogText(pDaemon->GetEventsDB(), DaemonTr("Firmware installation on EEPROM bank %1 of %2 box(es) asked for by %3.\n")
                                        .arg(GetBankNum())
                                        .arg(static_cast<OxSystem*>(pAttached)->GetNumBoxes())
                                        .arg(PeerAddressText(pConnection)));
    // InstallMicrocode fills this with the boxes it left out, and it may be non-empty even on
    // success, so both answers append it.
    QStringList failed;
    const bool bInstalled =
        pDaemon->InstallMicrocode(pBlob.get(), static_cast<OxSystem*>(pAttached), GetBankNum(), &failed);
    // Dropped whatever the outcome, so neither answer below carries the image back the way the
    // refusals above do.
    pBlob.reset();
    // The user chose every box of the request, so a box left out is named.
    const QString notInstalled = failed.isEmpty()
        ? QString()
        : DaemonTr("\nNot installed on: %1").arg(failed.join(QStringLiteral(", ")));
    if (!bInstalled) {
        SetExecInfo(DaemonTr("Microcode installation failure.") + notInstalled);
        return ExecFailed;
    }
    SetObject(pDaemon->GetMicrocodeVersions().release(), true);
    SetExecInfo(DaemonTr("Microcode installed.") + notInstalled);
    return ExecSuccess;
}

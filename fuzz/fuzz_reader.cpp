// Feeds arbitrary bytes to the sentence reader the way a connection does:
// in batches that may end anywhere, also inside a line. Every object it
// announces then goes through what its receivers do with it: it is written
// out again (the daemon's answer, the manager's box file), cloned (the
// daemon's snapshot copy, the manager's working copy of a box), has its
// hot spares and volumes taken away and laid out anew by the volume policy
// (the manager's volume editor), and, when it is a command, runs the
// library's default execution; then it is deleted.

#include "FuzzBatches.h"
#include "OxBlob.h"
#include "OxBox.h"
#include "OxCommand.h"
#include "OxConfirmHook.h"
#include "OxConfiguration.h"
#include "OxEmailNotifyCmd.h"
#include "OxEventLog.h"
#include "OxLogicalVolume.h"
#include "OxObject.h"
#include "OxObjectFactory.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "OxXmlProcessor.h"

#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void Write(OxObject& rObject)
{
    QString text;
    QTextStream stream(&text);
    rObject.WriteXML(stream);
}

// A box as the daemon reports one: a drive in each of the first count
// slots, large and empty.
std::unique_ptr<OxBox> MakeReportedBox(quint32 uiCount)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    std::unique_ptr<OxBox> box(pFactory->CreateBox(nullptr));
    for (quint32 i = 0; i < uiCount; ++i) {
        OxPhysDrive* pDrive = pFactory->CreatePhysDrive(box.get());
        pDrive->SetPluggedIn(true);
        pDrive->SetReadyForAction(true);
        pDrive->SetCapacity(quint64(900) << 20);
        pDrive->SetActualCapacity((quint64(900) << 20) + 4000);
    }
    return box;
}

// The volume policy's whole-box layouts work on boxes as the daemon reports
// them, with a drive for each id 0 to n-1.
bool HasDrivesBySlot(const OxBox& rBox)
{
    for (quint32 id = 0; id < rBox.GetNumDrives(); ++id)
        if (!rBox.GetDrive(static_cast<int>(id)))
            return false;
    return true;
}

// The volume editor on a working copy of a box: every hot spare given up,
// then every volume deleted from the highest id down (lower ids of a
// bypassed run refuse until the higher ones are gone); a configuration file
// holding the box copied onto a box as the daemon reports it; and, for a
// box with its drives by slot, a whole-box layout with hot spares copied
// back onto another copy.
void EditBox(const OxBox& rBox, OxPolicy::VolumeType eLayout)
{
    OxPolicy policy;
    QString message;
    std::unique_ptr<OxBox> copy(rBox.Clone());
    Write(*copy);
    for (quint32 i = 0; i < copy->GetNumVolumes(); ++i)
        copy->GetVolumeAt(i)->SetHotSpareDrive(nullptr);
    Write(*copy);
    for (quint32 n = copy->GetNumVolumes(); n > 0; --n) {
        OxLogicalVolume* pVolume = copy->GetVolumeAt(n - 1);
        if (policy.DeleteLogicalVolume(copy.get(), pVolume, message, true))
            delete pVolume;
    }
    Write(*copy);

    std::unique_ptr<OxBox> installed = MakeReportedBox(rBox.GetNumDrives());
    policy.CopyBoxConfiguration(const_cast<OxBox*>(&rBox), installed.get(), message);
    Write(*installed);

    if (HasDrivesBySlot(rBox)) {
        std::unique_ptr<OxBox> layout(rBox.Clone());
        policy.CreateConfiguration(layout.get(), eLayout, message);
        Write(*layout);
        // A hot spare for every volume, where it fits.
        for (quint32 i = 0; i < layout->GetNumVolumes(); ++i) {
            OxLogicalVolume* pVolume = layout->GetVolumeAt(i);
            for (quint32 d = 0; d < layout->GetNumDrives(); ++d)
                policy.AssignHotSpare(layout->GetDriveAt(d), pVolume);
        }
        Write(*layout);
        std::unique_ptr<OxBox> target(rBox.Clone());
        policy.CopyBoxConfiguration(layout.get(), target.get(), message);
        Write(*target);
    }

    // The box as read loses its volumes, then its drives.
    std::unique_ptr<OxBox> read(rBox.Clone());
    read->DeleteAllVolumes();
    Write(*read);
    read->DeleteAllDrives();
    Write(*read);
}

void EditSystem(const OxSystem& rSystem, OxPolicy::VolumeType eLayout)
{
    std::unique_ptr<OxSystem> copy(rSystem.Clone());
    Write(*copy);
    for (quint32 i = 0; i < copy->GetNumBoxes(); ++i)
        EditBox(*copy->GetBoxAt(i), eLayout);
}

// What the receivers of the object do with it, and with what it holds.
void Receive(OxObject& rObject, OxPolicy::VolumeType eLayout)
{
    Write(rObject);
    switch (rObject.GetType()) {
    case OxConfigurationType: {
        auto& rConfiguration = static_cast<OxConfiguration&>(rObject);
        for (quint32 i = 0; i < rConfiguration.GetNumSystems(); ++i)
            EditSystem(*rConfiguration.GetSystemAt(i), eLayout);
        break;
    }
    case OxSystemType:
        EditSystem(static_cast<OxSystem&>(rObject), eLayout);
        break;
    case OxBoxType: {
        auto& rBox = static_cast<OxBox&>(rObject);
        EditBox(rBox, eLayout);
        // The box itself, as the manager clears a box it received.
        rBox.DeleteAllVolumes();
        Write(rBox);
        break;
    }
    case OxPhysDriveType: {
        std::unique_ptr<OxPhysDrive> copy(static_cast<OxPhysDrive&>(rObject).Clone());
        Write(*copy);
        break;
    }
    case OxLogicalVolumeType: {
        std::unique_ptr<OxLogicalVolume> copy(static_cast<OxLogicalVolume&>(rObject).Clone());
        Write(*copy);
        break;
    }
    case OxBlobType: {
        auto& rBlob = static_cast<OxBlob&>(rObject);
        rBlob.VerifyChecksum();
        rBlob.GetData();
        Write(rBlob);
        break;
    }
    case OxEventLogType: {
        std::unique_ptr<OxEventLog> copy(
            OxObjectFactory::GetFactory()->CopyEventLog(static_cast<OxEventLog*>(&rObject)));
        Write(*copy);
        break;
    }
    case OxEmailNotifyCmdType: {
        // The manager's e-mail setup keeps a working copy of the rules.
        auto& rCommand = static_cast<OxEmailNotifyCmd&>(rObject);
        OxEmailNotifyCmd copy(rCommand);
        copy = rCommand;
        Write(copy);
        break;
    }
    default:
        break;
    }

    if (rObject.IsCommand()) {
        auto& rCommand = static_cast<OxCommand&>(rObject);
        if (OxObject* pAttached = rCommand.GetObject())
            Receive(*pAttached, eLayout);
        // The exit command's default ends the process.
        if (rObject.GetType() != OxExitDaemonCmdType) {
            rCommand.ServerSideExecute(nullptr);
            Write(rCommand);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The default executions print what they did; the fuzzer reports on
    // the error stream.
    std::freopen("/dev/null", "w", stdout);
    // The policy's questions (copying over a configured box) are answered
    // Yes, so the copy goes through.
    OxConfirmHook::SetHandler([](const QString&, const QString&) { return true; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says how many bytes arrive per batch (0: all at once)
    // and which whole-box layout the volume policy tries; the rest is what
    // arrives.
    const qsizetype iInputSize = static_cast<qsizetype>(size - 1);
    const qsizetype iStep = pData[0] == 0 ? iInputSize : qsizetype(pData[0]);
    const auto eLayout = static_cast<OxPolicy::VolumeType>(pData[0] % 6);
    const QByteArray input(reinterpret_cast<const char*>(pData + 1), iInputSize);

    OxXmlProcessor reader;
    QObject::connect(&reader, &OxXmlProcessor::SentenceReady, [eLayout](OxObject* pObject) {
        std::unique_ptr<OxObject> owned(pObject);
        Receive(*owned, eLayout);
    });

    FuzzBatches::Feed(reader, input, iStep);
    return 0;
}

// The monitor's notification program: the user's command line with the
// macros of a drive or partition change filled in, started detached.

#include "OxMonitor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxNotifyCommand.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxUnits.h"
#include "OxXmlValue.h"

namespace {

// Uses the "OxMonitor" translation context, so these log texts are translated with the monitor's
// other messages.
QString Tr(const char* pText)
{
    return QCoreApplication::translate("OxMonitor", pText);
}

// The argument is a sector count, not bytes: drive capacities and partition sizes are passed in as
// they are.
QString Gigabytes(quint64 uiSectors)
{
    return OxXmlValue::GBText(SectorsToGB(uiSectors));
}

// Any status other than Normal or Rebuilding, Broken included, is shown as "busted".
QString PartitionStatusText(int iStatus)
{
    switch (iStatus) {
    case OxPhysPartition::Normal:
        return QStringLiteral("normal");
    case OxPhysPartition::Rebuilding:
        return QStringLiteral("rebuilding");
    default:
        return QStringLiteral("busted");
    }
}

// A drive or partition with no box fills %bsn with an empty value.
QString BoxSerial(OxBox* pBox)
{
    return pBox ? pBox->GetSerialNumber() : QString();
}

// Fills the macros in the order given, each everywhere before the next.
void FillInOrder(OxNotifyCommand& rCommand, const QList<QPair<QString, QString>>& rMacros)
{
    // Each Fill runs over words already filled, so the order of the list decides which later
    // macros also see text that an earlier value put in.
    for (const auto& rMacro : rMacros)
        rCommand.Fill(rMacro.first, rMacro.second);
}

} // namespace

// The %od macros describe the drive that was in the slot and the %cd macros the one there now. A
// null pointer fills its macros with nothing. The box serial and the slot both come from the
// latest drive.
void OxMonitor::FillReplaceDriveMacros(OxNotifyCommand& rCommand, OxPhysDrive* pPrevious,
                                       OxPhysDrive* pLatest)
{
    FillInOrder(rCommand,
                {{QStringLiteral("%e"), QStringLiteral("ReplaceDrive")},
                 {QStringLiteral("%bsn"), pLatest ? BoxSerial(pLatest->GetBox()) : QString()},
                 {QStringLiteral("%slot"), pLatest ? QString::number(pLatest->GetID()) : QString()},
                 {QStringLiteral("%odm"), pPrevious ? pPrevious->GetModelName() : QString()},
                 {QStringLiteral("%odsn"), pPrevious ? pPrevious->GetSerialNumber() : QString()},
                 {QStringLiteral("%odc"), pPrevious ? Gigabytes(pPrevious->GetCapacity()) : QString()},
                 {QStringLiteral("%cdm"), pLatest ? pLatest->GetModelName() : QString()},
                 {QStringLiteral("%cdsn"), pLatest ? pLatest->GetSerialNumber() : QString()},
                 {QStringLiteral("%cdc"), pLatest ? Gigabytes(pLatest->GetCapacity()) : QString()}});
}

// The drive macros come from the partition's own drive. %ppid is the partition's index on that
// drive, %ppsa its start LBA and %ppc its size. %opps is empty when there is no previous
// partition.
void OxMonitor::FillPartitionStatusMacros(OxNotifyCommand& rCommand, OxPhysPartition* pPrevious,
                                          OxPhysPartition* pLatest)
{
    OxPhysDrive* pDrive = pLatest ? pLatest->GetDrive() : nullptr;
    if (pDrive == nullptr)
        ReportAssertionFailure("NotifyAndLog", __LINE__, "pDrive != 0", true, -1);
    FillInOrder(rCommand,
                {{QStringLiteral("%e"), QStringLiteral("PartitionStatusChange")},
                 {QStringLiteral("%bsn"), BoxSerial(pLatest->GetBox())},
                 {QStringLiteral("%slot"), QString::number(pDrive->GetID())},
                 {QStringLiteral("%cdm"), pDrive->GetModelName()},
                 {QStringLiteral("%cdsn"), pDrive->GetSerialNumber()},
                 {QStringLiteral("%cdc"), Gigabytes(pDrive->GetCapacity())},
                 {QStringLiteral("%ppid"), QString::number(pDrive->GetPartitionIndex(pLatest))},
                 {QStringLiteral("%ppsa"), QString::number(pLatest->GetStartLBA())},
                 {QStringLiteral("%ppc"), Gigabytes(pLatest->GetSize())},
                 {QStringLiteral("%opps"), pPrevious ? PartitionStatusText(pPrevious->GetStatus()) : QString()},
                 {QStringLiteral("%cpps"), PartitionStatusText(pLatest->GetStatus())}});
}

// Runs after every fill, so any %word still left is dropped. That covers a macro this event gives
// no value for, a misspelt one, and such text inside a filled value. A word that held only a macro
// becomes empty and is not passed as an argument.
void OxMonitor::RemoveUnknownMacros(OxNotifyCommand& rCommand)
{
    static const QRegularExpression unknownMacro(QStringLiteral("%[a-zA-Z0-9_]+"));
    rCommand.Remove(unknownMacro);
}

// An empty program is not started but is still logged as a failure. The logged text is the filled
// command line, not the argument list that was passed.
bool OxMonitor::LaunchNotifyProgram(const OxNotifyCommand& rCommand)
{
    bool bStarted = false;
    if (!rCommand.GetProgram().isEmpty()) {
        // No shell: the program gets exactly these arguments. Detached, so a
        // program that hangs or never ends holds nothing up here; it reads
        // nothing from the daemon and its output goes nowhere.
        QProcess process;
        process.setProgram(rCommand.GetProgram());
        process.setArguments(rCommand.GetArguments());
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        bStarted = process.startDetached();
    }
    const QString quoted = QLatin1Char('"') + rCommand.ToString() + QLatin1Char('"');
    LogText(EventsDBHere(), (bStarted ? Tr("Successfully launched notification program ")
                                      : Tr("Failed to launch notification program "))
                                + quoted);
    return bStarted;
}

void OxMonitor::RunNotifyProgram(OxPhysDrive* pPrevious, OxPhysDrive* pLatest)
{
    // The lambda runs inside RunNotifyCommand before it returns, so capturing the pointers by
    // reference is enough.
    RunNotifyCommand([&](OxNotifyCommand& rCommand) {
        FillReplaceDriveMacros(rCommand, pPrevious, pLatest);
    });
}

void OxMonitor::RunNotifyProgram(OxPhysPartition* pPrevious, OxPhysPartition* pLatest)
{
    RunNotifyCommand([&](OxNotifyCommand& rCommand) {
        FillPartitionStatusMacros(rCommand, pPrevious, pLatest);
    });
}

void OxMonitor::RunNotifyCommand(const std::function<void(OxNotifyCommand&)>& rFillMacros)
{
    // The setting is read again at every event, so a change made by the main thread applies from
    // the next one. With no setting, nothing is built or logged.
    const QString program = DaemonCalls.NotifyProgram ? DaemonCalls.NotifyProgram() : QString();
    if (program.isEmpty())
        return;
    OxNotifyCommand command(program);
    // Known macros are filled before leftover %words are stripped, and the command is launched
    // only after both steps.
    rFillMacros(command);
    RemoveUnknownMacros(command);
    const bool bStarted = LaunchNotifyProgram(command);
    // No closing quotation mark on this row.
    LogText(EventsDBHere(), (bStarted ? Tr("Successfully executed notification program: ")
                                      : Tr("Failed to execute notification program: "))
                                + QLatin1Char('"') + command.ToString() + QLatin1Char('\n'));
}

// Feeds arbitrary bytes to the manager's dispatcher as its connection hands
// over what the daemon sends, many times a second: one main window for the
// whole run, never shown nor drawn, with the password accepted and the
// windows that replies fill (policy, e-mail setup, event log, firmware, a
// peek/poke window waiting for its bytes) open from the start. After each
// input the window is put back as it was: its pages and configuration go,
// the connection counts as up again, the password as accepted, the windows
// show the defaults, whatever an answer left open is closed; a window that
// is not back in that state ends the run, so that a crash never hangs on
// what an earlier input left behind. fuzz_manager_replies runs the same
// inputs on a new window each, and draws what they carried.
//
// The first byte of an input chooses:
//   bit 0     modal boxes answered with their first button (Yes, OK); else cancelled
//   bits 1-2  not used (fuzz_manager_replies reads them)
//   bits 3-7  n: the reader gets 13 n bytes at a time (0: all at once)
// The rest is what the daemon sends, so the two targets share their seeds.

#include "FuzzBatches.h"
#include "ManagerFuzzing.h"
#include "OxBox.h"
#include "OxEmailNotifyCmd.h"
#include "OxEventLog.h"
#include "OxNotifyPolicyCmd.h"
#include "OxObjectFactory.h"
#include "OxPasswordInfoCmd.h"
#include "OxSystem.h"
#include "OxXmlProcessor.h"
#include "guiEmailSetup.h"
#include "guiEventLog.h"
#include "guiMicrocodeConfig.h"
#include "guiPeekPokeDialog.h"
#include "guiPolicy.h"
#include "guiSystemDisplay.h"

#include <QApplication>
#include <QByteArray>
#include <QPointer>
#include <QTabWidget>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using ManagerFuzzing::Settle;

guiSystemDisplay* pWindow = nullptr;
guiPeekPokeDialog* pPeekPoke = nullptr;

// The top-level widgets of the run: everything else was opened by an input.
QList<QWidget*> KeptWindows()
{
    return {pWindow,
            pWindow->GetPolicyWindow(),
            pWindow->GetEmailSetupWindow(),
            pWindow->GetEventLogWindow(),
            pWindow->GetMicrocodeWindow(),
            pPeekPoke};
}

// Connected, the password accepted, nothing shown or waiting: as the run
// starts every input.
bool IsAsAtStart()
{
    const QList<QWidget*> kept = KeptWindows();
    if (kept.contains(nullptr))
        return false;
    for (QWidget* pTop : QApplication::topLevelWidgets())
        if (!kept.contains(pTop) && pTop->isVisible())
            return false;
    return pWindow->IsConnected() && pWindow->IsPasswordAccepted()
           && pWindow->GetPendingAction() == guiSystemDisplay::PendingNone && !pWindow->GetInstalledConfig()
           && pWindow->GetTabWidget()->count() == 0 && pWindow->GetHeldMessageCount() == 0
           && !pWindow->IsConfigDownloading() && !pWindow->IsMicrocodeDownloading()
           && pWindow->GetRebuildPolicy() == OxCommand::RebuildOnlyIfNeeded && !pWindow->GetTryConnectBox();
}

// Hides the windows of the run again (an answer may have shown one) and
// ends the run when the window is not as every input expects it.
void RequireAsAtStart(const char* pWhen)
{
    for (QWidget* pKept : KeptWindows())
        if (pKept)
            pKept->hide();
    if (!IsAsAtStart()) {
        std::fprintf(stderr, "the main window is not as every input expects it %s\n", pWhen);
        std::abort();
    }
}

// Undoes what an input changed.
void PutBack()
{
    Settle(*pWindow);
    // The pages go with the windows they own.
    pWindow->ClearDisplay(true);
    // Notices an answer opened close (and delete themselves); the windows
    // of the run stay.
    const QList<QWidget*> kept = KeptWindows();
    QList<QPointer<QWidget>> opened;
    for (QWidget* pTop : QApplication::topLevelWidgets())
        if (!kept.contains(pTop) && pTop->isVisible())
            opened.append(pTop);
    for (const QPointer<QWidget>& pOpened : opened)
        if (pOpened)
            pOpened->close();
    // The reader's errors count the connection as down; a pending password
    // question is answered, which runs what waited for it.
    pWindow->CommunicationEstablished();
    pWindow->CommunicationReturned(new OxPasswordInfoCmd);
    OxNotifyPolicyCmd policy;
    policy.SetRebuildPolicy(OxCommand::RebuildOnlyIfNeeded);
    pWindow->HandleNotifyPolicyCmd(&policy);
    OxEmailNotifyCmd email;
    pWindow->HandleEmailNotifyCmd(&email);
    OxEventLog noEvents;
    pWindow->GetEventLogWindow()->SetEventLog(&noEvents);
    OxSystem noBoxes;
    pWindow->GetMicrocodeWindow()->UpdateSystem(&noBoxes);
    Settle(*pWindow);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    ManagerFuzzing::Initialize(pArgc, pArgv);
    // No host: the connection fails at once without a look-up, and the
    // window is told the connection is up, as the daemon had answered.
    pWindow = new guiSystemDisplay(QString(), nullptr, QString(), 0, 0);
    pWindow->SetInstallInterval(0);
    pWindow->SetReconfigureWait(0);
    Settle(*pWindow);
    pWindow->CommunicationEstablished();
    pWindow->CommunicationReturned(new OxPasswordInfoCmd);
    Settle(*pWindow);
    pWindow->SpecifyPolicy();
    pWindow->SetupEmailPolicy();
    pWindow->ShowEventLog();
    // The firmware window lists the boxes of a configuration.
    OxSystem* pBoxes = OxObjectFactory::GetFactory()->CreateSystem(nullptr);
    OxObjectFactory::GetFactory()->CreateBox(pBoxes)->SetSerialNumber(QStringLiteral("BOX"));
    pWindow->InstallSystem(pBoxes);
    Settle(*pWindow);
    pWindow->SelectMicrocode();
    pPeekPoke = new guiPeekPokeDialog(pWindow, QStringLiteral("BOX"));
    pWindow->PeekBoxMemory(pPeekPoke, QStringLiteral("BOX"), 1, 0, 16);
    PutBack();
    // Nothing of the run is drawn.
    RequireAsAtStart("at the start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size == 0)
        return 0;
    const ManagerFuzzing::Input input = ManagerFuzzing::Read(pData, size);
    {
        OxXmlProcessor reader;
        QObject::connect(&reader, &OxXmlProcessor::SentenceReady, pWindow, &guiSystemDisplay::CommunicationReturned);
        QObject::connect(&reader, &OxXmlProcessor::Error, pWindow, &guiSystemDisplay::CommunicationError);
        FuzzBatches::Feed(reader, input.Bytes, input.Step, [&]() { Settle(*pWindow); });
    }
    PutBack();
    RequireAsAtStart("after an input");
    return 0;
}

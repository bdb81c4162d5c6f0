// Feeds arbitrary bytes to the manager's main window as its connection
// hands over what the daemon sends: read by the sentence reader in batches
// that may end anywhere, every sentence given to the window's dispatcher,
// the reader's errors to its error slot. The window runs off screen and
// connects to no daemon. Before the sentences it may have passed the
// password gate and opened the windows that replies fill (policy, e-mail
// setup, event log, a peek/poke window waiting for its bytes); afterwards it
// opens the firmware window, draws every status page and may open and draw
// every box's configuration window, so that whatever the sentences carried
// is shown and computed with. Every modal box that opens is answered at
// once, with its first button or by cancelling it.
//
// The first byte of an input chooses:
//   bit 0     modal boxes answered with their first button (Yes, OK); else cancelled
//   bit 1     the password gate passed and the reply windows opened first
//   bit 2     the configuration window of every box opened and drawn
//   bits 3-7  n: the reader gets 13 n bytes at a time (0: all at once)
// The rest is what the daemon sends.

#include "FuzzBatches.h"
#include "ManagerFuzzing.h"
#include "OxBox.h"
#include "OxObject.h"
#include "OxPasswordInfoCmd.h"
#include "OxSystem.h"
#include "OxXmlProcessor.h"
#include "guiBoxConfigWindow.h"
#include "guiEmailSetup.h"
#include "guiEventLog.h"
#include "guiMicrocodeConfig.h"
#include "guiPeekPokeDialog.h"
#include "guiPolicy.h"
#include "guiStatusConfig.h"
#include "guiSystemDisplay.h"

#include <QApplication>
#include <QByteArray>
#include <QPointer>
#include <QTabWidget>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using ManagerFuzzing::Settle;

// Draws the window with each of its status pages in front.
void DrawPages(guiSystemDisplay& rWindow)
{
    QTabWidget* pTabs = rWindow.GetTabWidget();
    for (int index = 0; index < pTabs->count(); ++index) {
        pTabs->setCurrentIndex(index);
        rWindow.grab();
    }
}

void Draw(QWidget* pWidget)
{
    if (pWidget)
        pWidget->grab();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    ManagerFuzzing::Initialize(pArgc, pArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size == 0)
        return 0;
    const ManagerFuzzing::Input input = ManagerFuzzing::Read(pData, size);
    const bool bOpenWindows = input.Flags & 0x02;
    const bool bOpenConfigWindows = input.Flags & 0x04;

    {
        // No host: the connection fails at once without a look-up, and the
        // window is told the connection is up, as the daemon had answered.
        auto pWindow = std::make_unique<guiSystemDisplay>(QString(), nullptr, QString(), 0, 0);
        pWindow->SetInstallInterval(0);
        pWindow->SetReconfigureWait(0);
        pWindow->show();
        Settle(*pWindow);
        pWindow->CommunicationEstablished();

        std::unique_ptr<guiPeekPokeDialog> pPeekPoke;
        if (bOpenWindows) {
            // An accepted password, then the windows that replies fill.
            pWindow->CommunicationReturned(new OxPasswordInfoCmd);
            Settle(*pWindow);
            pWindow->SpecifyPolicy();
            pWindow->SetupEmailPolicy();
            pWindow->ShowEventLog();
            pPeekPoke = std::make_unique<guiPeekPokeDialog>(pWindow.get(), QStringLiteral("BOX"));
            pWindow->PeekBoxMemory(pPeekPoke.get(), QStringLiteral("BOX"), 1, 0, 16);
            Settle(*pWindow);
        }

        OxXmlProcessor reader;
        QObject::connect(&reader, &OxXmlProcessor::SentenceReady, pWindow.get(),
                         &guiSystemDisplay::CommunicationReturned);
        QObject::connect(&reader, &OxXmlProcessor::Error, pWindow.get(),
                         &guiSystemDisplay::CommunicationError);
        FuzzBatches::Feed(reader, input.Bytes, input.Step, [&]() { Settle(*pWindow); });

        if (bOpenWindows) {
            pWindow->SelectMicrocode();
            Settle(*pWindow);
            Draw(pWindow->GetMicrocodeWindow());
            Draw(pWindow->GetPolicyWindow());
            Draw(pWindow->GetEmailSetupWindow());
            Draw(pWindow->GetEventLogWindow());
            Draw(pPeekPoke.get());
        }
        DrawPages(*pWindow);
        if (bOpenConfigWindows) {
            QTabWidget* pTabs = pWindow->GetTabWidget();
            for (int index = 0; index < pTabs->count(); ++index) {
                QPointer<guiStatusConfig> pPage = static_cast<guiStatusConfig*>(pTabs->widget(index));
                pPage->OpenConfigWindow();
                Settle(*pWindow);
                if (pPage)
                    Draw(pPage->GetConfigWindow());
            }
        }
        Settle(*pWindow);
        pPeekPoke.reset();
    }

    // Notices the window left open go too.
    for (const QPointer<QWidget>& pWidget : [] {
             QList<QPointer<QWidget>> widgets;
             for (QWidget* pTop : QApplication::topLevelWidgets())
                 widgets.append(pTop);
             return widgets;
         }())
        delete pWidget.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

#include "guiReplyQueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include "OxBox.h"
#include "OxCommand.h"
#include "OxEmailStatusCmd.h"
#include "OxObject.h"
#include "OxSystem.h"

namespace {

const OxCommand* AsCommand(const OxObject* pObject)
{
    return pObject && pObject->IsCommand() ? static_cast<const OxCommand*>(pObject) : nullptr;
}

// A configuration that brings a system (an answer or a push alike: they
// cannot be told apart, and are handled alike).
OxSystem* PushedSystem(const OxObject* pObject)
{
    const OxCommand* pCommand = AsCommand(pObject);
    if (!pCommand || pCommand->GetType() != OxConfigCmdType
        || pCommand->GetResult() != OxCommand::ExecSuccess)
        return nullptr;
    OxObject* pAttached = pCommand->GetObject();
    return pAttached && pAttached->GetType() == OxSystemType ? static_cast<OxSystem*>(pAttached)
                                                             : nullptr;
}

// Messages whose handling replaces or clears the installed configuration.
bool ChangesConfiguration(const OxObject* pObject)
{
    const OxCommand* pCommand = AsCommand(pObject);
    return pCommand
           && (pCommand->GetType() == OxConfigCmdType
               || pCommand->GetType() == OxScanDevicesCmdType);
}

// The newer state of a box replaces the older one, but what changed in the
// older one still has to be told: the page and the configuration window act
// on the marks (a drive pulled, a new layout).
void CarryChangeMarks(const OxSystem& rOlder, OxSystem& rNewer)
{
    for (quint32 i = 0; i < rNewer.GetNumBoxes(); ++i) {
        OxBox* pNewer = rNewer.GetBoxAt(i);
        const OxBox* pOlder = rOlder.FindBox(pNewer->GetSerialNumber());
        if (!pOlder)
            continue;
        if (pOlder->IsStatusChanged())
            pNewer->SetStatusChanged();
        if (pOlder->IsConfigChanged())
            pNewer->SetConfigChanged();
        for (quint32 slot = 0; slot < MAX_NUM_DRIVES; ++slot) {
            if (pOlder->IsDriveUnplugged(slot))
                pNewer->SetDriveUnplugged(slot);
            if (pOlder->IsDriveInserted(slot))
                pNewer->SetDriveInserted(slot);
        }
    }
}

// Two messages whose only effect is the same notice: a mail report for the
// same server with the same text, or the same refusal of the same command.
bool IsSameNotice(const OxObject& rFirst, const OxObject& rSecond)
{
    const OxCommand* pFirst = AsCommand(&rFirst);
    const OxCommand* pSecond = AsCommand(&rSecond);
    if (!pFirst || !pSecond || pFirst->GetType() != pSecond->GetType()
        || pFirst->GetResult() != pSecond->GetResult()
        || pFirst->GetExecInfo() != pSecond->GetExecInfo())
        return false;
    if (pFirst->GetType() == OxEmailStatusCmdType)
        return static_cast<const OxEmailStatusCmd*>(pFirst)->GetSMTPServer()
               == static_cast<const OxEmailStatusCmd*>(pSecond)->GetSMTPServer();
    return pFirst->GetResult() != OxCommand::ExecSuccess;
}

} // namespace

guiReplyQueue::guiReplyQueue(QObject* pParent)
    : QObject(pParent)
    , Clock([]() {
        static const QElapsedTimer started = []() {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.elapsed();
    })
{
    PushTimer.setSingleShot(true);
    connect(&PushTimer, &QTimer::timeout, this, &guiReplyQueue::PostCheck);
}

guiReplyQueue::~guiReplyQueue()
{
    if (pWatchedBox)
        pWatchedBox->removeEventFilter(this);
}

bool guiReplyQueue::IsModalBoxOpen()
{
    return QApplication::activeModalWidget() != nullptr;
}

void guiReplyQueue::ExpectAnswer(int iType)
{
    ++ExpectedAnswers[iType];
}

void guiReplyQueue::ForgetRequests()
{
    ExpectedAnswers.clear();
}

void guiReplyQueue::Hold(OxObject* pObject)
{
    if (!pObject)
        return;
    HeldMessage message;
    message.pObject.reset(pObject);
    message.bAnswer = TakeAnswer(*pObject);
    if (PushedSystem(pObject)) {
        if (!MergePush(message))
            Held.push_back(std::move(message));
    } else if (!message.bAnswer && IsRepeatOfHeld(*pObject)) {
        ++uiDropped;
    } else {
        Held.push_back(std::move(message));
    }
    DropBeyondBound();
    WatchModalBox();
}

bool guiReplyQueue::TakeAnswer(const OxObject& rObject)
{
    const OxCommand* pCommand = AsCommand(&rObject);
    if (!pCommand)
        return false;
    const auto it = ExpectedAnswers.find(pCommand->GetType());
    const bool bExpected = it != ExpectedAnswers.end();
    if (bExpected && --it.value() <= 0)
        ExpectedAnswers.erase(it);
    // The daemon never pushes a configuration that failed: a refusal answers
    // a commit even when a push came first and was taken for the answer.
    return bExpected
           || (pCommand->GetType() == OxConfigCmdType
               && pCommand->GetResult() != OxCommand::ExecSuccess);
}

bool guiReplyQueue::MergePush(HeldMessage& rPush)
{
    for (auto it = Held.rbegin(); it != Held.rend(); ++it) {
        if (!ChangesConfiguration(it->pObject.get()))
            continue;
        // Only when nothing else that changes the configuration came after
        // it: the newest state then takes its place.
        const OxSystem* pOlder = PushedSystem(it->pObject.get());
        if (!pOlder)
            return false;
        CarryChangeMarks(*pOlder, *PushedSystem(rPush.pObject.get()));
        rPush.bAnswer = rPush.bAnswer || it->bAnswer;
        *it = std::move(rPush);
        return true;
    }
    return false;
}

bool guiReplyQueue::IsRepeatOfHeld(const OxObject& rObject) const
{
    for (const auto& rHeld : Held) {
        if (IsSameNotice(*rHeld.pObject, rObject))
            return true;
    }
    return false;
}

void guiReplyQueue::DropBeyondBound()
{
    while (Held.size() > static_cast<size_t>(MaxHeld)) {
        const auto victim = NextToDrop();
        if (victim == Held.end())
            return;
        Held.erase(victim);
        ++uiDropped;
    }
}

guiReplyQueue::HeldList::iterator guiReplyQueue::NextToDrop()
{
    // What nobody asked for goes first.
    for (auto it = Held.begin(); it != Held.end(); ++it) {
        if (!it->bAnswer && !PushedSystem(it->pObject.get()))
            return it;
    }
    // Then a system that a newer one waits behind (other messages that
    // change the configuration kept them apart); what changed in it is
    // still told by the newer one.
    auto newest = Held.end();
    for (auto it = Held.begin(); it != Held.end(); ++it) {
        if (PushedSystem(it->pObject.get()))
            newest = it;
    }
    for (auto it = Held.begin(); it != newest; ++it) {
        if (OxSystem* pOlder = PushedSystem(it->pObject.get())) {
            CarryChangeMarks(*pOlder, *PushedSystem(newest->pObject.get()));
            return it;
        }
    }
    // Answers pile up only when the daemon answers what was never asked.
    if (Held.size() <= static_cast<size_t>(MaxHeld + MaxExtraAnswers))
        return Held.end();
    return Held.begin() != newest ? Held.begin() : std::next(Held.begin());
}

OxObject* guiReplyQueue::TakeNext()
{
    if (Held.empty())
        return nullptr;
    if (IsModalBoxOpen()) {
        WatchModalBox();
        return nullptr;
    }
    if (PushedSystem(Held.front().pObject.get())) {
        // The clock is read once: read again, it may have passed the
        // interval, and a timer given a negative wait never fires, which
        // left this push held until some other message came.
        const qint64 iNow = Clock();
        const qint64 iSinceLast = iLastPushAt < 0 ? qint64(iConfigInterval) : iNow - iLastPushAt;
        if (iSinceLast < iConfigInterval) {
            // Pushes that come meanwhile merge into this one.
            if (!PushTimer.isActive())
                PushTimer.start(static_cast<int>(iConfigInterval - iSinceLast));
            return nullptr;
        }
        iLastPushAt = iNow;
    }
    OxObject* pObject = Held.front().pObject.release();
    Held.pop_front();
    return pObject;
}

void guiReplyQueue::Clear()
{
    Held.clear();
    ExpectedAnswers.clear();
    PushTimer.stop();
}

quint64 guiReplyQueue::TakeDroppedCount()
{
    const quint64 uiCount = uiDropped;
    uiDropped = 0;
    return uiCount;
}

void guiReplyQueue::WatchModalBox()
{
    QWidget* pBox = QApplication::activeModalWidget();
    if (!pBox) {
        // Nothing blocks; hand over from the event loop so that order stays
        // as it arrived.
        PostCheck();
        return;
    }
    if (pWatchedBox == pBox)
        return;
    if (pWatchedBox)
        pWatchedBox->removeEventFilter(this);
    pWatchedBox = pBox;
    pBox->installEventFilter(this);
    connect(pBox, &QObject::destroyed, this, &guiReplyQueue::PostCheck, Qt::UniqueConnection);
}

void guiReplyQueue::PostCheck()
{
    if (bCheckPosted)
        return;
    bCheckPosted = true;
    QMetaObject::invokeMethod(this, &guiReplyQueue::CheckReady, Qt::QueuedConnection);
}

bool guiReplyQueue::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == pWatchedBox && pEvent->type() == QEvent::Hide)
        PostCheck();
    return QObject::eventFilter(pWatched, pEvent);
}

void guiReplyQueue::CheckReady()
{
    bCheckPosted = false;
    if (Held.empty())
        return;
    if (IsModalBoxOpen()) {
        // Another box (one below the closed one, or a new one) still blocks.
        WatchModalBox();
        return;
    }
    if (pWatchedBox) {
        pWatchedBox->removeEventFilter(this);
        pWatchedBox = nullptr;
    }
    emit ReadyToDispatch();
}

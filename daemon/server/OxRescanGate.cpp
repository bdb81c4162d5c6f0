#include "OxRescanGate.h"

#include "OxSystem.h"

OxRescanGate::OxRescanGate(Reading rRead, Clock rNow, qint64 interval, QObject* pParent)
    : QObject(pParent), Read(std::move(rRead)), Now(std::move(rNow)), iInterval(qMax<qint64>(0, interval))
{
    ReadTimer.setSingleShot(true);
    ReadTimer.setTimerType(Qt::PreciseTimer);
    AnswerTimer.setSingleShot(true);
    connect(&ReadTimer, &QTimer::timeout, this, &OxRescanGate::ReadForWaiters);
    connect(&AnswerTimer, &QTimer::timeout, this, &OxRescanGate::AnswerSome);
}

OxRescanGate::~OxRescanGate() = default;

bool OxRescanGate::IsDue() const
{
    return Waiters.empty() && (!bRead || Now() - iLastStart >= iInterval);
}

std::unique_ptr<OxSystem> OxRescanGate::ReadNow()
{
    bRead = true;
    iLastStart = Now();
    return Read();
}

void OxRescanGate::Wait(Answer rAnswer)
{
    Waiters.push_back(std::move(rAnswer));
    if (!ReadTimer.isActive())
        ReadTimer.start(int(TimeToNextReading()));
}

qint64 OxRescanGate::TimeToNextReading() const
{
    return bRead ? qBound<qint64>(0, iInterval - (Now() - iLastStart), iInterval) : 0;
}

void OxRescanGate::ReadForWaiters()
{
    if (Waiters.empty())
        return;
    // A timer may fire a little early: the interval holds all the same.
    if (const qint64 iLeft = TimeToNextReading(); iLeft > 0) {
        ReadTimer.start(int(iLeft));
        return;
    }
    // Rescans still to be answered from the last reading asked for before
    // this one begins: they have that one first.
    while (uiAnswered < Answering.size())
        AnswerSome();
    std::vector<Answer> waiting;
    waiting.swap(Waiters);
    Found = ReadNow();
    Answering = std::move(waiting);
    uiAnswered = 0;
    AnswerSome();
}

void OxRescanGate::AnswerSome()
{
    int answered = 0;
    while (uiAnswered < Answering.size() && answered < AnswersPerPass) {
        // Taken out first: an answer may ask for the next rescan, which
        // waits for the next reading.
        const Answer answer = std::move(Answering[uiAnswered++]);
        answer(Found.get());
        ++answered;
    }
    if (uiAnswered < Answering.size()) {
        AnswerTimer.start(0);
        return;
    }
    AnswerTimer.stop();
    Answering.clear();
    uiAnswered = 0;
    Found.reset();
}

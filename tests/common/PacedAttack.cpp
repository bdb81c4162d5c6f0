/*
 * Runs a paced attack against the daemon: each StepOnce sends one wrong-password check per network
 * from the address the rotation gives, sorts the answers into the hashed and refused-by-budget
 * counters, then moves the shared ThrottleClock on by Step. SpendTheBudget and Newcomer are both
 * loops over StepOnce, so iStep and the counters only grow across calls. Newcomer slips the
 * person's right-password tries in between those steps.
 */
#include "PacedAttack.h"

#include "OxPasswordInfoCmd.h"
#include "PasswordChecks.h"
#include "ThrottleClock.h"

namespace {

// A budget refusal is recognised by this substring anywhere in the answer, not by equality with a
// full text.
const QString BudgetText = QStringLiteral("not given the right password before");

} // namespace

PacedAttack::PacedAttack(quint16 uiPort, ThrottleClock& rClock, Rotation rotation, int iNetworks)
    : uiPort(uiPort), rClock(rClock), AddressOf(std::move(rotation)), iNetworks(iNetworks)
{
}

void PacedAttack::StepOnce()
{
    for (int i = 0; i < iNetworks; ++i) {
        const auto pReply = CheckFrom(uiPort, AddressOf(i, iStep), QStringLiteral("wrong1"));
        if (!pReply)
            continue;
        ++iAnswered;
        // An answer that is neither the exact invalid-password text nor a budget refusal, such as
        // a pause, counts only toward iAnswered.
        if (pReply->GetExecInfo() == InvalidPasswordText)
            ++iHashed;
        else if (pReply->GetExecInfo().contains(BudgetText))
            ++iByBudget;
    }
    ++iStep;
    rClock.Advance(Step);
}

bool PacedAttack::SpendTheBudget(int iSteps)
{
    // Stops after the first step that had any check refused by the budget; if one was refused
    // before this call, no step is taken and the result is true.
    for (int i = 0; i < iSteps && iByBudget == 0; ++i)
        StepOnce();
    return iByBudget > 0;
}

PacedAttack::Person PacedAttack::Newcomer(const QHostAddress& rFrom, qint64 iRetry, qint64 iGiveUp)
{
    Person person;
    const qint64 iFirst = rClock.Now();
    const int iHashedBefore = iHashed;
    int iHashedAtSecond = -1;
    qint64 iNext = iFirst;
    // iNext starts at iFirst, so the first try goes out before any step. With iRetry 2000 and Step
    // 500, a try goes out every fourth step.
    while (!person.bIn && rClock.Now() - iFirst <= iGiveUp) {
        if (rClock.Now() >= iNext) {
            const auto pReply = CheckFrom(uiPort, rFrom, DaemonPassword);
            ++person.iTries;
            // The snapshot is taken right after the second try's answer, before the next StepOnce,
            // so iTurnsAfterSecondTry counts only checks hashed from then on.
            if (person.iTries == 2)
                iHashedAtSecond = iHashed;
            person.Last = pReply ? pReply->GetExecInfo() : QStringLiteral("<unanswered>");
            person.bIn = pReply && person.Last == ValidPasswordText;
            iNext += iRetry;
            if (person.bIn) {
                person.iWaited = rClock.Now() - iFirst;
                break;
            }
        }
        StepOnce();
    }
    person.iAttackerTurns = iHashed - iHashedBefore;
    // -1 marks that a second try never happened; that case yields 0.
    person.iTurnsAfterSecondTry = iHashedAtSecond < 0 ? 0 : iHashed - iHashedAtSecond;
    return person;
}

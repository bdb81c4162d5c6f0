#ifndef PACEDATTACK_H
#define PACEDATTACK_H

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <functional>

class ThrottleClock;

// Guessers at a set pace of the daemon's own clock (ThrottleClock), and a
// person beside them: at every step of Step ms each attacking network sends
// one wrong password (from the address its rotation gives for the check),
// and the person, every so many steps, the right one. The checks go one
// after another, each on a connection of its own, and the clock moves only
// between steps: which check had a turn is the daemon's decision alone,
// whatever the speed of the machine.
class PacedAttack
{
public:
    static constexpr qint64 Step = 500;
    // The address of network iNetwork (0 to iNetworks - 1) for its iCheck-th
    // check.
    using Rotation = std::function<QHostAddress(int iNetwork, int iCheck)>;

    PacedAttack(quint16 uiPort, ThrottleClock& rClock, Rotation rotation, int iNetworks);

    // Steps until the budget of all untrusted sources refuses the
    // attackers; false when it did not within iSteps.
    bool SpendTheBudget(int iSteps);
    // One step: a check from every network, then the clock moves on.
    void StepOnce();

    struct Person
    {
        int iTries = 0;
        bool bIn = false;
        // Clock milliseconds from the first try to the accepted one.
        qint64 iWaited = -1;
        // The attackers' checks hashed from the person's first try to its
        // last: the turns they had meanwhile; and those from its second try
        // on, once it had asked again.
        int iAttackerTurns = 0;
        int iTurnsAfterSecondTry = 0;
        QString Last;
    };
    // The person from rFrom gives the right password every iRetry ms of the
    // clock while the attack goes on, until it is accepted or iGiveUp ms
    // have passed.
    Person Newcomer(const QHostAddress& rFrom, qint64 iRetry, qint64 iGiveUp);

    // The attackers' checks so far: hashed (found wrong), refused by the
    // budget of all untrusted sources, and answered in all.
    int Hashed() const { return iHashed; }
    int RefusedByBudget() const { return iByBudget; }
    int Answered() const { return iAnswered; }

private:
    quint16 uiPort;
    ThrottleClock& rClock;
    Rotation AddressOf;
    int iNetworks;
    int iStep = 0;
    int iHashed = 0;
    int iByBudget = 0;
    int iAnswered = 0;
};

#endif

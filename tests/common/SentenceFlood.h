#ifndef SENTENCEFLOOD_H
#define SENTENCEFLOOD_H

// A daemon that sends faster than anyone can read: writes sentences to a
// client's connection from a thread of its own, over and over, as fast as
// the client takes them, for a given time. The client (a manager window)
// runs in the test's main thread, so the flood never waits for the window's
// event loop, as a separate daemon process would not. What the flood
// writes is only ever whole sentences, so whatever the test sends after it
// reads as it should.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <atomic>
#include <thread>

class SentenceFlood
{
public:
    // Writes rSentences in turn, again and again, to the connection behind
    // iDescriptor (through a duplicate of it) for iMilliseconds or until
    // Stop. The descriptor's owner must send nothing meanwhile.
    SentenceFlood(qintptr iDescriptor, const QList<QByteArray>& rSentences, int iMilliseconds);
    ~SentenceFlood();
    SentenceFlood(const SentenceFlood&) = delete;
    SentenceFlood& operator=(const SentenceFlood&) = delete;

    bool IsRunning() const { return !bDone.load(); }
    // Ends the flood after the sentence under way, waits for the thread and
    // lets go of the connection.
    void Stop();
    // Whole sentences written so far.
    quint64 SentencesSent() const { return uiSent.load(); }
    // The index in rSentences of the last sentence written whole; -1 when
    // none was.
    int LastSentence() const;
    // False when the connection failed or the peer stopped reading for ten
    // seconds in the middle of a sentence.
    bool EndedWell() const { return bEndedWell.load(); }

private:
    void Run(int iMilliseconds);
    bool WriteAll(const QByteArray& rBytes);

    int iFd = -1;
    QList<QByteArray> Sentences;
    std::atomic<bool> bStop{false};
    std::atomic<bool> bDone{false};
    std::atomic<bool> bEndedWell{true};
    std::atomic<quint64> uiSent{0};
    std::thread Thread;
};

#endif

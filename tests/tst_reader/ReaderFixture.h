#ifndef READERFIXTURE_H
#define READERFIXTURE_H

#include "OxObject.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class OxBlob;
class OxConfiguration;
class OxEventLog;
class OxSystem;
class OxXmlProcessor;

// A system with two boxes that between them hold every kind of model
// object the system writes: drives (one unplugged), partitions in every
// status, hot-spare partitions protecting several volumes, and one logical
// volume of every kind (JBOD, FAST, SAFE, BIG, SAFE and FAST, SAFE and BIG).
// Texts hold quotes, angle brackets, ampersands, line ends and non-ASCII
// characters.
std::unique_ptr<OxSystem> MakeFullSystem();
// A system with one small box (three drives, no volumes).
std::unique_ptr<OxSystem> MakeSmallSystem();
// A configuration of two systems with a box each, the first with the
// default name.
std::unique_ptr<OxConfiguration> MakeConfiguration();
std::unique_ptr<OxEventLog> MakeEventLog();
std::unique_ptr<OxBlob> MakeBlob(int iSize);

QString WriteToString(OxObject& rObject);
// What a peer writes after a received object: its XML again. A received
// blob keeps only its text until its data is asked for, so it is decoded
// first.
QString RewriteReceived(OxObject& rObject);

// The sentences of the round trip, each as its writer produces it: every
// model object on its own and every command, carrying what it can carry.
QList<std::pair<QString, QString>> RoundTripSentences();
// The sentences one after another as they travel: each followed by an
// empty line.
QByteArray WireText(const QList<std::pair<QString, QString>>& rSentences);
// The text cut after every line end (each piece ends with its line end).
QList<QByteArray> SplitLines(const QByteArray& rText);

// A sequential device to which the test appends what "arrives", like a
// socket's read buffer.
class PipeDevice : public QIODevice
{
    Q_OBJECT
public:
    PipeDevice();
    void Append(const QByteArray& rData);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;

protected:
    qint64 readData(char* pData, qint64 iMaxSize) override;
    qint64 writeData(const char* pData, qint64 iSize) override;

private:
    QByteArray Data;
    qsizetype iReadPos = 0;
};

// Feeds a reader and records what it announces: "OxBox" for a sentence
// (its class name), "error N" for an error. The sentences are kept (and
// owned) in order.
class ReaderProbe : public QObject
{
    Q_OBJECT
public:
    ReaderProbe();
    ~ReaderProbe() override;

    bool Feed(const QByteArray& rBatch);
    bool ParseFile(const QString& rPath);

    OxXmlProcessor& Reader() { return *pReader; }
    PipeDevice& Device() { return Device_; }
    QStringList Events;
    std::vector<std::unique_ptr<OxObject>> Sentences;

private:
    PipeDevice Device_;
    std::unique_ptr<OxXmlProcessor> pReader;
};

// What a reader announced for a series of batches (or for one file).
struct FeedRecord
{
    QStringList Events;
    QList<int> EventsAfterCall;
    QList<bool> Results;
    std::vector<std::unique_ptr<OxObject>> Sentences;
};
// Feeds the batches one ParseSocket call each; with bFromFile they are
// written to one file for ParseFile instead (no batches: a missing file).
FeedRecord FeedBatches(bool bFromFile, const QList<QByteArray>& rBatches);

#endif

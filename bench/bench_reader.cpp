// Reads N copies of a five-box system sentence with the sentence reader,
// as they arrive on a connection, building every object; in the same run
// QXmlStreamReader merely tokenises the same sentences, each as a document
// of its own. Prints sentences per second and MB/s of both and the ratio of
// their times (the reader's goal: at most 2). Usage: bench_reader [N]

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxObject.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "OxUnits.h"
#include "OxXmlProcessor.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

OxPhysPartition* AddUnits(OxPhysDrive* pDrive, quint64 startUnit, quint64 units)
{
    OxPhysPartition* pPartition = OxObjectFactory::GetFactory()->CreatePhysPartition(pDrive);
    pPartition->SetStartLBA(startUnit * OX_LAYOUT_UNIT);
    pPartition->SetSize(units * OX_LAYOUT_UNIT);
    return pPartition;
}

void AddVolume(OxBox* pBox, quint32 uiMode, const QList<OxPhysPartition*>& rPartitions,
               OxPhysDrive* pHotSpare)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    OxLogicalVolume* pVolume = pFactory->CreateLogicalVolume(pBox);
    OxPartialVolume* pPartial = pFactory->CreatePartialVolume(pVolume);
    pPartial->SetMode(uiMode);
    for (OxPhysPartition* pPartition : rPartitions)
        pPartial->SetPartition(pPartition, -1);
    if (pHotSpare)
        pVolume->SetHotSpareDrive(pHotSpare);
}

// A system as the daemon sends it: five full boxes, each with five drives
// and a volume of most kinds, one of them protected by a hot spare.
std::unique_ptr<OxSystem> MakeSystem()
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    std::unique_ptr<OxSystem> system(pFactory->CreateSystem(nullptr));
    for (int b = 0; b < 5; ++b) {
        OxBox* pBox = pFactory->CreateBox(system.get());
        pBox->SetSerialNumber(QStringLiteral("QV%1-00417").arg(b));
        pBox->SetMicrocodeVersion0(QStringLiteral("2.10"));
        pBox->SetMicrocodeVersion1(QStringLiteral("2.09"));
        pBox->SetTemperature(40 + b);
        OxPhysDrive* d[5];
        for (int i = 0; i < 5; ++i) {
            d[i] = pFactory->CreatePhysDrive(pBox);
            d[i]->SetSerialNumber(QStringLiteral("WD-WCAV%1%2").arg(b).arg(i));
            d[i]->SetExpectedSerialNumber(d[i]->GetSerialNumber());
            d[i]->SetModelName(QStringLiteral("SATA Disk 500GB"));
            d[i]->SetPluggedIn(true);
            d[i]->SetReadyForAction(true);
            d[i]->SetCapacity(930 * OX_LAYOUT_UNIT);
            d[i]->SetActualCapacity(930 * OX_LAYOUT_UNIT + 4000);
        }
        AddVolume(pBox, OxPartialVolume::ModeBypass, {AddUnits(d[0], 0, 100)}, nullptr);
        AddVolume(pBox, OxPartialVolume::ModeRAID0, {AddUnits(d[1], 0, 100), AddUnits(d[2], 0, 100)},
                  nullptr);
        AddVolume(pBox, OxPartialVolume::ModeRAID1,
                  {AddUnits(d[0], 100, 200), AddUnits(d[1], 100, 200)}, d[4]);
        AddVolume(pBox, OxPartialVolume::ModeConcat,
                  {AddUnits(d[2], 100, 100), AddUnits(d[3], 0, 100)}, nullptr);
        AddVolume(pBox, OxPartialVolume::ModeRAID10,
                  {AddUnits(d[0], 300, 50), AddUnits(d[1], 300, 50), AddUnits(d[2], 300, 50),
                   AddUnits(d[3], 300, 50)},
                  nullptr);
    }
    return system;
}

double ReadWithReader(const QByteArray& rText, int iExpected)
{
    OxXmlProcessor reader;
    int iCount = 0;
    QObject::connect(&reader, &OxXmlProcessor::SentenceReady, [&iCount](OxObject* pObject) {
        delete pObject;
        ++iCount;
    });
    QByteArray text = rText;
    QBuffer device(&text);
    device.open(QIODevice::ReadOnly);
    QElapsedTimer timer;
    timer.start();
    reader.ParseSocket(&device);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (iCount != iExpected) {
        std::fprintf(stderr, "reader announced %d sentences, expected %d\n", iCount, iExpected);
        std::exit(1);
    }
    return seconds;
}

double Tokenise(const QByteArray& rText, qsizetype iSentenceLength, int iCount)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iCount; ++i) {
        const QByteArray sentence =
            QByteArray::fromRawData(rText.constData() + i * iSentenceLength, iSentenceLength);
        QXmlStreamReader tokens(sentence);
        while (!tokens.atEnd())
            tokens.readNext();
        if (tokens.hasError()) {
            std::fprintf(stderr, "tokeniser: %s\n", qPrintable(tokens.errorString()));
            std::exit(1);
        }
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    // On a shared machine a round may be slowed down by others: the best
    // of several is the figure.
    constexpr int Rounds = 7;

    QString written;
    {
        QTextStream stream(&written);
        MakeSystem()->WriteXML(stream);
    }
    // On the wire every sentence is followed by an empty line.
    const QByteArray sentence = written.toUtf8() + '\n';
    const QByteArray text = sentence.repeated(iCount);
    const double megabytes = double(text.size()) / 1e6;

    // Best of a few rounds of each, alternating, so both meet the same
    // machine state.
    double readerSeconds = 1e30;
    double tokenSeconds = 1e30;
    for (int r = 0; r < Rounds; ++r) {
        readerSeconds = std::min(readerSeconds, ReadWithReader(text, iCount));
        tokenSeconds = std::min(tokenSeconds, Tokenise(text, sentence.size(), iCount));
    }

    std::printf("sentence: 5-box system, %lld bytes; %d sentences, %.2f MB\n",
                static_cast<long long>(sentence.size()), iCount, megabytes);
    std::printf("OxXmlProcessor (objects built):  %10.1f sentences/s  %8.2f MB/s\n",
                iCount / readerSeconds, megabytes / readerSeconds);
    std::printf("QXmlStreamReader (tokens only):  %10.1f sentences/s  %8.2f MB/s\n",
                iCount / tokenSeconds, megabytes / tokenSeconds);
    std::printf("ratio: the reader takes %.2f times the tokeniser's time\n",
                readerSeconds / tokenSeconds);
    return 0;
}

/*
 * Builds the material and the plumbing for the XML reader tests. The Make functions put together
 * model objects through the object factory, and WriteToString, RoundTripSentences, WireText and
 * SplitLines turn them into the text a peer would send. FeedBatches hands that text to a
 * ReaderProbe, either in batches or as one temporary file. Each Feed call appends a batch to the
 * probe's PipeDevice and then runs ParseSocket on that same device, so the reader only ever sees
 * what has arrived so far. The probe's slots log every sentence and error in order and keep the
 * announced objects, which the FeedRecord then takes over.
 */
#include "ReaderFixture.h"

#include "OxBlob.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxConfiguration.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxEventLogCmd.h"
#include "OxExitDaemonCmd.h"
#include "OxLogicalVolume.h"
#include "OxMicrocodeCmd.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPasswordInfoCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "OxUnits.h"
#include "OxXmlProcessor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstring>

namespace {

// Places a partition on the drive, given in layout units rather than raw values; startUnit 10 with
// units 10 starts at 10 * OX_LAYOUT_UNIT and spans 10 * OX_LAYOUT_UNIT.
OxPhysPartition* AddUnits(OxPhysDrive* pDrive, quint64 startUnit, quint64 units)
{
    OxPhysPartition* pPartition = OxObjectFactory::GetFactory()->CreatePhysPartition(pDrive);
    pPartition->SetStartLBA(startUnit * OX_LAYOUT_UNIT);
    pPartition->SetSize(units * OX_LAYOUT_UNIT);
    return pPartition;
}

// Creates one partial volume under pVolume and adds each listed partition in the order given, so
// the written form keeps that order.
OxPartialVolume* AddPartialVolume(OxLogicalVolume* pVolume, quint32 uiMode,
                                  const QList<OxPhysPartition*>& rPartitions)
{
    OxPartialVolume* pPartial = OxObjectFactory::GetFactory()->CreatePartialVolume(pVolume);
    pPartial->SetMode(uiMode);
    for (OxPhysPartition* pPartition : rPartitions)
        pPartial->SetPartition(pPartition, -1);
    return pPartial;
}

// Text with every character that the XML form must carry safely.
QString OddText(const QString& rBase)
{
    // The base text comes first, so a mismatch in the escaped part still shows which field it came
    // from.
    return rBase + QStringLiteral(" <&'\"> \u00e9\n\t") + QString::fromUtf8("\xf0\x9d\x84\x9e");
}

// Lays out the five drives so that no partitions overlap, counted in units: drive 0 holds 0-10,
// 10-20, 20-28 and 30-36; drive 3 holds 0-5, 20-28, 30-36 and the loose 50-54; drive 4 holds no
// partitions and serves as the hot spare.
void FillBoxA(OxBox* pBox)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    pBox->SetSerialNumber(OddText(QStringLiteral("QV-A")));
    pBox->SetMicrocodeVersion0(QStringLiteral("2.10"));
    pBox->SetMicrocodeVersion1(QStringLiteral("2.09"));
    pBox->SetICRevisionNum(QStringLiteral("C"));
    pBox->SetTemperature(41);
    pBox->SetStatusChanged();
    pBox->SetDriveInserted(3);

    // All five drives must exist before any volume, because the volumes below take partitions from
    // several drives.
    OxPhysDrive* d[5];
    for (int i = 0; i < 5; ++i) {
        d[i] = pFactory->CreatePhysDrive(pBox);
        d[i]->SetSerialNumber(QStringLiteral("WD-%1").arg(i));
        d[i]->SetExpectedSerialNumber(QStringLiteral("WD-%1").arg(i));
        d[i]->SetModelName(OddText(QStringLiteral("Model")));
        d[i]->SetPluggedIn(true);
        d[i]->SetReadyForAction(true);
        d[i]->SetCapacity(200 * OX_LAYOUT_UNIT);
        // The actual capacity sits a little above the nominal one and differs per drive: drive 2
        // gets 200 * OX_LAYOUT_UNIT + 2331. This lets a lost or swapped field show up after a
        // round trip.
        d[i]->SetActualCapacity(200 * OX_LAYOUT_UNIT + 777 * (i + 1));
    }

    // Volumes get their ids in creation order here: JBOD, FAST, SAFE, BIG, SAFE and FAST, SAFE and
    // BIG. The hot spare checks rely on this, since they expect volumes 2, 4 and 5.
    OxLogicalVolume* pJbod = pFactory->CreateLogicalVolume(pBox);
    AddPartialVolume(pJbod, OxPartialVolume::ModeBypass, {AddUnits(d[0], 0, 10)});

    OxLogicalVolume* pFast = pFactory->CreateLogicalVolume(pBox);
    AddPartialVolume(pFast, OxPartialVolume::ModeRAID0,
                     {AddUnits(d[1], 0, 10), AddUnits(d[2], 0, 10)});

    OxLogicalVolume* pSafe = pFactory->CreateLogicalVolume(pBox);
    // The rebuilding partition is kept in a variable so its status and progress can be set before
    // it joins the mirror.
    OxPhysPartition* pRebuilding = AddUnits(d[1], 10, 10);
    pRebuilding->SetStatus(1);
    pRebuilding->SetRebuildProgress(42.5);
    AddPartialVolume(pSafe, OxPartialVolume::ModeRAID1, {AddUnits(d[0], 10, 10), pRebuilding});
    // Drive 4 is the hot spare for three volumes, so the written form has to carry one hot spare
    // that serves several volumes.
    pSafe->SetHotSpareDrive(d[4]);

    OxLogicalVolume* pBig = pFactory->CreateLogicalVolume(pBox);
    AddPartialVolume(pBig, OxPartialVolume::ModeConcat,
                     {AddUnits(d[2], 10, 10), AddUnits(d[3], 0, 5)});

    OxLogicalVolume* pSafeFast = pFactory->CreateLogicalVolume(pBox);
    AddPartialVolume(pSafeFast, OxPartialVolume::ModeRAID10,
                     {AddUnits(d[0], 20, 8), AddUnits(d[1], 20, 8), AddUnits(d[2], 20, 8),
                      AddUnits(d[3], 20, 8)});
    pSafeFast->SetHotSpareDrive(d[4]);

    OxLogicalVolume* pSafeBig = pFactory->CreateLogicalVolume(pBox);
    OxPhysPartition* pBroken = AddUnits(d[3], 30, 6);
    pBroken->SetStatus(2);
    // Two RAID1 partial volumes under one logical volume. The second one holds the partition with
    // the different status.
    AddPartialVolume(pSafeBig, OxPartialVolume::ModeRAID1,
                     {AddUnits(d[0], 30, 6), AddUnits(d[1], 30, 6)});
    AddPartialVolume(pSafeBig, OxPartialVolume::ModeRAID1, {AddUnits(d[2], 30, 6), pBroken});
    pSafeBig->SetHotSpareDrive(d[4]);

    // A partition in no volume, marked as changed by the user: the flag
    // travels up to its drive, box and system.
    OxPhysPartition* pLoose = AddUnits(d[3], 50, 4);
    pLoose->SetModified(true);
}

// A box with an unfavourable state: a negative temperature, both fans flagged, and a middle drive
// that is expected but absent.
void FillBoxB(OxBox* pBox)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    pBox->SetSerialNumber(QStringLiteral("QV-B"));
    pBox->SetTemperature(-5);
    pBox->SetSystemFanSpeedOK(false);
    pBox->SetPowerSupplyFanSpeedOK(false);
    pBox->SetDriveUnplugged(1);
    for (int i = 0; i < 3; ++i) {
        OxPhysDrive* pDrive = pFactory->CreatePhysDrive(pBox);
        pDrive->SetExpectedSerialNumber(QStringLiteral("S%1").arg(i));
        // Drive 1 gets only its expected serial number and is never marked plugged in, which makes
        // it the unplugged drive.
        if (i != 1) {
            pDrive->SetSerialNumber(QStringLiteral("S%1").arg(i));
            pDrive->SetModelName(QStringLiteral("M"));
            pDrive->SetPluggedIn(true);
            // The nominal capacity is cut down to whole layout units by integer division, while
            // the actual capacity keeps the exact figure.
            pDrive->SetCapacity(Q_UINT64_C(3000000000) / OX_LAYOUT_UNIT * OX_LAYOUT_UNIT);
            pDrive->SetActualCapacity(Q_UINT64_C(3000000000));
        }
    }
}

} // namespace

std::unique_ptr<OxSystem> MakeFullSystem()
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    // A null parent leaves the system standalone, so the unique_ptr is its only owner.
    std::unique_ptr<OxSystem> system(pFactory->CreateSystem(nullptr));
    system->SetName(OddText(QStringLiteral("host")));
    system->SetNeedsPassword(false);
    // Box A is created first, which makes it GetBoxAt(0); RoundTripSentences and the attachment
    // tests read that index.
    FillBoxA(pFactory->CreateBox(system.get()));
    FillBoxB(pFactory->CreateBox(system.get()));
    return system;
}

std::unique_ptr<OxSystem> MakeSmallSystem()
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    std::unique_ptr<OxSystem> system(pFactory->CreateSystem(nullptr));
    FillBoxB(pFactory->CreateBox(system.get()));
    return system;
}

std::unique_ptr<OxConfiguration> MakeConfiguration()
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    std::unique_ptr<OxConfiguration> configuration(pFactory->CreateConfiguration());
    // The local system is created straight under the configuration and keeps its default name.
    OxSystem* pLocal = pFactory->CreateSystem(configuration.get());
    FillBoxB(pFactory->CreateBox(pLocal));
    // Named before it joins: the configuration refuses a second system
    // with the default name.
    OxSystem* pRemote = pFactory->CreateSystem(nullptr);
    pRemote->SetName(QStringLiteral("remote"));
    FillBoxB(pFactory->CreateBox(pRemote));
    // If AddSystem refuses the system, nothing owns it, so it is deleted here to avoid a leak.
    if (!configuration->AddSystem(pRemote, -1))
        delete pRemote;
    return configuration;
}

std::unique_ptr<OxEventLog> MakeEventLog()
{
    std::unique_ptr<OxEventLog> log(OxObjectFactory::GetFactory()->CreateEventLog());
    for (int i = 0; i < 3; ++i) {
        OxEvent* pEvent = OxObjectFactory::GetFactory()->CreateEvent();
        // Each event gets a different day number (i + 1), so the events can be told apart by their
        // dates.
        pEvent->SetDate(QStringLiteral("2024-05-0%1 10:11:12").arg(i + 1));
        pEvent->SetBoxSN(QStringLiteral("QV-A"));
        // The second event has an empty manufacturer, to check that an empty text survives the
        // trip.
        pEvent->SetManufacturer(i == 1 ? QString() : QStringLiteral("Maker"));
        pEvent->SetDriveSN(QStringLiteral("WD-%1").arg(i));
        pEvent->SetMessage(OddText(QStringLiteral("Drive Unplugged")));
        log->AddEvent(pEvent);
    }
    return log;
}

std::unique_ptr<OxBlob> MakeBlob(int iSize)
{
    // Size 0 gives an empty blob. Each byte is (i * 37 + 11) & 0xFF, so byte 0 is 11, byte 1 is 48
    // and byte 7 is 270 & 255 = 14.
    QByteArray data(iSize, '\0');
    for (int i = 0; i < iSize; ++i)
        data[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    std::unique_ptr<OxBlob> blob(OxObjectFactory::GetFactory()->CreateBlob());
    blob->SetData(data);
    return blob;
}

QString WriteToString(OxObject& rObject)
{
    QString text;
    // The stream is flushed before returning; otherwise text still held in the stream's buffer
    // would be missing from the result.
    QTextStream stream(&text);
    rObject.WriteXML(stream);
    stream.flush();
    return text;
}

QString RewriteReceived(OxObject& rObject)
{
    // GetData is called only for its side effect. The returned bytes are thrown away.
    if (rObject.GetType() == OxBlobType)
        static_cast<OxBlob&>(rObject).GetData();
    if (rObject.GetType() == OxMicrocodeCmdType) {
        // A firmware command can have no blob, so the pointer is checked before it is used.
        if (OxBlob* pBlob = static_cast<OxMicrocodeCmd&>(rObject).GetBlob())
            pBlob->GetData();
    }
    return WriteToString(rObject);
}

QList<std::pair<QString, QString>> RoundTripSentences()
{
    QList<std::pair<QString, QString>> sentences;
    // The system is kept in a named variable because the "box file" sentence writes one of its
    // boxes.
    std::unique_ptr<OxSystem> system = MakeFullSystem();
    sentences.append({QStringLiteral("system"), WriteToString(*system)});
    sentences.append({QStringLiteral("box file"), WriteToString(*system->GetBoxAt(0))});
    // The temporary configuration lives until the end of the full expression, which is long enough
    // for WriteToString.
    sentences.append({QStringLiteral("configuration"), WriteToString(*MakeConfiguration())});
    // The log is kept alive because the "event" sentence writes an event that belongs to it.
    std::unique_ptr<OxEventLog> log = MakeEventLog();
    sentences.append({QStringLiteral("event log"), WriteToString(*log)});
    sentences.append({QStringLiteral("event"), WriteToString(*log->GetFirstEvent())});
    // A 450-byte blob and a 1-byte blob exercise a longer and a minimal data text.
    sentences.append({QStringLiteral("blob"), WriteToString(*MakeBlob(450))});
    sentences.append({QStringLiteral("small blob"), WriteToString(*MakeBlob(1))});

    OxConfigCmd config;
    config.SetRebuildPolicy(OxCommand::ImmediateRebuild);
    config.SetExecInfo(OddText(QStringLiteral("Retrieved configuration.")));
    // release() stops the unique_ptr from deleting the small system when the statement ends, so
    // the pointer stays valid for the command.
    config.AttachObject(MakeSmallSystem().release(), true);
    sentences.append({QStringLiteral("configuration command"), WriteToString(config)});

    OxMicrocodeCmd firmware;
    firmware.SetBankNum(1);
    // The blob and the system are both handed over as raw pointers, so the firmware sentence
    // carries both kinds of content.
    firmware.SetBlob(MakeBlob(300).release());
    firmware.AttachObject(MakeSmallSystem().release(), true);
    sentences.append({QStringLiteral("firmware command"), WriteToString(firmware)});

    OxEventLogCmd events;
    events.AttachObject(MakeEventLog().release(), true);
    sentences.append({QStringLiteral("event-log command"), WriteToString(events)});

    OxEmailNotifyCmd mail;
    mail.SetSMTPServer(QStringLiteral("mail.example"));
    mail.SetSMTPPort(2525);
    mail.SetFromAddress(QStringLiteral("box@example"));
    mail.SetToAddress(QStringLiteral("admin@example"));
    mail.SetCCAddress(QStringLiteral("a@example,b@example"));
    mail.AddDefaultEvents();
    sentences.append({QStringLiteral("e-mail settings command"), WriteToString(mail)});

    OxPeekPokeCmd poke;
    poke.SetReadOp(false);
    poke.SetBoxSN(QStringLiteral("QV-A"));
    poke.SetAddressMode(1);
    poke.SetAddress(256);
    poke.SetLength(5);
    // The explicit length of 5 keeps the embedded zero byte; without it, construction from a char
    // pointer would stop at that byte.
    poke.SetData(QByteArray("\x01\x02\xfe\x00\x7f", 5));
    sentences.append({QStringLiteral("peek/poke command"), WriteToString(poke)});

    OxEmailStatusCmd status;
    status.SetSMTPServer(QStringLiteral("smtp"));
    status.SetResult(OxCommand::ExecFailed);
    status.SetExecInfo(OddText(QStringLiteral("550 refused")));
    sentences.append({QStringLiteral("e-mail status command"), WriteToString(status)});

    OxPasswordInfoCmd password;
    password.SetPassword(QStringLiteral("secret"));
    sentences.append({QStringLiteral("password command"), WriteToString(password)});

    OxExitDaemonCmd exitCommand;
    sentences.append({QStringLiteral("exit command"), WriteToString(exitCommand)});
    return sentences;
}

QByteArray WireText(const QList<std::pair<QString, QString>>& rSentences)
{
    QByteArray text;
    for (const auto& sentence : rSentences)
        text += sentence.second.toUtf8() + '\n';
    return text;
}

// Example: "a\nb" gives "a\n" and "b"; a final piece without a line end is kept, and empty text
// gives an empty list.
QList<QByteArray> SplitLines(const QByteArray& rText)
{
    QList<QByteArray> lines;
    qsizetype iStart = 0;
    while (iStart < rText.size()) {
        qsizetype iEnd = rText.indexOf('\n', iStart);
        // With no line end left, the rest of the text becomes the last piece.
        iEnd = iEnd < 0 ? rText.size() : iEnd + 1;
        lines.append(rText.mid(iStart, iEnd - iStart));
        iStart = iEnd;
    }
    return lines;
}

PipeDevice::PipeDevice()
{
    // The device is opened once, at construction. QIODevice refuses to read from a closed device,
    // so the reader could not pull anything otherwise.
    open(QIODevice::ReadOnly);
}

void PipeDevice::Append(const QByteArray& rData)
{
    // Bytes that have already been read are dropped before new data is appended, so the buffer
    // only ever holds unread bytes.
    if (iReadPos > 0) {
        Data.remove(0, iReadPos);
        iReadPos = 0;
    }
    Data += rData;
}

qint64 PipeDevice::bytesAvailable() const
{
    // Also counts bytes that QIODevice has already pulled into its own buffer but not yet handed
    // out.
    return Data.size() - iReadPos + QIODevice::bytesAvailable();
}

bool PipeDevice::canReadLine() const
{
    // A line counts as ready if a line end is either in the unread data here or in QIODevice's
    // buffer.
    return Data.indexOf('\n', iReadPos) >= 0 || QIODevice::canReadLine();
}

qint64 PipeDevice::readData(char* pData, qint64 iMaxSize)
{
    // Never reads past the unread data. At the end of the data it returns 0, which signals
    // "nothing yet" rather than an error.
    const qint64 n = qMin<qint64>(iMaxSize, Data.size() - iReadPos);
    // Skipping reads into no buffer.
    if (pData && n > 0)
        std::memcpy(pData, Data.constData() + iReadPos, static_cast<size_t>(n));
    iReadPos += n;
    return n;
}

qint64 PipeDevice::writeData(const char*, qint64)
{
    // The device is read-only, so any write fails.
    return -1;
}

ReaderProbe::ReaderProbe()
    : pReader(std::make_unique<OxXmlProcessor>())
{
    // The slot takes ownership of each announced object, null included, and logs it in the same
    // order as errors.
    connect(pReader.get(), &OxXmlProcessor::SentenceReady, this, [this](OxObject* pObject) {
        Sentences.emplace_back(pObject);
        Events << (pObject ? pObject->GetClassName() : QStringLiteral("null"));
    });
    connect(pReader.get(), &OxXmlProcessor::Error, this,
            [this](int iCode) { Events << QStringLiteral("error %1").arg(iCode); });
}

// The destructor is defined here, where OxXmlProcessor is a complete type, because the unique_ptr
// member needs that to delete it.
ReaderProbe::~ReaderProbe() = default;

bool ReaderProbe::Feed(const QByteArray& rBatch)
{
    Device_.Append(rBatch);
    // The reader always parses the probe's own device, which now holds whatever earlier calls left
    // unread plus the new batch.
    return pReader->ParseSocket(&Device_);
}

bool ReaderProbe::ParseFile(const QString& rPath)
{
    return pReader->ParseFile(rPath);
}

FeedRecord FeedBatches(bool bFromFile, const QList<QByteArray>& rBatches)
{
    FeedRecord record;
    ReaderProbe probe;
    if (bFromFile) {
        // No content stands for a file that does not exist.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/box.xml");
        if (!rBatches.isEmpty()) {
            // The QFile is closed when its block ends, so every byte is written to disk before
            // ParseFile opens the path.
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(rBatches.join());
        }
        record.Results << probe.ParseFile(path);
        // A file gives exactly one result and one count, because the whole file is parsed in a
        // single call.
        record.EventsAfterCall << probe.Events.size();
    } else {
        for (const QByteArray& rBatch : rBatches) {
            record.Results << probe.Feed(rBatch);
            record.EventsAfterCall << probe.Events.size();
        }
    }
    record.Events = probe.Events;
    // The sentences are moved, not copied, because they are unique_ptrs. The probe dies on return.
    record.Sentences = std::move(probe.Sentences);
    return record;
}

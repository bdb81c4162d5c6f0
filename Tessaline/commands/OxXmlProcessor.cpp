#include "OxXmlProcessor.h"

#include "OxAssert.h"
#include "OxBlob.h"
#include "OxBox.h"
#include "OxCommand.h"
#include "OxConfiguration.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxMicrocodeCmd.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "OxConfigCmd.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxEventLogCmd.h"
#include "OxExitDaemonCmd.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyEvent.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxTestCmd.h"
#include "OxTestEmailCmd.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QXmlInputSource>
#include <QXmlSimpleReader>

#include <iterator>

namespace {

// How much text of complete lines is handed to the parser at a time, so
// that a sentence over its bound is noticed before much more of it is read.
constexpr qint64 ChunkLength = 256 * 1024;

OxObjectFactory* Factory()
{
    return OxObjectFactory::GetFactory();
}

bool IsLineSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

bool IsSpace(QChar c)
{
    return IsLineSpace(c) || c == QLatin1Char('\n');
}

qsizetype SkipSpace(const QString& rText, qsizetype iPos)
{
    const qsizetype n = rText.size();
    while (iPos < n && IsSpace(rText.at(iPos)))
        ++iPos;
    return iPos;
}

bool HasRepeatedName(const QXmlAttributes& rAttributes)
{
    const int n = rAttributes.count();
    if (n < 2)
        return false;
    // Tags of the model carry a dozen attributes at most: compared in pairs.
    constexpr int PairwiseLimit = 16;
    if (n <= PairwiseLimit) {
        QString names[PairwiseLimit];
        for (int i = 0; i < n; ++i) {
            names[i] = rAttributes.qName(i);
            for (int j = 0; j < i; ++j)
                if (names[i] == names[j])
                    return true;
        }
        return false;
    }
    QSet<QString> seen;
    seen.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString name = rAttributes.qName(i);
        if (seen.contains(name))
            return true;
        seen.insert(name);
    }
    return false;
}

// A batch begins at a line start; a byte-order mark there stays in the text
// (the default decoding would drop it), so that where batches begin never
// changes what is read.
QStringDecoder Utf8Decoder()
{
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless
                                                    | QStringDecoder::Flag::ConvertInitialBom);
}

// A byte-order mark may open any sentence (each is a document of its own),
// so between sentences it counts as white space, wherever a batch begins.
bool IsByteOrderMark(QChar c)
{
    return c.unicode() == 0xFEFF;
}

qsizetype SkipGap(const QString& rText, qsizetype iPos)
{
    const qsizetype n = rText.size();
    while (iPos < n && (IsSpace(rText.at(iPos)) || IsByteOrderMark(rText.at(iPos))))
        ++iPos;
    return iPos;
}

// The position after the line end of the line that holds iPos (the end of
// the text when that line has no line end).
qsizetype AfterLineEnd(const QString& rText, qsizetype iPos)
{
    const qsizetype iEnd = rText.indexOf(QLatin1Char('\n'), iPos);
    return iEnd < 0 ? rText.size() : iEnd + 1;
}

} // namespace

// The object elements the reader knows. Every other element is a
// sub-element handled by the object that encloses it. A command is known
// through one line of the form
//   {"OxConfigCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
//        return r.CreateCommand(OxObjectFactory::GetFactory()->CreateConfigCmd(), p); },
//    nullptr},
static const OxXmlProcessor::ElementEntry Elements[] = {
    {"OxConfiguration",
     [](OxXmlProcessor& r, OxObject* p) { return r.CreateConfiguration(p); }, nullptr},
    {"OxSystem", [](OxXmlProcessor& r, OxObject* p) { return r.CreateSystem(p); },
     // A configuration keys its systems by name, so a system is offered to
     // it only once its name has been read: before, every system would
     // carry the default name and the second one would be refused.
     [](OxObject* pObject, OxObject* pParent) {
         return pParent->GetType() == OxConfigurationType
                && static_cast<OxConfiguration*>(pParent)->AddSystem(
                    static_cast<OxSystem*>(pObject), -1);
     }},
    {"OxBox", [](OxXmlProcessor& r, OxObject* p) { return r.CreateBox(p); }, nullptr},
    {"OxPhysDrive", [](OxXmlProcessor& r, OxObject* p) { return r.CreatePhysDrive(p); },
     nullptr},
    {"OxPhysPartition",
     [](OxXmlProcessor& r, OxObject* p) { return r.CreatePhysPartition(p); }, nullptr},
    {"OxHotSparePartition",
     [](OxXmlProcessor& r, OxObject* p) { return r.CreateHotSparePartition(p); }, nullptr},
    {"OxLogicalVolume",
     [](OxXmlProcessor& r, OxObject* p) { return r.CreateLogicalVolume(p); }, nullptr},
    {"OxPartialVolume",
     [](OxXmlProcessor& r, OxObject* p) { return r.CreatePartialVolume(p); }, nullptr},
    {"OxBlob", [](OxXmlProcessor& r, OxObject* p) { return r.CreateBlob(p); }, nullptr},
    {"OxEvent", [](OxXmlProcessor& r, OxObject* p) { return r.CreateEvent(p); }, nullptr},
    {"OxEventLog", [](OxXmlProcessor& r, OxObject* p) { return r.CreateEventLog(p); },
     nullptr},
    {"OxTestCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateTestCmd(), p); },
     nullptr},
    {"OxConfigCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateConfigCmd(), p); },
     nullptr},
    {"OxMicrocodeCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateMicrocodeCmd(), p); },
     nullptr},
    {"OxPeekPokeCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreatePeekPokeCmd(), p); },
     nullptr},
    {"OxNotifyPolicyCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateNotifyPolicyCmd(), p); },
     nullptr},
    {"OxPasswordInfoCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreatePasswordInfoCmd(), p); },
     nullptr},
    {"OxRebuildDriveCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateRebuildDriveCmd(), p); },
     nullptr},
    {"OxMountDriveCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateMountDriveCmd(), p); },
     nullptr},
    {"OxScanDevicesCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateScanDevicesCmd(), p); },
     nullptr},
    {"OxEventLogCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateEventLogCmd(), p); },
     nullptr},
    {"OxExitDaemonCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateExitDaemonCmd(), p); },
     nullptr},
    {"OxEmailNotifyCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateEmailNotifyCmd(), p); },
     nullptr},
    {"OxTestEmailCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateTestEmailCmd(), p); },
     nullptr},
    {"OxEmailStatusCmd", [](OxXmlProcessor& r, OxObject* p) -> OxObject* {
         return r.CreateCommand(Factory()->CreateEmailStatusCmd(), p); },
     nullptr},
    // A rule's place in its e-mail command depends on its event code, so it
    // is placed once its attributes are read.
    {"OxNotifyEvent",
     [](OxXmlProcessor& r, OxObject* p) { return r.CreateNotifyEvent(p); },
     [](OxObject* pObject, OxObject* pParent) {
         return pParent->GetType() == OxEmailNotifyCmdType
                && static_cast<OxEmailNotifyCmd*>(pParent)->AddEvent(
                    static_cast<OxNotifyEvent*>(pObject)); }},
};

// The parser's view of the text: one batch, read from a start position.
// It counts what the parser has taken, which tells where a sentence ended
// and where an error was found.
class OxXmlProcessor::TextSource : public QXmlInputSource
{
public:
    void SetText(const QString& rText, qsizetype iStart)
    {
        Text = rText;
        iBegin = iStart;
        iPos = iStart;
        bEndOfDataGiven = false;
    }
    qsizetype Position() const { return iPos; }
    // The parser holds a whole tag (with all its attributes), or a whole run
    // of text, before it reports it; a run longer than a line may be is cut
    // off here, which fails the parse.
    void NewDocument()
    {
        iSinceReport = 0;
        bOverlong = false;
    }
    void ElementReported() { iSinceReport = 0; }
    bool IsOverlong() const { return bOverlong; }

    void setData(const QString& rData) override { SetText(rData, 0); }
    void setData(const QByteArray& rData) override { SetText(QString::fromUtf8(rData), 0); }
    void fetchData() override {}
    QString data() const override { return Text.mid(iBegin); }
    void reset() override
    {
        iPos = iBegin;
        bEndOfDataGiven = false;
    }

    QChar next() override
    {
        if (bOverlong)
            return QChar(EndOfDocument);
        // The first call at the end says "no more data for now" (the parser
        // waits there when it parses incrementally), the second one "end of
        // the document".
        if (iPos >= Text.size()) {
            if (bEndOfDataGiven) {
                bEndOfDataGiven = false;
                return QChar(EndOfDocument);
            }
            bEndOfDataGiven = true;
            return QChar(EndOfData);
        }
        if (++iSinceReport > MaxLineLength) {
            bOverlong = true;
            return QChar(EndOfDocument);
        }
        const QChar c = Text.at(iPos++);
        return c.unicode() == EndOfData ? QChar(EndOfDocument) : c;
    }

private:
    QString Text;
    qsizetype iBegin = 0;
    qsizetype iPos = 0;
    bool bEndOfDataGiven = false;
    qint64 iSinceReport = 0;
    bool bOverlong = false;
};

OxXmlProcessor::OxXmlProcessor()
    : QObject(nullptr)
{
}

OxXmlProcessor::~OxXmlProcessor()
{
    DeleteReader();
}

const OxXmlProcessor::ElementEntry* OxXmlProcessor::FindElement(const QString& rName)
{
    static const QHash<QString, const ElementEntry*> Table = [] {
        QHash<QString, const ElementEntry*> table;
        for (const ElementEntry& rEntry : Elements)
            table.insert(QString::fromLatin1(rEntry.pName), &rEntry);
        return table;
    }();
    return Table.value(rName, nullptr);
}

void OxXmlProcessor::MakeReader()
{
    if (pReader && pSource)
        return;
    pReader = std::make_unique<QXmlSimpleReader>();
    pSource = std::make_unique<TextSource>();
    // Element names are compared as written; namespaces play no part.
    pReader->setFeature(QStringLiteral("http://xml.org/sax/features/namespaces"), false);
    pReader->setFeature(QStringLiteral("http://xml.org/sax/features/namespace-prefixes"), true);
    pReader->setContentHandler(this);
    pReader->setLexicalHandler(this);
    Reset(true);
}

bool OxXmlProcessor::ParseSocket(QIODevice* pSocket)
{
    if (!pSocket) {
        emit Error(ErrorNoSocket);
        return false;
    }
    MakeReader();

    // The receivers of the announcements may delete the device (or this
    // reader); nothing of either is touched after that.
    QPointer<QIODevice> pDevice(pSocket);
    bool bOk = true;
    for (;;) {
        if (eInputState == InputState::DiscardingLongLine) {
            DiscardLongLine(pSocket);
            if (eInputState == InputState::DiscardingLongLine)
                break;
        }
        const BatchEnd eEnd = ReadBatch(pSocket);
        if (!Batch.isEmpty()) {
            Feed(DecodeBatch(), true);
            // The parser has taken what it needs of the text.
            if (pSource)
                pSource->SetText(QString(), 0);
        }
        if (eEnd == BatchEnd::LineTooLong) {
            FailSentence(ErrorInputTooLarge);
            eInputState = InputState::DiscardingLongLine;
        }
        if (!EmitPending(bOk) || !pDevice)
            return bOk;
        if (eEnd == BatchEnd::NoMoreLines)
            break;
    }
    return bOk;
}

bool OxXmlProcessor::ParseFile(const QString& rPath)
{
    QFile file(rPath);
    if (!file.open(QIODevice::ReadOnly)) {
        emit Error(ErrorFileOpen);
        return false;
    }
    const QString text = Decode(file.readAll());
    file.close();

    MakeReader();
    // A file is a whole input of its own: nothing of a connection's sentence
    // under way carries over, and the end of the file ends the last sentence.
    Reset(true);
    eInputState = InputState::Reading;
    const size_t iQueuedBefore = PendingQueue.size();
    Feed(text, false);
    FinishInput();
    if (PendingQueue.size() == iQueuedBefore)
        PendingQueue.push_back({nullptr, ErrorParse}); // no element at all
    eInputState = InputState::Reading;

    bool bOk = true;
    EmitPending(bOk);
    return bOk;
}

OxObject* OxXmlProcessor::GetRootObject()
{
    return pRoot.get();
}

void OxXmlProcessor::Reset(bool bDeleteRoot)
{
    // Objects nobody took go before the root, the innermost first; none of
    // them is held by another.
    ObjStack.clear();
    while (!KeptObjects.empty())
        KeptObjects.pop_back();
    pAdopted.reset();
    OpenIsObject.clear();
    if (bDeleteRoot)
        pRoot.reset();
    else
        (void)pRoot.release();
    // Whatever the parser still holds of that sentence must not reach the
    // next one: the next data starts a new document.
    CloseDocument();
}

void OxXmlProcessor::DeleteReader()
{
    Reset(true);
    pReader.reset();
    pSource.reset();
}

bool OxXmlProcessor::startDocument()
{
    return true;
}

bool OxXmlProcessor::endDocument()
{
    return true;
}

bool OxXmlProcessor::startElement(const QString& /*rNamespaceURI*/,
                                  const QString& /*rLocalName*/, const QString& rQName,
                                  const QXmlAttributes& rAttributes)
{
    if (OpenIsObject.size() >= size_t(MaxElementDepth)) {
        bTooDeep = true;
        return false;
    }
    // The parser lets an attribute name repeat, which XML forbids: each
    // repetition would make the object redo its work.
    if (HasRepeatedName(rAttributes))
        return false;
    pSource->ElementReported();
    OxObject* pParent = ObjStack.isEmpty() ? nullptr : ObjStack.top();
    pCreatedEntry = nullptr;
    pAdopted.reset();
    OxObject* pObject = CreateObject(rQName, pParent);
    if (!pObject) {
        // Not an object: an unknown top-level element fails the parse; inside
        // an object, that object decides.
        if (!pParent || !pParent->StartSubElement(rQName, rAttributes))
            return false;
        OpenIsObject.push_back(false);
        return true;
    }

    if (!pParent)
        pRoot.reset(pObject);
    ObjStack.push(pObject);
    KeptObjects.push_back(pAdopted.get() == pObject ? std::move(pAdopted) : nullptr);
    pAdopted.reset();
    OpenIsObject.push_back(true);
    pObject->ReadAttributes(rAttributes);
    if (pParent && pCreatedEntry && pCreatedEntry->pPlaceAfterAttributes
        && pCreatedEntry->pPlaceAfterAttributes(pObject, pParent))
        Release(pObject);
    return true;
}

bool OxXmlProcessor::endElement(const QString& /*rNamespaceURI*/,
                                const QString& /*rLocalName*/, const QString& rQName)
{
    pSource->ElementReported();
    // The parser matches end tags to start tags, so the innermost open
    // element is the one ending.
    if (OpenIsObject.empty())
        return false;
    const bool bObject = OpenIsObject.back();
    OpenIsObject.pop_back();
    if (!bObject)
        return true;
    OX_ASSERT(ObjStack.count() > 0);
    ObjStack.pop();
    // An object that nobody took goes with its element: its children and
    // text are all read.
    KeptObjects.pop_back();
    if (!ObjStack.isEmpty())
        return true;
    // The sentence is complete. Stopping the parser here lets the text that
    // follows start a document of its own; the sentence is announced once
    // the parser has returned.
    bSentenceEnded = true;
    return false;
}

bool OxXmlProcessor::startDTD(const QString&, const QString&, const QString&)
{
    return false;
}

bool OxXmlProcessor::skippedEntity(const QString&)
{
    return false;
}

bool OxXmlProcessor::IsKnownElement(const QString& rName)
{
    return FindElement(rName) != nullptr;
}

OxObject* OxXmlProcessor::CreateObject(const QString& rName, OxObject* pParent)
{
    // startElement asks here first; the entry it finds also tells it how
    // to place the object once its attributes are read.
    const ElementEntry* pEntry = FindElement(rName);
    pCreatedEntry = pEntry;
    return pEntry ? pEntry->pCreate(*this, pParent) : nullptr;
}

OxObject* OxXmlProcessor::CreateConfiguration(OxObject* pParent)
{
    OxConfiguration* pConfiguration = Factory()->CreateConfiguration();
    bool bAttached = false;
    if (pParent && pParent->IsCommand()) {
        static_cast<OxCommand*>(pParent)->AttachObject(pConfiguration, true);
        bAttached = true;
    }
    return KeepUnlessAttached(pConfiguration, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreateSystem(OxObject* pParent)
{
    OxSystem* pSystem = Factory()->CreateSystem(nullptr);
    bool bAttached = false;
    // Under a configuration the system is placed once its name is read (see
    // the element table); until then the reader keeps it.
    if (pParent && pParent->IsCommand()) {
        static_cast<OxCommand*>(pParent)->AttachObject(pSystem, true);
        bAttached = true;
    }
    return KeepUnlessAttached(pSystem, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreateBox(OxObject* pParent)
{
    OxBox* pBox = Factory()->CreateBox(nullptr);
    bool bAttached = false;
    if (pParent && pParent->GetType() == OxSystemType) {
        bAttached = static_cast<OxSystem*>(pParent)->AddBox(pBox);
    } else if (pParent && pParent->IsCommand()) {
        static_cast<OxCommand*>(pParent)->AttachObject(pBox, true);
        bAttached = true;
    }
    return KeepUnlessAttached(pBox, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreatePhysDrive(OxObject* pParent)
{
    OxPhysDrive* pDrive = Factory()->CreatePhysDrive(nullptr);
    bool bAttached = false;
    if (pParent && pParent->GetType() == OxBoxType)
        bAttached = static_cast<OxBox*>(pParent)->AddDrive(pDrive);
    return KeepUnlessAttached(pDrive, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreatePhysPartition(OxObject* pParent)
{
    OxPhysPartition* pPartition = Factory()->CreatePhysPartition(nullptr);
    bool bAttached = false;
    if (pParent && pParent->GetType() == OxPhysDriveType)
        bAttached = static_cast<OxPhysDrive*>(pParent)->AddPartition(pPartition);
    return KeepUnlessAttached(pPartition, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreateHotSparePartition(OxObject* pParent)
{
    OxHotSparePartition* pPartition = Factory()->CreateHotSparePartition(nullptr);
    bool bAttached = false;
    if (pParent && pParent->GetType() == OxPhysDriveType)
        bAttached = static_cast<OxPhysDrive*>(pParent)->AddPartition(pPartition);
    return KeepUnlessAttached(pPartition, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreateLogicalVolume(OxObject* pParent)
{
    OxLogicalVolume* pVolume = Factory()->CreateLogicalVolume(nullptr);
    bool bAttached = false;
    if (pParent && pParent->GetType() == OxBoxType)
        bAttached = static_cast<OxBox*>(pParent)->AddVolume(pVolume);
    return KeepUnlessAttached(pVolume, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreatePartialVolume(OxObject* pParent)
{
    OxPartialVolume* pPartialVolume = Factory()->CreatePartialVolume(nullptr);
    bool bAttached = false;
    if (pParent && pParent->GetType() == OxLogicalVolumeType)
        bAttached = static_cast<OxLogicalVolume*>(pParent)->AddPartialVolume(pPartialVolume);
    return KeepUnlessAttached(pPartialVolume, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreateBlob(OxObject* pParent)
{
    OxBlob* pBlob = Factory()->CreateBlob();
    bool bAttached = false;
    if (pParent && pParent->GetType() == OxMicrocodeCmdType) {
        static_cast<OxMicrocodeCmd*>(pParent)->SetBlob(pBlob);
        bAttached = true;
    }
    return KeepUnlessAttached(pBlob, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreateEvent(OxObject* pParent)
{
    OxEvent* pEvent = Factory()->CreateEvent();
    bool bAttached = false;
    if (pParent && pParent->GetType() == OxEventLogType) {
        bAttached = static_cast<OxEventLog*>(pParent)->AddEvent(pEvent);
    } else if (pParent && pParent->IsCommand()) {
        static_cast<OxCommand*>(pParent)->AttachObject(pEvent, true);
        bAttached = true;
    }
    return KeepUnlessAttached(pEvent, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreateEventLog(OxObject* pParent)
{
    OxEventLog* pLog = Factory()->CreateEventLog();
    bool bAttached = false;
    if (pParent && pParent->IsCommand()) {
        static_cast<OxCommand*>(pParent)->AttachObject(pLog, true);
        bAttached = true;
    }
    return KeepUnlessAttached(pLog, pParent, bAttached);
}

OxObject* OxXmlProcessor::CreateNotifyEvent(OxObject* pParent)
{
    // Kept by the reader until the element table's placement puts it into
    // its e-mail command.
    return KeepUnlessAttached(Factory()->CreateNotifyEvent(), pParent, false);
}

OxObject* OxXmlProcessor::CreateCommand(OxObject* pCommand, OxObject* pParent)
{
    return KeepUnlessAttached(pCommand, pParent, false);
}

OxObject* OxXmlProcessor::Adopt(OxObject* pObject)
{
    pAdopted.reset(pObject);
    return pObject;
}

bool OxXmlProcessor::Release(OxObject* pObject)
{
    // An object is placed right after its attributes are read, while its
    // element is the innermost one.
    if (!pObject || KeptObjects.empty() || KeptObjects.back().get() != pObject)
        return false;
    (void)KeptObjects.back().release();
    return true;
}

OxObject* OxXmlProcessor::KeepUnlessAttached(OxObject* pObject, OxObject* pParent,
                                             bool bAttached)
{
    // Without a parent the object is the top-level object of the sentence;
    // startElement makes it the root.
    if (pParent && !bAttached)
        Adopt(pObject);
    return pObject;
}

OxXmlProcessor::BatchEnd OxXmlProcessor::ReadBatch(QIODevice* pDevice)
{
    // What the device holds is taken in bulk and cut after its last line
    // end within a chunk; an incomplete last line stays in the device until
    // the rest of it arrives.
    Batch.clear();
    if (!pDevice->canReadLine()) {
        return pDevice->bytesAvailable() > MaxLineLength ? BatchEnd::LineTooLong
                                                           : BatchEnd::NoMoreLines;
    }
    const qint64 iAvailable = pDevice->bytesAvailable();
    const qint64 iWanted = iAvailable > 0 ? qMin(iAvailable, ChunkLength) : ChunkLength;
    Batch.resize(iWanted);
    const qint64 n = pDevice->peek(Batch.data(), iWanted);
    Batch.truncate(qMax<qint64>(n, 0));
    qsizetype iEnd = Batch.lastIndexOf('\n');
    if (iEnd < 0) {
        // The first line is longer than a chunk: look as far as its bound.
        Batch = pDevice->peek(MaxLineLength + 1);
        iEnd = Batch.indexOf('\n');
        // The device has a line end, so without one in sight the line is
        // over its bound; what is left of it stays in the device.
        if (iEnd < 0) {
            Batch.clear();
            return BatchEnd::LineTooLong;
        }
    }
    Batch.truncate(iEnd + 1);
    pDevice->skip(Batch.size());
    return BatchEnd::ChunkFull;
}

QString OxXmlProcessor::Decode(QByteArrayView bytes)
{
    QStringDecoder decoder = Utf8Decoder();
    return decoder.decode(bytes);
}

const QString& OxXmlProcessor::DecodeBatch()
{
    QStringDecoder decoder = Utf8Decoder();
    // UTF-8 never takes fewer bytes than UTF-16 code units.
    BatchText.resize(decoder.requiredSpace(Batch.size()));
    QChar* pBegin = BatchText.data();
    const QChar* pEnd = decoder.appendToBuffer(pBegin, Batch);
    BatchText.truncate(pEnd - pBegin);
    return BatchText;
}

void OxXmlProcessor::DiscardLongLine(QIODevice* pDevice)
{
    // Drops the rest of a line that is over its bound, as far as it has
    // arrived; after its line end the reader skips to the next empty line.
    for (;;) {
        const QByteArray window = pDevice->peek(ChunkLength);
        if (window.isEmpty())
            return;
        const qsizetype iEnd = window.indexOf('\n');
        pDevice->skip(iEnd < 0 ? window.size() : iEnd + 1);
        if (iEnd >= 0) {
            eInputState = InputState::SkippingToEmptyLine;
            return;
        }
    }
}

void OxXmlProcessor::Feed(const QString& rText, bool bFromConnection)
{
    const qsizetype n = rText.size();
    qsizetype iPos = 0;
    while (iPos < n) {
        if (eInputState == InputState::SkippingToEmptyLine) {
            // After an error: drop lines up to and including the next empty
            // one, which every sender writes after each sentence.
            const qsizetype iLineEnd = AfterLineEnd(rText, iPos);
            bool bEmpty = true;
            for (qsizetype i = iPos; i < iLineEnd && rText.at(i) != QLatin1Char('\n'); ++i) {
                if (!IsLineSpace(rText.at(i)) && !IsByteOrderMark(rText.at(i))) {
                    bEmpty = false;
                    break;
                }
            }
            if (bEmpty && iLineEnd > iPos && rText.at(iLineEnd - 1) == QLatin1Char('\n'))
                eInputState = InputState::Reading;
            iPos = iLineEnd;
            continue;
        }

        if (bDropTagClose) {
            iPos = SkipSpace(rText, iPos);
            if (iPos == n)
                break;
            if (rText.at(iPos) == QLatin1Char('>'))
                ++iPos;
            bDropTagClose = false;
            continue;
        }

        bool bParsed;
        if (!bDocumentOpen) {
            // White space between sentences belongs to no sentence.
            iPos = SkipGap(rText, iPos);
            if (iPos == n)
                break;
            MakeReader();
            pSource->SetText(rText, iPos);
            pSource->NewDocument();
            bDocumentOpen = true;
            iDocumentLength = 0;
            bParsed = pReader->parse(pSource.get(), true);
        } else {
            pSource->SetText(rText, iPos);
            bParsed = pReader->parseContinue();
        }
        const qsizetype iStop = pSource->Position();

        if (bSentenceEnded) {
            // The parser reports the end of the top-level element before it
            // has taken the rest of its tag ("/>", or white space and ">");
            // that rest is taken here so the next document starts after it.
            qsizetype iNext = iStop;
            const QChar cCurrent = iStop > iPos ? rText.at(iStop - 1) : QChar();
            if (cCurrent != QLatin1Char('>')) {
                if (cCurrent != QLatin1Char('/'))
                    iNext = SkipSpace(rText, iStop);
                if (iNext == n)
                    bDropTagClose = true;
                else if (rText.at(iNext) == QLatin1Char('>'))
                    ++iNext;
            }
            iDocumentLength += iNext - iPos;
            std::unique_ptr<OxObject> pSentence = std::move(pRoot);
            const bool bTooLong = bFromConnection && iDocumentLength > MaxSentenceLength;
            const bool bDropClose = bDropTagClose;
            Reset(true);
            if (bTooLong) {
                FailSentence(ErrorInputTooLarge);
            } else {
                bDropTagClose = bDropClose;
                PendingQueue.push_back({std::move(pSentence), -1});
            }
            iPos = bTooLong ? AfterLineEnd(rText, iStop > 0 ? iStop - 1 : 0) : iNext;
            continue;
        }

        if (!bParsed) {
            // The current character is the one the parser refused; reading
            // resumes after the next empty line that follows its line.
            const qsizetype iError = iStop > iPos ? iStop - 1 : iPos;
            FailSentence(bTooDeep || pSource->IsOverlong() ? ErrorInputTooLarge : ErrorParse);
            // A file is read as one input: what follows its first fault is
            // not read, so a damaged file never yields a configuration.
            if (!bFromConnection)
                break;
            iPos = AfterLineEnd(rText, iError);
            continue;
        }

        // The parser took all of it and waits for more.
        iDocumentLength += n - iPos;
        iPos = n;
        if (bFromConnection && iDocumentLength > MaxSentenceLength)
            FailSentence(ErrorInputTooLarge);
    }
}

void OxXmlProcessor::FinishInput()
{
    // The input ended inside a sentence: it is incomplete.
    if (bDocumentOpen)
        FailSentence(ErrorParse);
    bDropTagClose = false;
}

void OxXmlProcessor::CloseDocument()
{
    bDocumentOpen = false;
    bSentenceEnded = false;
    bDropTagClose = false;
    bTooDeep = false;
    iDocumentLength = 0;
}

void OxXmlProcessor::FailSentence(int iCode)
{
    // The partial sentence is deleted and the parser dropped; the next
    // document gets a fresh one.
    DeleteReader();
    PendingQueue.push_back({nullptr, iCode});
    eInputState = InputState::SkippingToEmptyLine;
}

bool OxXmlProcessor::EmitPending(bool& rOk)
{
    QPointer<OxXmlProcessor> pSelf(this);
    while (!PendingQueue.empty()) {
        Pending item = std::move(PendingQueue.front());
        PendingQueue.pop_front();
        if (item.pSentence) {
            emit SentenceReady(item.pSentence.release());
        } else {
            rOk = false;
            emit Error(item.iError);
        }
        if (!pSelf)
            return false;
    }
    return true;
}

#ifndef OXXMLPROCESSOR_H
#define OXXMLPROCESSOR_H

#include <QObject>
#include <QStack>
#include <QString>
#include <QXmlDefaultHandler>

#include <deque>
#include <memory>
#include <vector>

class QIODevice;
class QXmlSimpleReader;
class OxObject;

// Turns XML text back into objects: the complete lines that arrive on a
// connection, or a whole box configuration file. A sentence is one
// top-level element with everything inside it; each finished sentence is
// announced with SentenceReady and then belongs to the receiver.
//
// Every sentence is parsed as a document of its own, so several sentences
// may arrive in one batch and a sentence may be spread over many batches.
// Announcements are made only after the parser has returned, so a receiver
// may delete the reader (or the device it reads) from its slot.
class OxXmlProcessor : public QObject, public QXmlDefaultHandler
{
    Q_OBJECT

public:
    // Codes of the Error signal.
    enum ErrorCode {
        ErrorNoSocket = 0,      // ParseSocket was given no device
        ErrorParse = 1,         // the XML text failed to parse
        ErrorFileOpen = 2,      // ParseFile could not open the file
        ErrorInputTooLarge = 3  // a line, a sentence or the nesting exceeded its bound
    };

    // Bounds on what a connection can make the reader hold. A line longer
    // than MaxLineLength (with or without its line end), a tag or a run of
    // text between tags longer than MaxLineLength characters, a sentence
    // longer than MaxSentenceLength characters or elements nested deeper
    // than MaxElementDepth drop the sentence under way and report
    // ErrorInputTooLarge; the owner may then close the connection.
    static constexpr qint64 MaxLineLength = 1024 * 1024;
    static constexpr qint64 MaxSentenceLength = 16 * 1024 * 1024;
    // The parser descends one level of recursion per open element, so
    // deeper nesting is refused (ErrorInputTooLarge) before it can exhaust
    // the stack. Real sentences nest fewer than ten elements deep.
    static constexpr int MaxElementDepth = 256;

    OxXmlProcessor();
    ~OxXmlProcessor() override;

    // Parses every complete line the device holds; a last incomplete line
    // stays there until its line end arrives. False when an error was
    // reported during the call (after a parse error the reader skips to the
    // next empty line and reads on from there).
    virtual bool ParseSocket(QIODevice* pSocket);
    // Parses a whole file; false (Error 2) when it cannot be opened, false
    // (Error 1) when it does not hold well-formed sentences.
    virtual bool ParseFile(const QString& rPath);
    // The top-level object of the sentence being built; null between
    // sentences.
    virtual OxObject* GetRootObject();
    // Forgets the sentence under way: its root is deleted when bDeleteRoot
    // is set (else the caller has taken it), the objects the reader keeps
    // are deleted, and the next data starts a new sentence.
    virtual void Reset(bool bDeleteRoot);

    bool startDocument() override;
    bool endDocument() override;
    bool startElement(const QString& rNamespaceURI, const QString& rLocalName,
                      const QString& rQName, const QXmlAttributes& rAttributes) override;
    bool endElement(const QString& rNamespaceURI, const QString& rLocalName,
                    const QString& rQName) override;
    // Document type declarations and entities other than the predefined
    // ones are refused: sentences never carry them, and expanding them would
    // let a peer make the reader do unbounded work.
    bool startDTD(const QString& rName, const QString& rPublicId,
                  const QString& rSystemId) override;
    bool skippedEntity(const QString& rName) override;

    // Reset (true), then drop the parser.
    virtual void DeleteReader();
    virtual bool IsKnownElement(const QString& rName);
    // Makes the object of an element and attaches it to pParent as the
    // parent's type asks; null for a name that is not an object element.
    virtual OxObject* CreateObject(const QString& rName, OxObject* pParent);

    // One creator per model element. Each makes its object through the
    // factory and attaches it by the parent's type; an object that the
    // parent refuses or cannot hold is kept by the reader while its element
    // is open and deleted when the element ends (or the sentence is
    // dropped), so what nobody holds never piles up.
    virtual OxObject* CreateConfiguration(OxObject* pParent);
    virtual OxObject* CreateSystem(OxObject* pParent);
    virtual OxObject* CreateBox(OxObject* pParent);
    virtual OxObject* CreatePhysDrive(OxObject* pParent);
    virtual OxObject* CreatePhysPartition(OxObject* pParent);
    virtual OxObject* CreateHotSparePartition(OxObject* pParent);
    virtual OxObject* CreateLogicalVolume(OxObject* pParent);
    virtual OxObject* CreatePartialVolume(OxObject* pParent);
    virtual OxObject* CreateBlob(OxObject* pParent);
    virtual OxObject* CreateEvent(OxObject* pParent);
    virtual OxObject* CreateEventLog(OxObject* pParent);
    // A notification rule belongs to an e-mail command by its event code,
    // so it is placed there only once its attributes are read.
    virtual OxObject* CreateNotifyEvent(OxObject* pParent);
    // A command element: the command made by the factory belongs to no
    // container; under a parent it is kept by the reader while its element
    // is open.
    OxObject* CreateCommand(OxObject* pCommand, OxObject* pParent);

    // An object element: its name, how its object is made (and attached
    // where that happens before the attributes are read), and, for objects
    // whose place depends on their own attributes, how it is placed into
    // its parent once they are read. A placement that returns false leaves
    // the object with the reader.
    using ElementCreator = OxObject* (*)(OxXmlProcessor& rReader, OxObject* pParent);
    using ElementPlacer = bool (*)(OxObject* pObject, OxObject* pParent);
    struct ElementEntry
    {
        const char* pName;
        ElementCreator pCreate;
        ElementPlacer pPlaceAfterAttributes;
    };

signals:
    void SentenceReady(OxObject* pObject);
    void Error(int iCode);

protected:
    // Keeps an object that belongs to no container while its element is
    // open (the one being started); returns it.
    OxObject* Adopt(OxObject* pObject);
    // Gives up the reader's hold on the object of the innermost open object
    // element, which has now found a container; false when the reader did
    // not hold it.
    bool Release(OxObject* pObject);
    // Adopts pObject when it has a parent but was not attached to it.
    OxObject* KeepUnlessAttached(OxObject* pObject, OxObject* pParent, bool bAttached);

private:
    class TextSource;
    enum class InputState { Reading, SkippingToEmptyLine, DiscardingLongLine };
    enum class BatchEnd { NoMoreLines, ChunkFull, LineTooLong };
    struct Pending
    {
        std::unique_ptr<OxObject> pSentence;
        int iError = -1;
    };

    static const ElementEntry* FindElement(const QString& rName);
    void MakeReader();
    // Takes the next complete lines from the device into Batch.
    BatchEnd ReadBatch(QIODevice* pDevice);
    // The text of the bytes; DecodeBatch decodes Batch into BatchText, whose
    // storage serves every batch.
    static QString Decode(QByteArrayView bytes);
    const QString& DecodeBatch();
    void DiscardLongLine(QIODevice* pDevice);
    // Connection input is bounded and read on after a fault from the next
    // empty line; a file's reading ends at its first fault.
    void Feed(const QString& rText, bool bFromConnection);
    void FinishInput();
    void CloseDocument();
    void FailSentence(int iCode);
    bool EmitPending(bool& rOk);

    // The bytes of the batch being read and their text; kept between calls
    // so that reading allocates nothing per batch.
    QByteArray Batch;
    QString BatchText;
    std::unique_ptr<QXmlSimpleReader> pReader;
    std::unique_ptr<TextSource> pSource;
    std::unique_ptr<OxObject> pRoot;
    // The objects of the open object elements, innermost on top; not owned.
    QStack<OxObject*> ObjStack;
    // Beside each entry of ObjStack: the object itself when it belongs to
    // no container (the reader deletes it when its element ends), else null.
    std::vector<std::unique_ptr<OxObject>> KeptObjects;
    // An object adopted by its creator, until startElement pushes it.
    std::unique_ptr<OxObject> pAdopted;
    // For each open element, innermost last: whether it is an object element.
    std::vector<bool> OpenIsObject;
    // The element table entry CreateObject found for the element being
    // started.
    const ElementEntry* pCreatedEntry = nullptr;
    // Finished sentences and errors, announced in order once parsing stops.
    std::deque<Pending> PendingQueue;

    InputState eInputState = InputState::Reading;
    bool bDocumentOpen = false;   // a document has begun and not ended
    bool bSentenceEnded = false;  // the top-level element has just closed
    bool bDropTagClose = false;   // the ">" of the last end tag is still due
    bool bTooDeep = false;        // the parser was stopped for nesting too deep
    qint64 iDocumentLength = 0;   // characters fed to the open document
};

#endif

// Firmware images: the size, byte-sum and product checks, the firmware
// command's default execution and the blob it carries.
#include <QtTest>

#include "CommandTests.h"
#include "OxBlob.h"
#include "OxBox.h"
#include "OxMicrocodeCmd.h"
#include "OxMicrocodeImage.h"
#include "OxObjectFactory.h"
#include "OxSystem.h"

#include <memory>

namespace {

// A generated image: varied bytes everywhere, the model word, then the
// check word stamped by the system's own rule.
QByteArray MakeImage(int size, quint16 model = OxMicrocodeImage::ChipModel)
{
    QByteArray image(size, '\0');
    // Each byte is (i*131 + i/256) & 0xFF: byte 1 is 131, byte 2 is 6 and byte 256 is 1. The model
    // word and check word then overwrite their own positions.
    for (int i = 0; i < size; ++i)
        image[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
    OxMicrocodeImage::SetModelWord(image, model);
    // Stamp writes the check word from the bytes already in place, so it comes after every other
    // change.
    OxMicrocodeImage::Stamp(image);
    return image;
}

// A system of two boxes, as the manager sends with a firmware request.
OxSystem* MakeSystem()
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    // Both boxes are created under the system, and the caller receives only the system.
    OxSystem* pSystem = pFactory->CreateSystem(nullptr);
    pFactory->CreateBox(pSystem)->SetSerialNumber(QStringLiteral("A1"));
    pFactory->CreateBox(pSystem)->SetSerialNumber(QStringLiteral("B2"));
    return pSystem;
}

// A blob that reports its own deletion.
class WatchedBlob : public OxBlob
{
public:
    // As with WatchedObject, the flag must outlive the blob, because the destructor writes to it.
    explicit WatchedBlob(bool* pDeleted) : pDeleted(pDeleted) {}
    ~WatchedBlob() override { *pDeleted = true; }

private:
    bool* pDeleted;
};

} // namespace

class TestFirmware : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void imageChecksum_data();
    void imageChecksum();
    void productId_data();
    void productId();
    void stampRefusesBadSizes();
    void defaultExecution_data();
    void defaultExecution();
    void receivedBlobIsWrittenBack();
    void blobOwnership();
    void loadFile();
};

void TestFirmware::imageChecksum_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("accepted");

    // Sizes: a valid image cut short or lengthened by one byte is refused
    // whatever it holds.
    QByteArray shortImage = MakeImage(65536);
    shortImage.chop(1);
    QByteArray longImage = MakeImage(65539);
    longImage.append('\0');
    QTest::newRow("65535 bytes") << shortImage << false;
    QTest::newRow("65536 bytes") << MakeImage(65536) << true;
    QTest::newRow("65539 bytes") << MakeImage(65539) << true;
    QTest::newRow("65540 bytes") << longImage << false;

    // XOR with 0x5A always alters the byte, so each row changes exactly one position.
    auto changed = [](int size, int offset) {
        QByteArray image = MakeImage(size);
        image[offset] = static_cast<char>(image.at(offset) ^ 0x5A);
        return image;
    };
    // Together these rows locate the rule. Bytes 0 to 0xDFFF are summed and the check word lies in
    // 0xFFFC to 0xFFFF, so changes there are refused. Changes at 0xE000, at 0xFFFB, in the model
    // word at 0xFFF7 and past 0xFFFF are ignored.
    QTest::newRow("first summed byte changed") << changed(65536, 0) << false;
    QTest::newRow("last summed byte changed") << changed(65536, 0xDFFF) << false;
    QTest::newRow("byte 0xE000 changed") << changed(65536, 0xE000) << true;
    QTest::newRow("byte 0xFFFB changed") << changed(65536, 0xFFFB) << true;
    QTest::newRow("model word changed") << changed(65536, 0xFFF7) << true;
    QTest::newRow("byte after 0xFFFF changed") << changed(65539, 0x10002) << true;
    QTest::newRow("check word changed") << changed(65536, 0xFFFF) << false;
    QTest::newRow("check word top byte changed") << changed(65536, 0xFFFC) << false;

    // Bytes moved between positions keep the sum: the rule is a plain sum.
    QByteArray swapped = MakeImage(65536);
    // Byte 10 is 30 and byte 20 is 60, so the swap really changes the image while keeping its sum.
    std::swap(swapped[10], swapped[20]);
    QTest::newRow("bytes exchanged inside the range") << swapped << true;

    // The right size but never stamped, so it is refused.
    QByteArray zero(65536, '\0');
    QTest::newRow("all zero, no check word") << zero << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestFirmware::imageChecksum()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, accepted);
    OxMicrocodeCmd cmd;
    QCOMPARE(cmd.VerifyImageChecksum(image), accepted);
}

void TestFirmware::productId_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("accepted");
    // Model 0 and the chip model pass, while another value or the same bytes in reverse order
    // fail, so the word is compared in a fixed byte order.
    QTest::newRow("model 0") << MakeImage(65536, 0) << true;
    QTest::newRow("chip model") << MakeImage(65536, 0x5C31) << true;
    QTest::newRow("sibling chip") << MakeImage(65536, 0x2B19) << false;
    QTest::newRow("byte order matters") << MakeImage(65536, 0x315C) << false;
    // 0xFFF7 bytes end one byte short of the word's last byte. One byte more is enough, even when
    // all zero, since model 0 is accepted.
    QByteArray tooShort(0xFFF7, '\0');
    QTest::newRow("too short to hold the word") << tooShort << false;
    QByteArray justLongEnough(0xFFF8, '\0');
    QTest::newRow("just long enough") << justLongEnough << true;
}

void TestFirmware::productId()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, accepted);
    OxMicrocodeCmd cmd;
    QCOMPARE(cmd.VerifyProductID(image), accepted);
}

void TestFirmware::stampRefusesBadSizes()
{
    QByteArray image(65535, '\x11');
    const QByteArray before = image;
    // A size outside the accepted range is refused and the image is left untouched; SetModelWord
    // likewise refuses an image too short to hold its word.
    QVERIFY(!OxMicrocodeImage::Stamp(image));
    QCOMPARE(image, before);
    QVERIFY(!OxMicrocodeImage::SetModelWord(image = QByteArray(10, '\0'), 0x5C31));
}

void TestFirmware::defaultExecution_data()
{
    // blobCase chooses how the image is prepared or damaged, and attach chooses the object sent
    // with it. version is what each box must report afterwards, a null string meaning any real
    // version other than Unknown.
    QTest::addColumn<QString>("blobCase");
    QTest::addColumn<QString>("attach");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("blobAfter");

    QTest::newRow("no system") << "none" << "nothing" << 3
                               << "OxMicrocodeCmd::ServerSideExecute() - no OxSystem object supplied.\n"
                               << QString() << false;
    QTest::newRow("a box, not a system")
        << "good" << "box" << 3
        << "OxMicrocodeCmd::ServerSideExecute() - no OxSystem object supplied.\n" << QString() << true;
    QTest::newRow("version query") << "none" << "system" << 0 << "OxMicrocodeCmd::ServerSideExecute(A)"
                                   << QString() << false;
    QTest::newRow("damaged transmission")
        << "damaged text" << "system" << 5
        << "OxMicrocodeCmd::ServerSideExecute() - Invalid transmission checksum." << "Unknown" << true;
    QTest::newRow("wrong transmission checksum")
        << "damaged checksum" << "system" << 5
        << "OxMicrocodeCmd::ServerSideExecute() - Invalid transmission checksum." << "Unknown" << true;
    QTest::newRow("bad image") << "bad image" << "system" << 5
                               << "OxMicrocodeCmd::ServerSideExecute() - Invalid microcode checksum."
                               << "Unknown" << true;
    QTest::newRow("installation") << "good" << "system" << 0 << "OxMicrocodeCmd::ServerSideExecute(B)"
                                  << "New microcode" << false;
}

void TestFirmware::defaultExecution()
{
    QFETCH(QString, blobCase);
    QFETCH(QString, attach);
    const bool withSystem = attach == QLatin1String("system");
    QFETCH(int, result);
    QFETCH(QString, info);
    QFETCH(QString, version);
    QFETCH(bool, blobAfter);

    // The request travels through the reader, as it reaches the daemon.
    OxMicrocodeCmd request;
    request.SetBankNum(1);
    if (withSystem)
        request.SetObject(MakeSystem(), true);
    else if (attach == QLatin1String("box"))
        request.SetObject(OxObjectFactory::GetFactory()->CreateBox(nullptr), true);
    if (blobCase != QLatin1String("none")) {
        QByteArray image = MakeImage(65536);
        if (blobCase == QLatin1String("bad image"))
            image[100] = static_cast<char>(image.at(100) + 1);
        OxBlob* pBlob = OxObjectFactory::GetFactory()->CreateBlob();
        pBlob->SetData(image);
        request.SetBlob(pBlob);
    }
    QString xml = WriteToText(&request);
    if (blobCase == QLatin1String("damaged text")) {
        // One Base64 character of the image changed on the way.
        const int at = xml.indexOf(QLatin1String("<Data value='")) + 13 + 50;
        xml[at] = xml.at(at) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    } else if (blobCase == QLatin1String("damaged checksum")) {
        // 10 skips checksum=" itself. Putting a digit in front changes the value while keeping it
        // a number.
        const int at = xml.indexOf(QLatin1String("checksum=\"")) + 10;
        xml.insert(at, QLatin1Char('1'));
    }

    // Read back through the reader, so ServerSideExecute sees the command as the daemon would
    // receive it.
    std::unique_ptr<OxObject> pRead(ReadSentence(xml));
    QVERIFY(pRead);
    QCOMPARE(pRead->GetType(), int(OxMicrocodeCmdType));
    auto* pCmd = static_cast<OxMicrocodeCmd*>(pRead.get());
    QCOMPARE(pCmd->GetBankNum(), 1);
    QCOMPARE(int(pCmd->ServerSideExecute(nullptr)), result);
    QCOMPARE(pCmd->GetExecInfo(), info);
    QCOMPARE(pCmd->GetBlob() != nullptr, blobAfter);
    if (withSystem) {
        auto* pSystem = static_cast<OxSystem*>(pCmd->GetObject());
        QCOMPARE(pSystem->GetNumBoxes(), 2u);
        for (uint i = 0; i < 2; ++i) {
            const QString v = pSystem->GetBoxAt(i)->GetMicrocodeVersion0();
            if (version.isNull())
                QVERIFY(!v.isEmpty() && v != QLatin1String("Unknown"));
            else
                QCOMPARE(v, version);
        }
    }
    // A refused image goes back with the reply.
    if (blobAfter)
        QVERIFY(WriteToText(pCmd).contains(QLatin1String("<OxBlob ")));
}

void TestFirmware::receivedBlobIsWrittenBack()
{
    // A blob read from the wire holds only text until its data is asked
    // for; writing the command back must still carry the whole image.
    OxMicrocodeCmd request;
    request.SetObject(MakeSystem(), true);
    OxBlob* pBlob = OxObjectFactory::GetFactory()->CreateBlob();
    pBlob->SetData(MakeImage(65536));
    request.SetBlob(pBlob);
    const QString xml = WriteToText(&request);
    // The image is written as many Data elements, and the exact count pins how the writer splits
    // it.
    QVERIFY(xml.count(QLatin1String("<Data value='")) == 437);

    std::unique_ptr<OxObject> pRead(ReadSentence(xml));
    QVERIFY(pRead);
    // Identical text shows that a blob holding only the received text still writes the whole image
    // back.
    QCOMPARE(WriteToText(pRead.get()), xml);
    auto* pCmd = static_cast<OxMicrocodeCmd*>(pRead.get());
    QVERIFY(pCmd->VerifyAttachedImage());
    QCOMPARE(pCmd->GetBlob()->GetData(), MakeImage(65536));
}

void TestFirmware::blobOwnership()
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    {
        OxMicrocodeCmd cmd;
        QVERIFY(!cmd.VerifyAttachedImage());
        auto* pFirst = new WatchedBlob(&firstDeleted);
        auto* pSecond = new WatchedBlob(&secondDeleted);
        // Setting the same blob again keeps it. A different blob deletes the old one, and the
        // command deletes the blob it still holds when it goes out of scope.
        cmd.SetBlob(pFirst);
        cmd.SetBlob(pFirst);
        QVERIFY(!firstDeleted);
        cmd.SetBlob(pSecond);
        QVERIFY(firstDeleted);
        QCOMPARE(cmd.GetBlob(), pSecond);

        pSecond->SetData(MakeImage(65536));
        // Copying and assignment each give their own blob with equal data, so neither copy ever
        // deletes pSecond.
        const OxMicrocodeCmd copy(cmd);
        QVERIFY(copy.GetBlob() && copy.GetBlob() != pSecond);
        QCOMPARE(copy.GetBlob()->GetData(), pSecond->GetData());

        OxMicrocodeCmd assigned;
        assigned.SetBlob(OxObjectFactory::GetFactory()->CreateBlob());
        assigned = cmd;
        QVERIFY(assigned.GetBlob() != pSecond);
        QCOMPARE(assigned.GetBlob()->GetData(), pSecond->GetData());
        QVERIFY(!secondDeleted);
    }
    QVERIFY(secondDeleted);
}

void TestFirmware::loadFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 65537 bytes lies inside the accepted size range.
    file.write(MakeImage(65537));
    file.close();

    OxMicrocodeCmd cmd;
    QVERIFY(cmd.LoadMicrocodeFile(path));
    QVERIFY(cmd.VerifyAttachedImage());
    QVERIFY(cmd.VerifyProductID(cmd.GetBlob()->GetData()));

    OxMicrocodeCmd missing;
    QVERIFY(!missing.LoadMicrocodeFile(dir.filePath(QStringLiteral("absent.bin"))));
    // A failed load still leaves a blob attached, and that blob fails the image check.
    QVERIFY(missing.GetBlob());
    QVERIFY(!missing.VerifyAttachedImage());
}

int RunFirmwareTests(int argc, char** argv)
{
    // Runs the firmware group as its own test object, returning qExec's result: zero when every
    // test passed.
    TestFirmware t;
    return QTest::qExec(&t, argc, argv);
}

#include "TestFirmware.moc"

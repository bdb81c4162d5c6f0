// Every command against the real quenvar-daemon over TCP, on simulated
// boxes: one table of request, password state, answer code, text and
// attached object, then the commands that change what the daemon holds
// (password, policy, e-mail settings, configuration and firmware installs,
// exit), each on a daemon of its own.
#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <memory>

#include "GiveUp.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxBlob.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxEventLogCmd.h"
#include "OxExitDaemonCmd.h"
#include "OxLogicalVolume.h"
#include "OxMicrocodeCmd.h"
#include "OxMicrocodeImage.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyEvent.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "OxTestCmd.h"
#include "OxTestEmailCmd.h"

namespace {

// The password each fresh daemon of these tests accepts; Authorise with it is what puts a
// connection into the state the password column of the tables asks for, and passwordChange shows
// it stops working once changed on that daemon.
const QString kPassword = QStringLiteral("admin");
// Serial of the simulated box that StartDaemon puts behind device 0 by default; rows find the box
// by it, while "NOSUCH" serves as a serial that no daemon here has.
const QString kBox = QStringLiteral("CMDBOX01");
// One of the three texts that passwordFlagDecidesTheRefusal counts as a refusal for want of the
// password; most restricted commands answer with this one.
const QString kRestricted = QStringLiteral("Restricted operation - a valid password must be supplied.");
// Answer of a peek or poke whose length, address or data do not fit; a wrong address mode gets its
// own text instead, as the mode rows show.
const QString kBadParameters = QStringLiteral("Invalid parameters specified for reading device.  Abort.");
// Set on requests whose answer carries no text of its own: it comes back.
const QString kAsSent = QStringLiteral("as sent");
// Text of every e-mail settings answer that went through, whether it read the settings or stored
// them.
const QString kMailDone = QStringLiteral("OxServerEmailNotifyCmd::ServerSideExecute(B)");
// A client that the daemon tells apart from one on 127.0.0.1.
const QHostAddress kPeer(QStringLiteral("127.0.0.7"));

// Every request in the tables is kept as this wire text, so a command built on the stack can go
// out of scope before its row is sent.
QByteArray Wire(OxObject& rObject)
{
    return DaemonClient::WireText(rObject);
}

// A firmware image that passes every check: version 2a0.8f, model word 0
// unless given.
QByteArray FirmwareImage(quint16 model = 0, bool bStamp = true)
{
    // A 64 KiB image: the first 0xE000 bytes get a pattern so the image is not all zero, each byte
    // being i * 7 cut to eight bits (i = 37 gives 259, stored as 0x03); the rest stays zero apart
    // from the trailer.
    QByteArray image(0x10000, '\0');
    for (int i = 0; i < 0xE000; ++i)
        image[i] = char(i * 7);
    // Four bytes are replaced by four, so the image keeps its length of 0x10000.
    image.replace(0xFFF8, 4, QByteArray("\x02\xA0\x00\x8F", 4));
    // The model word is set before the stamp so the stamp covers it; with bStamp false the image
    // keeps no valid check word, which is what the "wrong check word" row sends.
    OxMicrocodeImage::SetModelWord(image, model);
    if (bStamp)
        OxMicrocodeImage::Stamp(image);
    return image;
}

OxSystem* SystemOf(const QStringList& rSerials)
{
    // One box per serial, with ids 0, 1, ... in list order and nothing but id and serial set; the
    // caller gets the new system and FirmwareRequest passes it on with SetObject(..., true).
    auto* pSystem = new OxSystem;
    int id = 0;
    for (const QString& rSerial : rSerials) {
        auto* pBox = new OxBox;
        pBox->SetID(id++);
        pBox->SetSerialNumber(rSerial);
        pSystem->AddBox(pBox);
    }
    return pSystem;
}

QByteArray FirmwareRequest(const QByteArray& rImage, const QStringList& rSerials, int bank = 0)
{
    // Bank 0 unless given; firmwareToEveryBox asks for bank 1 and the log row it expects names
    // that bank.
    OxMicrocodeCmd command;
    command.SetBankNum(bank);
    command.SetObject(SystemOf(rSerials), true);
    // The image travels in a blob; WithWrongChecksum expects the blob's checksum to appear in the
    // wire text as a checksum="..." attribute.
    auto* pBlob = new OxBlob;
    pBlob->SetData(rImage);
    command.SetBlob(pBlob);
    return Wire(command);
}

QByteArray PeekPoke(bool bRead, const QString& rSerial, int mode, int address, int length,
                    const QByteArray& rData = QByteArray())
{
    // The data stay empty for reads; the rows use modes 0, 1 and 3 as known modes and 4, 5 and -1
    // as unknown ones.
    OxPeekPokeCmd command;
    command.SetReadOp(bRead);
    command.SetBoxSN(rSerial);
    command.SetAddressMode(mode);
    command.SetAddress(address);
    command.SetLength(length);
    command.SetData(rData);
    return Wire(command);
}

QByteArray Password(const QString& rText, bool bChange)
{
    // With bChange false this is a check of rText; with it true a change to rText, which the
    // daemon takes only on a connection that passed a check before, as the "password change
    // without check" row shows.
    OxPasswordInfoCmd command;
    command.SetPassword(rText);
    command.SetChangePassword(bChange);
    return Wire(command);
}

template <typename T>
QByteArray DriveCommand(const QString& rSerial, int driveId)
{
    // T is one of the drive commands (rebuild or mount); the exec text is set to kAsSent so that
    // an answer the daemon leaves without text of its own can be told apart from an empty one.
    T command;
    command.SetBoxSerialNumber(rSerial);
    command.SetDriveID(driveId);
    command.SetExecInfo(kAsSent);
    return Wire(command);
}

QByteArray MailSettings(bool bWithRule, int port = 25)
{
    // The port goes out as uint, so 70000 reaches the daemon unchanged and is refused there. With
    // bWithRule one rule of event type 4 and schedule 1 is added, which mailSettingsStore finds
    // again by FindEventByType(4); without a rule the command is the read form, as RequestForms
    // labels it.
    OxEmailNotifyCmd command;
    command.SetSMTPServer(QStringLiteral("mail.example.org"));
    command.SetSMTPPort(uint(port));
    command.SetFromAddress(QStringLiteral("daemon@example.org"));
    command.SetToAddress(QStringLiteral("admin@example.org"));
    if (bWithRule) {
        auto* pRule = new OxNotifyEvent;
        pRule->SetEventType(4);
        pRule->SetMessage(QStringLiteral("Slot %s of box %b is empty"));
        pRule->SetSchedule(1);
        command.AddEvent(pRule);
    }
    return Wire(command);
}

// The blob's checksum changed on the way: the text no longer matches it.
QByteArray WithWrongChecksum(QByteArray request)
{
    // Captures the digits of the first checksum attribute in the request, read as UTF-8 text.
    static const QRegularExpression checksum(QStringLiteral("checksum=\"(\\d+)\""));
    const QRegularExpressionMatch match = checksum.match(QString::fromUtf8(request));
    const QByteArray old = match.captured(0).toUtf8();
    // The number goes up by one, e.g. checksum="1234" becomes checksum="1235", and every
    // occurrence of the old attribute text is replaced in the copy that is returned.
    const QByteArray wrong = "checksum=\"" + QByteArray::number(match.captured(1).toULongLong() + 1) + "\"";
    return request.replace(old, wrong);
}

using Check = std::function<void(OxObject*)>;

struct Row
{
    QByteArray Request;
    int ReplyType;
    bool bPassword;
    int Result;
    QString Text;
    int AttachedType; // 0: nothing attached
    Check Extra;
};

// The object attached to an answer, or null when the answer is no command or carries none.
OxObject* Attached(OxObject* pReply)
{
    auto* pCommand = dynamic_cast<OxCommand*>(pReply);
    return pCommand ? pCommand->GetObject() : nullptr;
}

// Makes the daemon of a test: a box behind device 0, options for few device
// numbers, installs that do not wait 12 seconds for the chip.
bool StartDaemon(DaemonFixture& rDaemon, const QStringList& rSerials = {kBox})
{
    // Each serial becomes box n on device n before the daemon starts, and one that cannot be made
    // stops the start; the rows expect two plugged-in drives from this layout and an empty slot 3.
    for (int n = 0; n < rSerials.size(); ++n)
        if (!rDaemon.Boxes().Create(n, {QStringLiteral("--serial"), rSerials[n], QStringLiteral("--drives"),
                                        QStringLiteral("100G,100G,-,-,-")}))
            return false;
    // Put into the environment before Start, so the daemon process sees it from its first install.
    rDaemon.Environment().insert(QStringLiteral("QUENVAR_CHIP_RESTART_MS"), QStringLiteral("0"));
    // The monitor reads the boxes once at start and then sleeps for the
    // whole test: what the commands leave for the next snapshot (the marks
    // of an installed box) is seen by the test's own rescan, not taken by a
    // monitor pass in between.
    return rDaemon.Start({QStringLiteral("-polling-time"), QStringLiteral("600000"),
                          QStringLiteral("-num-devices-to-scan"), QStringLiteral("8")});
}

// The serials of the boxes marked as reconfigured by the snapshot that
// follows an install, each of which must hold the one volume installed. The
// marks go with the next snapshot taken: that is the rescan's, unless the
// monitor, still in its first pass when the install came, found the reopened
// boxes first; its snapshot then reaches the clients as a push, which may
// come before or after the rescan's answer. Reading stops once the answer
// came and the expected boxes are all marked, or a while after the answer;
// the answer is always read, so that the client's next request gets its own.
QSet<QString> MarkedAfterInstall(DaemonClient& rClient, const QSet<QString>& rExpected)
{
    // Only scan answers and configuration pushes carry a snapshot; any other object read here is
    // skipped. A null from Next ends the loop, whether before the rescan's answer (kReplyGiveUpMs)
    // or in the shorter wait after it. A box marked but not expected keeps the sets unequal, so
    // reading goes on until the wait runs out and the caller's comparison then shows the extra
    // serial.
    QSet<QString> marked;
    OxScanDevicesCmd rescan;
    if (!rClient.Send(rescan))
        return marked;
    bool bRescanned = false;
    while (!bRescanned || marked != rExpected) {
        // Until the answer came, the wait is the client's own reply wait; after it only
        // GiveUpMs(5000), long enough for a push that trails the answer.
        std::unique_ptr<OxObject> pNext = rClient.Next(bRescanned ? GiveUpMs(5000) : DaemonClient::kReplyGiveUpMs);
        if (!pNext)
            break;
        OxSystem* pSnapshot = nullptr;
        auto* pReply = dynamic_cast<OxScanDevicesCmd*>(pNext.get());
        if (pReply) {
            bRescanned = true;
            // A box installed with other than one volume is reported with " (old layout)"
            // appended, as installWrittenInPart expects for "CMDBOX01 (old layout)".
            pSnapshot = static_cast<OxSystem*>(pReply->GetObject());
        } else if (auto* pPush = dynamic_cast<OxConfigCmd*>(pNext.get())) {
            pSnapshot = static_cast<OxSystem*>(pPush->GetObject());
        }
        for (quint32 i = 0; pSnapshot && i < pSnapshot->GetNumBoxes(); ++i) {
            OxBox* pBox = pSnapshot->GetBoxAt(i);
            // Only a snapshot taken after the install carries a mark.
            if (pBox->IsConfigChanged())
                marked.insert(pBox->GetSerialNumber() + (pBox->GetNumVolumes() == 1 ? QString() : QStringLiteral(" (old layout)")));
        }
    }
    // This entry cannot match any serial, so a lost rescan answer fails the caller's comparison
    // with a readable reason.
    if (!bRescanned)
        marked.insert(QStringLiteral("(no answer to the rescan)"));
    return marked;
}


// One form of a request and the row of the README's and the manual page's
// table that covers it (empty: a form no table names, such as a wrong
// object).
struct RequestForm
{
    // The label that must appear in both tables for this form, or empty for a form the tables
    // leave out.
    QString Label;
    // Shared so that forms can be copied freely in a QList while
    // passwordFlagDecidesTheRefusal_data and tablesSayWhatTheFlagSays each build their own list.
    std::shared_ptr<OxCommand> pCommand;
};

template <typename T>
std::shared_ptr<T> Make()
{
    // Only a shorthand that keeps the calls in RequestForms short.
    return std::make_shared<T>();
}

// Every command the daemon takes, in each form that decides whether it
// needs the password.
QList<RequestForm> RequestForms()
{
    // Several forms share one label (both peek and poke, a right and a wrong password check, drive
    // 0 and drive -1 of rebuild and mount); tablesSayWhatTheFlagSays requires their flags to
    // agree, and the order here fixes the numbers in passwordFlagDecidesTheRefusal's row names.
    QList<RequestForm> forms;
    auto add = [&forms](const char* pLabel, std::shared_ptr<OxCommand> pCommand) {
        forms.append({QString::fromUtf8(pLabel), std::move(pCommand)});
    };
    add("reading the configuration (OxConfigCmd without an object)", Make<OxConfigCmd>());
    for (int type : {OxSystemType, OxBoxType, OxEventType}) {
        auto pInstall = Make<OxConfigCmd>();
        // A system, a box, or an event that the daemon does not accept as a configuration; only
        // the first two are a form the tables name.
        pInstall->SetObject(type == OxSystemType ? static_cast<OxObject*>(SystemOf({kBox}))
                            : type == OxBoxType  ? static_cast<OxObject*>(new OxBox)
                                                 : static_cast<OxObject*>(new OxEvent),
                            true);
        add(type == OxEventType ? "" : "installing a configuration (OxConfigCmd with a system or a box)", pInstall);
    }
    auto pVersions = Make<OxMicrocodeCmd>();
    pVersions->SetObject(SystemOf({kBox}), true);
    add("firmware versions (OxMicrocodeCmd without an image)", pVersions);
    // No object at all: different from the versions request, which carries a system but no image.
    add("", Make<OxMicrocodeCmd>());
    for (bool bSystem : {true, false}) {
        auto pImage = Make<OxMicrocodeCmd>();
        // An image with a box instead of a system: the row "firmware with a box" shows the daemon
        // answering this as having no system.
        pImage->SetObject(bSystem ? static_cast<OxObject*>(SystemOf({kBox})) : new OxBox, true);
        auto* pBlob = new OxBlob;
        pBlob->SetData(FirmwareImage());
        pImage->SetBlob(pBlob);
        add(bSystem ? "installing firmware (OxMicrocodeCmd with an image)" : "", pImage);
    }
    // Read and write differ only in the read flag and share one label, so their password flags
    // must be the same.
    for (bool bRead : {true, false}) {
        auto pPeekPoke = Make<OxPeekPokeCmd>();
        pPeekPoke->SetReadOp(bRead);
        pPeekPoke->SetBoxSN(kBox);
        pPeekPoke->SetAddressMode(1);
        pPeekPoke->SetLength(2);
        pPeekPoke->SetData("ab");
        add("peek and poke (OxPeekPokeCmd)", pPeekPoke);
    }
    add("reading the rebuild policy and notification program (OxNotifyPolicyCmd)", Make<OxNotifyPolicyCmd>());
    auto pPolicy = Make<OxNotifyPolicyCmd>();
    pPolicy->SetInstall(true);
    add("storing the rebuild policy and notification program (OxNotifyPolicyCmd with Install)", pPolicy);
    // A right and a wrong password: whether the check itself needs the password must not depend on
    // the text being checked.
    for (const QString& rPassword : {kPassword, QStringLiteral("wrong")}) {
        auto pCheck = Make<OxPasswordInfoCmd>();
        pCheck->SetPassword(rPassword);
        add("password check (OxPasswordInfoCmd)", pCheck);
    }
    auto pChange = Make<OxPasswordInfoCmd>();
    pChange->SetPassword(QStringLiteral("newpassword"));
    pChange->SetChangePassword(true);
    add("password change (OxPasswordInfoCmd with ChangePassword)", pChange);
    // Drive -1 names no drive; the rows show that without the password both rebuild and mount are
    // refused before the drive is looked at.
    for (int drive : {0, -1}) {
        auto pRebuild = Make<OxRebuildDriveCmd>();
        pRebuild->SetBoxSerialNumber(kBox);
        pRebuild->SetDriveID(drive);
        add("rebuilding a drive (OxRebuildDriveCmd)", pRebuild);
        auto pMount = Make<OxMountDriveCmd>();
        pMount->SetBoxSerialNumber(kBox);
        pMount->SetDriveID(drive);
        add("mounting a drive (OxMountDriveCmd)", pMount);
    }
    add("rescan (OxScanDevicesCmd)", Make<OxScanDevicesCmd>());
    add("event log (OxEventLogCmd)", Make<OxEventLogCmd>());
    add("stopping the daemon (OxExitDaemonCmd)", Make<OxExitDaemonCmd>());
    add("reading the e-mail settings and rules (OxEmailNotifyCmd without rules)", Make<OxEmailNotifyCmd>());
    auto pRules = Make<OxEmailNotifyCmd>();
    // With the default rules the command stores settings; without rules (the form just above) it
    // reads them.
    pRules->AddDefaultEvents();
    add("storing the e-mail settings and rules (OxEmailNotifyCmd with rules)", pRules);
    add("test mail (OxTestEmailCmd)", Make<OxTestEmailCmd>());
    add("test command (OxTestCmd)", Make<OxTestCmd>());
    add("e-mail status (OxEmailStatusCmd)", Make<OxEmailStatusCmd>());
    return forms;
}

// The rows of a table of requests in a text, with the mark-up taken out:
// the README's "| label | yes |", the manual page's ".B yes" line followed
// by the label's.
QMap<QString, bool> PasswordTable(const QString& rPath)
{
    // An unreadable file gives an empty map, so the comparison in tablesSayWhatTheFlagSays fails
    // and lists every row it expected.
    QFile file(rPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // Backticks and the troff escape "\-" are taken out first, so that a label with code mark-up
    // or an escaped hyphen matches the plain label of RequestForms.
    text.remove(QLatin1Char('`')).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    // A README line such as "| rescan (OxScanDevicesCmd) | no |" gives the key "rescan
    // (OxScanDevicesCmd)" and false; only labels that hold "(Ox" count, which leaves out the
    // header and separator lines.
    static const QRegularExpression readmeRow(
        QStringLiteral("^\\s*\\|\\s*([^|\\n]*\\(Ox[^|\\n]*\\))\\s*\\|\\s*(yes|no)\\s*\\|\\s*$"),
        QRegularExpression::MultilineOption);
    // The manual page puts the answer first: ".B no" on one line and the label on the next give
    // the same key and value as the README row.
    static const QRegularExpression manualRow(QStringLiteral("^\\.B (yes|no)\\n([^\\n]*\\(Ox[^\\n]*\\))$"),
                                              QRegularExpression::MultilineOption);
    QMap<QString, bool> table;
    for (auto it = readmeRow.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // simplified() collapses runs of blanks, so spacing within a label does not matter; a
        // label found twice keeps its last value.
        table.insert(match.captured(1).simplified(), match.captured(2) == QLatin1String("yes"));
    }
    for (auto it = manualRow.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        table.insert(match.captured(2).simplified(), match.captured(1) == QLatin1String("yes"));
    }
    return table;
}

// The daemon's box kBox as it reads it, laid out anew as the volume kind;
// null when it gave no configuration.
std::unique_ptr<OxBox> LaidOut(DaemonClient& rClient, OxPolicy::VolumeType eType)
{
    // The configuration is read anew, the box cloned so that it outlives the reply, and a fresh
    // layout of the given kind is laid on the clone; null when there is no configuration, no box
    // kBox, or no layout could be made.
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = rClient.Ask(read);
    OxBox* pFound = pRead && pRead->GetObject() ? static_cast<OxSystem*>(pRead->GetObject())->FindBox(kBox) : nullptr;
    if (!pFound)
        return nullptr;
    std::unique_ptr<OxBox> pBox(pFound->Clone());
    QString message;
    if (!OxPolicy().CreateConfiguration(pBox.get(), eType, message)) {
        qWarning("no layout: %s", qPrintable(message));
        return nullptr;
    }
    return pBox;
}
} // namespace

// Lets a std::function be a column of QtTest data; initTestCase registers it before any _data slot
// runs.
Q_DECLARE_METATYPE(Check)

class TestDaemonCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs these slots in the order declared, initTestCase first and cleanupTestCase last;
    // each slot ending in _data supplies the rows of the slot of the same name.
    void initTestCase();
    void cleanupTestCase();
    void commandTable_data();
    void commandTable();
    void passwordFlagDecidesTheRefusal_data();
    void passwordFlagDecidesTheRefusal();
    void tablesSayWhatTheFlagSays();
    void withoutBoxes();
    void ioFaultDuringRescan();
    void passwordChange();
    void policyInstall();
    void pokeThenPeek();
    void mailSettingsStore();
    void testMail();
    void exitCommand();
    void boxInstallSurvivesRestart();
    void systemInstallMarksEveryBox();
    void installWrittenInPart();
    void bypassAwayFromFirstSectorRefused();
    void firmwareToEveryBox();

private:
    // The daemon shared by the table tests, started once in initTestCase and stopped in
    // cleanupTestCase; the tests that change what a daemon holds each start their own
    // DaemonFixture instead.
    std::unique_ptr<DaemonFixture> pShared;
};

void TestDaemonCommands::initTestCase()
{
    // Must come before commandTable_data puts a Check into a row.
    qRegisterMetaType<Check>();
    pShared = std::make_unique<DaemonFixture>();
    // Besides the box, a disk without a chip.
    QFile plain(pShared->Boxes().Path(1));
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.resize(1024 * 1024));
    plain.close();
    // With the default serial list this makes box kBox on device 0 and starts the daemon.
    QVERIFY(StartDaemon(*pShared));
}

void TestDaemonCommands::cleanupTestCase()
{
    // The daemon is expected to end with exit code 0 when stopped.
    if (pShared)
        QCOMPARE(pShared->Stop(), 0);
}

// Each row is a request text, the reply type to wait for, whether the connection first gives the
// password, and the expected result, text, attached object type and an optional extra check. All
// rows go to the shared daemon: the installs, stores and changes among them are refused or fail,
// so later rows still find the starting policy and the fresh mail database.
void TestDaemonCommands::commandTable_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("replyType");
    QTest::addColumn<bool>("password");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("attached");
    QTest::addColumn<Check>("extra");

    auto row = [](const char* pName, QByteArray request, int replyType, bool bPassword, int result,
                  const QString& rText, int attached, Check extra = Check()) {
        QTest::newRow(pName) << request << replyType << bPassword << result << rText << attached << extra;
    };
    // The shared daemon has one box, kBox, with the two drives that StartDaemon's layout plugs in.
    const Check oneBox = [](OxObject* pReply) {
        auto* pSystem = static_cast<OxSystem*>(Attached(pReply));
        QCOMPARE(pSystem->GetNumBoxes(), 1u);
        QCOMPARE(pSystem->GetBoxAt(0)->GetSerialNumber(), kBox);
        QCOMPARE(pSystem->GetBoxAt(0)->GetNumPluggedInDrives(), 2u);
    };

    // Configuration.
    {
        OxConfigCmd read;
        // Policy 2 is the daemon's starting policy, the one policyInstall's log calls "automatic
        // only if needed".
        row("config read", Wire(read), OxConfigCmdType, false, 0, "Retrieved configuration.", OxSystemType,
            [oneBox](OxObject* pReply) {
                oneBox(pReply);
                // The policy in force travels with the configuration.
                QCOMPARE(int(static_cast<OxConfigCmd*>(pReply)->GetRebuildPolicy()), 2);
            });
        OxConfigCmd event;
        event.SetObject(new OxEvent, true);
        // A wrong object is answered with 4 even without the password, not with a refusal.
        row("config install of an event", Wire(event), OxConfigCmdType, false, 4,
            "OxSystem or OxBox object expected", 0);
        OxConfigCmd box;
        auto* pBox = new OxBox;
        pBox->SetSerialNumber(kBox);
        box.SetObject(pBox, true);
        // This refusal uses its own text, one of the three that passwordFlagDecidesTheRefusal
        // accepts.
        row("config install without password", Wire(box), OxConfigCmdType, false, 2,
            "Restricted operation - no password supplied.", 0);
        // The box command is reused: the earlier row already holds its request as text, so
        // changing the serial now leaves that row's kBox.
        pBox->SetSerialNumber(QStringLiteral("NOSUCH"));
        row("config install of an unknown box", Wire(box), OxConfigCmdType, true, 6,
            "Could not install configuration.", 0);
    }

    // Firmware.
    {
        OxMicrocodeCmd none;
        // The expected text ends in a line feed, and no object comes back.
        row("firmware without object", Wire(none), OxMicrocodeCmdType, false, 3, "No OxSystem object supplied.\n", 0);
        OxMicrocodeCmd box;
        box.SetObject(new OxBox, true);
        // Even with the password a box is not taken as a system, and the box comes back attached.
        row("firmware with a box", Wire(box), OxMicrocodeCmdType, true, 3, "No OxSystem object supplied.\n",
            OxBoxType);
        OxMicrocodeCmd query;
        query.SetObject(SystemOf({kBox}), true);
        // The versions answer lists each box with no drives, and one version per EEPROM bank:
        // firmwareToEveryBox shows bank 1's in GetMicrocodeVersion1.
        row("firmware versions", Wire(query), OxMicrocodeCmdType, false, 0, "Microcode version obtained.",
            OxSystemType, [](OxObject* pReply) {
                auto* pSystem = static_cast<OxSystem*>(Attached(pReply));
                QCOMPARE(pSystem->GetNumBoxes(), 1u);
                QCOMPARE(pSystem->GetBoxAt(0)->GetNumDrives(), 0u);
                QCOMPARE(pSystem->GetBoxAt(0)->GetMicrocodeVersion0(), QStringLiteral("1.20"));
                QCOMPARE(pSystem->GetBoxAt(0)->GetMicrocodeVersion1(), QStringLiteral("1.10"));
            });
        // Refused or failed image checks return the image; only the unknown-box row and a
        // completed install come back without it.
        const Check blobBack = [](OxObject* pReply) {
            QVERIFY(static_cast<OxMicrocodeCmd*>(pReply)->GetBlob());
        };
        // One good request serves both the refusal row and, with its checksum altered, the damaged
        // transmission row.
        const QByteArray good = FirmwareRequest(FirmwareImage(), {kBox});
        row("firmware install without password", good, OxMicrocodeCmdType, false, 2, kRestricted, OxSystemType,
            blobBack);
        // Two checks differ here: the transmission checksum in the request text, and the data
        // check word inside the stamped image.
        row("firmware with a damaged transmission", WithWrongChecksum(good), OxMicrocodeCmdType, true, 5,
            "Invalid microcode transmission checksum.", OxSystemType, blobBack);
        row("firmware with a wrong check word", FirmwareRequest(FirmwareImage(0, false), {kBox}),
            OxMicrocodeCmdType, true, 5, "Invalid microcode data checksum.", OxSystemType, blobBack);
        row("firmware for the sibling chip", FirmwareRequest(FirmwareImage(0x2B19), {kBox}), OxMicrocodeCmdType,
            true, 4, "Invalid microcode product ID.", OxSystemType, blobBack);
        // The failure names the box it missed, and the blob is not returned.
        row("firmware for an unknown box", FirmwareRequest(FirmwareImage(), {QStringLiteral("NOSUCH")}),
            OxMicrocodeCmdType, true, 6, "Microcode installation failure.\nNot installed on: NOSUCH", OxSystemType,
            [](OxObject* pReply) { QVERIFY(!static_cast<OxMicrocodeCmd*>(pReply)->GetBlob()); });
    }

    // Peek and poke.
    row("peek without password", PeekPoke(true, kBox, 0, 0, 16), OxPeekPokeCmdType, false, 2, kRestricted, 0);
    row("poke without password", PeekPoke(false, kBox, 1, 0, 2, "ab"), OxPeekPokeCmdType, false, 2, kRestricted, 0);
    // Without the password even a request with bad mode, address and length is refused first, so
    // the password check comes before parameter checks.
    row("peek without password, bad parameters", PeekPoke(true, kBox, 4, -1, 0), OxPeekPokeCmdType, false, 2,
        kRestricted, 0);
    // Mode 4 is unknown, while modes 0, 1 and 3 are accepted in other rows.
    row("peek mode 4", PeekPoke(true, kBox, 4, 0, 16), OxPeekPokeCmdType, true, 4, "Unknown address mode.  Abort.", 0);
    row("peek mode 5", PeekPoke(true, kBox, 5, 0, 16), OxPeekPokeCmdType, true, 4, "Unknown address mode.  Abort.", 0);
    row("peek mode -1", PeekPoke(true, kBox, -1, 0, 16), OxPeekPokeCmdType, true, 4, "Unknown address mode.  Abort.",
        0);
    // Lengths 0 and 513 are refused and 512 is accepted (the row below), so a read takes 1 to 512
    // bytes.
    row("peek length 0", PeekPoke(true, kBox, 0, 0, 0), OxPeekPokeCmdType, true, 4, kBadParameters, 0);
    row("peek length 513", PeekPoke(true, kBox, 0, 0, 513), OxPeekPokeCmdType, true, 4, kBadParameters, 0);
    row("peek address -1", PeekPoke(true, kBox, 0, -1, 16), OxPeekPokeCmdType, true, 4, kBadParameters, 0);
    row("poke length 0", PeekPoke(false, kBox, 1, 0, 0), OxPeekPokeCmdType, true, 4, kBadParameters, 0);
    // Length 8 with four bytes of data: a poke needs as many bytes as its length says.
    row("poke with fewer bytes than its length", PeekPoke(false, kBox, 3, 0x200, 8, "abcd"), OxPeekPokeCmdType, true,
        4, kBadParameters, 0);
    // A good read gives result 0 with no text at all (not kAsSent) and exactly 512 bytes of data.
    row("peek length 512", PeekPoke(true, kBox, 0, 0xFC00, 512), OxPeekPokeCmdType, true, 0, QString(), 0,
        [](OxObject* pReply) { QCOMPARE(static_cast<OxPeekPokeCmd*>(pReply)->GetData().size(), 512); });
    // Read and write to a box that is not there fail with different texts.
    row("peek of an unknown box", PeekPoke(true, QStringLiteral("NOSUCH"), 0, 0, 16), OxPeekPokeCmdType, true, 6,
        "Unable to read from the device", 0);
    row("poke of an unknown box", PeekPoke(false, QStringLiteral("NOSUCH"), 3, 0x200, 2, "ab"), OxPeekPokeCmdType,
        true, 6, "Unable to write to the device", 0);

    // Policy.
    {
        OxNotifyPolicyCmd query;
        // On the shared daemon the policy is still the starting one and no notification program is
        // set.
        row("policy read", Wire(query), OxNotifyPolicyCmdType, false, 0, "Notification program retrieved.", 0,
            [](OxObject* pReply) {
                auto* pPolicy = static_cast<OxNotifyPolicyCmd*>(pReply);
                QCOMPARE(int(pPolicy->GetRebuildPolicy()), 2);
                QCOMPARE(pPolicy->GetNotificationProgram(), QString());
            });
        OxNotifyPolicyCmd install;
        install.SetInstall(true);
        install.SetRebuildPolicy(OxCommand::ImmediateRebuild);
        row("policy install without password", Wire(install), OxNotifyPolicyCmdType, false, 2, kRestricted, 0);
    }

    // Password check and change.
    row("password valid", Password(kPassword, false), OxPasswordInfoCmdType, false, 0, "Valid password supplied.", 0);
    // Blanks and line feeds are ignored in the check, so " ad\nm in\n" counts as the password,
    // while a tab (next row) does not and case matters (the row after).
    row("password with blanks and line feeds", Password(QStringLiteral(" ad\nm in\n"), false), OxPasswordInfoCmdType,
        false, 0, "Valid password supplied.", 0);
    row("password with a tab", Password(QStringLiteral("ad\tmin"), false), OxPasswordInfoCmdType, false, 2,
        "Invalid password supplied.", 0);
    row("password in capitals", Password(QStringLiteral("ADMIN"), false), OxPasswordInfoCmdType, false, 2,
        "Invalid password supplied.", 0);
    // Without the password on this connection, a change is refused with its own text.
    row("password change without check", Password(QStringLiteral("newpassword"), true), OxPasswordInfoCmdType,
        false, 2, "User must be authenticated before password can be changed.", 0);
    // Even with the password, four characters are too few; in "ab c d" the blanks do not count,
    // which leaves four again.
    row("password change to 4 characters", Password(QStringLiteral("abcd"), true), OxPasswordInfoCmdType, true, 2,
        "Invalid password - not enough characters.", 0);
    row("password change to 4 characters and blanks", Password(QStringLiteral("ab c d"), true),
        OxPasswordInfoCmdType, true, 2, "Invalid password - not enough characters.", 0);

    // Rebuild, mount, rescan, event log.
    // Rebuild and mount rewrite the chip's map and start copies: only for
    // a connection that gave the password, checked before anything else.
    row("rebuild without a password", DriveCommand<OxRebuildDriveCmd>(kBox, 0), OxRebuildDriveCmdType, false, 2,
        kRestricted, 0);
    // Drive -1 without the password is refused, not reported as naming no drive.
    row("rebuild drive -1 without a password", DriveCommand<OxRebuildDriveCmd>(kBox, -1), OxRebuildDriveCmdType,
        false, 2, kRestricted, 0);
    // A drive number of -1 and an empty serial (next row) get the same answer, result 3.
    row("rebuild drive -1", DriveCommand<OxRebuildDriveCmd>(kBox, -1), OxRebuildDriveCmdType, true, 3,
        "The rebuild request names no drive: it needs a box serial number and a drive number.", 0);
    row("rebuild without box", DriveCommand<OxRebuildDriveCmd>(QString(), 0), OxRebuildDriveCmdType, true, 3,
        "The rebuild request names no drive: it needs a box serial number and a drive number.", 0);
    // A rebuild or mount that was not done says why.
    row("rebuild on an unknown box", DriveCommand<OxRebuildDriveCmd>(QStringLiteral("NOSUCH"), 0),
        OxRebuildDriveCmdType, true, 6, "Drive 0 was not rebuilt: no box NOSUCH is attached.", 0);
    // Drive 7 is out of the box's range; its text differs from the mount rows' "holds no drive".
    row("rebuild of a drive the box cannot hold", DriveCommand<OxRebuildDriveCmd>(kBox, 7), OxRebuildDriveCmdType,
        true, 6, "Drive 7 was not rebuilt: box CMDBOX01 has no drive 7.", 0);
    // Result 0, and the exec text comes back as the request sent it.
    row("rebuild of a drive without broken halves", DriveCommand<OxRebuildDriveCmd>(kBox, 0), OxRebuildDriveCmdType,
        true, 0, kAsSent, 0);
    row("mount without a password", DriveCommand<OxMountDriveCmd>(kBox, 1), OxMountDriveCmdType, false, 2,
        kRestricted, 0);
    // The unknown box and the empty slot are not looked at before the password.
    row("mount of a missing drive without a password", DriveCommand<OxMountDriveCmd>(QStringLiteral("NOSUCH"), 3),
        OxMountDriveCmdType, false, 2, kRestricted, 0);
    row("mount drive -1", DriveCommand<OxMountDriveCmd>(kBox, -1), OxMountDriveCmdType, true, 3, "The mount request names no drive: it needs a box serial number and a drive number.", 0);
    row("mount without box", DriveCommand<OxMountDriveCmd>(QString(), 1), OxMountDriveCmdType, true, 3, "The mount request names no drive: it needs a box serial number and a drive number.", 0);
    row("mount on an unknown box", DriveCommand<OxMountDriveCmd>(QStringLiteral("NOSUCH"), 3), OxMountDriveCmdType,
        true, 6, "Drive 3 was not mounted: no box NOSUCH is attached.", 0);
    // Slot 3 is empty under StartDaemon's layout; slot 9, past the box's slots, gets the same kind
    // of text.
    row("mount of an empty slot", DriveCommand<OxMountDriveCmd>(kBox, 3), OxMountDriveCmdType, true, 6,
        "Drive 3 was not mounted: slot 3 of box CMDBOX01 holds no drive.", 0);
    row("mount of a slot the box cannot hold", DriveCommand<OxMountDriveCmd>(kBox, 9), OxMountDriveCmdType, true, 6,
        "Drive 9 was not mounted: slot 9 of box CMDBOX01 holds no drive.", 0);
    {
        OxScanDevicesCmd rescan;
        // The rescan answer carries the same one-box system as the configuration read.
        row("rescan", Wire(rescan), OxScanDevicesCmdType, false, 0, "Device re-scan complete.", OxSystemType, oneBox);
        OxEventLogCmd log;
        row("event log", Wire(log), OxEventLogCmdType, false, 0, "Retrieved event log.", OxEventLogType,
            [](OxObject* pReply) {
                auto* pLog = static_cast<OxEventLog*>(Attached(pReply));
                // At least three events stand in the log from the daemon's start and earlier rows.
                QVERIFY(pLog->GetNumEvents() >= 3);
            });
    }

    // Mail settings and the test mail, the test command, exit.
    row("mail settings on a fresh database", MailSettings(false), OxEmailNotifyCmdType, false, 0, kMailDone, 0,
        [](OxObject* pReply) { QCOMPARE(static_cast<OxEmailNotifyCmd*>(pReply)->GetEventCount(), 12u); });
    row("mail settings store without password", MailSettings(true), OxEmailNotifyCmdType, false, 2, kRestricted, 0);
    {
        OxTestEmailCmd mail;
        row("test mail without password", Wire(mail), OxTestEmailCmdType, false, 2, kRestricted, 0);
        OxTestCmd test;
        // The test command needs no password and answers with a system attached.
        row("test command", Wire(test), OxTestCmdType, false, 0, "OxTestCmd::ServerSideExecute(B)", OxSystemType);
    }
}

// Each row opens its own connection, so a password given for one row never carries over to the
// next.
void TestDaemonCommands::commandTable()
{
    QFETCH(QByteArray, request);
    QFETCH(int, replyType);
    QFETCH(bool, password);
    QFETCH(int, result);
    QFETCH(QString, text);
    QFETCH(int, attached);
    QFETCH(Check, extra);

    DaemonClient client;
    QVERIFY(client.Connect(pShared->Port()));
    if (password)
        QVERIFY(client.Authorise(kPassword));
    // The raw text goes out as it is, and the answer of the given type is waited for; on no answer
    // the daemon's output is printed.
    std::unique_ptr<OxObject> pReply = client.AskText(request, replyType);
    QVERIFY2(pReply, qPrintable(pShared->Output()));
    auto* pCommand = dynamic_cast<OxCommand*>(pReply.get());
    QVERIFY(pCommand);
    QCOMPARE(int(pCommand->GetResult()), result);
    QCOMPARE(pCommand->GetExecInfo(), text);
    // 0 stands for no object attached, matching the rows' attached column.
    QCOMPARE(pCommand->GetObject() ? pCommand->GetObject()->GetType() : 0, attached);
    if (extra)
        extra(pReply.get());
    // A daemon that died while handling the row makes this row fail, not a later one.
    QVERIFY(pShared->IsRunning());
}

// Rows are numbered because several forms share one class name, which would otherwise repeat row
// names; the flag comes from NeedsPassword of the client's own command object.
void TestDaemonCommands::passwordFlagDecidesTheRefusal_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("needsPassword");
    QSet<int> types;
    int n = 0;
    for (const RequestForm& rForm : RequestForms()) {
        types.insert(rForm.pCommand->GetType());
        const QString name = QStringLiteral("%1 %2").arg(++n).arg(rForm.pCommand->GetClassName());
        QTest::newRow(qPrintable(name)) << Wire(*rForm.pCommand) << rForm.pCommand->GetType()
                                        << rForm.pCommand->NeedsPassword();
    }
    // Every command there is.
    QCOMPARE(types.size(), OxEmailStatusCmdType - OxTestCmdType + 1);
}

void TestDaemonCommands::passwordFlagDecidesTheRefusal()
{
    QFETCH(QByteArray, request);
    QFETCH(int, type);
    QFETCH(bool, needsPassword);
    // Sent without the password, a request is refused for the want of it
    // exactly when the command's flag says that it needs it.
    const QSet<QString> refusals{kRestricted, QStringLiteral("Restricted operation - no password supplied."),
                                 QStringLiteral("User must be authenticated before password can be changed.")};
    DaemonClient client;
    QVERIFY(client.Connect(pShared->Port()));
    std::unique_ptr<OxObject> pReply = client.AskText(request, type);
    QVERIFY2(pReply, qPrintable(pShared->Output()));
    auto* pCommand = static_cast<OxCommand*>(pReply.get());
    // Both the result code and one of the three refusal texts are needed; a command that fails
    // with ExecRestricted for another reason does not count as refused.
    const bool bRefused =
        pCommand->GetResult() == OxCommand::ExecRestricted && refusals.contains(pCommand->GetExecInfo());
    // On a mismatch the message shows the result and the text the daemon gave.
    QVERIFY2(bRefused == needsPassword, qPrintable(QStringLiteral("%1: %2").arg(int(pCommand->GetResult())).arg(pCommand->GetExecInfo())));
    QVERIFY(pShared->IsRunning());
}

void TestDaemonCommands::tablesSayWhatTheFlagSays()
{
    // Labels mapped to their flag; forms with an empty label are skipped, since no table names
    // them.
    QMap<QString, bool> flags;
    for (const RequestForm& rForm : RequestForms()) {
        if (rForm.Label.isEmpty())
            continue;
        // All forms of one row agree.
        QVERIFY2(!flags.contains(rForm.Label) || flags.value(rForm.Label) == rForm.pCommand->NeedsPassword(),
                 qPrintable(rForm.Label));
        flags.insert(rForm.Label, rForm.pCommand->NeedsPassword());
    }
    // The whole maps are compared, so a table row too many, one missing, or a yes where the flag
    // says no each fail; QUENVAR_SOURCE_DIR is a string literal joined to the path at compile
    // time.
    QCOMPARE(PasswordTable(QStringLiteral(QUENVAR_SOURCE_DIR "/README.md")), flags);
    QCOMPARE(PasswordTable(QStringLiteral(QUENVAR_SOURCE_DIR "/man/quenvar-daemon.8")), flags);
}

void TestDaemonCommands::withoutBoxes()
{
    // A daemon without any box: StartDaemon is given no serials.
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon, {}));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));

    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = client.Ask(read);
    QVERIFY(pRead);
    // Reading the configuration with no boxes still succeeds, but with no object attached.
    QCOMPARE(int(pRead->GetResult()), 0);
    QCOMPARE(pRead->GetExecInfo(), QStringLiteral("Retrieved configuration."));
    QVERIFY(!pRead->GetObject());

    OxScanDevicesCmd rescan;
    std::unique_ptr<OxScanDevicesCmd> pRescan = client.Ask(rescan);
    QVERIFY(pRescan);
    // A rescan that finds no box fails with 6 and carries no system.
    QCOMPARE(int(pRescan->GetResult()), 6);
    QCOMPARE(pRescan->GetExecInfo(), QStringLiteral("Device re-scan did not find any devices."));
    QVERIFY(!pRescan->GetObject());

    // A box that appears writes no chip: a rescan asked for right after it
    // still reads the devices again, and finds it; so does the configuration
    // read after it.
    QVERIFY(daemon.Boxes().Create(0, {QStringLiteral("--serial"), kBox}));
    // The box file is made only after the daemon started, and the next rescan finds it.
    pRescan = client.Ask(rescan);
    QVERIFY(pRescan);
    QCOMPARE(pRescan->GetExecInfo(), QStringLiteral("Device re-scan complete."));
    QCOMPARE(int(pRescan->GetResult()), 0);
    auto* pFound = static_cast<OxSystem*>(pRescan->GetObject());
    QVERIFY(pFound && pFound->FindBox(kBox));
    pRead = client.Ask(read);
    QVERIFY(pRead && pRead->GetObject());
    QVERIFY(static_cast<OxSystem*>(pRead->GetObject())->FindBox(kBox));
    // And one that goes: the next rescan no longer finds it.
    QVERIFY(QFile::remove(daemon.Boxes().Path(0)));
    // With the file removed, the rescan again fails with 6.
    pRescan = client.Ask(rescan);
    QVERIFY(pRescan);
    QCOMPARE(int(pRescan->GetResult()), 6);
    QVERIFY(!pRescan->GetObject());

    OxMicrocodeCmd versions;
    versions.SetObject(SystemOf({kBox}), true);
    // Asking for versions with no boxes succeeds, yet attaches nothing.
    std::unique_ptr<OxMicrocodeCmd> pVersions = client.Ask(versions);
    QVERIFY(pVersions);
    QCOMPARE(int(pVersions->GetResult()), 0);
    QVERIFY(!pVersions->GetObject());
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonCommands::ioFaultDuringRescan()
{
    // Its own daemon, since the armed fault and the failed rescan change what it holds.
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));

    // The twentieth transfer with the chip fails: after the probe, in the
    // middle of the box's reading.
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("fault"), daemon.Boxes().Path(0), QStringLiteral("io-error"),
                                  QStringLiteral("20")}),
             0);
    OxScanDevicesCmd rescan;
    std::unique_ptr<OxScanDevicesCmd> pRescan = client.Ask(rescan);
    QVERIFY(pRescan);
    // The failed rescan answers 6 with no system, and the configuration read after it has no
    // object either.
    QCOMPARE(int(pRescan->GetResult()), 6);
    QVERIFY(!pRescan->GetObject());
    OxConfigCmd read;
    QVERIFY(!client.Ask(read)->GetObject());

    // The next rescan closes the failed device with the others and finds
    // the box again; one asked for right after the last is answered with
    // the last one's outcome.
    QTRY_COMPARE_WITH_TIMEOUT((pRescan = client.Ask(rescan), int(pRescan->GetResult())), 0, GiveUpMs(5000));
    QCOMPARE(static_cast<OxSystem*>(pRescan->GetObject())->GetBoxAt(0)->GetSerialNumber(), kBox);
    // After the successful rescan the configuration holds the one box again.
    QCOMPARE(static_cast<OxSystem*>(client.Ask(read)->GetObject())->GetNumBoxes(), 1u);
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonCommands::passwordChange()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    DaemonClient first;
    DaemonClient second;
    // Two connections to one daemon: the password counts for the connection that gave it.
    QVERIFY(first.Connect(daemon.Port()));
    QVERIFY(second.Connect(daemon.Port()));

    // Authorised on the first connection only.
    QVERIFY(first.Authorise(kPassword));
    std::unique_ptr<OxObject> pReply = second.AskText(Password(QStringLiteral("second1"), true), OxPasswordInfoCmdType);
    // The second connection never gave the password, so its change is refused with 2.
    QCOMPARE(int(static_cast<OxCommand*>(pReply.get())->GetResult()), 2);

    // A failed check does not take the authorisation back.
    QVERIFY(!first.Authorise(QStringLiteral("wrong")));
    pReply = first.AskText(Password(QStringLiteral("Sekr1t"), true), OxPasswordInfoCmdType);
    // The change goes through on the first connection even after its failed check.
    QCOMPARE(int(static_cast<OxCommand*>(pReply.get())->GetResult()), 0);
    QCOMPARE(static_cast<OxCommand*>(pReply.get())->GetExecInfo(), QStringLiteral("Password changed."));

    DaemonClient third;
    QVERIFY(third.Connect(daemon.Port()));
    // After the change the old password is refused on a new connection and the new one accepted.
    QVERIFY(!third.Authorise(kPassword));
    QVERIFY(third.Authorise(QStringLiteral("Sekr1t")));
    // The password is stored, not its text.
    QVERIFY(!daemon.Output().contains(QLatin1String("Sekr1t")));
    QCOMPARE(daemon.Stop(), 0);
    // Restarted with no arguments, the daemon still takes the changed password, so the change
    // outlives the process.
    QVERIFY(daemon.Start());
    DaemonClient fourth;
    QVERIFY(fourth.Connect(daemon.Port()));
    QVERIFY(fourth.Authorise(QStringLiteral("Sekr1t")));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonCommands::policyInstall()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    DaemonClient client;
    // Connecting from kPeer makes the log rows name that address instead of 127.0.0.1.
    QVERIFY(client.ConnectFrom(daemon.Port(), kPeer, QHostAddress(QHostAddress::LocalHost)));
    QVERIFY(client.Authorise(kPassword));
    // Only rows after this count mark what the install adds.
    const int rowCount = daemon.EventMessages().size();

    OxNotifyPolicyCmd install;
    install.SetInstall(true);
    install.SetRebuildPolicy(OxCommand::ImmediateRebuild);
    install.SetNotificationProgram(QStringLiteral("/usr/local/bin/on-event"));
    std::unique_ptr<OxNotifyPolicyCmd> pInstalled = client.Ask(install);
    QVERIFY(pInstalled);
    QCOMPARE(int(pInstalled->GetResult()), 0);
    QCOMPARE(pInstalled->GetExecInfo(), QStringLiteral("Notification program installed."));

    OxNotifyPolicyCmd query;
    std::unique_ptr<OxNotifyPolicyCmd> pQuery = client.Ask(query);
    // ImmediateRebuild reads back as 1, where the starting policy was 2.
    QCOMPARE(int(pQuery->GetRebuildPolicy()), 1);
    QCOMPARE(pQuery->GetNotificationProgram(), QStringLiteral("/usr/local/bin/on-event"));
    // A configuration read carries the policy in force.
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = client.Ask(read);
    QCOMPARE(int(pRead->GetRebuildPolicy()), 1);

    // Each change is on record with who made it; the same settings again
    // change nothing and leave no row.
    const QStringList changed{
        QStringLiteral("Rebuild policy changed from automatic only if needed to automatic and immediate by "
                       "127.0.0.7.\n"),
        QStringLiteral("Notification program changed from \"\" to \"/usr/local/bin/on-event\" by 127.0.0.7.\n")};
    QCOMPARE(daemon.EventMessages().mid(rowCount), changed);
    // Sending the same settings again answers 0 but adds no row.
    pInstalled = client.Ask(install);
    QCOMPARE(int(pInstalled->GetResult()), 0);
    install.SetRebuildPolicy(OxCommand::ManualRebuild);
    // Only the policy changes now, so only one row is added and none for the program.
    pInstalled = client.Ask(install);
    QCOMPARE(int(pInstalled->GetResult()), 0);
    QCOMPARE(daemon.EventMessages().mid(rowCount),
             changed
                 + QStringList{QStringLiteral("Rebuild policy changed from automatic and immediate to manual by "
                                              "127.0.0.7.\n")});
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonCommands::pokeThenPeek()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(kPassword));

    // 300 bytes, within the 512 limit, each i * 13 + 1 cut to eight bits: byte 0 is 1, byte 1 is
    // 14, byte 20 is 261, stored as 5.
    QByteArray bytes(300, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13 + 1);
    // EEPROM bank 1 below the firmware trailer: nothing else uses it here.
    std::unique_ptr<OxObject> pPoke =
        client.AskText(PeekPoke(false, kBox, 3, 0x4000, bytes.size(), bytes), OxPeekPokeCmdType);
    auto* pPoked = static_cast<OxPeekPokeCmd*>(pPoke.get());
    QCOMPARE(int(pPoked->GetResult()), 0);
    // The answer carries the bytes as they were sent.
    QCOMPARE(pPoked->GetData(), bytes);

    // Read back through the same mode and address, the bytes match what was written.
    std::unique_ptr<OxObject> pPeek = client.AskText(PeekPoke(true, kBox, 3, 0x4000, bytes.size()), OxPeekPokeCmdType);
    QCOMPARE(static_cast<OxPeekPokeCmd*>(pPeek.get())->GetData(), bytes);
    // The chip holds them as 16-bit words with their bytes exchanged.
    const QByteArray stored = daemon.Boxes().State(0).Eeprom1.mid(0x4000, 4);
    // Only the first four bytes are compared: bytes 1 and 14 are held as 14, 1.
    const char expected[4] = {bytes.at(1), bytes.at(0), bytes.at(3), bytes.at(2)};
    QCOMPARE(stored, QByteArray(expected, 4));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonCommands::mailSettingsStore()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    DaemonClient client;
    // From kPeer, so the stored settings' log row names that address.
    QVERIFY(client.ConnectFrom(daemon.Port(), kPeer, QHostAddress(QHostAddress::LocalHost)));
    QVERIFY(client.Authorise(kPassword));
    const int rowCount = daemon.EventMessages().size();

    std::unique_ptr<OxObject> pStored = client.AskText(MailSettings(true), OxEmailNotifyCmdType);
    QCOMPARE(int(static_cast<OxCommand*>(pStored.get())->GetResult()), 0);
    QCOMPARE(static_cast<OxCommand*>(pStored.get())->GetExecInfo(), kMailDone);
    const QStringList stored{QStringLiteral(
        "E-mail notification settings and rules changed by 127.0.0.7: server \"mail.example.org\", port 25, from "
        "\"daemon@example.org\", to \"admin@example.org\", copies to \"\"; notification rules: 1.\n")};
    // One row lists every stored setting and the rule count.
    QCOMPARE(daemon.EventMessages().mid(rowCount), stored);

    // A request without rules reads: the port 0 it carries is not stored, and the answer holds the
    // saved settings.
    std::unique_ptr<OxObject> pRead = client.AskText(MailSettings(false, 0), OxEmailNotifyCmdType);
    auto* pSettings = static_cast<OxEmailNotifyCmd*>(pRead.get());
    QCOMPARE(pSettings->GetSMTPServer(), QStringLiteral("mail.example.org"));
    QCOMPARE(pSettings->GetToAddress(), QStringLiteral("admin@example.org"));
    OxNotifyEvent* pRule = pSettings->FindEventByType(4);
    QVERIFY(pRule);
    QCOMPARE(pRule->GetMessage(), QStringLiteral("Slot %s of box %b is empty"));
    QCOMPARE(int(pRule->GetSchedule()), 1);

    // Settings that cannot be stored are not answered as stored.
    std::unique_ptr<OxObject> pRefused = client.AskText(MailSettings(true, 70000), OxEmailNotifyCmdType);
    QCOMPARE(int(static_cast<OxCommand*>(pRefused.get())->GetResult()), 6);
    QCOMPARE(static_cast<OxCommand*>(pRefused.get())->GetExecInfo(),
             QStringLiteral("The e-mail settings could not be stored. The mail server's port 70000 is not a port "
                            "number (1 to 65535)."));
    pRead = client.AskText(MailSettings(false), OxEmailNotifyCmdType);
    // After the refusal the stored port is still 25.
    QCOMPARE(static_cast<OxEmailNotifyCmd*>(pRead.get())->GetSMTPPort(), 25u);
    // Neither the refused store nor the reads leave a row.
    QCOMPARE(daemon.EventMessages().mid(rowCount), stored);
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonCommands::testMail()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(kPassword));
    OxTestEmailCmd mail;
    // Only the server is set: the missing sender and receiver decide the answer, result 4.
    mail.SetSMTPServer(QStringLiteral("127.0.0.1"));
    std::unique_ptr<OxTestEmailCmd> pReply = client.Ask(mail);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), 4);
    QCOMPARE(pReply->GetExecInfo(), QStringLiteral("Invalid 'From' address or 'To' address.  Unable to test email."));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonCommands::exitCommand()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    // The log as it was before the command, to tell its rows apart.
    const QStringList rows = daemon.EventMessages();

    // Without the password the daemon stays, and says why.
    OxExitDaemonCmd exitCommand;
    std::unique_ptr<OxExitDaemonCmd> pRefusal = client.Ask(exitCommand);
    QVERIFY(pRefusal);
    // Refused without the password, the connection and the process stay.
    QCOMPARE(pRefusal->GetResult(), OxCommand::ExecRestricted);
    QVERIFY(!pRefusal->GetExecInfo().isEmpty());
    QVERIFY(client.IsConnected());
    QVERIFY(daemon.IsRunning());
    // On record too, with whom it came from.
    const QStringList refused = daemon.EventMessages().mid(rows.size());
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.first().contains(QStringLiteral("127.0.0.1")), qPrintable(refused.first()));

    QVERIFY(client.Authorise(kPassword));
    // Send, not Ask: the daemon gives no answer to wait for.
    QVERIFY(client.Send(exitCommand));
    // No answer: the connection closes with the process.
    QVERIFY(!client.Next(GiveUpMs(10000)));
    QVERIFY(client.WaitForClose());
    // The daemon ends with exit code 255 after an exit command, unlike the 0 of Stop.
    QCOMPARE(daemon.WaitForExit(), 255);
    // The exit adds no row of its own beyond the refusal's.
    QCOMPARE(daemon.EventMessages(), rows + refused);
}

void TestDaemonCommands::boxInstallSurvivesRestart()
{
    DaemonFixture daemon;
    // Two boxes, so the mark can be shown on the installed box only.
    QVERIFY(StartDaemon(daemon, {kBox, QStringLiteral("OTHERBOX")}));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(kPassword));
    // 1024 bytes of bank 0 at 0xF000, to see that the install wrote the chip.
    const QByteArray before = daemon.Boxes().State(0).Eeprom0.mid(0xF000, 1024);

    std::unique_ptr<OxBox> pBox = LaidOut(client, OxPolicy::VolumeSafe);
    QVERIFY(pBox);
    QCOMPARE(pBox->GetNumVolumes(), 1u);

    const int rowCount = daemon.EventMessages().size();
    OxConfigCmd install;
    // A clone is installed and pBox kept, since the install command takes its object with
    // SetObject(..., true).
    install.SetObject(pBox->Clone(), true);
    std::unique_ptr<OxConfigCmd> pInstalled = client.Ask(install);
    QVERIFY(pInstalled);
    QCOMPARE(int(pInstalled->GetResult()), 0);
    // The install answers with a snapshot text but no object.
    QCOMPARE(pInstalled->GetExecInfo(), QStringLiteral("System snapshot obtained."));
    QVERIFY(!pInstalled->GetObject());
    // The monitor may add the rows of the boxes it finds again.
    const QStringList rows = daemon.EventMessages().mid(rowCount);
    // The first three rows are the install's; any after them must be the monitor's "found" rows.
    QVERIFY(rows.size() >= 3);
    for (const QString& rRow : rows.mid(3))
        QVERIFY2(rRow.endsWith(QLatin1String(" found...\n")), qPrintable(rRow));
    QVERIFY2(rows[0].startsWith(QLatin1String("Getting ready to write Box config\n\t<OxBox ")), qPrintable(rows[0].left(200)));
    QCOMPARE(rows[1], QStringLiteral("New map table installed.\n"));
    QCOMPARE(rows[2], QStringLiteral("Closing all devices.\n"));
    QVERIFY(daemon.Boxes().State(0).Eeprom0.mid(0xF000, 1024) != before);

    // The next snapshot marks the installed box only, once.
    QCOMPARE(MarkedAfterInstall(client, {kBox}), QSet<QString>{kBox});
    // A rescan asked for right after the last is answered with the last
    // one's system, mark and all; the next that reads the boxes has none.
    OxScanDevicesCmd rescan;
    std::unique_ptr<OxScanDevicesCmd> pRescan;
    // Each try asks again: the first answer may repeat the last rescan's marked box, and the loop
    // waits for one without the mark.
    QTRY_VERIFY_WITH_TIMEOUT((pRescan = client.Ask(rescan),
                 !static_cast<OxSystem*>(pRescan->GetObject())->FindBox(kBox)->IsConfigChanged()), GiveUpMs(5000));

    // A new daemon reads the volume back from the chip.
    QCOMPARE(daemon.Stop(), 0);
    // A new process reads the volume back from the chip, not from memory: one volume of type
    // VolumeSafe.
    QVERIFY(daemon.Start());
    DaemonClient again;
    QVERIFY(again.Connect(daemon.Port()));
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = again.Ask(read);
    QVERIFY(pRead && pRead->GetObject());
    OxBox* pReadBack = static_cast<OxSystem*>(pRead->GetObject())->FindBox(kBox);
    QCOMPARE(pReadBack->GetNumVolumes(), 1u);
    QCOMPARE(OxPolicy::GetVolumeType(pReadBack->GetVolumeAt(0)), quint32(OxPolicy::VolumeSafe));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonCommands::systemInstallMarksEveryBox()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon, {kBox, QStringLiteral("OTHERBOX")}));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(kPassword));

    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = client.Ask(read);
    // The whole system is cloned from the reply and each box is laid out as VolumeBig, so one
    // install covers both boxes.
    std::unique_ptr<OxSystem> pSystem(static_cast<OxSystem*>(pRead->GetObject())->Clone());
    OxPolicy policy;
    QString message;
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i)
        QVERIFY2(policy.CreateConfiguration(pSystem->GetBoxAt(i), OxPolicy::VolumeBig, message), qPrintable(message));
    OxConfigCmd install;
    install.SetObject(pSystem.release(), true);
    std::unique_ptr<OxConfigCmd> pInstalled = client.Ask(install);
    QCOMPARE(int(pInstalled->GetResult()), 0);
    // Counted over the whole log: one map table row per box, yet devices are closed only once for
    // the whole system.
    QCOMPARE(daemon.EventMessages().count(QStringLiteral("New map table installed.\n")), 2);
    QCOMPARE(daemon.EventMessages().count(QStringLiteral("Closing all devices.\n")), 1);

    const QSet<QString> all{kBox, QStringLiteral("OTHERBOX")};
    // Both boxes must be marked by the snapshot after the install.
    QCOMPARE(MarkedAfterInstall(client, all), all);
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonCommands::installWrittenInPart()
{
    // One transfer of a box install fails, counted back from its last (the
    // chip's restart): eight pieces of the map table's two stored copies,
    // the hot-spare table, the drive table read (two pieces, each asked for
    // and answered: its kept entries go back as they are) and written (two
    // pieces), the restart. Once
    // the chip took anything, the box has changed: the answer and the log
    // say what it took, the devices are opened again and the next snapshot
    // marks the box as reconfigured.
    struct Case
    {
        // How many transfers before the last one the fault is put: 0 fails the last transfer
        // itself, the restart.
        int iFromEnd;
        // The answer's text after "Could not install configuration.\n"; "Installed in part" means
        // the chip took something.
        QString Why;
    };
    const QString part = QStringLiteral("Installed in part on box %1: the chip did not take all of the new tables (%2).");
    const QList<Case> cases = {
        {15, QStringLiteral("Not installed on box %1: the chip did not take the new tables.").arg(kBox)},
        {13, part.arg(kBox, QStringLiteral("written in part: map table; not written: hot-spare table, drive table, "
                                           "restart"))},
        {7, part.arg(kBox, QStringLiteral("written: map table; not written: hot-spare table, drive table, restart"))},
        {5, part.arg(kBox, QStringLiteral("written: map table, hot-spare table; not written: drive table, restart"))},
        {2, part.arg(kBox, QStringLiteral("written: map table, hot-spare table; not written: drive table, restart"))},
        {0, part.arg(kBox, QStringLiteral("written: map table, hot-spare table, drive table; not written: restart"))},
    };
    // The CreateConfiguration result is not checked here; the box goes straight into the install
    // command.
    const auto layout = [](DaemonClient& rClient) -> OxBox* {
        OxConfigCmd read;
        std::unique_ptr<OxConfigCmd> pRead = rClient.Ask(read);
        if (!pRead || !pRead->GetObject())
            return nullptr;
        OxBox* pBox = static_cast<OxSystem*>(pRead->GetObject())->FindBox(kBox)->Clone();
        QString message;
        OxPolicy().CreateConfiguration(pBox, OxPolicy::VolumeSafe, message);
        return pBox;
    };
    // The box's transfers are counted from the fault's arming on, so the
    // monitor must make none of its own meanwhile: it starts held (once its
    // first reading is done, at the top of its loop) and goes on after the
    // install, for the snapshot that marks the box.
    const auto startHeld = [](DaemonFixture& rDaemon, QString& rHold) {
        rHold = QDir(rDaemon.Dir()).filePath(QStringLiteral("monitor-hold"));
        QFile file(rHold);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.close();
        rDaemon.Environment().insert(QStringLiteral("QUENVAR_MONITOR_HANG"), rHold);
        if (!StartDaemon(rDaemon))
            return false;
        return QTest::qWaitFor(
            [&rDaemon]() { return rDaemon.Output().contains(QStringLiteral("The monitor hangs while")); },
            GiveUpMs(30000));
    };
    // A countdown so large the install never reaches it, used only to count how many transfers an
    // install makes.
    constexpr quint32 kFarAhead = 1000000;
    quint32 transfers = 0;
    {
        DaemonFixture daemon;
        QString hold;
        QVERIFY(startHeld(daemon, hold));
        DaemonClient client;
        QVERIFY(client.Connect(daemon.Port()) && client.Authorise(kPassword));
        OxConfigCmd install;
        install.SetObject(layout(client), true);
        QVERIFY(install.GetObject());
        QCOMPARE(daemon.Boxes().Tool({QStringLiteral("fault"), daemon.Boxes().Path(0), QStringLiteral("io-error"),
                                      QString::number(kFarAhead)}),
                 0);
        std::unique_ptr<OxConfigCmd> pReply = client.Ask(install);
        QVERIFY(pReply);
        QCOMPARE(int(pReply->GetResult()), 0);
        // The transfers used are how far the countdown went down: if 999980 are left, an install
        // takes 20 transfers.
        transfers = kFarAhead - daemon.Boxes().State(0).Faults.uiIoErrorCountdown;
        QCOMPARE(daemon.Stop(), 0);
    }
    // More than twelve transfers must have been counted.
    QVERIFY(transfers > 12);
    for (const Case& rCase : cases) {
        // With 20 transfers, the case iFromEnd 0 arms the fault at transfer 20, the restart, and
        // iFromEnd 15 arms it at transfer 5.
        const QByteArray what = "transfer " + QByteArray::number(transfers - quint32(rCase.iFromEnd));
        DaemonFixture daemon;
        QString hold;
        QVERIFY2(startHeld(daemon, hold), what.constData());
        DaemonClient client;
        QVERIFY(client.Connect(daemon.Port()) && client.Authorise(kPassword));
        OxConfigCmd install;
        install.SetObject(layout(client), true);
        const int rows = daemon.EventMessages().size();
        QCOMPARE(daemon.Boxes().Tool({QStringLiteral("fault"), daemon.Boxes().Path(0), QStringLiteral("io-error"),
                                      QString::number(transfers - quint32(rCase.iFromEnd))}),
                 0);
        std::unique_ptr<OxConfigCmd> pReply = client.Ask(install);
        QVERIFY2(pReply, what.constData());
        // A countdown at 0 shows the armed transfer was reached during this install.
        QCOMPARE(daemon.Boxes().State(0).Faults.uiIoErrorCountdown, 0u);
        // Every case fails the install, whether the chip took part of the tables or none.
        QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
        QCOMPARE(pReply->GetExecInfo(), QStringLiteral("Could not install configuration.\n") + rCase.Why);
        const bool bChanged = rCase.Why.startsWith(QLatin1String("Installed in part"));
        const QStringList logged = daemon.EventMessages().mid(rows);
        QVERIFY2(logged.contains(QStringLiteral("Map table installation failure.\n")), qPrintable(logged.join('|')));
        // The reason row and the devices' closing appear exactly when the chip took something; a
        // "Not installed" case leaves neither.
        QCOMPARE(logged.contains(rCase.Why + QLatin1Char('\n')), bChanged);
        QCOMPARE(logged.contains(QStringLiteral("Closing all devices.\n")), bChanged);
        // Removing the hold file releases the monitor, whose snapshot may carry the mark.
        QVERIFY(QFile::remove(hold));
        // Marked as reconfigured; the chip, not restarted, still shows the
        // layout it had.
        const QString marked = kBox + QStringLiteral(" (old layout)");
        // A box the chip did not restart still shows its old layout, so it is expected with the
        // suffix; with nothing taken no box is marked.
        QCOMPARE(MarkedAfterInstall(client, {marked}), bChanged ? QSet<QString>{marked} : QSet<QString>{});
        QCOMPARE(daemon.Stop(), 0);
    }
}

void TestDaemonCommands::bypassAwayFromFirstSectorRefused()
{
    // A bypass volume takes its drive whole, from its first sector: the
    // chip's map has no place for another start. A layout that gives one is
    // refused, the chip untouched, never written at sector 0 instead.
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon, {kBox}));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(kPassword));
    // A bypass layout; drive 0 must have exactly one partition to move.
    std::unique_ptr<OxBox> pBox = LaidOut(client, OxPolicy::VolumeJBOD);
    QVERIFY(pBox);
    OxPhysDrive* pDrive = pBox->GetDrive(0);
    QVERIFY(pDrive && pDrive->GetNumPartitions() == 1);
    // 8 << 20 is 8388608 sectors, the number the refusal names.
    pDrive->GetPartitionAt(0)->SetStartLBA(8ull << 20);
    // All of bank 0, to see that the refused install leaves it untouched byte for byte.
    const QByteArray before = daemon.Boxes().State(0).Eeprom0;

    OxConfigCmd install;
    install.SetObject(pBox.release(), true);
    std::unique_ptr<OxConfigCmd> pInstalled = client.Ask(install);
    QVERIFY(pInstalled);
    QCOMPARE(int(pInstalled->GetResult()), int(OxCommand::ExecFailed));
    QVERIFY2(pInstalled->GetExecInfo().contains(QStringLiteral("Bypass volume #0 starts at sector 8388608 of drive "
                                                               "#0, but a bypass volume takes its drive whole from "
                                                               "sector 0.")),
             qPrintable(pInstalled->GetExecInfo()));
    // The chip must be as before: nothing written at sector 0 or elsewhere.
    QCOMPARE(daemon.Boxes().State(0).Eeprom0, before);
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonCommands::firmwareToEveryBox()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon, {kBox, QStringLiteral("OTHERBOX")}));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(kPassword));
    const int rowCount = daemon.EventMessages().size();

    // Every box of the request takes the image before the devices close; a
    // box the daemon does not know is named in the answer.
    std::unique_ptr<OxObject> pReply = client.AskText(
        FirmwareRequest(FirmwareImage(), {kBox, QStringLiteral("NOSUCH"), QStringLiteral("OTHERBOX")}, 1),
        OxMicrocodeCmdType);
    auto* pInstalled = static_cast<OxMicrocodeCmd*>(pReply.get());
    QVERIFY(pInstalled);
    // One unknown box among known ones still gives result 0, whereas the table's row with the
    // unknown box alone gives 6.
    QCOMPARE(int(pInstalled->GetResult()), 0);
    QCOMPARE(pInstalled->GetExecInfo(), QStringLiteral("Microcode installed.\nNot installed on: NOSUCH"));
    QVERIFY(!pInstalled->GetBlob());
    QVERIFY(pInstalled->GetObject());
    // Who asked for it comes first, on record before any box restarts.
    QCOMPARE(daemon.EventMessages().mid(rowCount),
             (QStringList{QStringLiteral("Firmware installation on EEPROM bank 1 of 3 box(es) asked for by "
                                         "127.0.0.1.\n"),
                          QStringLiteral("Microcode, version 2a0.8f, installed.\n"),
                          QStringLiteral("Microcode, version 2a0.8f, failed to install.\n"),
                          QStringLiteral("Microcode, version 2a0.8f, installed.\n"),
                          QStringLiteral("Closing all devices.\n")}));

    // Found again, both boxes report the new version of bank 1.
    OxScanDevicesCmd rescan;
    // The rescan reads the restarted boxes again.
    std::unique_ptr<OxScanDevicesCmd> pRescan = client.Ask(rescan);
    auto* pSystem = static_cast<OxSystem*>(pRescan->GetObject());
    QVERIFY(pSystem);
    QCOMPARE(pSystem->GetNumBoxes(), 2u);
    for (quint32 i = 0; i < 2; ++i) {
        QCOMPARE(pSystem->GetBoxAt(i)->GetMicrocodeVersion1(), QStringLiteral("2a0.8f"));
        // Bank 0 still reports 1.20, so only bank 1 was written.
        QCOMPARE(pSystem->GetBoxAt(i)->GetMicrocodeVersion0(), QStringLiteral("1.20"));
    }
    QCOMPARE(daemon.Stop(), 0);
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestDaemonCommands)
#include "tst_daemon_commands.moc"

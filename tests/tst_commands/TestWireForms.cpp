// The exact text of every command on the wire, and reading it back.
#include <QtTest>

#include "CommandTests.h"
#include "OxBlob.h"
#include "OxBox.h"
#include "OxCodeList.h"
#include "OxConfigCmd.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxEventLogCmd.h"
#include "OxExitDaemonCmd.h"
#include "OxMicrocodeCmd.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyEvent.h"
#include "OxNotifyPolicyCmd.h"
#include "OxObjectFactory.h"
#include "OxPasswordInfoCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "OxTestCmd.h"
#include "OxTestEmailCmd.h"

#include <memory>

namespace {

const QString Localhost = QStringLiteral("108, 111, 99, 97, 108, 104, 111, 115, 116");
const QString Unknown = QStringLiteral("85, 110, 107, 110, 111, 119, 110");
const QString NewSystem = QStringLiteral("<OxSystem name='") + Localhost
                          + QStringLiteral("' Modified='0' NeedsPassword='1'>\n</OxSystem>\n");
const QString NewBox = QStringLiteral("\t<OxBox id='4294967295' SerialNumber='' HowChanged='0' "
                                      "cCommandID='0' MicrocodeVersion0='")
                       + Unknown + QStringLiteral("' MicrocodeVersion1='") + Unknown
                       + QStringLiteral("' ICRevisionNum='' Temperature='0' SystemFanSpeedOK='1' "
                                        "PowerSupplyFanSpeedOK='1' Modified='0'>\n\t</OxBox>\n");

// A command whose result fields came back from the daemon: they are read
// into a fresh command of the same class through the reader, as a reply.
OxCommand* WithResult(OxCommand* pCmd, int result, const QString& rInfo)
{
    QString xml = WriteToText(pCmd);
    const QString from = QStringLiteral(" eResult='0' ExecInfo=''");
    xml.replace(xml.indexOf(from), from.size(),
                QStringLiteral(" eResult='%1' ExecInfo='%2'").arg(result).arg(StringToCodeList(rInfo)));
    delete pCmd;
    return static_cast<OxCommand*>(ReadSentence(xml));
}

OxCommand* MakeCommand(const QString& rKey)
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    if (rKey == QLatin1String("refresh"))
        return new OxConfigCmd;
    if (rKey == QLatin1String("push")) {
        auto* pCmd = new OxConfigCmd;
        pCmd->SetRebuildPolicy(OxCommand::RebuildOnlyIfNeeded);
        pCmd->SetObject(pFactory->CreateBox(nullptr), true);
        return pCmd;
    }
    if (rKey == QLatin1String("test"))
        return new OxTestCmd;
    if (rKey == QLatin1String("test reply")) {
        auto* pCmd = new OxTestCmd;
        pCmd->SetObject(pFactory->CreateSystem(nullptr), true);
        return WithResult(pCmd, 0, QStringLiteral("OK"));
    }
    if (rKey == QLatin1String("rescan"))
        return new OxScanDevicesCmd;
    if (rKey == QLatin1String("event log"))
        return new OxEventLogCmd;
    if (rKey == QLatin1String("event log refused"))
        return WithResult(new OxEventLogCmd, 3, QStringLiteral("No"));
    if (rKey == QLatin1String("exit")) {
        auto* pCmd = new OxExitDaemonCmd;
        pCmd->SetExecInfo(QStringLiteral("ignored"));
        return pCmd;
    }
    if (rKey == QLatin1String("firmware query")) {
        auto* pCmd = new OxMicrocodeCmd;
        pCmd->SetObject(pFactory->CreateSystem(nullptr), true);
        return pCmd;
    }
    if (rKey == QLatin1String("firmware image")) {
        auto* pCmd = new OxMicrocodeCmd;
        pCmd->SetBankNum(1);
        OxBlob* pBlob = pFactory->CreateBlob();
        pBlob->SetData(QByteArray("\x01\x02\x03", 3));
        pCmd->SetBlob(pBlob);
        pCmd->SetObject(pFactory->CreateSystem(nullptr), true);
        return pCmd;
    }
    if (rKey == QLatin1String("poke") || rKey == QLatin1String("peek reply")) {
        auto* pCmd = new OxPeekPokeCmd;
        const bool peek = rKey == QLatin1String("peek reply");
        pCmd->SetReadOp(peek);
        pCmd->SetBoxSN(QStringLiteral("AB"));
        pCmd->SetAddressMode(peek ? 3 : 1);
        pCmd->SetAddress(16);
        pCmd->SetLength(3);
        pCmd->SetData(QByteArray("\x00\x1f\xa0", 3));
        return pCmd;
    }
    if (rKey == QLatin1String("password")) {
        auto* pCmd = new OxPasswordInfoCmd;
        pCmd->SetPassword(QStringLiteral("hello"));
        pCmd->SetChangePassword(true);
        return pCmd;
    }
    if (rKey == QLatin1String("rebuild")) {
        auto* pCmd = new OxRebuildDriveCmd;
        pCmd->SetRebuildConfirm(true);
        pCmd->SetBoxSerialNumber(QStringLiteral("AB"));
        pCmd->SetDriveID(2);
        return pCmd;
    }
    if (rKey == QLatin1String("mount")) {
        auto* pCmd = new OxMountDriveCmd;
        pCmd->SetMountDrive(true);
        pCmd->SetBoxSerialNumber(QStringLiteral("AB"));
        pCmd->SetDriveID(4);
        return pCmd;
    }
    if (rKey == QLatin1String("policy")) {
        auto* pCmd = new OxNotifyPolicyCmd;
        pCmd->SetInstall(true);
        pCmd->SetRebuildPolicy(OxCommand::ImmediateRebuild);
        pCmd->SetNotificationProgram(QStringLiteral("AB"));
        return pCmd;
    }
    if (rKey == QLatin1String("email request"))
        return new OxEmailNotifyCmd;
    if (rKey == QLatin1String("email rules")) {
        auto* pCmd = new OxEmailNotifyCmd;
        pCmd->SetSMTPServer(QStringLiteral("m"));
        pCmd->SetSMTPPort(2525);
        pCmd->SetFromAddress(QStringLiteral("f"));
        pCmd->SetToAddress(QStringLiteral("t"));
        pCmd->SetCCAddress(QStringLiteral("a,b"));
        pCmd->AddEvent(new OxNotifyEvent(EventTemperatureTooHigh, QStringLiteral("T"), 2));
        pCmd->AddEvent(new OxNotifyEvent(EventBoxRemoved, QStringLiteral("B"), 1));
        return pCmd;
    }
    if (rKey == QLatin1String("test email")) {
        auto* pCmd = new OxTestEmailCmd;
        pCmd->SetSMTPServer(QStringLiteral("m"));
        pCmd->SetFromAddress(QStringLiteral("f"));
        pCmd->SetToAddress(QStringLiteral("t"));
        return pCmd;
    }
    if (rKey == QLatin1String("email status")) {
        auto* pCmd = new OxEmailStatusCmd;
        pCmd->SetSMTPServer(QStringLiteral("smtp"));
        pCmd->SetResult(OxCommand::ExecFailed);
        pCmd->SetExecInfo(QStringLiteral("x"));
        return pCmd;
    }
    if (rKey == QLatin1String("email status multi-line")) {
        auto* pCmd = new OxEmailStatusCmd;
        pCmd->SetResult(OxCommand::ExecFailed);
        pCmd->SetExecInfo(QStringLiteral("550 <no>\n'x' \"y\""));
        return pCmd;
    }
    return nullptr;
}

} // namespace

class TestWireForms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void goldenForms_data();
    void goldenForms();
    void reading_data();
    void reading();
    void hostileValues_data();
    void hostileValues();
};

void TestWireForms::goldenForms_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");

    QTest::newRow("refresh") << "refresh" << int(OxConfigCmdType)
                             << "<OxConfigCmd eResult='0' ExecInfo='' RebuildPolicy='0'>\n</OxConfigCmd>\n";
    QTest::newRow("status push with a box")
        << "push" << int(OxConfigCmdType)
        << "<OxConfigCmd eResult='0' ExecInfo='' RebuildPolicy='2'>\n" + NewBox + "</OxConfigCmd>\n";
    QTest::newRow("test") << "test" << int(OxTestCmdType) << "<OxTestCmd eResult='0' ExecInfo=''>\n</OxTestCmd>\n";
    QTest::newRow("test reply") << "test reply" << int(OxTestCmdType)
                                << "<OxTestCmd eResult='0' ExecInfo='79, 75'>\n" + NewSystem + "</OxTestCmd>\n";
    QTest::newRow("rescan") << "rescan" << int(OxScanDevicesCmdType)
                            << "<OxScanDevicesCmd  eResult='0' ExecInfo=''>\n</OxScanDevicesCmd>\n";
    QTest::newRow("event log") << "event log" << int(OxEventLogCmdType)
                               << "<OxEventLogCmd  eResult='0' ExecInfo=''>\n</OxEventLogCmd>\n";
    QTest::newRow("event log refused") << "event log refused" << int(OxEventLogCmdType)
                                       << "<OxEventLogCmd  eResult='3' ExecInfo='78, 111'>\n</OxEventLogCmd>\n";
    QTest::newRow("exit") << "exit" << int(OxExitDaemonCmdType) << "<OxExitDaemonCmd />\n";
    QTest::newRow("firmware query")
        << "firmware query" << int(OxMicrocodeCmdType)
        << "<OxMicrocodeCmd BankNum='0' eResult='0' ExecInfo=''>\n" + NewSystem + "</OxMicrocodeCmd>\n";
    const QString crc = QString::number(qChecksum(QByteArrayView("\x01\x02\x03", 3), Qt::ChecksumIso3309));
    QTest::newRow("firmware image")
        << "firmware image" << int(OxMicrocodeCmdType)
        << "<OxMicrocodeCmd BankNum='1' eResult='0' ExecInfo=''>\n<OxBlob checksum=\"" + crc
               + "\" TextSize='4'>\n<Data value='AQID' />\n</OxBlob>\n" + NewSystem + "</OxMicrocodeCmd>\n";
    QTest::newRow("poke of three bytes")
        << "poke" << int(OxPeekPokeCmdType)
        << "<OxPeekPokeCmd ReadOp='0' BoxSN='65, 66' AddressMode='1' Address='16' Length='3' eResult='0' "
           "ExecInfo=''>\n<Data value='0 1f a0 ' />\n</OxPeekPokeCmd>\n";
    QTest::newRow("peek with three data bytes")
        << "peek reply" << int(OxPeekPokeCmdType)
        << "<OxPeekPokeCmd ReadOp='1' BoxSN='65, 66' AddressMode='3' Address='16' Length='3' eResult='0' "
           "ExecInfo=''>\n<Data value='0 1f a0 ' />\n</OxPeekPokeCmd>\n";
    OxPasswordInfoCmd password;
    password.SetPassword(QStringLiteral("hello"));
    const QString form = WriteToText(&password).section(QLatin1Char('\''), 1, 1);
    QTest::newRow("password change")
        << "password" << int(OxPasswordInfoCmdType)
        << "<OxPasswordInfoCmd  Password='" + form
               + "' Length='5' ChangePassword='1' eResult='0' ExecInfo=''/>\n";
    QTest::newRow("rebuild") << "rebuild" << int(OxRebuildDriveCmdType)
                             << "<OxRebuildDriveCmd  RebuildConfirm='1' BoxSerialNumber='65, 66' DriveID='2' "
                                "eResult='0' ExecInfo=''/>\n";
    QTest::newRow("mount") << "mount" << int(OxMountDriveCmdType)
                           << "<OxMountDriveCmd  MountDrive='1' BoxSerialNumber='65, 66' DriveID='4' "
                              "eResult='0' ExecInfo=''/>\n";
    QTest::newRow("policy") << "policy" << int(OxNotifyPolicyCmdType)
                            << "<OxNotifyPolicyCmd eResult='0' ExecInfo='' Install='1' RebuildPolicy='1' "
                               "NotificationProgram='65, 66'>\n</OxNotifyPolicyCmd>\n";
    QTest::newRow("e-mail settings request")
        << "email request" << int(OxEmailNotifyCmdType)
        << "<OxEmailNotifyCmd SMTP_Server='' SMTP_Port='25' FromAddress='' ToAddress='' CCAddress='' "
           "eResult='0' ExecInfo=''>\n</OxEmailNotifyCmd>\n";
    QTest::newRow("e-mail settings with rules")
        << "email rules" << int(OxEmailNotifyCmdType)
        << "<OxEmailNotifyCmd SMTP_Server='109' SMTP_Port='2525' FromAddress='102' ToAddress='116' "
           "CCAddress='97, 44, 98' eResult='0' ExecInfo=''>\n"
           "\t<OxNotifyEvent Type='22' Message='84' Schedule='2'/>\n"
           "\t<OxNotifyEvent Type='1' Message='66' Schedule='1'/>\n"
           "</OxEmailNotifyCmd>\n";
    QTest::newRow("test e-mail")
        << "test email" << int(OxTestEmailCmdType)
        << "<OxTestEmailCmd SMTP_Server='109' SMTP_Port='25' FromAddress='102' ToAddress='116' CCAddress='' "
           "eResult='0' ExecInfo=''/>\n";
    QTest::newRow("e-mail status")
        << "email status" << int(OxEmailStatusCmdType)
        << "<OxEmailStatusCmd SMTP_Server='115, 109, 116, 112' eResult='6' ExecInfo='120'/>\n";
    QTest::newRow("e-mail status with a multi-line text")
        << "email status multi-line" << int(OxEmailStatusCmdType)
        << "<OxEmailStatusCmd SMTP_Server='' eResult='6' ExecInfo='"
               + StringToCodeList(QStringLiteral("550 <no>\n'x' \"y\"")) + "'/>\n";
}

void TestWireForms::goldenForms()
{
    QFETCH(QString, key);
    QFETCH(int, type);
    QFETCH(QString, text);

    std::unique_ptr<OxCommand> pCmd(MakeCommand(key));
    QVERIFY(pCmd);
    QCOMPARE(pCmd->GetType(), type);
    QVERIFY(pCmd->IsCommand());
    QCOMPARE(WriteToText(pCmd.get()), text);

    // Read back through the reader: the same class, and every field the
    // form carries comes back, so the read command writes the same text.
    std::unique_ptr<OxObject> pRead(ReadSentence(text));
    QVERIFY(pRead);
    QCOMPARE(pRead->GetType(), type);
    QCOMPARE(pRead->GetClassName(), pCmd->GetClassName());
    auto* pReadCmd = static_cast<OxCommand*>(pRead.get());
    if (type != OxExitDaemonCmdType) {
        QCOMPARE(pReadCmd->GetResult(), pCmd->GetResult());
        QCOMPARE(pReadCmd->GetExecInfo(), pCmd->GetExecInfo());
    }
    QCOMPARE(pReadCmd->GetObject() != nullptr, pCmd->GetObject() != nullptr);
    QCOMPARE(WriteToText(pRead.get()), text);
}

void TestWireForms::reading_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("written");

    QTest::newRow("firmware command without attributes")
        << "<OxMicrocodeCmd/>" << "<OxMicrocodeCmd BankNum='0' eResult='0' ExecInfo=''>\n</OxMicrocodeCmd>\n";
    QTest::newRow("any order, unknown names ignored")
        << "<OxConfigCmd Foo='1' ExecInfo='65' RebuildPolicy='2' eResult='4'/>"
        << "<OxConfigCmd eResult='4' ExecInfo='65' RebuildPolicy='2'>\n</OxConfigCmd>\n";
    QTest::newRow("missing result keeps 0")
        << "<OxScanDevicesCmd ExecInfo='65'/>" << "<OxScanDevicesCmd  eResult='0' ExecInfo='65'>\n</OxScanDevicesCmd>\n";
    QTest::newRow("result that is not a number reads 0")
        << "<OxEventLogCmd eResult='-1'/>" << "<OxEventLogCmd  eResult='0' ExecInfo=''>\n</OxEventLogCmd>\n";
    QTest::newRow("flag 7 is set")
        << "<OxMountDriveCmd DriveID='3' MountDrive='7'/>"
        << "<OxMountDriveCmd  MountDrive='1' BoxSerialNumber='' DriveID='3' eResult='0' ExecInfo=''/>\n";
    QTest::newRow("flag true is clear, drive id missing keeps -1")
        << "<OxRebuildDriveCmd RebuildConfirm='true'/>"
        << "<OxRebuildDriveCmd  RebuildConfirm='0' BoxSerialNumber='' DriveID='-1' eResult='0' ExecInfo=''/>\n";
    // A refused stop comes back with its result and reason; one without a
    // result is the bare element.
    QTest::newRow("exit keeps a refusal's result")
        << "<OxExitDaemonCmd eResult='2' ExecInfo='65'></OxExitDaemonCmd>"
        << "<OxExitDaemonCmd eResult='2' ExecInfo='65'/>\n";
    QTest::newRow("exit without a result")
        << "<OxExitDaemonCmd ExecInfo='65'></OxExitDaemonCmd>" << "<OxExitDaemonCmd />\n";
    QTest::newRow("port with blanks")
        << "<OxTestEmailCmd SMTP_Port=' 2525 ' ToAddress='116'/>"
        << "<OxTestEmailCmd SMTP_Server='' SMTP_Port='2525' FromAddress='' ToAddress='116' CCAddress='' "
           "eResult='0' ExecInfo=''/>\n";
    QTest::newRow("policy read")
        << "<OxNotifyPolicyCmd RebuildPolicy='2' Install='2'><Whatever/></OxNotifyPolicyCmd>"
        << "<OxNotifyPolicyCmd eResult='0' ExecInfo='' Install='1' RebuildPolicy='2' NotificationProgram=''>\n"
           "</OxNotifyPolicyCmd>\n";
    QTest::newRow("negative bank")
        << "<OxMicrocodeCmd BankNum='-1'/>"
        << "<OxMicrocodeCmd BankNum='4294967295' eResult='0' ExecInfo=''>\n</OxMicrocodeCmd>\n";
}

void TestWireForms::reading()
{
    QFETCH(QString, input);
    QFETCH(QString, written);
    std::unique_ptr<OxObject> pRead(ReadSentence(input + QLatin1Char('\n')));
    QVERIFY(pRead);
    QCOMPARE(WriteToText(pRead.get()), written);
}

void TestWireForms::hostileValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("not a number") << "x";
    QTest::newRow("negative") << "-2147483648";
    QTest::newRow("huge") << "99999999999999999999999999";
    QTest::newRow("all ones") << "4294967295";
    QTest::newRow("int max") << "2147483647";
    QTest::newRow("empty") << "";
}

void TestWireForms::hostileValues()
{
    // Whatever a client puts in any attribute of any command, reading,
    // the library's execution and writing back neither fail a check nor
    // allocate beyond the command's bounds.
    QFETCH(QString, value);
    const char* const elements[] = {
        "OxTestCmd", "OxConfigCmd", "OxMicrocodeCmd", "OxNotifyPolicyCmd", "OxPasswordInfoCmd",
        "OxRebuildDriveCmd", "OxMountDriveCmd", "OxScanDevicesCmd", "OxEventLogCmd",
        "OxPeekPokeCmd", "OxEmailNotifyCmd", "OxTestEmailCmd", "OxEmailStatusCmd"};
    const char* const attributes[] = {
        "eResult", "ExecInfo", "RebuildPolicy", "BankNum", "Install", "NotificationProgram",
        "Password", "Length", "ChangePassword", "RebuildConfirm", "MountDrive", "DriveID",
        "BoxSerialNumber", "ReadOp", "BoxSN", "AddressMode", "Address", "SMTP_Server",
        "SMTP_Port", "FromAddress", "ToAddress", "CCAddress"};
    for (const char* pElement : elements) {
        QString xml = QStringLiteral("<") + QLatin1String(pElement);
        for (const char* pAttribute : attributes)
            xml += QStringLiteral(" %1='%2'").arg(QLatin1String(pAttribute), value);
        xml += QStringLiteral(">\n<Data value='%1 %1' />\n<OxNotifyEvent Type='%1' Schedule='%1' "
                              "Message='%1'/>\n</%2>\n")
                   .arg(value, QLatin1String(pElement));
        std::unique_ptr<OxObject> pRead(ReadSentence(xml));
        QVERIFY2(pRead, pElement);
        auto* pCmd = static_cast<OxCommand*>(pRead.get());
        pCmd->ServerSideExecute(nullptr);
        const QString written = WriteToText(pCmd);
        QVERIFY(written.startsWith(QLatin1Char('<') + QLatin1String(pElement)));
        if (pRead->GetType() == OxPeekPokeCmdType)
            QVERIFY(static_cast<OxPeekPokeCmd*>(pCmd)->GetData().size() <= OxPeekPokeCmd::MaxLength);
    }
}

int RunWireFormTests(int argc, char** argv)
{
    TestWireForms t;
    return QTest::qExec(&t, argc, argv);
}

#include "TestWireForms.moc"

// Every class that describes its start tag in an attribute table: each
// attribute it reads is given a value of its own through ReadAttributes, the
// object is written, read back through the sentence reader, and every
// attribute the table writes must come back as it went out. A name that
// differs between writing and reading, or an entry that stores into the
// wrong member, shows here.
#include "ModelFixture.h"

#include "OxAttributeTable.h"
#include "OxBlob.h"
#include "OxBox.h"
#include "OxCodeList.h"
#include "OxConfigCmd.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxEvent.h"
#include "OxEventLogCmd.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxMicrocodeCmd.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyEvent.h"
#include "OxNotifyPolicyCmd.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPasswordInfoCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "OxTestCmd.h"
#include "OxTestEmailCmd.h"
#include "OxUnits.h"
#include "OxXmlProcessor.h"
#include "OxXmlWriter.h"

#include <QBuffer>
#include <QHash>
#include <QSet>
#include <QTest>
#include <QTextStream>

#include <functional>
#include <memory>
#include <vector>

namespace {

// One entry of a table as the test sees it.
struct EntryView
{
    QString Name;
    OxAttributeKind eKind;
    bool bWritten;
    bool bRead;
};

// A class with its table: how to make an object of it (inside whatever
// holds it), how to find the object in what was made or read back, and the
// attribute values that must be given (a link to another object) or cannot
// be (values that follow from other state, such as a blob's checksum).
struct TableCase
{
    const char* pClass;
    std::function<std::unique_ptr<OxObject>()> MakeRoot;
    std::function<OxObject*(OxObject*)> Locate;
    std::vector<EntryView> Entries;
    // The text of one entry as the table writes it, for an object.
    std::function<QString(OxObject*, int)> EntryText;
    // Whether the entry of that name is the one the table finds by it.
    std::function<bool(int)> FoundByName;
    QHash<QString, QString> Values;
    QSet<QString> Derived;
};

template <class Owner, class Table>
TableCase Describe(const char* pClass, Table table,
                   std::function<std::unique_ptr<OxObject>()> makeRoot,
                   std::function<Owner*(OxObject*)> locate,
                   QHash<QString, QString> values = {}, QSet<QString> derived = {})
{
    TableCase c;
    c.pClass = pClass;
    c.MakeRoot = std::move(makeRoot);
    c.Locate = [locate](OxObject* pRoot) -> OxObject* { return locate(pRoot); };
    for (const auto& rEntry : table)
        c.Entries.push_back({rEntry.Name.toString(), rEntry.eKind, rEntry.pWrite != nullptr,
                             rEntry.pRead != nullptr});
    c.EntryText = [table, locate](OxObject* pRoot, int index) {
        QString text;
        {
            QTextStream stream(&text);
            OxXmlWriter writer(stream);
            table.Write(writer, *locate(pRoot), table.begin()[index]);
        }
        return text;
    };
    c.FoundByName = [table](int index) {
        return table.Find(table.begin()[index].Name) == table.begin() + index;
    };
    c.Values = std::move(values);
    c.Derived = std::move(derived);
    return c;
}

OxObjectFactory* Factory()
{
    return OxObjectFactory::GetFactory();
}

template <class T>
std::function<std::unique_ptr<OxObject>()> Made(std::function<T*()> make)
{
    return [make] { return std::unique_ptr<OxObject>(make()); };
}

template <class T>
std::function<T*(OxObject*)> Itself()
{
    return [](OxObject* pRoot) { return static_cast<T*>(pRoot); };
}

// A command on its own, described by Owner's table: its own, or the result
// attributes that every command carries.
template <class Command, class Owner = Command>
TableCase DescribeCommand(const char* pClass)
{
    return Describe<Owner>(pClass, Owner::Attributes(), Made<Command>([] { return new Command; }),
                           Itself<Owner>());
}

// A box with drives 0 and 2, and a volume 4 of one partial volume 6 with a
// partition of drive 0 in it. The partition under test is drive 0's second
// one, in no volume until its attributes link it.
std::unique_ptr<OxObject> MakeLinkedBox()
{
    std::unique_ptr<OxBox> pBox(Factory()->CreateBox(nullptr));
    pBox->SetID(1);
    for (int id : {0, 2}) {
        OxPhysDrive* pDrive = Factory()->CreatePhysDrive(nullptr);
        pDrive->SetID(id);
        pDrive->SetCapacity(40 * OX_LAYOUT_UNIT);
        pBox->AddDrive(pDrive);
    }
    OxLogicalVolume* pVolume = Factory()->CreateLogicalVolume(pBox.get());
    pVolume->SetID(4);
    OxPartialVolume* pPartial = Factory()->CreatePartialVolume(pVolume);
    pPartial->SetID(6);
    pPartial->SetMode(OxPartialVolume::ModeConcat);
    pPartial->SetPartition(AddPartitionUnits(pBox->GetDrive(0), 0, 2), -1);
    AddPartitionUnits(pBox->GetDrive(0), 30, 1);
    return pBox;
}

const std::vector<TableCase>& Cases()
{
    static const std::vector<TableCase> cases = [] {
        std::vector<TableCase> c;
        c.push_back(Describe<OxSystem>("OxSystem", OxSystem::Attributes(),
                                       Made<OxSystem>([] { return Factory()->CreateSystem(nullptr); }),
                                       Itself<OxSystem>()));
        c.push_back(Describe<OxBox>("OxBox", OxBox::Attributes(),
                                    Made<OxBox>([] { return Factory()->CreateBox(nullptr); }),
                                    Itself<OxBox>()));
        c.push_back(Describe<OxPhysDrive>(
            "OxPhysDrive", OxPhysDrive::Attributes(),
            Made<OxPhysDrive>([] { return Factory()->CreatePhysDrive(nullptr); }),
            Itself<OxPhysDrive>()));
        c.push_back(Describe<OxPhysPartition>(
            "OxPhysPartition", OxPhysPartition::Attributes(), MakeLinkedBox,
            [](OxObject* pRoot) {
                return static_cast<OxBox*>(pRoot)->GetDrive(0)->GetPartitionAt(1);
            },
            // Whole units, so that the partial volume's PP element finds the
            // partition again when the box is read back.
            {{QStringLiteral("StartLBA"), QString::number(10 * OX_LAYOUT_UNIT)},
             {QStringLiteral("EndLBA"), QString::number(12 * OX_LAYOUT_UNIT)},
             {QStringLiteral("LogicalVolumeID"), QStringLiteral("4")},
             {QStringLiteral("PartialVolumeID"), QStringLiteral("6")}}));
        c.push_back(Describe<OxPhysPartition>(
            "OxHotSparePartition", OxHotSparePartition::Attributes(),
            Made<OxPhysDrive>([] {
                OxPhysDrive* pDrive = Factory()->CreatePhysDrive(nullptr);
                pDrive->SetCapacity(40 * OX_LAYOUT_UNIT);
                pDrive->GetHotSparePartition(true);
                return pDrive;
            }),
            [](OxObject* pRoot) -> OxPhysPartition* {
                return static_cast<OxPhysDrive*>(pRoot)->GetHotSparePartition(false);
            },
            {},
            // The area's place follows from its drive and the volumes it
            // protects.
            {QStringLiteral("StartLBA"), QStringLiteral("EndLBA")}));
        c.push_back(Describe<OxLogicalVolume>(
            "OxLogicalVolume", OxLogicalVolume::Attributes(), MakeLinkedBox,
            [](OxObject* pRoot) { return static_cast<OxBox*>(pRoot)->GetVolumeAt(0); },
            {{QStringLiteral("hotspare"), QStringLiteral("2")}}));
        c.push_back(Describe<OxPartialVolume>(
            "OxPartialVolume", OxPartialVolume::Attributes(),
            Made<OxPartialVolume>([] { return Factory()->CreatePartialVolume(nullptr); }),
            Itself<OxPartialVolume>()));
        c.push_back(Describe<OxBlob>("OxBlob", OxBlob::Attributes(),
                                     Made<OxBlob>([] {
                                         OxBlob* pBlob = Factory()->CreateBlob();
                                         pBlob->SetData(QByteArray("\x05\x04\x03\x02\x01", 5));
                                         return pBlob;
                                     }),
                                     Itself<OxBlob>(), {},
                                     // Both follow from the data.
                                     {QStringLiteral("checksum"), QStringLiteral("TextSize")}));
        c.push_back(Describe<OxEvent>("OxEvent", OxEvent::Attributes(),
                                      Made<OxEvent>([] { return Factory()->CreateEvent(); }),
                                      Itself<OxEvent>()));
        c.push_back(Describe<OxNotifyEvent>("OxNotifyEvent", OxNotifyEvent::Attributes(),
                                            Made<OxNotifyEvent>([] { return new OxNotifyEvent; }),
                                            Itself<OxNotifyEvent>()));
        // The commands without attributes of their own carry the result
        // attributes alone.
        c.push_back(DescribeCommand<OxTestCmd, OxCommand>("OxTestCmd"));
        c.push_back(DescribeCommand<OxScanDevicesCmd, OxCommand>("OxScanDevicesCmd"));
        c.push_back(DescribeCommand<OxEventLogCmd, OxCommand>("OxEventLogCmd"));
        c.push_back(DescribeCommand<OxConfigCmd>("OxConfigCmd"));
        c.push_back(DescribeCommand<OxMicrocodeCmd>("OxMicrocodeCmd"));
        c.push_back(DescribeCommand<OxNotifyPolicyCmd>("OxNotifyPolicyCmd"));
        c.push_back(DescribeCommand<OxPasswordInfoCmd>("OxPasswordInfoCmd"));
        c.push_back(DescribeCommand<OxRebuildDriveCmd>("OxRebuildDriveCmd"));
        c.push_back(DescribeCommand<OxMountDriveCmd>("OxMountDriveCmd"));
        c.push_back(DescribeCommand<OxPeekPokeCmd>("OxPeekPokeCmd"));
        c.push_back(DescribeCommand<OxEmailNotifyCmd>("OxEmailNotifyCmd"));
        c.push_back(DescribeCommand<OxTestEmailCmd>("OxTestEmailCmd"));
        c.push_back(DescribeCommand<OxEmailStatusCmd>("OxEmailStatusCmd"));
        return c;
    }();
    return cases;
}

// The value text given to the entry at that index: distinct from every
// other entry's and from the default; a flag turns over.
QString ValueFor(const EntryView& rEntry, int index, const QString& rDefaultText)
{
    const int distinct = 11 + index;
    switch (rEntry.eKind) {
    case OxAttributeKind::Flag:
        return rDefaultText.endsWith(QLatin1String("='1'")) ? QStringLiteral("0")
                                                             : QStringLiteral("1");
    case OxAttributeKind::CodeList:
        return StringToCodeList(QStringLiteral("v%1").arg(distinct));
    case OxAttributeKind::GB:
        return QString::number(distinct + 0.25);
    default:
        return QString::number(distinct);
    }
}

// The sentence reader's object for the text.
std::unique_ptr<OxObject> ReadBack(const QString& rXml)
{
    OxXmlProcessor reader;
    std::unique_ptr<OxObject> pRead;
    int sentences = 0;
    QObject::connect(&reader, &OxXmlProcessor::SentenceReady, [&](OxObject* pObject) {
        pRead.reset(pObject);
        ++sentences;
    });
    QByteArray bytes = rXml.toUtf8() + "\n";
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!reader.ParseSocket(&buffer) || sentences != 1)
        return nullptr;
    return pRead;
}

} // namespace

class TestAttributeTables : public QObject
{
    Q_OBJECT

private slots:
    void everyAttributeComesBack_data();
    void everyAttributeComesBack();
};

void TestAttributeTables::everyAttributeComesBack_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < Cases().size(); ++i)
        QTest::newRow(Cases()[i].pClass) << int(i);
}

void TestAttributeTables::everyAttributeComesBack()
{
    QFETCH(int, index);
    const TableCase& c = Cases()[size_t(index)];
    QVERIFY(!c.Entries.empty());

    std::unique_ptr<OxObject> pFresh = c.MakeRoot();
    std::unique_ptr<OxObject> pRoot = c.MakeRoot();
    OxObject* pObject = c.Locate(pRoot.get());
    QVERIFY(pObject);

    // Every entry that is read and does not follow from other state gets a
    // value of its own, through the object's own reader.
    QList<std::pair<QString, QString>> given;
    for (size_t i = 0; i < c.Entries.size(); ++i) {
        const EntryView& rEntry = c.Entries[i];
        QVERIFY2(c.FoundByName(int(i)), qPrintable(rEntry.Name + QStringLiteral(" is named twice")));
        if (!rEntry.bRead || c.Derived.contains(rEntry.Name))
            continue;
        const QString value = c.Values.value(
            rEntry.Name, ValueFor(rEntry, int(i), c.EntryText(pFresh.get(), int(i))));
        given.append({rEntry.Name, value});
    }
    QVERIFY(pObject->ReadAttributes(Attributes(given)));

    // What was given is what is written, and not what a new object writes.
    for (size_t i = 0; i < c.Entries.size(); ++i) {
        const EntryView& rEntry = c.Entries[i];
        if (!rEntry.bWritten)
            continue;
        const QString written = c.EntryText(pRoot.get(), int(i));
        QVERIFY2(written.startsWith(QLatin1Char(' ') + rEntry.Name + QLatin1Char('=')),
                 qPrintable(rEntry.Name + QStringLiteral(": ") + written));
        for (const auto& rGiven : given) {
            if (rGiven.first != rEntry.Name)
                continue;
            QCOMPARE(written, QStringLiteral(" %1='%2'").arg(rEntry.Name, rGiven.second));
            QVERIFY2(written != c.EntryText(pFresh.get(), int(i)), qPrintable(rEntry.Name));
        }
    }

    // Written and read back by the sentence reader, every written attribute
    // comes back as it went out. (The read object is written first: a blob
    // decodes the text it received only then.)
    const QString xml = WriteToString(*pRoot);
    std::unique_ptr<OxObject> pReadRoot = ReadBack(xml);
    QVERIFY2(pReadRoot, qPrintable(xml));
    QVERIFY(c.Locate(pReadRoot.get()));
    QCOMPARE(WriteToString(*pReadRoot), xml);
    for (size_t i = 0; i < c.Entries.size(); ++i) {
        if (c.Entries[i].bWritten)
            QCOMPARE(c.EntryText(pReadRoot.get(), int(i)), c.EntryText(pRoot.get(), int(i)));
    }
}

int RunAttributeTableTests(int argc, char** argv)
{
    TestAttributeTables tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestAttributeTables.moc"

/*
 * Builds a fixed box through the object factory and reads object trees back from XML for the
 * object-model tests. MakeFixtureBox assembles one box with three drives, two volumes and a loose
 * partition, and FixtureBoxXml holds XML describing that same box: the same ids, temperature,
 * capacities and partition layout, so a change to one must be matched in the other. WriteToString
 * captures any object's WriteXML output, and LoadModel feeds XML through ModelLoader, which keeps
 * a stack of open elements to attach each new object to the one enclosing it.
 */
#include "ModelFixture.h"

#include "OxBox.h"
#include "OxConfiguration.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "OxUnits.h"

#include <QStack>
#include <QTextStream>
#include <QXmlDefaultHandler>
#include <QXmlInputSource>
#include <QXmlSimpleReader>

// Start and size are given in layout units and stored multiplied by OX_LAYOUT_UNIT, so
// AddPartitionUnits(drives[1], 10, 10) starts at 10 * OX_LAYOUT_UNIT; the factory receives pDrive
// as the partition's parent.
OxPhysPartition* AddPartitionUnits(OxPhysDrive* pDrive, quint64 startUnit, quint64 units)
{
    OxPhysPartition* pPartition = OxObjectFactory::GetFactory()->CreatePhysPartition(pDrive);
    pPartition->SetStartLBA(startUnit * OX_LAYOUT_UNIT);
    pPartition->SetSize(units * OX_LAYOUT_UNIT);
    return pPartition;
}

// Drive 2 is the only irregular drive: it reports "D2" where the slot expects "X2", is not ready,
// backs the bypass volume and serves as the mirror's hot spare.
std::unique_ptr<OxBox> MakeFixtureBox()
{
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    std::unique_ptr<OxBox> box(pFactory->CreateBox(nullptr));
    box->SetID(0);
    box->SetSerialNumber(QStringLiteral("QV1"));
    box->SetCommandID(3);
    box->SetMicrocodeVersion0(QStringLiteral("1.2"));
    box->SetMicrocodeVersion1(QStringLiteral("1.3"));
    box->SetICRevisionNum(QStringLiteral("B"));
    box->SetTemperature(38);
    box->SetPowerSupplyFanSpeedOK(false);
    box->SetConfigChanged();

    // units sets each Capacity, and extra is added only to ActualCapacity, so drive 0 expects
    // Capacity 104857600 and ActualCapacity 104858112, a difference of 512.
    const quint64 units[3] = {100, 120, 80};
    const quint64 extra[3] = {512, 1000, 2047};
    OxPhysDrive* drives[3];
    for (int i = 0; i < 3; ++i) {
        OxPhysDrive* pDrive = pFactory->CreatePhysDrive(box.get());
        pDrive->SetSerialNumber(QStringLiteral("D%1").arg(i));
        pDrive->SetExpectedSerialNumber(i == 2 ? QStringLiteral("X2") : QStringLiteral("D%1").arg(i));
        pDrive->SetModelName(QStringLiteral("M"));
        pDrive->SetPluggedIn(true);
        pDrive->SetReadyForAction(i != 2);
        pDrive->SetCapacity(units[i] * OX_LAYOUT_UNIT);
        pDrive->SetActualCapacity(units[i] * OX_LAYOUT_UNIT + extra[i]);
        drives[i] = pDrive;
    }

    // Mirror over the first 10 units of drives 0 and 1.
    OxLogicalVolume* pSafe = pFactory->CreateLogicalVolume(box.get());
    OxPartialVolume* pMirror = pFactory->CreatePartialVolume(pSafe);
    pMirror->SetMode(OxPartialVolume::ModeRAID1);
    pMirror->SetPartition(AddPartitionUnits(drives[0], 0, 10), -1);
    pMirror->SetPartition(AddPartitionUnits(drives[1], 0, 10), -1);
    pSafe->SetHotSpareDrive(drives[2]);

    OxLogicalVolume* pJbod = pFactory->CreateLogicalVolume(box.get());
    OxPartialVolume* pBypass = pFactory->CreatePartialVolume(pJbod);
    pBypass->SetMode(OxPartialVolume::ModeBypass);
    pBypass->SetPartition(AddPartitionUnits(drives[2], 0, 40), -1);

    // Sits on drive 1 right after its mirror half, in no volume; the XML expects it with
    // Status='2', RebuildProgress='12.5' and both volume IDs as 4294967295.
    OxPhysPartition* pLoose = AddPartitionUnits(drives[1], 10, 10);
    pLoose->SetStatus(2);
    pLoose->SetRebuildProgress(12.5);

    // Setting true and then false leaves Modified='0', which the XML expects on the box, its
    // drives, partitions and logical volumes.
    box->SetModified(true);
    box->SetModified(false);
    return box;
}

// Tab-indented with blank lines between drives; fields that MakeFixtureBox sets from strings
// appear as comma-separated numbers, SystemFanSpeedOK reads 1 though the box never sets it, and
// drive 2 carries an OxHotSparePartition that no AddPartitionUnits call makes.
QString FixtureBoxXml()
{
    return QStringLiteral(
        "\t<OxBox id='0' SerialNumber='81, 86, 49' HowChanged='2' cCommandID='3'"
        " MicrocodeVersion0='49, 46, 50' MicrocodeVersion1='49, 46, 51' ICRevisionNum='66'"
        " Temperature='38' SystemFanSpeedOK='1' PowerSupplyFanSpeedOK='0' Modified='0'>\n"
        "\t\t<OxPhysDrive id='0' SerialNumber='68, 48' ExpectedSerialNumber='68, 48'"
        " ModelName='77' PluggedIn='1' ReadyForAction='1' Capacity='104857600'"
        " ActualCapacity='104858112' Capacity_GB='50' ActualCapacity_GB='50.0002' Modified='0'>\n"
        "\n"
        "\t\t\t<OxPhysPartition StartLBA='0' EndLBA='9437184' StartLBA_GB='0' EndLBA_GB='4.5'"
        " Capacity_GB='5' Status='0' RebuildProgress='0' Modified='0' LogicalVolumeID='0'"
        " PartialVolumeID='0'/>\n"
        "\t\t</OxPhysDrive>\n"
        "\n"
        "\t\t<OxPhysDrive id='1' SerialNumber='68, 49' ExpectedSerialNumber='68, 49'"
        " ModelName='77' PluggedIn='1' ReadyForAction='1' Capacity='125829120'"
        " ActualCapacity='125830120' Capacity_GB='60' ActualCapacity_GB='60.0005' Modified='0'>\n"
        "\n"
        "\t\t\t<OxPhysPartition StartLBA='0' EndLBA='9437184' StartLBA_GB='0' EndLBA_GB='4.5'"
        " Capacity_GB='5' Status='0' RebuildProgress='0' Modified='0' LogicalVolumeID='0'"
        " PartialVolumeID='0'/>\n"
        "\t\t\t<OxPhysPartition StartLBA='10485760' EndLBA='19922944' StartLBA_GB='5'"
        " EndLBA_GB='9.5' Capacity_GB='5' Status='2' RebuildProgress='12.5' Modified='0'"
        " LogicalVolumeID='4294967295' PartialVolumeID='4294967295'/>\n"
        "\t\t</OxPhysDrive>\n"
        "\n"
        "\t\t<OxPhysDrive id='2' SerialNumber='68, 50' ExpectedSerialNumber='88, 50'"
        " ModelName='77' PluggedIn='1' ReadyForAction='0' Capacity='83886080'"
        " ActualCapacity='83888127' Capacity_GB='40' ActualCapacity_GB='40.001' Modified='0'>\n"
        "\n"
        "\t\t\t<OxPhysPartition StartLBA='0' EndLBA='40894464' StartLBA_GB='0' EndLBA_GB='19.5'"
        " Capacity_GB='20' Status='0' RebuildProgress='0' Modified='0' LogicalVolumeID='1'"
        " PartialVolumeID='0'/>\n"
        "\t\t\t<OxHotSparePartition StartLBA='73400320' EndLBA='82837504' Status='0'"
        " RebuildProgress='0' Modified='0'>\n"
        "\t\t\t\t<Volumes id='0' />\n"
        "\t\t\t</OxHotSparePartition>\n"
        "\t\t</OxPhysDrive>\n"
        "\n"
        "\t\t<OxLogicalVolume id='0' hotspare='2' Modified='0'>\n"
        "\t\t\t<OxPartialVolume id='0' mode='2' StartLBA='0' EndLBA='9437184'"
        " StartLBA_hex='0x0' EndLBA_hex='0x900000'>\n"
        "\t\t\t\t<PP  PVPosn='0' DriveId='0' StartLBA='0' StartLBA_hex='0x0'/>\n"
        "\t\t\t\t<PP  PVPosn='1' DriveId='1' StartLBA='0' StartLBA_hex='0x0'/>\n"
        "\t\t\t</OxPartialVolume>\n"
        "\n"
        "\t\t</OxLogicalVolume>\n"
        "\n"
        "\t\t<OxLogicalVolume id='1' Modified='0'>\n"
        "\t\t\t<OxPartialVolume id='0' mode='0' StartLBA='0' EndLBA='40894464'"
        " StartLBA_hex='0x0' EndLBA_hex='0x2700000'>\n"
        "\t\t\t\t<PP  PVPosn='0' DriveId='2' StartLBA='0' StartLBA_hex='0x0'/>\n"
        "\t\t\t</OxPartialVolume>\n"
        "\n"
        "\t\t</OxLogicalVolume>\n"
        "\n"
        "\t</OxBox>\n");
}

QString WriteToString(OxObject& rObject)
{
    QString text;
    // The stream only buffers into text, so without the flush the returned string could be empty
    // or cut short.
    QTextStream stream(&text);
    rObject.WriteXML(stream);
    stream.flush();
    return text;
}

QXmlAttributes Attributes(const QList<std::pair<QString, QString>>& rPairs)
{
    // Each name serves as both qualified and local name, with an empty namespace URI.
    QXmlAttributes attributes;
    for (const auto& pair : rPairs)
        attributes.append(pair.first, QString(), pair.first, pair.second);
    return attributes;
}

namespace {

// SAX handler that rebuilds an object tree; elements outside the model set are handed to the
// enclosing object's StartSubElement rather than creating objects.
class ModelLoader : public QXmlDefaultHandler
{
public:
    // Objects whose parent refused them are owned here; Root is never in this list because it is
    // created with no parent.
    ~ModelLoader() override { qDeleteAll(Unattached); }

    bool startElement(const QString&, const QString&, const QString& rQName,
                      const QXmlAttributes& rAttributes) override
    {
        OxObject* pParent = Stack.isEmpty() ? nullptr : Stack.top();
        OxObject* pObject = Create(rQName, pParent);
        // Elements such as PP or Volumes are never pushed; one at top level, with nothing to hand
        // it to, fails the whole parse.
        if (!pObject) {
            if (!pParent)
                return false;
            return pParent->StartSubElement(rQName, rAttributes);
        }
        // The first object is always created while Stack is empty, so Root is the top-level
        // element, an OxBox for FixtureBoxXml.
        if (!Root)
            Root.reset(pObject);
        Stack.push(pObject);
        // Attributes are read after the object is attached and pushed, and their result is not
        // checked.
        pObject->ReadAttributes(rAttributes);
        return true;
    }

    bool endElement(const QString&, const QString&, const QString& rQName) override
    {
        // Only model elements were pushed, so popping only for them keeps Stack matching the
        // nesting.
        if (IsModelElement(rQName) && !Stack.isEmpty())
            Stack.pop();
        return true;
    }

    std::unique_ptr<OxObject> Root;

private:
    static bool IsModelElement(const QString& rName)
    {
        static const QStringList names = {
            QStringLiteral("OxConfiguration"), QStringLiteral("OxSystem"),
            QStringLiteral("OxBox"), QStringLiteral("OxPhysDrive"),
            QStringLiteral("OxPhysPartition"), QStringLiteral("OxHotSparePartition"),
            QStringLiteral("OxLogicalVolume"), QStringLiteral("OxPartialVolume"),
            QStringLiteral("OxEvent"), QStringLiteral("OxEventLog")};
        return names.contains(rName);
    }

    OxObject* Create(const QString& rName, OxObject* pParent)
    {
        OxObjectFactory* f = OxObjectFactory::GetFactory();
        // A top-level element gets 0, which matches no type test below, so it stays unattached but
        // is not put in Unattached since pParent is null.
        const int parentType = pParent ? pParent->GetType() : 0;
        OxObject* pObject = nullptr;
        bool attached = false;
        if (rName == QLatin1String("OxConfiguration")) {
            pObject = f->CreateConfiguration();
        } else if (rName == QLatin1String("OxSystem")) {
            auto* p = f->CreateSystem(nullptr);
            pObject = p;
            if (parentType == OxConfigurationType)
                attached = static_cast<OxConfiguration*>(pParent)->AddSystem(p, -1);
        } else if (rName == QLatin1String("OxBox")) {
            auto* p = f->CreateBox(nullptr);
            pObject = p;
            if (parentType == OxSystemType)
                attached = static_cast<OxSystem*>(pParent)->AddBox(p);
        } else if (rName == QLatin1String("OxPhysDrive")) {
            auto* p = f->CreatePhysDrive(nullptr);
            pObject = p;
            if (parentType == OxBoxType)
                attached = static_cast<OxBox*>(pParent)->AddDrive(p);
        } else if (rName == QLatin1String("OxPhysPartition")
                   || rName == QLatin1String("OxHotSparePartition")) {
            OxPhysPartition* p = rName == QLatin1String("OxPhysPartition")
                                     ? f->CreatePhysPartition(nullptr)
                                     : f->CreateHotSparePartition(nullptr);
            pObject = p;
            if (parentType == OxPhysDriveType)
                attached = static_cast<OxPhysDrive*>(pParent)->AddPartition(p);
        } else if (rName == QLatin1String("OxLogicalVolume")) {
            auto* p = f->CreateLogicalVolume(nullptr);
            pObject = p;
            if (parentType == OxBoxType)
                attached = static_cast<OxBox*>(pParent)->AddVolume(p);
        } else if (rName == QLatin1String("OxPartialVolume")) {
            auto* p = f->CreatePartialVolume(nullptr);
            pObject = p;
            if (parentType == OxLogicalVolumeType)
                attached = static_cast<OxLogicalVolume*>(pParent)->AddPartialVolume(p);
        } else if (rName == QLatin1String("OxEvent")) {
            auto* p = f->CreateEvent();
            pObject = p;
            // AddEvent returns no result, so attachment under an event log is taken as done.
            if (parentType == OxEventLogType) {
                static_cast<OxEventLog*>(pParent)->AddEvent(p);
                attached = true;
            }
        } else if (rName == QLatin1String("OxEventLog")) {
            // Configurations and event logs are never attached to a parent; under one they land in
            // Unattached.
            pObject = f->CreateEventLog();
        }
        // Parentless objects are left out: the root goes to Root, and anything else has no parent
        // only if it is the root.
        if (pObject && pParent && !attached)
            Unattached.append(pObject);
        return pObject;
    }

    // Open model objects, innermost on top; each becomes the parent for elements nested inside it.
    QStack<OxObject*> Stack;
    // Created objects that no parent took; deleted with the loader, along with anything attached
    // beneath them.
    QList<OxObject*> Unattached;
};

} // namespace

// Returns null on a parse error, in which case whatever was built is freed with the loader and its
// Root.
std::unique_ptr<OxObject> LoadModel(const QString& rXml)
{
    ModelLoader loader;
    QXmlSimpleReader reader;
    reader.setContentHandler(&loader);
    QXmlInputSource source;
    source.setData(rXml);
    if (!reader.parse(&source))
        return nullptr;
    // Moving Root out keeps the loader's destructor from freeing the tree being returned.
    return std::move(loader.Root);
}

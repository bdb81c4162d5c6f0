/*
 * Keeps one system's list of boxes, which it owns, and the links between them. AddBox and
 * RemoveBox keep each box's pSystem pointing at the system whose list holds it, and a box id
 * appears at most once. Setting the modified flag passes up to the configuration, while clearing
 * it passes down to every box. WriteXML nests the boxes inside the system element, and Clone
 * rebuilds the same tree. GetFirstBox and GetNextBox share iCurrentBox as their cursor, so only
 * one walk can run at a time.
 */
#include "OxSystem.h"

#include "OxBox.h"
#include "OxCodeList.h"
#include "OxConfiguration.h"
#include "OxObjectFactory.h"
#include "OxXmlValue.h"

using namespace OxXmlValue;

OxSystem::OxSystem()
    : name(QStringLiteral("localhost"))
{
}

OxSystem::OxSystem(const OxSystem& rOther)
    : OxObject(rOther), name(rOther.name), NeedsPassword(rOther.NeedsPassword)
{
}

OxSystem::~OxSystem()
{
    // Only a system that belongs to a configuration has to be taken off that configuration's list
    // before its boxes go.
    if (pConfiguration)
        pConfiguration->RemoveSystem(this);
    // Each box loses its link before it is deleted so that its destructor
    // does not reach back into this list.
    while (!Boxes.isEmpty()) {
        OxBox* pBox = Boxes.takeFirst();
        pBox->pSystem = nullptr;
        delete pBox;
    }
}

int OxSystem::GetType() const
{
    return OxSystemType;
}

QString OxSystem::GetClassName() const
{
    return QStringLiteral("OxSystem");
}

QTextStream& OxSystem::WriteXML(QTextStream& rStream)
{
    // The name travels as a code list, and ReadAttributes turns it back with CodeListToString.
    rStream << "<OxSystem" << Attribute("name", StringToCodeList(name))
            << Attribute("Modified", FlagText(Modified))
            << Attribute("NeedsPassword", FlagText(NeedsPassword)) << ">\n";
    for (OxBox* pBox : Boxes)
        pBox->WriteXML(rStream);
    rStream << "</OxSystem>\n";
    return rStream;
}

bool OxSystem::SetModified(bool bFlag)
{
    // When the base class returns false, neither the configuration nor the boxes are touched, and
    // false is passed on.
    if (!OxObject::SetModified(bFlag))
        return false;
    if (bFlag) {
        if (pConfiguration)
            pConfiguration->SetModified(true);
    } else {
        // Only clearing reaches the boxes; setting the flag leaves them as they are.
        for (OxBox* pBox : Boxes)
            pBox->SetModified(false);
    }
    return true;
}

bool OxSystem::ReadAttributes(const QXmlAttributes& rAttributes)
{
    // Attributes may come in any order and unknown names are skipped; a missing one keeps its
    // value, which is "localhost" and true for the name and NeedsPassword of a new system.
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString attrName = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        if (attrName == QLatin1String("name"))
            SetName(CodeListToString(value));
        else if (attrName == QLatin1String("NeedsPassword"))
            NeedsPassword = ReadFlag(value);
        else if (attrName == QLatin1String("Modified"))
            Modified = ReadFlag(value);
    }
    return true;
}

bool OxSystem::StartSubElement(const QString&, const QXmlAttributes&)
{
    return false;
}

OxSystem* OxSystem::Clone() const
{
    OxSystem* pClone = OxObjectFactory::GetFactory()->CopySystem(this);
    for (OxBox* pBox : Boxes) {
        OxBox* pBoxClone = pBox->Clone();
        // A box clone that AddBox refuses, because it is null or its id is already present, is
        // deleted here so that it does not leak.
        if (!pClone->AddBox(pBoxClone))
            delete pBoxClone;
    }
    return pClone;
}

quint32 OxSystem::GetNumBoxes() const
{
    return static_cast<quint32>(Boxes.size());
}

OxBox* OxSystem::GetBox(int iId) const
{
    for (OxBox* pBox : Boxes)
        if (pBox->GetID() == iId)
            return pBox;
    return nullptr;
}

OxBox* OxSystem::GetBoxAt(quint32 uiIndex) const
{
    // An index past the end gives null instead of reaching QList::at.
    return uiIndex < static_cast<quint32>(Boxes.size()) ? Boxes.at(uiIndex) : nullptr;
}

OxBox* OxSystem::FindBox(const QString& rSerialNumber) const
{
    for (OxBox* pBox : Boxes)
        if (pBox->GetSerialNumber() == rSerialNumber)
            return pBox;
    return nullptr;
}

bool OxSystem::AddBox(OxBox* pBox)
{
    if (!pBox)
        return false;
    OxBox* pHolder = GetBox(pBox->GetID());
    // The same box added again is accepted without change; a different box with the same id is
    // refused, so ids stay unique.
    if (pHolder == pBox)
        return true;
    if (pHolder)
        return false;
    // A box that is held by another system leaves it first, which marks that other system
    // modified.
    if (pBox->pSystem)
        pBox->pSystem->RemoveBox(pBox);
    Boxes.append(pBox);
    pBox->pSystem = this;
    // Only a box that is itself modified marks this system, and through it the configuration.
    if (pBox->IsModified())
        SetModified(true);
    return true;
}

OxBox* OxSystem::RemoveBox(OxBox* pBox)
{
    // Null comes back for a null box or for one that belongs to another system.
    if (!pBox || Boxes.isEmpty() || pBox->pSystem != this)
        return nullptr;
    const int index = Boxes.indexOf(pBox);
    if (index < 0)
        return nullptr;
    Boxes.removeAt(index);
    pBox->pSystem = nullptr;
    // Every removal marks the system modified, and the box is handed back to the caller, who now
    // owns it.
    SetModified(true);
    return pBox;
}

OxBox* OxSystem::RemoveBox(int iId)
{
    return RemoveBox(GetBox(iId));
}

OxBox* OxSystem::GetFirstBox()
{
    iCurrentBox = 0;
    return GetBoxAt(0);
}

OxBox* OxSystem::GetNextBox()
{
    // Example with two boxes: GetFirstBox gives index 0 and GetNextBox gives index 1. The next
    // call moves to 2, where GetBoxAt returns null, and later calls stop at this check. Before any
    // GetFirstBox the cursor is -1, so the result is null.
    if (iCurrentBox < 0 || iCurrentBox >= Boxes.size())
        return nullptr;
    ++iCurrentBox;
    return GetBoxAt(static_cast<quint32>(iCurrentBox));
}

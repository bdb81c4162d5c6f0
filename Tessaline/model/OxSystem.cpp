/*
 * Models one host and the boxes it owns, held in a child list keyed by box id and capped at
 * MaxNumBoxes. The system writes its start tag, then each box's XML, then its end tag. A set
 * modified flag travels up to the configuration, and a cleared one travels down to every box.
 * Clone makes a deep copy by cloning each box into a copy made by the factory. GetFirstBox and
 * GetNextBox share one cursor, so GetFirstBox must come first.
 */
#include "OxSystem.h"

#include "OxBox.h"
#include "OxConfiguration.h"
#include "OxModelFactory.h"
#include "OxXmlWriter.h"

// The child list sets each box's pSystem back-pointer and keys boxes by GetID.
OxSystem::OxSystem()
    : name(QStringLiteral("localhost")),
      Boxes(this, &OxBox::pSystem, &OxBox::GetID, MaxNumBoxes)
{
}

// The copy gets its own empty box list; Clone fills it.
OxSystem::OxSystem(const OxSystem& rOther)
    : OxObject(rOther),
      name(rOther.name),
      NeedsPassword(rOther.NeedsPassword),
      Boxes(this, &OxBox::pSystem, &OxBox::GetID, MaxNumBoxes),
      uiLayoutGeneration(rOther.uiLayoutGeneration)
{
}

OxSystem::~OxSystem()
{
    // The system leaves its configuration before its boxes are deleted.
    if (pConfiguration)
        pConfiguration->RemoveSystem(this);
    // Each box loses its link before it is deleted so that its destructor
    // does not reach back into this list.
    while (OxBox* pBox = Boxes.First()) {
        Boxes.Take(pBox);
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

struct OxSystem::AttributeEntries
{
    using T = OxAttributeTable<OxSystem>;
    using K = OxAttributeKind;
    static constexpr std::array Entries{
        // Through SetName: a configuration finds its systems by name.
        T::Access<K::CodeList, &OxSystem::name, &OxSystem::SetName>(u"name"),
        // Stored as it is: nothing is passed up or down.
        T::Member<K::Flag, &OxSystem::Modified>(u"Modified"),
        T::Member<K::Flag, &OxSystem::NeedsPassword>(u"NeedsPassword"),
    };
};

QTextStream& OxSystem::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxSystem");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    writer.Markup(u">\n");
    // The flush puts the start tag on the stream before each box writes to rStream directly.
    writer.Flush();
    for (OxBox* pBox : Boxes.Children())
        pBox->WriteXML(rStream);
    writer.Markup(u"</OxSystem>\n");
    return rStream;
}

bool OxSystem::SetModified(bool bFlag)
{
    if (!OxObject::SetModified(bFlag))
        return false;
    if (bFlag) {
        if (pConfiguration)
            pConfiguration->SetModified(true);
    } else {
        // Only a cleared flag goes down to every box.
        for (OxBox* pBox : Boxes.Children())
            pBox->SetModified(false);
    }
    return true;
}

bool OxSystem::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxSystem::AttributeTable OxSystem::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

bool OxSystem::StartSubElement(const QString&, const QXmlAttributes&)
{
    return false;
}

OxSystem* OxSystem::Clone() const
{
    OxSystem* pClone = OxModelFactory::GetFactory()->CopySystem(this);
    for (OxBox* pBox : Boxes.Children()) {
        OxBox* pBoxClone = pBox->Clone();
        // A box clone that the copy refuses is deleted, so it is not leaked.
        if (!pClone->AddBox(pBoxClone))
            delete pBoxClone;
    }
    return pClone;
}

void OxSystem::SetName(const QString& rName)
{
    // A configuration finds its systems by name.
    if (pConfiguration)
        pConfiguration->Systems.ForceKey(this, [this, &rName] { name = rName; });
    else
        name = rName;
}

quint32 OxSystem::GetNumBoxes() const
{
    return Boxes.Count();
}

OxBox* OxSystem::GetBox(int iId) const
{
    return Boxes.Find(iId);
}

OxBox* OxSystem::GetBoxAt(quint32 uiIndex) const
{
    return Boxes.At(uiIndex);
}

OxBox* OxSystem::FindBox(const QString& rSerialNumber) const
{
    for (OxBox* pBox : Boxes.Children())
        if (pBox->GetSerialNumber() == rSerialNumber)
            return pBox;
    return nullptr;
}

bool OxSystem::AddBox(OxBox* pBox)
{
    return Boxes.Add(
        pBox, [](OxSystem* pFormer, OxBox* p) { pFormer->RemoveBox(p); }, true);
}

// An unknown box, including null from an unknown id, returns null and leaves the modified flag
// alone.
OxBox* OxSystem::RemoveBox(OxBox* pBox)
{
    if (!Boxes.Take(pBox))
        return nullptr;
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
    // Before GetFirstBox the cursor is -1, so this returns null. With two boxes, First gives index
    // 0, Next gives index 1, and the next call moves the cursor to 2, past the last box.
    if (iCurrentBox < 0 || quint32(iCurrentBox) >= Boxes.Count())
        return nullptr;
    ++iCurrentBox;
    return GetBoxAt(static_cast<quint32>(iCurrentBox));
}

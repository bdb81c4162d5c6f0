/*
 * Holds the systems of a configuration in a child list keyed by each system's name, owns them, and
 * writes them in list order inside one OxConfiguration element. Adding refuses null and a name
 * held by another system, and a system already in the list is moved rather than added twice.
 * GetFirstSystem and GetNextSystem share one cursor, so only one walk over the systems can run at
 * a time.
 */
#include "OxConfiguration.h"

#include "OxModelFactory.h"
#include "OxSystem.h"

OxConfiguration::OxConfiguration()
    : Systems(this, &OxSystem::pConfiguration, &OxSystem::GetName)
{
}

OxConfiguration::OxConfiguration(const OxConfiguration& rOther)
    : OxObject(rOther), Systems(this, &OxSystem::pConfiguration, &OxSystem::GetName)
{
    OxModelFactory* pFactory = OxModelFactory::GetFactory();
    // Each source system is copied by the factory; a copy that AddSystem refuses is deleted here,
    // since the list never took it.
    for (OxSystem* pSource : rOther.Systems.Children()) {
        OxSystem* pCopy = pFactory->CopySystem(pSource);
        // A name held twice (a system renamed after it was added) is kept
        // once: the copy holds one system per name.
        if (!AddSystem(pCopy, -1))
            delete pCopy;
    }
}

OxConfiguration::~OxConfiguration()
{
    // Each system is taken off first so that its destructor does not reach
    // back into this list.
    while (OxSystem* pSystem = Systems.First()) {
        Systems.Take(pSystem);
        delete pSystem;
    }
}

int OxConfiguration::GetType() const
{
    return OxConfigurationType;
}

QString OxConfiguration::GetClassName() const
{
    return QStringLiteral("OxConfiguration");
}

QTextStream& OxConfiguration::WriteXML(QTextStream& rStream)
{
    rStream << "<OxConfiguration>\n";
    for (OxSystem* pSystem : Systems.Children())
        pSystem->WriteXML(rStream);
    rStream << "</OxConfiguration>\n";
    return rStream;
}

quint32 OxConfiguration::GetNumSystems() const
{
    return Systems.Count();
}

OxSystem* OxConfiguration::GetSystemAt(quint32 uiIndex) const
{
    return Systems.At(uiIndex);
}

OxSystem* OxConfiguration::FindSystem(const QString& rName) const
{
    return Systems.Find(rName);
}

bool OxConfiguration::AddSystem(OxSystem* pSystem, int iIndex)
{
    if (!pSystem)
        return false;
    OxSystem* pNamed = FindSystem(pSystem->GetName());
    if (pNamed && pNamed != pSystem)
        return false;
    // A system of this configuration moves to its new place.
    if (pNamed)
        Systems.Take(pSystem);
    // Moving a system: one at index 0 of three, added again with index 2, is taken out and then
    // inserted at index 2 of the remaining two, which is the end.
    return Systems.Add(
        pSystem, [](OxConfiguration* pFormer, OxSystem* p) { pFormer->RemoveSystem(p); }, false,
        iIndex);
}

OxSystem* OxConfiguration::RemoveSystemAt(int iIndex)
{
    // A negative index is not looked up; null then goes to Take, and either way the result is
    // null.
    OxSystem* pSystem = iIndex < 0 ? nullptr : Systems.At(static_cast<quint32>(iIndex));
    return Systems.Take(pSystem) ? pSystem : nullptr;
}

OxSystem* OxConfiguration::RemoveSystem(OxSystem* pSystem)
{
    return Systems.Take(pSystem) ? pSystem : nullptr;
}

OxSystem* OxConfiguration::GetFirstSystem()
{
    iCurrentSystem = 0;
    return GetSystemAt(0);
}

OxSystem* OxConfiguration::GetNextSystem()
{
    // Before GetFirstSystem is called, and once the cursor has reached the count, null comes back
    // and the cursor stays where it is. After GetFirstSystem on an empty list, the count 0 already
    // stops it.
    if (iCurrentSystem < 0 || quint32(iCurrentSystem) >= Systems.Count())
        return nullptr;
    ++iCurrentSystem;
    return GetSystemAt(static_cast<quint32>(iCurrentSystem));
}

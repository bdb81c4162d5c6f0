/*
 * Owns a list of systems, each pointing back through pConfiguration. AddSystem and the removal
 * methods keep the list and the back pointers in step, and the destructor deletes whatever is
 * left. GetFirstSystem and GetNextSystem share the cursor iCurrentSystem, so only one walk over
 * the list runs at a time.
 */
#include "OxConfiguration.h"

#include "OxObjectFactory.h"
#include "OxSystem.h"

OxConfiguration::OxConfiguration() = default;

OxConfiguration::OxConfiguration(const OxConfiguration& rOther)
    : OxObject(rOther)
{
    // Each system is copied through the factory and the copy is pointed back at this
    // configuration, so the two configurations never share a system.
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    for (OxSystem* pSource : rOther.Systems) {
        OxSystem* pCopy = pFactory->CopySystem(pSource);
        pCopy->pConfiguration = this;
        Systems.append(pCopy);
    }
}

OxConfiguration::~OxConfiguration()
{
    // Each system is taken off first so that its destructor does not reach
    // back into this list.
    while (!Systems.isEmpty()) {
        OxSystem* pSystem = Systems.takeFirst();
        pSystem->pConfiguration = nullptr;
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
    for (OxSystem* pSystem : Systems)
        pSystem->WriteXML(rStream);
    rStream << "</OxConfiguration>\n";
    return rStream;
}

quint32 OxConfiguration::GetNumSystems() const
{
    return static_cast<quint32>(Systems.size());
}

OxSystem* OxConfiguration::GetSystemAt(quint32 uiIndex) const
{
    return uiIndex < static_cast<quint32>(Systems.size()) ? Systems.at(uiIndex) : nullptr;
}

OxSystem* OxConfiguration::FindSystem(const QString& rName) const
{
    for (OxSystem* pSystem : Systems)
        if (pSystem->GetName() == rName)
            return pSystem;
    return nullptr;
}

bool OxConfiguration::AddSystem(OxSystem* pSystem, int iIndex)
{
    if (!pSystem)
        return false;
    OxSystem* pNamed = FindSystem(pSystem->GetName());
    // A different system with the same name is refused, which keeps names unique for FindSystem;
    // the same system given again is moved, not refused.
    if (pNamed && pNamed != pSystem)
        return false;
    // Taking the system out of its old configuration also covers this one: with [A, B, C],
    // AddSystem(A, 2) first gives [B, C], then inserts at 2 for [B, C, A].
    if (pSystem->pConfiguration)
        pSystem->pConfiguration->RemoveSystem(pSystem);
    if (iIndex < 0 || iIndex > Systems.size())
        Systems.append(pSystem);
    else
        Systems.insert(iIndex, pSystem);
    pSystem->pConfiguration = this;
    return true;
}

OxSystem* OxConfiguration::RemoveSystemAt(int iIndex)
{
    if (iIndex < 0 || iIndex >= Systems.size())
        return nullptr;
    // The system is handed back to the caller, who then owns it.
    OxSystem* pSystem = Systems.takeAt(iIndex);
    pSystem->pConfiguration = nullptr;
    return pSystem;
}

OxSystem* OxConfiguration::RemoveSystem(OxSystem* pSystem)
{
    if (!pSystem || pSystem->pConfiguration != this)
        return nullptr;
    return RemoveSystemAt(Systems.indexOf(pSystem));
}

OxSystem* OxConfiguration::GetFirstSystem()
{
    iCurrentSystem = 0;
    return GetSystemAt(0);
}

OxSystem* OxConfiguration::GetNextSystem()
{
    // With two systems, GetFirstSystem gives index 0 and the next call index 1. The call after
    // that moves the cursor to 2 and returns null, as does every later call.
    if (iCurrentSystem < 0 || iCurrentSystem >= Systems.size())
        return nullptr;
    ++iCurrentSystem;
    return GetSystemAt(static_cast<quint32>(iCurrentSystem));
}

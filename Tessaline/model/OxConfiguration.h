#ifndef OXCONFIGURATION_H
#define OXCONFIGURATION_H

#include "OxChildList.h"
#include "OxObject.h"

class OxSystem;

// A container of systems keyed by name; it owns them.
class OxConfiguration : public OxObject
{
    friend class OxSystem;

public:
    OxConfiguration();
    // Copies the flag and fills the list with value copies of the source's
    // systems (without their boxes).
    OxConfiguration(const OxConfiguration& rOther);
    ~OxConfiguration() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;

    quint32 GetNumSystems() const;
    OxSystem* GetSystemAt(quint32 uiIndex) const;
    OxSystem* FindSystem(const QString& rName) const;
    // Index -1 appends; an index beyond the end appends too. Refuses null
    // and a second system of an existing name.
    bool AddSystem(OxSystem* pSystem, int iIndex);
    OxSystem* RemoveSystemAt(int iIndex);
    OxSystem* RemoveSystem(OxSystem* pSystem);
    OxSystem* GetFirstSystem();
    OxSystem* GetNextSystem();

private:
    OxChildList<OxConfiguration, OxSystem, QString> Systems;
    int iCurrentSystem = -1;
};

#endif

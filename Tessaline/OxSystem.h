#ifndef OXSYSTEM_H
#define OXSYSTEM_H

#include "OxObject.h"

#include <QList>

class OxConfiguration;
class OxBox;

// One host with the boxes it reaches; it owns its boxes and keeps their
// ids unique.
class OxSystem : public OxObject
{
    friend class OxConfiguration;

public:
    OxSystem();
    // Copies the flag, the name and NeedsPassword; no boxes, no configuration.
    OxSystem(const OxSystem& rOther);
    ~OxSystem() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool SetModified(bool bFlag) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    // No plain element may stand directly inside a system.
    bool StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes) override;
    // Deep copy: the boxes are cloned too; the copy belongs to no
    // configuration.
    virtual OxSystem* Clone() const;

    OxConfiguration* GetConfiguration() const { return pConfiguration; }
    QString GetName() const { return name; }
    void SetName(const QString& rName) { name = rName; }
    bool GetNeedsPassword() const { return NeedsPassword; }
    void SetNeedsPassword(bool bNeedsPassword) { NeedsPassword = bNeedsPassword; }

    quint32 GetNumBoxes() const;
    OxBox* GetBox(int iId) const;
    OxBox* GetBoxAt(quint32 uiIndex) const;
    OxBox* FindBox(const QString& rSerialNumber) const;
    bool AddBox(OxBox* pBox);
    OxBox* RemoveBox(OxBox* pBox);
    OxBox* RemoveBox(int iId);
    OxBox* GetFirstBox();
    OxBox* GetNextBox();

private:
    OxConfiguration* pConfiguration = nullptr;
    QString name;
    bool NeedsPassword = true;
    QList<OxBox*> Boxes;
    int iCurrentBox = -1;
};

#endif

#ifndef OXSYSTEM_H
#define OXSYSTEM_H

#include "OxAttributeTable.h"
#include "OxChildList.h"
#include "OxObject.h"

class OxConfiguration;
class OxBox;

// One host with the boxes it reaches; it owns its boxes and keeps their
// ids unique.
class OxSystem : public OxObject
{
    friend class OxConfiguration;
    friend class OxBox;

public:
    // A box is known by the number of the raw disk through which it was
    // found, and raw disks are numbered 0 to 676: no system holds more.
    static constexpr quint32 MaxNumBoxes = 677;

    OxSystem();
    // Copies the flag, the name, NeedsPassword and the layout generation; no
    // boxes, no configuration.
    OxSystem(const OxSystem& rOther);
    ~OxSystem() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool SetModified(bool bFlag) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxSystem>;
    // The attributes of the system's start tag.
    static AttributeTable Attributes();
    // No plain element may stand directly inside a system.
    bool StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes) override;
    // Deep copy: the boxes are cloned too; the copy belongs to no
    // configuration.
    virtual OxSystem* Clone() const;

    OxConfiguration* GetConfiguration() const { return pConfiguration; }
    QString GetName() const { return name; }
    void SetName(const QString& rName);
    bool GetNeedsPassword() const { return NeedsPassword; }
    void SetNeedsPassword(bool bNeedsPassword) { NeedsPassword = bNeedsPassword; }

    // Which layout of the chips the daemon read this system under: the
    // daemon acts on a decision made on a copy only while the chips still
    // hold that layout. Not part of the XML.
    quint64 GetLayoutGeneration() const { return uiLayoutGeneration; }
    void SetLayoutGeneration(quint64 uiGeneration) { uiLayoutGeneration = uiGeneration; }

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
    // The entries of the attribute table.
    struct AttributeEntries;

    OxConfiguration* pConfiguration = nullptr;
    QString name;
    bool NeedsPassword = true;
    OxChildList<OxSystem, OxBox, int> Boxes;
    int iCurrentBox = -1;
    quint64 uiLayoutGeneration = 0;
};

#endif

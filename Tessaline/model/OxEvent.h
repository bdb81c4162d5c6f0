#ifndef OXEVENT_H
#define OXEVENT_H

#include "OxAttributeTable.h"
#include "OxObject.h"

class OxEventLog;

// One row of the daemon's event log as it travels to a client.
class OxEvent : public OxObject
{
    friend class OxEventLog;

public:
    OxEvent();
    // Copies the texts; the copy belongs to no log.
    OxEvent(const OxEvent& rOther);
    ~OxEvent() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxEvent>;
    // The attributes of the event's start tag.
    static AttributeTable Attributes();

    QString GetDate() const { return Date; }
    void SetDate(const QString& rDate) { Date = rDate; }
    QString GetBoxSN() const { return BoxSN; }
    void SetBoxSN(const QString& rBoxSN) { BoxSN = rBoxSN; }
    QString GetManufacturer() const { return Manufacturer; }
    void SetManufacturer(const QString& rManufacturer) { Manufacturer = rManufacturer; }
    QString GetDriveSN() const { return DriveSN; }
    void SetDriveSN(const QString& rDriveSN) { DriveSN = rDriveSN; }
    QString GetMessage() const { return Message; }
    void SetMessage(const QString& rMessage) { Message = rMessage; }

private:
    // The entries of the attribute table.
    struct AttributeEntries;

    // The log that owns the event, so that no log takes it twice.
    OxEventLog* pLog = nullptr;
    QString Date;
    QString BoxSN;
    QString Manufacturer;
    QString DriveSN;
    QString Message;
};

#endif

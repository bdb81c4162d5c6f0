#ifndef OXCONFIGCMD_H
#define OXCONFIGCMD_H

#include "OxCommand.h"

// Fetches the configuration of all boxes (nothing attached) or installs one
// (an OxSystem or a single OxBox attached). The daemon also pushes every new
// snapshot with its current rebuild policy in one of these.
class OxConfigCmd : public OxCommand
{
public:
    OxConfigCmd() = default;
    OxConfigCmd(const OxConfigCmd& rOther) = default;
    OxConfigCmd& operator=(const OxConfigCmd& rOther) = default;
    ~OxConfigCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxConfigCmd>;
    // The attributes of the command's start tag.
    static AttributeTable Attributes();
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // An install: a system or a box to write to the chips.
    bool NeedsPassword() const override;

    OxCommand::RebuildPolicy GetRebuildPolicy() const { return eRebuildPolicy; }
    void SetRebuildPolicy(OxCommand::RebuildPolicy eValue) { eRebuildPolicy = eValue; }
    // Why the daemon's events are not being recorded (its monitor cannot
    // write the event log); empty while they are. Written, as the attribute
    // EventsNotRecorded, only when it is not empty, so a sound daemon's
    // message is unchanged and a reader that does not know it ignores it.
    QString GetEventsNotRecorded() const { return EventsNotRecorded; }
    void SetEventsNotRecorded(const QString& rReason) { EventsNotRecorded = rReason; }
    // Why the daemon's settings database is not in use (it cannot be read,
    // or has lost its settings table: the daemon runs on its defaults and
    // every password check fails), in the daemon's own words; empty while
    // it is. Written as the attribute SettingsProblem, as the one above.
    QString GetSettingsProblem() const { return SettingsProblem; }
    void SetSettingsProblem(const QString& rReason) { SettingsProblem = rReason; }

protected:
    // The element around the attached object: "<OxConfigCmd" with its
    // attributes and ">\n", and "</OxConfigCmd>\n".
    void WriteStartTag(QTextStream& rStream);
    static void WriteEndTag(QTextStream& rStream);

    OxCommand::RebuildPolicy eRebuildPolicy = ManualRebuild;
    QString EventsNotRecorded;
    QString SettingsProblem;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif

/*
 * Carries one mail's server, port, sender, recipients, subject and body to the server as a QEvent
 * of its own type. The constructor sets every field, and afterwards the fields are only read
 * through getters.
 */
#include "OxEmailEvent.h"

OxEmailEvent::OxEmailEvent(const QString& rServer, int iPort, const QString& rFrom,
                           const QString& rTo, const QString& rCC, const QString& rSubject,
                           const QString& rBody)
    : QEvent(EventType), Server(rServer), Port(iPort), From(rFrom), To(rTo), CC(rCC),
      Subject(rSubject), Body(rBody)
{
}

OxEmailEvent::~OxEmailEvent() = default;

QString OxEmailEvent::GetServer() const { return Server; }
int OxEmailEvent::GetPort() const { return Port; }
QString OxEmailEvent::GetFrom() const { return From; }
QString OxEmailEvent::GetTo() const { return To; }
QString OxEmailEvent::GetCC() const { return CC; }
QString OxEmailEvent::GetSubject() const { return Subject; }
QString OxEmailEvent::GetBody() const { return Body; }

#ifndef OXEMAILEVENT_H
#define OXEMAILEVENT_H

#include <QEvent>
#include <QString>

// Posted to the OxServer from any thread: one mail to send. An empty server
// means that the recipient's mail server is looked up.
class OxEmailEvent : public QEvent
{
public:
    static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(QEvent::User + 2);

    OxEmailEvent(const QString& rServer, int iPort, const QString& rFrom, const QString& rTo,
                 const QString& rCC, const QString& rSubject, const QString& rBody);
    ~OxEmailEvent() override;

    QString GetServer() const;
    int GetPort() const;
    QString GetFrom() const;
    QString GetTo() const;
    QString GetCC() const;
    QString GetSubject() const;
    QString GetBody() const;

private:
    QString Server;
    int Port;
    QString From;
    QString To;
    QString CC;
    QString Subject;
    QString Body;
};

#endif

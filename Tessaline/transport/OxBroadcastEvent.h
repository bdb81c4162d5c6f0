#ifndef OXBROADCASTEVENT_H
#define OXBROADCASTEVENT_H

#include <QEvent>
#include <QString>

// Posted to the OxServer from any thread: an XML text to send to every client.
class OxBroadcastEvent : public QEvent
{
public:
    static constexpr QEvent::Type EventType = static_cast<QEvent::Type>(QEvent::User + 1);

    explicit OxBroadcastEvent(const QString& rText);
    ~OxBroadcastEvent() override;

    QString GetText() const;

private:
    QString Text;
};

#endif

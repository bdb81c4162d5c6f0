#ifndef OXMXRESOLVER_H
#define OXMXRESOLVER_H

#include <QObject>
#include <QString>
#include <QStringList>

class QDnsLookup;

// Finds the mail servers of a domain (DNS MX records, most preferred first).
// The mail client asks through this seam so that another finder can stand in
// for the DNS.
class OxMxResolver : public QObject
{
    Q_OBJECT

public:
    explicit OxMxResolver(QObject* pParent = nullptr);
    ~OxMxResolver() override;

    // Starts the look-up; ResultsReady follows, never from within this call.
    virtual void Lookup(const QString& rDomain);

signals:
    // The host names found, most preferred first; empty when none was found.
    void ResultsReady(const QStringList& rHosts);

private slots:
    void LookupFinished();

private:
    QDnsLookup* pLookup = nullptr;
};

#endif

/*
 * Runs one DNS MX query at a time through QDnsLookup and emits the exchange host names in Qt's
 * order; a failed lookup emits an empty list.
 */
#include "OxMxResolver.h"

#include <QDnsLookup>
#include <QDnsMailExchangeRecord>

OxMxResolver::OxMxResolver(QObject* pParent)
    : QObject(pParent)
{
}

OxMxResolver::~OxMxResolver() = default;

void OxMxResolver::Lookup(const QString& rDomain)
{
    // Deleting the earlier query means its finished signal can no longer reach LookupFinished.
    delete pLookup;
    pLookup = new QDnsLookup(QDnsLookup::MX, rDomain, this);
    connect(pLookup, &QDnsLookup::finished, this, &OxMxResolver::LookupFinished);
    pLookup->lookup();
}

void OxMxResolver::LookupFinished()
{
    QStringList hosts;
    if (pLookup && pLookup->error() == QDnsLookup::NoError) {
        // Qt hands the records over sorted by preference.
        const QList<QDnsMailExchangeRecord> records = pLookup->mailExchangeRecords();
        for (const QDnsMailExchangeRecord& record : records) {
            // Records without a host name are skipped.
            if (!record.exchange().isEmpty())
                hosts.append(record.exchange());
        }
    }
    emit ResultsReady(hosts);
}

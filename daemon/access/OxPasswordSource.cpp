/*
 * Builds a source from a peer address and a local user id, and derives the text keys it is filed
 * under: the address for a remote peer, "uid:N" for a local one, and the network and wide-network
 * keys from OxPeerNetwork. Of starts trust at administrator only.
 */
#include "OxPasswordSource.h"

#include "DaemonTranslation.h"
#include "OxPeerNetwork.h"

OxPasswordSource OxPasswordSource::Of(const QHostAddress& rPeer, qint64 iPeerUser)
{
    OxPasswordSource source;
    source.Address = rPeer;
    source.bLocal = rPeer.isLoopback();
    source.iUser = source.bLocal && iPeerUser >= 0 ? iPeerUser : -1;
    source.bTrusted = source.IsAdministrator();
    return source;
}

QString OxPasswordSource::Key() const
{
    if (!bLocal)
        return Address.toString();
    return iUser >= 0 ? QStringLiteral("uid:%1").arg(iUser) : QStringLiteral("uid:?");
}

QString OxPasswordSource::NetworkKey() const
{
    if (bLocal)
        return {};
    return QStringLiteral("net:") + OxPeerNetwork::NetworkOf(Address).toString();
}

QString OxPasswordSource::ShareKey() const
{
    return bLocal ? Key() : QStringLiteral("wide:") + DescribeShare();
}

QString OxPasswordSource::DescribeShare() const
{
    if (bLocal)
        return Describe();
    const QPair<QHostAddress, int> wide = OxPeerNetwork::WideNetworkOf(Address);
    return wide.first.toString() + QLatin1Char('/') + QString::number(wide.second);
}

QString OxPasswordSource::Describe() const
{
    if (!bLocal)
        return Address.toString();
    if (iUser < 0)
        return DaemonTr("%1 (a user of this computer not known)").arg(Address.toString());
    return DaemonTr("%1 (user %2 of this computer)").arg(Address.toString(), QString::number(iUser));
}

bool OxPasswordSource::IsTrustableKey(const QString& rKey)
{
    // Loopback addresses are refused, because a local source is keyed by its uid and never by its
    // address.
    if (!rKey.startsWith(QLatin1String("uid:")))
        return !QHostAddress(rKey).isNull() && !QHostAddress(rKey).isLoopback();
    bool bNumber = false;
    // "uid:?" fails to parse and "uid:-1" parses but is negative, so both are refused.
    return rKey.mid(4).toLongLong(&bNumber) >= 0 && bNumber;
}

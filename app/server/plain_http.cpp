#include "server/plain_http.h"

#include <QHostAddress>

namespace ruvo {

bool mayUsePlainHttp(const QString &host)
{
    QString h = host;
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A zone id ("::1%lo", "::1%25lo" as a URL writes it) picks an interface: that is no longer
    // the loopback literal, whatever QHostAddress makes of it.
    if (h.contains(u'%'))
        return false;
    QHostAddress address;
    if (!address.setAddress(h))
        return false;
    // An IPv4 address written inside IPv6 (::ffff:127.0.0.1) is this machine too.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return (v4 >> 24) == 127;
    return address == QHostAddress(QHostAddress::LocalHostIPv6);
}

} // namespace ruvo

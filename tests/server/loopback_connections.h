#pragma once
// Test-only: the system's table of IPv4 TCP connections (/proc/net/tcp), for tests that must know
// where bytes on loopback stand without waiting on the clock: a connection the kernel completed
// that its listener has not accepted yet, and bytes one side wrote that the other has not read.

#include <QFile>
#include <QList>
#include <QtEndian>

namespace ruvo::test {

struct LoopbackConnection {
    quint16 localPort = 0;
    quint16 remotePort = 0;
    bool established = false;
    qint64 unacknowledged = 0; // written, not yet acknowledged by the peer
    qint64 unread = 0;         // arrived, not yet read by the process that holds it
    quint64 inode = 0;         // 0: no process holds it (not accepted yet)
};

// The connections between 127.0.0.1 ports; empty when the table cannot be read.
inline QList<LoopbackConnection> loopbackConnections()
{
    QList<LoopbackConnection> out;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return out;
    // The table prints each address as the number it is in memory (network order).
    const QByteArray loopback =
        QByteArray::number(qToBigEndian<quint32>(0x7F000001), 16).rightJustified(8, '0').toUpper();
    table.readLine(); // the heading
    while (!table.atEnd()) {
        const QList<QByteArray> f = table.readLine().simplified().split(' ');
        if (f.size() < 10)
            continue;
        const QList<QByteArray> local = f[1].split(':');
        const QList<QByteArray> remote = f[2].split(':');
        const QList<QByteArray> queues = f[4].split(':');
        if (local.size() != 2 || remote.size() != 2 || queues.size() != 2 || local[0] != loopback
            || remote[0] != loopback)
            continue;
        LoopbackConnection c;
        c.localPort = quint16(local[1].toUInt(nullptr, 16));
        c.remotePort = quint16(remote[1].toUInt(nullptr, 16));
        c.established = f[3] == "01";
        c.unacknowledged = queues[0].toLongLong(nullptr, 16);
        c.unread = queues[1].toLongLong(nullptr, 16);
        c.inode = f[9].toULongLong();
        out << c;
    }
    return out;
}

// A client's bytes wait in a connection to port that its listener has not accepted yet.
inline bool bytesWaitUnaccepted(quint16 port)
{
    for (const LoopbackConnection &c : loopbackConnections())
        if (c.localPort == port && c.established && c.inode == 0 && c.unread > 0)
            return true;
    return false;
}

// What the side at clientPort wrote to serverPort is all through: acknowledged and read by the
// server, or the server ended the connection and reads no more.
inline bool serverTookAll(quint16 clientPort, quint16 serverPort)
{
    bool acknowledged = false;
    bool read = true;
    for (const LoopbackConnection &c : loopbackConnections()) {
        if (c.localPort == clientPort && c.remotePort == serverPort)
            acknowledged = c.unacknowledged == 0;
        else if (c.localPort == serverPort && c.remotePort == clientPort && c.established)
            read = c.unread == 0;
    }
    return acknowledged && read;
}

} // namespace ruvo::test

#pragma once
// Test-only: a loopback TCP peer that accepts every connection, reads what arrives and never
// answers, and counts the connections its clients have not closed.

#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace ruvo::test {

class SilentServer : public QObject {
public:
    SilentServer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++accepted;
                m_open << s;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { received += s->readAll().size(); });
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    m_open.removeAll(s);
                    s->deleteLater();
                });
            }
        });
    }
    ~SilentServer() override
    {
        for (QTcpSocket *s : std::as_const(m_open))
            s->disconnect(this);
    }

    quint16 port() const { return m_server.serverPort(); }
    // Connections accepted and not yet closed by the client.
    int open() const { return int(m_open.size()); }
    int accepted = 0;
    qint64 received = 0; // bytes of requests read, from every connection

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_open;
};

} // namespace ruvo::test

#pragma once
// Plain HTTP and WebSocket clients for testing the test workspace over loopback, with no product
// code in between.

#include "base/json.h"
#include "server/loopback_connections.h"
#include "support/run_sync.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <memory>
#include <optional>

namespace ruvo::test {

struct Answer {
    int status = 0; // 0: no HTTP answer
    QByteArray body;
    QByteArray contentType;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool finished = false;

    json::Object json() const { return json::parseObject(body); }
    QString error_text() const { return json::str(json().at("error").as_string()); }
};

class HttpClient {
public:
    explicit HttpClient(QString origin) : m_origin(std::move(origin)) {}

    QString token;
    QString account;

    Answer send(const QByteArray &method, const QString &path, const std::optional<json::Object> &body = {},
                int timeoutMs = 15000, const QByteArray &contentType = "application/json", const QByteArray &raw = {})
    {
        QNetworkRequest request(QUrl(m_origin + path));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        if (!account.isEmpty())
            request.setRawHeader("X-Ruvo-Account", account.toUtf8());
        const QByteArray data = body ? json::toBytes(*body) : raw;
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, data);
        Answer a;
        waitUntil([reply] { return reply->isFinished(); }, timeoutMs);
        a.finished = reply->isFinished();
        if (!a.finished) {
            reply->abort();
            reply->deleteLater();
            return a;
        }
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        a.error = reply->error();
        reply->deleteLater();
        return a;
    }
    Answer get(const QString &path) { return send("GET", path); }
    Answer post(const QString &path, const json::Object &body = {}) { return send("POST", path, body); }
    Answer patch(const QString &path, const json::Object &body) { return send("PATCH", path, body); }
    Answer del(const QString &path) { return send("DELETE", path); }

    // Signs in with a password and keeps the token and account for later calls.
    Answer signIn(const QString &username, const QString &password)
    {
        json::Object body;
        body["username"] = json::value(username);
        body["password"] = json::value(password);
        body["supports_mfa"] = true;
        body["device_name"] = "Ruvo for Windows";
        const Answer a = send("POST", QStringLiteral("/api/login"), body);
        if (a.status == 200 && a.json().contains("token"))
            adopt(a.json());
        return a;
    }
    void adopt(const json::Object &session)
    {
        token = json::str(session.at("token").as_string());
        account = json::str(session.at("user").as_object().at("id").as_string());
    }

private:
    QString m_origin;
    QNetworkAccessManager m_nam;
};

// Writes raw bytes on a fresh connection (in pieces of that many bytes when piece > 0, each read
// by the server before the next goes) and reads until the server closes or goes quiet.
inline QByteArray rawExchange(quint16 port, const QByteArray &bytes, int piece = 0)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }))
        return {};
    s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray in;
    if (piece <= 0) {
        s.write(bytes);
    } else {
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            s.write(bytes.mid(at, piece));
            s.flush();
            if (!waitUntil(
                    [&] { return s.state() != QAbstractSocket::ConnectedState || serverTookAll(s.localPort(), port); }))
                return {};
            in += s.readAll();
        }
    }
    waitUntil(
        [&] {
            in += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        },
        1500);
    in += s.readAll();
    return in;
}

class SocketClient {
public:
    SocketClient()
    {
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString &t) { frames << t; });
        QObject::connect(&ws, &QWebSocket::connected, [this] { opened = true; });
        QObject::connect(&ws, &QWebSocket::disconnected, [this] { closed = true; });
        QObject::connect(&ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this](QAbstractSocket::SocketError) { failed = true; });
    }

    QWebSocket ws;
    QStringList frames;
    bool opened = false;
    bool closed = false;
    bool failed = false;

    // Opens and waits for the handshake; false when it was refused or timed out.
    bool open(const QUrl &url, int timeoutMs = 15000)
    {
        ws.open(url);
        waitUntil([this] { return opened || closed || failed; }, timeoutMs);
        return opened;
    }
    void sendJson(const json::Object &frame) { ws.sendTextMessage(json::toQString(frame)); }
    void subscribe(const QString &channelId)
    {
        json::Object f;
        f["type"] = "subscribe";
        f["channel_id"] = json::value(channelId);
        f["ack"] = true;
        sendJson(f);
    }
    // The first frame of that type from index `from` on, waiting for it.
    std::optional<json::Object> waitFor(const QString &type, int timeoutMs = 15000, qsizetype from = 0)
    {
        return waitWhere(
            type, [](const json::Object &) { return true; }, timeoutMs, from);
    }
    // The first frame of that type that the predicate accepts.
    template <typename Pred>
    std::optional<json::Object> waitWhere(const QString &type, Pred pred, int timeoutMs = 15000, qsizetype from = 0)
    {
        std::optional<json::Object> found;
        waitUntil(
            [&] {
                for (qsizetype i = from; i < frames.size(); ++i) {
                    const auto o = json::parseObject(frames[i].toUtf8());
                    if (json::str(o.at("type").as_string()) == type && pred(o)) {
                        found = o;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    QStringList typesReceived() const
    {
        QStringList out;
        for (const auto &f : frames)
            out << json::str(json::parseObject(f.toUtf8()).at("type").as_string());
        return out;
    }
};

} // namespace ruvo::test

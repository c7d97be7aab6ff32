#pragma once
// What tests use to bend the server: scripted answers for the next matching requests, and the
// record of every request that arrived.

#include "base/json.h"
#include "workspace/transport/http.h"

#include <QString>
#include <optional>

namespace ruvo::testing {

// A scripted answer. By default it replaces the workspace's own answer; with passThrough the
// workspace handles the request as usual (its state changes) and only the delay, drop or hang
// apply to the answer.
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    HeaderList headers;
    int delayMs = 0;
    // Close the connection instead of answering. QNetworkAccessManager silently resends a request
    // whose reused keep-alive connection closed unanswered, so script a drop kAlways (then clear
    // it) when the client must see the failure.
    bool drop = false;
    bool hang = false;        // never answer; the connection stays open
    bool passThrough = false; // the workspace's real answer

    static Reply json(int status, const json::Value &body);
    static Reply error(int status, const QString &message, const QString &code = {});
    static Reply raw(int status, const QByteArray &body, const QByteArray &contentType = "text/html");
    static Reply empty(int status); // no body at all
    static Reply dropped();
    static Reply hanging();
    static Reply real();

    Reply &after(int ms)
    {
        delayMs = ms;
        return *this;
    }
};

struct RecordedRequest {
    qint64 sequence = 0;
    QString method;
    QString path;  // percent-encoded as sent, without the query
    QString query; // as sent, without "?"
    HeaderList headers;
    QByteArray body;
    bool upgrade = false; // a WebSocket upgrade request

    QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
    // Decoded query value; nullopt when the item is absent.
    std::optional<QString> queryItem(const QString &name) const;
    // The body as a JSON object; throws json::ParseError when it is not one.
    json::Object json() const;
};

// Scripted answers in the order they were added; a script matches when its method equals the
// request's and its path pattern matches the raw path segment by segment ("*" matches one
// segment, a trailing "**" any rest).
class ScriptBook {
public:
    static constexpr int kAlways = -1;

    void add(const QString &method, const QString &pathPattern, const Reply &reply, int times);
    std::optional<Reply> take(const QString &method, const QString &path);
    void clear() { m_entries.clear(); }
    int pending() const;

    static bool matches(const QString &pattern, const QString &path);

private:
    struct Entry {
        QString method;
        QString pattern;
        Reply reply;
        int remaining;
    };
    QList<Entry> m_entries;
};

} // namespace ruvo::testing

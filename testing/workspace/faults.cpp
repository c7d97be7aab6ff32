/*
 * Builds scripted answers of different kinds and picks the one a request gets. Scripts wait in a
 * list in the order they were added. A lookup takes the first whose method and path fit, uses up
 * one of its counted turns, and gives nothing when none fits.
 */
#include "workspace/faults.h"

namespace ruvo::testing {

Reply Reply::json(int status, const json::Value &body)
{
    Reply r;
    r.status = status;
    r.body = json::toBytes(body);
    return r;
}

Reply Reply::error(int status, const QString &message, const QString &code)
{
    json::Object o;
    o["error"] = json::value(message);
    if (!code.isEmpty())
        o["code"] = json::value(code);
    return json(status, o);
}

Reply Reply::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

Reply Reply::empty(int status)
{
    Reply r;
    r.status = status;
    // With no content type, serializeResponse leaves that header out.
    r.contentType.clear();
    return r;
}

Reply Reply::dropped()
{
    Reply r;
    r.drop = true;
    return r;
}

Reply Reply::hanging()
{
    Reply r;
    r.hang = true;
    return r;
}

Reply Reply::real()
{
    Reply r;
    r.passThrough = true;
    return r;
}

std::optional<QString> RecordedRequest::queryItem(const QString &name) const { return testing::queryItem(query, name); }

json::Object RecordedRequest::json() const { return json::parseObject(body); }

void ScriptBook::add(const QString &method, const QString &pathPattern, const Reply &reply, int times)
{
    // Stored with zero turns, the entry would still be served once, because take() counts down
    // only after it has matched.
    if (times == 0)
        return;
    m_entries.append({method.toUpper(), pathPattern, reply, times});
}

std::optional<Reply> ScriptBook::take(const QString &method, const QString &path)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        Entry &e = m_entries[i];
        if (e.method != method.toUpper() || !matches(e.pattern, path))
            continue;
        // Copied first, because removeAt() destroys the entry that e refers to.
        Reply reply = e.reply;
        // With times 2, the first take leaves 1 and the second reaches 0 and removes the entry.
        // kAlways skips the countdown.
        if (e.remaining != kAlways && --e.remaining <= 0)
            m_entries.removeAt(i);
        return reply;
    }
    return std::nullopt;
}

int ScriptBook::pending() const { return int(m_entries.size()); }

bool ScriptBook::matches(const QString &pattern, const QString &path)
{
    const QStringList want = pattern.split(u'/');
    const QStringList have = path.split(u'/');
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i] == QLatin1String("**"))
            return true;
        if (i >= have.size())
            return false;
        if (want[i] != QLatin1String("*") && want[i] != have[i])
            return false;
    }
    // Refuses a path longer than its pattern, such as "/a/b" against "/a".
    return want.size() == have.size();
}

} // namespace ruvo::testing

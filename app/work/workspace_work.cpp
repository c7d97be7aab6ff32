/*
 * Loads one channel's access record, members, decisions, tasks and files, holds them for readers
 * and sends writes to the server. Both refreshes go through load(), which starts its GET requests
 * together, waits for them all, then either applies the answers in one go or sets an error. Each
 * load raises m_generation, so one that was overtaken, disposed or left behind by an account
 * change drops its answers. Writes go through write(), which leaves the held records alone;
 * review() follows its write with a full refresh. The permission checks refuse until an access
 * record is held.
 */
#include "work/workspace_work.h"

#include "base/api_exception.h"
#include "base/async.h"
#include "base/url_encoding.h"
#include "server/api.h"

#include <array>
#include <memory>

namespace ruvo {

QList<json::Object> workRecords(const json::Value *value)
{
    QList<json::Object> out;
    if (!value || value->is_null())
        return out;
    if (!value->is_array())
        throw json::ParseError("work records are not a list");
    for (const json::Value &v : value->as_array()) {
        if (v.is_object())
            out << json::Object(v.as_object());
    }
    return out;
}

QStringList workIds(const json::Value *value)
{
    QStringList out;
    if (!value || !value->is_array())
        return out;
    for (const json::Value &v : value->as_array()) {
        if (v.is_string())
            out << json::str(v.as_string());
    }
    return out;
}

namespace {

// The answers of one load: each arrives on its own; the first failure to arrive is the load's.
struct LoadAnswers {
    std::exception_ptr firstError;
};

// Records the failure and throws it on to whoever awaits the task. The first to arrive wins, not
// the first in request order: if tasks fails before workspace does, load() reports the tasks
// error. The shared pointer is taken by value, so the record lives as long as a request that may
// still write to it.
QCoro::Task<json::Object> noteFailure(std::shared_ptr<LoadAnswers> answers, QCoro::Task<json::Object> request)
{
    try {
        json::Object o = co_await std::move(request);
        co_return o;
    } catch (...) {
        if (!answers->firstError)
            answers->firstError = std::current_exception();
        throw;
    }
}

QCoro::Task<json::Object> refused()
{
    // An id that cannot be one path segment is refused before anything is sent.
    throw RuvoError(WorkspaceWorkData::kUnreachable);
    // Never reached, but it makes this function a coroutine: the throw above is kept in the task
    // instead of escaping from the call in load().
    co_return json::Object{};
}

const json::Value *member(const json::Object &o, std::string_view key) { return o.if_contains(key); }

} // namespace

WorkspaceWorkData::WorkspaceWorkData(RuvoApi &api, const Services &services, QString channelId, QObject *parent)
    : ChangeNotifier(parent), m_api(&api), m_services(services), m_channelId(std::move(channelId)),
      m_accountId(api.meId())
{}

WorkspaceWorkData::~WorkspaceWorkData() = default;

RuvoApi *WorkspaceWorkData::api() const { return m_api; }

// Also false once the api object is destroyed, because the QPointer is then null; callers may use
// m_api after a true answer.
bool WorkspaceWorkData::sameAccount() const { return m_api && m_api->meId() == m_accountId; }

std::optional<QString> WorkspaceWorkData::path(const QStringList &segments) const
{
    const std::optional<QString> channel = pathSegment(m_channelId);
    if (!channel)
        return std::nullopt;
    QString out = QStringLiteral("/api/channels/") + *channel;
    // One unusable segment voids the whole path. For channel "c1", the segments "decisions", "d1",
    // "review" give /api/channels/c1/decisions/d1/review.
    for (const QString &s : segments) {
        const std::optional<QString> seg = pathSegment(s);
        if (!seg)
            return std::nullopt;
        out += QLatin1Char('/') + *seg;
    }
    return out;
}

QCoro::Task<> WorkspaceWorkData::refresh() { return load(true); }

QCoro::Task<> WorkspaceWorkData::refreshWorkspace() { return load(false); }

QCoro::Task<> WorkspaceWorkData::load(bool everything)
{
    const quint64 generation = ++m_generation;
    if (m_disposed || !sameAccount())
        co_return;
    m_error.reset();
    // Loading is raised only while no access record is held, so a reload keeps showing the old
    // records without a loading state.
    if (!m_workspace)
        m_loading = true;
    notifyListeners();

    // Applied only while this is still the latest load of a live store of the same account.
    const Guard guard =
        Guard(this).also([this, generation] { return !m_disposed && m_generation == generation && sameAccount(); });
    RuvoApi &api = *m_api;
    auto answers = std::make_shared<LoadAnswers>();
    auto request = [&](const QString &name) -> QCoro::Task<json::Object> {
        const std::optional<QString> p = path({name});
        if (!p)
            return noteFailure(answers, refused());
        return noteFailure(answers, api.requestJson(QStringLiteral("GET"), *p));
    };
    // All requests are under way before the first answer is awaited.
    std::vector<QCoro::Task<Settled<json::Object>>> running;
    running.push_back(settle(request(QStringLiteral("workspace"))));
    if (everything) {
        for (const char *name : {"decisions", "tasks", "files"})
            running.push_back(settle(request(QString::fromLatin1(name))));
    }
    std::vector<Settled<json::Object>> settled;
    for (auto &task : running) {
        Settled<json::Object> s = co_await std::move(task);
        settled.push_back(std::move(s));
    }
    // A dropped load leaves every field as it is, m_loading included, and notifies nobody.
    if (!guard)
        co_return;

    if (answers->firstError) {
        try {
            std::rethrow_exception(answers->firstError);
        } catch (const ApiException &e) {
            m_error = e.message();
            // These statuses from any one of the requests mean the channel is out of reach, so the
            // held records go too. Another status, such as 500, sets only the error and keeps
            // them. A load of the access record alone leaves the three lists in place.
            if (e.status() == 401 || e.status() == 403 || e.status() == 404) {
                m_gone = true;
                m_workspace.reset();
                m_members.clear();
                if (everything) {
                    m_decisions.clear();
                    m_tasks.clear();
                    m_files.clear();
                }
            }
        } catch (...) {
            m_error = kUnreachable;
        }
    } else {
        // Everything is read before anything is applied, so a malformed answer keeps the old records.
        try {
            // No failure was noted, so every result has a value. The indexes follow the order the
            // requests were pushed: 0 workspace, 1 decisions, 2 tasks, 3 files; the last three
            // exist only when everything is loaded.
            const json::Object &access = *settled[0].value;
            QList<User> members;
            for (const json::Object &o : workRecords(member(access, "members")))
                members << User::fromJson(o);
            QList<json::Object> decisions, tasks, files;
            if (everything) {
                decisions = workRecords(member(*settled[1].value, "decisions"));
                tasks = workRecords(member(*settled[2].value, "tasks"));
                files = workRecords(member(*settled[3].value, "files"));
            }
            m_workspace = access;
            m_gone = false;
            m_members = members;
            if (everything) {
                m_decisions = decisions;
                m_tasks = tasks;
                m_files = files;
            }
        } catch (...) {
            m_error = kUnreachable;
        }
    }
    m_loading = false;
    notifyListeners();
}

QCoro::Task<json::Object> WorkspaceWorkData::write(QString method, QStringList segments,
                                                   std::optional<json::Object> body)
{
    if (!sameAccount())
        throw ApiException(401, kAccountChanged);
    const std::optional<QString> p = path(segments);
    if (!p)
        throw RuvoError(kUnreachable);
    QCoro::Task<json::Object> sending = m_api->requestJson(method, *p, std::move(body));
    // Nothing of this object is used after the wait, so no guard is needed here.
    json::Object answer = co_await std::move(sending);
    co_return answer;
}

QCoro::Task<> WorkspaceWorkData::review(json::Object decision, QString action, QString note)
{
    json::Object body;
    const json::Value *version = decision.if_contains("version");
    // The version the reviewer saw goes back with the action, as an explicit null when the
    // decision carries none.
    body["version"] = version ? *version : json::Value(nullptr);
    body["action"] = json::value(action);
    body["note"] = json::value(note);
    const Guard guard(this);
    QCoro::Task<json::Object> sending =
        write(QStringLiteral("POST"),
              {QStringLiteral("decisions"), json::textOrEmpty(decision, "id"), QStringLiteral("review")}, body);
    // A failed write throws here, before the reload, so the held records stay as they were.
    co_await std::move(sending);
    if (!guard)
        co_return;
    QCoro::Task<> reloading = refresh();
    co_await std::move(reloading);
}

bool WorkspaceWorkData::canManage() const { return m_workspace && json::flag(*m_workspace, "can_manage"); }

json::Object WorkspaceWorkData::channel() const
{
    if (!m_workspace)
        return {};
    const json::Value *c = m_workspace->if_contains("channel");
    return c && c->is_object() ? json::Object(c->as_object()) : json::Object{};
}

bool WorkspaceWorkData::isPrivate() const { return json::flag(channel(), "is_private"); }

bool WorkspaceWorkData::canDelete() const
{
    // sameAccount() comes before the api is read below, as it also rules out a null m_api. The
    // server's flag alone is not enough: the user must be an admin and the channel no direct
    // message.
    if (!m_workspace || !json::flag(*m_workspace, "can_delete") || !sameAccount())
        return false;
    return m_api->me() && m_api->me()->role() == QLatin1String("admin") && !json::flag(channel(), "is_dm");
}

bool WorkspaceWorkData::canReview(const json::Object &decision) const
{
    if (!m_workspace || !m_accountId)
        return false;
    // A decision without a status counts as pending, so its approver can still review it.
    QString status = json::textOrEmpty(decision, "status");
    if (status.isEmpty())
        status = QStringLiteral("pending");
    return json::textOrEmpty(decision, "approver_id") == *m_accountId && status == QLatin1String("pending");
}

bool WorkspaceWorkData::canEditDecision(const json::Object &decision) const
{
    if (!m_workspace)
        return false;
    if (canManage())
        return true;
    return m_accountId
           && (json::textOrEmpty(decision, "owner_id") == *m_accountId
               || json::textOrEmpty(decision, "created_by") == *m_accountId);
}

void WorkspaceWorkData::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // Together with the flag, this fails the guard of any load still waiting for answers.
    ++m_generation;
    disconnect(this, &ChangeNotifier::changed, nullptr, nullptr);
}

QCoro::Task<Message> fetchWorkMessage(RuvoApi &api, QString messageId)
{
    const std::optional<QString> id = pathSegment(messageId);
    if (!id)
        throw RuvoError(WorkspaceWorkData::kUnreachable);
    QCoro::Task<json::Object> fetching = api.requestJson(QStringLiteral("GET"), QStringLiteral("/api/messages/") + *id);
    const json::Object o = co_await std::move(fetching);
    co_return Message::fromJson(o);
}

} // namespace ruvo

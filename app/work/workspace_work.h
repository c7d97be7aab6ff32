#pragma once
// One channel's work as the server keeps it: the access record, its members, and the decisions,
// tasks and files as the server's JSON objects (key order kept). Writes go out first and the
// holder then reloads; nothing here is optimistic. Each holder makes its own and disposes it.

#include "base/json.h"
#include "base/notifier.h"
#include "platform/services.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QList>
#include <optional>

namespace ruvo {

class RuvoApi;

// The workbench's tabs; the index is the tab number.
enum class WorkSection { messages = 0, decisions = 1, tasks = 2, files = 3 };

// The elements of a list (or null) that are JSON objects, copied in order. Any other value is a
// malformed answer and throws json::ParseError.
QList<json::Object> workRecords(const json::Value *value);
// The texts of a list (or null), in order; anything else gives an empty list.
QStringList workIds(const json::Value *value);

class WorkspaceWorkData : public ChangeNotifier {
    Q_OBJECT
public:
    static inline const QString kUnreachable = QStringLiteral("Could not reach your workspace. Please try again.");
    static inline const QString kAccountChanged = QStringLiteral("Your account changed. Reopen this workspace.");

    // Remembers the signed-in account; starts no load. services: what the work's screens show
    // times by and share files through.
    WorkspaceWorkData(RuvoApi &api, const Services &services, QString channelId, QObject *parent = nullptr);
    ~WorkspaceWorkData() override;

    RuvoApi *api() const;
    const Services &services() const { return m_services; }
    const QString &channelId() const { return m_channelId; }
    const std::optional<QString> &accountId() const { return m_accountId; }
    const std::optional<json::Object> &workspace() const { return m_workspace; }
    const QList<json::Object> &decisions() const { return m_decisions; }
    const QList<json::Object> &tasks() const { return m_tasks; }
    const QList<json::Object> &files() const { return m_files; }
    const QList<User> &members() const { return m_members; }
    bool loading() const { return m_loading; }
    bool disposed() const { return m_disposed; }
    bool gone() const { return m_gone; }
    const std::optional<QString> &error() const { return m_error; }
    quint64 generation() const { return m_generation; }

    // Loads everything (or the access record alone); never fails: a failure lands in error/gone.
    QCoro::Task<> refresh();
    QCoro::Task<> refreshWorkspace();
    // Sends a review, then reloads. Throws ApiException.
    QCoro::Task<> review(json::Object decision, QString action, QString note);
    // Every write of a work record: the account check (401, nothing sent), then the request to
    // the channel's path with each segment encoded as one component. The answer is not read.
    QCoro::Task<json::Object> write(QString method, QStringList segments, std::optional<json::Object> body);

    // The path of a work call: the channel's, then each segment encoded; nullopt for an id that
    // cannot be a path segment.
    std::optional<QString> path(const QStringList &segments) const;

    bool canManage() const;
    bool isPrivate() const;
    json::Object channel() const;
    bool canDelete() const;
    bool canReview(const json::Object &decision) const;
    bool canEditDecision(const json::Object &decision) const;

    // Ends the store: running loads are dropped and nobody hears of anything afterwards.
    void dispose();

private:
    QCoro::Task<> load(bool everything);
    bool sameAccount() const;

    QPointer<RuvoApi> m_api;
    Services m_services;
    QString m_channelId;
    std::optional<QString> m_accountId;
    std::optional<json::Object> m_workspace;
    QList<json::Object> m_decisions;
    QList<json::Object> m_tasks;
    QList<json::Object> m_files;
    QList<User> m_members;
    bool m_loading = true;
    bool m_disposed = false;
    bool m_gone = false;
    std::optional<QString> m_error;
    quint64 m_generation = 0;
};

// A decision's source message: GET /api/messages/{id}. Throws ApiException (404: removed).
QCoro::Task<Message> fetchWorkMessage(RuvoApi &api, QString messageId);

} // namespace ruvo

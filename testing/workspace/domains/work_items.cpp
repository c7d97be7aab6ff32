/*
 * Keeps the decisions, tasks and file version chains of channels in memory and serves them over
 * HTTP. Each kind has a hash by id plus a list of ids that fixes the order of answers, and the add
 * methods fill both together. Reads go through workChannel, which checks access, and then through
 * the JSON builders. Edits also compare the version the client sent with the stored one, write the
 * record, and call changed so that the channel hears of it. Handlers validate a request into a
 * local record or copy where they can, so a refused request leaves the stored one as it was.
 */
#include "workspace/domains/work_items.h"

#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/people.h"
#include "workspace/domains/search.h"

#include <QRegularExpression>

namespace ruvo::testing {

namespace {

constexpr int kMaxLinks = 50;
constexpr int kWorkSearchLimit = 50;

// Duplicates go before the cut, so they don't use up places: 60 ids of which 15 are repeats come
// out as 45, while 60 different ids lose the last 10. The surplus is dropped without an error.
QStringList limited(QStringList list)
{
    list.removeDuplicates();
    return list.mid(0, kMaxLinks);
}

// A missing or empty value both mean "no time", and callers then clear what was set. Only text
// that can't be read as a time is refused with 400, so a typing error doesn't silently erase a
// date.
std::optional<qint64> timeOrNull(const ApiCall &c, const char *key)
{
    const std::optional<QString> text = c.optText(key);
    if (!text || text->isEmpty())
        return std::nullopt;
    const std::optional<qint64> us = parseTime(*text);
    if (!us)
        throw ApiError(400, QStringLiteral("\"%1\" must be a date and time.").arg(QLatin1String(key)));
    return us;
}

bool knownStatus(const QString &status, std::initializer_list<const char *> known)
{
    for (const char *k : known) {
        if (status == QLatin1String(k))
            return true;
    }
    return false;
}

} // namespace

// Files have no create route of their own: they enter through this signal, one addFile call for
// each attachment of a posted message.
WorkItemsDomain::WorkItemsDomain(WorkspaceState &state)
    : Domain(state), m_people(state.get<PeopleDomain>()), m_conversations(state.get<ConversationsDomain>())
{
    // A file shared in a channel joins its work as the start of a chain.
    connect(&m_conversations, &ConversationsDomain::messagePosted, this, [this](const MessageRec &m) {
        for (const QString &id : m.attachmentIds)
            addFile(id);
    });
}

// ---------------------------------------------------------------- records

QString WorkItemsDomain::addDecision(WorkItemDecisionRec d)
{
    // Only fields left empty or 0 are filled, so a caller can supply its own id, times and
    // history. The creation time has to be settled first, because the update time and the
    // "proposed" history entry are taken from it.
    if (d.id.isEmpty())
        d.id = m_state.newId(QStringLiteral("dec"));
    if (d.createdUs == 0)
        d.createdUs = m_state.stamp();
    if (d.updatedUs == 0)
        d.updatedUs = d.createdUs;
    if (d.history.isEmpty())
        d.history << WorkHistoryRec{d.createdBy, QStringLiteral("proposed"), d.createdUs, {}};
    // Adding a record under an id that exists replaces it but keeps its place in the order; a
    // second entry in the order list would make it appear twice in every answer.
    if (!m_decisions.contains(d.id))
        m_decisionOrder << d.id;
    m_decisions.insert(d.id, d);
    return d.id;
}

QString WorkItemsDomain::addTask(WorkItemTaskRec t)
{
    if (t.id.isEmpty())
        t.id = m_state.newId(QStringLiteral("task"));
    if (t.updatedUs == 0)
        t.updatedUs = m_state.stamp();
    if (!m_tasks.contains(t.id))
        m_taskOrder << t.id;
    m_tasks.insert(t.id, t);
    return t.id;
}

// A new file is the root of its own chain at version 1. An id that is already known is left alone,
// since inserting it again would reset its root and version and so tear it out of the chain it was
// linked into.
void WorkItemsDomain::addFile(const QString &attachmentId)
{
    const AttachmentRec *a = m_conversations.findAttachment(attachmentId);
    if (!a || m_files.contains(attachmentId))
        return;
    m_files.insert(attachmentId, WorkFileRec{attachmentId, a->channelId, attachmentId, 1});
    m_fileOrder << attachmentId;
}

// The pointer leads into the hash, so use it before the next insert, which may move the records;
// null means no such id.
const WorkItemDecisionRec *WorkItemsDomain::decision(const QString &id) const
{
    auto it = m_decisions.constFind(id);
    return it == m_decisions.constEnd() ? nullptr : &*it;
}

const WorkItemTaskRec *WorkItemsDomain::task(const QString &id) const
{
    auto it = m_tasks.constFind(id);
    return it == m_tasks.constEnd() ? nullptr : &*it;
}

// Returns copies in the order of adding, which the hash alone could not give.
QList<WorkItemDecisionRec> WorkItemsDomain::decisions() const
{
    QList<WorkItemDecisionRec> out;
    for (const QString &id : m_decisionOrder)
        out << m_decisions.value(id);
    return out;
}

QList<WorkItemTaskRec> WorkItemsDomain::tasks() const
{
    QList<WorkItemTaskRec> out;
    for (const QString &id : m_taskOrder)
        out << m_tasks.value(id);
    return out;
}

// Collects the files that share this root and sorts them by version, so the first id is the oldest
// and the last is the latest. With A as root, B linked to A and C linked to B, the versions are 1,
// 2 and 3 and the result is A, B, C. An id that is nobody's root gives an empty list, which
// callers must allow for before taking last(). The lookup isn't tested for a miss because addFile
// puts each id into the hash and the order list together.
QStringList WorkItemsDomain::chainOf(const QString &rootId) const
{
    QList<QPair<int, QString>> chain;
    for (const QString &id : m_fileOrder) {
        const auto it = m_files.constFind(id);
        if (it->rootId == rootId)
            chain << qMakePair(it->version, id);
    }
    std::stable_sort(chain.begin(), chain.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList ids;
    for (const auto &entry : chain)
        ids << entry.second;
    return ids;
}

// ---------------------------------------------------------------- rules

const ChannelRec &WorkItemsDomain::workChannel(const QString &viewerId, const QString &channelId) const
{
    const ChannelRec &c = m_conversations.accessibleChannel(viewerId, channelId);
    if (c.isDm)
        throw ApiError(404, QStringLiteral("Direct messages have no work items."));
    return c;
}

// A channel without an owner is managed by admins alone; the test for an empty owner keeps an
// empty user id from matching it.
bool WorkItemsDomain::canManage(const QString &userId, const ChannelRec &channel) const
{
    const UserRec *u = m_people.find(userId);
    return u && (u->role == QLatin1String("admin") || (!channel.ownerId.isEmpty() && channel.ownerId == userId));
}

// An id from another channel gets the same 404 as an unknown one. Access was checked for the
// channel in the path only, so without this comparison a member of one channel could change
// records of another. The result refers to the stored record, so assigning to it is the save.
WorkItemDecisionRec &WorkItemsDomain::editDecision(const QString &channelId, const QString &id)
{
    auto it = m_decisions.find(id);
    if (it == m_decisions.end() || it->channelId != channelId)
        throw ApiError(404, QStringLiteral("This decision no longer exists."));
    return *it;
}

WorkItemTaskRec &WorkItemsDomain::editTask(const QString &channelId, const QString &id)
{
    auto it = m_tasks.find(id);
    if (it == m_tasks.end() || it->channelId != channelId)
        throw ApiError(404, QStringLiteral("This task no longer exists."));
    return *it;
}

// Catches edits based on an old copy. If two people open a task at version 3, the first save makes
// it 4, and the second, still sending 3, gets 409 with "version_conflict" instead of overwriting
// the first. Leaving the version out is an error, not a way to skip the test.
void WorkItemsDomain::checkVersion(std::optional<qint64> sent, qint64 current, const QString &what) const
{
    if (!sent)
        throw ApiError(400, QStringLiteral("The request needs \"version\"."));
    if (*sent != current)
        throw ApiError(409, QStringLiteral("Someone else changed this %1. Reopen it to see the latest.").arg(what),
                       QStringLiteral("version_conflict"));
}

// An empty id passes only when allowEmpty is set, as for approvers and task owners; a decision
// must have an owner.
void WorkItemsDomain::checkMember(const ChannelRec &channel, const QString &userId, bool allowEmpty) const
{
    if (userId.isEmpty()) {
        if (allowEmpty)
            return;
        throw ApiError(400, QStringLiteral("Choose an owner."));
    }
    if (!m_conversations.canAccess(userId, channel))
        throw ApiError(400, QStringLiteral("Choose someone who is in this channel."));
}

// Call this after the write. The frame names the channel but carries no data, so whoever receives
// it has to fetch the state again, and a fetch made before the write would return the old one.
void WorkItemsDomain::changed(const QString &channelId)
{
    json::Object frame;
    frame["type"] = "workspace_changed";
    frame["channel_id"] = json::value(channelId);
    m_state.toChannel(channelId, frame);
}

// ---------------------------------------------------------------- wire form

json::Object WorkItemsDomain::workspace(const QString &viewerId, const QString &channelId) const
{
    const ChannelRec &c = workChannel(viewerId, channelId);
    json::Object channel;
    channel["name"] = json::value(c.name);
    channel["is_dm"] = c.isDm;
    channel["is_private"] = c.isPrivate;
    channel["owner_id"] = c.ownerId.isEmpty() ? json::Value(nullptr) : json::value(c.ownerId);
    channel["target_at"] = isoOrNull(targetUs(channelId));
    channel["version"] = c.version;
    json::Array members;
    // Member ids with no matching person are left out of the answer.
    for (const QString &id : c.members) {
        if (m_people.hasUser(id))
            members.push_back(m_people.user(id));
    }
    json::Object o;
    o["channel"] = channel;
    o["members"] = members;
    o["can_manage"] = canManage(viewerId, c);
    const UserRec *viewer = m_people.find(viewerId);
    // Deleting is reserved for admins, so a channel owner who isn't one gets can_manage true and
    // can_delete false.
    o["can_delete"] = viewer && viewer->role == QLatin1String("admin");
    return o;
}

json::Object WorkItemsDomain::decisionJson(const WorkItemDecisionRec &d) const
{
    json::Object o;
    o["id"] = json::value(d.id);
    o["title"] = json::value(d.title);
    o["body"] = json::value(d.body);
    o["status"] = json::value(d.status);
    o["owner_id"] = json::value(d.ownerId);
    o["approver_id"] = d.approverId.isEmpty() ? json::Value(nullptr) : json::value(d.approverId);
    o["created_by"] = json::value(d.createdBy);
    o["created_at"] = json::value(iso(d.createdUs));
    o["source_message_ids"] = textArray(d.sourceMessageIds);
    o["evidence_attachment_ids"] = textArray(d.evidenceIds);
    o["task_ids"] = textArray(d.taskIds);
    json::Array history;
    for (const WorkHistoryRec &h : d.history) {
        json::Object e;
        e["actor_id"] = json::value(h.actorId);
        e["action"] = json::value(h.action);
        e["at"] = json::value(iso(h.atUs));
        e["note"] = json::value(h.note);
        history.push_back(e);
    }
    o["history"] = history;
    o["version"] = d.version;
    return o;
}

json::Object WorkItemsDomain::taskJson(const WorkItemTaskRec &t) const
{
    json::Object o;
    o["id"] = json::value(t.id);
    o["title"] = json::value(t.title);
    o["owner_id"] = json::value(t.ownerId);
    o["status"] = json::value(t.status);
    o["due_at"] = isoOrNull(t.dueUs);
    o["created_by"] = json::value(t.createdBy);
    o["version"] = t.version;
    return o;
}

json::Object WorkItemsDomain::fileJson(const QString &viewerId, const WorkFileRec &f) const
{
    // The attachment may be gone while its chain entry remains. The fields below then fall back to
    // an empty name, a generic type and size 0, so the file still has a valid JSON form.
    const AttachmentRec *a = m_conversations.findAttachment(f.attachmentId);
    json::Object o;
    o["id"] = json::value(f.attachmentId);
    o["name"] = json::value(a ? a->name : QString());
    o["content_type"] = json::value(a ? a->contentType : QStringLiteral("application/octet-stream"));
    o["size"] = a ? a->size : 0;
    o["is_image"] = a && a->contentType.startsWith(QLatin1String("image/"));
    o["width"] = 0;
    o["height"] = 0;
    o["created_at"] = json::value(iso(a ? a->createdUs : 0));
    o["user_id"] = json::value(a ? a->uploaderId : QString());
    o["message_id"] = a && !a->messageId.isEmpty() ? json::value(a->messageId) : json::Value(nullptr);
    o["version"] = f.version;
    const QStringList chain = chainOf(f.rootId);
    o["is_latest"] = chain.isEmpty() || chain.last() == f.attachmentId;
    o["root_id"] = json::value(f.rootId);
    o["revision_ids"] = textArray(chain);
    const ChannelRec *c = m_conversations.findChannel(f.channelId);
    // This mirrors the permission test in linkRevision; change both together, or clients will
    // offer an action that is then refused.
    o["can_link_revision"] = (a && a->uploaderId == viewerId) || (c && canManage(viewerId, *c));
    return o;
}

json::Array WorkItemsDomain::decisionsJson(const QString &viewerId, const QString &channelId) const
{
    workChannel(viewerId, channelId);
    json::Array out;
    for (const QString &id : m_decisionOrder) {
        // In a const method QHash's operator[] returns a copy and never inserts; the reference
        // keeps that copy alive for the rest of the loop body.
        const WorkItemDecisionRec &d = m_decisions[id];
        if (d.channelId == channelId)
            out.push_back(decisionJson(d));
    }
    return out;
}

json::Array WorkItemsDomain::tasksJson(const QString &viewerId, const QString &channelId) const
{
    workChannel(viewerId, channelId);
    json::Array out;
    for (const QString &id : m_taskOrder) {
        const WorkItemTaskRec &t = m_tasks[id];
        if (t.channelId == channelId)
            out.push_back(taskJson(t));
    }
    return out;
}

json::Array WorkItemsDomain::filesJson(const QString &viewerId, const QString &channelId) const
{
    workChannel(viewerId, channelId);
    json::Array out;
    for (const QString &id : m_fileOrder) {
        const WorkFileRec &f = m_files[id];
        if (f.channelId == channelId)
            out.push_back(fileJson(viewerId, f));
    }
    return out;
}

// Every word must occur in the text, in whatever order and also inside longer words, so "plan
// budg" finds "budget plan". Query and text go through the same fold, without which they could not
// be compared. Channels the viewer can't read are skipped rather than refused, because one search
// spans all of them.
json::Object WorkItemsDomain::search(const QString &viewerId, const QString &query) const
{
    const QStringList words =
        SearchDomain::fold(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const auto matches = [&words](const QString &text) {
        const QString folded = SearchDomain::fold(text);
        return std::all_of(words.begin(), words.end(), [&](const QString &w) { return folded.contains(w); });
    };
    const auto readable = [this, &viewerId](const QString &channelId) {
        const ChannelRec *c = m_conversations.findChannel(channelId);
        return c && !c->isDm && m_conversations.canAccess(viewerId, *c);
    };
    // The limit counts for each list separately, so many decisions can't crowd out tasks or files.
    // The channel id is added here because the per-channel JSON forms don't carry it.
    const auto add = [](json::Array &list, json::Object item, const QString &channelId) {
        if (list.size() >= kWorkSearchLimit)
            return;
        item["channel_id"] = json::value(channelId);
        list.push_back(std::move(item));
    };
    json::Array decisions, tasks, files;
    // Without this test a blank query would match everything, since all_of is true for an empty
    // list of words.
    if (!words.isEmpty()) {
        for (const QString &id : m_decisionOrder) {
            const WorkItemDecisionRec &d = m_decisions[id];
            if (readable(d.channelId) && matches(d.title + QLatin1Char(' ') + d.body))
                add(decisions, decisionJson(d), d.channelId);
        }
        for (const QString &id : m_taskOrder) {
            const WorkItemTaskRec &t = m_tasks[id];
            if (readable(t.channelId) && matches(t.title))
                add(tasks, taskJson(t), t.channelId);
        }
        for (const QString &id : m_fileOrder) {
            const WorkFileRec &f = m_files[id];
            const AttachmentRec *a = m_conversations.findAttachment(id);
            const QStringList chain = chainOf(f.rootId);
            // Only the newest version of a file is offered, so a name that just an older version
            // had finds nothing.
            const bool latest = chain.isEmpty() || chain.last() == id;
            if (a && latest && readable(f.channelId) && matches(a->name))
                add(files, fileJson(viewerId, f), f.channelId);
        }
    }
    json::Object out;
    out["decisions"] = std::move(decisions);
    out["tasks"] = std::move(tasks);
    out["files"] = std::move(files);
    return out;
}

// ---------------------------------------------------------------- writes

void WorkItemsDomain::linkRevision(const QString &actorId, const QString &channelId, const QString &fileId,
                                   const QString &replacementId, std::optional<qint64> version)
{
    // The checks run from access to permission to freshness, and the two links are written only
    // once all have passed. For example, B is linked to A: B takes A's root and version 2. A later
    // link to A is refused because B is now the last of the chain; C has to be linked to B with
    // version 2, and becomes version 3 under root A.
    const ChannelRec &c = workChannel(actorId, channelId);
    auto it = m_files.find(fileId);
    if (it == m_files.end() || it->channelId != channelId)
        throw ApiError(404, QStringLiteral("This file is not shared in this channel."));
    const AttachmentRec *a = m_conversations.findAttachment(fileId);
    if (!((a && a->uploaderId == actorId) || canManage(actorId, c)))
        throw ApiError(403, QStringLiteral("Only who shared this file or a channel manager can add a version."));
    // The chain can't be empty here, because the file itself carries this root id.
    if (chainOf(it->rootId).last() != fileId)
        throw ApiError(409, QStringLiteral("A newer version of this file was shared. Reopen the file to see it."),
                       QStringLiteral("version_conflict"));
    checkVersion(version, it->version, QStringLiteral("file"));
    auto rep = m_files.find(replacementId);
    if (replacementId == fileId || rep == m_files.end() || rep->channelId != channelId)
        throw ApiError(400, QStringLiteral("Choose another file shared in this channel."));
    // The replacement must stand alone. If it were the root of a longer chain, moving it would
    // leave its later versions pointing at a root that is no longer in their chain. Refusing
    // linked files also rules out loops.
    if (rep->rootId != replacementId || chainOf(replacementId).size() > 1)
        throw ApiError(400, QStringLiteral("That file already belongs to another version chain."));
    rep->rootId = it->rootId;
    rep->version = it->version + 1;
    changed(channelId);
}

void WorkItemsDomain::addRoutes(ApiRouter &r)
{
    using A = ApiRouter;
    r.add("GET", "/api/channels/{}/workspace", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(workspace(c.userId, c.params[0])); });
    r.add("GET", "/api/channels/{}/decisions", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("decisions", decisionsJson(c.userId, c.params[0]))); });
    r.add("GET", "/api/channels/{}/tasks", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("tasks", tasksJson(c.userId, c.params[0]))); });
    r.add("GET", "/api/channels/{}/files", A::SignedIn,
          [this](ApiCall &c) { return jsonResponse(wrap("files", filesJson(c.userId, c.params[0]))); });
    r.add("GET", "/api/work/search", A::SignedIn, [this](ApiCall &c) {
        return jsonResponse(search(c.userId, c.query(QStringLiteral("q")).value_or(QString())));
    });
    r.add("GET", "/api/messages/{}", A::SignedIn, [this](ApiCall &c) {
        const MessageRec &m = m_conversations.accessibleMessage(c.userId, c.params[0]);
        return jsonResponse(m_conversations.messageJson(m));
    });

    r.add("PATCH", "/api/channels/{}/workspace", A::SignedIn, [this](ApiCall &c) {
        const QString channelId = c.params[0];
        const ChannelRec &ch = workChannel(c.userId, channelId);
        if (!canManage(c.userId, ch))
            throw ApiError(403, QStringLiteral("Only a channel manager can change its access."));
        checkVersion(c.integer("version"), ch.version, QStringLiteral("channel"));
        const bool makePrivate = c.flag("is_private");
        if (ch.isPrivate && !makePrivate)
            throw ApiError(400, QStringLiteral("A private channel stays private."));
        const QString ownerId = c.text("owner_id", false);
        // The owner is tested against the access people have now, before the new member list is
        // applied.
        checkMember(ch, ownerId, true);
        const std::optional<qint64> target = timeOrNull(c, "target_at");
        QStringList memberIds = ch.members;
        // The member list counts only when the channel is or becomes private. Otherwise memberIds
        // stays equal to the current members, and the loops below remove nobody.
        if (makePrivate) {
            memberIds = c.textList("member_ids");
            for (const QString &id : memberIds) {
                if (!m_people.hasUser(id))
                    throw ApiError(400, QStringLiteral("One of the chosen people is not in this workspace."));
            }
            // Whoever makes the change and the owner keep their access.
            if (!memberIds.contains(c.userId))
                memberIds << c.userId;
            if (!ownerId.isEmpty() && !memberIds.contains(ownerId))
                memberIds << ownerId;
        }
        // A copy is needed, because ch refers to the live channel and its members may change
        // during the calls below. Say A, B and C are members and A sends only D with no owner: the
        // list becomes D and A, so D is added and B and C are removed.
        const QStringList before = ch.members;
        m_conversations.setAccess(channelId, ownerId, makePrivate);
        for (const QString &id : memberIds)
            m_conversations.addMember(channelId, id);
        for (const QString &id : before) {
            if (!memberIds.contains(id))
                m_conversations.removeMember(channelId, id);
        }
        // The request describes the complete settings, so one without a target time removes the
        // target that was set.
        if (target)
            m_targets.insert(channelId, *target);
        else
            m_targets.remove(channelId);
        changed(channelId);
        return jsonResponse(workspace(c.userId, channelId));
    });

    // The keys of a proposal, checked against the channel.
    auto readProposal = [this](ApiCall &c, const ChannelRec &ch, WorkItemDecisionRec &d) {
        d.title = c.text("title").trimmed();
        if (d.title.isEmpty())
            throw ApiError(400, QStringLiteral("Give the decision a title."));
        d.body = c.text("body", false).trimmed();
        d.ownerId = c.text("owner_id", false);
        checkMember(ch, d.ownerId, false);
        d.approverId = c.text("approver_id", false);
        checkMember(ch, d.approverId, true);
        d.sourceMessageIds = limited(c.textList("source_message_ids"));
        d.evidenceIds = limited(c.textList("evidence_attachment_ids"));
        d.taskIds = limited(c.textList("task_ids"));
    };

    // The reader is captured by value because the handler runs long after addRoutes has returned
    // and its local variables are gone.
    r.add("POST", "/api/channels/{}/decisions", A::SignedIn, [this, readProposal](ApiCall &c) {
        const ChannelRec &ch = workChannel(c.userId, c.params[0]);
        WorkItemDecisionRec d;
        d.channelId = ch.id;
        d.createdBy = c.userId;
        readProposal(c, ch, d);
        const QString id = addDecision(d);
        changed(ch.id);
        // addDecision works on its own copy, so the id, times and first history entry exist only
        // in the stored record, and the answer is built from that.
        return jsonResponse(decisionJson(m_decisions[id]));
    });
    r.add("PATCH", "/api/channels/{}/decisions/{}", A::SignedIn, [this, readProposal](ApiCall &c) {
        const ChannelRec &ch = workChannel(c.userId, c.params[0]);
        WorkItemDecisionRec &d = editDecision(ch.id, c.params[1]);
        // Ownership is judged by the stored record, not by the owner named in the request, so
        // nobody gains the right to edit by naming themselves. Being the approver isn't enough.
        if (!(canManage(c.userId, ch) || d.ownerId == c.userId || d.createdBy == c.userId))
            throw ApiError(403,
                           QStringLiteral("Only its owner, its author or a channel manager can edit this decision."));
        checkVersion(c.integer("version"), d.version, QStringLiteral("decision"));
        // readProposal fills fields one by one and can throw halfway, so it works on a copy; the
        // stored decision changes only at the assignment below, once everything has been accepted.
        WorkItemDecisionRec next = d;
        readProposal(c, ch, next);
        // An edited decision needs a fresh review.
        next.status = QStringLiteral("pending");
        next.updatedUs = m_state.stamp();
        next.history << WorkHistoryRec{c.userId, QStringLiteral("updated"), next.updatedUs, {}};
        ++next.version;
        d = next;
        changed(ch.id);
        return jsonResponse(decisionJson(d));
    });
    r.add("POST", "/api/channels/{}/decisions/{}/review", A::SignedIn, [this](ApiCall &c) {
        const ChannelRec &ch = workChannel(c.userId, c.params[0]);
        WorkItemDecisionRec &d = editDecision(ch.id, c.params[1]);
        // Admins and channel managers get no exception: a decision without an approver can't be
        // reviewed until an edit names one.
        if (d.approverId.isEmpty() || d.approverId != c.userId)
            throw ApiError(403, QStringLiteral("Only the approver can review this decision."));
        checkVersion(c.integer("version"), d.version, QStringLiteral("decision"));
        if (d.status != QLatin1String("pending"))
            throw ApiError(409, QStringLiteral("This decision was already reviewed."));
        const QString action = c.text("action");
        // An unknown action throws before the status is touched. The new status also serves as the
        // action name in the history entry.
        if (action == QLatin1String("approve"))
            d.status = QStringLiteral("approved");
        else if (action == QLatin1String("request_changes"))
            d.status = QStringLiteral("changes_requested");
        else
            throw ApiError(400, QStringLiteral("Approve or request changes."));
        d.updatedUs = m_state.stamp();
        d.history << WorkHistoryRec{c.userId, d.status, d.updatedUs, c.text("note", false).trimmed()};
        ++d.version;
        changed(ch.id);
        return jsonResponse(decisionJson(d));
    });

    auto readTask = [this](ApiCall &c, const ChannelRec &ch, WorkItemTaskRec &t) {
        t.title = c.text("title").trimmed();
        if (t.title.isEmpty())
            throw ApiError(400, QStringLiteral("Give the task a title."));
        t.ownerId = c.text("owner_id", false);
        checkMember(ch, t.ownerId, true);
        t.status = c.text("status", false);
        if (t.status.isEmpty())
            t.status = QStringLiteral("todo");
        if (!knownStatus(t.status, {"todo", "in_progress", "done"}))
            throw ApiError(400, QStringLiteral("A task is to do, in progress or done."));
        t.dueUs = timeOrNull(c, "due_at");
    };
    r.add("POST", "/api/channels/{}/tasks", A::SignedIn, [this, readTask](ApiCall &c) {
        const ChannelRec &ch = workChannel(c.userId, c.params[0]);
        WorkItemTaskRec t;
        t.channelId = ch.id;
        t.createdBy = c.userId;
        readTask(c, ch, t);
        const QString id = addTask(t);
        changed(ch.id);
        return jsonResponse(taskJson(m_tasks[id]));
    });
    r.add("PATCH", "/api/channels/{}/tasks/{}", A::SignedIn, [this, readTask](ApiCall &c) {
        const ChannelRec &ch = workChannel(c.userId, c.params[0]);
        WorkItemTaskRec &t = editTask(ch.id, c.params[1]);
        // Whoever can open the channel may edit a task, without the owner or manager test that
        // decisions have; the version keeps two editors from overwriting each other.
        checkVersion(c.integer("version"), t.version, QStringLiteral("task"));
        WorkItemTaskRec next = t;
        readTask(c, ch, next);
        next.updatedUs = m_state.stamp();
        ++next.version;
        t = next;
        changed(ch.id);
        return jsonResponse(taskJson(t));
    });

    r.add("GET", "/api/channels/{}/files/{}/revisions", A::SignedIn, [this](ApiCall &c) {
        workChannel(c.userId, c.params[0]);
        auto it = m_files.constFind(c.params[1]);
        if (it == m_files.constEnd() || it->channelId != c.params[0])
            throw ApiError(404, QStringLiteral("This file is not shared in this channel."));
        json::Array files;
        // Any file of a chain can be asked for, since its root leads to all versions, oldest
        // first. Testing the channel of that one file is enough, because linkRevision joins only
        // files of the same channel.
        for (const QString &id : chainOf(it->rootId))
            files.push_back(fileJson(c.userId, m_files[id]));
        return jsonResponse(wrap("files", files));
    });
    r.add("POST", "/api/channels/{}/files/{}/revisions", A::SignedIn, [this](ApiCall &c) {
        // All checks are in linkRevision, which throws on refusal, so reaching the answer means
        // the link was made.
        linkRevision(c.userId, c.params[0], c.params[1], c.text("replacement_id"), c.integer("version"));
        json::Object o;
        o["ok"] = true;
        return jsonResponse(o);
    });
}

} // namespace ruvo::testing

/*
 * Builds the ordered rows of a search list from data already in memory, without asking the server.
 * Names are compared with the query after both went through searchKey, while messages and work
 * items are taken as found and filtered only by scope and known channel. workSearchResults turns a
 * raw answer into the work rows that workspaceSearchResults accepts. Rows come out as
 * conversations, people, messages, then work.
 */
#include "search/search_results.h"

#include "kit/text/diacritics.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace ruvo {

namespace {
// Caps the conversation rows under the everything scope; people, messages and work have no limit
// here.
constexpr int kConversationLimit = 20;

} // namespace

QString WorkspaceWorkSearchResult::id() const { return json::textOrEmpty(item, "id"); }

QString WorkspaceWorkSearchResult::title() const
{
    const QString t = json::textOrEmpty(item, "title");
    if (!t.isEmpty())
        return t;
    const QString n = json::textOrEmpty(item, "name");
    if (!n.isEmpty())
        return n;
    return QStringLiteral("Shared file");
}

// The labels double as scope values: workspaceSearchResults compares in.scope with them.
const QStringList &searchChipLabels()
{
    static const QStringList labels{search_text::everything, search_text::messages, search_text::people,
                                    search_text::decisions,  search_text::tasks,    search_text::files};
    return labels;
}

QString initialScopeLabel(WorkspaceSearchScope scope)
{
    switch (scope) {
    case WorkspaceSearchScope::messages:
        return search_text::messages;
    case WorkspaceSearchScope::people:
        return search_text::people;
    case WorkspaceSearchScope::decisions:
        return search_text::decisions;
    case WorkspaceSearchScope::tasks:
        return search_text::tasks;
    case WorkspaceSearchScope::files:
        return search_text::files;
    case WorkspaceSearchScope::everything:
    // Channels have no chip of their own, so this scope starts on everything.
    case WorkspaceSearchScope::channels:
        break;
    }
    return search_text::everything;
}

QString searchKey(const QString &text) { return foldDiacritics(text).toLower(); }

// Only the text is folded here, so the query must already be a searchKey: a raw "Ann" would never
// match, as the text is lowercase by then. An empty query matches everything.
bool searchMatches(const QString &text, const QString &foldedQuery)
{
    return foldedQuery.isEmpty() || searchKey(text).contains(foldedQuery);
}

QList<WorkspaceWorkSearchResult> workSearchResults(const json::Object &answer, const QList<Channel> &channels)
{
    // Points into channels, which must stay unchanged until the loops end.
    QHash<QString, const Channel *> byId;
    for (const Channel &c : channels)
        byId.insert(c.id(), &c);
    QList<WorkspaceWorkSearchResult> out;
    const std::pair<const char *, const char *> kinds[] = {
        {"decision", "decisions"}, {"task", "tasks"}, {"file", "files"}};
    for (const auto &[kind, plural] : kinds) {
        const json::Value *list = json::find(answer, plural);
        if (!list || !list->is_array())
            continue;
        for (const json::Value &v : list->get_array()) {
            if (!v.is_object())
                continue;
            const json::Object &item = v.get_object();
            const Channel *c = byId.value(json::textOrEmpty(item, "channel_id"));
            // A row needs its channel, so an item from a channel outside the list is dropped.
            if (!c)
                continue;
            out.append({*c, QString::fromLatin1(kind), item});
        }
    }
    return out;
}

QList<WorkspaceSearchPick> workspaceSearchResults(const SearchListInput &in)
{
    const QString q = searchKey(in.text.trimmed());
    QList<WorkspaceSearchPick> out;
    // This mode ignores the scope and the limit, and an empty query lists every channel that is
    // not a direct conversation.
    if (in.findChannel) {
        for (const Channel &c : in.channels)
            if (!c.isDm() && searchMatches(c.name(), q))
                out.append(WorkspaceSearchResult{c, std::nullopt});
        return out;
    }
    const bool everything = in.scope == search_text::everything;

    QSet<QString> shownDmPeers;
    if (everything) {
        int n = 0;
        for (const Channel &c : in.channels) {
            if (n >= kConversationLimit)
                break;
            const QString peer = c.peer() ? c.peer()->username() : QString();
            if (!searchMatches(c.label() + QLatin1Char(' ') + peer, q))
                continue;
            out.append(WorkspaceSearchResult{c, std::nullopt});
            // Recorded only for rows really appended: someone whose direct conversation fell
            // beyond the limit of 20 can still appear among the people.
            if (c.isDm() && c.peer())
                shownDmPeers.insert(c.peer()->id());
            ++n;
        }
    }

    if (everything || in.scope == search_text::people) {
        QHash<QString, const Channel *> dmWith;
        // Covers all direct conversations, matching or not; if a peer has several, the first in
        // the list wins.
        for (const Channel &c : in.channels)
            if (c.isDm() && c.peer() && !dmWith.contains(c.peer()->id()))
                dmWith.insert(c.peer()->id(), &c);
        struct Entry {
            QString key;
            const User *user;
        };
        QList<Entry> people;
        for (const User &u : in.people) {
            if (in.meId && u.id() == *in.meId)
                continue;
            if (!searchMatches(u.displayName() + QLatin1Char(' ') + u.username(), q))
                continue;
            if (everything && shownDmPeers.contains(u.id()))
                continue;
            people.append({u.shownName().toLower(), &u});
        }
        // Keys are lowercased but keep their diacritics, so "Émile" sorts after "Zoe". Equal names
        // keep their input order.
        std::stable_sort(people.begin(), people.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
        for (const Entry &e : people) {
            // Someone with an existing direct conversation gives a row for that conversation,
            // others a person row.
            if (const Channel *dm = dmWith.value(e.user->id()))
                out.append(WorkspaceSearchResult{*dm, std::nullopt});
            else
                out.append(WorkspacePersonResult{*e.user});
        }
    }

    if (everything || in.scope == search_text::messages) {
        QHash<QString, const Channel *> byId;
        for (const Channel &c : in.channels)
            byId.insert(c.id(), &c);
        // The text is not compared with the query again, and the input order is kept.
        for (const Message &m : in.messages)
            if (const Channel *c = byId.value(m.channelId()))
                out.append(WorkspaceSearchResult{*c, m});
    }

    // Links label to kind by spelling: kind "task" plus "s" passes when the lowercased scope is
    // "tasks". A renamed or translated label would silently lose its work rows.
    const QString plural = in.scope.toLower();
    for (const WorkspaceWorkSearchResult &w : in.work)
        if (everything || w.kind + QLatin1Char('s') == plural)
            out.append(w);
    return out;
}

} // namespace ruvo

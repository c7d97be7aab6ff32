/*
 * Answers questions about members by reading the server's JSON objects directly, without
 * converting them to a type of their own. The small predicates for suspension, admin role and
 * agent kind are the base on which counting, protection and arranging are built. Arranging and
 * searching both go through AdminMemberSearch::fold, so order and matches treat accents and case
 * alike. Search results are positions in the list last given to index, so index has to run again
 * whenever that list or a name in it changes.
 */
#include "admin/admin_members.h"

#include "kit/text/diacritics.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace ruvo {

namespace {

// stringOr(member, key) == value, without making the text: a page holds thousands of members.
bool textIs(const json::Object &member, std::string_view key, std::string_view value)
{
    const json::Value *v = json::find(member, key);
    if (v && v->is_string())
        return std::string_view(v->get_string()) == value;
    return json::stringOr(member, key).isEmpty() && value.empty(); // missing or null; other types fail
}

} // namespace

QString adminMemberName(const json::Object &member)
{
    const QString display = json::stringOr(member, "display_name").trimmed();
    return display.isEmpty() ? json::stringOr(member, "username") : display;
}

bool adminMemberSuspended(const json::Object &member)
{
    const json::Value *v = json::find(member, "suspended_at");
    // Any value but null counts, even an empty string; the time itself is not parsed.
    return v && !v->is_null();
}

bool adminMemberIsAdmin(const json::Object &member) { return textIs(member, "role", "admin"); }

bool adminMemberIsAgent(const json::Object &member) { return textIs(member, "kind", "agent"); }

int adminMemberOpenGuestChats(const json::Object &member)
{
    const json::Value *v = json::find(member, "open_guest_chats");
    // A fraction is cut, so 2.9 gives 2. The clamp then makes -3 into 0 and 5000000000 into
    // INT_MAX, so the narrowing to int cannot wrap.
    if (const std::optional<qint64> n = json::wholeNumber(v, json::Fractions::truncated))
        return int(std::clamp<qint64>(*n, 0, INT_MAX));
    // More than 64 bits hold is still many chats: turning guest links off still asks first.
    const std::optional<double> number = v ? json::asNumber(*v) : std::nullopt;
    // Reached when no 64-bit whole number could be had: 1e30 gives INT_MAX, while -1e30, a string
    // or a missing key gives 0.
    return number && *number > 0 ? INT_MAX : 0;
}

bool adminMemberHasGuestSwitch(const json::Object &member)
{
    const json::Value *links = json::find(member, "guest_links");
    const json::Value *kind = json::find(member, "kind");
    return links && links->is_bool() && !adminMemberSuspended(member) && (!kind || kind->is_null());
}

bool adminMemberProtected(const json::Object &member, const std::optional<QString> &meId, int activeAdmins)
{
    // Without a known own id nobody matches here, and only the last-admin rule protects.
    const bool you = meId && json::stringOr(member, "id") == *meId;
    // The count includes this member, so 1 means there is no other active admin. A suspended admin
    // is not in the count and gets no protection from it.
    return you || (!adminMemberSuspended(member) && adminMemberIsAdmin(member) && activeAdmins <= 1);
}

AdminMemberCounts adminMemberCounts(const QList<json::Object> &members)
{
    AdminMemberCounts c;
    for (const json::Object &m : members) {
        if (adminMemberSuspended(m)) {
            ++c.suspended;
        } else {
            ++c.active;
            // The bool adds 0 or 1. Suspended admins never reach this line, which is what
            // adminMemberProtected relies on.
            c.activeAdmins += adminMemberIsAdmin(m);
        }
    }
    return c;
}

QList<json::Object> arrangeAdminMembers(QList<json::Object> members, bool agentsOn)
{
    // Agents go before the keys are made, so that keys[i] belongs to members[i] from here on.
    if (agentsOn)
        members.removeIf([](const json::Object &m) { return adminMemberIsAgent(m); });
    // The order is found on the keys alone; each member then moves once.
    QStringList keys;
    keys.reserve(members.size());
    for (const json::Object &m : std::as_const(members))
        keys.append(AdminMemberSearch::fold(adminMemberName(m)));
    // Equal neighbours pass as sorted, so this shortcut gives the same list as the stable sort
    // below.
    if (std::is_sorted(keys.cbegin(), keys.cend()))
        return members;
    QList<qsizetype> order(members.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions, not members: keys carl, anna, bob give the order 1, 2, 0. Members with
    // equal keys stay in the order they came in.
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
    QList<json::Object> out;
    out.reserve(members.size());
    // Each position occurs once in the order, so no member is read after it was moved from.
    for (const qsizetype i : std::as_const(order))
        out.append(std::move(members[i]));
    return out;
}

QList<json::Object> mergeAdminMember(QList<json::Object> members, const QString &id, const json::Object &answer)
{
    for (json::Object &m : members) {
        if (json::stringOr(m, "id") != id)
            continue;
        // Keys missing from the answer keep their old value, but a null overwrites: an answer with
        // a null "suspended_at" makes the member active again.
        for (const auto &entry : answer)
            m[entry.key()] = entry.value();
        break;
    }
    return members;
}

QString AdminMemberSearch::fold(const QString &text)
{
    QString folded = text;
    // Accents are folded only where there are letters past ASCII.
    for (const QChar c : std::as_const(text)) {
        // The first character past ASCII folds the whole text at once, so the scan can stop.
        if (c.unicode() >= 0x80) {
            folded = foldDiacritics(text);
            break;
        }
    }
    // Most names are ASCII once folded: those are lower-cased here, the rest the full way.
    bool ascii = true;
    for (QChar &c : folded) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            c = QChar(u + (u'a' - u'A'));
        else if (u >= 0x80)
            ascii = false;
    }
    // Running toLower over letters already lowered above changes nothing, so the mixed case needs
    // no second copy of the original.
    return ascii ? folded : folded.toLower();
}

void AdminMemberSearch::index(const QList<json::Object> &members)
{
    m_keys.clear();
    m_keys.reserve(members.size());
    // The key at position i belongs to member i. With the name Ana Lima and the username alima it
    // is "ana lima alima", so either one can be found.
    for (const json::Object &m : members)
        m_keys.append(fold(adminMemberName(m) + QLatin1Char(' ') + json::stringOr(m, "username")));
}

QList<int> AdminMemberSearch::matching(const QString &query) const
{
    // Folded like the keys, or accents and capitals would never match. It is not trimmed: a space
    // typed at the end has to be found too.
    const QString q = fold(query);
    QList<int> out;
    out.reserve(m_keys.size());
    for (int i = 0; i < m_keys.size(); ++i) {
        if (q.isEmpty() || m_keys[i].contains(q))
            out.append(i);
    }
    return out;
}

} // namespace ruvo

#pragma once
// The admin page's member list, kept as the server's member objects: names, counts, protection,
// the search (accents and case ignored) and merging one member's answer into the list.

#include "base/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ruvo {

// "display_name" trimmed when not empty, else "username".
QString adminMemberName(const json::Object &member);
// "suspended_at" present and not null.
bool adminMemberSuspended(const json::Object &member);
bool adminMemberIsAdmin(const json::Object &member);
bool adminMemberIsAgent(const json::Object &member);
// "open_guest_chats" cut to a whole number; 0 when absent or not a number.
int adminMemberOpenGuestChats(const json::Object &member);
// The guest-link switch shows for a member whose "guest_links" is a boolean, who is not
// suspended and has no "kind".
bool adminMemberHasGuestSwitch(const json::Object &member);
// Your own account, and the last active admin, cannot be suspended.
bool adminMemberProtected(const json::Object &member, const std::optional<QString> &meId, int activeAdmins);

struct AdminMemberCounts {
    int active = 0;
    int suspended = 0;
    int activeAdmins = 0;
};
AdminMemberCounts adminMemberCounts(const QList<json::Object> &members);

// A loaded list: agents left out when the agents section manages them, then in folded,
// lower-cased name order.
QList<json::Object> arrangeAdminMembers(QList<json::Object> members, bool agentsOn);

// The same list with the member of that id overwritten key by key with the answer; an id that is
// not listed changes nothing. The order never changes.
QList<json::Object> mergeAdminMember(QList<json::Object> members, const QString &id, const json::Object &answer);

// Search keys made once per list, so a keystroke only compares.
class AdminMemberSearch {
public:
    void index(const QList<json::Object> &members);
    // Indexes of the members whose name + " " + user name holds the query, in list order.
    QList<int> matching(const QString &query) const;

    static QString fold(const QString &text);

private:
    QStringList m_keys;
};

} // namespace ruvo

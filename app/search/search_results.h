#pragma once
// What workspace search lists and hands its host: the scopes, the three kinds of result, and the
// list built on the device from the host's conversations, the loaded people and the server's
// message and work answers.

#include "base/json.h"
#include "server/api_models.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace ruvo {

enum class WorkspaceSearchScope { everything, messages, people, decisions, tasks, files, channels };

// A conversation, or a message found in it.
struct WorkspaceSearchResult {
    Channel channel;
    std::optional<Message> message;
};

// A person with whom no direct message exists among the searched conversations.
struct WorkspacePersonResult {
    User user;
};

// A decision, task or file of a conversation; item is the server's object of it.
struct WorkspaceWorkSearchResult {
    Channel channel;
    QString kind; // "decision", "task" or "file"
    json::Object item;

    QString id() const;
    // "title", else "name", else "Shared file".
    QString title() const;
};

using WorkspaceSearchPick = std::variant<WorkspaceSearchResult, WorkspacePersonResult, WorkspaceWorkSearchResult>;

namespace search_text {
inline const QString everything = QStringLiteral("Everything");
inline const QString messages = QStringLiteral("Messages");
inline const QString people = QStringLiteral("People");
inline const QString decisions = QStringLiteral("Decisions");
inline const QString tasks = QStringLiteral("Tasks");
inline const QString files = QStringLiteral("Files");
inline const QString peopleError = QStringLiteral("People search is unavailable. Try again in a moment.");
inline const QString messageError = QStringLiteral("Message search is unavailable. Try again in a moment.");
inline const QString workError = QStringLiteral("Decisions and files couldn\u2019t be searched. Try again.");
} // namespace search_text

// The six chip labels in their order.
const QStringList &searchChipLabels();
// The chip selected at start: "Everything" for everything and channels.
QString initialScopeLabel(WorkspaceSearchScope scope);

// Folded and lower-cased: how both sides of a match are compared.
QString searchKey(const QString &text);
// Whether text contains the (already folded) query; an empty query matches.
bool searchMatches(const QString &text, const QString &foldedQuery);

// Work answer lists, kinds in the order decision, task, file; items whose "channel_id" names
// none of channels are dropped.
QList<WorkspaceWorkSearchResult> workSearchResults(const json::Object &answer, const QList<Channel> &channels);

struct SearchListInput {
    QString text; // the field's text as typed
    bool findChannel = false;
    QString scope;
    QList<Channel> channels;
    QList<User> people;
    std::optional<QString> meId;
    QList<Message> messages;
    QList<WorkspaceWorkSearchResult> work;
};

// The result list in shown order.
QList<WorkspaceSearchPick> workspaceSearchResults(const SearchListInput &in);

} // namespace ruvo

#pragma once
// The shell's open-actions: every way of going somewhere in the signed-in screen ends here. An
// action checks what it must, records the result in the navigation model (ShellController) and
// lets the next build show it; it never builds a screen. What only a screen can do (the dialogs,
// the quick switcher, a snack bar) arrives as Screen hooks.

#include "inbox/inbox_targets.h"
#include "search/search_results.h"
#include "server/api_models.h"
#include "workspace/shell_types.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

class HomeShellState;
class Message;

// The values of the create-channel dialog and its rules.
class NewChannelForm {
public:
    QString name;

    bool isPrivate() const { return m_private; }
    bool outside() const { return m_outside; }
    const QList<QString> &chosen() const { return m_chosen; }
    bool isChosen(const QString &userId) const { return m_chosen.contains(userId); }

    // Off also switches outside off.
    void setPrivate(bool on);
    // On also switches private on.
    void setOutside(bool on);
    void setChosen(const QString &userId, bool chosen);
    // The name without surrounding white space is not empty.
    bool canCreate() const;

    struct Result {
        QString name;           // trimmed
        bool isPrivate = false; // private or outside
        QStringList memberIds;  // as chosen, also when private went off afterwards
        bool outside = false;
    };
    std::optional<Result> result() const;

private:
    bool m_private = false;
    bool m_outside = false;
    QList<QString> m_chosen; // in the order chosen
};

// The people both dialogs offer: every member but the signed-in user and people from outside,
// in the server's order.
QList<User> dialogCandidates(const QList<User> &users, const QString &meId);

class ShellNavigation : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannelDeleted = QStringLiteral("This channel has been deleted.");
    static inline const QString kNoLongerAvailable =
        QStringLiteral("This conversation is no longer available to your account.");
    static inline const QString kOpenFailedPrefix = QStringLiteral("Couldn’t open conversation: ");
    // Shown in place of a failure that is not the server's, whose own text is not for people.
    static inline const QString kUnexpected = QStringLiteral("Something went wrong. Try again.");

    struct NewChannelAsk {
        QList<User> candidates;
        bool offerOutside = false; // shared channels on and this user may invite people from outside
    };

    struct Screen {
        std::function<QCoro::Task<std::optional<NewChannelForm::Result>>(NewChannelAsk)> askNewChannel;
        std::function<QCoro::Task<std::optional<User>>(QList<User> candidates)> askDirectMessage;
        std::function<QCoro::Task<std::optional<WorkspaceSearchPick>>(WorkspaceSearchScope)> askQuickSwitch;
        // A transient snack bar.
        std::function<void(QString)> snack;
        // Where the layout shows saved messages or people as a page of their own (the phone's
        // Chats stack, the classic layout), the screen shows it; none: the pane opens.
        std::function<bool(ShellPane)> showPanePage;
        // The people-outside sheet of a channel just made with outside on.
        std::function<void(const Channel &)> openPeopleOutside;
        // The keys go to the composer of a conversation just opened from the quick switcher.
        std::function<void(const QString &conversationId)> focusComposer;
        // A conversation just opened: narrow windows show it as a pushed route.
        std::function<void(const Channel &, std::shared_ptr<const Message> anchor, std::optional<InboxItemTarget> item,
                           std::shared_ptr<const WorkspaceWorkSearchResult> work)>
            pushConversation;
    };

    struct OpenArgs {
        std::shared_ptr<const Message> anchor;
        std::optional<InboxItemTarget> item;
        std::optional<ShellPane> via;
        std::shared_ptr<const WorkspaceWorkSearchResult> work;
    };

    explicit ShellNavigation(HomeShellState *state, QObject *parent = nullptr);

    void setScreen(Screen screen) { m_screen = std::move(screen); }

    QCoro::Task<> openConversation(Channel channel, OpenArgs args = {});
    void onInboxTarget(const InboxTarget &target);
    QCoro::Task<> openUnlistedItem(InboxItemTarget item);
    QCoro::Task<> openResult(WorkspaceSearchResult result, std::optional<ShellPane> via = std::nullopt);
    QCoro::Task<> openPicked(std::optional<WorkspaceSearchPick> pick);
    QCoro::Task<> quickSwitcher(WorkspaceSearchScope scope = WorkspaceSearchScope::everything);
    QCoro::Task<> browseChannels() { return quickSwitcher(WorkspaceSearchScope::channels); }
    QCoro::Task<> createChannel();
    QCoro::Task<> startDM();

    void openHome();
    void openPeople();
    void openSaved();
    void openCalendar();

    // The inbox item to keep with a conversation, or none (clear desk, needs-you on with its
    // first snapshot, a row key, the same conversation).
    std::optional<InboxItemTarget> conversationItem(const std::optional<InboxItemTarget> &item,
                                                    const QString &conversationId) const;

    // The text a failure shows: the server's message, or the product's own sentence.
    static QString failureText(std::exception_ptr error);

private:
    HomeShellState *m_state;
    Screen m_screen;
    std::optional<QString> m_lastOpened; // the conversation the last open-action opened
};

} // namespace ruvo

#pragma once
// The reaction and action menu of a message: a strip of six reactions and, unless only reactions
// were asked for, the actions the message offers. A popup at the pointer in a window 760 px wide
// or more, a bottom sheet below that. The choice is an action's value or "react:" + the emoji.

#include "kit/ui/popup_menu.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>

namespace ruvo {

namespace platform {
class Clipboard;
} // namespace platform

// The six reactions, in the strip's order.
const QStringList &messageReactions();
inline const QString kReactPrefix = QStringLiteral("react:");

struct MessageAction {
    QString value;
    QString label;
    friend bool operator==(const MessageAction &, const MessageAction &) = default;
};

struct MessageMenuContext {
    std::optional<QString> meId; // the signed-in user's id
    bool isDm = false;
    // Whether the message can be shared out of the application.
    std::function<bool(const Message &)> canShare{};
};

// The actions message offers, in menu order.
QList<MessageAction> messageActions(const Message &message, const MessageMenuContext &context);
// The icon of an action (the delete bin for any value it does not know).
IconPainter messageActionIcon(const QString &value);

// Opens the menu over the window of context; completes with the choice, nullopt when dismissed
// (or when context stands in no window with a navigator).
QCoro::Task<std::optional<QString>> chooseMessageAction(QWidget *context, QList<MessageAction> actions,
                                                        std::optional<QPoint> globalPos, bool reactionsOnly);

// What the screen does with each choice; copy is done here, on the clipboard given.
struct MessageActionHandlers {
    platform::Clipboard *clipboard = nullptr;
    std::function<void(const Message &, const QString &emoji)> toggleReaction{};
    std::function<void(const Message &)> forward{};
    std::function<void(const Message &, std::optional<QPoint>)> share{};
    std::function<void(const Message &)> save{};
    std::function<void(const Message &)> decision{};
    std::function<void(const Message &)> reply{};
    std::function<void(const Message &)> edit{};
    std::function<void(const Message &)> remove{};
};

inline const QString kMessageCopied = QStringLiteral("Message copied");
inline const QString kCopyFailed = QStringLiteral("Couldn’t copy this message. Try selecting the text.");

// Copies the body as plain text to clipboard and says so in the window's snack bar; without a
// clipboard the copy fails.
void copyMessageText(QWidget *context, const Message &message, platform::Clipboard *clipboard);
// Runs a choice of the menu for message (a dismissed menu, nullopt, does nothing).
void runMessageChoice(QWidget *context, const Message &message, const std::optional<QString> &choice,
                      const MessageActionHandlers &handlers, std::optional<QPoint> position);

// Opens the menu for message and runs the choice while context still exists.
QCoro::Task<> pickReaction(QWidget *context, Message message, MessageMenuContext menu, MessageActionHandlers handlers,
                           std::optional<QPoint> position = std::nullopt, bool reactionsOnly = false);

} // namespace ruvo

#pragma once
// The other features' screens an open conversation shows, built by the shell and handed to the
// conversation screen, which only places them: a channel's work around the history and its
// decision pane, the decision editor, a direct conversation's people page, the search over the
// conversation, the Later sheet, a guest chat's dialogs and the people outside a shared channel.
// A builder left out leaves its action doing nothing.

#include "conversation/ui/row_decorators.h"
#include "inbox/later_choices.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace ruvo {

class GuestLinkStore;
class SharedChannelsStore;

// What the conversation gives the work it places around its history.
struct ConversationWorkInputs {
    Channel channel{};
    // The conversation's messages with its composer, as the work's Messages tab: the work's cards
    // follow their source messages and its footer the newest messages.
    std::function<QWidget *(QWidget *parent, RowDecorator cards, QWidget *footer)> history{};
    std::function<void(const Message &source)> openSource{};
    std::function<void()> activity{};
    // A decision opens in the conversation's right pane; none: the work shows it itself.
    std::function<void(const QString &decisionId)> openDecision{};
    // The cards' answers changed: the rows are laid out again.
    std::function<void()> cardsChanged{};
    // The footer shows other cards: the history measures it again at once.
    std::function<void()> footerChanged{};
};

// The work the shell built for a channel, and what the conversation may ask of it.
struct ConversationWork {
    QWidget *widget = nullptr;
    std::function<void()> refresh{};
    std::function<void()> showMembers{};
    std::function<void()> startReview{};
    std::function<void(const Message &source)> proposeDecision{};
    // The decision beside the conversation; none while the work's data is not there.
    std::function<QWidget *(const QString &decisionId, std::function<void()> close, QWidget *parent)> decisionPane{};
};

struct ConversationPanes {
    // A channel's work (a direct message has none).
    std::function<ConversationWork(ConversationWorkInputs inputs, QWidget *parent)> work{};
    // The decision editor on a message where no work is shown.
    std::function<QCoro::Task<bool>(QWidget *context, Channel channel, Message source)> proposeDecision{};
    // A direct conversation's people, as the page pushed over context.
    std::function<QWidget *(const Channel &channel, const QWidget *context)> people{};
    // The workspace search over the conversation alone; the message picked, if any.
    std::function<QCoro::Task<std::optional<Message>>(QWidget *context, Channel channel)> search{};
    // The Later sheet of an inbox item.
    std::function<QCoro::Task<std::optional<LaterAnswer>>(QWidget *context, QDateTime now)> later{};
    // A guest chat's new link and its end (true when it was ended).
    std::function<QCoro::Task<bool>(QWidget *context, Channel chat, std::shared_ptr<GuestLinkStore> store)>
        newGuestLink{};
    std::function<QCoro::Task<bool>(QWidget *context, Channel chat, std::shared_ptr<GuestLinkStore> store)>
        endGuestChat{};
    // The people outside a shared channel; deleted runs when the channel went with them.
    std::function<QCoro::Task<>(QWidget *context, Channel channel, std::function<void()> deleted,
                                std::shared_ptr<SharedChannelsStore> store)>
        peopleOutside{};
};

} // namespace ruvo

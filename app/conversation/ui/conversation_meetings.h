#pragma once
// What an open conversation shows of its meetings, given by the shell where the workspace has
// them: the chip slot under the header, the schedule action and the card after a meeting message.

#include "conversation/ui/row_decorators.h"
#include "server/api_models.h"

#include <functional>

class QWidget;

namespace ruvo {

struct ConversationMeetings {
    // The strip under the header; made once per screen.
    std::function<QWidget *(const Channel &, double gutter, QWidget *parent)> chipSlot{};
    // Whether the header offers "Schedule a meeting" here, and what it does.
    std::function<bool(const Channel &)> canSchedule{};
    std::function<void(QWidget *context, const Channel &)> schedule{};
    // The card after a "meeting" message, and whether cards show at all now (meetings enabled):
    // the history asks every message again only when that changes.
    RowDecorator card{};
    std::function<bool()> cardsShown{};
    // The reminder banners over the main column of a compact screen (a phone's), where the
    // window's own banners are covered.
    std::function<QWidget *(QWidget *column)> reminders{};
};

} // namespace ruvo

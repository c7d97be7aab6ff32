#pragma once
// History a conversation already read, handed to the next screen of the same conversation: the
// window changing layout makes a new screen, which would otherwise read the history again (and,
// offline, show none). A screen that closes leaves what it loaded for a moment; a screen that
// opens takes it from another open screen of that conversation, or from one that just closed.
// One per session (it lives with the api).

#include "server/api_models.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <optional>

namespace ruvo {

class ConversationEngine;
class RuvoApi;

struct LoadedHistory {
    QString channelId;
    QList<Message> messages;
    bool hasOlder = false;
    std::optional<int> newIndex;
};

class HistoryHandOver : public QObject {
    Q_OBJECT
public:
    // How long what a closed screen loaded waits for the next one.
    static constexpr qint64 kWaitUs = 2'000'000;

    static HistoryHandOver &of(RuvoApi &api);

    void opened(ConversationEngine *engine);
    // The engine closes, leaving what it loaded (if anything) at the time given.
    void closed(ConversationEngine *engine, std::optional<LoadedHistory> left, qint64 nowUs);
    // What another screen of the conversation holds or left less than kWaitUs ago.
    std::optional<LoadedHistory> take(const QString &channelId, const ConversationEngine *taker, qint64 nowUs);

private:
    explicit HistoryHandOver(QObject *parent) : QObject(parent) {}

    QList<QPointer<ConversationEngine>> m_open;
    std::optional<LoadedHistory> m_left;
    qint64 m_leftUs = 0;
};

} // namespace ruvo

#pragma once
// The home page of the classic layout: a greeting by the local time of day, how many
// conversations wait, ways to start one, and up to six conversations to pick up. Everything
// comes from its arguments; every action goes back to the shell.

#include "kit/theme/tokens.h"
#include "server/api_models.h"

#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ruvo {

class Clock;
class ClassicConversationTile;

struct ClassicOverviewArgs {
    using Action = std::function<void()>;
    std::optional<User> me;
    QList<Channel> channels;
    QSet<QString> onlineIds;
    std::function<void(const Channel &)> onOpenConversation;
    Action onCreateChannel;
    Action onNewMessage;
    Action onOpenGuide;
    Action onOpenAccount;
    const Clock *clock = nullptr;
};

class ClassicOverview : public QWidget {
    Q_OBJECT
public:
    explicit ClassicOverview(QWidget *parent = nullptr);
    void setArgs(ClassicOverviewArgs args);

    QString greetingText() const;
    QString summaryText() const;
    QString headingText() const;
    QList<ClassicConversationTile *> tiles() const;
    bool narrow() const { return m_narrow; }

protected:
    bool event(QEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    // Makes the page for the present width and text size; fill() then shows the arguments in it.
    void build();
    void fill();

    ClassicOverviewArgs m_args;
    RuvoTokens m_builtWith;
    bool m_narrow = false;
    bool m_large = false;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_greeting = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_none = nullptr;
    QWidget *m_lastLink = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QList<ClassicConversationTile *> m_tiles;
};

} // namespace ruvo

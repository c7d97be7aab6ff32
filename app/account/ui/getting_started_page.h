#pragma once
// A short guide to the workspace in three topics (chat, calls, account and alerts), with the
// workspace address to copy, what moved in the clear-desk layout, and the way to the
// notification set-up. The wording follows the navigation layout.

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

namespace platform {
class Clipboard;
}

class RuvoPage;

class GettingStartedPage : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString workspaceUrl;
        std::function<void()> onSetupNotifications;
        bool classicLayout = false;
        // Where "Copy address" puts the address; none: nothing is copied.
        platform::Clipboard *clipboard = nullptr;
    };

    explicit GettingStartedPage(Args args, QWidget *parent = nullptr);

    int topic() const { return m_topic; }
    void showTopic(int topic);
    QList<QPushButton *> topicChips() const { return m_chips; }
    // The shown topic's column.
    QWidget *steps() const { return m_steps; }
    RuvoPage *page() const { return m_page; }

    // The steps of a topic as (title, body), for the layout given.
    struct Step {
        QString number, title, body;
    };
    static QList<Step> stepsOf(int topic, bool classic);

private:
    QWidget *makeSteps(int topic);

    Args m_args;
    int m_topic = 0;
    RuvoPage *m_page = nullptr;
    QList<QPushButton *> m_chips;
    QVBoxLayout *m_column = nullptr;
    int m_stepsIndex = 0;
    QWidget *m_steps = nullptr;
};

} // namespace ruvo

#pragma once
// Around the signed-in shell's layout: presents each payload shared into the application, one at
// a time and after the screen is built, through the send-to sheet (or a notice when it expired or
// holds nothing), and serves the shell's conversation list to send-to sheets opened without one.

#include "base/clock.h"
#include "compose/sharing/share_in.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace ruvo {

class MessageOutbox;
class RuvoApi;

class ShareInListener : public QWidget {
    Q_OBJECT
public:
    struct Args {
        RuvoApi *api = nullptr;
        MessageOutbox *outbox = nullptr;
        // The shell's conversation list now.
        ChannelsSource channels{};
        // Opens a conversation in the shell.
        std::function<void(const Channel &)> openConversation{};
        ShareInbox *inbox = nullptr;
        const Clock *clock = nullptr;
    };

    // child: the shell's layout, shown unchanged.
    ShareInListener(Args args, QWidget *child, QWidget *parent = nullptr);
    ~ShareInListener() override;

    QWidget *child() const { return m_child; }
    bool isPresenting() const { return m_presenting; }

private:
    void schedule();
    QCoro::Task<> present();
    QCoro::Task<> notice(QString message, QString title);
    void endMark();

    Args m_args;
    ShareInbox *m_inbox;
    const Clock &m_clock;
    QWidget *m_child;
    ChannelsSourcePtr m_source;
    bool m_presenting = false;
    bool m_marked = false;
    bool m_scheduled = false;
    SharedPayloadPtr m_current;
};

} // namespace ruvo

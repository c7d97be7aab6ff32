#pragma once
// Files dragged from the desktop onto a conversation's row in a list: the row lights up while
// files hover over it and a drop opens the send-to sheet for that conversation.
//
// ConversationDropScope: what the shell provides around its conversation lists; it knows how to
//   send (its callback). Rows outside any scope take no drops.
// ConversationDropGate: put around a phone tab; rows take drops only while it is open and its
//   route is the current one.
// ConversationRowDrop: attached to one row widget (rows are pooled: the channel is set on bind).

#include "compose/sharing/send_to.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QWidget;

namespace ruvo {

class MessageOutbox;
class RuvoApi;
struct DroppedItem;

class ConversationDropScope : public QObject {
    Q_OBJECT
public:
    using OnDrop = std::function<QCoro::Task<>(Channel, AttachableFiles)>;

    // Provides itself to every widget inside host; ends with host.
    ConversationDropScope(QWidget *host, OnDrop onDrop);

    // The nearest scope above widget, or null.
    static ConversationDropScope *maybeOf(const QWidget *widget);
    QCoro::Task<> drop(Channel channel, AttachableFiles files);

private:
    OnDrop m_onDrop;
};

class ConversationDropGate : public QObject {
    Q_OBJECT
public:
    ConversationDropGate(QWidget *host, bool open);

    void setOpen(bool open);
    bool open() const { return m_open; }
    // Open and standing on the current route (or on none).
    bool flag() const;

    // The nearest gate's flag; true when no gate stands above widget.
    static bool isOpen(const QWidget *widget);

private:
    QPointer<QWidget> m_host;
    bool m_open;
};

class ConversationRowDrop : public QObject {
    Q_OBJECT
public:
    static inline const QString kHintPrefix = QStringLiteral("Drop files to send them to ");

    // The row drop attached to row, made on first use.
    static ConversationRowDrop *attach(QWidget *row);
    static ConversationRowDrop *of(const QWidget *row);

    void setChannel(const Channel &channel);
    const Channel &channel() const { return m_channel; }

    // Takes drops now: a scope above, not busy, the row's route current and its gate open.
    bool isEnabled() const;
    bool isHovering() const { return m_hovering; }
    bool isBusy() const { return m_busy; }
    bool isHighlighted() const;

    // A drop of these items (what a drop event hands on).
    QCoro::Task<> receive(QList<DroppedItem> items);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ConversationRowDrop(QWidget *row);
    bool routeIsCurrent() const;
    void setHovering(bool hovering);
    void syncHighlight();
    void tell(const QString &text) const;

    QWidget *m_row;
    QWidget *m_highlight;
    Channel m_channel;
    bool m_hovering = false;
    bool m_busy = false;
};

// The shell's sending of files dropped on a conversation: checks the files, opens the send-to
// sheet with that conversation as its only target and tells "Sent to …" afterwards.
QCoro::Task<std::optional<SendToResult>> sendDroppedFiles(QWidget *context, RuvoApi &api, Channel channel,
                                                          AttachableFiles files, MessageOutbox &outbox);

} // namespace ruvo

#pragma once
// What the outbox holds, on screen: a one-line strip near the top of the content, the page that
// lists every unsent message, and the pending messages at the end of a conversation or thread,
// each with its state, "Retry now" and remove. All follow the outbox's changes.

#include "compose/outbox.h"
#include "kit/theme/icons.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ruvo {

class EasedValue;
class ProfilePhotoSource;

enum class OutboxStatusMode { full, alertsOnly };

inline const QString kOutboxUpdateFailed = QStringLiteral("Couldn’t update your outbox. Your message is still saved.");
inline const QString kOutboxUnreadableExplanation =
    QStringLiteral("Ruvo can’t read the outbox saved on this device, so the messages in it can’t be sent. Setting it "
                   "aside keeps a copy on this device and starts an empty outbox.");
inline const QString kOutboxSetAside = QStringLiteral("Set aside and start empty");

struct OutboxStatusView {
    QString text{};
    bool alert = false;
    RuvoGlyph icon = RuvoGlyph::inbox;
    friend bool operator==(const OutboxStatusView &, const OutboxStatusView &) = default;
};

// The strip's text and look for the outbox's state, or nullopt when the strip is hidden.
std::optional<OutboxStatusView> outboxStatusView(const QList<PendingMessage> &items,
                                                 const std::optional<QString> &notice, bool needsSignIn,
                                                 bool interrupted, OutboxStatusMode mode);
// The state line's text of a pending message.
QString pendingStateText(const PendingMessage &item);

struct PendingFilter {
    QString conversationId{};
    std::optional<QString> parentId{}; // the thread root, none for the main conversation
    QSet<QString> hiddenIds{};         // client ids the list already shows
    bool allConversations = false;
};
// The items a pending list shows, in queue order.
QList<PendingMessage> pendingItems(const QList<PendingMessage> &items, const PendingFilter &filter);

// Who the pending rows are by.
struct OutboxViewer {
    ProfilePhotoSource *photos = nullptr;
    std::optional<QString> myUsername{};
};

class OutboxStatus : public QWidget {
    Q_OBJECT
public:
    OutboxStatus(MessageOutbox *outbox, OutboxStatusMode mode, OutboxViewer viewer = {}, QWidget *parent = nullptr);
    ~OutboxStatus() override;
    QString text() const;
    bool isAlert() const { return m_view && m_view->alert; }
    QPushButton *outboxButton() const { return m_button; }
    // Whether its owner places the strip at all; it still shows only when the outbox has something to say.
    void setPlaced(bool placed);
    // How far the colours stand towards the alert look (0 neutral, 1 alert); changes ease over 200 ms.
    qreal alertness() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
    QColor inkNow() const;

    QPointer<MessageOutbox> m_outbox;
    OutboxStatusMode m_mode;
    OutboxViewer m_viewer;
    ChangeNotifier::Listener m_listening;
    std::optional<OutboxStatusView> m_view;
    bool m_placed = true;
    QLabel *m_label;
    QPushButton *m_button;
    EasedValue *m_alert;
};

class PendingMessages : public QWidget {
    Q_OBJECT
public:
    struct Args {
        PendingFilter filter{};
        bool directStyle = false;
        std::optional<double> gutter{};
    };
    PendingMessages(MessageOutbox *outbox, Args args, OutboxViewer viewer = {}, QWidget *parent = nullptr);
    ~PendingMessages() override;

    void setHiddenIds(QSet<QString> ids);
    // The rows shown, by client id, in order.
    QStringList shownIds() const;

private:
    void refresh();

    QPointer<MessageOutbox> m_outbox;
    Args m_args;
    OutboxViewer m_viewer;
    ChangeNotifier::Listener m_listening;
    QVBoxLayout *m_column;
    QList<QWidget *> m_rows;
    QStringList m_rowKeys; // what each row was made from
};

// The page "Your outbox": every unsent message, labelled with its conversation.
QWidget *makeOutboxPage(MessageOutbox *outbox, OutboxViewer viewer, QWidget *parent);
// Pushes that page on the navigator `from` is in.
void openOutboxPage(QWidget *from, MessageOutbox *outbox, OutboxViewer viewer);

} // namespace ruvo

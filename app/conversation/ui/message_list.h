#pragma once
// The history of one conversation as a scrolling list: the beginning or the screen's leading
// control, the "New" and day dividers, join lines, message rows (grouped by author), what
// follows a message, the anchored group with its highlight and the screen's trailing column.
// Entry descriptions are remade only for the messages that change (a live message costs its row,
// its neighbour and a divider, whatever the history loaded); only the rows near the viewport are
// made, laid out and painted (VirtualColumn). With a centre message the list splits
// so history loaded above does not move what is shown.
//
// The list also keeps the view where the reader wants it (the end pin, the animated scroll to
// the end, the inbox anchor's fit); the screen reads nearEnd() and the pin after viewMoved().

#include "base/clock.h"
#include "base/guard.h"
#include "conversation/ui/end_pin.h"
#include "conversation/ui/message_entries.h"
#include "conversation/ui/message_row.h"
#include "kit/ui/virtual_column.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class QVariantAnimation;

namespace ruvo {

class ProfilePhotoSource;
class WorkspaceArrival;

struct MessageListInput {
    QList<Message> messages; // the loaded top-level history, oldest first
    QString label;           // channel name or the other person's name
    bool isDm = false;
    bool agentDm = false;
    std::optional<QString> myUsername;
    std::optional<QString> meId;
    std::optional<int> newIndex;
    std::optional<Message> centerMessage;
    std::optional<QString> anchorId;
    std::optional<QString> openThreadId;
    // Where in the viewport the lower part begins: 0.3 with an inbox anchor, else 0.
    double anchorFraction = 0;
    bool showThreads = true;
    // The messages reach the conversation's first one, so its beginning stands above them; a
    // history that could not be read shows nothing there.
    bool beginning = true;
    // The inbox item's kind, for fitting the anchor (approval and change requests keep their
    // bottom in view).
    QString anchorItemKind;
};

class MessageList : public QWidget, private VirtualRows {
    Q_OBJECT
public:
    struct Hooks {
        MessageRowCallbacks row{};
        // Whether the row of this message arrives now (asked once per message).
        std::function<bool(const QString &id)> claimArrival{};
        // What follows a message (a meeting card, a work decoration): whether there is one, and
        // a new widget for it.
        std::function<bool(const Message &message)> hasAfter{};
        std::function<QWidget *(const Message &message)> makeAfter{};
    };

    // Gutter: 16 px with the phone set of type roles, 24 otherwise.
    static double gutterFor(const QWidget *widget);

    MessageList(ProfilePhotoSource *photos, ConversationEndPin *pin, Hooks hooks, Clock &clock,
                QWidget *parent = nullptr);
    ~MessageList() override;

    // Shown first instead of the beginning divider ("Load earlier messages"), and last; owned.
    void setLeading(QWidget *leading);
    void setTrailing(QWidget *trailing);
    // What the trailing widget holds changed (the work's footer): measured now and the view laid
    // out again, so the end the pin keeps is the new one in the frame that shows it.
    void trailingChanged();

    // What a new input remakes: the entries of the messages that changed, the answers of hasAfter
    // kept for the rest; or every entry, asking hasAfter again (its answers changed).
    enum class Update { changed, all };
    // Takes the screen's state.
    void setInput(MessageListInput input, Update update = Update::changed);
    const MessageListInput &input() const { return m_input; }
    const MessageEntries &entries() const { return m_entries; }
    // Entries made since the list was, full builds and splices together: what its inputs cost.
    qint64 entriesMade() const { return m_entriesMade; }
    // Rows that rose into place on arrival since the list was, and whether a message's row is rising.
    int arrivalsPlayed() const { return m_arrivalsPlayed; }
    bool arriving(const QString &messageId) const { return m_arrivals.contains(messageId); }

    VirtualColumn *column() const { return m_column; }
    // The row showing a message (or its anchored group), when it is near the view.
    MessageRow *rowFor(const QString &messageId) const;

    // ---- keeping the view ----
    ConversationEndPin *endPin() const { return m_pin; }
    // Within 100 px of the end, or of where a scroll to the end stops for the newest message.
    bool nearEnd() const;
    // Raised by every programmatic scroll to the end and every pointer input.
    int scrollRequest() const { return m_scrollRequest; }
    // Scrolls to the end after the next frame: animated, or a jump that holds the pin. With
    // `newestInView`, only so far as the newest message (when the scroll ends) stays in view: a
    // footer taller than the room under it then stays partly below, and the pin lets go.
    void scrollToEndAfterLayout(bool animate, bool newestInView = false);
    // 200 ms to the end (a jump under reduced motion); when the list grew meanwhile and nothing
    // else scrolled, one jump to the new end follows.
    QCoro::Task<> scrollToEnd();
    // Fits the anchored group into view after the next frame, once per frame, while anchored.
    void fitAnchor();
    // A pointer press or wheel in the conversation: lets go of the anchor, raises scrollRequest.
    void pointerInput();

signals:
    // The offset or the extents changed: where the view is may have changed.
    void viewMoved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *createRow(int kind, QWidget *parent) override;
    void bindRow(QWidget *row, int index) override;
    void unbindRow(QWidget *row) override;
    int estimateHeight(int index, int width) const override;

    void bindMessage(MessageRow *row, const MessageEntry &entry);
    void startHighlight(const QString &anchorId);
    void runFit();
    static QCoro::Task<> animateToEnd(Guard guard, MessageList *self, int request);
    // Where a scroll to the end stops: the end, or less while the newest message (keep) would
    // leave the view.
    double endTarget() const;
    double endTargetFor(const QString &keep) const;
    // Jumps to the target and pins the view when that is the end.
    void settleAtEnd(double target);

    ProfilePhotoSource *m_photos;
    ConversationEndPin *m_pin;
    Hooks m_hooks;
    Clock &m_clock;
    VirtualColumn *m_column;
    QPointer<QWidget> m_leading, m_trailing;
    MessageListInput m_input;
    MessageEntryInput m_entryInput; // what m_entries were made from
    MessageEntries m_entries;
    qint64 m_entriesMade = 0;
    int m_scrollRequest = 0;
    // A scroll to the end waits for the next frame (and whether it glides, and the scroll request
    // it was last asked at); the request of the glide under way (-1: none).
    bool m_endScheduled = false;
    int m_endAskedAt = 0;
    bool m_endAnimated = true;
    bool m_endKeepsNewest = false;
    int m_glideRequest = -1;
    Generation m_scrolls;
    bool m_fitScheduled = false;
    // The anchor the view was last opened at.
    std::optional<QString> m_placedAnchor;
    static constexpr int kArrivalsAskedMax = 512;
    QSet<QString> m_arrivalsAsked;
    QHash<QString, QPointer<WorkspaceArrival>> m_arrivals;
    int m_arrivalsPlayed = 0;
    // The anchored group's highlight: which anchor, and its animation (one per anchor id).
    QString m_highlightId;
    QPointer<QVariantAnimation> m_highlight;
    double m_highlightOpacity = 0;
};

} // namespace ruvo

#pragma once
// A thread beside (or instead of) its conversation: a header, the parent message pinned on top
// (scrolling by itself, at most a share of the height), the replies with the thread's unsent
// replies under them, and the thread composer. The whole pane takes dropped files for the thread.

#include "conversation/ui/message_row.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ruvo {

class AttachmentDraftController;
class AttachmentDropZone;
class ProfilePhotoSource;

// The parent part's cap for a pane whose space below the header is H px: max(0.45 × H, 96).
double threadParentCap(double spaceBelowHeader);
// The parent part's height in a split h px high: nothing under 240 px, else at most
// min(cap, h − 120) and no more than it asks for.
int pinnedSplitParentHeight(int splitHeight, double cap, int preferred);

class ThreadPane : public QWidget {
    Q_OBJECT
public:
    struct Input {
        bool isDm = false;
        Message parent{};
        QList<Message> replies{};
        QString label{}; // "#" + name for a channel
        bool replacing = false;
        bool sending = false;
        std::optional<QString> myUsername{};
        std::optional<QString> meId{};
    };

    // composer and pending are the screen's (the thread composer, the unsent replies); owned.
    ThreadPane(ProfilePhotoSource *photos, MessageRowCallbacks callbacks, AttachmentDraftController *attachments,
               QWidget *composer, QWidget *pending, QWidget *parent = nullptr);
    ~ThreadPane() override;

    void setInput(Input input);
    const Input &input() const { return m_input; }

    MessageRow *parentRow() const { return m_parentRow; }
    QList<MessageRow *> replyRows() const { return m_replyRows; }
    QLabel *replyCount() const { return m_count; }
    QLabel *emptyLine() const { return m_empty; }
    QWidget *composer() const { return m_composer; }
    QWidget *parentPart() const;
    QWidget *replyPart() const;

signals:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    ProfilePhotoSource *m_photos;
    MessageRowCallbacks m_callbacks;
    Input m_input;
    QWidget *m_header;
    QAbstractButton *m_back;
    QAbstractButton *m_close;
    QLabel *m_title;
    QLabel *m_label;
    QScrollArea *m_parentScroll;
    QWidget *m_parentBox;
    MessageRow *m_parentRow;
    QLabel *m_count;
    QScrollArea *m_replyScroll;
    QWidget *m_replyBox;
    QVBoxLayout *m_replyLayout;
    QLabel *m_empty;
    QList<MessageRow *> m_replyRows;
    QWidget *m_pending;
    QWidget *m_composer;
    AttachmentDropZone *m_drop = nullptr;
    QWidget *m_content;
};

} // namespace ruvo

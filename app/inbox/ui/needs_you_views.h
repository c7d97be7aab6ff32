#pragma once
// The small views of the needs-you state in the tray: a row of the Done section with its Undo, the
// folding rows of Older, Later and Done, the task rows of today's plan and the link in their
// header, the toast that reports a move, the clear desk and the end cap. Each is rebuilt from the
// values the tray hands it.

#include "base/time.h"
#include "inbox/needs_you_moves.h"
#include "inbox/needs_you_records.h"
#include "inbox/ui/inbox_row_frame.h"
#include "inbox/ui/inbox_row_views.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

namespace ruvo {

class NeedsYouStore;
class RuvoMark;

// Sends an assistive-technology alert for w, so a screen reader reads it as it comes up.
void announceInbox(QWidget *w);

// A row of the Done section: who, why and when; tapping it opens the conversation, and while the
// server can take the done back it offers Undo.
class NeedsYouDoneRowView : public InboxRowFrame {
    Q_OBJECT
public:
    NeedsYouDoneRowView(const InboxMetrics &metrics, InboxOpen onOpen, QWidget *parent = nullptr);
    void setGroup(const NeedsYouGroup &group, NeedsYouStore *store, Timestamp now);
    const NeedsYouGroup &group() const { return m_group; }
    // "ann · #general", or "" without an actor and a channel name.
    static QString whoOf(const NeedsYouGroup &group);
    // The done reason, with " · " and the done time when there is one.
    static QString reasonLine(const NeedsYouGroup &group, Timestamp now);

private:
    InboxOpen m_onOpen;
    NeedsYouGroup m_group;
    NeedsYouStore *m_store = nullptr;
    Timestamp m_now;
};

// The Older fold (plain) and the Later and Done section headers (header style).
class NeedsYouFoldRow : public InboxRowFrame {
    Q_OBJECT
public:
    NeedsYouFoldRow(const InboxMetrics &metrics, std::function<void()> onToggle, QWidget *parent = nullptr);
    void set(const QString &title, std::optional<QString> detail, bool expanded, bool header);
    bool isExpanded() const { return m_expanded; }
    bool isHeader() const { return m_header; }
    const std::optional<QString> &detail() const { return m_detail; }
    // The group gap above a header; none above a plain fold.
    qreal topGap() const;

private:
    QString m_title;
    std::optional<QString> m_detail;
    bool m_expanded = false;
    bool m_header = false;
};

// A task of today's plan.
class NeedsYouTaskRowView : public InboxRowFrame {
    Q_OBJECT
public:
    NeedsYouTaskRowView(const InboxMetrics &metrics, std::function<void()> onTap, QWidget *parent = nullptr);
    void set(const QString &title, std::optional<QString> channel, const QString &due, bool overdue);
    bool isOverdue() const { return m_overdue; }
    QString meta() const;

private:
    std::function<void()> m_onTap;
    QString m_title;
    std::optional<QString> m_channel;
    QString m_due;
    bool m_overdue = false;
};

// "All my work · 3" at the end of a section header.
class NeedsYouHeaderLink : public QAbstractButton {
    Q_OBJECT
public:
    NeedsYouHeaderLink(const InboxMetrics &metrics, const QString &label, const QString &semanticsLabel,
                       QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    InboxMetrics m_metrics;
};

// The store's toast over the bottom of the tray: its text and, when it has one, Undo.
class NeedsYouToastView : public QWidget {
    Q_OBJECT
public:
    NeedsYouToastView(const InboxMetrics &metrics, QWidget *parent = nullptr);
    void setToast(const NeedsYouToast &toast, NeedsYouStore *store);
    const NeedsYouToast &toast() const { return m_toast; }
    InboxQuietAction *undoAction() const { return m_undo; }
    // Start and end padding of the content.
    qreal startPadding() const { return 12; }
    qreal endPadding() const { return m_toast.undo ? 4 : 12; }
    QSize sizeHint() const override;
    // Its height at a width (the text wraps).
    int heightFor(int width) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QRectF textRect() const;

    InboxMetrics m_metrics;
    NeedsYouToast m_toast;
    NeedsYouStore *m_store = nullptr;
    InboxQuietAction *m_undo = nullptr;
};

// "Desk clear." in place of the needs-you section when nothing waits.
class NeedsYouDeskClear : public QWidget {
    Q_OBJECT
public:
    NeedsYouDeskClear(const InboxMetrics &metrics, std::function<void()> onCatchUp, QWidget *parent = nullptr);
    void setCatchUpCount(int count);
    // Null at a count of 0.
    InboxQuietAction *catchUpAction() const { return m_count > 0 ? m_catchUp : nullptr; }
    static QString catchUpLabel(int count);
    static QString catchUpSpoken(int count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void place();

    InboxMetrics m_metrics;
    RuvoMark *m_mark = nullptr;
    InboxQuietAction *m_catchUp = nullptr;
    int m_count = 0;
};

// When the member was last here, at the end of the list.
class NeedsYouEndCap : public QWidget {
    Q_OBJECT
public:
    NeedsYouEndCap(const InboxMetrics &metrics, QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    InboxMetrics m_metrics;
    QString m_text;
};

} // namespace ruvo

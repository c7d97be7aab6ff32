#pragma once
// The inbox's building blocks: the density record, the interactive row frame and its small
// controls, and the headers, now line and caught-up state. Each paints from the tokens and the
// phone or desktop type set chosen by its metrics, never the ambient theme's type.

#include "inbox/inbox_targets.h"
#include "kit/theme/icons.h"
#include "kit/theme/tokens.h"
#include "kit/theme/type.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QMarginsF>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace ruvo {

class WorkspacePress;

struct InboxMetrics {
    bool phone = false;
    qreal headerHeight = 48;
    qreal statusRowHeight = 32;
    qreal directRowHeight = 36;
    qreal catchUpRowHeight = 56;
    qreal groupHeaderHeight = 28;
    qreal groupHeaderGap = 8;
    qreal nowLineHeight = 32;
    qreal rowInset = 8;
    qreal rowPadding = 8;
    qreal actionHeight = 28;
    qreal actionPadding = 6;

    static const InboxMetrics &desktop();
    static const InboxMetrics &phoneMetrics();
    static const InboxMetrics &of(InboxDensity density);
    const RuvoType &type() const { return phone ? RuvoType::phoneSet() : RuvoType::desktopSet(); }
};

struct InboxRowState {
    bool active = false; // hovered or focused
    QColor background;   // the frame's fill, or the canvas colour when unfilled
};

// A compact text button: "Retry", "Join", "Return", "Undo".
class InboxQuietAction : public QAbstractButton {
    Q_OBJECT
public:
    InboxQuietAction(const InboxMetrics &metrics, const QString &label, const QString &semanticsLabel,
                     QWidget *parent = nullptr);
    void setLabels(const QString &label, const QString &semanticsLabel);
    QSize sizeHint() const override;
    WorkspacePress *press() const { return m_press; }

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;
    // Rows move as soon as one is done or opened, so a double-click's second press may land on
    // another row or action than its first: it does nothing, as the first press has acted.
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }

private:
    InboxMetrics m_metrics;
    WorkspacePress *m_press = nullptr;
};

// A square glyph button with a tooltip.
class InboxIconButton : public QAbstractButton {
    Q_OBJECT
public:
    InboxIconButton(RuvoGlyph glyph, const QString &label, qreal iconSize = 18, qreal size = 28,
                    QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); } // as InboxQuietAction

private:
    RuvoGlyph m_glyph;
    qreal m_iconSize;
    qreal m_size;
};

// The row of every inbox list: hover, press, keyboard focus, selection, separator and an
// optional trailing action. The content is painted by the owner's painter from the row state.
class InboxRowFrame : public QAbstractButton {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter &, const QRectF &content, const InboxRowState &)>;

    explicit InboxRowFrame(const InboxMetrics &metrics, QWidget *parent = nullptr);

    const InboxMetrics &metrics() const { return m_metrics; }
    void setSemanticsLabel(const QString &label);
    void setContentPainter(Painter painter);
    void setMinHeight(qreal h);
    // Takes the action (nullptr removes it); it is a second keyboard stop after the row.
    void setAction(InboxQuietAction *action);
    InboxQuietAction *action() const { return m_action; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setPadding(std::optional<QMarginsF> padding);
    void setSeparator(InboxSeparator separator);
    void setRowTooltip(const QString &tooltip);

    InboxRowState rowState() const;
    bool isActive() const { return m_hovered || focusedWithin(); }
    bool focusedWithin() const;
    // The filled area, inset from the frame by rowInset.
    QRectF fillRect() const;
    std::optional<QColor> fill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); } // as InboxQuietAction
    bool eventFilter(QObject *watched, QEvent *e) override;
    void nextCheckState() override {}

private:
    void placeAction();
    QMarginsF contentPadding() const;

    InboxMetrics m_metrics;
    Painter m_painter;
    qreal m_minHeight = 32;
    InboxQuietAction *m_action = nullptr;
    bool m_selected = false;
    std::optional<QMarginsF> m_padding;
    InboxSeparator m_separator = InboxSeparator::none;
    bool m_hovered = false;
};

// "12", "99+".
QString inboxBadgeText(int count);
// The accent count pill; answers its width.
qreal paintInboxBadge(QPainter &p, const QPointF &leftCentre, const InboxMetrics &metrics, const RuvoTokens &tokens,
                      int count);
QSizeF inboxBadgeSize(const InboxMetrics &metrics, int count);
// The "#" tile of a channel.
void paintInboxHashTile(QPainter &p, const QRectF &box, const InboxMetrics &metrics, const RuvoTokens &tokens,
                        bool active);
// A glyph centred in box.
void paintInboxGlyph(QPainter &p, RuvoGlyph glyph, const QColor &color, const QRectF &box);

class InboxBadge : public QWidget {
    Q_OBJECT
public:
    InboxBadge(const InboxMetrics &metrics, int count, QWidget *parent = nullptr);
    QString text() const { return inboxBadgeText(m_count); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    InboxMetrics m_metrics;
    int m_count;
};

class InboxGroupHeader : public QWidget {
    Q_OBJECT
public:
    InboxGroupHeader(const InboxMetrics &metrics, const QString &title, std::optional<QString> detail = std::nullopt,
                     std::optional<int> count = std::nullopt, QWidget *parent = nullptr);
    void set(const QString &title, std::optional<QString> detail, std::optional<int> count);
    // A control at the end of the line (taken over; nullptr removes it).
    void setLink(QWidget *link);
    QWidget *link() const { return m_link; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void placeLink();

    InboxMetrics m_metrics;
    QString m_title;
    std::optional<QString> m_detail;
    std::optional<int> m_count;
    QWidget *m_link = nullptr;
};

class InboxNowLine : public QWidget {
    Q_OBJECT
public:
    InboxNowLine(const InboxMetrics &metrics, const QString &label, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    const QString &label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    InboxMetrics m_metrics;
    QString m_label;
};

class InboxEmptyState : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("You're caught up on messages.");
    static inline const QString kBody =
        QStringLiteral("Approvals, tasks and mentions stay in their conversations for now.");
    explicit InboxEmptyState(const InboxMetrics &metrics, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    InboxMetrics m_metrics;
};

// The "Inbox" title bar with its note and, on the desktop, the fold button.
class InboxHeader : public QWidget {
    Q_OBJECT
public:
    InboxHeader(const InboxMetrics &metrics, std::function<void()> onFold, QWidget *parent = nullptr);
    void setNote(std::optional<QString> note);
    const std::optional<QString> &note() const { return m_note; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    InboxMetrics m_metrics;
    std::optional<QString> m_note;
    InboxIconButton *m_fold = nullptr;
};

// A vertical list that scrolls without a frame, a horizontal bar or focus of its own, over the
// canvas its owner paints: the scroll area, the column in it and the column's layout.
struct InboxScrollColumn {
    QScrollArea *scroll;
    QWidget *column;
    QVBoxLayout *layout;
};
InboxScrollColumn makeInboxScrollColumn(QWidget *parent);

} // namespace ruvo

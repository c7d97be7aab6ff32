#pragma once
// Text with live links: a click opens the address with the system's handler, a right-click (or
// the menu key) opens a small menu to open or copy it, a touch held for 400 ms offers the same as
// a bottom sheet, and a mouse resting on a link for 500 ms shows a tip with the full address.

#include "base/clock.h"
#include "base/guard.h"
#include "kit/ui/message_text_layout.h"
#include "kit/ui/snack_bar.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

namespace ruvo {

namespace platform {
class UrlLauncher;
}

// Sanitises again and hands the address to the launcher; false on refusal, error or no launcher.
QCoro::Task<bool> openLink(QUrl uri, platform::UrlLauncher *launcher);

// What a view does with its links; shared by LinkText and by lists that paint their own rows.
// Notices go to the window's SnackBarHost, if there is one. Everything happens on the UI thread;
// nothing is shown once the view is gone.
class LinkActions : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds tipDelay{500};
    static constexpr std::chrono::milliseconds noticeDuration{4000};

    // timers: none takes the timers provided where the view stands.
    LinkActions(QWidget *view, Timers *timers);
    ~LinkActions() override;

    // The mouse entered a link at globalPos: the tip shows after 500 ms while it stays.
    void hover(const QUrl &url, QPoint globalPos);
    // The mouse left a link: hides the tip when it is this link's.
    void unhover(const QUrl &url);
    void hideTip();
    QWidget *tip() const;
    const QUrl &hovered() const { return m_hovered; }

    // The pop-up menu at a global position (right-click, menu key).
    void showMenu(const QUrl &url, QPoint globalPos);
    // The bottom sheet (touch hold).
    void showSheet(const QUrl &url);
    void open(const QUrl &url);
    void copy(const QUrl &url);

    // "Write email" for a mailto address, else "Open link".
    static QString openChoiceText(const QUrl &url);

private:
    void showTip(QUrl url, QPoint globalPos);
    // Hidden at once, deleted on the next turn: this may run while Qt walks the window's children.
    void hideTipWidget();
    void choose(const QUrl &url, const QString &choice);
    void notice(const QString &text);
    static QCoro::Task<> openAndReport(Guard guard, LinkActions *self, QUrl url);

    QPointer<QWidget> m_view;
    Timers *m_timers;
    Timer m_tipTimer;
    QUrl m_hovered;
    QPointer<QWidget> m_tip;
};

// One or more lines of spans with their links made live. Laid out once per width. A selectable
// text also lets the mouse select: a drag selects, a double click takes a word, Ctrl+C copies, and
// a right click inside the selection offers "Copy" and "Select all".
class LinkText : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds holdDelay{400};
    // A long text lays out its first this many characters at once and the rest after the coming
    // frames, a few milliseconds of each (shared by all texts); until it is all laid out its
    // height counts the rest by estimate.
    static constexpr qsizetype kFirstChars = 8'000;
    // A very long body (read a block at a time) starts with less: about a screen, so that a few
    // arriving at once, in lines only the full text engine lays out, cost the turn they arrive in
    // little more than what shows.
    static constexpr qsizetype kFirstLongChars = 3'000;
    // A very long body's first layout is heavy work (base/heavy_turn.h): one that starts while
    // other heavy work holds the turn (another body's first layout or a large frame's parse, in
    // this turn or the one before) lays out a few lines at once and the rest after the frames.
    static constexpr qsizetype kFirstLongCharsAfterOther = 300;
    // Very long bodies laid out from their start with a whole first slice so far (what tests count
    // turn by turn).
    static int longStarts();

    explicit LinkText(QList<InlineSpan> spans, QWidget *parent = nullptr);
    ~LinkText() override;

    void setSpans(QList<InlineSpan> spans);
    // The hover and hold waits run on the timers provided where the text stands unless others
    // are set (tests run them in virtual time).
    void setTimers(Timers &timers);

    const MessageTextLayout &textLayout() const;

    void setSelectable(bool selectable);
    bool isSelectable() const { return m_selectable; }
    bool hasSelection() const { return m_selectable && m_selAnchor != m_selCursor; }
    // Positions in the laid-out text (MessageTextLayout); equal when nothing is selected.
    std::pair<int, int> selection() const
    {
        return {std::min(m_selAnchor, m_selCursor), std::max(m_selAnchor, m_selCursor)};
    }
    QString selectedText() const;
    void select(int from, int to);
    void selectAll();
    void clearSelection();
    // Puts the selected text on the clipboard; false when there is none or the clipboard refused it.
    bool copySelection();
    LinkActions &linkActions() { return *m_actions; }
    int focusedLink() const { return m_focusLink; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The widest line when wrapped at width: the width the text needs, up to that width, without
    // laying a long text out on one endless line as sizeHint() does.
    double naturalWidthWithin(int width) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    LinkText(QList<MessageBlock> blocks, QWidget *parent);
    void setBlocks(QList<MessageBlock> blocks);
    // A long message body, read and laid out a slice at a time instead of parsed whole. Its
    // layouts are kept a while, so a row shown again, or another row with the same body, does
    // not lay it out again.
    void setLongBody(QString body, std::optional<QString> ownUsername);

    bool event(QEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    bool focusNextPrevChild(bool next) override;
    void hideEvent(QHideEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    const MessageTextLayout &layoutFor(double width) const;
    MessageTextLayout startLayout(double width) const;
    // Lays out the next slice of the layouts still partial, after the coming frame.
    void continueLayout() const;
    void restyle();
    void setHoverLink(int link, QPoint globalPos);
    void cancelHold();
    void showSelectionMenu(QPoint globalPos);
    bool selectionContains(QPointF point) const;

    QList<MessageBlock> m_blocks;
    MessageTextStyle m_style;
    mutable MessageTextLayout m_layouts[2]; // the current width and the last width asked about
    mutable MessageTextLayout m_natural;
    QString m_longBody; // instead of the blocks, when set
    std::optional<QString> m_longOwn;
    bool m_longLinks = false; // the long body may hold a link (told once: it is long)
    mutable bool m_continuing = false;
    Timers *m_timers;
    std::unique_ptr<LinkActions> m_actions;
    int m_hoverLink = -1;
    int m_pressLink = -1;
    int m_focusLink = -1;
    bool m_held = false;
    bool m_selectable = false;
    bool m_selecting = false; // a mouse drag is selecting
    int m_selAnchor = 0;
    int m_selCursor = 0;
    Timer m_holdTimer;
};

} // namespace ruvo

/*
 * Shows message text with links and turns mouse, touch and keyboard events into opening, copying,
 * hover tips, menus and text selection. LinkText holds the text, its layouts and the selection,
 * and hands link work to its LinkActions, which shows a LinkTip, LinkMenu or LinkSheet and runs
 * the picked answer through choose. Menu and sheet delete themselves on close and answer through a
 * callback, with an empty string when dismissed. Long bodies are laid out in pieces: startLayout
 * makes the first and continueLayout adds more after later frames, so the reported height can
 * change with no new text set.
 */
#include "kit/ui/link_text.h"

#include "base/async.h"
#include "base/guard.h"
#include "base/heavy_turn.h"
#include "platform/ui/clipboard.h"
#include "platform/url_launcher.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/scope.h"
#include "kit/ui/text_lines.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace ruvo {

namespace {

const QString kOpen = QStringLiteral("open");
const QString kCopy = QStringLiteral("copy");

// Touch and pen input reaches the widget as mouse events, so the pointing device has to tell them
// apart. Such input gets no hover and no drag selection, but a press held on a link opens the
// sheet.
bool isTouchLike(const QMouseEvent *e)
{
    const QPointingDevice *d = e->pointingDevice();
    return d && (d->type() == QInputDevice::DeviceType::TouchScreen || d->type() == QInputDevice::DeviceType::Stylus);
}

// ---- the hover tip ----

class LinkTip : public QWidget {
public:
    static constexpr int kMargin = 24; // room for the shadow around the box

    LinkTip(QWidget *overlay, const QWidget *view, const QString &text, QPoint anchor) : QWidget(overlay)
    {
        setObjectName(QStringLiteral("link-tooltip"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        // Taken from the view and not from the overlay the tip is a child of, because the two
        // places may have different themes.
        m_theme = RuvoContext::themeOf(view);
        m_font = m_theme->type.meta.font();
        m_lineHeight = m_theme->type.meta.lineHeight();
        m_text = text;
        setProperty("text", text);
        place(anchor);
    }

    // The box as laid out in the overlay, shadow excluded.
    QRect box() const { return m_box; }

private:
    void place(QPoint anchor)
    {
        const QSize overlay = parentWidget()->size();
        // Leaves 8 px free at each side. In an overlay 400 wide maxWidth is 384 and the text wraps
        // at 368, so a text 500 wide gives a box of 384 that can sit at x 8 alone.
        const double maxWidth = std::max(0.0, std::min(480.0, overlay.width() - 16.0));
        const double textMax = std::max(1.0, maxWidth - 16);
        const double natural = QFontMetricsF(m_font).horizontalAdvance(m_text);
        m_lines = wrapLines(m_font, m_text, textMax, 4);
        const int w = int(std::ceil(std::min(maxWidth, natural + 16)));
        const int h = int(std::ceil(std::min(m_lines.size() * m_lineHeight + 8, overlay.height() - 16.0)));
        // The inner max keeps the upper bound from falling below 8 in a narrow overlay, as
        // std::clamp is undefined when its bounds are reversed.
        const int x = std::clamp(anchor.x(), 8, std::max(8, overlay.width() - w - 8));
        int y = anchor.y() + 20;
        // Goes above the pointer when there is no room below. In an overlay 600 high, an anchor at
        // 570 and a box of 24 would reach 614, past 592, so y becomes 538.
        if (y + h > overlay.height() - 8)
            y = anchor.y() - h - 8;
        y = std::max(y, 8);
        m_box = QRect(x, y, w, h);
        setProperty("box", m_box);
        // The widget is larger than the box by kMargin on each side, or the shadow would be cut
        // off; paintEvent therefore draws the box at (kMargin, kMargin).
        setGeometry(m_box.adjusted(-kMargin, -kMargin, kMargin, kMargin));
        raise();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = m_theme->tokens;
        const QRectF box(kMargin, kMargin, m_box.width(), m_box.height());
        BoxDecoration{t.raised, t.surfaceLine, 1, 6, t.shadow}.paint(p, box);
        p.setFont(m_font);
        p.setPen(t.ink);
        const QFontMetricsF fm(m_font);
        // Centres the font's height in the line: with a line of 20, ascent 12 and descent 3, the
        // baseline lies 2.5 + 12 = 14.5 below the line's top.
        const double baseline = (m_lineHeight - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
        for (int i = 0; i < m_lines.size(); ++i)
            p.drawText(QPointF(box.x() + 8, box.y() + 4 + i * m_lineHeight + baseline), m_lines[i]);
    }

    RuvoThemePtr m_theme;
    QFont m_font;
    double m_lineHeight = 16;
    QString m_text;
    QStringList m_lines;
    QRect m_box;
};

// ---- rows of the menu and the sheet ----

class ChoiceRow : public QAbstractButton {
public:
    ChoiceRow(std::optional<RuvoGlyph> icon, const QString &text, int iconSize, int height, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon), m_iconSize(iconSize), m_height(height)
    {
        setText(text);
        setAccessibleName(text);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    // Plain values with no updateGeometry behind them, so the owner sets them right after
    // construction, before a layout asks for the size.
    int inset = 12;
    int gap = 8;

    QSize sizeHint() const override
    {
        const RuvoTheme &th = RuvoContext::of(this).theme();
        const QFontMetricsF fm(th.menuButton.text.font());
        // With the default inset and gap and a 16 px icon this is 48 px plus the text. The icon's
        // width counts even in a row without one, which keeps the texts of a menu in one column.
        return QSize(int(std::ceil(2 * inset + m_iconSize + gap + fm.horizontalAdvance(text()))), m_height);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // QAbstractButton clicks on Space but not on these two keys, so they are handled here.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTheme &th = RuvoContext::of(this).theme();
        const ButtonStyle &bs = th.menuButton;
        if (isDown() && bs.overlayPressed.isValid())
            p.fillPath(rounded(bs.radius), bs.overlayPressed);
        else if ((underMouse() || hasFocus()) && bs.overlayHover.isValid())
            p.fillPath(rounded(bs.radius), bs.overlayHover);
        // The ring marks keyboard focus; while the pointer is on the row the hover wash is enough.
        if (hasFocus() && !underMouse()) {
            p.setPen(QPen(th.tokens.emphasis, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), bs.radius, bs.radius);
        }
        const QRectF icon(inset, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
        if (m_icon)
            RuvoGlyphPainter(*m_icon, bs.iconColour.normal.isValid() ? bs.iconColour.normal : th.tokens.inkMuted)
                .paint(p, icon);
        p.setFont(bs.text.font());
        p.setPen(bs.foreground.normal.isValid() ? bs.foreground.normal : th.tokens.ink);
        p.drawText(QRectF(icon.right() + gap, 0, width() - icon.right() - gap - inset, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QPainterPath rounded(double r) const
    {
        QPainterPath path;
        // The wash stops 4 px short of each side, while the focus ring follows the whole row.
        path.addRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), r, r);
        return path;
    }
    std::optional<RuvoGlyph> m_icon; // none: the text keeps its place beside the icons of other rows
    int m_iconSize;
    int m_height;
};

// Moves focus between a popup's rows with the arrow keys.
bool stepFocus(QWidget *container, int key)
{
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    const QList<ChoiceRow *> rows = container->findChildren<ChoiceRow *>();
    if (rows.isEmpty())
        return false;
    // The cast pointer is just compared, so a focus widget that is no row, or none at all, gives
    // -1 and the first row takes the focus. Adding rows.size() - 1 steps back without going
    // negative: with two rows, Up from 0 gives (0 + 1) % 2 = 1.
    qsizetype i = rows.indexOf(static_cast<ChoiceRow *>(container->focusWidget()));
    i = i < 0 ? 0 : (i + (key == Qt::Key_Down ? 1 : rows.size() - 1)) % rows.size();
    rows[i]->setFocus(Qt::TabFocusReason);
    return true;
}

// ---- the pop-up menu ----

// One entry of a small pop-up menu: its icon, text, the value it answers and its object name.
struct MenuChoice {
    std::optional<RuvoGlyph> icon;
    QString text;
    QString value;
    QString name;
};

// A popup window that belongs to the view and deletes itself on close, so its creator keeps no
// pointer to it. Whoever passes Done must expect the call late, even from the destructor, and so
// has to check that its own object still exists.
class LinkMenu : public QWidget {
public:
    using Done = std::function<void(QString)>;

    LinkMenu(QWidget *view, const QString &name, const QString &accessibleName, const QList<MenuChoice> &choices,
             Done done)
        : QWidget(view, Qt::Popup | Qt::FramelessWindowHint), m_done(std::move(done))
    {
        setObjectName(name);
        setAccessibleName(accessibleName);
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_TranslucentBackground);
        const RuvoTheme &th = RuvoContext::of(view).theme();
        m_panel = th.menu;
        auto *layout = new QVBoxLayout(this);
        // The layout keeps clear of the shadow strip and of 4 px of padding inside the panel, 16
        // in all.
        const int m = kShadow + 4;
        layout->setContentsMargins(m, m, m, m);
        layout->setSpacing(0);
        for (const MenuChoice &c : choices) {
            auto *row = new ChoiceRow(c.icon, c.text, 16, 36, this);
            row->setObjectName(c.name);
            layout->addWidget(row);
            // The value is copied into the handler, because the list of choices is gone by the
            // time a row is clicked.
            connect(row, &QAbstractButton::clicked, this, [this, value = c.value] { finish(value); });
            if (!m_first)
                m_first = row;
        }
        if (m_first)
            m_first->setFocus(Qt::PopupFocusReason);
    }
    // Escape or a click outside closes the popup without going through finish; the deletion that
    // follows brings it here, so the caller still gets its answer.
    ~LinkMenu() override
    {
        if (m_done)
            std::exchange(m_done, nullptr)(QString()); // dismissed
    }

    // Places the panel's top-left corner at the point, kept on the point's screen.
    void popupAt(QPoint globalPos)
    {
        adjustSize();
        // The window is larger than the panel by the shadow. For a point at (500, 300) the window
        // goes to (488, 288), which puts the panel's corner on the point.
        QPoint at = globalPos - QPoint(kShadow, kShadow);
        if (const QScreen *screen = QGuiApplication::screenAt(globalPos)) {
            const QRect area = screen->availableGeometry();
            // For a menu wider than the screen the inner max keeps the bounds in order, and the
            // left edge wins.
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        }
        move(at);
        show();
        // The constructor asked before the popup was shown, so the request is repeated now that it
        // is.
        if (m_first)
            m_first->setFocus(Qt::PopupFocusReason);
    }

private:
    static constexpr int kShadow = 12;

    void finish(const QString &choice)
    {
        // Emptied before the call, so the destructor that close leads to finds no callback and
        // does not answer a second time.
        if (auto done = std::exchange(m_done, nullptr))
            done(choice);
        close();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (!stepFocus(this, e->key()))
            QWidget::keyPressEvent(e); // Escape closes a popup
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_panel.decoration().paint(p, QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow));
    }

    Done m_done;
    PanelStyle m_panel;
    QPointer<ChoiceRow> m_first;
};

// ---- the bottom sheet ----

class LinkSheet : public QWidget {
public:
    using Done = std::function<void(QString)>;

    // Lies over the whole overlay as a child widget, not as a window of its own: the sheet paints
    // the scrim and the panel at its bottom holds the address and the two rows. Theme values are
    // copied from the view's theme at creation, so a sheet already open keeps its look.
    LinkSheet(QWidget *overlay, const QWidget *view, const QUrl &url, Done done)
        : QWidget(overlay), m_done(std::move(done))
    {
        setObjectName(QStringLiteral("link-sheet"));
        setAccessibleName(QStringLiteral("Link actions"));
        setAttribute(Qt::WA_DeleteOnClose);
        const RuvoTheme &th = RuvoContext::of(view).theme();
        m_sheet = th.bottomSheet;
        m_scrim = th.bottomSheet.scrim;
        m_panel = new QWidget(this);
        m_panel->setObjectName(QStringLiteral("link-sheet-panel"));
        auto *layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(0, 16, 0, 16);
        layout->setSpacing(0);
        m_address = linkDisplayText(url);
        m_addressFont = th.type.preview.font();
        m_addressLine = th.type.preview.lineHeight();
        m_addressColour = th.tokens.inkMuted;
        // An empty widget that keeps room for the address lines above the rows. layoutPanel sets
        // its height, and eventFilter paints the lines at its place.
        m_addressSpacer = new QWidget(m_panel);
        layout->addWidget(m_addressSpacer);
        auto *open = new ChoiceRow(RuvoGlyph::openInNew, LinkActions::openChoiceText(url), 20, 48, m_panel);
        open->setObjectName(QStringLiteral("link-sheet-open"));
        open->inset = 16;
        open->gap = 16;
        auto *copy = new ChoiceRow(RuvoGlyph::link, QStringLiteral("Copy link"), 20, 48, m_panel);
        copy->setObjectName(QStringLiteral("link-sheet-copy"));
        copy->inset = 16;
        copy->gap = 16;
        layout->addWidget(open);
        layout->addWidget(copy);
        connect(open, &QAbstractButton::clicked, this, [this] { finish(kOpen); });
        connect(copy, &QAbstractButton::clicked, this, [this] { finish(kCopy); });
        // The panel is a plain QWidget with no paint code, so the sheet draws it from the event
        // filter.
        m_panel->installEventFilter(this);
        setGeometry(overlay->rect());
        // The resting place comes first, so that without motion the sheet is complete when shown.
        layoutPanel(0);
        show();
        raise();
        open->setFocus(Qt::OtherFocusReason);
        if (!reducedMotionAt(view)) {
            auto *slide = new QVariantAnimation(this);
            slide->setDuration(int(kMotionStandard.count()));
            slide->setEasingCurve(ruvoCurve());
            slide->setStartValue(1.0);
            slide->setEndValue(0.0);
            connect(slide, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant &v) { layoutPanel(v.toDouble()); });
            // Moved below the edge before the slide starts, so the panel does not appear at its
            // resting place for a moment first.
            layoutPanel(1.0);
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    ~LinkSheet() override
    {
        if (m_done)
            std::exchange(m_done, nullptr)(QString());
    }

private:
    void finish(const QString &choice)
    {
        if (auto done = std::exchange(m_done, nullptr))
            done(choice);
        close();
    }

    // hidden: 0 shown, 1 below the bottom edge.
    void layoutPanel(double hidden)
    {
        const int width = std::min(this->width(), 640);
        const int textWidth = std::max(1, width - 32);
        // Wrapped anew on each call because the width may have changed. The spacer's height must
        // be set before adjustSize, which takes the panel's height from its layout.
        m_addressLines = wrapLines(m_addressFont, m_address, textWidth, 3);
        m_addressSpacer->setFixedHeight(int(std::ceil(m_addressLines.size() * m_addressLine)) + 16);
        m_panel->setFixedWidth(width);
        m_panel->adjustSize();
        const int h = m_panel->height();
        // A panel 200 high in a sheet 800 high has its top at 600 when hidden is 0, at 700 for 0.5
        // and at 800, out of view, for 1.
        m_panel->move((this->width() - width) / 2, this->height() - h + int(std::round(hidden * h)));
        update();
    }

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_panel && e->type() == QEvent::Paint) {
            QPainter p(m_panel);
            p.setRenderHint(QPainter::Antialiasing);
            const double r = m_sheet.radius;
            QPainterPath path;
            const QRectF box(m_panel->rect());
            path.addRoundedRect(box.adjusted(0, 0, 0, r), r, r); // square bottom corners below the edge
            p.fillPath(path, m_sheet.background);
            p.setFont(m_addressFont);
            p.setPen(m_addressColour);
            const QFontMetricsF fm(m_addressFont);
            const double baseline = (m_addressLine - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
            const QPoint origin = m_addressSpacer->geometry().topLeft();
            for (int i = 0; i < m_addressLines.size(); ++i)
                p.drawText(QPointF(origin.x() + 16, origin.y() + 8 + i * m_addressLine + baseline), m_addressLines[i]);
            // The paint event is used up here; the rows are widgets of their own and get theirs
            // separately.
            return true;
        }
        return QWidget::eventFilter(watched, e);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_scrim);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (!m_panel->geometry().contains(e->position().toPoint()))
            close(); // a tap on the scrim dismisses
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape) {
            close();
            return;
        }
        if (!stepFocus(this, e->key()))
            QWidget::keyPressEvent(e);
    }
    // A new width can wrap the address differently, so the panel is measured and placed again, at
    // rest.
    void resizeEvent(QResizeEvent *) override { layoutPanel(0); }

    Done m_done;
    SheetStyle m_sheet;
    QColor m_scrim;
    QWidget *m_panel;
    QWidget *m_addressSpacer;
    QString m_address;
    QStringList m_addressLines;
    QFont m_addressFont;
    double m_addressLine = 18;
    QColor m_addressColour;
};

// The window-wide overlay that tips and sheets are placed in: the view's top-level widget.
QWidget *overlayOf(QWidget *view)
{
    QWidget *w = view ? view->window() : nullptr;
    // A window that is not on screen counts as none, and the callers then show no tip, menu or
    // sheet.
    return w && w->isVisible() ? w : nullptr;
}

} // namespace

// ============================================================================================

QCoro::Task<bool> openLink(QUrl uri, platform::UrlLauncher *launcher)
{
    // What goes to the launcher is the address sanitizeLinkUri gives back, not the one passed in.
    // A refused address, a missing launcher and an exception while opening all end as false, so
    // the caller has one kind of failure to report.
    const std::optional<QUrl> safe = sanitizeLinkUri(uri);
    if (!safe || !launcher)
        co_return false;
    try {
        // A named task: GCC 12 can destroy temporaries of a co_await expression twice.
        QCoro::Task<bool> opening = launcher->openExternal(*safe);
        co_return co_await std::move(opening);
    } catch (...) {
        co_return false;
    }
}

LinkActions::LinkActions(QWidget *view, Timers *timers) : QObject(view), m_view(view), m_timers(timers) {}

LinkActions::~LinkActions() { hideTip(); }

QString LinkActions::openChoiceText(const QUrl &url)
{
    return isMailtoLink(url) ? QStringLiteral("Write email") : QStringLiteral("Open link");
}

void LinkActions::hover(const QUrl &url, QPoint globalPos)
{
    // Must come before m_hovered is set, since hideTip clears it. It also cancels the delay of the
    // link hovered before, so two tips cannot be pending at once.
    hideTip();
    m_hovered = url;
    Timers *timers = timersAt(m_view, m_timers);
    if (!timers)
        return;
    // The address and point are copied for the later call, and the guard stops a timer that fires
    // after these actions are gone.
    m_tipTimer = timers->start(tipDelay, [this, guard = Guard(this), url, globalPos] {
        if (guard)
            showTip(url, globalPos);
    });
}

void LinkActions::unhover(const QUrl &url)
{
    // An unhover for an address other than the hovered one leaves the tip alone.
    if (m_hovered == url)
        hideTip();
}

void LinkActions::hideTip()
{
    m_tipTimer.cancel();
    m_hovered = QUrl();
    hideTipWidget();
}

QWidget *LinkActions::tip() const { return m_tip; }

void LinkActions::hideTipWidget()
{
    if (QWidget *tip = m_tip.data()) {
        // Forgotten and hidden at once but deleted later from the event loop, so the tip is not
        // destroyed while one of its events may still be running.
        m_tip = nullptr;
        tip->hide();
        tip->deleteLater();
    }
}

void LinkActions::showTip(QUrl url, QPoint globalPos)
{
    // The delay has passed since hover, so the view may be hidden or the pointer may be on another
    // link; m_hovered tells whether this tip is still wanted.
    if (!m_view || !m_view->isVisible() || m_hovered != url)
        return;
    QWidget *overlay = overlayOf(m_view);
    if (!overlay)
        return;
    hideTipWidget();
    // The anchor is turned into overlay coordinates because the tip is a child of the whole
    // window, not of the text.
    m_tip = new LinkTip(overlay, m_view, linkDisplayText(url), overlay->mapFromGlobal(globalPos));
    m_tip->show();
}

void LinkActions::showMenu(const QUrl &url, QPoint globalPos)
{
    hideTip();
    if (!m_view || !overlayOf(m_view))
        return;
    const QList<MenuChoice> choices{
        {RuvoGlyph::openInNew, openChoiceText(url), kOpen, QStringLiteral("link-menu-open")},
        {RuvoGlyph::link, QStringLiteral("Copy link"), kCopy, QStringLiteral("link-menu-copy")},
    };
    // The menu belongs to the view, while setTimers can replace these actions with new ones. The
    // guard then drops an answer meant for the old ones.
    auto *menu = new LinkMenu(m_view, QStringLiteral("link-menu"), QStringLiteral("Link actions"), choices,
                              [this, guard = Guard(this), url](const QString &choice) {
                                  if (guard)
                                      choose(url, choice);
                              });
    menu->popupAt(globalPos);
}

void LinkActions::showSheet(const QUrl &url)
{
    hideTip();
    QWidget *overlay = overlayOf(m_view);
    if (!overlay)
        return;
    // No pointer is kept: the overlay is the sheet's parent and the sheet deletes itself on close.
    new LinkSheet(overlay, m_view, url, [this, guard = Guard(this), url](const QString &choice) {
        if (guard)
            choose(url, choice);
    });
}

void LinkActions::choose(const QUrl &url, const QString &choice)
{
    if (!m_view)
        return;
    // The empty answer of a dismissed menu or sheet matches neither choice, so it does nothing.
    if (choice == kOpen)
        open(url);
    else if (choice == kCopy)
        copy(url);
}

void LinkActions::open(const QUrl &url)
{
    hideTip();
    // open returns without waiting for the launcher; a failure shows up later as a notice.
    detach(openAndReport(Guard(this), this, url));
}

QCoro::Task<> LinkActions::openAndReport(Guard guard, LinkActions *self, QUrl url)
{
    // Looked up before the wait, while self is still certain to exist. With no services the
    // launcher is null and openLink answers false, which ends in the same notice as a failed
    // launch.
    const Services *services = servicesAt(self->m_view);
    QCoro::Task<bool> opening =
        openLink(std::move(url), services ? services->urlLauncher : nullptr); // named: see openLink
    const bool opened = co_await std::move(opening);
    // The view may be gone by now; `self` is touched only while the guard holds.
    if (!opened && guard)
        self->notice(QStringLiteral("Could not open this link."));
}

void LinkActions::copy(const QUrl &url)
{
    bool copied = false;
    try {
        const Services *services = servicesAt(m_view);
        // No services, no clipboard, a refused write and an exception all count as not copied, and
        // the user is told of either result.
        copied = services && services->clipboard && services->clipboard->setText(linkCopyText(url));
    } catch (...) {
        copied = false;
    }
    notice(copied ? QStringLiteral("Link copied") : QStringLiteral("Could not copy this link."));
}

void LinkActions::notice(const QString &text)
{
    if (!m_view)
        return;
    // A view with no snack bar host around it gets no message at all.
    if (SnackBarHost *host = scopeOf<SnackBarHost>(m_view))
        host->showSnackBar(text, noticeDuration);
}

// ============================================================================================

LinkText::LinkText(QList<InlineSpan> spans, QWidget *parent)
    : LinkText(QList<MessageBlock>{MessageBlock{MessageBlock::inlineLine, std::move(spans), {}}}, parent)
{
    setObjectName(QStringLiteral("link-text"));
}

LinkText::LinkText(QList<MessageBlock> blocks, QWidget *parent)
    : QWidget(parent), m_blocks(std::move(blocks)), m_timers(nullptr),
      m_actions(std::make_unique<LinkActions>(this, nullptr))
{
    m_actions->setParent(nullptr); // owned here, so it outlives every event of this widget
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on where lines wrap, so layouts must ask heightForWidth instead of
    // relying on sizeHint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    restyle();
}

// The tip is a child of the window, so it would stay on screen after the text is gone.
LinkText::~LinkText() { m_actions->hideTip(); }

void LinkText::setSpans(QList<InlineSpan> spans)
{
    setBlocks({MessageBlock{MessageBlock::inlineLine, std::move(spans), {}}});
}

void LinkText::setBlocks(QList<MessageBlock> blocks)
{
    // The tip, a running hold and the link and selection positions all refer to the old text, so
    // they are dropped together with it; an index left over would point at some other link of the
    // new text.
    m_actions->hideTip();
    cancelHold();
    m_blocks = std::move(blocks);
    // Null, not just empty, is what marks a text made of blocks: layoutFor and startLayout test
    // isNull to choose between blocks and long body.
    m_longBody = QString();
    m_longOwn.reset();
    m_longLinks = false;
    m_hoverLink = m_pressLink = m_focusLink = -1;
    m_selAnchor = m_selCursor = 0;
    m_selecting = false;
    restyle();
}

void LinkText::setTimers(Timers &timers)
{
    // The tip and the hold may be running on the old timers, so both are stopped before the timers
    // and the actions are replaced.
    m_actions->hideTip();
    cancelHold();
    m_timers = &timers;
    m_actions = std::make_unique<LinkActions>(this, &timers);
    m_actions->setParent(nullptr);
}

void LinkText::restyle()
{
    const RuvoContext ctx = RuvoContext::of(this);
    m_style = MessageTextStyle::fromTheme(ctx.ruvo(), ctx.type());
    // Finished layouts carry the old style and text, so they are all thrown away and made again
    // when next asked for.
    m_layouts[0] = m_layouts[1] = m_natural = MessageTextLayout();
    bool links = false;
    for (const MessageBlock &b : m_blocks)
        for (const InlineSpan &s : b.spans)
            links = links || s.style == SpanStyle::link;
    // A long body has no spans to look through here, so setLongBody's quick scan answers for it.
    // Without links the text is no Tab stop.
    links = links || m_longLinks;
    setFocusPolicy(links ? Qt::TabFocus : Qt::NoFocus);
    updateGeometry();
    update();
}

namespace {

// Layouts of long texts by key, width and style, the most recent first: rows come and go as the
// list scrolls, and each would lay out its text anew.
class KeptLayouts {
public:
    // One store for all texts of the process, so a row made anew while scrolling finds what an
    // earlier row laid out. It has no lock and is meant for the GUI thread.
    static KeptLayouts &instance()
    {
        static KeptLayouts kept;
        return kept;
    }
    MessageTextLayout find(const QString &key, double width, size_t style)
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            const Entry &e = m_entries[i];
            // The key is a whole body and the dearest to compare, so it comes last. A hit moves to
            // the front, which makes the entry that keep drops the one unused for longest.
            if (e.width == width && e.style == style && e.key == key) {
                m_entries.move(i, 0);
                return m_entries.first().layout;
            }
        }
        // A null layout means not found; layoutFor then starts one and keeps it.
        return {};
    }
    void keep(const QString &key, double width, size_t style, const MessageTextLayout &layout)
    {
        m_entries.prepend(Entry{key, width, style, layout});
        if (m_entries.size() > kCount)
            m_entries.removeLast();
    }

private:
    static constexpr qsizetype kCount = 6;
    struct Entry {
        QString key;
        double width;
        size_t style;
        MessageTextLayout layout;
    };
    QList<Entry> m_entries;
};

} // namespace

const MessageTextLayout &LinkText::layoutFor(double width) const
{
    // Two widths are remembered, so a parent that tries another width with heightForWidth does not
    // throw away the layout being painted. The reference returned points into a slot, and a later
    // call with a new width may overwrite it.
    for (MessageTextLayout &l : m_layouts)
        if (!l.isNull() && l.width() == width)
            return l;
    // Keep the layout for the widget's own width; replace the other one.
    MessageTextLayout &slot =
        (!m_layouts[0].isNull() && m_layouts[0].width() == this->width()) ? m_layouts[1] : m_layouts[0];
    // The own username is passed to beginBody along with the body, so the same body for another
    // name must not match.
    const size_t style = m_style.key() ^ qHash(m_longOwn.value_or(QString()));
    slot = m_longBody.isNull() ? MessageTextLayout() : KeptLayouts::instance().find(m_longBody, width, style);
    if (slot.isNull()) {
        slot = startLayout(width);
        if (!m_longBody.isNull())
            KeptLayouts::instance().keep(m_longBody, width, style, slot);
    }
    // A layout from the store may be unfinished too, so this check follows both ways of filling
    // the slot.
    if (!slot.isComplete())
        continueLayout();
    return slot;
}

namespace {

// The share of a frame's time long texts lay themselves out in: a window that opens with the
// first text to ask after a pause and gives them all kShare of time together. Only a text starting
// its turn opens a new window: one that goes on asking is told to stop once the share is used.
bool layoutTimeLeft(bool starting)
{
    static constexpr qint64 kShareMs = 6, kFrameMs = 16;
    static QElapsedTimer window;
    // The window is shared by all texts. If it opens at 0 ms, a text asking at 4 may go on and one
    // asking at 7 may not; at 20 a text starting its turn opens a new window, while one in the
    // middle of its turn is still refused.
    if (!window.isValid() || (starting && window.elapsed() >= kFrameMs))
        window.start();
    return window.elapsed() < kShareMs;
}

// Whether a long body, which is not parsed whole, may hold a link: it has "://", "www." or
// "mailto:" in any case. One pass that looks closer only at ':' and '.': a case-blind search for
// each start costs several times as much on a megabyte.
bool mayHoldLink(QStringView text)
{
    // end is the index of the mark itself, which is not part of the word: in "mailto:x" the colon
    // is at 6 and the six characters before it are compared.
    const auto endsWith = [text](qsizetype end, QStringView word) {
        return end >= word.size()
               && text.sliced(end - word.size(), word.size()).compare(word, Qt::CaseInsensitive) == 0;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u':' && (text.sliced(i).startsWith(u"://") || endsWith(i, u"mailto")))
            return true;
        if (c == u'.' && endsWith(i, u"www"))
            return true;
    }
    return false;
}

} // namespace

void LinkText::continueLayout() const
{
    // heightForWidth, painting and mouse events can all ask within one frame; the flag keeps it at
    // one pending callback for each text.
    if (m_continuing)
        return;
    m_continuing = true;
    afterNextFrame(this, [this] {
        m_continuing = false;
        static constexpr qsizetype kSliceChars = 1'000;
        bool more = false, grew = false, starting = true;
        for (MessageTextLayout &l : m_layouts) {
            // The exchange makes just the first question of this turn count as a start. It sits
            // behind the other tests, so a finished first layout does not use it up.
            while (!l.isNull() && !l.isComplete() && layoutTimeLeft(std::exchange(starting, false))) {
                l.advance(kSliceChars);
                grew = true;
            }
            // Stays true also when no time was left and nothing grew, so the text asks again after
            // the next frame instead of staying cut short.
            more = more || (!l.isNull() && !l.isComplete());
        }
        auto *self = const_cast<LinkText *>(this);
        if (grew) {
            // Added lines change what heightForWidth reports, so the parent layout has to measure
            // again, and the new lines need painting. The cast is needed because layouts are
            // filled in from const methods.
            self->updateGeometry();
            self->update();
        }
        if (more)
            continueLayout();
    });
}

namespace {
int longStartCount = 0;
}

int LinkText::longStarts() { return longStartCount; }

MessageTextLayout LinkText::startLayout(double width) const
{
    if (m_longBody.isNull())
        return MessageTextLayout::begin(m_blocks, m_style, width, kFirstChars);
    // The answer of take picks the size of the first piece for a long body. longStartCount goes up
    // by one for each start that got kFirstLongChars, and longStarts reads it.
    const bool whole = heavyTurn::take();
    longStartCount += whole;
    return MessageTextLayout::beginBody(m_longBody, m_longOwn, m_style, width,
                                        whole ? kFirstLongChars : kFirstLongCharsAfterOther);
}

void LinkText::setLongBody(QString body, std::optional<QString> ownUsername)
{
    // Comes first because it resets the fields of the long body as well. The second restyle is
    // needed since m_longLinks, which decides the focus policy, is known only after the scan.
    setBlocks({});
    m_longBody = std::move(body);
    m_longOwn = std::move(ownUsername);
    // The scan may say yes where the layout finds no link; the text is then a Tab stop with no
    // links to walk.
    m_longLinks = mayHoldLink(m_longBody);
    restyle();
}

const MessageTextLayout &LinkText::textLayout() const { return layoutFor(width()); }

int LinkText::heightForWidth(int width) const
{
    const MessageTextLayout &layout = layoutFor(width);
    // pendingHeight is added for an unfinished layout, so the sum can shift as pieces come in;
    // continueLayout asks for a new measurement each time.
    return int(std::ceil(layout.height() + layout.pendingHeight()));
}

double LinkText::naturalWidthWithin(int width) const { return layoutFor(width).naturalWidth(); }

QSize LinkText::sizeHint() const
{
    // A long text's natural size is guessed from its start: laying all of it out on one endless
    // line costs what the slices spare.
    if (m_natural.isNull())
        m_natural = startLayout(0);
    // continueLayout advances m_layouts alone, so m_natural keeps its first piece and this hint
    // holds still until restyle clears it.
    return QSize(int(std::ceil(m_natural.naturalWidth())),
                 int(std::ceil(m_natural.height() + m_natural.pendingHeight())));
}

// Width 0 lets a parent squeeze the text as far as it likes, and the text wraps; one line of
// height is kept.
QSize LinkText::minimumSizeHint() const { return QSize(0, int(std::ceil(m_style.lineHeight))); }

bool LinkText::event(QEvent *e)
{
    if (e->type() == RuvoThemeChangeEvent::eventType() || e->type() == QEvent::ParentChange)
        restyle(); // a new place may have another theme
    else if (e->type() == QEvent::WindowDeactivate)
        m_actions->hideTip();
    return QWidget::event(e);
}

void LinkText::resizeEvent(QResizeEvent *) { update(); }

void LinkText::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    const MessageTextLayout &layout = textLayout();
    // The selection is filled before the text is painted, or it would cover the letters.
    if (hasSelection()) {
        const auto [from, to] = selection();
        const QColor fill = RuvoContext::of(this).ruvo().fillStrong;
        for (const QRectF &r : layout.selectionRects(from, to))
            p.fillRect(r, fill);
    }
    layout.paint(p, QPointF(0, 0), QRectF(e->rect()));
    // A new width can start a long text's layout over, and its first piece may not reach the
    // focused link yet, so the index is checked against the links there are now.
    if (hasFocus() && m_focusLink >= 0 && m_focusLink < layout.linkCount()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(RuvoContext::of(this).ruvo().emphasis, 2));
        p.setBrush(Qt::NoBrush);
        for (const QRectF &r : layout.linkRects(m_focusLink))
            p.drawRoundedRect(r.adjusted(-1, 0, 1, 0), 4, 4);
    }
}

void LinkText::setHoverLink(int link, QPoint globalPos)
{
    // Moving along one link must not call hover again, as that would restart the tip's delay with
    // each move.
    if (link == m_hoverLink)
        return;
    const MessageTextLayout &layout = textLayout();
    if (m_hoverLink >= 0)
        m_actions->unhover(layout.linkUrl(m_hoverLink));
    m_hoverLink = link;
    if (link >= 0) {
        setCursor(Qt::PointingHandCursor);
        m_actions->hover(layout.linkUrl(link), globalPos);
    } else {
        unsetCursor();
    }
}

void LinkText::mouseMoveEvent(QMouseEvent *e)
{
    if (isTouchLike(e))
        return; // only a mouse hovers
    // While a selection is being dragged, links under the pointer get neither cursor nor tip.
    if (m_selecting && (e->buttons() & Qt::LeftButton)) {
        const int at = textLayout().positionAt(e->position());
        if (at != m_selCursor) {
            m_selCursor = at;
            update();
        }
        e->accept();
        return;
    }
    setHoverLink(textLayout().linkAt(e->position()), e->globalPosition().toPoint());
    QWidget::mouseMoveEvent(e);
}

void LinkText::leaveEvent(QEvent *e)
{
    setHoverLink(-1, {});
    QWidget::leaveEvent(e);
}

void LinkText::cancelHold()
{
    m_holdTimer.cancel();
    m_held = false;
}

void LinkText::mousePressEvent(QMouseEvent *e)
{
    cancelHold();
    m_pressLink = -1;
    const int link = textLayout().linkAt(e->position());
    // A mouse press beside a link begins a selection when the text is selectable. A touch there,
    // or any press with another button, is ignored and so goes on to the parent widget.
    if (link < 0 && m_selectable && e->button() == Qt::LeftButton && !isTouchLike(e)) {
        m_selAnchor = m_selCursor = textLayout().positionAt(e->position());
        m_selecting = true;
        update();
        e->accept();
        return;
    }
    if (link < 0 || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_pressLink = link;
    if (isTouchLike(e)) {
        // The address is taken now, because the link's index may mean something else if the layout
        // changes before the hold is over.
        const QUrl url = textLayout().linkUrl(link);
        if (Timers *t = timersAt(this, m_timers))
            m_holdTimer = t->start(holdDelay, [this, guard = Guard(this), url] {
                if (!guard)
                    return;
                // Tells the release that follows not to open the link as well.
                m_held = true;
                m_actions->showSheet(url);
            });
    }
    e->accept();
}

void LinkText::mouseReleaseEvent(QMouseEvent *e)
{
    // Stops the timer alone and not through cancelHold, which would clear m_held before it is read
    // below.
    m_holdTimer.cancel();
    if (std::exchange(m_selecting, false) && e->button() == Qt::LeftButton) {
        // setFocus works whatever the focus policy, so a text without links, which restyle gives
        // NoFocus, can still take the copy key.
        if (hasSelection())
            setFocus(Qt::MouseFocusReason); // so Ctrl+C reaches it
        e->accept();
        return;
    }
    const int pressed = std::exchange(m_pressLink, -1);
    if (std::exchange(m_held, false)) {
        e->accept(); // the hold showed the sheet; lifting the finger opens nothing
        return;
    }
    // The link opens when the button is let go over the same link it was pressed on; sliding off
    // before that calls it off.
    if (e->button() != Qt::LeftButton || pressed < 0 || textLayout().linkAt(e->position()) != pressed) {
        e->ignore();
        return;
    }
    m_actions->open(textLayout().linkUrl(pressed));
    e->accept();
}

void LinkText::contextMenuEvent(QContextMenuEvent *e)
{
    // Inside a selection the text's own menu; elsewhere a link's, or the row's around the text.
    if (hasSelection()) {
        // A request from the keyboard says nothing useful about the pointer, so there the focus
        // decides, and the menu goes below the start of the selection.
        if (e->reason() == QContextMenuEvent::Keyboard ? hasFocus() : selectionContains(e->pos())) {
            QPoint at = e->globalPos();
            if (e->reason() == QContextMenuEvent::Keyboard) {
                const auto [from, to] = selection();
                const QList<QRectF> rects = textLayout().selectionRects(from, to);
                if (!rects.isEmpty())
                    at = mapToGlobal(rects.first().bottomLeft().toPoint());
            }
            showSelectionMenu(at);
            e->accept();
            return;
        }
    }
    const MessageTextLayout &layout = textLayout();
    int link = -1;
    QPoint at = e->globalPos();
    // From the keyboard the menu belongs to the focused link and opens below its first rectangle,
    // from the mouse to the link under the pointer. With neither, link stays -1.
    if (e->reason() == QContextMenuEvent::Keyboard && hasFocus() && m_focusLink >= 0) {
        link = m_focusLink;
        const QList<QRectF> rects = layout.linkRects(link);
        if (!rects.isEmpty())
            at = mapToGlobal(rects.first().bottomLeft().toPoint());
    } else if (e->reason() != QContextMenuEvent::Keyboard) {
        link = layout.linkAt(e->pos());
    }
    if (link < 0) {
        e->ignore(); // the row around the text may offer its own menu
        return;
    }
    m_actions->showMenu(layout.linkUrl(link), at);
    e->accept();
}

void LinkText::keyPressEvent(QKeyEvent *e)
{
    if (m_selectable) {
        if (e->matches(QKeySequence::Copy) && hasSelection()) {
            copySelection();
            return;
        }
        if (e->matches(QKeySequence::SelectAll)) {
            selectAll();
            return;
        }
        // Escape is taken just while something is selected; otherwise it goes on to the base
        // class, so a parent can use it.
        if (e->key() == Qt::Key_Escape && hasSelection()) {
            clearSelection();
            return;
        }
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_focusLink >= 0) {
        m_actions->open(textLayout().linkUrl(m_focusLink));
        return;
    }
    QWidget::keyPressEvent(e);
}

void LinkText::focusInEvent(QFocusEvent *e)
{
    const int count = textLayout().linkCount();
    // Shift+Tab comes in from the end and so starts at the last link, every other way at the
    // first. An index that is still valid is kept, so returning from a menu or another window
    // finds the same link.
    if (count > 0 && (m_focusLink < 0 || m_focusLink >= count))
        m_focusLink = e->reason() == Qt::BacktabFocusReason ? count - 1 : 0;
    update();
    QWidget::focusInEvent(e);
}

void LinkText::focusOutEvent(QFocusEvent *e)
{
    // The selection's own menu and a switch of windows keep it; focus going elsewhere ends it.
    if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason)
        clearSelection();
    update();
    QWidget::focusOutEvent(e);
}

bool LinkText::focusNextPrevChild(bool next)
{
    // Tab walks the links inside the text before leaving it.
    const int count = textLayout().linkCount();
    if (hasFocus() && count > 0) {
        // With three links Tab goes 0, 1, 2; the next step would be 3, so the focus leaves the
        // text. Shift+Tab leaves in the same way from 0.
        const int to = m_focusLink + (next ? 1 : -1);
        if (to >= 0 && to < count) {
            m_focusLink = to;
            update();
            return true;
        }
        // Forgotten on the way out, so the next focusInEvent picks the first or last link by the
        // direction it comes from.
        m_focusLink = -1;
    }
    return QWidget::focusNextPrevChild(next);
}

void LinkText::setSelectable(bool selectable)
{
    m_selectable = selectable;
    if (!selectable)
        clearSelection();
}

QString LinkText::selectedText() const
{
    if (!hasSelection())
        return {};
    const auto [from, to] = selection();
    return textLayout().textBetween(from, to);
}

void LinkText::select(int from, int to)
{
    if (!m_selectable)
        return;
    const int length = textLayout().textLength();
    // Any range is accepted and cut to the text: select(0, 1000) on 40 characters selects 0 to 40.
    m_selAnchor = std::clamp(from, 0, length);
    m_selCursor = std::clamp(to, 0, length);
    update();
}

void LinkText::selectAll() { select(0, textLayout().textLength()); }

void LinkText::clearSelection()
{
    // Cleared even when nothing is selected yet, so a drag in progress stops extending.
    m_selecting = false;
    if (m_selAnchor == m_selCursor)
        return;
    m_selAnchor = m_selCursor = 0;
    update();
}

bool LinkText::copySelection()
{
    // Nothing selected, no clipboard and an exception all give false. Unlike LinkActions::copy
    // this shows no notice; the caller may act on the result.
    const QString text = selectedText();
    if (text.isEmpty())
        return false;
    try {
        const Services *services = servicesAt(this);
        return services && services->clipboard && services->clipboard->setText(text);
    } catch (...) {
        return false;
    }
}

void LinkText::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The base class passes a double click on to mousePressEvent, so a quick second click on a
    // link still counts as a press.
    if (!m_selectable || e->button() != Qt::LeftButton || isTouchLike(e) || textLayout().linkAt(e->position()) >= 0) {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    const auto [from, to] = textLayout().wordAt(textLayout().positionAt(e->position()));
    // m_selecting was cleared by the first click's release and stays off, so moving before the
    // second release does not change the word.
    m_selAnchor = from;
    m_selCursor = to;
    if (hasSelection())
        setFocus(Qt::MouseFocusReason);
    update();
    e->accept();
}

bool LinkText::selectionContains(QPointF point) const
{
    const auto [from, to] = selection();
    // Tested rectangle by rectangle, since a selection over several lines need not fill the box
    // around them.
    for (const QRectF &r : textLayout().selectionRects(from, to))
        if (r.contains(point))
            return true;
    return false;
}

void LinkText::showSelectionMenu(QPoint globalPos)
{
    m_actions->hideTip();
    if (!overlayOf(this))
        return;
    const QList<MenuChoice> choices{
        {RuvoGlyph::copy, QStringLiteral("Copy"), QStringLiteral("copy"), QStringLiteral("text-menu-copy")},
        {std::nullopt, QStringLiteral("Select all"), QStringLiteral("selectAll"),
         QStringLiteral("text-menu-select-all")},
    };
    // Opening the popup takes the focus with PopupFocusReason, for which focusOutEvent keeps the
    // selection, so Copy still finds it when the answer comes.
    auto *menu = new LinkMenu(this, QStringLiteral("text-menu"), QStringLiteral("Text actions"), choices,
                              [this, guard = Guard(this)](const QString &choice) {
                                  if (!guard)
                                      return;
                                  if (choice == QStringLiteral("copy"))
                                      copySelection();
                                  else if (choice == QStringLiteral("selectAll"))
                                      selectAll();
                              });
    menu->popupAt(globalPos);
}

void LinkText::hideEvent(QHideEvent *e)
{
    // The tip is a child of the window and does not hide with the text, and a hold still running
    // would open a sheet for a text no longer shown.
    m_actions->hideTip();
    cancelHold();
    QWidget::hideEvent(e);
}

} // namespace ruvo

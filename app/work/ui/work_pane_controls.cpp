/*
 * Draws and lays out the small widgets the work panes are built from, and runs the fetch behind
 * the message link. Most painting is done by hand from the theme found through RuvoContext, so
 * sizes in the hints, the placing and the paint code have to agree. Motion runs through a stored
 * progress value that animations or a timer advance and paint or layout reads back. Status badges
 * also share a process-wide table by key, which lets a newly built badge continue from the one it
 * replaces. The message button is a coroutine that checks its own survival and the signed-in user
 * after waiting.
 */
#include "work/ui/work_pane_controls.h"

#include "base/api_exception.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "base/guard.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/focus_hold.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/rule_line.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "kit/ui/modal.h"
#include "platform/private_temp.h"
#include "server/api.h"
#include "work/middle_ellipsis.h"
#include "work/ui/work_pane_rows.h"
#include "work/work_words.h"
#include "work/workspace_work.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <cmath>

namespace ruvo {

// ---- pane header ----

WorkPaneHeader::WorkPaneHeader(QString title, std::optional<QString> meta, std::function<void()> close,
                               QString closeTooltip, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_meta(std::move(meta))
{
    setObjectName(QStringLiteral("work-pane-header"));
    markHeading(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("work-pane-close"));
    m_close->setToolTip(closeTooltip);
    m_close->setAccessibleName(closeTooltip);
    // The callback moves into the connection and may be empty, in which case the button is shown
    // but a click does nothing.
    connect(m_close, &QToolButton::clicked, this, [close = std::move(close)] {
        if (close)
            close();
    });
    // The members go in by value, so they are copied before being written back. The call is made
    // for the accessible name, which would otherwise stay unset until the first change of title.
    setTitle(m_title, m_meta);
    place();
}

void WorkPaneHeader::setTitle(QString title, std::optional<QString> meta)
{
    m_title = std::move(title);
    m_meta = std::move(meta);
    setAccessibleName(m_meta ? m_title + QStringLiteral("  ") + *m_meta : m_title);
    updateGeometry();
    update();
}

// These heights must match the fixed height set in place(), or the layout would be told one size
// and held to another.
QSize WorkPaneHeader::sizeHint() const { return QSize(320, phoneOf(this) ? 56 : 48); }
QSize WorkPaneHeader::minimumSizeHint() const { return QSize(96, sizeHint().height()); }

// place() fixes the height and can thereby cause another Resize. That second pass sets the same
// values, so it settles.
bool WorkPaneHeader::event(QEvent *e)
{
    if (e->type() == QEvent::Resize || e->type() == RuvoThemeChangeEvent::eventType() || e->type() == QEvent::Polish)
        place();
    return QWidget::event(e);
}

void WorkPaneHeader::place()
{
    const RuvoContext ctx = RuvoContext::of(this);
    const qreal icon = ctx.type().phone ? 22 : 18;
    m_close->setIcon(ruvoGlyphIcon(RuvoGlyph::close, ctx.ruvo().inkMuted));
    m_close->setIconSize(QSize(int(icon), int(icon)));
    // The box leaves at least 4 around the icon on each side: an icon of 22 needs 30 and one of 18
    // needs 26, even if the theme's button size is smaller.
    const int box = std::max(int(ctx.type().iconButtonSize), int(icon) + 8);
    m_close->setFixedSize(box, box);
    const int right = ctx.type().phone ? 8 : 12;
    // Right-aligned by hand, as the header has no layout. On a phone header 320 wide with a box of
    // 30, x is 320 - 8 - 30 = 282. The paint code reads this position to know where the text must
    // end.
    m_close->move(width() - right - box, (height() - box) / 2);
    setFixedHeight(ctx.type().phone ? 56 : 48);
}

void WorkPaneHeader::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), ctx.ruvo().line);
    const qreal left = 16;
    const qreal right = m_close->geometry().left() - 8;
    const qreal avail = std::max<qreal>(0, right - left);
    const QFont titleFont = ctx.type().paneTitle.font();
    const QFont metaFont = ctx.type().meta.font();
    const QFontMetricsF tm(titleFont), mm(metaFont);
    const QString title = tm.elidedText(m_title, Qt::ElideRight, avail);
    const qreal titleWidth = tm.horizontalAdvance(title);
    // Centres the line box rather than the baseline: with height 48, ascent 12 and descent 4 the
    // baseline is 28, so the text spans 16 to 32. The meta shares this baseline although its font
    // differs.
    const qreal baseline = (height() + tm.ascent() - tm.descent()) / 2;
    p.setFont(titleFont);
    p.setPen(ctx.ruvo().ink);
    p.drawText(QPointF(left, baseline), title);
    // The title has first claim on the width. If eliding changed it, there is no room left and the
    // meta is dropped whole.
    if (m_meta && title == m_title) {
        const qreal space = mm.horizontalAdvance(QStringLiteral("  "));
        const qreal rest = avail - titleWidth - space;
        // With no more room than the ellipsis itself takes, the meta would show nothing of its
        // text, so it is left out.
        if (rest > mm.horizontalAdvance(QStringLiteral("…"))) {
            p.setFont(metaFont);
            p.setPen(ctx.ruvo().inkMuted);
            p.drawText(QPointF(left + titleWidth + space, baseline), mm.elidedText(*m_meta, Qt::ElideRight, rest));
        }
    }
}

QLabel *workHelperText(const QString &text, QWidget *parent)
{
    return textLabel(text, TextRole::preview, Token::inkMuted, parent);
}

// ---- fact line ----

WorkFact::WorkFact(const QString &label, const QString &value, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("work-fact"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(0);
    m_label = textLabel(label, TextRole::meta, Token::inkMuted, this);
    // Chosen once at construction. The fixed width is what lines up the values of facts stacked
    // above each other.
    m_label->setFixedWidth(phoneOf(this) ? 88 : 72);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(m_label, 0, Qt::AlignTop);
    m_value = textLabel(value, TextRole::preview, Token::ink, this);
    m_value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only the value stretches. Top alignment keeps the label level with the first line of a value
    // that wraps.
    row->addWidget(m_value, 1, Qt::AlignTop);
}

// ---- chip ----

WorkChip::WorkChip(Args args, QWidget *parent) : QAbstractButton(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("work-chip"));
    setAccessibleName(m_args.semanticsLabel);
    if (m_args.tooltip)
        setToolTip(*m_args.tooltip);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // 16 ms a tick and 6 degrees a tick make 60 ticks, or about 960 ms, for a full turn of the
    // busy ring.
    m_spin.setInterval(16);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = std::fmod(m_angle + 6, 360.0);
        update();
    });
    // The callback is looked up at click time, so setTap() can replace it without connecting
    // again.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_args.onTap)
            m_args.onTap();
    });
    setTap(m_args.onTap);
    setBusy(m_args.busy);
}

// An empty function makes the chip passive: no focus, a plain cursor and, through hitButton(), no
// clicks. The geometry is updated because the tap height counts only while there is a callback.
void WorkChip::setTap(std::function<void()> onTap)
{
    m_args.onTap = std::move(onTap);
    const bool tap = bool(m_args.onTap);
    setFocusPolicy(tap ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
    update();
}

// Changes just the ring and its timer. A busy chip with a callback still takes taps, and the angle
// is kept, so the ring goes on from where it stopped.
void WorkChip::setBusy(bool busy)
{
    m_args.busy = busy;
    if (busy)
        m_spin.start();
    else
        m_spin.stop();
    update();
}

// The control height is a minimum that larger text can exceed: on desktop a text height of 18
// gives max(24, 18 + 4) = 24, while 25 gives 29.
int WorkChip::chipHeight() const
{
    const RuvoType &type = RuvoContext::of(this).type();
    const QFontMetricsF fm(type.meta.font());
    const qreal controlHeight = type.phone ? 32 : 24;
    return int(std::ceil(std::max<qreal>(controlHeight, std::max<qreal>(fm.height(), type.smallIconSize) + 4)));
}

QSize WorkChip::sizeHint() const
{
    const RuvoType &type = RuvoContext::of(this).type();
    QFont labelFont = type.meta.font();
    labelFont.setWeight(QFont::Medium);
    const qreal icon = type.phone ? 22 : 16;
    // Left padding, icon, gap, label, then gap and detail if there is one, and right padding. A
    // desktop label of 50 with a detail of 30 gives 8 + 16 + 6 + 50 + 6 + 30 + 8 = 124.
    qreal w = 8 + icon + 6 + QFontMetricsF(labelFont).horizontalAdvance(m_args.label);
    if (!m_args.detail.isEmpty())
        w += 6 + QFontMetricsF(type.meta.font()).horizontalAdvance(m_args.detail);
    w += 8;
    int h = chipHeight();
    if (m_args.tapHeight && m_args.onTap)
        h = std::max(h, *m_args.tapHeight);
    return QSize(int(std::ceil(w)), h);
}

QSize WorkChip::minimumSizeHint() const
{
    const RuvoType &type = RuvoContext::of(this).type();
    const qreal icon = type.phone ? 22 : 16;
    // Leaves 16 for the label, which shortens to fit: 54 wide on desktop, 60 on a phone.
    return QSize(int(8 + icon + 6 + 16 + 8), sizeHint().height());
}

// The drawn chip is centred in a widget that may be taller: a chip of 32 in a height of 44 starts
// at y 6. The strips above and below still take taps, since hitButton() ignores the position.
QRectF WorkChip::chipRect() const
{
    const int h = chipHeight();
    return QRectF(0, (height() - h) / 2.0, width(), h);
}

// The 16 is the padding on both sides, so the detail appears from a width of 176 on and is gone at
// 175.
bool WorkChip::showsDetail() const { return !m_args.detail.isEmpty() && width() - 16 >= kDetailWidth; }

QString WorkChip::shownLabel() const
{
    const RuvoType &type = RuvoContext::of(this).type();
    QFont labelFont = type.meta.font();
    labelFont.setWeight(QFont::Medium);
    const QFontMetricsF dm(type.meta.font());
    const qreal icon = type.phone ? 22 : 16;
    // The detail is taken off at its full width before the label is shortened. At a desktop width
    // of 200 the label has 162, and with a detail of 40 it has 162 - 46 = 116.
    qreal avail = width() - 16 - icon - 6;
    if (showsDetail())
        avail -= 6 + dm.horizontalAdvance(m_args.detail);
    return middleEllipsis(m_args.label, std::max<qreal>(0, avail), labelFont);
}

void WorkChip::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    const RuvoType &type = ctx.type();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-wide outline inside the pixel row, so it is drawn sharp
    // and is not cut at the widget's edge.
    const QRectF chip = chipRect().adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = type.phone ? 8 : 6;
    p.setPen(QPen(t.line, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(chip, radius, radius);
    if (tappable() && (isDown() || underMouse())) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? t.fillStrong : t.fillSubtle);
        p.drawRoundedRect(chip, radius, radius);
    }
    if (showsFocusRing(this)) {
        p.setPen(QPen(t.emphasis, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    const qreal icon = type.phone ? 22 : 16;
    const QRectF iconBox(8, chip.center().y() - icon / 2, icon, icon);
    if (m_args.busy)
        RuvoBusyRing::paint(p, iconBox.adjusted(1, 1, -1, -1), m_angle, t.inkMuted);
    else
        RuvoGlyphPainter(m_args.glyph, t.inkMuted).paint(p, iconBox);
    QFont labelFont = type.meta.font();
    labelFont.setWeight(QFont::Medium);
    const QFontMetricsF lm(labelFont), dm(type.meta.font());
    qreal x = iconBox.right() + 6;
    const QString label = shownLabel();
    p.setFont(labelFont);
    p.setPen(t.ink);
    const qreal labelWidth = lm.horizontalAdvance(label);
    p.drawText(QRectF(x, chip.top(), std::max<qreal>(0, width() - 8 - x), chip.height()),
               Qt::AlignLeft | Qt::AlignVCenter, label);
    // The detail follows the label as drawn, not the space reserved for it, so the two stay
    // together when the label is short.
    x += labelWidth;
    if (showsDetail()) {
        x += 6;
        p.setFont(type.meta.font());
        p.setPen(t.inkMuted);
        p.drawText(QRectF(x, chip.top(), std::max<qreal>(0, width() - 8 - x), chip.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, dm.elidedText(m_args.detail, Qt::ElideRight, width() - 8 - x));
    }
}

// ---- reveal ----

WorkspaceReveal::WorkspaceReveal(bool visible, QWidget *child, Qt::Orientation axis, Qt::Alignment alignment,
                                 QWidget *parent)
    : QWidget(parent), m_visible(visible), m_child(child), m_axis(axis), m_alignment(alignment), m_t(visible ? 1 : 0)
{
    setObjectName(QStringLiteral("workspace-reveal"));
    child->setParent(this);
    // The child is not in a layout, so its requests for a new size are seen only through this
    // filter.
    child->installEventFilter(this);
    m_opacity = new QGraphicsOpacityEffect(this);
    child->setGraphicsEffect(m_opacity);
    m_anim = new QVariantAnimation(this);
    m_anim->setEasingCurve(ruvoCurve());
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_t = v.toDouble();
        apply();
    });
    // Starts at the end state with no animation. Input is blocked before apply() settles
    // visibility, so a child that starts hidden has its focus policies recorded first.
    blockInput(!visible);
    apply();
}

void WorkspaceReveal::setRevealed(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    // Input goes at once, while the child still fades out.
    blockInput(!visible);
    const Millis duration = workspaceMotionDuration(platformSettingsOf(this), Millis(200));
    m_anim->stop();
    if (duration.count() <= 0) {
        m_t = visible ? 1 : 0;
        apply();
        return;
    }
    // Starts from the present progress, so a reversal halfway does not jump: hiding at 0.4 runs
    // from 0.4 to 0, over the full duration.
    m_anim->setStartValue(m_t);
    m_anim->setEndValue(visible ? 1.0 : 0.0);
    m_anim->setDuration(int(duration.count()));
    m_anim->start();
}

// Takes the whole subtree out of mouse and focus handling, or puts it back. Blocking may be
// repeated while already blocked, which eventFilter() relies on to catch widgets added later.
void WorkspaceReveal::blockInput(bool block)
{
    QList<QWidget *> all = m_child->findChildren<QWidget *>();
    all.prepend(m_child);
    if (block) {
        m_child->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        for (QWidget *w : std::as_const(all)) {
            // Recorded only the first time. A repeated block would otherwise store NoFocus as the
            // original policy, and the widget could not be focused after the reveal.
            if (!m_policies.contains(w))
                m_policies.insert(w, w->focusPolicy());
            w->setFocusPolicy(Qt::NoFocus);
            w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        }
        // A policy of NoFocus does not remove focus already held, so keys would still reach the
        // fading child without this.
        if (QWidget *f = QApplication::focusWidget(); f && (f == m_child || m_child->isAncestorOf(f)))
            f->clearFocus();
    } else {
        for (QWidget *w : std::as_const(all)) {
            // A widget with no recorded policy keeps the one it has now.
            w->setFocusPolicy(m_policies.value(w, w->focusPolicy()));
            w->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        }
        // Emptied so that the next block records the policies as they are then.
        m_policies.clear();
    }
}

void WorkspaceReveal::apply()
{
    m_opacity->setOpacity(m_t);
    // At full progress the effect is switched off, so the child paints directly instead of through
    // an offscreen picture.
    m_opacity->setEnabled(m_t < 1);
    m_child->setVisible(m_t > 0);
    updateGeometry();
    // The child must be placed again even if this widget's own size does not change, and then Qt
    // sends no resize. The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
}

// Only the chosen axis scales with progress. Rounding up turns a child height of 101 at progress
// 0.5 into 51, and keeps at least one pixel for a non-empty child until progress reaches 0.
QSize WorkspaceReveal::sizeHint() const
{
    const QSize c = m_child->sizeHint();
    if (m_axis == Qt::Vertical)
        return QSize(c.width(), int(std::ceil(c.height() * m_t)));
    return QSize(int(std::ceil(c.width() * m_t)), c.height());
}

QSize WorkspaceReveal::minimumSizeHint() const
{
    const QSize c = m_child->minimumSizeHint();
    if (m_axis == Qt::Vertical)
        return QSize(c.width(), int(std::ceil(std::max(0, c.height()) * m_t)));
    return QSize(int(std::ceil(std::max(0, c.width()) * m_t)), c.height());
}

// The child keeps its full extent along the axis and this widget clips it, so its content does not
// reflow as it grows. The alignment picks the edge that stays: a child of 100 in a height of 40
// aligned to the bottom gets y = -60 and shows its lower 40.
void WorkspaceReveal::resizeEvent(QResizeEvent *)
{
    QSize full = m_child->sizeHint();
    if (m_axis == Qt::Vertical) {
        full.setWidth(width());
        if (m_child->hasHeightForWidth())
            full.setHeight(m_child->heightForWidth(width()));
    } else {
        full.setHeight(height());
    }
    int x = 0, y = 0;
    if (m_alignment & Qt::AlignRight)
        x = width() - full.width();
    else if (m_alignment & Qt::AlignHCenter)
        x = (width() - full.width()) / 2;
    if (m_alignment & Qt::AlignBottom)
        y = height() - full.height();
    else if (m_alignment & Qt::AlignVCenter)
        y = (height() - full.height()) / 2;
    m_child->setGeometry(x, y, full.width(), full.height());
}

bool WorkspaceReveal::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_child && e->type() == QEvent::LayoutRequest)
        updateGeometry();
    // Widgets added to the child while hidden take no focus either.
    if (watched == m_child && e->type() == QEvent::ChildAdded && !m_visible)
        QTimer::singleShot(0, this, [this] {
            // ChildAdded can arrive while the new widget is still being constructed, so the block
            // waits for the event loop. By then the child may have been revealed, hence the second
            // check.
            if (!m_visible)
                blockInput(true);
        });
    return QWidget::eventFilter(watched, e);
}

// ---- status badge ----

namespace {

// The badges alive, by key (kept past the end of the process's statics: a badge may outlive them).
QMultiHash<QString, WorkStatusBadge *> &badgesByKey()
{
    static auto *badges = new QMultiHash<QString, WorkStatusBadge *>;
    return *badges;
}

} // namespace

WorkStatusBadge::WorkStatusBadge(QString status, QString label, std::optional<RuvoGlyph> glyph, QWidget *parent,
                                 QString key)
    : QWidget(parent), m_key(std::move(key)), m_status(std::move(status)), m_label(std::move(label)), m_glyph(glyph)
{
    setObjectName(QStringLiteral("work-status-badge"));
    setAccessibleName(m_label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_fade = new QVariantAnimation(this);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_mix = v.toDouble();
        update();
    });
    // Without a key the badge neither looks for a predecessor nor enters the table; the destructor
    // makes the same test.
    if (m_key.isEmpty())
        return;
    // The one on screen that this one replaces (its view is being made anew).
    for (WorkStatusBadge *shown : badgesByKey().values(m_key)) {
        // The takeover works only if the old badge is still alive and visible at this point, so a
        // new view has to be built before the old one is taken down. The first visible match is
        // used.
        if (shown->isVisible()) {
            if (shown->face() != face()) {
                m_takenOver = shown->face();
            } else if (shown->m_mix < 1) {
                // Made anew again while its change still fades in (the server's echo of it): the
                // fade carries on here rather than ending at once.
                m_takenOver = shown->m_old;
                m_carried = shown->m_mix;
            }
            break;
        }
    }
    badgesByKey().insert(m_key, this);
}

WorkStatusBadge::~WorkStatusBadge()
{
    // Removes this badge's entry alone; a successor under the same key stays registered.
    if (!m_key.isEmpty())
        badgesByKey().remove(m_key, this);
}

Token WorkStatusBadge::colourFor(const QString &status)
{
    if (status == QLatin1String("approved") || status == QLatin1String("done"))
        return Token::positive;
    if (status == QLatin1String("changes_requested"))
        return Token::danger;
    // Unknown and empty statuses also end up here.
    return Token::inkMuted;
}

// An unchanged face returns early, so it is neither faded nor announced again. The old face is
// copied before the members are overwritten. A change during a fade starts over, with the face
// that was coming in as the old one.
void WorkStatusBadge::setStatus(QString status, QString label, std::optional<RuvoGlyph> glyph)
{
    if (status == m_status && label == m_label && glyph == m_glyph)
        return;
    Face old = face();
    m_status = std::move(status);
    m_label = std::move(label);
    m_glyph = glyph;
    setAccessibleName(m_label);
    updateGeometry();
    crossFadeFrom(std::move(old));
}

void WorkStatusBadge::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The fade waits until the badge is shown. Both values are emptied as they are used, so hiding
    // and showing it again does not replay the change.
    if (m_takenOver)
        crossFadeFrom(*std::exchange(m_takenOver, std::nullopt), std::exchange(m_carried, std::nullopt));
}

// Without a carried value this is a new change, announced and faded from 0. With one, the replaced
// badge has already announced it, and just the remainder of the fade runs.
void WorkStatusBadge::crossFadeFrom(Face old, std::optional<qreal> carried)
{
    m_old = std::move(old);
    if (!carried)
        announceAlert(this); // a live region: its new label is read out
    const qreal from = carried.value_or(0);
    const Millis duration = workspaceMotionDuration(platformSettingsOf(this));
    m_fade->stop();
    if (duration.count() <= 0) {
        m_mix = 1;
        update();
        return;
    }
    m_mix = from;
    m_fade->setStartValue(from);
    // The time left is in proportion: a 200 ms fade carried at 0.25 gets 150 ms. At least 1 ms is
    // kept, as a fade carried close to 1 would round to 0.
    m_fade->setDuration(std::max(1, int(std::lround(double(duration.count()) * (1 - from)))));
    m_fade->start();
}

// Measures the new label only. A longer old label is elided to this width while it fades out.
QSize WorkStatusBadge::sizeHint() const
{
    const RuvoType &type = RuvoContext::of(this).type();
    QFont f = type.meta.font();
    f.setWeight(QFont::Medium);
    const QFontMetricsF fm(f);
    qreal w = fm.horizontalAdvance(m_label);
    if (m_glyph)
        w += (type.phone ? 22 : 16) + 8;
    return QSize(int(std::ceil(w)), int(std::ceil(std::max<qreal>(fm.height(), m_glyph ? (type.phone ? 22 : 16) : 0))));
}

QSize WorkStatusBadge::minimumSizeHint() const { return QSize(std::min(sizeHint().width(), 48), sizeHint().height()); }

// Takes the colour from the face's own status, so in a cross-fade the old word keeps its old
// colour. Sets the painter's opacity, which stays set until the next call.
void WorkStatusBadge::paintFace(QPainter &p, const Face &face, qreal opacity)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const QColor colour = ctx.ruvo().colour(colourFor(face.status));
    p.setOpacity(opacity);
    qreal x = 0;
    if (face.glyph) {
        const qreal icon = ctx.type().phone ? 22 : 16;
        RuvoGlyphPainter(*face.glyph, colour).paint(p, QRectF(0, (height() - icon) / 2, icon, icon));
        x = icon + 8;
    }
    QFont f = ctx.type().meta.font();
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(colour);
    const QFontMetricsF fm(f);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(face.label, Qt::ElideRight, width() - x));
}

void WorkStatusBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_mix < 1) {
        // The old face fades out along an ease-in curve, the new one in along an ease-out one.
        const qreal out = 1 - QEasingCurve(QEasingCurve::InCubic).valueForProgress(m_mix);
        paintFace(p, m_old, out);
        paintFace(p, Face{m_status, m_label, m_glyph}, QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_mix));
    } else {
        paintFace(p, Face{m_status, m_label, m_glyph}, 1);
    }
}

// ---- task row ----

WorkTaskTile::WorkTaskTile(const WorkspaceWorkData &data, const json::Object &task, std::function<void()> onTap,
                           QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("work-task"));
    setProperty("focusKey", json::textOrEmpty(task, "id"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The task is read into strings here and not kept, so a changed task needs a new tile. The
    // badge key built from the task's id lets the status change still fade across the two tiles.
    m_title = json::textOrEmpty(task, "title");
    m_status = json::textOrEmpty(task, "status");
    if (m_status.isEmpty())
        m_status = QStringLiteral("todo");
    const QString owner = workPersonName(data.members(), json::textOrEmpty(task, "owner_id"));
    // Null when the field is absent; an absent date and an explicit null both read as no due date.
    const json::Value *due = task.if_contains("due_at");
    const QString dueText =
        due && !due->is_null() ? QStringLiteral("Due ") + workDate(due) : QStringLiteral("No due date");
    m_meta = owner + QStringLiteral(" · ") + dueText;
    m_badge = new WorkStatusBadge(m_status, workStatus(m_status), std::nullopt, this,
                                  QStringLiteral("task-") + json::textOrEmpty(task, "id"));
    // The badge lies over the row, and without this a click on it would not reach the row's
    // button.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(m_title + QStringLiteral(", ") + m_meta + QStringLiteral(", ") + workStatus(m_status));
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

QSize WorkTaskTile::sizeHint() const
{
    const RuvoType &type = RuvoContext::of(this).type();
    const QFontMetricsF tm(type.rowTitleSeen.font()), mm(type.meta.font());
    const qreal h = 8 + tm.height() + mm.height() + 8;
    const qreal w = 12 + type.smallIconSize + 12 + std::max(tm.horizontalAdvance(m_title), mm.horizontalAdvance(m_meta))
                    + 12 + m_badge->sizeHint().width() + 12;
    // The width hint stops at 640 however long the title is. Text heights of 20 and 16 give 8 + 20
    // + 16 + 8 = 52, which stands on desktop and is raised to 56 on a phone.
    return QSize(int(std::ceil(std::min<qreal>(w, 640))), int(std::ceil(std::max<qreal>(h, type.phone ? 56 : 48))));
}

QSize WorkTaskTile::minimumSizeHint() const { return QSize(160, sizeHint().height()); }

void WorkTaskTile::resizeEvent(QResizeEvent *)
{
    const QSize b = m_badge->sizeHint();
    // The badge gets at most a third of the row, so the title keeps its space: a row 300 wide
    // allows 100, placed at x = 188. The paint code ends the text 12 before that edge.
    const int w = std::min(b.width(), std::max(0, width() / 3));
    m_badge->setGeometry(width() - 12 - w, (height() - b.height()) / 2, w, b.height());
}

void WorkTaskTile::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    const RuvoType &type = ctx.type();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse())
        p.fillRect(rect(), isDown() ? t.fillStrong : t.fillSubtle);
    if (showsFocusRing(this)) {
        p.setPen(QPen(t.emphasis, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    const qreal icon = type.phone ? 22 : 16;
    RuvoGlyphPainter(RuvoGlyph::task, m_status == QLatin1String("done") ? t.positive : t.inkMuted)
        .paint(p, QRectF(12, (height() - icon) / 2, icon, icon));
    const qreal x = 12 + icon + 12;
    const qreal right = m_badge->geometry().left() - 12;
    const qreal w = std::max<qreal>(0, right - x);
    const QFontMetricsF tm(type.rowTitleSeen.font()), mm(type.meta.font());
    // Centres both lines as one block: heights 20 and 16 in a row of 56 start at 10, with the meta
    // line at 30.
    const qreal top = (height() - tm.height() - mm.height()) / 2;
    p.setFont(type.rowTitleSeen.font());
    p.setPen(t.ink);
    p.drawText(QRectF(x, top, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_title, Qt::ElideRight, w));
    p.setFont(type.meta.font());
    p.setPen(t.inkMuted);
    p.drawText(QRectF(x, top + tm.height(), w, mm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               mm.elidedText(m_meta, Qt::ElideRight, w));
}

// ---- source button ----

WorkSourceButton::WorkSourceButton(RuvoApi *api, QString messageId, std::function<void(const Message &)> onOpen,
                                   QWidget *parent)
    : QPushButton(parent), m_api(api), m_messageId(std::move(messageId)), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("work-source"));
    styleWorkLink(this);
    connect(this, &QPushButton::clicked, this, [this] { detach(open()); });
    sync();
}

// Derives text and enabled state from the members, so it has to run after each change of
// m_opening. A button without a message id stays disabled.
void WorkSourceButton::sync()
{
    setText(m_opening ? QStringLiteral("Opening…") : QStringLiteral("View message"));
    setEnabled(!m_opening && !m_messageId.isEmpty());
}

QCoro::Task<> WorkSourceButton::open()
{
    // Checked here as well as by disabling the button, because open() is public and can be called
    // without a click.
    if (m_opening || m_messageId.isEmpty() || !m_api)
        co_return;
    const Guard guard(this);
    const QString userId = m_api->me() ? m_api->me()->id() : QString();
    // Disabled while it opens: a focus on it waits on the parent and comes back after a refusal.
    std::optional<FocusHold> hold;
    // The hold has to be taken before sync() disables the button, since disabling a focused widget
    // takes its focus away.
    if (hasFocus() && parentWidget()) {
        hold.emplace(parentWidget());
        hold->hold();
    }
    m_opening = true;
    sync();
    std::optional<Message> message;
    std::exception_ptr failure;
    try {
        QCoro::Task<Message> fetching = fetchWorkMessage(*m_api, m_messageId);
        message = co_await std::move(fetching);
    } catch (...) {
        // Kept rather than handled here, so success and failure both go through the survival check
        // and the same restoring of the button.
        failure = std::current_exception();
    }
    // The button may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!guard)
        co_return;
    m_opening = false;
    sync();
    // Released after sync(), because the button must be enabled again to take the focus back.
    if (hold)
        hold->release();
    // False if the user signed out, another one signed in, or the API object is gone. The message
    // is then dropped without notice, while a failure is still reported.
    const bool sameUser = m_api && m_api->me() && m_api->me()->id() == userId;
    if (failure) {
        if (SnackBarHost *snacks = scopeOf<SnackBarHost>(this))
            snacks->showSnackBar(failureMessageOf(failure).value_or(WorkspaceWorkData::kUnreachable));
        co_return;
    }
    if (message && sameUser && m_onOpen)
        m_onOpen(*message);
}

} // namespace ruvo

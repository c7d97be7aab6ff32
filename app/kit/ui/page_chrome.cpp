/*
 * Builds the frame that screens stand in: a bar with title line and actions, a centred column of
 * limited width, and the icon and chip buttons that go with them. A page puts either an embedded
 * header or a top bar with a back button over its body. Colours, fonts and sizes come from the
 * surrounding theme, and what was stored in layouts and icons is worked out again on a theme
 * change. The gutter depends on the width of the whole window, so header and column also watch
 * that window through an event filter.
 */
#include "kit/ui/page_chrome.h"

#include "kit/theme/ui/glyph.h"
#include "kit/ui/modal.h"
#include "kit/ui/text_entry.h"
#include "kit/ui/text_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

// The limit itself counts as wide: a window of 600 gets a gutter of 24, one of 599 gets 16.
constexpr qreal kWideWindow = 600;
// Icon buttons carry their own inner padding, so a header with actions keeps 6 less at its end.
constexpr int kActionInset = 6;
// The toolkit's minimum touch target, used for phone chips.
constexpr int kMinTouchTarget = 48;

QFontMetricsF metricsOf(const RuvoTextStyle &style) { return QFontMetricsF(style.font()); }

// An icon drawn by a function at whatever size is asked for, so it has no fixed bitmaps to scale.
// Only the disabled mode changes the colour; active and selected icons are drawn like normal ones.
class PaintedIconEngine : public QIconEngine {
public:
    PaintedIconEngine(RuvoIconPaint paint, QColor normal, QColor disabled)
        : m_paint(std::move(paint)), m_normal(normal), m_disabled(disabled)
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        if (!m_paint)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        m_paint(*painter, QRectF(rect), mode == QIcon::Disabled ? m_disabled : m_normal);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The size is taken as logical and the pixmap is made larger by the scale, rounded up so
        // that no edge is lost: 15 at a scale of 1.25 gives 18.75, so 19 pixels. With the ratio
        // set on the pixmap, painting goes on in logical units.
        const qreal dpr = std::max<qreal>(1.0, scale);
        QPixmap pm(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))));
        pm.setDevicePixelRatio(dpr);
        // A new pixmap has undefined contents, so it is cleared before the icon is drawn over it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new PaintedIconEngine(m_paint, m_normal, m_disabled); }
    QString key() const override { return QStringLiteral("RuvoPaintedIcon"); }
    bool isNull() override { return !m_paint; }

private:
    RuvoIconPaint m_paint;
    QColor m_normal;
    QColor m_disabled;
};

QPainterPath roundedBox(const QRectF &r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

} // namespace

// ---- gutter ------------------------------------------------------------------------------------

qreal pageGutter(qreal windowWidth) { return windowWidth >= kWideWindow ? 24 : 16; }

qreal pageGutter(const QWidget *context)
{
    // Without a widget the width counts as 0, which gives the narrow gutter of 16.
    if (!context)
        return pageGutter(0.0);
    return pageGutter(qreal(context->window()->width()));
}

QVBoxLayout *bareColumn(QWidget *w, int spacing)
{
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QHBoxLayout *bareRow(QWidget *w, int spacing)
{
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// ---- icons -------------------------------------------------------------------------------------

RuvoIconPaint refreshIconPaint()
{
    return [](QPainter &p, const QRectF &box, const QColor &colour) {
        if (box.isEmpty() || colour.alpha() == 0)
            return;
        // Drawn on the icon set's 24-unit grid with its fixed 1.5 px stroke.
        const qreal side = std::min(box.width(), box.height());
        // The shorter side sets the scale and the drawing is centred, so a box of 48 by 24 gives a
        // unit of 1 and a circle of radius 7.5 in its middle.
        const qreal unit = side / 24.0;
        const QPointF c = box.center();
        const qreal r = 7.5 * unit;
        const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
        // An open circle turning clockwise, its gap at the upper right where the arrow sits.
        constexpr qreal startDeg = 45;
        // Qt counts these angles counter-clockwise from three o'clock, so the arc runs from 45 to
        // 330 degrees and leaves 75 open.
        constexpr qreal sweepDeg = 285;
        QPainterPath arc;
        arc.arcMoveTo(circle, startDeg);
        arc.arcTo(circle, startDeg, sweepDeg);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(RuvoGlyphPainter::strokePen(colour, RuvoGlyphPainter::strokeWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        // Arrow head at the arc's start, pointing along the clockwise direction of travel.
        const qreal a = qDegreesToRadians(startDeg);
        // The sine is subtracted because y grows downwards on screen. At 45 degrees the point lies
        // right of and above the centre, and the direction below points right and down.
        const QPointF tip0(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
        const QPointF dir(std::sin(a), std::cos(a)); // clockwise tangent on screen
        const QPointF normal(-dir.y(), dir.x());
        // The head reaches 2.2 units ahead of the arc's end and 1.6 behind it, so it is 3.8 long
        // and, with 2.6 to each side, 5.2 wide at its base.
        const QPointF tip = tip0 + dir * (2.2 * unit);
        const QPointF base = tip0 - dir * (1.6 * unit);
        QPainterPath head;
        head.moveTo(tip);
        head.lineTo(base + normal * (2.6 * unit));
        head.lineTo(base - normal * (2.6 * unit));
        head.closeSubpath();
        p.setPen(QPen(colour, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(colour);
        p.drawPath(head);
        p.restore();
    };
}

RuvoIconPaint glyphIconPaint(RuvoGlyph glyph)
{
    return [glyph](QPainter &p, const QRectF &box, const QColor &colour) {
        RuvoGlyphPainter(glyph, colour).paint(p, box);
    };
}

QIcon paintedIcon(RuvoIconPaint paint, const QColor &normal, const QColor &disabled)
{
    // The icon takes ownership of the engine and deletes it with its last copy.
    return QIcon(new PaintedIconEngine(std::move(paint), normal, disabled));
}

// ---- title line --------------------------------------------------------------------------------

RuvoTitleLine::RuvoTitleLine(QString title, QString meta, bool bar, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_meta(std::move(meta)), m_bar(bar)
{
    // Read as a heading, by the whole text even when the line shows it cut.
    markHeading(this);
    setAccessibleName(fullText());
    setObjectName(QStringLiteral("pageTitle"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Mouse events pass through to the widget behind, so the line never takes a click meant for
    // the bar.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RuvoTitleLine::setMeta(QString meta)
{
    // An unchanged text costs no new layout. A changed one affects the accessible name, the size
    // hint and the picture, so all three are brought up to date below.
    if (meta == m_meta)
        return;
    m_meta = std::move(meta);
    setAccessibleName(fullText());
    updateGeometry();
    update();
}

RuvoTextStyle RuvoTitleLine::titleStyle() const
{
    const RuvoTheme &th = RuvoContext::of(this).theme();
    if (m_bar)
        return th.topBar.title.withColor(th.topBar.foreground);
    return (th.type.phone ? th.type.screenTitle : th.type.paneTitle).withColor(th.tokens.ink);
}

RuvoTextStyle RuvoTitleLine::metaStyle() const
{
    const RuvoContext ctx = RuvoContext::of(this);
    return ctx.type().meta.withColor(ctx.ruvo().inkMuted);
}

QString RuvoTitleLine::fullText() const { return m_meta.isEmpty() ? m_title : m_title + QStringLiteral("  ") + m_meta; }

// Decides what each run shows at a width; painting and displayedText both go through it, so they
// agree. Take a title 100 wide, a meta run of 80 including its two leading spaces, and 20 for the
// spaces with an ellipsis. A width of 180 shows both in full, and a width of 150 keeps the title
// whole and cuts the meta run to the 50 left.
RuvoTitleLine::Runs RuvoTitleLine::fit(int width) const
{
    const QString metaRun = m_meta.isEmpty() ? QString() : QStringLiteral("  ") + m_meta;
    const QFontMetricsF tm = metricsOf(titleStyle());
    const QFontMetricsF mm = metricsOf(metaStyle());
    const qreal titleWidth = tm.horizontalAdvance(m_title);
    const qreal metaWidth = metaRun.isEmpty() ? 0 : mm.horizontalAdvance(metaRun);
    if (titleWidth + metaWidth <= width)
        return {m_title, metaRun};
    // The cut falls in the meta when the title and at least "  …" fit; else in the title.
    const QString ellipsis(QChar(0x2026));
    if (!metaRun.isEmpty() && titleWidth + mm.horizontalAdvance(QStringLiteral("  ") + ellipsis) <= width) {
        QString cut = mm.elidedText(metaRun, Qt::ElideRight, width - titleWidth);
        // If the shortened run does not end in an ellipsis, the bare mark stands in for it, so the
        // reader can still tell that text is left out. The test above made sure it fits.
        if (!cut.endsWith(ellipsis))
            cut = QStringLiteral("  ") + ellipsis;
        return {m_title, cut};
    }
    QString cut = tm.elidedText(m_title, Qt::ElideRight, width);
    if (cut.isEmpty() || !cut.endsWith(ellipsis))
        cut = ellipsis;
    return {cut, QString()};
}

QString RuvoTitleLine::displayedText() const
{
    const Runs runs = fit(width());
    return runs.title + runs.meta;
}

QSize RuvoTitleLine::sizeHint() const
{
    const RuvoTextStyle ts = titleStyle();
    const RuvoTextStyle ms = metaStyle();
    qreal w = metricsOf(ts).horizontalAdvance(m_title);
    if (!m_meta.isEmpty())
        w += metricsOf(ms).horizontalAdvance(QStringLiteral("  ") + m_meta);
    const qreal h = std::max(ts.lineHeight(), m_meta.isEmpty() ? 0.0 : ms.lineHeight());
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

// The width may shrink to nothing because the text can be cut, while the height stays that of a
// full line. Without this a long title would keep its page from getting narrower.
QSize RuvoTitleLine::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void RuvoTitleLine::paintEvent(QPaintEvent *)
{
    const RuvoTextStyle ts = titleStyle();
    const RuvoTextStyle ms = metaStyle();
    const Runs runs = fit(width());
    const QFont tf = ts.font();
    const QFont mf = ms.font();
    const QFontMetricsF tm(tf);
    const QFontMetricsF mm(mf);
    // Both runs share one baseline, the line centred in the box.
    const qreal ascent = std::max(tm.ascent(), runs.meta.isEmpty() ? 0.0 : mm.ascent());
    const qreal descent = std::max(tm.descent(), runs.meta.isEmpty() ? 0.0 : mm.descent());
    // In a box 48 high, an ascent of 15 and a descent of 5 leave 28 over, so the baseline lies at
    // 14 + 15 = 29.
    const qreal baseline = (height() - (ascent + descent)) / 2 + ascent;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(tf);
    // The colour is dereferenced unchecked here and for the meta below; this relies on titleStyle
    // and metaStyle both setting one with withColor.
    p.setPen(*ts.color);
    p.drawText(QPointF(0, baseline), runs.title);
    if (!runs.meta.isEmpty()) {
        p.setFont(mf);
        p.setPen(*ms.color);
        // The meta starts where the shown title ends. The gap between them is the two spaces at
        // the front of its own run, measured in the meta font.
        p.drawText(QPointF(tm.horizontalAdvance(runs.title), baseline), runs.meta);
    }
}

bool RuvoTitleLine::event(QEvent *e)
{
    // The styles are looked up on every use, so a new theme needs no stored value replaced, only a
    // new size hint and a repaint.
    if (isThemeChange(e)) {
        updateGeometry();
        update();
    }
    return QWidget::event(e);
}

// ---- header button -----------------------------------------------------------------------------

RuvoHeaderButton::RuvoHeaderButton(QString tooltip, std::function<void()> onPressed, RuvoIconPaint icon,
                                   QWidget *parent)
    : QToolButton(parent), m_onPressed(std::move(onPressed)), m_icon(std::move(icon))
{
    setObjectName(QStringLiteral("headerButton"));
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAutoRaise(true);
    // Reached with Tab; a click does not take the focus from where the user was typing.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // A button made without an action is shown disabled, in the icon's disabled colour.
    setEnabled(bool(m_onPressed));
    connect(this, &QToolButton::clicked, this, [this] {
        // The action may replace the page that holds this button: call it last, from a copy.
        if (auto action = m_onPressed)
            action();
    });
    applyTheme();
}

void RuvoHeaderButton::applyTheme()
{
    const RuvoTheme &th = RuvoContext::of(this).theme();
    const int size = int(std::lround(th.type.iconSize));
    setIconSize(QSize(size, size));
    // The colours are fixed inside the icon when it is made, so a new theme needs a new icon and
    // not just a repaint.
    setIcon(paintedIcon(m_icon, th.iconButton.foreground.normal, th.iconButton.foreground.disabled));
}

bool RuvoHeaderButton::event(QEvent *e)
{
    // A move to another parent can put the button under a different theme, so it is treated like a
    // theme change.
    if (isThemeChange(e) || e->type() == QEvent::ParentChange)
        applyTheme();
    return QToolButton::event(e);
}

// ---- window width ------------------------------------------------------------------------------

namespace {

// Follows the window that holds `self`: re-hooks on show and reparenting, and answers whether
// the watched window changed.
bool rehookWindow(QWidget *self, QPointer<QWidget> &current)
{
    // A widget without a parent is its own window. It gets no filter then, since its own resize
    // events reach it anyway, and the checks against `self` here and in the destructors keep to
    // that.
    QWidget *win = self->window();
    if (current == win)
        return false;
    // The filter on the former window is taken off first, or its resizes would go on reaching a
    // widget that has moved elsewhere. The guarded pointer is null if that window was deleted
    // meanwhile.
    if (current && current != self)
        current->removeEventFilter(self);
    current = win;
    if (win != self)
        win->installEventFilter(self);
    return true;
}

} // namespace

// ---- page header -------------------------------------------------------------------------------

RuvoPageHeader::RuvoPageHeader(Args args, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pageHeader"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_titleLine = new RuvoTitleLine(args.title, args.meta, false, this);
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(0);
    m_row->addWidget(m_titleLine, 1, Qt::AlignVCenter);
    for (QWidget *action : std::as_const(args.actions)) {
        // Null entries are skipped and do not count as actions, so a list of nothing but nulls
        // leaves the end margin at the full gutter.
        if (!action)
            continue;
        m_row->addWidget(action, 0, Qt::AlignVCenter);
        m_hasActions = true;
    }
    applyMetrics();
}

RuvoPageHeader::~RuvoPageHeader()
{
    if (m_window && m_window != this)
        m_window->removeEventFilter(this);
}

void RuvoPageHeader::applyMetrics()
{
    const RuvoType &type = RuvoContext::of(this).type();
    const int g = int(pageGutter(this));
    // The bottom line takes the last pixel of the band.
    m_row->setContentsMargins(g, 0, m_hasActions ? g - kActionInset : g, 1);
    setFixedHeight(type.phone ? 56 : 48);
}

void RuvoPageHeader::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.fillRect(rect(), t.canvas);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.line);
}

bool RuvoPageHeader::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        rehookWindow(this, m_window);
        // Done even when the window stayed the same, because a new parent can also bring another
        // theme and with it another height.
        applyMetrics();
        break;
    case QEvent::Resize:
        // This sets a fixed height from inside a resize. It does not go round in circles, because
        // setting the same height again changes nothing.
        applyMetrics();
        break;
    default:
        if (isThemeChange(e))
            applyMetrics();
        break;
    }
    return QWidget::event(e);
}

bool RuvoPageHeader::eventFilter(QObject *watched, QEvent *e)
{
    // The gutter follows the window's width and not the header's, so a header in a pane of fixed
    // width has to hear of the window crossing the limit although its own size stays the same.
    if (watched == m_window && e->type() == QEvent::Resize)
        applyMetrics();
    return QWidget::eventFilter(watched, e);
}

// ---- page column -------------------------------------------------------------------------------

PageColumn::PageColumn(QWidget *child, qreal maxWidth, QWidget *parent)
    : QWidget(parent), m_child(child), m_maxWidth(maxWidth)
{
    setObjectName(QStringLiteral("pageColumn"));
    if (m_child) {
        // The column becomes the child's owner. Changing the parent hides a widget, so it has to
        // be shown again here.
        m_child->setParent(this);
        m_child->show();
        QSizePolicy sp = sizePolicy();
        // The surrounding layout sees the child's vertical policy through the column. It is copied
        // only here, so it should be set on the child before the column is made.
        sp.setVerticalPolicy(m_child->sizePolicy().verticalPolicy());
        sp.setHorizontalPolicy(QSizePolicy::Expanding);
        sp.setHeightForWidth(m_child->hasHeightForWidth());
        setSizePolicy(sp);
    }
}

PageColumn::~PageColumn()
{
    if (m_window && m_window != this)
        m_window->removeEventFilter(this);
}

// Gives the child's left edge and width for a column of this width. With a maximum of 720 and a
// gutter of 24, a width of 1000 gives an outer width of 768, a left edge of 116 + 24 = 140 and an
// inner width of 720. A width of 500 leaves 452, starting at 24. When the gutters alone need more
// than there is, the inner width is 0.
std::pair<int, int> PageColumn::span(int width) const
{
    const qreal g = pageGutter(this);
    const qreal outer = std::min<qreal>(width, m_maxWidth + 2 * g);
    const qreal left = (width - outer) / 2 + g;
    const qreal inner = std::max<qreal>(0, outer - 2 * g);
    return {int(std::lround(left)), int(std::lround(inner))};
}

void PageColumn::place()
{
    if (!m_child)
        return;
    const auto [left, inner] = span(width());
    // A child whose policy asks to expand gets the full height. Any other stands at the top with
    // the height it needs.
    const bool fill = m_child->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
    int h = height();
    if (!fill) {
        const int natural =
            m_child->hasHeightForWidth() ? m_child->heightForWidth(inner) : m_child->sizeHint().height();
        // The child gets at least its minimum height, but never more than the column has: with 120
        // natural and 150 minimum it gets 150 in a column of 300, and 100 in one of 100.
        h = std::min(h, std::max(natural, m_child->minimumSizeHint().height()));
    }
    m_child->setGeometry(left, 0, inner, std::max(0, h));
}

QSize PageColumn::sizeHint() const
{
    const int g = int(pageGutter(this));
    if (!m_child)
        return QSize(2 * g, 0);
    const QSize s = m_child->sizeHint();
    // The maximum limits the child's width and not the gutters, which come on top: a hint of 900
    // with a maximum of 720 and gutters of 24 gives 768.
    return QSize(std::min(s.width(), int(m_maxWidth)) + 2 * g, s.height());
}

QSize PageColumn::minimumSizeHint() const
{
    const int g = int(pageGutter(this));
    if (!m_child)
        return QSize(2 * g, 0);
    const QSize s = m_child->minimumSizeHint();
    return QSize(std::min(s.width(), int(m_maxWidth)) + 2 * g, std::max(0, s.height()));
}

bool PageColumn::hasHeightForWidth() const { return m_child && m_child->hasHeightForWidth(); }

int PageColumn::heightForWidth(int width) const
{
    if (!m_child)
        return 0;
    // The child is asked with the inner width from span, the one place gives it. The outer width
    // would give too small a height for text that wraps.
    return m_child->heightForWidth(span(width).second);
}

void PageColumn::resizeEvent(QResizeEvent *) { place(); }

bool PageColumn::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        if (rehookWindow(this, m_window)) {
            updateGeometry();
            place();
        }
        break;
    // The column places its child without a layout, so Qt sends the child's request to the column
    // itself, which has to tell its own parent and place the child again.
    case QEvent::LayoutRequest:
        // The child's size hint changed.
        updateGeometry();
        place();
        break;
    default:
        if (isThemeChange(e))
            place();
        break;
    }
    return QWidget::event(e);
}

bool PageColumn::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_window && e->type() == QEvent::Resize) {
        // The gutter is part of the size hints as well as of the child's position, so both are
        // renewed.
        updateGeometry();
        place();
    }
    return QWidget::eventFilter(watched, e);
}

// ---- page --------------------------------------------------------------------------------------

RuvoPage::RuvoPage(Args args, QWidget *parent) : QWidget(parent), m_embedded(args.embedded), m_body(args.body)
{
    setObjectName(QStringLiteral("ruvoPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_embedded) {
        auto *header = new RuvoPageHeader({args.title, args.meta, args.actions}, this);
        m_bar = header;
        m_titleLine = header->titleLine();
    } else {
        // A pushed route: the toolkit's top bar, with the back button while the stack can go back.
        auto *bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("pageTopBar"));
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_barRow = new QHBoxLayout(bar);
        m_barRow->setSpacing(0);
        m_back = new RuvoHeaderButton(
            tr("Back"),
            [this] {
                // Runs a copy, because going back may delete this page and the stored function
                // with it.
                if (auto back = m_onBack)
                    back();
            },
            glyphIconPaint(RuvoGlyph::back), bar);
        m_back->setObjectName(QStringLiteral("pageBack"));
        // Stays hidden until setOnBack brings an action.
        m_back->hide();
        m_barRow->addWidget(m_back, 0, Qt::AlignVCenter);
        // Holds the place for the gap after the back button. applyMetrics finds it as item 1 of
        // the row, so nothing may be inserted before it.
        m_barRow->addSpacing(0);
        // The separate bar title counts only for this kind of page; an embedded one shows the
        // plain title in its header.
        const QString barTitle = args.barTitle.isEmpty() ? args.title : args.barTitle;
        m_titleLine = new RuvoTitleLine(barTitle, args.meta, true, bar);
        m_barRow->addWidget(m_titleLine, 1, Qt::AlignVCenter);
        for (QWidget *action : std::as_const(args.actions))
            if (action)
                m_barRow->addWidget(action, 0, Qt::AlignVCenter);
        m_bar = bar;
    }
    column->addWidget(m_bar);
    if (m_body) {
        m_body->setParent(this);
        column->addWidget(m_body, 1);
    } else {
        // With no body, the stretch takes up the remaining height and keeps the bar at the top.
        column->addStretch(1);
    }
    applyMetrics();
}

void RuvoPage::setOnBack(std::function<void()> onBack)
{
    m_onBack = std::move(onBack);
    // An embedded page has no back button. It keeps the action, but keyPressEvent does not run it
    // for Escape there.
    if (!m_back)
        return;
    m_back->setEnabled(bool(m_onBack));
    m_back->setVisible(bool(m_onBack));
    applyMetrics();
}

void RuvoPage::applyMetrics()
{
    // A theme may arrive while the bar is still being built (its button reads the theme).
    if (m_embedded || !m_barRow || !m_bar)
        return;
    const RuvoTheme &th = RuvoContext::of(this).theme();
    // Asks whether the button was hidden explicitly. isVisible would also be false while the page
    // itself is not shown yet, and the bar would be laid out as if it had no back button.
    const bool back = m_back && !m_back->isHidden();
    // The toolkit's bar: title 16 from the start, or after the back button's square box.
    const int barHeight = int(std::lround(th.topBar.height));
    m_bar->setFixedHeight(barHeight);
    const int buttonSide = m_back ? m_back->sizeHint().width() : 0;
    // Centres the button in a square as wide as the bar is high. With a bar of 56 and a button of
    // 40 the inset is 8 and the gap below is 16, so the title starts at 8 + 40 + 16 = 64, which is
    // 8 past the square. Without the button there is no gap and the title starts at 16.
    const int boxInset = back ? std::max(0, (barHeight - buttonSide) / 2) : 16;
    m_barRow->setContentsMargins(boxInset, 0, 8, 0);
    if (auto *gap = m_barRow->itemAt(1) ? m_barRow->itemAt(1)->spacerItem() : nullptr) {
        gap->changeSize(back ? boxInset + 8 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        // A spacer does not report its new size to the layout, so the row has to be told to
        // measure again.
        m_barRow->invalidate();
    }
}

void RuvoPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
}

bool RuvoPage::event(QEvent *e)
{
    if (isThemeChange(e))
        applyMetrics();
    return QWidget::event(e);
}

void RuvoPage::keyPressEvent(QKeyEvent *e)
{
    // Repeats from a held key are left out, so one long press does not go back through several
    // pages. While editable text has the focus, Escape is passed on instead of leaving the page.
    if (!m_embedded && m_onBack && e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && !e->isAutoRepeat()
        && !focusInEditableText()) {
        // Accepted before the action runs, and nothing of the page is touched after it.
        e->accept();
        // The back action may delete the page.
        const auto back = m_onBack;
        back();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- chip buttons ------------------------------------------------------------------------------

ButtonStyle ruvoChipButtonStyle(const RuvoTheme &theme)
{
    const RuvoTokens &t = theme.tokens;
    const RuvoType &y = theme.type;
    const bool phone = y.phone;
    ButtonStyle s;
    s.background = {t.surface, t.surface, {}};
    s.foreground = {t.ink, t.inkMuted, {}};
    s.border = {t.inkFaint, t.line, {}};
    s.borderWidth = 1;
    // Hover and press are thin layers of the ink colour painted over the background, at 8 and 10
    // percent, so they follow the theme without colours of their own.
    QColor hover = t.ink;
    hover.setAlphaF(0.08);
    QColor pressed = t.ink;
    pressed.setAlphaF(0.10);
    s.overlayHover = hover;
    s.overlayPressed = pressed;
    s.minimumSize = {0, y.compactControlHeight};
    s.paddingH = phone ? 12 : 8;
    s.radius = phone ? 8 : 6;
    const qreal size = phone ? 14 : 12;
    const qreal line = phone ? 20 : 16;
    RuvoTextStyle text = y.label.withWeight(500).withSize(size);
    // The height is a factor of the font size: 20 / 14 on the phone and 16 / 12 on the desktop.
    text.height = line / size;
    s.text = s.selectedText = text;
    s.iconSize = y.smallIconSize;
    return s;
}

ButtonStyle ruvoChipButtonStyle(const QWidget *context)
{
    return ruvoChipButtonStyle(RuvoContext::of(context).theme());
}

RuvoChipButton::RuvoChipButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves, which the hover layer in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize RuvoChipButton::sizeHint() const
{
    const RuvoTheme &th = RuvoContext::of(this).theme();
    const ButtonStyle s = ruvoChipButtonStyle(th);
    const QFontMetricsF fm(s.text.font());
    // A text 40 wide gives 40 + 24 + 2 = 66 on the phone and 40 + 16 + 2 = 58 on the desktop,
    // unless the style's minimum is larger.
    const qreal w = std::max(s.minimumSize.width(), fm.horizontalAdvance(text()) + 2 * s.paddingH + 2 * s.borderWidth);
    const qreal h = std::max(s.minimumSize.height(), s.text.lineHeight() + 2 * s.borderWidth);
    QSize size(int(std::ceil(w)), int(std::ceil(h)));
    // Only the widget grows to the touch target. The visible chip keeps its size, and chipRect
    // centres it in the room this adds.
    if (th.type.phone)
        size = size.expandedTo(QSize(kMinTouchTarget, kMinTouchTarget));
    return size;
}

// The painted part of the button. It uses the same sums as sizeHint without the touch target, so
// the two have to change together. A chip 32 high in a button 48 high starts at 8; a button
// smaller than the chip limits it to its own size.
QRect RuvoChipButton::chipRect() const
{
    const RuvoTheme &th = RuvoContext::of(this).theme();
    const ButtonStyle s = ruvoChipButtonStyle(th);
    const QFontMetricsF fm(s.text.font());
    const int w =
        std::min(width(), int(std::ceil(std::max(s.minimumSize.width(),
                                                 fm.horizontalAdvance(text()) + 2 * s.paddingH + 2 * s.borderWidth))));
    const int h =
        std::min(height(), int(std::ceil(std::max(s.minimumSize.height(), s.text.lineHeight() + 2 * s.borderWidth))));
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

bool RuvoChipButton::hitButton(const QPoint &pos) const
{
    // The phone's padded target counts; on the desktop only the chip.
    return RuvoContext::of(this).type().phone ? rect().contains(pos) : chipRect().contains(pos);
}

void RuvoChipButton::paintEvent(QPaintEvent *)
{
    const RuvoTheme &th = RuvoContext::of(this).theme();
    const ButtonStyle s = ruvoChipButtonStyle(th);
    const bool enabled = isEnabled();
    const QRectF box = QRectF(chipRect());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the outline, 1 wide, covers whole pixels instead of
    // blurring over two.
    const QPainterPath shape = roundedBox(box.adjusted(0.5, 0.5, -0.5, -0.5), s.radius);
    p.fillPath(shape, s.background.resolve(enabled, false));
    // A press wins over hover, so the two layers never add up. Focus from the keys gets the hover
    // layer too, and a disabled chip gets neither.
    if (enabled && isDown())
        p.fillPath(shape, s.overlayPressed);
    else if (enabled && (underMouse() || showsFocusRing(this)))
        p.fillPath(shape, s.overlayHover);
    p.setPen(QPen(s.border.resolve(enabled, false), s.borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    // Only focus from the keys shows a ring; a click leaves none.
    if (enabled && showsFocusRing(this)) {
        p.setPen(QPen(th.tokens.emphasis, 2));
        // The line is 2 wide and runs 1 inside the edge, so it ends flush with the chip and covers
        // its border. The radius shrinks by the same 1 to keep the corners parallel.
        p.drawPath(roundedBox(box.adjusted(1, 1, -1, -1), std::max<qreal>(0, s.radius - 1)));
    }
    const QFont font = s.text.font();
    p.setFont(font);
    p.setPen(s.foreground.resolve(enabled, false));
    const QRectF textBox = box.adjusted(s.paddingH, 0, -s.paddingH, 0);
    // The half pixel of slack keeps a text that just fits from being cut over a rounding
    // difference.
    p.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine,
               QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textBox.width() + 0.5));
}

bool RuvoChipButton::event(QEvent *e)
{
    if (isThemeChange(e)) {
        // Font, padding and minimum height come from the theme, so the layout needs a new size
        // hint before the repaint.
        updateGeometry();
        update();
    }
    return QPushButton::event(e);
}

} // namespace ruvo

/*
 * Lays tab buttons in a row inside a scroll area with hidden scroll bars, and keeps the row, the
 * edge fades and the selected tab in step. The strip holds the labels, counts and selection, and
 * each button reads them through its owner and index. A click only reports the index; the
 * selection moves when setSelected is called. Changes to counts, selection or theme can alter tab
 * widths, so they renew the buttons' geometry, resize the row and queue a sync. Scroll position
 * and range are read later, through afterNextFrame: by sync for the fades, by reveal for the
 * centring.
 */
#include "work/ui/work_segments.h"

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/modal.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/post_frame.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>

namespace ruvo {

namespace {

// The edge fade: the strip's colour at the edge running to transparent; takes no pointer input.
class EdgeFade : public QWidget {
public:
    EdgeFade(bool atStart, QWidget *parent) : QWidget(parent), m_atStart(atStart)
    {
        // The fades lie over the outer tabs, so clicks have to pass through to the tab beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor surface = RuvoContext::of(this).ruvo().surface;
        QColor clear = surface;
        // The same colour at alpha 0, so only the opacity changes along the fade and no other tint
        // shows in between.
        clear.setAlpha(0);
        QLinearGradient g(rect().topLeft(), rect().topRight());
        g.setColorAt(0, m_atStart ? surface : clear);
        g.setColorAt(1, m_atStart ? clear : surface);
        QPainter p(this);
        p.fillRect(rect(), g);
    }

private:
    bool m_atStart;
};

} // namespace

WorkSegmentButton::WorkSegmentButton(WorkSegments *owner, int index, QWidget *parent)
    : QAbstractButton(parent), m_owner(owner), m_index(index)
{
    // Reached with Tab; a click switches without taking the focus (nor drawing its ring).
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(owner->label(index));
    // A click on the tab already selected reports its index too, so the callback has to cope with
    // repeats.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_owner->m_onChanged)
            m_owner->m_onChanged(m_index);
    });
}

bool WorkSegmentButton::selected() const { return m_owner->selected() == m_index; }

// The label's text style depends on the selection, so a tab's width can change when it is
// selected; setSelected calls updateGeometry for that reason.
QSize WorkSegmentButton::sizeHint() const
{
    const RuvoType &type = RuvoContext::of(this).type();
    const QFontMetricsF label((selected() ? type.rowTitle : type.rowTitleSeen).font());
    const QFontMetricsF meta(type.meta.font());
    qreal w = label.horizontalAdvance(m_owner->label(m_index));
    const int n = m_owner->count(m_index);
    // A count of 0, or an index with no count, takes no room. Off the phone, a label of 50 with a
    // count 7 wide gives 50 + 6 + 7 + 2 * 8 = 79.
    if (n > 0)
        w += 6 + meta.horizontalAdvance(QString::number(n));
    const qreal inset = type.phone ? 12 : 8;
    const qreal h = std::max<qreal>(type.phone ? 32 : 24, label.height() + 8);
    return QSize(int(std::ceil(w + 2 * inset)), int(std::ceil(h)));
}

void WorkSegmentButton::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    const RuvoType &type = ctx.type();
    const bool on = selected();
    const qreal radius = type.phone ? 8 : 6;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillStrong);
        p.drawRoundedRect(box, radius, radius);
    } else if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillSubtle);
        p.drawRoundedRect(box, radius, radius);
    }
    // Drawn as an outline after the fill, so a selected or hovered tab keeps its fill while
    // focused.
    if (showsFocusRing(this)) {
        p.setPen(QPen(t.emphasis, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, radius, radius);
    }
    // The inset, the gap of 6 before the count and the choice of font have to match sizeHint, or
    // the text would not fit the width asked for.
    const qreal inset = type.phone ? 12 : 8;
    const QFont labelFont = (on ? type.rowTitle : type.rowTitleSeen).font();
    p.setFont(labelFont);
    p.setPen(on ? t.ink : t.inkMuted);
    QRectF textBox = QRectF(rect()).adjusted(inset, 0, -inset, 0);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, m_owner->label(m_index));
    const int n = m_owner->count(m_index);
    if (n > 0) {
        const qreal x = inset + QFontMetricsF(labelFont).horizontalAdvance(m_owner->label(m_index)) + 6;
        p.setFont(type.meta.font());
        p.setPen(t.inkMuted);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, QString::number(n));
    }
}

WorkSegments::WorkSegments(QStringList labels, QList<int> counts, int selected, std::function<void(int)> onChanged,
                           QString keyName, QWidget *parent)
    : QWidget(parent), m_labels(std::move(labels)), m_counts(std::move(counts)), m_selected(selected),
      m_onChanged(std::move(onChanged))
{
    setObjectName(keyName);
    setAccessibleName(keyName);
    setAttribute(Qt::WA_StyledBackground, false);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the tabs themselves; the strip follows the one focused.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The row keeps its own size and the scroll area only moves it, hence the adjustSize calls on
    // the row wherever tab widths can change.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *row = new QWidget;
    row->setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(4);
    for (int i = 0; i < m_labels.size(); ++i) {
        auto *b = new WorkSegmentButton(this, i, row);
        b->setObjectName(keyName + QStringLiteral("-") + QString::number(i));
        layout->addWidget(b);
        m_buttons << b;
    }
    // Comes after the layout is filled and before paintSurface, which reaches the row through
    // m_scroll->widget(). The scroll area owns the row from here on.
    m_scroll->setWidget(row);
    paintSurface();
    m_fadeStart = new EdgeFade(true, this);
    m_fadeStart->setObjectName(keyName + QStringLiteral("-fade-start"));
    m_fadeEnd = new EdgeFade(false, this);
    m_fadeEnd->setObjectName(keyName + QStringLiteral("-fade-end"));
    // Hidden to match m_back and m_forward, which start false; sync touches the fades only when
    // one of the two changes.
    m_fadeStart->hide();
    m_fadeEnd->hide();
    // Scrolling changes the value, a wider row or narrower viewport the range; either can change
    // which side has more to show.
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { queueSync(); });
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { queueSync(); });
    const RuvoType &type = RuvoContext::of(this).type();
    setMinimumHeight(type.phone ? 44 : 32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The tabs have no laid-out positions during construction, so centring the selected one has to
    // wait.
    afterNextFrame(this, [this] { reveal(); });
    queueSync();
}

void WorkSegments::setCounts(QList<int> counts)
{
    if (counts == m_counts)
        return;
    m_counts = std::move(counts);
    // A count going from 9 to 10 widens its tab, so the old hints must be dropped before
    // adjustSize measures the row.
    for (WorkSegmentButton *b : std::as_const(m_buttons))
        b->updateGeometry();
    m_scroll->widget()->adjustSize();
    update();
    queueSync();
}

// Does not run m_onChanged, so the callback may call this without starting a loop.
void WorkSegments::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    for (WorkSegmentButton *b : std::as_const(m_buttons)) {
        b->updateGeometry();
        b->update();
    }
    m_scroll->widget()->adjustSize();
    afterNextFrame(this, [this] { reveal(); });
    queueSync();
}

void WorkSegments::reveal()
{
    // An index outside the list, such as -1, gives null here, and the strip stays where it is.
    WorkSegmentButton *b = m_buttons.value(m_selected);
    if (!b)
        return;
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    // With the tab's centre at 400 and a viewport 300 wide the target is 400 - 150 = 250. A bar
    // that ends at 180 stops there, and a tab near the start gives a negative value that becomes
    // the minimum.
    const int target =
        std::clamp(b->geometry().center().x() - m_scroll->viewport()->width() / 2, bar->minimum(), bar->maximum());
    if (target == bar->value())
        return;
    const Millis duration = RuvoMotion::move(platformSettingsOf(this));
    if (duration.count() <= 0) {
        bar->setValue(target);
        return;
    }
    // With no start value set, the move begins at the bar's current value. Its steps fire
    // valueChanged, which keeps the fades up to date on the way, and the animation deletes itself
    // at the end.
    auto *move = new QPropertyAnimation(bar, "value", this);
    move->setDuration(int(duration.count()));
    move->setEasingCurve(QEasingCurve::OutCubic);
    move->setEndValue(target);
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

void WorkSegments::queueSync()
{
    if (m_syncQueued)
        return;
    // Set before queueing and cleared at the start of sync, so a burst of changes costs one sync
    // and a later change can queue the next.
    m_syncQueued = true;
    afterNextFrame(this, [this] { sync(); });
}

void WorkSegments::sync()
{
    m_syncQueued = false;
    const QScrollBar *bar = m_scroll->horizontalScrollBar();
    // A rest of 1 pixel does not count as more to scroll. In a range of 0 to 100, value 0 shows
    // only the end fade, 50 shows both and 99 only the start fade.
    const bool back = bar->value() - bar->minimum() > 1;
    const bool forward = std::max(0, bar->maximum() - bar->value()) > 1;
    if (back == m_back && forward == m_forward)
        return;
    m_back = back;
    m_forward = forward;
    m_fadeStart->setVisible(m_back);
    m_fadeEnd->setVisible(m_forward);
    placeFades();
}

void WorkSegments::placeFades()
{
    m_fadeStart->setGeometry(0, 0, 24, height() - 1);
    m_fadeEnd->setGeometry(width() - 24, 0, 24, height() - 1);
    // The fades are siblings of the scroll area and would be hidden if it were stacked above them.
    m_fadeStart->raise();
    m_fadeEnd->raise();
}

void WorkSegments::resizeEvent(QResizeEvent *)
{
    m_scroll->widget()->adjustSize();
    m_scroll->setGeometry(0, 0, width(), height() - 1);
    placeFades();
    queueSync();
}

void WorkSegments::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.fillRect(rect(), t.surface);
    // The line takes the bottom pixel row, which the scroll area and the fades leave free by being
    // 1 shorter than the strip.
    p.fillRect(QRect(0, height() - 1, width(), 1), t.line);
}

void WorkSegments::paintSurface()
{
    // The strip, its scroller and the row all show the surface the fades run from.
    for (QWidget *w : {static_cast<QWidget *>(m_scroll), m_scroll->viewport(), m_scroll->widget()}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, RuvoContext::of(this).ruvo().surface);
        p.setColor(QPalette::Base, RuvoContext::of(this).ruvo().surface);
        w->setPalette(p);
        // Turns on the fill that the constructor had turned off for the viewport and the row; the
        // palette colour needs it to show as their background.
        w->setAutoFillBackground(true);
    }
}

bool WorkSegments::event(QEvent *e)
{
    // The palettes and the minimum height are copies of theme values, so a theme change has to set
    // them again; repainting alone would leave them old.
    if (e->type() == RuvoThemeChangeEvent::eventType()) {
        paintSurface();
        const RuvoType &type = RuvoContext::of(this).type();
        setMinimumHeight(type.phone ? 44 : 32);
        for (WorkSegmentButton *b : std::as_const(m_buttons))
            b->updateGeometry();
        m_scroll->widget()->adjustSize();
        queueSync();
    }
    return QWidget::event(e);
}

} // namespace ruvo

/*
 * Draws and updates the small widgets of the needs-you tray. The rows build on InboxRowFrame:
 * their constructors install a content painter that reads the member fields at paint time, so a
 * setter only stores new values, refreshes the spoken label and calls update(). The header link,
 * toast, clear desk and end cap are plain widgets that paint and measure themselves, and the
 * offsets in their size hints, placement and painting have to agree. Undo runs from the click of a
 * quiet action to NeedsYouStore, using the value the view holds at that moment.
 */
#include "inbox/ui/needs_you_views.h"

#include "base/async.h"
#include "inbox/inbox_labels.h"
#include "inbox/needs_you_store.h"
#include "inbox/ui/inbox_paint.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/brand_mark.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QTextLayout>

namespace ruvo {

using namespace inbox_paint;

void announceInbox(QWidget *w)
{
    // Without a listening assistive technology there is nobody to tell, so the event is not even
    // built.
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(w, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

// ---- done row ----

NeedsYouDoneRowView::NeedsYouDoneRowView(const InboxMetrics &metrics, InboxOpen onOpen, QWidget *parent)
    : InboxRowFrame(metrics, parent), m_onOpen(std::move(onOpen))
{
    setMinHeight(metrics.phone ? 56 : 40);
    // The conversation, not the item: the item is done.
    connect(this, &QAbstractButton::clicked, this, [this] { m_onOpen(InboxTarget::conversation(m_group.channelId)); });
    // The lambda reads m_group and m_now when it runs, so it stays valid across setGroup() calls.
    // this->metrics() is spelled out because the constructor parameter of the same name hides the
    // method.
    setContentPainter([this](QPainter &p, const QRectF &r, const InboxRowState &) {
        const InboxMetrics &m = this->metrics();
        const RuvoTokens &t = tokensOf(this);
        const RuvoType &type = m.type();
        const qreal g = m.phone ? 18 : 16;
        const qreal cy = r.center().y();
        paintInboxGlyph(p, needsYouGlyph(m_group.kind), t.inkMuted, QRectF(r.left(), cy - g / 2, g, g));
        // Text starts after the glyph and a gap: 16 + 8 = 24 from the left edge on desktop, 18 +
        // 12 = 30 on a phone. Both lines share this x and the width that is left, and sit 9 above
        // and 9 below the centre.
        const qreal x = r.left() + g + (m.phone ? 12 : 8);
        const qreal w = r.right() - x;
        const QString who = whoOf(m_group);
        QString second = reasonLine(m_group, m_now);
        if (!m_group.preview.isEmpty())
            second += QStringLiteral(" · ") + m_group.preview;
        // With neither an actor nor a channel name there is no "who", so the kind label takes the
        // title line rather than leaving it blank.
        drawText(p, type.rowTitleSeen, t.ink, who.isEmpty() ? m_group.kindLabel() : who, x,
                 baseline(type.rowTitleSeen, cy - 9), w);
        drawText(p, type.meta, t.inkMuted, second, x, baseline(type.meta, cy + 9), w);
    });
}

QString NeedsYouDoneRowView::whoOf(const NeedsYouGroup &group)
{
    return joinPresent({group.actorName(), group.channelText()}, QStringLiteral(" · "));
}

QString NeedsYouDoneRowView::reasonLine(const NeedsYouGroup &group, Timestamp now)
{
    QString line = needsYouDoneReason(group);
    // A group without a done time gives the bare reason, with no dangling separator. The time is
    // worded relative to the now passed in, so the text ages only when setGroup() is called again.
    if (group.doneAt)
        line += QStringLiteral(" · ") + needsYouRowTime(group.doneAt->timestamp(), now);
    return line;
}

// Stores the values the painter and the Undo click read later, then brings the label and the
// action in line with them. The store is kept as a plain pointer and not owned; null is accepted
// and makes Undo do nothing.
void NeedsYouDoneRowView::setGroup(const NeedsYouGroup &group, NeedsYouStore *store, Timestamp now)
{
    m_group = group;
    m_store = store;
    m_now = now;
    const QString who = whoOf(group);
    setSemanticsLabel(joinPresent({who, group.kindLabel(), reasonLine(group, now)}, QStringLiteral(", ")));
    // Offered for as long as the group shown can be undone; the server may still refuse.
    const std::optional<NeedsYouUndo> undo = NeedsYouStore::undoForDone(group);
    if (undo) {
        auto *action = qobject_cast<InboxQuietAction *>(this->action());
        // The row is refreshed repeatedly, so an existing Undo button is reused. Creating one per
        // call would also add a new click connection each time.
        if (!action) {
            action = new InboxQuietAction(metrics(), QStringLiteral("Undo"), QString());
            action->setObjectName(QStringLiteral("needs-you-done-undo"));
            connect(action, &QAbstractButton::clicked, this, [this] {
                // The undo is worked out again from m_group at the click, because the button
                // outlives the group it was created for and must act on the one now shown.
                if (const auto u = NeedsYouStore::undoForDone(m_group); u && m_store)
                    detach(m_store->undo(*u));
            });
            setAction(action);
        }
        // Set on reused buttons too, since the spoken text names who the row is about and that
        // changes with the group.
        action->setLabels(QStringLiteral("Undo"), QStringLiteral("Undo: ") + who);
    } else {
        setAction(nullptr);
    }
    update();
}

// ---- fold row ----

namespace {

// Assistive technology: a section header is a heading, a plain fold a button; either is pressed
// to toggle and reports itself expanded or collapsed.
class FoldRowAccessible : public QAccessibleWidget {
public:
    explicit FoldRowAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Button) {}
    // The cast relies on foldRowAccessible() building this interface only for objects reported
    // under the NeedsYouFoldRow class name.
    const NeedsYouFoldRow *row() const { return static_cast<const NeedsYouFoldRow *>(widget()); }
    QAccessible::Role role() const override { return row()->isHeader() ? QAccessible::Heading : QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Expandable is constant, while expanded and collapsed are exact opposites read live from
        // the row, so no copy here can fall out of step with it.
        s.expandable = true;
        s.expanded = row()->isExpanded();
        s.collapsed = !row()->isExpanded();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Goes through click(), so a press from a screen reader emits the same clicked signal as a
    // mouse press and runs the same toggle callback. Other action names are ignored.
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            static_cast<NeedsYouFoldRow *>(widget())->click();
    }
};

QAccessibleInterface *foldRowAccessible(const QString &className, QObject *object)
{
    // Qt passes the meta-object class name, which includes the namespace, so renaming the class or
    // moving it elsewhere means changing this string. Returning null for other objects leaves them
    // to other factories.
    if (className == QLatin1String("ruvo::NeedsYouFoldRow") && object && object->isWidgetType())
        return new FoldRowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

NeedsYouFoldRow::NeedsYouFoldRow(const InboxMetrics &metrics, std::function<void()> onToggle, QWidget *parent)
    : InboxRowFrame(metrics, parent)
{
    // The static initialiser runs once, when the first fold row is constructed, so the factory is
    // installed before an interface is requested for such a row and later rows do not install it
    // again.
    static const bool accessible = [] {
        QAccessible::installFactory(foldRowAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    connect(this, &QAbstractButton::clicked, this, [fn = std::move(onToggle)] {
        if (fn)
            fn();
    });
    setContentPainter([this](QPainter &p, const QRectF &r, const InboxRowState &) {
        const InboxMetrics &m = this->metrics();
        const RuvoTokens &t = tokensOf(this);
        const RuvoType &type = m.type();
        const RuvoTextStyle &titleStyle = m_header ? type.label : type.rowTitleSeen;
        const qreal chevron = m.phone ? 18 : 12;
        const qreal cy = r.center().y();
        // The detail's width includes the gap of 6 in front of it. Only the title gives way when
        // space is short: at a row width of 200, a detail of 24 and a desktop chevron of 12, the
        // title gets 200 - 30 - 4 - 12 = 154. The qMax keeps a very long detail from making that
        // negative.
        const qreal detailW = m_detail ? advance(type.meta, *m_detail) + 6 : 0;
        const qreal titleRoom = qMax<qreal>(0, r.width() - detailW - 4 - chevron);
        qreal x = r.left();
        // x moves on by what drawText returns, so the detail and chevron follow the title directly
        // instead of sitting at the right edge.
        x += drawText(p, titleStyle, t.inkMuted, m_title, x, baseline(titleStyle, cy), titleRoom);
        if (m_detail) {
            x += 6;
            x += drawText(p, type.meta, t.inkMuted, *m_detail, x, baseline(type.meta, cy), detailW);
        }
        x += 4;
        paintInboxGlyph(p, m_expanded ? RuvoGlyph::chevronUp : RuvoGlyph::chevronDown, t.inkMuted,
                        QRectF(x, cy - chevron / 2, chevron, chevron));
    });
}

qreal NeedsYouFoldRow::topGap() const { return m_header ? metrics().groupHeaderGap : 0; }

void NeedsYouFoldRow::set(const QString &title, std::optional<QString> detail, bool expanded, bool header)
{
    // Compared before m_expanded is overwritten. A new row starts collapsed, so a first call with
    // expanded true counts as a toggle as well.
    const bool toggled = m_expanded != expanded;
    m_title = title;
    m_detail = std::move(detail);
    m_expanded = expanded;
    m_header = header;
    // Reads m_detail, not the detail parameter, which has just been moved from.
    setSemanticsLabel(m_detail ? title + QStringLiteral(", ") + *m_detail : title);
    if (toggled && QAccessible::isActive()) {
        // In this event the flags say which states changed, not their new values. Both are set
        // because expanded and collapsed flip together; the new values come from
        // FoldRowAccessible::state(), so m_expanded must already be stored.
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    // The height depends on the header style, which is known only here and can change between
    // calls, so it is not set in the constructor.
    setMinHeight(header ? metrics().groupHeaderHeight : (metrics().phone ? 44 : 32));
    update();
}

// ---- task row ----

NeedsYouTaskRowView::NeedsYouTaskRowView(const InboxMetrics &metrics, std::function<void()> onTap, QWidget *parent)
    : InboxRowFrame(metrics, parent), m_onTap(std::move(onTap))
{
    setMinHeight(metrics.phone ? 56 : 48);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
    setContentPainter([this](QPainter &p, const QRectF &r, const InboxRowState &) {
        const InboxMetrics &m = this->metrics();
        const RuvoTokens &t = tokensOf(this);
        const RuvoType &type = m.type();
        const qreal g = m.phone ? 22 : 16;
        const qreal cy = r.center().y();
        // An overdue task colours its glyph and its second line; the title keeps the normal ink.
        const QColor tone = m_overdue ? t.danger : t.inkMuted;
        paintInboxGlyph(p, RuvoGlyph::task, tone, QRectF(r.left(), cy - g / 2, g, g));
        const qreal x = r.left() + g + (m.phone ? 16 : 8);
        drawText(p, type.rowTitleSeen, t.ink, m_title, x, baseline(type.rowTitleSeen, cy - 9), r.right() - x);
        drawText(p, type.meta, tone, meta(), x, baseline(type.meta, cy + 9), r.right() - x);
    });
}

QString NeedsYouTaskRowView::meta() const
{
    // A missing channel is passed as an empty string, which leaves the due text alone. The painter
    // and the spoken label both use this, so they cannot differ.
    return joinPresent({m_channel.value_or(QString()), m_due}, QStringLiteral(" · "));
}

void NeedsYouTaskRowView::set(const QString &title, std::optional<QString> channel, const QString &due, bool overdue)
{
    m_title = title;
    m_channel = std::move(channel);
    m_due = due;
    m_overdue = overdue;
    // Must come after the assignments, because meta() reads m_channel and m_due.
    setSemanticsLabel(m_title + QStringLiteral(", ") + meta());
    update();
}

// ---- header link ----

NeedsYouHeaderLink::NeedsYouHeaderLink(const InboxMetrics &metrics, const QString &label, const QString &semanticsLabel,
                                       QWidget *parent)
    : QAbstractButton(parent), m_metrics(metrics)
{
    setText(label);
    setAccessibleName(semanticsLabel);
    // Tab reaches the link but a mouse click does not focus it, so clicking does not bring up the
    // focus ring.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves; paintEvent() depends on that to show and
    // remove the hover fill.
    setAttribute(Qt::WA_Hover);
}

QSize NeedsYouHeaderLink::sizeHint() const
{
    const qreal pad = m_metrics.phone ? 16 : 8;
    // A label 60 wide gives 60 + 2 * 8 = 76 by 28 on desktop and 60 + 2 * 16 = 92 by 44 on a
    // phone.
    return QSize(qCeil(advance(m_metrics.type().label, text()) + 2 * pad), m_metrics.phone ? 44 : 28);
}

void NeedsYouHeaderLink::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillStrong);
        p.drawRoundedRect(r, 6, 6);
    }
    p.setFont(m_metrics.type().label.font());
    p.setPen(t.accent);
    p.drawText(r, Qt::AlignCenter, text());
    if (hasFocus())
        paintFocusRing(p, r, t.emphasis, 6);
}

void NeedsYouHeaderLink::keyPressEvent(QKeyEvent *e)
{
    // Returns after the click so that the base class does not handle the same key press a second
    // time.
    if (isActivateKey(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// ---- toast ----

NeedsYouToastView::NeedsYouToastView(const InboxMetrics &metrics, QWidget *parent) : QWidget(parent), m_metrics(metrics)
{
    setObjectName(QStringLiteral("needs-you-toast"));
    setAccessibleName(QString());
    m_undo = new InboxQuietAction(metrics, QStringLiteral("Undo"), QString(), this);
    m_undo->setObjectName(QStringLiteral("needs-you-toast-undo"));
    m_undo->hide();
    connect(m_undo, &QAbstractButton::clicked, this, [this] {
        // The undo is read from m_toast at the click, so the one button serves whichever toast is
        // showing. The toast stays as it is until setToast() is called again.
        if (m_toast.undo && m_store)
            detach(m_store->undo(*m_toast.undo));
    });
}

void NeedsYouToastView::setToast(const NeedsYouToast &toast, NeedsYouStore *store)
{
    // Compared before m_toast is replaced, so setting an equal toast again refreshes the view
    // without making a screen reader repeat it.
    const bool fresh = toast != m_toast;
    m_toast = toast;
    m_store = store;
    setAccessibleName(toast.text);
    m_undo->setVisible(toast.undo.has_value());
    m_undo->setLabels(QStringLiteral("Undo"), QStringLiteral("Undo ") + toast.text);
    updateGeometry();
    // Undo may have appeared or changed width while the toast's own size stays the same, in which
    // case Qt sends no resize. The handler ignores its argument, so null is fine here.
    resizeEvent(nullptr);
    update();
    // Comes last, when the accessible name already holds the new text.
    if (fresh)
        announceInbox(this);
}

QRectF NeedsYouToastView::textRect() const
{
    qreal right = width() - endPadding();
    // Depends on resizeEvent() having placed the button.
    if (m_toast.undo)
        right = m_undo->x() - 4;
    return QRectF(startPadding(), 0, qMax<qreal>(0, right - startPadding()), height());
}

int NeedsYouToastView::heightFor(int width) const
{
    // Has to leave the same width as textRect(). At 300 wide with an Undo of 60: 300 - 12 - 4 - 60
    // - 4 = 220 here, and there the button starts at 236, so the text runs from 12 to 232, again
    // 220.
    qreal textW = width - startPadding() - endPadding();
    if (m_toast.undo)
        textW -= m_undo->sizeHint().width() + 4;
    const QFontMetricsF fm(m_metrics.type().preview.font());
    // The box is 10000 tall so wrapping is limited by width alone, and at least 1 wide when
    // padding and button use up the space. The 16 added below is 8 above and 8 below the text.
    const QRectF box = fm.boundingRect(QRectF(0, 0, qMax<qreal>(1, textW), 10000), Qt::TextWordWrap, m_toast.text);
    const qreal min = m_metrics.phone ? 44 : 36;
    return qCeil(qMax(min, box.height() + 16));
}

QSize NeedsYouToastView::sizeHint() const
{
    qreal w = startPadding() + advance(m_metrics.type().preview, m_toast.text) + endPadding();
    if (m_toast.undo)
        w += 4 + m_undo->sizeHint().width();
    // The hint is the width of the text on one line; the height is then measured at that same
    // rounded-up width.
    return QSize(qCeil(w), heightFor(qCeil(w)));
}

void NeedsYouToastView::resizeEvent(QResizeEvent *)
{
    if (!m_toast.undo)
        return;
    const QSize s = m_undo->sizeHint();
    m_undo->setGeometry(width() - int(endPadding()) - s.width(), (height() - s.height()) / 2, s.width(), s.height());
}

void NeedsYouToastView::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = m_metrics.phone ? 12 : 8;
    const QRectF box = rect();
    paintBoxShadows(p, box, radius, t.shadow);
    p.setPen(Qt::NoPen);
    p.setBrush(t.raised);
    p.drawRoundedRect(box, radius, radius);
    p.setFont(m_metrics.type().preview.font());
    p.setPen(t.ink);
    p.drawText(textRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_toast.text);
}

// ---- desk clear ----

QString NeedsYouDeskClear::catchUpLabel(int count)
{
    return count == 1 ? QStringLiteral("Catch up · 1 channel")
                      : QStringLiteral("Catch up · ") + QString::number(count) + QStringLiteral(" channels");
}

QString NeedsYouDeskClear::catchUpSpoken(int count)
{
    return count == 1 ? QStringLiteral("Catch up on 1 channel")
                      : QStringLiteral("Catch up on ") + QString::number(count) + QStringLiteral(" channels");
}

NeedsYouDeskClear::NeedsYouDeskClear(const InboxMetrics &metrics, std::function<void()> onCatchUp, QWidget *parent)
    : QWidget(parent), m_metrics(metrics)
{
    setObjectName(QStringLiteral("needs-you-desk-clear"));
    setAccessibleName(QStringLiteral("Desk clear. Nothing needs you."));
    // The fixed vertical policy makes layouts keep to the height from sizeHint(), which the fixed
    // offsets in place() and paintEvent() are built on.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_mark = new RuvoMark(32, SlotState::dark, this);
    m_catchUp = new InboxQuietAction(metrics, QString(), QString(), this);
    m_catchUp->setObjectName(QStringLiteral("needs-you-catch-up"));
    m_catchUp->hide();
    connect(m_catchUp, &QAbstractButton::clicked, this, [fn = std::move(onCatchUp)] {
        if (fn)
            fn();
    });
}

void NeedsYouDeskClear::setCatchUpCount(int count)
{
    m_count = count;
    m_catchUp->setVisible(count > 0);
    // At 0 the old labels are left on the hidden button; they are replaced before it shows again.
    if (count > 0)
        m_catchUp->setLabels(catchUpLabel(count), catchUpSpoken(count));
    // The hint grows or shrinks with the button, so the layout has to be asked again. place() is
    // still called directly, because new labels can change the button's width without a resize of
    // this widget.
    updateGeometry();
    place();
    update();
}

QSize NeedsYouDeskClear::sizeHint() const
{
    const RuvoType &type = m_metrics.type();
    // Top to bottom: margin 40, mark 32, gap 12, title line, gap 4, body line, margin 40. place()
    // and paintEvent() repeat these numbers, so a change here has to be made in all three.
    qreal h = 40 + 32 + 12 + type.screenTitle.lineHeight() + 4 + type.body.lineHeight() + 40;
    if (m_count > 0)
        h += 12 + m_catchUp->sizeHint().height();
    return QSize(240, qCeil(h));
}

void NeedsYouDeskClear::place()
{
    const RuvoType &type = m_metrics.type();
    m_mark->setGeometry((width() - 32) / 2, 40, 32, 32);
    // The same stack down to the end of the body line, plus the gap of 12 that sizeHint() adds for
    // the button. A hidden button is positioned too.
    const qreal y = 40 + 32 + 12 + type.screenTitle.lineHeight() + 4 + type.body.lineHeight() + 12;
    const QSize s = m_catchUp->sizeHint();
    m_catchUp->setGeometry((width() - s.width()) / 2, qRound(y), s.width(), s.height());
}

void NeedsYouDeskClear::resizeEvent(QResizeEvent *) { place(); }

void NeedsYouDeskClear::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    const RuvoType &type = m_metrics.type();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The title starts at 40 + 32 + 12 = 84, just under the mark. The body line is placed from
    // row.bottom(), which for a QRectF is exactly top plus height.
    const QRectF row(24, 40 + 32 + 12, width() - 48, type.screenTitle.lineHeight());
    p.setFont(type.screenTitle.font());
    p.setPen(t.ink);
    p.drawText(row, Qt::AlignCenter, QStringLiteral("Desk clear."));
    const QRectF body(24, row.bottom() + 4, width() - 48, type.body.lineHeight());
    p.setFont(type.body.font());
    p.setPen(t.inkMuted);
    p.drawText(body, Qt::AlignCenter, QStringLiteral("Nothing needs you."));
}

// ---- end cap ----

NeedsYouEndCap::NeedsYouEndCap(const InboxMetrics &metrics, QWidget *parent) : QWidget(parent), m_metrics(metrics)
{
    setObjectName(QStringLiteral("needs-you-end-cap"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NeedsYouEndCap::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    update();
}

QSize NeedsYouEndCap::sizeHint() const { return QSize(200, qCeil(16 + m_metrics.type().meta.lineHeight() + 16)); }

void NeedsYouEndCap::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    QPainter p(this);
    const RuvoTextStyle &s = m_metrics.type().meta;
    // One line centred vertically, inset 16 on the left and, through width() - 32, 16 on the
    // right.
    drawText(p, s, t.inkMuted, m_text, 16, baseline(s, height() / 2.0), width() - 32);
}

} // namespace ruvo

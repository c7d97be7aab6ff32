#include "conversation/ui/message_list.h"

#include "shared/ui/shared_marks.h"
#include "base/async.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/workspace_motion_effects.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ruvo {

namespace {

int kindOf(EntryKind k) { return int(k); }

QCoro::Task<> finished() { co_return; }

double gutterOf(const QWidget *w) { return RuvoContext::of(w).type().phone ? 16 : 24; }

// Holds a widget the screen or a hook made (leading, trailing, after-message), at its own height.
class SlotRow : public QWidget {
public:
    explicit SlotRow(QWidget *parent) : QWidget(parent) {}
    void hold(QWidget *child, QMargins margins = {}, int maxWidth = 0)
    {
        if (m_child == child)
            return;
        if (m_child && m_owned) {
            // Gone from the row at once: what it shows must not count as laid out until it dies.
            m_child->hide();
            m_child->deleteLater();
        }
        m_child = child;
        m_margins = margins;
        m_maxWidth = maxWidth;
        if (child) {
            child->setParent(this);
            child->show();
            child->installEventFilter(this);
        }
        updateGeometry();
        place();
    }
    void setOwned(bool owned) { m_owned = owned; }
    QWidget *child() const { return m_child; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (!m_child)
            return 0;
        const int w = innerWidth(width);
        const int h = m_child->hasHeightForWidth() ? m_child->heightForWidth(w) : m_child->sizeHint().height();
        return h + m_margins.top() + m_margins.bottom();
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_child && e->type() == QEvent::LayoutRequest)
            updateGeometry();
        return false;
    }

private:
    int innerWidth(int width) const
    {
        int w = std::max(0, width - m_margins.left() - m_margins.right());
        if (m_maxWidth > 0)
            w = std::min(w, m_maxWidth);
        // Measured at the width the child takes (a card narrower than the row wraps sooner).
        return m_child ? std::min(w, m_child->maximumWidth()) : w;
    }
    void place()
    {
        if (m_child)
            m_child->setGeometry(m_margins.left(), m_margins.top(), innerWidth(width()),
                                 std::max(0, height() - m_margins.top() - m_margins.bottom()));
    }

    QPointer<QWidget> m_child;
    QMargins m_margins;
    int m_maxWidth = 0;
    bool m_owned = false;
};

// The first entry of a conversation with nothing before it on the server.
class BeginningDivider : public QWidget {
public:
    explicit BeginningDivider(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("beginning-divider")); }
    void set(const QString &label, bool isDm, bool agentDm)
    {
        m_title = isDm ? QStringLiteral("You and ") + label : QStringLiteral("#") + label;
        m_line = isDm ? (agentDm ? QStringLiteral("A space to think together. Write to start.")
                                 : QStringLiteral("A space to think together. Send a message or start a call."))
                      : QStringLiteral("Share an update, ask a question, or bring an idea to the team.");
        m_isDm = isDm;
        setAccessibleName(m_title);
        updateGeometry();
        update();
    }
    const QString &title() const { return m_title; }
    const QString &line() const { return m_line; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const RuvoType &type = RuvoContext::of(this).type();
        const int textW = std::max(1, width - 2 * int(gutterOf(this)));
        const QFontMetricsF body(type.body.font());
        const QRectF lineBox = body.boundingRect(QRectF(0, 0, textW, 1e6), Qt::TextWordWrap, m_line);
        return int(std::ceil(24 + 48 + 12 + type.screenTitle.lineHeight() + 4 + lineBox.height() + 16));
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        const RuvoType &type = ctx.type();
        const int g = int(gutterOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(g, 24, 48, 48);
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillStrong);
        p.drawRoundedRect(tile, 12, 12);
        if (m_isDm) {
            RuvoGlyphPainter(RuvoGlyph::chats, t.ink).paint(p, tile.adjusted(12, 12, -12, -12));
        } else {
            p.setFont(type.paneTitle.font());
            p.setPen(t.ink);
            p.drawText(tile, Qt::AlignCenter, QStringLiteral("#"));
        }
        double y = tile.bottom() + 12;
        p.setFont(type.screenTitle.font());
        p.setPen(t.ink);
        const QFontMetricsF title(type.screenTitle.font());
        p.drawText(QRectF(g, y, width() - 2 * g, type.screenTitle.lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                   title.elidedText(m_title, Qt::ElideRight, width() - 2 * g));
        y += type.screenTitle.lineHeight() + 4;
        p.setFont(type.body.font());
        p.setPen(t.inkMuted);
        p.drawText(QRectF(g, y, width() - 2 * g, height() - y), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                   m_line);
    }

private:
    QString m_title, m_line;
    bool m_isDm = false;
};

// A rule on both sides of a chip with the day's label.
class DayDivider : public QWidget {
public:
    explicit DayDivider(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("day-divider")); }
    void set(const QString &label)
    {
        m_label = label;
        setAccessibleName(label);
        update();
    }
    const QString &label() const { return m_label; }
    QSize sizeHint() const override { return {400, 40}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        const QFont f = ctx.type().meta.withWeight(500).font();
        const QFontMetricsF fm(f);
        const int g = int(gutterOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double chipW = fm.horizontalAdvance(m_label) + 20, chipH = 22;
        const QRectF chip((width() - chipW) / 2, 12 + (height() - 12 - chipH) / 2, chipW, chipH);
        const double mid = chip.center().y();
        p.fillRect(QRectF(g, mid, std::max(0.0, chip.left() - 8 - g), 1), t.line);
        p.fillRect(QRectF(chip.right() + 8, mid, std::max(0.0, width() - g - chip.right() - 8), 1), t.line);
        p.setPen(QPen(t.line, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(chip, chipH / 2, chipH / 2);
        p.setFont(f);
        p.setPen(t.inkMuted);
        p.drawText(chip, Qt::AlignCenter, m_label);
    }

private:
    QString m_label;
};

// "New" on the emphasis colour, then a rule of that colour to the right edge.
class NewDivider : public QWidget {
public:
    explicit NewDivider(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("new-divider"));
        setAccessibleName(QStringLiteral("New"));
    }
    QSize sizeHint() const override { return {400, 32}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        const QFont f = ctx.type().label.font();
        const QFontMetricsF fm(f);
        const int g = int(gutterOf(this));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QString text = QStringLiteral("New");
        const QRectF chip(g, 12, fm.horizontalAdvance(text) + 12, 18);
        p.fillRect(QRectF(chip.right(), chip.center().y(), std::max(0.0, width() - g - chip.right()), 1), t.emphasis);
        p.setPen(Qt::NoPen);
        p.setBrush(t.emphasis);
        p.drawRoundedRect(chip, 4, 4);
        p.setFont(f);
        p.setPen(t.onEmphasis);
        p.drawText(chip, Qt::AlignCenter, text);
    }
};

} // namespace

double MessageList::gutterFor(const QWidget *widget) { return gutterOf(widget); }

MessageList::MessageList(ProfilePhotoSource *photos, ConversationEndPin *pin, Hooks hooks, Clock &clock,
                         QWidget *parent)
    : QWidget(parent), m_photos(photos), m_pin(pin), m_hooks(std::move(hooks)), m_clock(clock)
{
    setObjectName(QStringLiteral("message-list"));
    m_column = new VirtualColumn(this, this);
    m_column->setObjectName(QStringLiteral("conversation-history"));
    m_column->setPadding(8, 8);
    m_column->setDimensionPolicy(conversationPhysics(m_pin));
    // The history stands on the conversation's surface: a new message or a scroll moves the rows
    // shown instead of painting each again.
    m_column->setOpaqueFill(Token::surface);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_column);

    connect(m_column, &VirtualColumn::userScrolled, this, [this] {
        ++m_scrollRequest; // a scroll to the end under way gives way
        if (m_pin)
            m_pin->userScrolled();
    });
    connect(m_column, &VirtualColumn::scrollEnded, this, [this] {
        if (m_pin)
            m_pin->scrollEnded(distanceToEnd(m_column->metrics()));
    });
    connect(m_column, &VirtualColumn::offsetChanged, this, &MessageList::viewMoved);
    connect(m_column, &VirtualColumn::metricsChanged, this, [this] {
        emit viewMoved();
        if (m_input.anchorId)
            fitAnchor();
    });
    m_column->installEventFilter(this);
    m_column->viewport()->installEventFilter(this);
}

MessageList::~MessageList()
{
    // The column's animation ends only as the column goes, after this list's members: a scroll
    // waiting on it must not come back to them.
    m_scrolls.invalidate();
    if (m_highlight)
        m_highlight->stop();
}

void MessageList::setLeading(QWidget *leading)
{
    if (m_leading == leading)
        return;
    if (m_leading)
        m_leading->deleteLater();
    m_leading = leading;
    if (leading)
        leading->setParent(this), leading->hide();
    setInput(m_input);
}

void MessageList::setTrailing(QWidget *trailing)
{
    if (m_trailing == trailing)
        return;
    if (m_trailing)
        m_trailing->deleteLater();
    m_trailing = trailing;
    if (trailing)
        trailing->setParent(this), trailing->hide();
    m_column->refresh();
}

void MessageList::trailingChanged()
{
    if (m_trailing)
        m_column->measureRows();
}

namespace {

// Whether two inputs differ only in their messages and what the entries say of them.
bool sameFrame(const MessageListInput &a, const MessageListInput &b)
{
    return a.label == b.label && a.isDm == b.isDm && a.agentDm == b.agentDm && a.myUsername == b.myUsername
           && a.meId == b.meId && a.anchorFraction == b.anchorFraction && a.showThreads == b.showThreads
           && a.anchorItemKind == b.anchorItemKind;
}

} // namespace

void MessageList::setInput(MessageListInput input, Update update)
{
    const bool frameKept = update == Update::changed && sameFrame(m_input, input) && !m_entries.entries.isEmpty();
    m_input = std::move(input);
    MessageEntryInput in;
    in.messages = m_input.messages;
    in.newIndex = m_input.newIndex;
    in.centerMessage = m_input.centerMessage;
    in.anchorId = m_input.anchorId;
    in.openThreadId = m_input.openThreadId;
    in.hasLeading = bool(m_leading) || !m_input.beginning;
    in.hasAfter = m_hooks.hasAfter;
    in.now = m_clock.nowLocal();
    if (m_input.anchorId)
        startHighlight(*m_input.anchorId);
    const std::optional<EntrySplice> splice =
        frameKept ? updateMessageEntries(m_entries, m_entryInput, in) : std::nullopt;
    m_entryInput = std::move(in);
    // A new anchor opens the view at it: the entry that held the view before (the loading
    // state's, or the page's top) would otherwise keep it, far from the anchor.
    if (m_input.anchorId && m_input.anchorId != m_placedAnchor)
        m_column->viewAtSplit();
    m_placedAnchor = m_input.anchorId;
    if (splice && splice->removed == 0 && splice->inserted == 0 && m_entries.split == m_column->split()) {
        // Nothing the column shows changed.
    } else if (splice) {
        m_entriesMade += splice->inserted;
        QList<VirtualEntry> inserted;
        inserted.reserve(splice->inserted);
        for (int i = splice->from; i < splice->from + splice->inserted; ++i)
            inserted.append(VirtualEntry{m_entries.entries[i].key, kindOf(m_entries.entries[i].kind)});
        m_column->spliceEntries(splice->from, splice->removed, std::move(inserted), m_entries.split,
                                m_input.anchorFraction);
    } else {
        m_entries = buildMessageEntries(m_entryInput);
        m_entriesMade += m_entries.entries.size();
        QList<VirtualEntry> list;
        list.reserve(m_entries.entries.size());
        for (const MessageEntry &e : std::as_const(m_entries.entries))
            list.append(VirtualEntry{e.key, kindOf(e.kind)});
        m_column->setEntries(std::move(list), m_entries.split, m_input.anchorFraction);
    }
    if (m_input.anchorId)
        afterNextFrame(this, [this] { fitAnchor(); });
}

MessageRow *MessageList::rowFor(const QString &messageId) const
{
    QWidget *w = m_column->rowFor(messageId);
    if (!w)
        w = m_column->rowFor(QStringLiteral("anchor-") + messageId);
    return qobject_cast<MessageRow *>(w);
}

// ---- rows ----

QWidget *MessageList::createRow(int kind, QWidget *parent)
{
    switch (EntryKind(kind)) {
    case EntryKind::beginning:
        return new BeginningDivider(parent);
    case EntryKind::newDivider:
        return new NewDivider(parent);
    case EntryKind::dayDivider:
        return new DayDivider(parent);
    case EntryKind::joinLine:
        return new JoinLine(Message(), JoinLine::People{m_photos, m_hooks.row.person}, 0, 0, parent);
    case EntryKind::message:
        return new MessageRow(m_photos, &m_hooks.row, parent);
    case EntryKind::leading:
    case EntryKind::trailing:
        return new SlotRow(parent);
    case EntryKind::after: {
        auto *slot = new SlotRow(parent);
        slot->setOwned(true);
        return slot;
    }
    }
    return new QWidget(parent);
}

void MessageList::bindRow(QWidget *row, int index)
{
    const MessageEntry &e = m_entries.entries[index];
    const int avatarCol = RuvoContext::of(this).type().phone ? 36 : 32;
    const int g = int(gutterOf(this));
    switch (e.kind) {
    case EntryKind::beginning:
        static_cast<BeginningDivider *>(row)->set(m_input.label, m_input.isDm, m_input.agentDm);
        break;
    case EntryKind::leading:
        static_cast<SlotRow *>(row)->hold(m_leading);
        break;
    case EntryKind::trailing:
        static_cast<SlotRow *>(row)->hold(m_trailing);
        break;
    case EntryKind::newDivider:
        break;
    case EntryKind::dayDivider:
        static_cast<DayDivider *>(row)->set(e.day);
        break;
    case EntryKind::joinLine: {
        auto *line = static_cast<JoinLine *>(row);
        const int g = int(gutterOf(this));
        line->setInsets(g, g);
        line->setMessage(std::as_const(m_input.messages)[e.message]);
        break;
    }
    case EntryKind::message:
        bindMessage(static_cast<MessageRow *>(row), e);
        break;
    case EntryKind::after: {
        auto *slot = static_cast<SlotRow *>(row);
        const Message &m = std::as_const(m_input.messages)[e.message];
        const QString id = m.id();
        if (!slot->child() || slot->child()->property("ruvoAfterOf").toString() != id) {
            QWidget *after = m_hooks.makeAfter ? m_hooks.makeAfter(m) : nullptr;
            if (after)
                after->setProperty("ruvoAfterOf", id);
            slot->hold(after, QMargins(avatarCol + g + 12, 4, g, 4), 560);
        }
        break;
    }
    }
}

void MessageList::bindMessage(MessageRow *row, const MessageEntry &e)
{
    // Read through a const list: the input shares its messages with the screen's, and a
    // non-const index would copy all of them.
    const Message &m = std::as_const(m_input.messages)[e.message];
    row->setSpec(MessageRowSpec{.message = m,
                                .continued = e.continued,
                                .isDm = m_input.isDm,
                                .showThreads = m_input.showThreads,
                                .threadOpen = e.threadOpen,
                                .hideBody = e.hideBody,
                                .gutter = gutterOf(this),
                                .myUsername = m_input.myUsername,
                                .meId = m_input.meId});
    if (e.anchored) {
        if (e.hasAfter && (!row->after() || row->after()->property("ruvoAfterOf").toString() != m.id())) {
            QWidget *after = m_hooks.makeAfter ? m_hooks.makeAfter(m) : nullptr;
            if (after)
                after->setProperty("ruvoAfterOf", m.id());
            row->setAfter(after);
        }
        row->setHighlight(m_highlightId == m.id() ? m_highlightOpacity : 0);
    } else {
        row->setAfter(nullptr);
        row->setHighlight(0);
    }
    if (m_hooks.claimArrival && !m_arrivalsAsked.contains(m.id())) {
        // Asking again is harmless (a claim is answered once), so the set never outgrows a few
        // screens of rows, whatever passed through the list.
        if (m_arrivalsAsked.size() >= kArrivalsAskedMax)
            m_arrivalsAsked.clear();
        m_arrivalsAsked.insert(m.id());
        if (m_hooks.claimArrival(m.id())) {
            auto *arrival = new WorkspaceArrival(this);
            arrival->resolve([] { return true; });
            if (arrival->isRunning()) {
                ++m_arrivalsPlayed;
                m_arrivals.insert(m.id(), arrival);
                connect(arrival, &WorkspaceArrival::changed, this, [this, arrival, id = m.id()] {
                    if (arrival->isRunning())
                        return;
                    m_arrivals.remove(id);
                    arrival->deleteLater();
                });
            } else {
                arrival->deleteLater();
            }
        }
    }
    if (WorkspaceArrival *arrival = m_arrivals.value(m.id()))
        arrival->drawOn(row);
}

void MessageList::unbindRow(QWidget *row)
{
    if (auto *r = qobject_cast<MessageRow *>(row)) {
        // A row scrolled away goes back to the pool: it may show another message next.
        for (const QPointer<WorkspaceArrival> &arrival : std::as_const(m_arrivals))
            if (arrival && arrival->drawnOn() == r)
                arrival->drawOn(nullptr);
        r->setAfter(nullptr);
    }
}

int MessageList::estimateHeight(int index, int) const
{
    const MessageEntry &e = m_entries.entries[index];
    switch (e.kind) {
    case EntryKind::beginning:
        return 150;
    case EntryKind::dayDivider:
        return 40;
    case EntryKind::newDivider:
        return 32;
    case EntryKind::joinLine:
        return 44;
    case EntryKind::message:
        return e.continued ? 24 : 52;
    default:
        return 0;
    }
}

// ---- the anchored group's highlight ----

void MessageList::startHighlight(const QString &anchorId)
{
    if (m_highlightId == anchorId)
        return;
    m_highlightId = anchorId;
    if (m_highlight)
        m_highlight->stop();
    const bool reduced = reducedMotionAt(this);
    const AnchorHighlightTiming timing = anchorHighlightTiming(reduced);
    m_highlightOpacity = 1;
    auto *anim = new QVariantAnimation(this);
    m_highlight = anim;
    anim->setDuration(timing.holdMs + timing.fadeMs);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, reduced, anim, id = anchorId](const QVariant &v) {
        if (m_highlightId != id)
            return;
        m_highlightOpacity = anchorHighlightOpacity(v.toDouble() * anim->duration(), reduced);
        if (MessageRow *row = rowFor(id))
            row->setHighlight(m_highlightOpacity);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- keeping the view ----

bool MessageList::nearEnd() const
{
    if (ruvo::nearEnd(*m_column))
        return true;
    // What follows the newest message (a channel's decision cards) may be taller than the room
    // under it: that message in view, as a scroll to the end leaves it, is the end too.
    if (m_input.messages.isEmpty())
        return false;
    return std::max(0.0, endTargetFor(m_input.messages.last().id()) - m_column->offset()) < kNearEndPx;
}

void MessageList::scrollToEndAfterLayout(bool animate, bool newestInView)
{
    // One scroll per frame however many arrivals ask (a jump wins over a glide); keeping the
    // newest message in view stays asked for.
    if (newestInView)
        m_endKeepsNewest = true;
    // Asked again after the person scrolled, it goes after all.
    m_endAskedAt = m_scrollRequest;
    if (m_endScheduled) {
        m_endAnimated = m_endAnimated && animate;
        return;
    }
    const bool gliding = m_glideRequest == m_scrollRequest && m_column->isScrolling();
    if (!newestInView && !gliding)
        m_endKeepsNewest = false;
    m_endScheduled = true;
    m_endAnimated = animate;
    afterNextFrame(this, [this] {
        m_endScheduled = false;
        // The person scrolled or pointed in the history since it was last asked: their place wins.
        if (!m_column->hasDimensions() || m_scrollRequest != m_endAskedAt)
            return;
        if (m_endAnimated) {
            // A glide to the end under way ends at the end, wherever it has moved by then.
            if (m_glideRequest == m_scrollRequest && m_column->isScrolling())
                return;
            detach(scrollToEnd());
            return;
        }
        ++m_scrollRequest;
        settleAtEnd(endTarget());
    });
}

// The newest message as the scroll ends, not as it was asked for: messages that came during a
// glide (the view was then too far from the end to follow them) are part of the end it went for.
double MessageList::endTarget() const
{
    if (!m_endKeepsNewest || m_input.messages.isEmpty())
        return m_column->maxExtent();
    return endTargetFor(m_input.messages.last().id());
}

double MessageList::endTargetFor(const QString &keep) const
{
    const double end = m_column->maxExtent();
    if (keep.isEmpty())
        return end;
    int i = m_column->indexOf(keep);
    if (i < 0)
        i = m_column->indexOf(QStringLiteral("anchor-") + keep);
    if (i < 0)
        return end;
    // The message with what is shown under it (a meeting card).
    int next = i + 1;
    if (next < m_column->count() && m_column->entries()[next].key == QStringLiteral("after-") + keep)
        ++next;
    const double top = m_column->offsetAtTop(i);
    const double bottom = m_column->offsetAtTop(next);
    const double shown = std::max(1, m_column->viewportHeight() - m_column->coveredAtEnd());
    // Its top 8 px under the view's top, or, taller than the view, its bottom 8 px above the end.
    const double limit = std::max(top - 8, bottom + 8 - shown);
    return std::clamp(std::min(end, limit), m_column->minExtent(), end);
}

void MessageList::settleAtEnd(double target)
{
    const bool atEnd = target >= m_column->maxExtent() - 0.5;
    if (atEnd && m_pin)
        m_pin->hold();
    if (std::abs(target - m_column->offset()) > 0.5)
        m_column->jumpTo(target);
    if (!atEnd && m_pin)
        m_pin->scrollEnded(distanceToEnd(m_column->metrics()));
}

QCoro::Task<> MessageList::scrollToEnd()
{
    if (!m_column->hasDimensions())
        return finished();
    const int request = ++m_scrollRequest;
    // Already there (the list grew at the end and the pin kept the view there): nothing to glide,
    // and no glide under way makes a change of size in the next frames leave the view behind.
    if (reducedMotionAt(this) || std::abs(endTarget() - m_column->offset()) < 0.5) {
        settleAtEnd(endTarget());
        return finished();
    }
    return animateToEnd(m_scrolls.next(this), this, request);
}

QCoro::Task<> MessageList::animateToEnd(Guard guard, MessageList *self, int request)
{
    const double target = self->endTarget();
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    self->m_glideRequest = request;
    QCoro::Task<> moving = self->m_column->animateTo(target, Millis(200), curve);
    co_await std::move(moving);
    if (guard && self->m_glideRequest == request)
        self->m_glideRequest = -1;
    // Nothing else scrolled meanwhile (the person's scrolls raise the request too): the end it
    // went for is the end, wherever content that arrived or a resize moved it since. One jump
    // there, not a second animation.
    if (!guard || self->m_scrollRequest != request || !self->m_column->hasDimensions())
        co_return;
    self->settleAtEnd(self->endTarget());
}

void MessageList::fitAnchor()
{
    if (!m_input.anchorId || !m_pin || !m_pin->anchored() || m_fitScheduled)
        return;
    m_fitScheduled = true;
    afterNextFrame(this, [this] { runFit(); });
}

void MessageList::runFit()
{
    m_fitScheduled = false;
    if (!m_pin || !m_pin->anchored() || !m_input.anchorId || !m_column->hasDimensions())
        return;
    const int index = m_column->indexOf(QStringLiteral("anchor-") + *m_input.anchorId);
    const std::optional<QRect> box = m_column->entryRect(index);
    if (!box)
        return;
    const std::optional<double> target = anchorFitTarget(AnchorFit{.top = double(box->top()),
                                                                   .height = double(box->height()),
                                                                   .viewport = double(m_column->viewportHeight()),
                                                                   .offset = m_column->offset(),
                                                                   .minExtent = m_column->minExtent(),
                                                                   .maxExtent = m_column->maxExtent(),
                                                                   .itemKind = m_input.anchorItemKind});
    if (target)
        m_column->jumpTo(*target);
}

void MessageList::pointerInput()
{
    if (m_pin && m_pin->anchored())
        m_pin->letGo();
    ++m_scrollRequest;
}

bool MessageList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_column || watched == m_column->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            pointerInput();
            break;
        case QEvent::KeyPress:
            if (m_pin && m_pin->anchored())
                m_pin->letGo();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ruvo

/*
 * Builds and paints the folded, icon-only column of the inbox. setData flattens the model into a
 * list of items, and the virtual column then asks the nested Rows adapter to create, bind and
 * measure widgets for its entries. Binding reads an item by its index while a tap finds it by its
 * key, so the items, the key index and the column's entries must describe the same list. Needs-you
 * entries carry a pointer into m_needsYou and get their texts and painter when they are bound.
 */
#include "inbox/ui/inbox_strip.h"

#include "inbox/inbox_labels.h"
#include "inbox/needs_you_target.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/virtual_column.h"

#include <QPainter>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Joins the parts that have text, so a group without a channel reads "name · kind" with no stray
// dot. The kind is appended in every case and stands alone when the other two are empty.
QString needsYouTooltip(const NeedsYouGroup &g)
{
    QStringList parts;
    if (const QString name = g.actorName(); !name.isEmpty())
        parts.append(name);
    if (const QString channel = g.channelText(); !channel.isEmpty())
        parts.append(channel);
    parts.append(g.kindLabel());
    return parts.join(QStringLiteral(" · "));
}

class StripHeader : public QWidget {
public:
    // Without a fold callback the header has no button: paintEvent then draws the glyph itself,
    // and the widget carries the accessible name the button would have given.
    StripHeader(const InboxMetrics &m, std::function<void()> onToggleFold, QWidget *parent)
        : QWidget(parent), m_metrics(m)
    {
        setFixedHeight(qCeil(m.headerHeight));
        auto *layout = new QHBoxLayout(this);
        // The bottom pixel is kept free for the line that paintEvent draws there.
        layout->setContentsMargins(0, 0, 0, 1);
        if (onToggleFold) {
            auto *unfold = new InboxIconButton(RuvoGlyph::inbox, QStringLiteral("Unfold Inbox"), 18, 28, this);
            unfold->setObjectName(QStringLiteral("inbox-unfold"));
            connect(unfold, &QAbstractButton::clicked, this, [fn = std::move(onToggleFold)] { fn(); });
            layout->addWidget(unfold, 0, Qt::AlignCenter);
        } else {
            m_plain = true;
            setAccessibleName(QStringLiteral("Inbox"));
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = tokensOf(this);
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 1, width(), 1), t.line);
        // The plain glyph is centred in the height above the line, which is the same area the
        // layout gives the button.
        if (m_plain) {
            const qreal s = m_metrics.type().iconSize;
            paintInboxGlyph(p, RuvoGlyph::inbox, t.ink,
                            QRectF(width() / 2.0 - s / 2, (height() - 1) / 2.0 - s / 2, s, s));
        }
    }

private:
    InboxMetrics m_metrics;
    bool m_plain = false;
};

} // namespace

QString inboxSlotSpoken(int count)
{
    return count == 1 ? QStringLiteral("1 new item") : QString::number(count) + QStringLiteral(" new items");
}

InboxSlotBadge::InboxSlotBadge(const InboxMetrics &metrics, QWidget *parent) : QWidget(parent), m_metrics(metrics)
{
    setObjectName(QStringLiteral("inbox-strip-slot"));
}

void InboxSlotBadge::setCount(int count)
{
    m_count = count;
    setAccessibleName(inboxSlotSpoken(count));
    // The hint depends on the text, so going from 9 to 10 can need a wider badge and the layout
    // has to ask again.
    updateGeometry();
    update();
}

QSize InboxSlotBadge::sizeHint() const
{
    // The smallest side is 18 or 16 px, which keeps a single digit from looking cramped. Wider
    // text gets 10 px in addition to its advance: 20 px of text makes a 30 px badge.
    const qreal min = m_metrics.phone ? 18 : 16;
    const RuvoTextStyle &s = m_metrics.type().badge;
    return QSize(qCeil(qMax(min, QFontMetricsF(s.font()).horizontalAdvance(text()) + 10)),
                 qCeil(qMax(min, s.lineHeight())));
}

void InboxSlotBadge::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 px edge on whole pixels and inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(t.signal);
    // A fully transparent edge colour stands for no edge, so no pen is set for it.
    p.setPen(t.signalEdge.alpha() == 0 ? QPen(Qt::NoPen) : QPen(t.signalEdge, 1));
    p.drawRoundedRect(r, 4, 4);
    p.setFont(m_metrics.type().badge.font());
    p.setPen(t.onSignal);
    p.drawText(rect(), Qt::AlignCenter, text());
}

// One entry of the column: the badge or an item's icon row.
struct InboxStrip::Item {
    // Names the entry in the column, in m_itemIndex and in the tap handler's lookup, so it must be
    // unique within the list.
    QString key;
    bool badge = false;
    QString tooltip;
    QString spoken;
    bool selected = false;
    InboxTarget target = InboxTarget::conversation(QString());
    // The row's content, drawn with the row's own tokens.
    std::function<InboxRowFrame::Painter(InboxRowFrame *row)> painter;
    // A needs-you row: its texts, target and painter are made from the group when it is bound.
    const NeedsYouGroup *group = nullptr;
};

namespace {

// The whole row of a needs-you entry, made from its group.
InboxStrip::Item needsYouItem(const InboxStrip::Item &entry)
{
    // The group is read through the entry's pointer, so this may run only while m_needsYou still
    // holds the list the entry was made from.
    const NeedsYouGroup &g = *entry.group;
    const QString tip = needsYouTooltip(g);
    const bool unseen = g.state == NeedsYouState::unseen;
    const RuvoGlyph glyph = needsYouGlyph(g.kind);
    // The copy keeps the key and the selection that setData worked out; the fields below are the
    // ones it left open.
    InboxStrip::Item item = entry;
    item.tooltip = tip;
    item.spoken = unseen ? tip + QStringLiteral(", new") : tip;
    item.target = needsYouTarget(g);
    // The glyph and the flag are captured by value and the group is not, so a row can still paint
    // after m_needsYou has been replaced.
    item.painter = [glyph, unseen](InboxRowFrame *row) -> InboxRowFrame::Painter {
        return [row, glyph, unseen](QPainter &p, const QRectF &r, const InboxRowState &) {
            const RuvoTokens &t = tokensOf(row);
            paintInboxGlyph(p, glyph, unseen ? t.ink : t.inkMuted, QRectF(r.center() - QPointF(8, 8), QSizeF(16, 16)));
        };
    };
    return item;
}

constexpr int kStripRowGap = 4;
// The kind decides which widget createRow makes. setData derives it from the badge flag, and
// bindRow tests that same flag before it casts the content.
constexpr int kStripBadge = 0;
constexpr int kStripRow = 1;
const char *const kStripKeyProperty = "inboxStripKey";

// A row with the gap under it, as the column has no spacing of its own.
class StripCell : public QWidget {
public:
    StripCell(QWidget *content, int below, Qt::Alignment align, QWidget *parent) : QWidget(parent), m_content(content)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, below);
        layout->setSpacing(0);
        layout->addWidget(content, 0, align);
    }
    QWidget *content() const { return m_content; }

private:
    QWidget *m_content;
};

} // namespace

// The adapter keeps no data of its own. Its indexes are places in m_items, which is why setData
// fills m_items before it hands the entries to the column.
class InboxStrip::Rows : public VirtualRows {
public:
    explicit Rows(InboxStrip *strip) : m_strip(strip) {}

    QWidget *createRow(int kind, QWidget *parent) override
    {
        InboxStrip *strip = m_strip;
        if (kind == kStripBadge) { // the one badge, shown in its place while there are new items
            // There is one badge widget to put in a cell, so setData must not make more than one
            // entry of this kind.
            auto *cell = new StripCell(strip->m_badge, 8, Qt::AlignHCenter, parent);
            strip->m_badge->show();
            return cell;
        }
        auto *row = new InboxRowFrame(strip->m_metrics);
        row->setMinHeight(32);
        row->setPadding(QMarginsF());
        auto *cell = new StripCell(row, kStripRowGap, {}, parent);
        // A pooled row opens the item it shows when tapped.
        QObject::connect(row, &QAbstractButton::clicked, row, [strip, cell] {
            // The key is read at the tap and not captured, because a pooled cell shows different
            // entries over time. A key that is no longer listed opens nothing.
            const auto it = strip->m_itemIndex.constFind(cell->property(kStripKeyProperty).toString());
            if (it == strip->m_itemIndex.cend() || !strip->m_onOpen)
                return;
            const Item &item = strip->m_items[size_t(*it)];
            // The target stored in a needs-you entry is just a placeholder, so the real one is
            // made from the group here.
            strip->m_onOpen(item.group ? needsYouTarget(*item.group) : item.target);
        });
        return cell;
    }

    void bindRow(QWidget *widget, int index) override
    {
        const Item &entry = m_strip->m_items[size_t(index)];
        widget->setProperty(kStripKeyProperty, entry.key);
        if (entry.badge)
            return;
        const Item item = entry.group ? needsYouItem(entry) : entry;
        // Entries without the badge flag have the row kind, and createRow puts an InboxRowFrame in
        // their cells; both casts rely on that.
        auto *row = static_cast<InboxRowFrame *>(static_cast<StripCell *>(widget)->content());
        row->setObjectName(QStringLiteral("row:") + item.key);
        row->setRowTooltip(item.tooltip);
        row->setSemanticsLabel(item.spoken);
        row->setSelected(item.selected);
        row->setContentPainter(item.painter(row));
    }

    // The gap below belongs to the cell and so to its height: a row counts 32 + 4 = 36, and a
    // badge 16 high counts 24.
    int estimateHeight(int index, int) const override
    {
        const Item &item = m_strip->m_items[size_t(index)];
        return item.badge ? m_strip->m_badge->sizeHint().height() + 8 : 32 + kStripRowGap;
    }

private:
    InboxStrip *m_strip;
};

InboxStrip::InboxStrip(const InboxMetrics &metrics, InboxOpen onOpen, std::function<void()> onToggleFold, bool bounded,
                       QWidget *parent)
    : QWidget(parent), m_metrics(metrics), m_onOpen(std::move(onOpen)), m_rows(std::make_unique<Rows>(this))
{
    setObjectName(QStringLiteral("inbox-strip"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new StripHeader(metrics, std::move(onToggleFold), this));
    m_badge = new InboxSlotBadge(metrics, this);
    // Hidden until createRow places it in the column; otherwise it would show as a loose child of
    // the strip.
    m_badge->hide();
    m_list = new VirtualColumn(m_rows.get(), this);
    m_list->setObjectName(QStringLiteral("inbox-strip-list"));
    // The last row already brings its 4 px gap, so 12 px of padding leaves 16 px below it.
    m_list->setPadding(8, 16 - kStripRowGap);
    if (bounded) {
        outer->addWidget(m_list, 1);
    } else {
        // As tall as its rows: every row is on screen.
        outer->addWidget(m_list);
        connect(m_list, &VirtualColumn::metricsChanged, this, [this] {
            // The scroll range plus the visible part is the full height of the content: a range of
            // 300 with a viewport of 200 gives 500.
            const int content = int(m_list->maxExtent() - m_list->minExtent()) + m_list->viewportHeight();
            // The minimum is only raised when the content needs more, so the resize this causes
            // does not set off another one for the same height.
            if (content > m_list->minimumHeight())
                m_list->setMinimumHeight(content);
        });
    }
}

// Left to QWidget's destructor, the list would be deleted after the members m_rows and m_items are
// already gone.
InboxStrip::~InboxStrip()
{
    // The column's rows go before the adapter they call.
    delete m_list;
    m_list = nullptr;
}

// Gives null for a key with no widget at present, and also for the badge, whose cell does not hold
// an InboxRowFrame.
InboxRowFrame *InboxStrip::rowFor(const QString &key) const
{
    auto *cell = static_cast<StripCell *>(m_list->rowFor(key));
    return cell ? qobject_cast<InboxRowFrame *>(cell->content()) : nullptr;
}

InboxRowFrame *InboxStrip::showRow(const QString &key)
{
    const int index = m_list->indexOf(key);
    if (index < 0)
        return nullptr;
    // A row far from the view has no widget yet, so it has to be brought into view before rowFor
    // can find it.
    m_list->ensureVisible(index);
    return rowFor(key);
}

void InboxStrip::setData(const InboxStripData &data)
{
    std::vector<Item> items;
    QStringList order;
    // The badge is pushed directly and not through add, which keeps it out of m_order and so out
    // of the arrow keys' path.
    if (data.newCount >= 1) {
        m_badge->setCount(data.newCount);
        items.push_back(Item{QStringLiteral("inbox-strip-slot"), true});
    }
    const auto add = [&](Item item) {
        order.append(item.key);
        items.push_back(std::move(item));
    };
    for (const InboxStatusRow &s : data.model.statusRows()) {
        const bool notSent = s.asNotSent() != nullptr;
        const bool video = s.asLiveCall() && s.asLiveCall()->video;
        // A call only opens its conversation here: no join, no retry.
        add({s.key(), false, s.text(), s.text(), false, InboxTarget::conversation(s.channelId()),
             [notSent, video](InboxRowFrame *row) -> InboxRowFrame::Painter {
                 return [row, notSent, video](QPainter &p, const QRectF &r, const InboxRowState &) {
                     const RuvoTokens &t = tokensOf(row);
                     const QRectF box(r.center() - QPointF(8, 8), QSizeF(16, 16));
                     paintInboxGlyph(p,
                                     notSent ? RuvoGlyph::notSent
                                     : video ? RuvoGlyph::video
                                             : RuvoGlyph::call,
                                     notSent ? t.danger : t.positive, box);
                 };
             }});
    }
    // A picked needs-you item takes the mark from the conversation rows, so the item and its
    // conversation are not both shown as selected.
    const auto selectedRow = [&](const QString &channelId) { return !data.picked && data.selection == channelId; };
    for (const InboxDirectRow &d : data.model.directRows()) {
        // The painter holds its own copy of the direct row, as data may be gone by the time the
        // row paints.
        add({d.key(), false, d.name + QStringLiteral(" · ") + d.countLabel(), d.semanticsLabel(),
             selectedRow(d.channelId), d.target(), [d](InboxRowFrame *row) -> InboxRowFrame::Painter {
                 return [row, d](QPainter &p, const QRectF &r, const InboxRowState &state) {
                     const QRectF tile(r.center() - QPointF(10, 10), QSizeF(20, 20));
                     p.setRenderHint(QPainter::Antialiasing);
                     paintPersonTile(p, tile, d.username, PersonTile::initialsFor(d.username, d.name));
                     if (d.online)
                         paintPresenceMark(p, tile, PersonPresence::connected,
                                           PersonTileColors::fromTokens(tokensOf(row)), state.background);
                 };
             }});
    }
    // Only a row's key is made here: the rest when the row is near the view.
    m_needsYou = data.needsYou;
    // The entries take the address of each group, so m_needsYou must stay unchanged until the next
    // setData. as_const keeps the loop itself from detaching the list.
    for (const NeedsYouGroup &g : std::as_const(m_needsYou)) {
        Item item{QStringLiteral("ny:") + g.rowKey()};
        // mid(3) drops the "ny:" prefix, as picked holds the bare row key: "ny:abc" matches a
        // picked "abc".
        item.selected = data.picked && QStringView(item.key).mid(3) == *data.picked;
        item.group = &g;
        add(std::move(item));
    }
    for (const InboxCatchUpRow &c : data.model.catchUpRows()) {
        const InboxMetrics metrics = m_metrics;
        add({c.key(), false, c.title() + QStringLiteral(" · ") + QString::number(c.count) + QStringLiteral(" new"),
             c.semanticsLabel(), selectedRow(c.channelId), c.target(),
             [metrics](InboxRowFrame *row) -> InboxRowFrame::Painter {
                 return [row, metrics](QPainter &p, const QRectF &r, const InboxRowState &state) {
                     paintInboxHashTile(p, QRectF(r.center() - QPointF(10, 10), QSizeF(20, 20)), metrics, tokensOf(row),
                                        row->isSelected() || state.active);
                 };
             }});
    }

    // The items and their index are replaced before setEntries, so that a row bound during that
    // call already reads the new ones.
    m_items = std::move(items);
    m_itemIndex.clear();
    m_itemIndex.reserve(qsizetype(m_items.size()));
    QList<VirtualEntry> entries;
    entries.reserve(qsizetype(m_items.size()));
    for (size_t i = 0; i < m_items.size(); ++i) {
        // These indexes count the badge: when it is shown, the first icon row is at 1 here but at
        // 0 in m_order.
        m_itemIndex.insert(m_items[i].key, int(i));
        entries.append({m_items[i].key, m_items[i].badge ? kStripBadge : kStripRow});
    }
    m_list->setEntries(std::move(entries));
    m_order = order;
}

} // namespace ruvo

#include "inbox/ui/inbox_strip.h"

#include "inbox/inbox_labels.h"
#include "inbox/needs_you_target.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ruvo {

namespace {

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
    StripHeader(const InboxMetrics &m, std::function<void()> onToggleFold, QWidget *parent)
        : QWidget(parent), m_metrics(m)
    {
        setFixedHeight(qCeil(m.headerHeight));
        auto *layout = new QHBoxLayout(this);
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
        if (m_plain) {
            const qreal s = m_metrics.type().iconSize;
            paintInboxGlyph(p, RuvoGlyph::inbox, t.ink, QRectF(width() / 2.0 - s / 2, (height() - 1) / 2.0 - s / 2, s, s));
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
    updateGeometry();
    update();
}

QSize InboxSlotBadge::sizeHint() const
{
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
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(t.signal);
    p.setPen(t.signalEdge.alpha() == 0 ? QPen(Qt::NoPen) : QPen(t.signalEdge, 1));
    p.drawRoundedRect(r, 4, 4);
    p.setFont(m_metrics.type().badge.font());
    p.setPen(t.onSignal);
    p.drawText(rect(), Qt::AlignCenter, text());
}

InboxStrip::InboxStrip(const InboxMetrics &metrics, InboxOpen onOpen, std::function<void()> onToggleFold, bool bounded,
                       QWidget *parent)
    : QWidget(parent), m_metrics(metrics), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("inbox-strip"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new StripHeader(metrics, std::move(onToggleFold), this));
    m_column = new QWidget;
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(0, 8, 0, 16);
    m_layout->setSpacing(4);
    if (bounded) {
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(m_column);
        scroll->viewport()->setAutoFillBackground(false);
        m_column->setAutoFillBackground(false); // setWidget turned it on
        outer->addWidget(scroll, 1);
    } else {
        outer->addWidget(m_column);
    }
    m_badge = new InboxSlotBadge(metrics, m_column);
    m_badge->hide();
}

InboxRowFrame *InboxStrip::rowWidget(const QString &key)
{
    InboxRowFrame *row = m_rows.value(key);
    if (!row) {
        row = new InboxRowFrame(m_metrics, m_column);
        row->setObjectName(QStringLiteral("row:") + key);
        row->setMinHeight(32);
        row->setPadding(QMarginsF());
        m_rows.insert(key, row);
    }
    return row;
}

void InboxStrip::setData(const InboxStripData &data)
{
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    QStringList order;
    m_badge->setVisible(data.newCount >= 1);
    if (data.newCount >= 1) {
        m_badge->setCount(data.newCount);
        m_layout->addWidget(m_badge, 0, Qt::AlignHCenter);
        m_layout->addSpacing(4); // with the 4 below every row: 8 under the badge
    }
    const auto place = [&](InboxRowFrame *row) {
        m_layout->addWidget(row);
        order.append(row->objectName().mid(4));
        row->show();
    };
    const auto open = [this](InboxTarget target) { return [this, target] { m_onOpen(target); }; };
    const auto bindTap = [](InboxRowFrame *row, std::function<void()> fn) {
        QObject::disconnect(row, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(row, &QAbstractButton::clicked, row, std::move(fn));
    };

    for (const InboxStatusRow &s : data.model.statusRows()) {
        InboxRowFrame *row = rowWidget(s.key());
        row->setRowTooltip(s.text());
        row->setSemanticsLabel(s.text());
        row->setSelected(false);
        const bool notSent = s.asNotSent() != nullptr;
        const bool video = s.asLiveCall() && s.asLiveCall()->video;
        row->setContentPainter([row, notSent, video](QPainter &p, const QRectF &r, const InboxRowState &) {
            const RuvoTokens &t = tokensOf(row);
            const QRectF box(r.center() - QPointF(8, 8), QSizeF(16, 16));
            paintInboxGlyph(p, notSent ? RuvoGlyph::notSent : video ? RuvoGlyph::video : RuvoGlyph::call,
                            notSent ? t.danger : t.positive, box);
        });
        // A call only opens its conversation here: no join, no retry.
        bindTap(row, open(InboxTarget::conversation(s.channelId())));
        place(row);
    }
    const auto selectedRow = [&](const QString &channelId) { return !data.picked && data.selection == channelId; };
    for (const InboxDirectRow &d : data.model.directRows()) {
        InboxRowFrame *row = rowWidget(d.key());
        row->setRowTooltip(d.name + QStringLiteral(" · ") + d.countLabel());
        row->setSemanticsLabel(d.semanticsLabel());
        row->setSelected(selectedRow(d.channelId));
        row->setContentPainter([row, d](QPainter &p, const QRectF &r, const InboxRowState &state) {
            const QRectF tile(r.center() - QPointF(10, 10), QSizeF(20, 20));
            p.setRenderHint(QPainter::Antialiasing);
            paintPersonTile(p, tile, d.username, PersonTile::initialsFor(d.username, d.name));
            if (d.online)
                paintPresenceMark(p, tile, PersonPresence::connected, PersonTileColors::fromTokens(tokensOf(row)),
                                  state.background);
        });
        bindTap(row, open(d.target()));
        place(row);
    }
    for (const NeedsYouGroup &g : data.needsYou) {
        const QString key = QStringLiteral("ny:") + g.rowKey();
        InboxRowFrame *row = rowWidget(key);
        const QString tip = needsYouTooltip(g);
        const bool unseen = g.state == NeedsYouState::unseen;
        row->setRowTooltip(tip);
        row->setSemanticsLabel(unseen ? tip + QStringLiteral(", new") : tip);
        row->setSelected(data.picked == g.rowKey());
        const RuvoGlyph glyph = needsYouGlyph(g.kind);
        row->setContentPainter([row, glyph, unseen](QPainter &p, const QRectF &r, const InboxRowState &) {
            const RuvoTokens &t = tokensOf(row);
            paintInboxGlyph(p, glyph, unseen ? t.ink : t.inkMuted, QRectF(r.center() - QPointF(8, 8), QSizeF(16, 16)));
        });
        bindTap(row, open(needsYouTarget(g)));
        place(row);
    }
    for (const InboxCatchUpRow &c : data.model.catchUpRows()) {
        InboxRowFrame *row = rowWidget(c.key());
        row->setRowTooltip(c.title() + QStringLiteral(" · ") + QString::number(c.count) + QStringLiteral(" new"));
        row->setSemanticsLabel(c.semanticsLabel());
        row->setSelected(selectedRow(c.channelId));
        const InboxMetrics metrics = m_metrics;
        row->setContentPainter([row, metrics](QPainter &p, const QRectF &r, const InboxRowState &state) {
            paintInboxHashTile(p, QRectF(r.center() - QPointF(10, 10), QSizeF(20, 20)), metrics, tokensOf(row),
                               row->isSelected() || state.active);
        });
        bindTap(row, open(c.target()));
        place(row);
    }
    m_layout->addStretch(1);

    // Rows of items that left are gone.
    const QSet<QString> live(order.cbegin(), order.cend());
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!live.contains(it.key())) {
            it.value()->deleteLater();
            it.value()->hide();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    m_order = order;
}

} // namespace ruvo

/*
 * Paints and wires the three kinds of inbox row: status, direct message and catch-up. Each view
 * hands its frame a click handler and a content painter once, in the constructor; both read m_row
 * when they run, so setRow only has to store the new row, refresh the names and sizes that depend
 * on it, and ask for a repaint. A click turns the current row into a target and passes it to the
 * callback given at construction. The painters share one habit: the right-hand parts are measured
 * first, and titles and previews get the width that is left.
 */
#include "inbox/ui/inbox_row_views.h"

#include "inbox/ui/inbox_paint.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"

#include <QFontMetricsF>
#include <QPainter>

namespace ruvo {

using namespace inbox_paint;

namespace {

// The time, or "Open" over it while the row is active; answers its width.
qreal timeOrOpen(QPainter &p, const InboxMetrics &m, const RuvoTokens &t, const QString &time, bool open, qreal right,
                 qreal y)
{
    const RuvoType &type = m.type();
    // The time is measured even when "Open" will replace it, because both widths are needed for
    // the result below.
    const qreal w = advance(type.meta, time);
    if (!open) {
        p.setFont(type.meta.font());
        p.setPen(t.inkMuted);
        p.drawText(QPointF(right - w, y), time);
        return w;
    }
    const qreal ow = advance(type.rowTitle, QStringLiteral("Open"));
    p.setFont(type.rowTitle.font());
    p.setPen(t.accent);
    p.drawText(QPointF(right - ow, y), QStringLiteral("Open"));
    // Answering the wider of the two keeps the space from shrinking below the time's width when
    // the row becomes active. With a time of 40 and "Open" at 30 the answer stays 40, so the title
    // beside it does not move; with a time of 20 it grows to 30.
    return qMax(w, ow);
}

} // namespace

// ---- status ----

InboxStatusRowView::InboxStatusRowView(const InboxMetrics &metrics, InboxOpen onOpen, QWidget *parent)
    : InboxRowFrame(metrics, parent), m_onOpen(std::move(onOpen))
{
    setMinHeight(metrics.statusRowHeight);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Until the first setRow there is no row, so a click does nothing and the painter draws
        // nothing.
        if (m_row)
            m_onOpen(m_row->target());
    });
    setContentPainter([this](QPainter &p, const QRectF &r, const InboxRowState &) {
        if (!m_row)
            return;
        const InboxMetrics &m = this->metrics();
        const RuvoTokens &t = tokensOf(this);
        const RuvoType &type = m.type();
        // Glyph and dot are both centred in a slot of fixed width, so titles start at the same x
        // whatever kind of status the row shows. On the desktop the call dot is only 6 wide but
        // still takes the full 16.
        const qreal slot = m.phone ? 32 : 16;
        const qreal cy = r.center().y();
        const QRectF slotBox(r.left(), cy - slot / 2, slot, slot);
        QString title;
        QString detail;
        if (const InboxNotSentRow *ns = m_row->asNotSent()) {
            const qreal g = m.phone ? 22 : 16;
            paintInboxGlyph(p, RuvoGlyph::notSent, t.danger,
                            QRectF(slotBox.center() - QPointF(g / 2, g / 2), QSizeF(g, g)));
            title = QStringLiteral("Not sent · ") + ns->label;
            // A single unsent message gets no count; from two on, the detail reads like "3
            // messages".
            if (ns->count >= 2)
                detail = QString::number(ns->count) + QStringLiteral(" messages");
        } else if (const InboxLiveCallRow *call = m_row->asLiveCall()) {
            if (m.phone) {
                paintInboxGlyph(p, call->video ? RuvoGlyph::video : RuvoGlyph::call, t.positive,
                                QRectF(slotBox.center() - QPointF(11, 11), QSizeF(22, 22)));
            } else {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(t.positive);
                p.drawEllipse(slotBox.center(), 3, 3);
            }
            title = (call->video ? QStringLiteral("Video call") : QStringLiteral("Voice call")) + QStringLiteral(" · ")
                    + call->label;
            detail = call->timing();
        }
        const qreal x = slotBox.right() + (m.phone ? 16 : 8);
        const qreal avail = r.right() - x;
        const qreal y = baseline(type.rowTitleSeen, cy);
        const QString detailText = detail.isEmpty() ? QString() : QStringLiteral(" · ") + detail;
        // The detail may take at most 60% of the line and the title gets the rest, so a long
        // detail can't push the title out. With 200 available and a detail of 150, the detail is
        // held to 120 and the title has 80.
        const qreal detailWidth = qMin(advance(type.rowTitleSeen, detailText), avail * 0.6);
        // The detail is placed from the width the title really used, so it follows a short title
        // directly instead of sitting at the right edge.
        const qreal used = drawText(p, type.rowTitleSeen, t.ink, title, x, y, avail - detailWidth);
        if (!detailText.isEmpty())
            drawText(p, type.rowTitleSeen, t.ink, detailText, x + used, y, detailWidth);
    });
}

// Stores the row and decides whether it has a trailing action: a live call always has one, an
// unsent row only when it can be retried. The action's target is kept apart from the row's own, so
// clicking the button and clicking the row can open different things.
void InboxStatusRowView::setRow(const InboxStatusRow &row)
{
    m_row = row;
    setObjectName(QStringLiteral("row:") + row.key());
    setSemanticsLabel(row.text());
    QString label;
    // Cleared first, so that a row which no longer offers an action doesn't keep the target of the
    // one before it.
    m_actionTarget.reset();
    if (const InboxLiveCallRow *call = row.asLiveCall()) {
        m_actionTarget = InboxTarget::joinCall(call->id);
        label = call->joined ? QStringLiteral("Return") : QStringLiteral("Join");
    } else if (const InboxNotSentRow *ns = row.asNotSent(); ns && ns->canRetry) {
        m_actionTarget = InboxTarget::retry(ns->channelId);
        label = QStringLiteral("Retry");
    }
    if (!m_actionTarget) {
        setAction(nullptr);
    } else {
        const QString spoken = label + QStringLiteral(": ") + row.text();
        // An existing button is relabelled rather than replaced. That is enough because its click
        // handler reads m_actionTarget at the time of the click, not the value it had when
        // connected.
        if (action()) {
            action()->setLabels(label, spoken);
        } else {
            auto *a = new InboxQuietAction(metrics(), label, spoken);
            a->setObjectName(QStringLiteral("action:") + row.key());
            connect(a, &QAbstractButton::clicked, this, [this] {
                if (m_actionTarget)
                    m_onOpen(*m_actionTarget);
            });
            setAction(a);
        }
    }
    updateGeometry();
    update();
}

// ---- direct ----

InboxDirectRowView::InboxDirectRowView(const InboxMetrics &metrics, InboxOpen onOpen, QWidget *parent)
    : InboxRowFrame(metrics, parent), m_onOpen(std::move(onOpen))
{
    setMinHeight(metrics.directRowHeight);
    if (metrics.phone)
        setPadding(QMarginsF(16, 8, 16, 8));
    connect(this, &QAbstractButton::clicked, this, [this] { m_onOpen(m_row.target()); });
    setContentPainter([this](QPainter &p, const QRectF &r, const InboxRowState &state) {
        const InboxMetrics &m = this->metrics();
        const RuvoTokens &t = tokensOf(this);
        const RuvoType &type = m.type();
        const qreal size = m.phone ? 32 : 20;
        const qreal cy = r.center().y();
        const QRectF tile(r.left(), cy - size / 2, size, size);
        p.setRenderHint(QPainter::Antialiasing);
        paintPersonTile(p, tile, m_row.username, PersonTile::initialsFor(m_row.username, m_row.name));
        if (m_row.online)
            paintPresenceMark(p, tile, PersonPresence::connected, PersonTileColors::fromTokens(t), state.background);
        const qreal x = tile.right() + (m.phone ? 12 : 8);
        // Measured before the layouts part, as both reserve this width at the right edge before
        // placing text.
        const qreal badgeW = inboxBadgeSize(m, m_row.count).width();
        // The phone has two lines, centred 10 above and 10 below the middle: name and time, then
        // preview and badge. The time stays put here; "Open" is shown only in the desktop layout.
        if (m.phone) {
            const qreal y1 = cy - 10;
            const qreal y2 = cy + 10;
            const qreal timeW = advance(type.meta, m_row.timeLabel);
            p.setFont(type.meta.font());
            p.setPen(t.inkMuted);
            p.drawText(QPointF(r.right() - timeW, baseline(type.meta, y1)), m_row.timeLabel);
            drawText(p, type.rowTitle, t.ink, m_row.name, x, baseline(type.rowTitle, y1), r.right() - timeW - 8 - x);
            paintInboxBadge(p, QPointF(r.right() - badgeW, y2), m, t, m_row.count);
            drawText(p, type.preview, t.inkMuted, m_row.preview, x, baseline(type.preview, y2),
                     r.right() - badgeW - 8 - x);
            return;
        }
        // The desktop has a single line, laid out from the right: badge, time or "Open", then name
        // and preview in what remains. With a right edge of 300, a badge of 20 and a time of 30,
        // the badge starts at 280, the time ends at 272 and the text must end by 234.
        const qreal badgeX = r.right() - badgeW;
        paintInboxBadge(p, QPointF(badgeX, cy), m, t, m_row.count);
        const qreal timeRight = badgeX - 8;
        // A row without a time reserves no width for it while idle, but an active one still has to
        // make room for "Open".
        const qreal timeW =
            m_row.timeLabel.isEmpty() && !state.active
                ? 0
                : timeOrOpen(p, m, t, m_row.timeLabel, state.active, timeRight, baseline(type.meta, cy));
        const qreal end = timeRight - timeW - 8;
        const qreal used = drawText(p, type.rowTitle, t.ink, m_row.name, x, baseline(type.rowTitle, cy), end - x);
        drawText(p, type.preview, t.inkMuted, m_row.preview, x + used + 6, baseline(type.preview, cy),
                 end - x - used - 6);
    });
}

void InboxDirectRowView::setRow(const InboxDirectRow &row)
{
    m_row = row;
    setObjectName(QStringLiteral("row:") + row.key());
    setSemanticsLabel(row.semanticsLabel());
    update();
}

// ---- catch-up ----

InboxCatchUpRowView::InboxCatchUpRowView(const InboxMetrics &metrics, InboxOpen onOpen, QWidget *parent)
    : InboxRowFrame(metrics, parent), m_onOpen(std::move(onOpen))
{
    // The vertical padding set on the next line is taken off here, so the two must change
    // together. With a row height of 56 this leaves 40 on the desktop and 36 on the phone, where
    // 36 is also the tile's size.
    setMinHeight(metrics.catchUpRowHeight - 2 * (metrics.phone ? 10 : 8));
    setPadding(QMarginsF(metrics.rowPadding, metrics.phone ? 10 : 8, metrics.rowPadding, metrics.phone ? 10 : 8));
    connect(this, &QAbstractButton::clicked, this, [this] { m_onOpen(m_row.target()); });
    setContentPainter([this](QPainter &p, const QRectF &r, const InboxRowState &state) {
        const InboxMetrics &m = this->metrics();
        const RuvoTokens &t = tokensOf(this);
        const RuvoType &type = m.type();
        const qreal size = m.phone ? 36 : 28;
        const bool hasPreview = m_row.preview.has_value();
        const qreal titleH = QFontMetricsF(type.rowTitle.font()).height();
        const QFontMetricsF previewFm(type.preview.font());
        const qreal x = r.left() + size + (m.phone ? 12 : 8);
        const qreal width = r.right() - x;
        const QRectF previewRect =
            hasPreview ? previewFm.boundingRect(QRectF(0, 0, width, 1000), Qt::TextWordWrap, *m_row.preview) : QRectF();
        const qreal previewH = hasPreview ? qMin(previewRect.height(), 2 * previewFm.lineSpacing()) : 0;
        const qreal blockH = hasPreview ? qMax(size, titleH + 2 + previewH) : size;
        // With a preview the content hangs from the top, leaving room for the lines below the
        // title. Without one blockH equals the tile size, so the tile is centred.
        const qreal top = hasPreview ? r.top() : r.center().y() - blockH / 2;
        paintInboxHashTile(p, QRectF(r.left(), top, size, size), m, t, isSelected() || state.active);
        const qreal lineCy = hasPreview ? top + titleH / 2 : r.center().y();
        const bool open = !m.phone && state.active;
        const qreal timeW = timeOrOpen(p, m, t, m_row.timeLabel, open, r.right(), baseline(type.meta, lineCy));
        const qreal avail = width - timeW - 8;
        const qreal used = drawText(p, type.rowTitle, t.ink, m_row.title(), x, baseline(type.rowTitle, lineCy), avail);
        drawText(p, type.meta, t.inkMuted, m_row.countLabel(), x + used + 6, baseline(type.meta, lineCy),
                 avail - used - 6);
        if (hasPreview) {
            // At most two lines, the second elided.
            p.setFont(type.preview.font());
            p.setPen(t.inkMuted);
            QString rest = *m_row.preview;
            qreal y = top + titleH + 2 + previewFm.ascent();
            for (int line = 0; line < 2 && !rest.isEmpty(); ++line) {
                // Text that fits is finished on this line. The second line always ends here too,
                // elided if it is still too wide.
                if (line == 1 || previewFm.horizontalAdvance(rest) <= width) {
                    p.drawText(QPointF(x, y), previewFm.elidedText(rest, Qt::ElideRight, width));
                    break;
                }
                qsizetype cut = rest.size();
                // Steps back to the previous space until the text fits, and by single characters
                // once no space past the start is left, so an overlong word is split. Each step
                // makes cut smaller, which ends the loop. If nine characters fit, "see you at
                // noon" is tried at 15, 10 and 7: "see you" is drawn and "at noon" goes to the
                // next line.
                while (cut > 0 && previewFm.horizontalAdvance(rest.left(cut)) > width)
                    cut = rest.lastIndexOf(QLatin1Char(' '), cut - 1) > 0 ? rest.lastIndexOf(QLatin1Char(' '), cut - 1)
                                                                          : cut - 1;
                p.drawText(QPointF(x, y), rest.left(cut));
                // The cut falls before the space, so trimming keeps the next line from starting
                // with it.
                rest = rest.mid(cut).trimmed();
                y += previewFm.lineSpacing();
            }
        }
    });
}

// Stores the row and recomputes the minimum height each time, so a row that loses its preview
// falls back to the plain height.
void InboxCatchUpRowView::setRow(const InboxCatchUpRow &row)
{
    m_row = row;
    setObjectName(QStringLiteral("row:") + row.key());
    setSemanticsLabel(row.semanticsLabel());
    const InboxMetrics &m = metrics();
    const QFontMetricsF titleFm(m.type().rowTitle.font());
    const QFontMetricsF previewFm(m.type().preview.font());
    const qreal inner = m.catchUpRowHeight - 2 * (m.phone ? 10 : 8);
    // Room for two preview lines is reserved even if the text needs one, which keeps the height
    // independent of the row's width. The gap of 2 matches the painter's. With a title of 18 and
    // line spacing of 16 this gives 18 + 2 + 32 = 52, which wins over an inner height of 40.
    setMinHeight(row.preview ? qMax(inner, titleFm.height() + 2 + 2 * previewFm.lineSpacing()) : inner);
    update();
}

} // namespace ruvo

#include "conversation/ui/reaction_chips.h"

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/modal.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"

#include <QAbstractButton>
#include <QCache>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace ruvo {

namespace {

int emojiPixelSize(bool phone) { return phone ? 16 : 14; }

QFont emojiFont(int px)
{
    QFont f(QString::fromLatin1(kFallbackFamily));
    f.setPixelSize(px);
    return f;
}

// The room one emoji takes at a size. Colour emoji share one advance; measuring each reaction's
// own glyphs would decode its bitmap every time (a tenth of a millisecond each).
double emojiAdvance(int px)
{
    static QHash<int, double> advances;
    if (auto it = advances.constFind(px); it != advances.constEnd())
        return *it;
    const double a = QFontMetricsF(emojiFont(px)).horizontalAdvance(QStringLiteral("👍"));
    advances.insert(px, a);
    return a;
}

int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return std::max(n, 1);
}

// Parts of a chip drawn once into pixmaps: the emoji, the count and the outlined box. Drawing an
// emoji the font has not drawn before decodes its bitmap (most of a millisecond) and drawing any
// text shapes it again, so each is drawn once and each frame draws new ones for a few
// milliseconds only; the chips still waiting are drawn after it, so a screen of new emoji fills
// in over a few frames instead of freezing.
class ChipArt {
public:
    static constexpr qint64 kNewPerFrameNs = 3'000'000;

    static ChipArt &instance()
    {
        static ChipArt art;
        return art;
    }

    // The emoji drawn centred in a box, or null when this frame has drawn its share: the asker
    // is repainted after it.
    const QPixmap *emoji(const QString &emoji, int px, QSizeF box, qreal dpr, QColor ink, QWidget *asker)
    {
        const QString key = QStringLiteral("e") + emoji + QChar(0x1f) + QString::number(px) + QChar(0x1f)
                            + QString::number(dpr) + QChar(0x1f) + QString::number(box.width()) + QChar(0x1f)
                            + QString::number(ink.rgba());
        return draw(key, box, dpr, asker, [&](QPainter &p) {
            p.setFont(emojiFont(px));
            p.setPen(ink);
            p.drawText(QRectF(QPointF(0, 0), box), Qt::AlignCenter, emoji);
        });
    }

    // The count in a font and colour, left-aligned and centred in a box of its height.
    const QPixmap *count(qsizetype n, const QFont &font, double width, double height, qreal dpr, QColor ink,
                         QWidget *asker)
    {
        const QString text = QString::number(n);
        const QString key = QStringLiteral("c") + text + QChar(0x1f) + font.key() + QChar(0x1f) + QString::number(dpr)
                            + QChar(0x1f) + QString::number(width) + QChar(0x1f) + QString::number(height) + QChar(0x1f)
                            + QString::number(ink.rgba());
        return draw(key, QSizeF(width, height), dpr, asker, [&](QPainter &p) {
            p.setFont(font);
            p.setPen(ink);
            p.drawText(QRectF(0, 0, width, height), Qt::AlignVCenter | Qt::AlignLeft, text);
        });
    }

    // The chip's rounded box with its outline.
    const QPixmap *box(QSizeF size, qreal dpr, QColor fill, QColor pen, int penWidth)
    {
        const QString key = QStringLiteral("b") + QString::number(size.width()) + QChar(0x1f)
                            + QString::number(size.height()) + QChar(0x1f) + QString::number(dpr) + QChar(0x1f)
                            + QString::number(fill.rgba()) + QChar(0x1f) + QString::number(pen.rgba()) + QChar(0x1f)
                            + QString::number(penWidth);
        // Boxes are cheap and few: never held back.
        return draw(key, size, dpr, nullptr, [&](QPainter &p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(pen, penWidth));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6, 6);
        });
    }

    void clear() { m_cache.clear(); }

private:
    // Costs are in KB of pixels: a few MB of chips at most.
    ChipArt() : m_cache(8 * 1024) {}

    template <typename Paint>
    const QPixmap *draw(const QString &key, QSizeF size, qreal dpr, QWidget *asker, Paint paint)
    {
        if (const QPixmap *found = m_cache.object(key))
            return found;
        if (!m_frame.isValid()) {
            m_frame.start();
            afterNextFrame(QCoreApplication::instance(), [this] { nextFrame(); });
        } else if (asker && m_frame.nsecsElapsed() >= kNewPerFrameNs) {
            m_waiting.append(asker);
            return nullptr;
        }
        QImage image((size * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            paint(p);
        }
        const int cost = std::max(1, int(image.sizeInBytes() / 1024));
        auto *pixmap = new QPixmap(QPixmap::fromImage(std::move(image)));
        m_cache.insert(key, pixmap, cost);
        return m_cache.object(key);
    }

    void nextFrame()
    {
        m_frame.invalidate();
        const QList<QPointer<QWidget>> waiting = std::exchange(m_waiting, {});
        for (const QPointer<QWidget> &w : waiting)
            if (w)
                w->update();
    }

    QCache<QString, QPixmap> m_cache;
    // Time spent drawing new parts since the first one of this frame (invalid: none yet).
    QElapsedTimer m_frame;
    QList<QPointer<QWidget>> m_waiting;
};

} // namespace

// One emoji with its count; pressing it adds or removes the user's reaction.
class ReactionChip : public QAbstractButton {
public:
    ReactionChip(ProfilePhotoSource *photos, QWidget *parent) : QAbstractButton(parent), m_photos(photos)
    {
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus); // a click must not keep the row active
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

    void bind(qsizetype index, const QString &emoji, const QStringList &users, bool mine, int emojiWidth)
    {
        m_index = index;
        if (m_emoji == emoji && m_users == users && m_mine == mine && m_emojiWidth == emojiWidth)
            return;
        m_emoji = emoji;
        m_users = users;
        m_mine = mine;
        m_emojiWidth = emojiWidth;
        setObjectName(QStringLiteral("reaction-") + emoji);
        setChecked(mine);
        setAccessibleName(emoji + QStringLiteral(", ") + QString::number(users.size()) + QStringLiteral(" reactions"));
        QStringList names;
        names.reserve(users.size());
        for (const QString &u : users)
            names << (m_photos ? m_photos->nameOf(u) : u);
        setToolTip(names.join(QStringLiteral(", ")));
        update();
    }
    // Binds again in full next time (the names behind the tooltip changed).
    void forget() { m_users.clear(); }
    qsizetype index() const { return m_index; }
    const QString &emoji() const { return m_emoji; }
    bool mine() const { return m_mine; }

protected:
    void nextCheckState() override {} // the mark follows the message, not the press

    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        const bool phone = ctx.type().phone;
        const double h = phone ? 32 : 24;
        const qreal dpr = devicePixelRatioF();
        ChipArt &art = ChipArt::instance();
        QPainter p(this);
        const QRectF chip(0, (height() - h) / 2, width(), h);
        const bool ring = showsFocusRing(this);
        if (const QPixmap *box =
                art.box(chip.size(), dpr, m_mine ? t.fillStrong : (underMouse() ? t.fillSubtle : t.surface),
                        ring ? t.emphasis : (m_mine ? t.accent : t.line), ring ? 2 : 1))
            p.drawPixmap(chip.topLeft(), *box);
        const int px = emojiPixelSize(phone);
        const QSizeF emojiBox(m_emojiWidth, std::ceil(px * 1.2));
        if (const QPixmap *emoji = art.emoji(m_emoji, px, emojiBox, dpr, t.ink, this))
            p.drawPixmap(QPointF(8, chip.top() + (chip.height() - emojiBox.height()) / 2), *emoji);
        const double x = 8 + m_emojiWidth + 4;
        if (const QPixmap *count =
                art.count(m_users.size(), ctx.type().meta.withWeight(500).font(), std::max(1.0, width() - x),
                          chip.height(), dpr, m_mine ? t.accent : t.inkMuted, this))
            p.drawPixmap(QPointF(x, chip.top()), *count);
    }

private:
    ProfilePhotoSource *m_photos;
    qsizetype m_index = -1;
    QString m_emoji;
    QStringList m_users;
    bool m_mine = false;
    int m_emojiWidth = 0;
};

ReactionChips::ReactionChips(QWidget *row, ProfilePhotoSource *photos, std::function<void(const QString &)> onToggle,
                             std::function<void()> focusOut)
    : m_row(row), m_photos(photos), m_onToggle(std::move(onToggle)), m_focusOut(std::move(focusOut))
{}

ReactionChips::~ReactionChips() = default; // the widgets are the row's children

bool ReactionChips::set(const Reactions &reactions, const std::optional<QString> &myUsername)
{
    std::vector<Chip> chips;
    chips.reserve(size_t(reactions.size()));
    // A live change adds, removes or changes one reaction: the others keep their place, so what
    // was counted of their emoji is taken from the chip in the same place or the next one.
    size_t old = 0;
    for (const auto &[emoji, users] : reactions) {
        if (users.isEmpty())
            continue;
        Chip chip{emoji, users, 0, 0, myUsername && users.contains(*myUsername)};
        for (size_t k = old; k < m_chips.size() && k < old + 2; ++k) {
            if (m_chips[k].emoji == emoji) {
                chip.graphemes = m_chips[k].graphemes;
                old = k + 1;
                break;
            }
        }
        chips.push_back(std::move(chip));
    }
    const bool same = chips.size() == m_chips.size()
                      && std::equal(chips.begin(), chips.end(), m_chips.begin(), [](const Chip &a, const Chip &b) {
                             return a.emoji == b.emoji && a.users == b.users && a.mine == b.mine;
                         });
    if (same)
        return false;
    m_chips = std::move(chips);
    m_measured = false;
    m_width = -1;
    return true;
}

void ReactionChips::restyle()
{
    ChipArt::instance().clear();
    m_measured = false;
    m_width = -1;
}

void ReactionChips::namesChanged()
{
    for (ReactionChip *chip : std::as_const(m_shown))
        chip->forget();
}

void ReactionChips::measure()
{
    if (m_measured)
        return;
    const RuvoContext ctx = RuvoContext::of(m_row);
    const bool phone = ctx.type().phone;
    const double emoji = emojiAdvance(emojiPixelSize(phone));
    const QFontMetricsF meta(ctx.type().meta.withWeight(500).font());
    const int minSide = phone ? 44 : 32;
    QHash<qsizetype, double> countWidths; // most chips count 1
    for (Chip &c : m_chips) {
        const qsizetype n = c.users.size();
        auto it = countWidths.constFind(n);
        if (it == countWidths.constEnd())
            it = countWidths.insert(n, meta.horizontalAdvance(QString::number(n)));
        if (c.graphemes == 0)
            c.graphemes = graphemes(c.emoji);
        const int emojiWidth = int(std::ceil(c.graphemes * emoji));
        c.width = std::max(int(std::ceil(8 + emojiWidth + 4 + *it + 8)), minSide);
    }
    m_chipHeight = minSide;
    m_measured = true;
}

void ReactionChips::layout(int width)
{
    measure();
    if (width == m_width)
        return;
    m_width = width;
    m_at.assign(m_chips.size(), QPoint());
    m_lines.clear();
    int x = 0, y = 0;
    for (size_t i = 0; i < m_chips.size(); ++i) {
        const int w = m_chips[i].width;
        if (i == 0) {
            m_lines.push_back({0, 0});
        } else if (x > 0 && x + w > width) {
            x = 0;
            y += m_chipHeight + kGap;
            m_lines.push_back({qsizetype(i), y});
        }
        m_at[i] = QPoint(x, y);
        x += w + kGap;
    }
    m_height = m_chips.empty() ? 0 : y + m_chipHeight;
}

int ReactionChips::heightFor(int width)
{
    layout(width);
    return m_height;
}

int ReactionChips::naturalWidth()
{
    measure();
    int w = 0;
    for (const Chip &c : m_chips)
        w += c.width + (w > 0 ? kGap : 0);
    return w;
}

std::pair<qsizetype, qsizetype> ReactionChips::within(QRect near) const
{
    if (m_lines.empty() || near.isEmpty())
        return {0, 0};
    const int top = near.top() - m_origin.y(), bottom = near.bottom() - m_origin.y();
    // The first line whose bottom reaches top, and the first line that starts below bottom.
    auto first = std::partition_point(m_lines.begin(), m_lines.end(),
                                      [&](const auto &line) { return line.second + m_chipHeight <= top; });
    auto last = std::partition_point(first, m_lines.end(), [&](const auto &line) { return line.second <= bottom; });
    const qsizetype from = first == m_lines.end() ? qsizetype(m_chips.size()) : first->first;
    const qsizetype to = last == m_lines.end() ? qsizetype(m_chips.size()) : last->first;
    return {from, std::max(from, to)};
}

bool ReactionChips::needsPlace(QRect near)
{
    if (m_width < 0)
        return !m_chips.empty();
    return within(near) != m_range;
}

ReactionChip *ReactionChips::widgetFor(qsizetype i, QList<ReactionChip *> &leaving)
{
    if (ReactionChip *chip = m_shown.value(i))
        return chip;
    ReactionChip *chip = nullptr;
    if (!leaving.isEmpty()) {
        chip = leaving.takeLast(); // shown already: only bound again and moved
    } else if (!m_pool.isEmpty()) {
        chip = m_pool.takeLast();
        chip->show();
    } else {
        chip = new ReactionChip(m_photos, m_row);
        ++m_made;
        QObject::connect(chip, &QAbstractButton::clicked, m_row, [this, chip] {
            if (m_onToggle)
                m_onToggle(chip->emoji());
        });
        chip->show();
    }
    m_shown.insert(i, chip);
    return chip;
}

void ReactionChips::bind(ReactionChip *chip, qsizetype i, double emojiAdvance)
{
    const Chip &c = m_chips[size_t(i)];
    chip->bind(i, c.emoji, c.users, c.mine, int(std::ceil(c.graphemes * emojiAdvance)));
    chip->setGeometry(chipRect(i));
}

bool ReactionChips::place(QPoint origin, int width, QRect near)
{
    layout(width);
    m_origin = origin;
    const std::pair<qsizetype, qsizetype> range = within(near);
    const qsizetype n = qsizetype(m_chips.size());
    const double advance = emojiAdvance(emojiPixelSize(RuvoContext::of(m_row).type().phone));
    // Widgets that stand for chips gone from the range stand for those that came into it, or go
    // back to the pool; a focused one stays.
    bool changed = range != m_range;
    // The chip under the keys, as it was: the keys stay with its reaction wherever that now stands.
    qsizetype focusFrom = -1;
    QString focusEmoji;
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        if (it.value()->hasFocus()) {
            focusFrom = it.key();
            focusEmoji = it.value()->emoji();
        }
    QList<ReactionChip *> leaving;
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        const qsizetype i = it.key();
        ReactionChip *chip = it.value();
        const bool keep = i < n && ((i >= range.first && i < range.second) || chip->hasFocus());
        if (keep) {
            ++it;
            continue;
        }
        leaving.append(chip);
        it = m_shown.erase(it);
        changed = true;
    }
    m_range = range;
    for (qsizetype i = range.first; i < range.second; ++i)
        bind(widgetFor(i, leaving), i, advance);
    if (focusFrom >= 0) {
        // Its reaction gone, the keys stay with the message: on the chip now in its place or the
        // one before it, else where the row says.
        qsizetype to = -1;
        for (qsizetype k = 0; k < n && to < 0; ++k)
            if (m_chips[size_t(k)].emoji == focusEmoji)
                to = k;
        if (to < 0 && n > 0)
            to = std::min(focusFrom, n - 1);
        if (to >= 0) {
            ReactionChip *next = widgetFor(to, leaving);
            bind(next, to, advance);
            if (!next->hasFocus())
                next->setFocus(Qt::OtherFocusReason);
        } else if (m_focusOut) {
            m_focusOut();
        }
    }
    for (ReactionChip *chip : std::as_const(leaving)) {
        chip->hide();
        m_pool.append(chip);
    }
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        if (it.key() < range.first || it.key() >= range.second)
            bind(it.value(), it.key(), advance);
    // A few spare widgets for the next scroll; the rest go.
    while (m_pool.size() > 32)
        delete m_pool.takeLast();
    if (changed) {
        // The list's Tab stops follow the order of the row's children: chips in chip order.
        for (QAbstractButton *chip : widgets())
            chip->raise();
    }
    return changed;
}

QRect ReactionChips::chipRect(qsizetype i) const
{
    if (i < 0 || size_t(i) >= m_at.size())
        return {};
    return QRect(m_origin + m_at[size_t(i)], QSize(m_chips[size_t(i)].width, m_chipHeight));
}

QList<QAbstractButton *> ReactionChips::widgets() const
{
    QList<std::pair<qsizetype, QAbstractButton *>> shown;
    shown.reserve(m_shown.size());
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        shown.append({it.key(), it.value()});
    std::sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QAbstractButton *> out;
    out.reserve(shown.size());
    for (const auto &s : std::as_const(shown))
        out.append(s.second);
    return out;
}

} // namespace ruvo

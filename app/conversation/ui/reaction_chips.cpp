#include "conversation/ui/reaction_chips.h"

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/modal.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"

#include <QAbstractButton>
#include <QCache>
#include <QCoreApplication>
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

// Emoji drawn once into pixmaps. Drawing one the font has not drawn before decodes its bitmap
// (most of a millisecond), so each frame draws only a few new ones and the chips still waiting
// are drawn after it: a screen of new emoji fills in over a few frames instead of freezing.
class EmojiArt {
public:
    static constexpr int kNewPerFrame = 12;

    static EmojiArt &instance()
    {
        static EmojiArt art;
        return art;
    }

    // The emoji drawn centred in a box, or null when this frame has drawn its share: the asker
    // is repainted after it.
    const QPixmap *pixmap(const QString &emoji, int px, QSizeF box, qreal dpr, QColor ink, QWidget *asker)
    {
        const QString key = emoji + QChar(0x1f) + QString::number(px) + QChar(0x1f) + QString::number(dpr) + QChar(0x1f)
                            + QString::number(box.width()) + QChar(0x1f) + QString::number(ink.rgba());
        if (const QPixmap *found = m_cache.object(key))
            return found;
        if (m_drawn >= kNewPerFrame) {
            m_waiting.append(asker);
            return nullptr;
        }
        if (m_drawn++ == 0)
            afterNextFrame(QCoreApplication::instance(), [this] { nextFrame(); });
        QImage image((box * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setFont(emojiFont(px));
            p.setPen(ink);
            p.drawText(QRectF(QPointF(0, 0), box), Qt::AlignCenter, emoji);
        }
        auto *pixmap = new QPixmap(QPixmap::fromImage(std::move(image)));
        m_cache.insert(key, pixmap);
        return m_cache.object(key);
    }

    void clear() { m_cache.clear(); }

private:
    EmojiArt() : m_cache(4096) {}

    void nextFrame()
    {
        m_drawn = 0;
        const QList<QPointer<QWidget>> waiting = std::exchange(m_waiting, {});
        for (const QPointer<QWidget> &w : waiting)
            if (w)
                w->update();
    }

    QCache<QString, QPixmap> m_cache;
    int m_drawn = 0;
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
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF chip(0.5, (height() - h) / 2 + 0.5, width() - 1, h - 1);
        const bool ring = showsFocusRing(this);
        p.setPen(QPen(ring ? t.emphasis : (m_mine ? t.accent : t.line), ring ? 2 : 1));
        p.setBrush(m_mine ? t.fillStrong : (underMouse() ? t.fillSubtle : t.surface));
        p.drawRoundedRect(chip, 6, 6);
        const int px = emojiPixelSize(phone);
        const QSizeF box(m_emojiWidth, std::ceil(px * 1.2));
        if (const QPixmap *art = EmojiArt::instance().pixmap(m_emoji, px, box, devicePixelRatioF(), t.ink, this))
            p.drawPixmap(QPointF(8, chip.top() + (chip.height() - box.height()) / 2), *art);
        p.setFont(ctx.type().meta.withWeight(500).font());
        p.setPen(m_mine ? t.accent : t.inkMuted);
        p.drawText(QRectF(8 + m_emojiWidth + 4, chip.top(), width(), chip.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::number(m_users.size()));
    }

private:
    ProfilePhotoSource *m_photos;
    qsizetype m_index = -1;
    QString m_emoji;
    QStringList m_users;
    bool m_mine = false;
    int m_emojiWidth = 0;
};

ReactionChips::ReactionChips(QWidget *row, ProfilePhotoSource *photos, std::function<void(const QString &)> onToggle)
    : m_row(row), m_photos(photos), m_onToggle(std::move(onToggle))
{}

ReactionChips::~ReactionChips() = default; // the widgets are the row's children

bool ReactionChips::set(const Reactions &reactions, const std::optional<QString> &myUsername)
{
    std::vector<Chip> chips;
    chips.reserve(size_t(reactions.size()));
    for (const auto &[emoji, users] : reactions) {
        if (users.isEmpty())
            continue;
        chips.push_back(Chip{emoji, users, 0, myUsername && users.contains(*myUsername)});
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
    EmojiArt::instance().clear();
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
        const int emojiWidth = int(std::ceil(graphemes(c.emoji) * emoji));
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

ReactionChip *ReactionChips::widgetFor(qsizetype i)
{
    if (ReactionChip *chip = m_shown.value(i))
        return chip;
    ReactionChip *chip = nullptr;
    if (!m_pool.isEmpty()) {
        chip = m_pool.takeLast();
    } else {
        chip = new ReactionChip(m_photos, m_row);
        ++m_made;
        QObject::connect(chip, &QAbstractButton::clicked, m_row, [this, chip] {
            if (m_onToggle)
                m_onToggle(chip->emoji());
        });
    }
    m_shown.insert(i, chip);
    return chip;
}

void ReactionChips::bind(ReactionChip *chip, qsizetype i)
{
    const Chip &c = m_chips[size_t(i)];
    const bool phone = RuvoContext::of(m_row).type().phone;
    chip->bind(i, c.emoji, c.users, c.mine, int(std::ceil(graphemes(c.emoji) * emojiAdvance(emojiPixelSize(phone)))));
    chip->setGeometry(chipRect(i));
}

bool ReactionChips::place(QPoint origin, int width, QRect near)
{
    layout(width);
    m_origin = origin;
    const std::pair<qsizetype, qsizetype> range = within(near);
    const qsizetype n = qsizetype(m_chips.size());
    // Widgets that stand for chips gone from the range go back to the pool, unless focused.
    bool changed = range != m_range;
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        const qsizetype i = it.key();
        ReactionChip *chip = it.value();
        const bool keep = i < n && ((i >= range.first && i < range.second) || chip->hasFocus());
        if (keep) {
            ++it;
            continue;
        }
        chip->hide();
        m_pool.append(chip);
        it = m_shown.erase(it);
        changed = true;
    }
    m_range = range;
    for (qsizetype i = range.first; i < range.second; ++i) {
        const bool fresh = !m_shown.contains(i);
        ReactionChip *chip = widgetFor(i);
        bind(chip, i);
        if (fresh)
            chip->show();
    }
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        if (it.key() < range.first || it.key() >= range.second)
            bind(it.value(), it.key());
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

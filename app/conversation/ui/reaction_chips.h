#pragma once
// A message's reaction chips: one per emoji with its count, wrapped over lines 4 px apart, in the
// order the message holds them. A message can carry thousands of them (what another member or a
// server sends), so a row pays for what shows: sizes come from the reaction's text without
// measuring its glyphs, places are kept per width, chip widgets exist only for the chips near
// the screen, and a chip's box, emoji and count are drawn once into pixmaps, new ones for a few
// milliseconds of each frame.

#include "server/api_models.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QWidget;

namespace ruvo {

class ProfilePhotoSource;
class ReactionChip;

class ReactionChips {
public:
    static constexpr int kGap = 4;
    // How far beyond the screen chips are made, above and below.
    static constexpr int kNear = 250;

    // Chips are made on row; a press on one calls onToggle with its emoji. When the focused chip
    // goes and no chip is left to take the focus, focusOut hands it on within the row.
    ReactionChips(QWidget *row, ProfilePhotoSource *photos, std::function<void(const QString &emoji)> onToggle,
                  std::function<void()> focusOut = {});
    ~ReactionChips();
    ReactionChips(const ReactionChips &) = delete;
    ReactionChips &operator=(const ReactionChips &) = delete;

    // Answers whether anything shown changed.
    bool set(const Reactions &reactions, const std::optional<QString> &myUsername);
    // The theme or the system fonts changed: sizes are taken again.
    void restyle();
    // The profile directory changed: the chips' tooltips name people again when next placed.
    void namesChanged();

    qsizetype count() const { return m_chips.size(); }
    bool isEmpty() const { return m_chips.empty(); }
    // The chips' height wrapped at width (0 without chips), and their width on one line.
    int heightFor(int width);
    int naturalWidth();

    // Places the chips with their top-left corner at origin in the row, wrapped at width; widgets
    // stand for the chips that meet `near` (row coordinates) and for a chip holding the focus.
    // Answers whether the widgets shown changed.
    bool place(QPoint origin, int width, QRect near);
    // Whether the widgets made for `near` at the last place() would differ now.
    bool needsPlace(QRect near);
    // False when needsPlace is false wherever the row stands (no chips and no widgets out): spares
    // working out what of the row is near the screen.
    bool mayNeedPlace() const { return !m_chips.empty() || m_range != std::pair<qsizetype, qsizetype>{0, 0}; }
    // The box of chip i in the row, as last placed.
    QRect chipRect(qsizetype i) const;
    // The chip widgets shown, in chip order.
    QList<QAbstractButton *> widgets() const;
    // Chip widgets made over the chips' life (widgets are reused as chips come and go).
    int widgetsMade() const { return m_made; }

private:
    struct Chip {
        QString emoji;
        QStringList users;
        int graphemes = 0; // 0: not counted yet
        int width = 0;
        bool mine = false;
    };
    void measure();
    void layout(int width);
    std::pair<qsizetype, qsizetype> within(QRect near) const;
    // The widget for chip i: its own, one leaving the range, a pooled one or a new one.
    ReactionChip *widgetFor(qsizetype i, QList<ReactionChip *> &leaving);
    void bind(ReactionChip *chip, qsizetype i, double emojiAdvance);

    QWidget *m_row;
    ProfilePhotoSource *m_photos;
    std::function<void(const QString &)> m_onToggle;
    std::function<void()> m_focusOut;
    std::vector<Chip> m_chips;
    bool m_measured = false;
    int m_chipHeight = 0;
    // Places for one width: each chip's offset from the origin, and each line's first chip and top.
    int m_width = -1;
    int m_height = 0;
    std::vector<QPoint> m_at;
    std::vector<std::pair<qsizetype, int>> m_lines;
    QPoint m_origin;
    QHash<qsizetype, ReactionChip *> m_shown;
    QList<ReactionChip *> m_pool;
    std::pair<qsizetype, qsizetype> m_range{0, 0};
    int m_made = 0;
};

} // namespace ruvo

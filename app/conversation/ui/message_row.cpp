/*
 * Shows one message, as a flat row with avatar and header or as a bubble in a direct conversation,
 * and handles hover, focus and menus on it. setSpec takes the content and sets up the child
 * widgets; layOut turns it and a width into rectangles, which place gives to the children and
 * paintEvent uses for what the row draws itself, so height, placement and painting agree. The same
 * widget can be given another message, and state of the previous one is then reset. The hover
 * toolbar is a sibling of the row, not a child, so the row passes on its own moves, hiding, change
 * of parent and destruction by hand.
 */
#include "conversation/ui/message_row.h"

#include "base/async.h"
#include "base/plural.h"
#include "base/time_format.h"
#include "conversation/ui/hover_toolbar.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/markdown_text.h"
#include "kit/ui/modal.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/tag_chip.h"
#include "kit/ui/virtual_column.h"
#include "workspace/external_tag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ruvo {

// The widest a bubble may be on a line. On a line of 400 px with a gutter of 16, 368 are available
// and 80% of that, 294.4, is the limit; on 800 px with a gutter of 24 the cap of 600 takes over,
// or 448 for a wide bubble.
double bubbleWidthLimit(double lineWidth, double gutter, bool wide, bool actionSlot)
{
    const double available = std::max(0.0, lineWidth - 2 * gutter);
    double limit = std::min(wide ? 448.0 : 600.0, 0.8 * available);
    // Keeps room beside the bubble for the toolbar and the 8 px between them.
    if (actionSlot)
        limit = std::min(limit, available - (MessageHoverToolbar::kWidth + 8));
    // On a line too narrow for the toolbar the subtraction above goes below zero.
    return std::max(0.0, limit);
}

// Attachments or a code fence anywhere in the text. Such a bubble takes the full limit in layOut
// instead of shrinking to its content, though that limit is the lower one.
bool isWideBubble(const Message &message)
{
    return !message.attachments().isEmpty() || message.body().contains(QLatin1String("```"));
}

// A known id decides alone, even when the user names match. The name is a fallback for when the id
// is missing or empty; with neither, no message is one's own.
bool isMine(const Message &message, const std::optional<QString> &meId, const std::optional<QString> &myUsername)
{
    if (meId && !meId->isEmpty())
        return message.userId() == *meId;
    return myUsername && message.username() == *myUsername;
}

// The tighter corners stand on the author's side: 4 at the bottom, and 6 at the top when the
// bubble continues a group. A continued message of one's own thus has 12 and 6 above, 12 and 4
// below.
BubbleCorners bubbleCorners(bool mine, bool continued)
{
    BubbleCorners c{12, 12, 12, 12};
    if (mine) {
        c.bottomRight = 4;
        if (continued)
            c.topRight = 6;
    } else {
        c.bottomLeft = 4;
        if (continued)
            c.topLeft = 6;
    }
    return c;
}

// Runs clockwise from the end of the top left corner back to it. Each corner is a quadratic curve
// with the box's own corner as control point, which lets all four radii differ, as drawRoundedRect
// cannot.
QPainterPath bubblePath(const QRectF &b, const BubbleCorners &c)
{
    QPainterPath path;
    path.moveTo(b.left() + c.topLeft, b.top());
    path.lineTo(b.right() - c.topRight, b.top());
    path.quadTo(b.right(), b.top(), b.right(), b.top() + c.topRight);
    path.lineTo(b.right(), b.bottom() - c.bottomRight);
    path.quadTo(b.right(), b.bottom(), b.right() - c.bottomRight, b.bottom());
    path.lineTo(b.left() + c.bottomLeft, b.bottom());
    path.quadTo(b.left(), b.bottom(), b.left(), b.bottom() - c.bottomLeft);
    path.lineTo(b.left(), b.top() + c.topLeft);
    path.quadTo(b.left(), b.top(), b.left() + c.topLeft, b.top());
    return path;
}

namespace {

// The thread glyph and "n replies" in the accent colour.
class ThreadLink : public QAbstractButton {
public:
    explicit ThreadLink(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("thread-link"));
        setFocusPolicy(Qt::TabFocus); // a click must not keep the row active
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const QFontMetricsF fm(ctx.type().label.font());
        // A 4 px inset, the 16 px glyph, a 6 px gap, the text and 4 px at the end. paintEvent
        // starts the text at 26 from the same sum, so the two must change together.
        return {int(std::ceil(4 + 16 + 6 + fm.horizontalAdvance(text()) + 4)), ctx.type().phone ? 44 : 28};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (showsFocusRing(this)) {
            p.setPen(QPen(ctx.ruvo().emphasis, 2));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        RuvoGlyphPainter(RuvoGlyph::thread, ctx.ruvo().accent).paint(p, QRectF(4, (height() - 16) / 2.0, 16, 16));
        m_label.set(text(), ctx.type().label.font());
        m_label.draw(p, QRectF(26, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft, ctx.ruvo().accent);
    }
    void changeEvent(QEvent *e) override
    {
        // The kept line was shaped in the old font.
        if (e->type() == QEvent::FontChange)
            m_label.invalidate();
        QAbstractButton::changeEvent(e);
    }

private:
    ShapedLine m_label;
};

} // namespace

// The callbacks are kept by pointer and used without a null check, so they must be there and
// outlive the row. Handlers read m_spec when they run, not when connected, and so act on the
// message the row shows at that moment.
MessageRow::MessageRow(ProfilePhotoSource *photos, const MessageRowCallbacks *callbacks, QWidget *parent)
    : QWidget(parent), m_photos(photos), m_callbacks(callbacks),
      m_reactions(
          this, photos,
          [this](const QString &emoji) {
              if (m_callbacks->onToggleReaction)
                  m_callbacks->onToggleReaction(m_spec.message, emoji);
          },
          [this] {
              // The last reaction went: the keys go on to adding one, on the row's toolbar.
              MessageHoverToolbar *bar = toolbar();
              // The toolbar may itself be hidden at this point, so the question is whether the
              // button would show within it.
              for (const char *key : {"react", "more"})
                  if (QAbstractButton *b = bar->button(QLatin1String(key)); b && b->isVisibleTo(bar)) {
                      b->setFocus(Qt::OtherFocusReason);
                      return;
                  }
          })
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    m_body = new MarkdownText(QString(), std::nullopt, this);
    m_body->setObjectName(QStringLiteral("message-body"));
    // Placed by the row: shown without a size, it would take its one-line width first, which
    // for a long text is a layout of all of it on one endless line.
    m_body->setGeometry(0, 0, 0, 0);
    m_thread = new ThreadLink(this);
    connect(m_thread, &QAbstractButton::clicked, this, [this] {
        if (m_callbacks->onOpenThread)
            m_callbacks->onOpenThread(m_spec.message);
    });
    // The toolbar is checked separately because isAncestorOf does not reach a sibling. The signal
    // comes for every focus change in the application, so the flags are touched only when the
    // focus crosses the row's border.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        const bool inside =
            now && (isAncestorOf(now) || (m_toolbar && (m_toolbar == now || m_toolbar->isAncestorOf(now))));
        if (inside != m_focused) {
            m_focused = inside;
            setActiveFlags();
        }
    });
    // The author's name and tag follow the profile directory.
    if (m_photos)
        connect(m_photos, &ProfilePhotoSource::directoryChanged, this, [this] {
            m_reactions.namesChanged();
            dropGeometry();
            placeChips();
            update();
        });
    // System fonts changed: every measurement is taken again.
    connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this, [this] {
        ++m_fontGeneration;
        restyle();
    });
}

MessageRow::~MessageRow()
{
    // The focus leaving a part that goes with the row (a chip, the toolbar) must not reach the
    // row half destroyed.
    disconnect(m_focusWatch);
    // The toolbar belongs to the row's parent and would otherwise stay behind. If the parent
    // destroyed it first, the guarded pointer is null and nothing happens.
    delete m_toolbar.data();
}

// Most rows are never pointed at nor reached by Tab: the toolbar is made the first time it is needed.
MessageHoverToolbar *MessageRow::toolbar()
{
    if (m_toolbar)
        return m_toolbar;
    m_toolbar = new MessageHoverToolbar(parentWidget());
    m_toolbar->hide();
    // Ties the toolbar to this row for the column that moves them; placeToolbar repeats it after a
    // change of parent.
    setRowSatellite(m_toolbar, this);
    connect(m_toolbar, &MessageHoverToolbar::hoveredChanged, this, [this](bool hovered) {
        // Entering counts at once. Leaving goes through settleHover, since the pointer may be on
        // its way back to the row.
        m_toolbarHovered = hovered;
        if (hovered)
            setActiveFlags();
        else
            settleHover();
    });
    connect(m_toolbar, &MessageHoverToolbar::moreAt, this, [this](QPoint at) {
        // The callback answers with a task that lasts as long as its menu, and runMenu keeps the
        // row marked for that time.
        if (m_callbacks->onActionsAt)
            runMenu(m_callbacks->onActionsAt(m_spec.message, at));
    });
    connect(m_toolbar, &MessageHoverToolbar::reactAt, this, [this](QPoint at) {
        if (m_callbacks->onReactAt)
            runMenu(m_callbacks->onReactAt(m_spec.message, at));
    });
    connect(m_toolbar, &MessageHoverToolbar::reply, this, [this] {
        if (m_callbacks->onOpenThread)
            m_callbacks->onOpenThread(m_spec.message);
    });
    connect(m_toolbar, &MessageHoverToolbar::save, this, [this] {
        if (m_callbacks->onSave)
            m_callbacks->onSave(m_spec.message);
    });
    // Made late, the toolbar has missed what setSpec and setActiveFlags would have told it, so it
    // catches up here.
    if (m_hasSpec)
        m_toolbar->setReplyOffered(replyOffered());
    m_toolbar->setActive(isActive());
    setTabOrder(m_thread, m_toolbar->button(QStringLiteral("react")));
    placeToolbar();
    return m_toolbar;
}

// Replies have no thread of their own, and some lists show no threads at all.
bool MessageRow::replyOffered() const { return m_spec.showThreads && !m_spec.message.parentId(); }

// Takes new content for the same message (an edit, a reaction) or another message altogether. The
// id tells which, and with it how much of the row's state survives.
void MessageRow::setSpec(MessageRowSpec spec)
{
    const bool sameMessage = m_hasSpec && spec.message.id() == m_spec.message.id();
    if (!sameMessage) {
        // A menu still open for the previous message finds its guard dead when it ends and leaves
        // the flags of the new message alone.
        m_binding.invalidate();
        m_menuOpen = false;
        // The message can change under a still pointer, and no enter event comes for that.
        m_hovered = underMouse();
        setAfter(nullptr);
        setHighlight(0);
    }
    // Kept before m_spec is overwritten: rebuildFiles compares the old attachments with the new.
    const QList<Attachment> before = m_hasSpec ? m_spec.message.attachments() : QList<Attachment>();
    m_spec = std::move(spec);
    m_hasSpec = true;
    const Message &m = m_spec.message;
    // Asked again with each new spec while the person is unknown; once found, the answer stays for
    // this message as the fallback of author().
    if (!sameMessage || !m_authorAtBuild)
        m_authorAtBuild = m_callbacks->person ? m_callbacks->person(m.username()) : std::nullopt;
    rebuildFiles(sameMessage, before);

    // An avatar stands beside the first message of a group, and not in direct conversations. It is
    // made at first need and afterwards hidden or given another person instead of being made
    // again.
    const bool showAvatar = !m_spec.isDm && !m_spec.continued;
    if (showAvatar) {
        const double size = RuvoContext::of(this).type().phone ? 36 : 32;
        if (!m_avatar) {
            m_avatar = userAvatar(m.username(), size, m_photos, authorName(), this);
        } else {
            m_avatar->setPerson(m.username(), authorName());
        }
        m_avatar->show();
    } else if (m_avatar) {
        m_avatar->hide();
    }

    const bool showBody = !m.body().isEmpty() && !m_spec.hideBody;
    // An update that leaves the text alone, such as a new reply count, does not set the body
    // again; another message sets it even when the words are the same.
    if (showBody && (m_body->messageBody() != m.body() || !sameMessage))
        m_body->setMessage(m.body(), m_spec.myUsername);
    m_body->setVisible(showBody);

    m_thread->setText(plural(m.replyCount(), "reply", "replies"));
    m_thread->setVisible(m_spec.showThreads && m.replyCount() > 0);
    if (m_toolbar)
        m_toolbar->setReplyOffered(replyOffered());
    m_reactions.set(m.reactions(), m_spec.myUsername);

    if (m_spec.isDm)
        setAccessibleName(isMine(m, m_spec.meId, m_spec.myUsername) ? QStringLiteral("Your message")
                                                                    : QStringLiteral("Message from ") + authorName());
    else
        setAccessibleName(authorName());
    setActiveFlags();
    // Comes after all children have their new content, because layOut measures them. The parent is
    // then told that the height may have changed, and the row places itself.
    dropGeometry();
    updateGeometry();
    place();
    update();
}

// Takes over the widget that follows the message, or removes it when given null. The old one is
// deleted on a later turn of the event loop, so it may be replaced from within one of its own
// handlers. Passing the same widget again changes nothing.
void MessageRow::setAfter(QWidget *after)
{
    if (m_after == after)
        return;
    if (m_after)
        m_after->deleteLater();
    m_after = after;
    if (after) {
        after->setParent(this);
        after->show();
    }
    dropGeometry();
    updateGeometry();
    place();
}

// Affects painting alone, so an animation can call it for each step without a new layout.
void MessageRow::setHighlight(double opacity)
{
    if (opacity != m_highlight) {
        m_highlight = opacity;
        update();
    }
}

QString MessageRow::authorName() const
{
    const QString &username = m_spec.message.username();
    return m_photos ? m_photos->nameOf(username) : username;
}

// The present answer wins; the one kept by setSpec stands in when the person can no longer be
// found.
std::optional<User> MessageRow::author() const
{
    if (m_callbacks->person)
        if (std::optional<User> now = m_callbacks->person(m_spec.message.username()))
            return now;
    return m_authorAtBuild;
}

// An agent is labelled as such even if also external. Unknown and ordinary users get an empty tag,
// which paintEvent takes as none.
QString MessageRow::authorTag() const
{
    const std::optional<User> user = author();
    if (!user)
        return {};
    if (user->isAgent())
        return QStringLiteral("Agent");
    return user->external() ? externalTagLabel(*user) : QString();
}

QString MessageRow::headerMeta() const
{
    QString meta = clockTime(m_spec.message.createdAt());
    if (m_spec.message.editedAt())
        meta += QStringLiteral(" · edited");
    return meta;
}

void MessageRow::rebuildFiles(bool sameMessage, const QList<Attachment> &before)
{
    const QList<Attachment> &now = m_spec.message.attachments();
    auto ids = [](const QList<Attachment> &list) {
        QStringList out;
        for (const Attachment &a : list)
            out << a.id();
        return out;
    };
    // The component survives an update that leaves the ids and their order alone, so editing the
    // text does not rebuild the previews.
    if (sameMessage && m_files && ids(before) == ids(now))
        return;
    if (m_files)
        m_files->deleteLater();
    m_files = nullptr;
    // The factory may be unset or answer null; m_files is then null and layOut reserves plain
    // lines with the file names instead.
    if (m_callbacks->attachments && !now.isEmpty()) {
        m_files = m_callbacks->attachments(m_spec.message, this);
        if (m_files)
            m_files->show();
    }
}

// The column measures a row, places it and paints it at one width, again on every move of the
// rows around it: the geometry is kept until what it is made of changes.
const MessageRow::Geometry &MessageRow::compute(int width) const
{
    // One width is remembered at a time. The reference returned points into that cache and ends
    // with dropGeometry or with a call for another width, so hold it only while neither can
    // happen.
    if (!m_geometry || m_geometry->first != width)
        m_geometry.emplace(width, layOut(width));
    return m_geometry->second;
}

void MessageRow::dropGeometry() { m_geometry.reset(); }

// Computes every rectangle in the row's own coordinates without touching a child. A part left at
// its default null rectangle is absent, and paintEvent tests for that.
MessageRow::Geometry MessageRow::layOut(int width) const
{
    Geometry g;
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoType &type = ctx.type();
    const Message &m = m_spec.message;
    const int gutter = int(std::lround(m_spec.gutter));
    const int avatarCol = type.phone ? 36 : 32;
    const int metaLh = int(std::ceil(type.meta.lineHeight()));
    const int titleLh = int(std::ceil(type.rowTitle.lineHeight()));
    const QFontMetricsF meta(type.meta.font());
    const bool dm = m_spec.isDm;
    // These two conditions repeat those in setSpec that show the body and the thread link; if they
    // drift apart, a child is shown without room or leaves a hole.
    const bool showBody = !m.body().isEmpty() && !m_spec.hideBody;
    const bool showThread = m_spec.showThreads && m.replyCount() > 0;

    // The content column at (x, y), contentWidth wide; answers its bottom.
    auto content = [&](int x, int y, int w, Geometry &out) {
        if (!dm && !m_spec.continued) {
            out.header = QRect(x, y, w, std::max(titleLh, metaLh));
            // QRect::bottom() is the last pixel inside, so 1 leads to the edge and 2 more is the
            // gap. A header at 14 that is 20 high has its bottom at 33, and the text starts at 36.
            y = out.header.bottom() + 1 + 2;
        }
        if (showBody) {
            const int h = m_body->heightForWidth(std::max(1, w));
            out.body = QRect(x, y, w, h);
            y += h;
        }
        if (m_files) {
            y += 4;
            // The files' component gets no more than 420 px, however wide the column is.
            const int fw = std::min(w, 420);
            const int h = m_files->hasHeightForWidth() ? m_files->heightForWidth(fw) : m_files->sizeHint().height();
            out.files = QRect(x, y, fw, h);
            y += h;
        }
        // Runs only without a component: the row then paints a glyph and a name for each
        // attachment itself.
        for (qsizetype i = 0; !m_files && i < m.attachments().size(); ++i) {
            y += 4;
            out.attachments.append(QRect(x, y, w, std::max(metaLh, 20)));
            y += std::max(metaLh, 20);
        }
        // A continued row has no header to carry the mark, so it gets a line of its own.
        if (!dm && m_spec.continued && m.editedAt()) {
            y += 2;
            out.edited = QRect(x, y, w, metaLh);
            y += metaLh;
        }
        if (!m_reactions.isEmpty()) {
            y += 4;
            out.chips = QRect(x, y, w, m_reactions.heightFor(w));
            y += out.chips.height();
        }
        if (showThread) {
            const QSize s = m_thread->sizeHint();
            y += 2;
            // Moved left by the link's own inset of 4, so that its glyph lines up with the text
            // above.
            out.thread = QRect(x - 4, y, s.width(), s.height());
            y += s.height();
        }
        if (dm) {
            QString foot = clockTime(m.createdAt());
            const int fw = int(std::ceil(meta.horizontalAdvance(foot)
                                         + (m.editedAt() ? meta.horizontalAdvance(QStringLiteral("edited")) + 4 : 0)));
            // The footer is as wide as its text and set against the right edge of the content.
            y += 2;
            out.footer = QRect(x + w - fw, y, fw, metaLh);
            y += metaLh;
        }
        return y;
    };

    int bottom = 0;
    if (!dm) {
        // Space above belongs to the row itself: 12 px before a new group, none within one.
        const int gap = m_spec.continued ? 0 : 12;
        const int top = gap + 2;
        const int x = gutter + avatarCol + 12;
        // With a width of 800, a gutter of 24 and a 32 px avatar, the text starts at 68 and gets
        // 708 px; on wider lines it stops at 720.
        const int w = std::min(720, std::max(0, width - gutter - x));
        bottom = content(x, top, w, g);
        if (!m_spec.continued) {
            g.avatar = QRect(gutter, top, avatarCol, avatarCol);
            // A message of one short line must still be as tall as the avatar beside it.
            bottom = std::max(bottom, g.avatar.bottom() + 1);
        }
        bottom += 2;
        g.box = QRect(8, gap, std::max(0, width - 16), bottom - gap);
        // 7 px below the top of the entry (its gap included); a continued row's stands 4 px above it.
        g.toolbar = QRect(width - 16 - MessageHoverToolbar::kWidth, m_spec.continued ? -4 : 7,
                          MessageHoverToolbar::kWidth, MessageHoverToolbar::kButton + 2 * MessageHoverToolbar::kFrame);
    } else {
        const bool mine = isMine(m, m_spec.meId, m_spec.myUsername);
        const bool wide = isWideBubble(m);
        const int gap = m_spec.continued ? 2 : 12;
        const int limit = int(std::floor(bubbleWidthLimit(width, gutter, wide, true)));
        // The 24 are the padding of 12 px on either side of the content.
        const int innerMax = std::max(0, limit - 24);
        int inner = innerMax;
        // An ordinary bubble shrinks to its widest part, whether that is text, chips, a file name,
        // the thread link or the footer. If that is 130.2 px, inner becomes 131 and the bubble
        // 155; rounding down could wrap or cut the widest part.
        if (!wide) {
            // The content's own width, measured again whenever the content is rebuilt.
            double natural = 0, chipsWidth = 0;
            if (showBody)
                natural = std::max<double>(natural, m_body->naturalWidthWithin(std::max(1, innerMax)));
            chipsWidth = m_reactions.naturalWidth();
            natural = std::max(natural, chipsWidth);
            // 22 is the 16 px glyph and its 6 px gap, the same offset paintEvent gives the name.
            for (const Attachment &a : m.attachments())
                natural = std::max(natural, 22 + meta.horizontalAdvance(a.name()));
            if (showThread)
                natural = std::max<double>(natural, m_thread->sizeHint().width());
            const double foot = meta.horizontalAdvance(clockTime(m.createdAt()))
                                + (m.editedAt() ? meta.horizontalAdvance(QStringLiteral("edited")) + 4 : 0);
            natural = std::max(natural, foot);
            inner = std::min(innerMax, int(std::ceil(natural)));
        }
        Geometry local;
        // Laid out at the origin first: the position of one's own bubble depends on its width, and
        // its height on the content. The rectangles are shifted into place afterwards.
        const int contentBottom = content(0, 0, inner, local);
        const int bw = inner + 24, bh = 8 + contentBottom + 6;
        // One's own bubble ends at the right gutter: 155 px wide on a line of 800 with a gutter of
        // 24, it starts at 621.
        const int bx = mine ? width - gutter - bw : gutter;
        g = local;
        const QPoint shift(bx + 12, gap + 8);
        auto move = [&shift](QRect &r) {
            if (!r.isNull())
                r.translate(shift);
        };
        // Header and edited line are not moved because content() makes neither in a direct
        // conversation.
        move(g.body);
        move(g.files);
        for (QRect &r : g.attachments)
            move(r);
        move(g.chips);
        move(g.thread);
        move(g.footer);
        g.bubble = QRect(bx, gap, bw, bh);
        const int tw = MessageHoverToolbar::kWidth;
        // On the free side of the bubble, in the room that bubbleWidthLimit kept for it.
        g.toolbar = QRect(mine ? bx - 8 - tw : bx + bw + 8, gap, tw,
                          MessageHoverToolbar::kButton + 2 * MessageHoverToolbar::kFrame);
        bottom = gap + bh + 2;
        g.box = QRect(0, gap, width, bottom - gap);
    }
    if (m_after) {
        // Lines up with the text column, or with the gutter in a direct conversation, which has no
        // avatar.
        const int left = dm ? gutter : avatarCol + gutter + 12;
        const int w = std::min(560, std::max(0, width - left - gutter));
        const int h = m_after->hasHeightForWidth() ? m_after->heightForWidth(w) : m_after->sizeHint().height();
        g.after = QRect(left, bottom + 4, w, h);
        bottom = g.after.bottom() + 1 + 4;
    }
    g.height = bottom;
    return g;
}

// A row without a message takes no height.
int MessageRow::heightForWidth(int width) const { return m_hasSpec ? compute(width).height : 0; }

QSize MessageRow::sizeHint() const { return {400, heightForWidth(400)}; }

void MessageRow::place()
{
    // A row not sized yet is placed once it is: laid out at the size a new widget starts with, a
    // very long body would take a turn's first layout and its slices for nothing.
    if (!m_hasSpec || width() <= 0 || !testAttribute(Qt::WA_Resized))
        return;
    const Geometry g = compute(width()); // placing children may ask for another
    // Rows are placed before the column shows them: ask what is hidden, not what is visible.
    if (m_avatar && !m_avatar->isHidden())
        m_avatar->setGeometry(g.avatar);
    if (!m_body->isHidden())
        m_body->setGeometry(g.body);
    if (!m_thread->isHidden())
        m_thread->setGeometry(g.thread);
    if (m_files)
        m_files->setGeometry(g.files);
    // Remembered because chips and toolbar are placed again on moves and scrolls, without a new
    // layout.
    m_chipsArea = g.chips;
    placeChips();
    m_toolbarBox = g.toolbar;
    placeToolbar();
    if (m_after)
        m_after->setGeometry(g.after);
    m_bubble = g.bubble;
    retargetBubble();
}

QColor MessageRow::bubbleColour() const
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    return isMine(m_spec.message, m_spec.meId, m_spec.myUsername) ? t.fillStrong : t.fillSubtle;
}

// Aims the drawn bubble at the one just laid out, gliding there or standing there at once. Called
// on every placement, so an unchanged target returns early and leaves a running glide alone.
void MessageRow::retargetBubble()
{
    // Forgetting the id makes the next bubble in this row start in place instead of growing out of
    // an old one.
    if (!m_spec.isDm || m_bubble.isNull()) {
        m_bubbleOf.clear();
        return;
    }
    const bool mine = isMine(m_spec.message, m_spec.meId, m_spec.myUsername);
    const BubbleLook target{QRectF(m_bubble), bubbleCorners(mine, m_spec.continued), bubbleColour()};
    const BubbleLook &aim = m_bubbleTo;
    if (m_bubbleOf == m_spec.message.id() && aim.box == target.box && aim.corners == target.corners
        && aim.colour == target.colour)
        return;
    // Another message in the row, or a row not yet shown, starts where it is laid out.
    const Millis duration = workspaceMotionDuration(platformSettingsOf(this), Millis(160));
    // Only a change of what is drawn glides: a bubble that only moves (the line's width changed
    // under a bubble of the same size) stands at its place at once.
    const bool drawnAlike =
        aim.box.size() == target.box.size() && aim.corners == target.corners && aim.colour == target.colour;
    const bool glide = m_bubbleOf == m_spec.message.id() && isVisible() && duration.count() > 0 && !drawnAlike;
    // Read before m_bubbleTo is overwritten and the animation stopped: during a glide this is the
    // shape on screen, so a second change goes on from there without a jump.
    m_bubbleFrom = glide ? bubbleLook() : target;
    m_bubbleTo = target;
    m_bubbleOf = m_spec.message.id();
    m_bubbleMine = mine;
    if (!m_bubbleGlide) {
        m_bubbleGlide = new QVariantAnimation(this);
        m_bubbleGlide->setStartValue(0.0);
        m_bubbleGlide->setEndValue(1.0);
        m_bubbleGlide->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_bubbleGlide, &QVariantAnimation::valueChanged, this, [this] {
            clipToBubble();
            update();
        });
        // When the glide stops, this takes the mask off; no further value change need come to do
        // it.
        connect(m_bubbleGlide, &QAbstractAnimation::stateChanged, this, [this] { clipToBubble(); });
    }
    m_bubbleGlide->stop();
    if (glide) {
        m_bubbleGlide->setDuration(int(duration.count()));
        m_bubbleGlide->start();
    }
    update();
}

void MessageRow::clipToBubble()
{
    // The content stands where the new bubble has it: while the bubble grows towards it, what
    // lies beyond the bubble drawn so far is not shown.
    if (m_bubbleGlide && m_bubbleGlide->state() == QAbstractAnimation::Running) {
        QRegion shown(bubbleLook().box.toAlignedRect());
        // The widget after the message lies outside the bubble and would vanish under a mask of
        // the bubble alone.
        if (m_after)
            shown += m_after->geometry();
        setMask(shown);
    } else if (!mask().isEmpty()) {
        clearMask();
    }
}

// What the bubble looks like now: the target when at rest, otherwise a mix of start and target by
// the animation's eased value.
BubbleLook MessageRow::bubbleLook() const
{
    if (!m_bubbleGlide || m_bubbleGlide->state() != QAbstractAnimation::Running)
        return m_bubbleTo;
    const double e = m_bubbleGlide->currentValue().toDouble();
    const auto mix = [e](double a, double b) { return lerpReal(a, b, e); };
    const BubbleLook &a = m_bubbleFrom, &b = m_bubbleTo;
    // The size changes on the author's side of the line: the bubble keeps its edge and its top.
    const double w = mix(a.box.width(), b.box.width()), h = mix(a.box.height(), b.box.height());
    BubbleLook out;
    // One's own bubble keeps its right edge. Halfway from 100 to 200 px with that edge at 776, it
    // is 150 wide and starts at 626. Another person's bubble keeps its left edge instead.
    out.box = QRectF(m_bubbleMine ? b.box.right() - w : b.box.left(), b.box.top(), w, h);
    out.corners = BubbleCorners{mix(a.corners.topLeft, b.corners.topLeft), mix(a.corners.topRight, b.corners.topRight),
                                mix(a.corners.bottomRight, b.corners.bottomRight),
                                mix(a.corners.bottomLeft, b.corners.bottomLeft)};
    out.colour = lerpColor(a.colour, b.colour, e);
    return out;
}

void MessageRow::resizeEvent(QResizeEvent *) { place(); }

void MessageRow::moveEvent(QMoveEvent *)
{
    // While the column moves its rows in one go, the row does not place its toolbar for each
    // single move.
    if (!rowsMovingTogether(this))
        placeToolbar();
    if (chipsNeedPlace())
        placeChips();
}

void MessageRow::showEvent(QShowEvent *)
{
    // A row that is not visible has an empty nearRect, so the chips near the view can be worked
    // out only once it shows.
    placeToolbar();
    placeChips();
}

void MessageRow::hideEvent(QHideEvent *)
{
    // Also called when an ancestor is hidden, and the toolbar then goes with that ancestor. Only a
    // row hidden itself has to take its sibling along.
    if (m_toolbar && isHidden())
        m_toolbar->hide();
}

// The part of the row in or near the view, in its own coordinates and over its full width; empty
// when the row is not visible or lies wholly outside.
QRect MessageRow::nearRect() const
{
    if (!isVisible())
        return {};
    // What the parents leave of the row: a tall row shows a screenful of itself at most.
    QRect shown = rect();
    QPoint offset(0, 0);
    for (const QWidget *w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        // offset is the row's position in the ancestor reached, so its negative is that ancestor's
        // corner seen from the row. A row 2000 px tall standing at -500 in a parent 600 high keeps
        // its pixels 500 to 1099.
        shown &= QRect(-offset, w->parentWidget()->size());
    }
    if (shown.isEmpty())
        return {};
    return QRect(0, shown.top() - ReactionChips::kNear, width(), shown.height() + 2 * ReactionChips::kNear);
}

bool MessageRow::chipsNeedPlace()
{
    // A row without chips need not work out what of it is near the screen.
    return m_reactions.mayNeedPlace() && m_reactions.needsPlace(nearRect());
}

void MessageRow::placeChips()
{
    const QRect near = m_chipsArea.isEmpty() ? QRect() : nearRect();
    // The tab order is strung anew only when the chips report a change.
    if (!m_reactions.place(m_chipsArea.topLeft(), m_chipsArea.width(), near))
        return;
    // Tab from the body through the chips shown to the thread link and on to the toolbar.
    QWidget *prev = m_body;
    for (QAbstractButton *chip : m_reactions.widgets()) {
        setTabOrder(prev, chip);
        prev = chip;
    }
    setTabOrder(prev, m_thread);
    // Chip widgets just made stand above their older siblings; the link is brought back on top.
    m_thread->raise();
    if (m_toolbar)
        setTabOrder(m_thread, m_toolbar->button(QStringLiteral("react")));
}

void MessageRow::placeToolbar()
{
    if (!m_toolbar)
        return;
    QWidget *parent = parentWidget();
    // The row went to another parent. The toolbar has to follow, or it would be placed in the
    // coordinates of the wrong widget.
    if (m_toolbar->parentWidget() != parent) {
        if (!parent)
            return;
        m_toolbar->setParent(parent);
        setRowSatellite(m_toolbar, this);
    }
    // The box is in the row's coordinates, the toolbar in the parent's: a box at 7 in a row at 300
    // puts it at 307.
    m_toolbar->setGeometry(m_toolbarBox.translated(pos()));
    m_toolbar->setVisible(!isHidden() && !m_toolbarBox.isNull());
    // The toolbar of a continued row reaches 4 px over the row above, which could otherwise cover
    // it.
    if (isActive())
        m_toolbar->raise();
}

void MessageRow::restyle()
{
    // The shaped lines hold the old fonts and colours of measure, so they are made again at the
    // next paint.
    m_lines = Lines();
    // The theme brings its own change of colours: the bubble takes the new one as it is.
    if (m_spec.isDm && !m_bubbleOf.isEmpty())
        m_bubbleFrom.colour = m_bubbleTo.colour = bubbleColour();
    if (m_hasSpec && !m_body->isHidden())
        m_body->setMessage(m_spec.message.body(), m_spec.myUsername);
    m_reactions.restyle();
    dropGeometry();
    updateGeometry();
    place();
    update();
}

bool MessageRow::event(QEvent *e)
{
    // The files' component changed size (a preview arrived), or the text laid out more of
    // itself: the row does too.
    if (e->type() == QEvent::LayoutRequest) {
        dropGeometry();
        updateGeometry();
        place();
    }
    if (e->type() == QEvent::ParentChange) {
        dropGeometry(); // another theme may hold there
        placeToolbar();
    }
    // Tab is about to need the row's stops, and the toolbar's buttons exist only once it has been
    // made.
    if (e->type() == rowStopsWantedEventType())
        toolbar();
    if (e->type() == RuvoThemeChangeEvent::eventType()) {
        // The base class handles the change first; restyle then measures the row.
        const bool r = QWidget::event(e);
        restyle();
        return r;
    }
    return QWidget::event(e);
}

void MessageRow::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    // The toolbar stands over the row: a pointer on the row is off it, even when the toolbar never
    // heard it go (it moved away under a still pointer, as a pane opened beside the list).
    m_toolbarHovered = false;
    setActiveFlags();
}

void MessageRow::leaveEvent(QEvent *)
{
    m_hovered = false;
    settleHover();
}

// The pointer left the row or its toolbar: on its way from one to the other it enters the second
// just after leaving the first, so the toolbar is taken away only when neither holds it a turn later.
void MessageRow::settleHover()
{
    update();
    // Several leaves in one turn share a single check.
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    // Queued with the row as receiver, so the call is dropped if the row is destroyed before the
    // next turn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_settleQueued = false;
            setActiveFlags();
        },
        Qt::QueuedConnection);
}

void MessageRow::contextMenuEvent(QContextMenuEvent *e)
{
    if (!m_hasSpec)
        return;
    // A request by mouse opens the menu at the pointer; one from the keyboard has no such point
    // and uses the other callback.
    if (e->reason() == QContextMenuEvent::Mouse) {
        if (m_callbacks->onActionsAt)
            runMenu(m_callbacks->onActionsAt(m_spec.message, e->globalPos()));
    } else if (m_callbacks->onActions) {
        runMenu(m_callbacks->onActions(m_spec.message));
    }
    // Accepted even when no callback is set, so the request does not go on to the parent.
    e->accept();
}

void MessageRow::setActiveFlags()
{
    // An inactive row without a toolbar stays without one; the first activity makes it.
    if (m_toolbar || isActive()) {
        toolbar()->setActive(isActive());
        if (isActive())
            m_toolbar->raise();
    }
    update();
}

// Marks the menu as open and lets the task run on its own; awaitMenu clears the mark when the task
// ends.
void MessageRow::runMenu(QCoro::Task<> task)
{
    m_menuOpen = true;
    setActiveFlags();
    detach(awaitMenu(m_binding.current(this), this, std::move(task)));
}

// Static, with the row as a plain pointer that is touched only while the guard holds: by the time
// the menu closes, the row may be gone or show another message.
QCoro::Task<> MessageRow::awaitMenu(Guard guard, MessageRow *row, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // A failed menu must not leave the row marked as open either; the error then goes on to
        // whoever handles detached tasks.
        if (guard) {
            row->m_menuOpen = false;
            row->setActiveFlags();
        }
        throw;
    }
    if (!guard)
        co_return;
    row->m_menuOpen = false;
    row->setActiveFlags();
}

void MessageRow::paintEvent(QPaintEvent *)
{
    if (!m_hasSpec)
        return;
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    const RuvoType &type = ctx.type();
    const Geometry &g = compute(width());
    const Message &m = m_spec.message;
    // Shown by a scroll that did not move the row itself (its parent moved): the chips that
    // come into view get their widgets on the next turn.
    if (chipsNeedPlace())
        QMetaObject::invokeMethod(
            this, [this] { placeChips(); }, Qt::QueuedConnection);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Painted from back to front: the highlight, the fill of an active row or open thread, the
    // bubble, then the text.
    if (m_highlight > 0) {
        p.save();
        p.setOpacity(m_highlight);
        p.setPen(Qt::NoPen);
        p.setBrush(t.highlight);
        p.drawRoundedRect(QRectF(8, 2, width() - 16, height() - 2), 8, 8);
        p.restore();
    }
    if (!m_spec.isDm && (isActive() || m_spec.threadOpen)) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillSubtle);
        p.drawRoundedRect(QRectF(g.box), 6, 6);
    }
    if (!m_spec.isDm && m_spec.threadOpen) {
        p.fillRect(QRectF(4, g.box.top() + 4, 2, 20), t.accent);
    }
    if (m_spec.isDm && !g.bubble.isNull()) {
        // Before the first placement of this message there is no look to read yet, so the bubble
        // is drawn straight from the geometry.
        const BubbleLook look =
            m_bubbleOf == m.id()
                ? bubbleLook()
                : BubbleLook{QRectF(g.bubble),
                             bubbleCorners(isMine(m, m_spec.meId, m_spec.myUsername), m_spec.continued),
                             bubbleColour()};
        p.setPen(Qt::NoPen);
        p.setBrush(look.colour);
        p.drawPath(bubblePath(look.box, look.corners));
    }

    const QFont metaFont = type.meta.font();
    if (!g.header.isNull()) {
        const QFont titleFont = type.rowTitle.font();
        const QFontMetricsF titleFm(titleFont);
        const QFontMetricsF metaFm(metaFont);
        // The time is measured first because it keeps its full width; tag and name share what it
        // leaves.
        m_lines.meta.set(headerMeta(), metaFont);
        const double metaW = m_lines.meta.width();
        // The name yields space first; the tag keeps up to half the line.
        const QString tagLabel = authorTag();
        const QFont badgeFont = type.badge.font();
        // In a header of 300 px with a time of 50, the tag may take (300 - 50) / 2 - 8 = 117. A
        // tag of 40 leaves the name 300 - 50 - 8 - 48 = 194, and a longer name is cut to that.
        const double tagMax = std::max(0.0, (g.header.width() - metaW) / 2 - 8);
        const double tagW = tagLabel.isEmpty() ? 0 : std::min(TagChip::widthFor(tagLabel, badgeFont), tagMax);
        const double nameMax = std::max(0.0, g.header.width() - metaW - 8 - (tagW > 0 ? tagW + 8 : 0));
        m_lines.name.set(authorName(), titleFont, nameMax);
        // One baseline for name and time: the larger ascent, with the taller line centred in the
        // header's height.
        const double baseline = g.header.top() + std::max(titleFm.ascent(), metaFm.ascent())
                                + (g.header.height() - std::max(titleFm.height(), metaFm.height())) / 2;
        m_lines.name.draw(p, QPointF(g.header.left(), baseline), t.ink);
        double x = g.header.left() + m_lines.name.width() + 8;
        if (tagW > 0) {
            // The chip's text sits on the header's baseline.
            const QFontMetricsF badgeFm(badgeFont);
            TagChip::paint(p, x, baseline - badgeFm.ascent() + badgeFm.height() / 2, tagLabel, badgeFont, t.line,
                           t.inkMuted, tagW);
            x += tagW + 8;
        }
        m_lines.meta.draw(p, QPointF(x, baseline), t.inkMuted);
    }
    // Empty when the files' component is there, since layOut then reserves no lines.
    m_lines.files.resize(std::min(g.attachments.size(), m.attachments().size()));
    for (int i = 0; i < m_lines.files.size(); ++i) {
        const QRect r = g.attachments[i];
        RuvoGlyphPainter(RuvoGlyph::file, t.inkMuted)
            .paint(p, QRectF(r.left(), r.top() + (r.height() - 16) / 2.0, 16, 16));
        const QRectF box(r.left() + 22, r.top(), r.width() - 22, r.height());
        // Cut in the middle, so that the end of the name with its extension stays readable.
        m_lines.files[i].set(m.attachments()[i].name(), metaFont, box.width(), Qt::ElideMiddle);
        m_lines.files[i].draw(p, box, Qt::AlignVCenter | Qt::AlignLeft, t.ink);
    }
    if (!g.edited.isNull()) {
        m_lines.edited.set(QStringLiteral("edited"), metaFont);
        m_lines.edited.draw(p, g.edited, Qt::AlignVCenter | Qt::AlignLeft, t.inkMuted);
    }
    if (!g.footer.isNull()) {
        m_lines.footerTime.set(clockTime(m.createdAt()), metaFont);
        m_lines.footerTime.draw(p, g.footer, Qt::AlignVCenter | Qt::AlignRight, t.inkMuted);
        if (m.editedAt()) {
            m_lines.footerEdited.set(QStringLiteral("edited"), metaFont);
            // Stands 4 px to the left of the time, whose line must have been set by now for its
            // width to be known.
            m_lines.footerEdited.draw(p, g.footer.adjusted(0, 0, -int(std::ceil(m_lines.footerTime.width())) - 4, 0),
                                      Qt::AlignVCenter | Qt::AlignRight, t.inkMuted);
        }
    }
}

} // namespace ruvo

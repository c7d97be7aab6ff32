/*
 * Shows the phone chats list: a header with filter and menu buttons, an optional filter field, and
 * a virtual column of rows. setArgs, typing in the filter and changes reported by the followed
 * stores all lead to rebuildList, which builds the entries and hands their keys and kinds to the
 * column. The column gets its widgets from Rows: createRow makes an empty one for a kind, bindRow
 * fills it from m_entries. Presses seen by the event filter freeze the order, so a row does not
 * move under the finger, and the release thaws it with a delay.
 */
#include "lists/ui/chats_list.h"

#include "kit/theme/ui/box_decoration.h"
#include "shared/ui/shared_marks.h"
#include "kit/ui/busy_ring.h"
#include "base/async.h"
#include "compose/outbox.h"
#include "compose/sharing/ui/conversation_drop.h"
#include "guests/guest_store.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/text_label.h"
#include "kit/ui/virtual_column.h"
#include "lists/ui/spine.h"
#include "session/ui/api_photo_source.h"
#include "shared/shared_store.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Used for both the person tile widget and the painted channel tile, so the text starts at the
// same place in direct and channel rows.
constexpr int kTile = 32;
constexpr int kInsetPhone = 16;

// A tappable row of the chats list: press highlight, no ripple, the emphasis focus ring.
class PressRow : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter &, const QRectF &, const RuvoTokens &, const RuvoType &)>;

    explicit PressRow(int minHeight, QWidget *parent) : QAbstractButton(parent), m_min(minHeight)
    {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Each bind sets a new painter. It runs at later paint events, so it must own what it draws
    // and not refer to locals of the caller.
    void setPainter(Painter p)
    {
        m_painter = std::move(p);
        update();
    }
    // The vertical policy is fixed, so this height is the row's height in a layout; the width is
    // only a wish.
    QSize sizeHint() const override { return QSize(320, m_min); }
    QSize minimumSizeHint() const override { return QSize(0, m_min); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens t = RuvoContext::of(this).ruvo();
        p.fillRect(rect(), isDown() ? t.fillSubtle : t.canvas);
        // The painter gets the row without the side insets: a row 360 wide gives a box from 16 to
        // 344. Saving and restoring keeps its pen and brush from leaking into the focus ring.
        if (m_painter) {
            p.save();
            m_painter(p, QRectF(rect()).adjusted(kInsetPhone, 0, -kInsetPhone, 0), t, typeOf(this));
            p.restore();
        }
        if (hasFocus())
            paintFocusRing(p, QRectF(rect()).adjusted(2, 1, -2, -1), t.emphasis, 6);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // Clicks on the press, for Return and Enter as well as Space. The base class does not see
        // this press, so the button is not down and the release of Space gives no second click.
        // Repeats from a held key are kept out, or one long press would activate the row several
        // times.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)
            && !e->isAutoRepeat()) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
    // The ring is painted by paintEvent, so both focus handlers have to ask for a repaint.
    void focusInEvent(QFocusEvent *e) override
    {
        QAbstractButton::focusInEvent(e);
        update();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QAbstractButton::focusOutEvent(e);
        update();
    }
    void nextCheckState() override {}

private:
    int m_min;
    Painter m_painter;
};

// A conversation row whose person tile and count badge are child widgets, while the rest is drawn
// by the painter set in bindChat. Both children let mouse events through, so a tap on them reaches
// the row and opens the conversation.
class ChatRowWidget : public PressRow {
public:
    explicit ChatRowWidget(QWidget *parent) : PressRow(56, parent)
    {
        tile = new PersonTile(QString(), std::nullopt, kTile, std::nullopt, nullptr, std::nullopt, this);
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        tile->move(kInsetPhone, (56 - kTile) / 2);
        badge = new CountBadge(0, this);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->hide();
    }
    PersonTile *tile;
    CountBadge *badge;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        PressRow::resizeEvent(e);
        tile->move(kInsetPhone, (height() - kTile) / 2);
        // The right edge of the badge sits on the inset. In a row 56 high its top is at 30, and
        // with a height of 18 its middle is at 39, beside the preview line centred at 38.
        badge->move(width() - kInsetPhone - badge->sizeHint().width(), height() / 2 + 2);
    }
};

QToolButton *headerButton(RuvoGlyph glyph, const QString &tooltip, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(ruvoGlyphIcon(glyph, RuvoContext::of(parent).ruvo().inkMuted));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    // The button has an icon and no text, so the tooltip also serves as the name for screen
    // readers.
    b->setAccessibleName(tooltip);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

} // namespace

// ---- count badge ----

CountBadge::CountBadge(qint64 count, QWidget *parent) : QWidget(parent), m_count(count) { setAccessibleName(text()); }

// No layout manages the badge in a row, so it resizes itself here. A new width moves its right
// edge, so the caller has to place it again afterwards.
void CountBadge::setCount(qint64 count)
{
    m_count = count;
    setAccessibleName(text());
    updateGeometry();
    resize(sizeHint());
    update();
}

QSize CountBadge::sizeHint() const
{
    // Never narrower than it is high, which makes a single digit a square. Text 14 wide gives 24.
    // The row painter repeats this sum to keep the preview clear of the badge; change both
    // together.
    return QSize(int(std::max<qreal>(18, textWidth(text(), typeOf(this).badge) + 10)), 18);
}

void CountBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoTokens t = RuvoContext::of(this).ruvo();
    // Half a pixel inwards puts the one-pixel outline of the dark theme on whole pixels and inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (t.dark) {
        p.setPen(QPen(t.accent, 1));
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(t.accent);
    }
    p.drawRoundedRect(box, 4, 4);
    paintLine(p, QRectF(rect()), text(), typeOf(this).badge, t.dark ? t.accent : t.onAccent, Qt::AlignHCenter);
}

// ---- rows ----

class ChatsList::Rows : public VirtualRows {
public:
    explicit Rows(ChatsList *list) : m_list(list) {}

    // Builds only the frame for a kind; the texts stay empty because a widget can be bound to
    // different entries in turn. bindRow finds the parts again by object name and casts by kind,
    // so names and classes here have to match what it expects.
    QWidget *createRow(int kind, QWidget *parent) override
    {
        ChatsList *l = m_list;
        QWidget *w = nullptr;
        switch (ChatsEntryKind(kind)) {
        case ChatsEntryKind::progress: {
            QProgressBar *bar = progressLine(parent, QStringLiteral("chats-progress"));
            bar->setAccessibleName(ListTexts::updating);
            w = bar;
            break;
        }
        // Both kinds share one layout of title, detail and action, and differ only in what bindRow
        // puts in.
        case ChatsEntryKind::refreshFailed:
        case ChatsEntryKind::note: {
            w = new QWidget(parent);
            w->setObjectName(QStringLiteral("chats-note"));
            auto *col = new QVBoxLayout(w);
            col->setContentsMargins(kInsetPhone, 12, kInsetPhone, 12);
            col->setSpacing(4);
            col->addWidget(textLabel({}, TextRole::rowTitle, Token::ink, w, QStringLiteral("chats-note-title")));
            col->addWidget(textLabel({}, TextRole::preview, Token::inkMuted, w, QStringLiteral("chats-note-detail")));
            auto *action = new QPushButton(w);
            action->setObjectName(QStringLiteral("chats-note-action"));
            setButtonKind(action, ButtonKind::text);
            col->addWidget(action, 0, Qt::AlignLeft);
            break;
        }
        case ChatsEntryKind::groupHeader: {
            w = new QWidget(parent);
            w->setFixedHeight(32);
            auto *row = new QHBoxLayout(w);
            row->setContentsMargins(kInsetPhone, 0, kInsetPhone, 0);
            row->addWidget(textLabel({}, TextRole::label, Token::inkMuted, w, QStringLiteral("chats-group-title"),
                                     LabelKind::heading));
            break;
        }
        case ChatsEntryKind::row:
            w = new ChatRowWidget(parent);
            break;
        case ChatsEntryKind::savedLink:
        case ChatsEntryKind::browseLink:
            w = new PressRow(48, parent);
            break;
        }
        // A kind without a case still gets an empty widget, so the code below and the caller never
        // have a null row.
        if (!w)
            w = new QWidget(parent);
        // Presses anywhere on the list hold its order.
        w->installEventFilter(l);
        // Mouse events go to the innermost child first, so a filter on the row alone would miss a
        // press on the action button. A press that a child ignores may be seen again at the row;
        // press() accepts repeats. Children added to the row after this point are not watched.
        for (QWidget *child : w->findChildren<QWidget *>())
            child->installEventFilter(l);
        return w;
    }

    // The values repeat the heights set in createRow: 32 for headers, 56 for conversations, 48 for
    // links. Notes grow with their text, so 96 is only a guess for them.
    int estimateHeight(int index, int) const override
    {
        switch (m_list->m_entries.entries.at(index).kind) {
        case ChatsEntryKind::progress:
            return 2;
        case ChatsEntryKind::groupHeader:
            return 32;
        case ChatsEntryKind::row:
            return 56;
        case ChatsEntryKind::savedLink:
        case ChatsEntryKind::browseLink:
            return 48;
        default:
            return 96;
        }
    }

    // Must set every part that differs between entries of the same kind, since the widget may
    // still show the previous entry. The index refers to m_entries, which rebuildList replaces
    // before it tells the column.
    void bindRow(QWidget *row, int index) override
    {
        ChatsList *l = m_list;
        const ChatsEntry &e = l->m_entries.entries.at(index);
        switch (e.kind) {
        case ChatsEntryKind::progress:
            break;
        case ChatsEntryKind::refreshFailed:
        case ChatsEntryKind::note: {
            const bool refresh = e.kind == ChatsEntryKind::refreshFailed;
            const ListNoteText text =
                refresh ? ListNoteText{ListTexts::refreshFailedTitle, ListTexts::refreshFailedDetail, ListTexts::retry}
                        : listNoteText(e.note);
            auto *title = row->findChild<QLabel *>(QStringLiteral("chats-note-title"));
            auto *detail = row->findChild<QLabel *>(QStringLiteral("chats-note-detail"));
            auto *action = row->findChild<QPushButton *>(QStringLiteral("chats-note-action"));
            title->setText(text.title);
            detail->setText(text.detail);
            // Empty parts are hidden, so they take no room in the layout. The visibility is set in
            // both directions because the row may have been bound to another note before.
            detail->setVisible(!text.detail.isEmpty());
            action->setText(text.action);
            action->setVisible(!text.action.isEmpty());
            // Drops the connections of earlier binds. They would add up otherwise, and one click
            // would run the action several times or for an older note.
            QObject::disconnect(action, &QPushButton::clicked, nullptr, nullptr);
            // A failed refresh is handled as a failed load, so the button calls onRefresh in both
            // cases.
            const ListNote note = refresh ? ListNote::loadFailed : e.note;
            QObject::connect(action, &QPushButton::clicked, l, [l, note] {
                // Clearing emits textChanged, so rebuildList has already run when the field gets
                // the focus.
                if (note == ListNote::noMatches) {
                    // The note and its button go; the field takes the keys again.
                    l->m_filter->clear();
                    // Needed because the focus would otherwise be left with the button that was
                    // clicked.
                    l->m_filter->setFocus(Qt::OtherFocusReason);
                } else if (note == ListNote::loadFailed && l->m_args.onRefresh)
                    l->m_args.onRefresh();
                else if (note == ListNote::empty && l->m_args.onNewMessage)
                    l->m_args.onNewMessage();
            });
            break;
        }
        case ChatsEntryKind::groupHeader: {
            // Channels are the last branch and take whatever is not one of the other three
            // sections.
            const QString title = e.section == ListSection::recent   ? ListTexts::recent
                                  : e.section == ListSection::direct ? ListTexts::directMessages
                                  : e.section == ListSection::guests ? ListTexts::guests
                                                                     : ListTexts::channels;
            row->findChild<QLabel *>(QStringLiteral("chats-group-title"))->setText(title);
            break;
        }
        case ChatsEntryKind::savedLink:
        case ChatsEntryKind::browseLink: {
            // Holds because createRow makes a PressRow for both link kinds.
            auto *r = static_cast<PressRow *>(row);
            const bool saved = e.kind == ChatsEntryKind::savedLink;
            const QString title = saved ? QStringLiteral("Saved") : ListTexts::browseChannels;
            const RuvoGlyph glyph = saved ? RuvoGlyph::saved : RuvoGlyph::search;
            r->setObjectName(saved ? QStringLiteral("chats-saved") : QStringLiteral("chats-browse-channels"));
            r->setAccessibleName(title);
            // Title and glyph are captured by value, since the painter outlives this call. The
            // glyph is 22 wide and starts 5 in, which centres it in a 32 wide tile column.
            r->setPainter([title, glyph](QPainter &p, const QRectF &box, const RuvoTokens &t, const RuvoType &type) {
                paintGlyph(p, glyph, QRectF(box.left() + 5, box.center().y() - 11, 22, 22), t.inkMuted);
                paintLine(p, QRectF(box.left() + 40, box.top(), box.width() - 40, box.height()), title,
                          type.rowTitleSeen, t.ink);
            });
            QObject::disconnect(r, &QAbstractButton::clicked, nullptr, nullptr);
            // The action is read from m_args at the click, so a later setArgs takes effect without
            // a new bind. An unset action makes the click do nothing.
            QObject::connect(r, &QAbstractButton::clicked, l, [l, saved] {
                const ChatsListArgs::Action &a = saved ? l->m_args.onOpenSaved : l->m_args.onBrowseChannels;
                if (a)
                    a();
            });
            break;
        }
        case ChatsEntryKind::row:
            bindChat(static_cast<ChatRowWidget *>(row), e);
            // Set on each bind, so the drop target follows the conversation the widget shows now.
            ConversationRowDrop::attach(row)->setChannel(e.row.channel);
            break;
        }
    }

private:
    // Works in three steps: it takes the texts from chatRowText, sets up the child widgets, and
    // installs a painter and a click handler that hold copies of the data. The copies let the row
    // be painted and clicked after m_entries has been replaced.
    void bindChat(ChatRowWidget *w, const ChatsEntry &e)
    {
        ChatsList *l = m_list;
        const ConversationRow row = e.row;
        const Channel &ch = row.channel;
        RuvoApi *api = l->m_args.api;
        const std::optional<User> me = api ? api->me() : std::nullopt;
        // Answers an empty string when there is no api, no directory yet or no such user, so a
        // missing profile is no error for chatRowText.
        const auto displayNameOf = [api](const QString &username) {
            if (!api)
                return QString();
            const ProfileDirectory directory = api->profiles().value();
            if (!directory)
                return QString();
            const auto found = directory->constFind(username);
            return found == directory->constEnd() ? QString() : found->displayName();
        };
        // The current time is taken here, so a relative text is as fresh as the last bind and does
        // not change by itself.
        const ChatRowText text = chatRowText(ch, me ? me->username() : QString(), displayNameOf, row.guest, row.waiting,
                                             row.liveCall, row.notSent, QDateTime::currentDateTime());
        w->setObjectName(e.key);
        w->setAccessibleName(text.label);
        w->setAccessibleDescription(text.preview);
        const bool direct = ch.isDm();
        // Channel rows hide the person tile; the painter draws a lock or a # in its place.
        w->tile->setVisible(direct);
        if (direct) {
            const std::optional<User> &peer = ch.peer();
            // An empty display name is passed as absent, so the tile can tell it from a real name.
            w->tile->setPerson(peer ? peer->username() : QString(), peer && !peer->displayName().isEmpty()
                                                                        ? std::optional<QString>(peer->displayName())
                                                                        : std::nullopt);
            w->tile->setPresence(row.connected ? std::optional<PersonPresence>(PersonPresence::connected)
                                               : std::nullopt);
            w->tile->setPhotoSource(api ? ApiPhotoSource::of(api) : nullptr);
        }
        const bool unread = ch.unread() > 0;
        // The badge shares its place with the not-sent and live marks, and those come first.
        // Channels do not show a number: their unread state is a dot.
        const bool countShown = direct && unread && !row.notSent && !row.liveCall;
        w->badge->setVisible(countShown);
        if (countShown)
            w->badge->setCount(ch.unread());
        // Placed here as well as in resizeEvent, because a new count changes the badge's width
        // without resizing the row.
        w->badge->move(w->width() - kInsetPhone - w->badge->sizeHint().width(), w->height() / 2 + 2);
        // The mark is left out for direct messages, and for all rows while shared channels are
        // turned off.
        const bool sharedShown = !direct && ch.shared() && l->m_sources.sharedEnabled();
        w->setPainter([row, text, unread, direct, countShown, sharedShown](QPainter &p, const QRectF &box,
                                                                           const RuvoTokens &t, const RuvoType &type) {
            const Channel &ch = row.channel;
            // The text column starts after the tile and a gap of 12: 16 + 32 + 12 = 60 from the
            // row's edge. The two text lines are centred 10 above and 10 below the middle, at 18
            // and 38 in a row 56 high.
            const qreal x = box.left() + kTile + 12;
            const qreal right = box.right();
            const qreal line1 = box.center().y() - 10;
            const qreal line2 = box.center().y() + 10;
            if (!direct) {
                const QRectF tile(box.left(), box.center().y() - kTile / 2.0, kTile, kTile);
                p.setPen(Qt::NoPen);
                p.setBrush(t.fillSubtle);
                p.drawRoundedRect(tile, 8, 8);
                if (ch.isPrivate())
                    paintGlyph(p, RuvoGlyph::lock, QRectF(tile.center().x() - 9, tile.center().y() - 9, 18, 18),
                               t.inkMuted);
                else
                    paintLine(p, tile, QStringLiteral("#"), type.rowTitle, t.inkMuted, Qt::AlignHCenter);
            }
            // First line: title, tags, time.
            qreal r1 = right;
            // r1 is the right limit of the first line and moves left with each item placed. A time
            // 40 wide takes 48 with its gap, and the waiting text then ends where that leaves off.
            if (!text.time.isEmpty()) {
                const qreal tw = textWidth(text.time, type.meta);
                paintLine(p, QRectF(r1 - tw, line1 - 10, tw, 20), text.time, type.meta, t.inkMuted);
                r1 -= tw + 8;
            }
            if (row.waiting) {
                const qreal tw = textWidth(ListTexts::waiting, type.meta);
                paintLine(p, QRectF(r1 - tw, line1 - 10, tw, 20), ListTexts::waiting, type.meta, t.inkMuted);
                r1 -= tw + 8;
            }
            // The tag and the shared mark follow the title, but their room is taken off its width
            // beforehand. A long title would otherwise push them into the time.
            const qreal tagRoom = row.guest ? guestTagWidth(type) + 6 : 0;
            const qreal sharedRoom = sharedShown ? 4 + 14 : 0;
            const qreal used = paintLine(p, QRectF(x, line1 - 10, r1 - x - tagRoom - sharedRoom, 20), text.title,
                                         unread ? type.rowTitle : type.rowTitleSeen, t.ink);
            // paintLine returns the width it used, so the tags sit right behind a short title and
            // not at a fixed column.
            qreal after = x + used + 6;
            if (sharedShown) {
                paintOutsideLink(p, QRectF(x + used + 4, line1 - 7, 14, 14), t.inkMuted);
                // The guest tag moves behind the shared mark: 4 before it, 14 for the mark and 6
                // after it.
                after = x + used + 4 + 14 + 6;
            }
            if (row.guest)
                paintGuestTag(p, after, line1, t.line, t.inkMuted, type);
            // Second line: preview and the first mark that applies.
            qreal r2 = right;
            // Only one mark fits on the second line, in this order: not sent, live call, unread. A
            // row with a failed message and a live call shows just the failure. r2 shrinks by the
            // mark's width, so the preview ends before it.
            if (row.notSent) {
                paintGlyph(p, RuvoGlyph::notSent, QRectF(r2 - 18, line2 - 9, 18, 18), t.danger);
                r2 -= 24;
            } else if (row.liveCall) {
                const qreal tw = textWidth(ListTexts::live, type.badge);
                paintLine(p, QRectF(r2 - tw, line2 - 10, tw, 20), ListTexts::live, type.badge, t.positive);
                paintDot(p, QPointF(r2 - tw - 7, line2), t.positive);
                r2 -= tw + 16;
            } else if (unread) {
                // The badge is a child widget and paints itself; here only its room is kept free,
                // its width plus 8.
                if (countShown)
                    r2 -= std::max<qreal>(18, textWidth(countText(ch.unread()), type.badge) + 10) + 8;
                else {
                    paintDot(p, QPointF(r2 - 4, line2), t.ink, 8);
                    r2 -= 14;
                }
            }
            // Drawn last on this line, since its width is what the marks have left over.
            paintLine(p, QRectF(x, line2 - 10, r2 - x, 20), text.preview, type.preview, t.inkMuted);
            // Divider under the text part.
            p.fillRect(QRectF(x, box.bottom() + 0, right - x + kInsetPhone, 1), t.line);
        });
        QObject::disconnect(w, &QAbstractButton::clicked, nullptr, nullptr);
        // ch refers to a local variable, but the capture by value copies the channel itself, so
        // the handler stays valid after this function returns.
        QObject::connect(w, &QAbstractButton::clicked, l, [l, ch] {
            if (l->m_args.onOpenConversation)
                l->m_args.onOpenConversation(ch);
        });
    }

    ChatsList *m_list;
};

// ---- the list ----

ChatsList::ChatsList(QWidget *parent) : QWidget(parent), m_rows(std::make_unique<Rows>(this))
{
    setObjectName(QStringLiteral("chatsList"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(56);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kInsetPhone, 0, 8, 0);
    row->addWidget(textLabel(QStringLiteral("Chats"), TextRole::screenTitle, Token::ink, header,
                             QStringLiteral("chats-title"), LabelKind::heading),
                   1);
    auto *filter =
        headerButton(RuvoGlyph::filter, ListTexts::filterHint, QStringLiteral("chats-filter-toggle"), header);
    filter->setCheckable(true);
    connect(filter, &QToolButton::clicked, this, [this] { toggleFilter(); });
    m_filterToggle = filter;
    row->addWidget(filter);
    auto *add =
        headerButton(RuvoGlyph::plus, ListTexts::newConversation, QStringLiteral("chats-new-conversation"), header);
    connect(add, &QToolButton::clicked, this, [this] { openNewMenu(); });
    m_newButton = add;
    row->addWidget(add);
    col->addWidget(header);

    m_filterBox = new QWidget(this);
    auto *filterRow = new QHBoxLayout(m_filterBox);
    filterRow->setContentsMargins(kInsetPhone, 0, kInsetPhone, 8);
    m_filter = new QLineEdit(m_filterBox);
    m_filter->setObjectName(QStringLiteral("chats-filter"));
    m_filter->setPlaceholderText(ListTexts::filterHint);
    m_filter->setAccessibleName(ListTexts::filterHint);
    m_filter->installEventFilter(this);
    // Each change of the text builds the list anew. Code that clears the field gets a rebuild too,
    // unless it blocks the signal as toggleFilter does.
    connect(m_filter, &QLineEdit::textChanged, this, [this] { rebuildList(); });
    filterRow->addWidget(m_filter);
    m_filterBox->hide();
    col->addWidget(m_filterBox);

    // The column gets a plain pointer to the rows, which stay owned by m_rows; the destructor
    // depends on this.
    m_column = new VirtualColumn(m_rows.get(), this);
    m_column->setObjectName(QStringLiteral("chats-list"));
    m_column->setPadding(0, 16);
    // The filters on the column and its viewport catch presses on empty space beside or below the
    // rows, which reach no row widget.
    m_column->installEventFilter(this);
    m_column->viewport()->installEventFilter(this);
    col->addWidget(m_column, 1);
}

ChatsList::~ChatsList()
{
    // The column points to m_rows. Left to QWidget's destructor, it would be deleted as a child
    // after the members are gone and could still use the destroyed rows, so it goes first.
    delete m_column;
    m_column = nullptr;
}

void ChatsList::setArgs(ChatsListArgs args)
{
    // Taken before m_args is overwritten, because follow() compares the old api with the new one
    // to decide whether to listen anew.
    const RuvoApi *before = m_args.api;
    m_args = std::move(args);
    m_sources.follow(this, before, m_args.api, m_args.outbox, [this] { rebuildList(); });
    rebuildList();
}

void ChatsList::rebuildList()
{
    ListInput input;
    // Points into m_args without a copy. This is fine because input is used only within this call
    // and the entries copy the channels they need.
    input.channels = &m_args.channels;
    // The text counts only while the field is open, so a closed filter cannot narrow the list.
    input.filterText = m_state.filterOpen ? m_filter->text() : QString();
    input.loading = m_args.loading;
    input.loadError = m_args.loadError;
    input.onlineUserIds = m_args.onlineUserIds;
    fillMarks(input, m_sources);
    input.liveCalls = liveCallConversationIds(m_args.calls);
    // Has to be stored before setEntries, because estimateHeight and bindRow look up their index
    // in m_entries.
    m_entries = buildChatsEntries(input, m_state);
    QList<VirtualEntry> entries;
    entries.reserve(m_entries.entries.size());
    // Only key and kind go to the column. A new unread count or preview leaves both the same,
    // which is why refresh() follows setEntries.
    for (const ChatsEntry &e : m_entries.entries)
        entries.append({e.key, int(e.kind)});
    m_column->setEntries(std::move(entries));
    m_column->refresh();
}

QWidget *ChatsList::rowFor(const QString &key) const { return m_column->rowFor(key); }

// Called from the event filter and possibly more than once for one touch. Going down freezes at
// once; going up only queues the thaw.
void ChatsList::press(bool down)
{
    if (down) {
        m_state.press(true);
        return;
    }
    // One queued thaw is enough for several releases, such as a touch end followed by a mouse
    // release.
    if (m_thawQueued)
        return;
    // Thawed after the release is handled, so the pressed row still answers its own tap.
    m_thawQueued = true;
    // The call is tied to this object, so Qt drops it if the list is destroyed first. The flag is
    // cleared at the start, so a release during the rebuild can queue the next thaw.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_thawQueued = false;
            if (m_state.press(false))
                rebuildList();
        },
        Qt::QueuedConnection);
}

void ChatsList::toggleFilter()
{
    m_state.filterOpen = !m_state.filterOpen;
    // Keeps the button's checked look in step with filterOpen, which is the state that counts.
    static_cast<QToolButton *>(m_filterToggle)->setChecked(m_state.filterOpen);
    const QString tip = m_state.filterOpen ? ListTexts::closeFilter : ListTexts::filterHint;
    m_filterToggle->setToolTip(tip);
    m_filterToggle->setAccessibleName(tip);
    m_filterBox->setVisible(m_state.filterOpen);
    if (m_state.filterOpen) {
        m_filter->setFocus(Qt::OtherFocusReason);
    } else {
        // Without the blocker, clearing would rebuild the list through textChanged and the call
        // below would do it a second time.
        const QSignalBlocker quiet(m_filter);
        m_filter->clear();
    }
    rebuildList();
}

// Offers the ways to start a conversation. The strings given as item values are what the choice
// handler compares, so both places have to agree.
void ChatsList::openNewMenu()
{
    auto *menu = new PopupMenu;
    menu->setItemHeight(48);
    menu->addItem(ListTexts::newMessage, QStringLiteral("message"), {.name = QStringLiteral("item-message")});
    menu->addItem(ListTexts::createChannel, QStringLiteral("channel"), {.name = QStringLiteral("item-channel")});
    // Decided when the menu opens; later changes do not touch a menu that is already shown.
    if (m_sources.guestLinksOffered())
        menu->addItem(ListTexts::newGuestLink, QStringLiteral("guest"), {.name = QStringLiteral("item-guest")});
    if (!menu->openBelow(m_newButton, 4))
        return;
    onMenuChoice(menu, Guard(this), [this](const QString &v) {
        // The guest action is the fallback for any value that is neither of the other two, so a
        // new menu item needs its own branch here.
        const ChatsListArgs::Action &a = v == QLatin1String("message")   ? m_args.onNewMessage
                                         : v == QLatin1String("channel") ? m_args.onCreateChannel
                                                                         : m_args.onNewGuestLink;
        if (a)
            a();
    });
}

// Watches the filter field, the column, its viewport and the row widgets. Apart from Escape in the
// field it consumes nothing itself, so a press still reaches its target after the order is frozen.
bool ChatsList::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses of the field are dealt with here. Its mouse events go on to the switch, so
    // pressing in the field holds the order as well.
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Escape only empties the text; the field stays open.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            if (!m_filter->text().isEmpty())
                m_filter->clear();
            // Consumed even when the field is already empty, so Escape does not travel on to a
            // parent widget. With a modifier held it is passed on as usual.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        press(true);
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    // A cancelled touch counts as a release; otherwise the order would stay frozen until the next
    // press ends.
    case QEvent::TouchCancel:
        press(false);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ruvo

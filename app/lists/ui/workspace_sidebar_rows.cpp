/*
 * Makes the widgets of the sidebar's list, estimates their heights and fills them from the
 * sidebar's entries. createRow() builds a widget for a kind and connects the actions that do not
 * depend on an entry; bindRow() then fills it from the entry at an index and replaces the click
 * handlers that do depend on one. Handlers read the callbacks from m_args when the click comes, so
 * new arguments need no new connection. Collapsing a section or showing all direct messages
 * changes m_state and then calls rebuildList(). Section headers, conversations and quiet rows
 * paint themselves with functions set at bind time, which keep copies of the entry's values.
 */
#include "lists/ui/workspace_sidebar_rows.h"

#include "shared/ui/shared_marks.h"
#include "kit/ui/busy_ring.h"
#include "lists/ui/slot_marks.h"

#include "base/async.h"
#include "base/clock.h"
#include "compose/outbox.h"
#include "compose/sharing/ui/conversation_drop.h"
#include "guests/guest_store.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/chrome.h"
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

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

using Action = WorkspaceSidebarArgs::Action;

namespace {

// Used for the tile's size, its vertical centring and the start of a direct title. That title
// starts at 20 + 8 = 28, the same 28 that bindQuiet() uses for its indent, so a change here must
// be made there too.
constexpr int kDirectTileSize = 20;

// The Maximum policy makes the size hint the widest the button gets, so a layout with spare room
// does not stretch it.
QPushButton *compactTextButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    setButtonKind(b, ButtonKind::text);
    b->setMinimumHeight(28);
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return b;
}

} // namespace

namespace sidebar_rows {

// The stretch on the title pushes both buttons to the right edge. The buttons get their actions in
// createRow(), while bindRow() updates the filter button's active look and hint from the state.
class ChatsHeaderRow : public QWidget {
public:
    explicit ChatsHeaderRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sidebar-chats-header"));
        auto *row = new QHBoxLayout(this);
        // The same left margin as in RefreshFailedRow and NoteRow, so that the texts of these rows
        // line up.
        row->setContentsMargins(SpineRow::kInset + SpineRow::kPadding, 0, SpineRow::kInset, 0);
        row->setSpacing(2);
        title = textLabel(QStringLiteral("Chats"), TextRole::label, Token::inkMuted, this, {}, LabelKind::heading);
        row->addWidget(title, 1);
        filter = new SpineIconButton(RuvoGlyph::filter, ListTexts::filterHint, this);
        filter->setObjectName(QStringLiteral("sidebar-filter-toggle"));
        row->addWidget(filter);
        add = new SpineIconButton(RuvoGlyph::plus, ListTexts::newConversation, this);
        add->setObjectName(QStringLiteral("sidebar-new-conversation"));
        row->addWidget(add);
        setFixedHeight(28);
    }
    QLabel *title;
    SpineIconButton *filter;
    SpineIconButton *add;
};

// The field and the sidebar's m_filterText mirror each other: typing goes out through textChanged,
// and bindRow() writes the text back when the two differ.
class FilterRow : public QWidget {
public:
    explicit FilterRow(QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(SpineRow::kInset, 4, SpineRow::kInset, 4);
        row->setSpacing(4);
        field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("sidebar-filter"));
        field->setPlaceholderText(ListTexts::filterHint);
        field->setAccessibleName(ListTexts::filterHint);
        // The row has its own clear button, which also hands the focus back to the field, so the
        // one built into QLineEdit stays off.
        field->setClearButtonEnabled(false);
        row->addWidget(field, 1);
        clear = new SpineIconButton(RuvoGlyph::close, QStringLiteral("Clear conversation filter"), this);
        clear->setObjectName(QStringLiteral("sidebar-filter-clear"));
        row->addWidget(clear);
    }
    QLineEdit *field;
    SpineIconButton *clear;
};

// Its texts are fixed and createRow() connects the retry button, so bindRow() has nothing to do
// for this kind.
class RefreshFailedRow : public QWidget {
public:
    explicit RefreshFailedRow(QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(SpineRow::kInset + SpineRow::kPadding, 4, SpineRow::kInset, 4);
        auto *text = textLabel(ListTexts::refreshFailed, TextRole::meta, Token::inkMuted, this);
        row->addWidget(text, 1);
        retry = compactTextButton(ListTexts::retry, this);
        retry->setObjectName(QStringLiteral("sidebar-refresh-retry"));
        row->addWidget(retry);
    }
    QPushButton *retry;
};

// Starts empty. bindRow() fills it from listNoteText() and hides the detail and the button when
// their texts are empty, so one widget type serves the different notes.
class NoteRow : public QWidget {
public:
    explicit NoteRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sidebar-note"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(SpineRow::kInset + SpineRow::kPadding, 12, SpineRow::kInset, 12);
        col->setSpacing(4);
        title = textLabel({}, TextRole::rowTitle, Token::accent, this, QStringLiteral("sidebar-note-title"));
        detail = textLabel({}, TextRole::meta, Token::inkMuted, this, QStringLiteral("sidebar-note-detail"));
        action = compactTextButton({}, this);
        action->setObjectName(QStringLiteral("sidebar-note-action"));
        col->addWidget(title);
        col->addWidget(detail);
        col->addWidget(action, 0, Qt::AlignLeft);
    }
    QLabel *title;
    QLabel *detail;
    QPushButton *action;
};

// Only the plus button is a child widget; the arrow, the title and the badge are painted by the
// function that bindHeader() sets. The leading stretch keeps the button at the right.
class SectionHeaderRow : public SpineRow {
public:
    explicit SectionHeaderRow(QWidget *parent) : SpineRow(parent)
    {
        setMinHeight(28);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, kInset + 2, 0);
        row->addStretch(1);
        add = new SpineIconButton(RuvoGlyph::plus, ListTexts::newGuestLink, this);
        add->setObjectName(QStringLiteral("sidebar-new-guest-link"));
        row->addWidget(add, 0, Qt::AlignVCenter);
    }
    SpineIconButton *add;
};

// Serves both direct messages and channels. The person tile is a real child widget, hidden until a
// direct message is bound; the title and the marks are painted.
class ConversationRowWidget : public SpineRow {
public:
    explicit ConversationRowWidget(QWidget *parent) : SpineRow(parent)
    {
        setMinHeight(32);
        tile = new PersonTile(QString(), std::nullopt, kDirectTileSize, std::nullopt, nullptr, std::nullopt, this);
        // Without this the tile would take the mouse events over it, and a click on the picture
        // would not reach the row.
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        tile->hide();
    }
    // Centres the tile vertically in the content box and cuts fractions off. With a box from 0 to
    // 33 the centre is 16.5, less 10 gives 6.5, and the tile sits at y = 6.
    void placeTile()
    {
        const QRectF box = contentRect();
        tile->move(int(box.left()), int(box.center().y() - kDirectTileSize / 2.0));
    }
    PersonTile *tile;

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        // The base class goes first, so that contentRect() is read after it has dealt with the new
        // size.
        SpineRow::resizeEvent(e);
        placeTile();
    }
};

} // namespace sidebar_rows

using namespace sidebar_rows;

// Connects just what holds for a widget whatever entry it shows. Rows whose click depends on the
// entry, such as sections and conversations, are left unconnected here and get their handlers in
// bindRow().
QWidget *WorkspaceSidebar::Rows::createRow(int kind, QWidget *parent)
{
    WorkspaceSidebar *s = m_sidebar;
    switch (SidebarEntryKind(kind)) {
    case SidebarEntryKind::fixedRows:
        return s->makeFixedRows(parent);
    case SidebarEntryKind::chatsHeader: {
        auto *w = new ChatsHeaderRow(parent);
        w->filter->setAction([s] { s->toggleFilter(); });
        // The button itself is captured as the anchor of the menu. The entries are put together at
        // the click, so the guest link choice follows what m_sources says at that moment.
        w->add->setAction([s, add = w->add] {
            QList<std::pair<QString, QString>> entries{{ListTexts::newMessage, QStringLiteral("message")},
                                                       {ListTexts::createChannel, QStringLiteral("channel")}};
            if (s->m_sources.guestLinksOffered())
                entries.append({ListTexts::newGuestLink, QStringLiteral("guest")});
            // The chosen value is the second string of a pair, the first being the label, so the
            // strings compared here must match those in the list above. A choice whose callback is
            // empty does nothing.
            s->openMenu(add, entries, [s](const QString &v) {
                if (v == QLatin1String("message") && s->m_args.onNewMessage)
                    s->m_args.onNewMessage();
                else if (v == QLatin1String("channel") && s->m_args.onCreateChannel)
                    s->m_args.onCreateChannel();
                else if (v == QLatin1String("guest"))
                    s->newGuestLink();
            });
        });
        return w;
    }
    case SidebarEntryKind::filterField: {
        auto *w = new FilterRow(parent);
        // textChanged also fires for text set by code, so both the clear button and a setText() in
        // bindRow() come through setFilterText() as well.
        QObject::connect(w->field, &QLineEdit::textChanged, s, [s](const QString &text) { s->setFilterText(text); });
        w->field->installEventFilter(s);
        w->clear->setAction([s, field = w->field] {
            field->clear();
            field->setFocus(Qt::OtherFocusReason);
        });
        return w;
    }
    case SidebarEntryKind::progress: {
        QProgressBar *bar = progressLine(parent, QStringLiteral("sidebar-progress"));
        bar->setAccessibleName(ListTexts::updating);
        return bar;
    }
    case SidebarEntryKind::refreshFailed: {
        auto *w = new RefreshFailedRow(parent);
        QObject::connect(w->retry, &QPushButton::clicked, s, [s] {
            if (s->m_args.onRefresh)
                s->m_args.onRefresh();
        });
        return w;
    }
    case SidebarEntryKind::note:
        return new NoteRow(parent);
    case SidebarEntryKind::sectionHeader:
        return new SectionHeaderRow(parent);
    case SidebarEntryKind::row:
        return new ConversationRowWidget(parent);
    case SidebarEntryKind::directToggle:
    case SidebarEntryKind::browse: {
        auto *w = new SpineRow(parent);
        w->setMinHeight(32);
        return w;
    }
    }
    // Reached for a number that is none of the kinds handled above: the caller still gets a widget
    // and not null.
    return new QWidget(parent);
}

// Rough heights by kind, with the width left unused. The fixed rows count as four rows of 34, so
// 136. The index must lie within the entries, since at() does not accept one outside.
int WorkspaceSidebar::Rows::estimateHeight(int index, int) const
{
    switch (m_sidebar->m_entries.entries.at(index).kind) {
    case SidebarEntryKind::fixedRows:
        return 4 * 34;
    case SidebarEntryKind::chatsHeader:
    case SidebarEntryKind::sectionHeader:
        return 30;
    case SidebarEntryKind::progress:
        return 2;
    case SidebarEntryKind::note:
        return 96;
    default:
        return 34;
    }
}

// The casts below are unchecked: the widget must be one that createRow() made for the same kind as
// the entry at this index. A widget may be bound more than once, so each case has to set whatever
// an earlier bind could have left different.
void WorkspaceSidebar::Rows::bindRow(QWidget *row, int index)
{
    WorkspaceSidebar *s = m_sidebar;
    const SidebarEntry &e = s->m_entries.entries.at(index);
    switch (e.kind) {
    case SidebarEntryKind::fixedRows:
        s->bindFixedRows(row);
        break;
    case SidebarEntryKind::chatsHeader: {
        auto *w = static_cast<ChatsHeaderRow *>(row);
        w->filter->setActive(s->m_state.filterOpen);
        w->filter->setTooltipText(s->m_state.filterOpen ? ListTexts::closeFilter : ListTexts::filterHint);
        break;
    }
    case SidebarEntryKind::filterField: {
        auto *w = static_cast<FilterRow *>(row);
        // setText() moves the cursor to the end and drops the undo history, so it is skipped when
        // the field already holds the text. Otherwise a bind while the user types in the middle of
        // a word would throw the cursor to its end.
        if (w->field->text() != s->m_filterText)
            w->field->setText(s->m_filterText);
        w->clear->setVisible(!s->m_filterText.isEmpty());
        break;
    }
    case SidebarEntryKind::note: {
        auto *w = static_cast<NoteRow *>(row);
        const ListNoteText text = listNoteText(e.note);
        w->title->setText(text.title);
        w->detail->setText(text.detail);
        w->detail->setVisible(!text.detail.isEmpty());
        w->action->setText(text.action);
        w->action->setVisible(!text.action.isEmpty());
        // Removes every connection of the button's clicked signal, whoever made it. Without this,
        // a second bind would leave two handlers and one click would run both.
        QObject::disconnect(w->action, &QPushButton::clicked, nullptr, nullptr);
        // Copied because the handler runs long after this call has returned, when the reference to
        // the entry can no longer be relied on.
        const ListNote note = e.note;
        QObject::connect(w->action, &QPushButton::clicked, s, [s, note] {
            if (note == ListNote::noMatches) {
                // The field stays open and takes the keys again: the note and its button go.
                s->setFilterText({});
                if (QLineEdit *field = s->filterField())
                    field->setFocus(Qt::OtherFocusReason);
            } else if (note == ListNote::loadFailed && s->m_args.onRefresh)
                s->m_args.onRefresh();
            else if (note == ListNote::empty && s->m_args.onNewMessage)
                s->m_args.onNewMessage();
        });
        break;
    }
    case SidebarEntryKind::sectionHeader:
        bindHeader(static_cast<SectionHeaderRow *>(row), e);
        break;
    case SidebarEntryKind::row:
        bindConversation(static_cast<ConversationRowWidget *>(row), e);
        break;
    case SidebarEntryKind::directToggle: {
        auto *w = static_cast<SpineRow *>(row);
        // createRow() makes this kind and the browse row as the same plain SpineRow, so the name
        // that tells them apart is given at bind time.
        w->setObjectName(QStringLiteral("sidebar-direct-toggle"));
        bindQuiet(w, e.allShown ? QStringLiteral("Show fewer") : QStringLiteral("All direct messages"), std::nullopt,
                  true);
        QObject::disconnect(w, &QAbstractButton::clicked, nullptr, nullptr);
        // The handler flips the state and not the label; the label is chosen from the entry's
        // allShown when the row is bound again.
        QObject::connect(w, &QAbstractButton::clicked, s, [s] {
            s->m_state.allDirectShown = !s->m_state.allDirectShown;
            s->rebuildList();
        });
        break;
    }
    case SidebarEntryKind::browse: {
        auto *w = static_cast<SpineRow *>(row);
        w->setObjectName(QStringLiteral("sidebar-browse-channels"));
        bindQuiet(w, ListTexts::browseChannels, RuvoGlyph::search, false);
        QObject::disconnect(w, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(w, &QAbstractButton::clicked, s, [s] {
            if (s->m_args.onBrowseChannels)
                s->m_args.onBrowseChannels();
        });
        break;
    }
    case SidebarEntryKind::progress:
    case SidebarEntryKind::refreshFailed:
        break;
    }
}

// Sets up a muted row that is never selected. A glyph takes 16 and the title starts 28 from the
// left; with indent and no glyph the title starts at the same 28, level with the direct message
// titles. When a glyph is given, indent makes no difference.
void WorkspaceSidebar::Rows::bindQuiet(SpineRow *w, const QString &title, std::optional<RuvoGlyph> glyph, bool indent)
{
    w->setSemanticLabel(title);
    w->setSelected(false);
    w->setPainter([w, title, glyph, indent](QPainter &p, const QRectF &box, const QColor &) {
        // Colours and type are looked up at each painting and not captured, so the row does not
        // keep old ones until its next bind.
        const SpineColours c = SpineColours::of(w);
        const RuvoType type = typeOf(w);
        qreal x = box.left();
        if (glyph) {
            paintGlyph(p, *glyph, QRectF(x, box.center().y() - 8, 16, 16), c.muted);
            x += 28;
        } else if (indent) {
            x += 28;
        }
        paintLine(p, QRectF(x, box.top(), box.right() - x, box.height()), title, type.rowTitleSeen, c.muted);
    });
}

// A section that is neither direct nor guests is treated as channels, for the title, the object
// name and the collapse flag alike. These three choices must stay in step when a section is added.
void WorkspaceSidebar::Rows::bindHeader(SectionHeaderRow *w, const SidebarEntry &e)
{
    WorkspaceSidebar *s = m_sidebar;
    const QString title = e.section == ListSection::direct   ? ListTexts::directMessages
                          : e.section == ListSection::guests ? ListTexts::guests
                                                             : ListTexts::channels;
    const ListSection section = e.section;
    w->setObjectName(QStringLiteral("sidebar-section-")
                     + (section == ListSection::direct   ? QStringLiteral("direct")
                        : section == ListSection::guests ? QStringLiteral("guests")
                                                         : QStringLiteral("channels")));
    w->setSemanticLabel(sectionHeaderLabel(title, e.badge));
    w->setExpanded(!e.collapsed);
    w->setSelected(false);
    w->add->setVisible(e.canAdd);
    // The action is cleared along with hiding the button, so a widget that served a section with a
    // plus keeps no leftover action. The trailing room of 32 keeps the painted title and badge
    // clear of the button.
    w->add->setAction(e.canAdd ? Action([s] { s->newGuestLink(); }) : nullptr);
    w->setTrailingRoom(e.canAdd ? 32 : 0);
    const bool collapsed = e.collapsed;
    const qint64 badge = e.badge;
    w->setPainter([w, title, collapsed, badge](QPainter &p, const QRectF &box, const QColor &) {
        const SpineColours c = SpineColours::of(w);
        const RuvoType type = typeOf(w);
        paintGlyph(p, collapsed ? RuvoGlyph::forward : RuvoGlyph::chevronDown,
                   QRectF(box.left() + 2, box.center().y() - 6, 12, 12), c.muted);
        qreal x = box.left() + 22;
        // The badge's width and a gap of 6 are taken off the title's room first, so a long title
        // cannot run under the badge. A badge of zero takes no room and is not painted.
        const qreal badgeRoom = badge > 0 ? outlineBadgeWidth(badge, type) + 6 : 0;
        const qreal used = paintLine(p, QRectF(x, box.top(), box.right() - x - badgeRoom, box.height()), title,
                                     type.label.withWeight(500), c.muted);
        if (badge > 0)
            paintOutlineBadge(p, x + used + 6 + outlineBadgeWidth(badge, type), box.center().y(), badge, c, type);
    });
    QObject::disconnect(w, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::connect(w, &QAbstractButton::clicked, s, [s, section] {
        // A reference to the flag in the sidebar's state, so flipping it changes m_state itself;
        // rebuildList() has to come after that.
        bool &flag = section == ListSection::direct   ? s->m_state.directCollapsed
                     : section == ListSection::guests ? s->m_state.guestsCollapsed
                                                      : s->m_state.channelsCollapsed;
        flag = !flag;
        s->rebuildList();
    });
}

// Decides at bind time what the row shows, then hands the painter copies. A change in selection,
// unread count or shared marks therefore needs a new bind to show.
void WorkspaceSidebar::Rows::bindConversation(ConversationRowWidget *w, const SidebarEntry &e)
{
    WorkspaceSidebar *s = m_sidebar;
    // A copy on purpose: ch refers into it, and the painter captures it whole, so neither depends
    // on the entry after this call.
    const ConversationRow row = e.row;
    const Channel &ch = row.channel;
    const bool selected = s->m_args.selectedConversationId && *s->m_args.selectedConversationId == ch.id();
    const bool unread = ch.unread() > 0;
    // An open or unread conversation gets the accent ink and the stronger title style; one that is
    // read and not selected is muted.
    const bool bright = selected || unread;
    const bool direct = ch.isDm();
    w->setObjectName(ch.id());
    w->setSelected(selected);
    // Set at each bind, since the widget may have stood for another conversation before and a drop
    // has to go to the one shown now.
    ConversationRowDrop::attach(w)->setChannel(ch);
    w->setSemanticLabel(direct ? directRowLabel(ch, row.guest, row.waiting, row.connected)
                               : channelRowLabel(ch, row.liveCall, row.notSent));
    w->tile->setVisible(direct);
    if (direct) {
        const std::optional<User> &peer = ch.peer();
        // Without a peer the name is empty. An empty display name is passed as none and not as an
        // empty string, so the tile can tell that there is just a username.
        w->tile->setPerson(peer ? peer->username() : QString(), peer && !peer->displayName().isEmpty()
                                                                    ? std::optional<QString>(peer->displayName())
                                                                    : std::nullopt);
        w->tile->setPresence(row.connected ? std::optional<PersonPresence>(PersonPresence::connected) : std::nullopt);
        w->tile->setPhotoSource(s->m_args.api ? ApiPhotoSource::of(s->m_args.api) : nullptr);
        // A bind need not come with a resize, so the tile is placed here too.
        w->placeTile();
    }
    const bool sharedShown = !direct && ch.shared() && s->m_sources.sharedEnabled();
    w->setPainter([w, row, bright, direct, sharedShown](QPainter &p, const QRectF &box, const QColor &) {
        const SpineColours c = SpineColours::of(w);
        const RuvoType type = typeOf(w);
        const Channel &ch = row.channel;
        const QColor ink = bright ? c.accent : c.muted;
        const RuvoTextStyle &titleStyle = bright ? type.rowTitle : type.rowTitleSeen;
        const qreal cy = box.center().y();
        qreal x = box.left();
        qreal right = box.right();

        // Trailing marks, right to left.
        if (direct) {
            // A direct message can show both marks, and each moves the right limit for the next.
            // With right = 200, a badge returning 20 leaves 174; a waiting text 40 wide then
            // covers 134 to 174, and the title must end by 128.
            if (ch.unread() > 0)
                right -= paintOutlineBadge(p, right, cy, ch.unread(), c, type) + 6;
            if (row.waiting) {
                const qreal tw = textWidth(ListTexts::waiting, type.meta);
                paintLine(p, QRectF(right - tw, box.top(), tw, box.height()), ListTexts::waiting, type.meta, c.muted);
                right -= tw + 6;
            }
        } else if (row.notSent) {
            paintGlyph(p, RuvoGlyph::notSent, QRectF(right - 16, cy - 8, 16, 16), c.error);
            right -= 22;
        } else if (row.liveCall) {
            const qreal tw = textWidth(ListTexts::live, type.badge);
            paintLine(p, QRectF(right - tw, box.top(), tw, box.height()), ListTexts::live, type.badge, c.live);
            // The dot stands left of the text. With right = 200 and a text 30 wide, the text
            // covers 170 to 200, the dot is centred on 163 and the title's limit becomes 154.
            paintDot(p, QPointF(right - tw - 7, cy), c.live);
            right -= tw + 16;
        } else if (ch.unread() > 0) {
            paintDot(p, QPointF(right - 3, cy), c.accent);
            right -= 12;
        }

        if (direct) {
            x += kDirectTileSize + 8;
            // Room for the tag is held back before the title is painted, yet the tag is placed
            // after the width the title really used, so it stays close to a short name.
            const qreal tagRoom = row.guest ? guestTagWidth(type) + 6 : 0;
            const qreal used =
                paintLine(p, QRectF(x, box.top(), right - x - tagRoom, box.height()), ch.label(), titleStyle, ink);
            if (row.guest)
                paintGuestTag(p, x + used + 6, cy, c.divider, c.muted, type);
        } else {
            const QRectF lead(x, cy - 8, 16, 16);
            if (ch.isPrivate())
                paintGlyph(p, RuvoGlyph::lock, lead, ink);
            else
                paintLine(p, lead, QStringLiteral("#"), type.rowTitleSeen, ink, Qt::AlignHCenter);
            x += 16 + 8;
            const qreal sharedRoom = sharedShown ? 4 + 12 : 0;
            const qreal used =
                paintLine(p, QRectF(x, box.top(), right - x - sharedRoom, box.height()), ch.name(), titleStyle, ink);
            if (sharedShown)
                paintOutsideLink(p, QRectF(x + used + 4, cy - 6, 12, 12), ink);
        }
    });
    // Drops the handler of the earlier bind; otherwise one click would also open the conversation
    // this widget showed before. It removes other listeners of clicked too, so a lasting one
    // cannot be connected to these rows from elsewhere.
    QObject::disconnect(w, &QAbstractButton::clicked, nullptr, nullptr);
    // Capturing ch by value copies the Channel itself, although ch is a reference, so the handler
    // still has it when the click comes.
    QObject::connect(w, &QAbstractButton::clicked, s, [s, ch] {
        if (s->m_args.onOpenConversation)
            s->m_args.onOpenConversation(ch);
    });
}

} // namespace ruvo

/*
 * Builds the info pane of a conversation: the other person and their connection for a direct one;
 * the access record, members and optional sections for a channel. For a channel, attach() creates
 * the work data and release() lets it go, and notifications from the data lead to rebuild(), which
 * replaces the whole body from m_args and m_data. Changes of presence skip that path and update
 * the standing widgets. Data belongs to one account, so stale() is asked before it is shown or
 * refreshed. Editing and deleting run as detached coroutines that report their success through the
 * hooks.
 */
#include "work/ui/conversation_info_pane.h"

#include "kit/ui/agent_tag.h"
#include "base/async.h"
#include "base/guard.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/outlined_controls.h"
#include "kit/ui/row_group.h"
#include "kit/ui/text_label.h"
#include "kit/ui/modal.h"
#include "server/api.h"
#include "work/ui/access_editor.h"
#include "work/ui/work_pane_controls.h"
#include "work/work_words.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

bool phoneSet(const QWidget *w) { return RuvoContext::of(w).type().phone; }

// A whole-row action: glyph, label, and a forward glyph when it leads on (no colour given).
class InfoActionRow : public QAbstractButton {
public:
    InfoActionRow(std::optional<RuvoGlyph> glyph, const QString &label, std::optional<Token> colour,
                  std::function<void()> action, QWidget *parent)
        : QAbstractButton(parent), m_glyph(glyph), m_colour(colour)
    {
        // The label is kept as the button's own text, which paintEvent() draws and elides.
        setText(label);
        setAccessibleName(label);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves; the fill in paintEvent()
        // depends on that.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // An empty action is allowed, and a click then does nothing.
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action)
                action();
        });
    }
    QSize sizeHint() const override { return QSize(200, phoneSet(this) ? 48 : 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        const RuvoTokens &t = ctx.ruvo();
        const RuvoType &type = ctx.type();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown())
            p.fillRect(rect().adjusted(1, 0, -1, 0), t.fillSubtle);
        if (showsFocusRing(this)) {
            // The pen is 2 wide and centred on its path, so an inset of 1.5 puts the stroke from
            // 0.5 to 2.5 inside the edge, where the widget does not clip it.
            p.setPen(QPen(t.emphasis, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
        }
        const qreal icon = type.iconSize;
        // x and right close in on the space left for the label. In a row 300 wide with icons of 20
        // and both glyphs, the text starts at 12 + 20 + 12 = 44 and ends at 288 - 28 = 260, so it
        // is elided beyond 216. With a colour given there is no forward glyph and it may run to
        // 288.
        qreal x = 12;
        if (m_glyph) {
            RuvoGlyphPainter(*m_glyph, t.inkMuted).paint(p, QRectF(x, (height() - icon) / 2, icon, icon));
            x += icon + 12;
        }
        qreal right = width() - 12;
        if (!m_colour) {
            RuvoGlyphPainter(RuvoGlyph::forward, t.inkMuted)
                .paint(p, QRectF(right - icon, (height() - icon) / 2, icon, icon));
            right -= icon + 8;
        }
        p.setFont(type.rowTitleSeen.font());
        p.setPen(m_colour ? t.colour(*m_colour) : t.ink);
        const QFontMetricsF fm(p.font());
        p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(text(), Qt::ElideRight, right - x));
    }

private:
    std::optional<RuvoGlyph> m_glyph;
    std::optional<Token> m_colour;
};

// The value's object name comes from the label, so "Owner" gives "fact-owner"; changing a label
// changes that name too.
QWidget *infoFact(const QString &label, const QString &value, QWidget *parent)
{
    auto *fact = new WorkFact(label, value, parent);
    fact->valueText()->setObjectName(QStringLiteral("fact-") + label.toLower());
    return fact;
}

// "@name · Connected", or "@name".
QString memberHandle(const User &u, bool connected)
{
    return QStringLiteral("@") + u.username() + (connected ? QStringLiteral(" · Connected") : QString());
}

// Someone not connected gets no presence at all instead of a second kind of mark.
std::optional<PersonPresence> presenceOf(bool connected)
{
    return connected ? std::optional(PersonPresence::connected) : std::nullopt;
}

// One member: tile, name and handle, "Owner" at the end for the channel's owner.
class InfoMemberRow : public QWidget {
public:
    InfoMemberRow(const User &u, bool connected, bool owner, QWidget *parent) : QWidget(parent), m_user(u)
    {
        setObjectName(QStringLiteral("member-") + u.id());
        setMinimumHeight(phoneSet(parent) ? 56 : 44);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        m_tile = new PersonTile(u.username(), u.displayName(), 28, presenceOf(connected), nullptr, std::nullopt, this);
        line->addWidget(m_tile);
        auto *text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(new AgentName(u.shownName(), u.isAgent(), TextRole::rowTitleSeen, Token::ink, 1, this));
        m_handle = textLabel(memberHandle(u, connected), TextRole::meta, Token::inkMuted, this,
                             QStringLiteral("member-handle"));
        // Without wrapping, a long handle would ask for its full width. The Ignored policy keeps
        // that width out of the layout's demands, so the handle cannot push the pane wider.
        m_handle->setWordWrap(false);
        m_handle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text->addWidget(m_handle);
        line->addLayout(text, 1);
        if (owner)
            line->addWidget(textLabel(QStringLiteral("Owner"), TextRole::meta, Token::inkMuted, this), 0,
                            Qt::AlignVCenter);
    }

    // Changes the tile and the handle in place from the row's own copy of the user, so the row
    // does not depend on the list it was built from.
    void follow(const QSet<QString> &connected)
    {
        const bool on = connected.contains(m_user.id());
        m_tile->setPresence(presenceOf(on));
        m_handle->setText(memberHandle(m_user, on));
    }

private:
    User m_user;
    PersonTile *m_tile;
    QLabel *m_handle;
};

// The pane's scrolling body. Tab goes to the controls it holds, and it follows the one focused:
// as a stop of its own it drew no ring.
QScrollArea *bodyScroll(const QString &name, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // Together with the resizable content this ties the body to the width of the viewport, so it
    // scrolls only up and down.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    return scroll;
}

} // namespace

// Drops agents and keeps the order of the others, but only when the channel has a name. One person
// and one agent give one entry for a channel called "design" and both entries for an empty name.
QList<User> infoPaneMembers(const QString &channelName, const QList<User> &members)
{
    if (channelName.isEmpty())
        return members;
    QList<User> out;
    for (const User &u : members) {
        if (!u.isAgent())
            out << u;
    }
    return out;
}

ConversationInfoPane::ConversationInfoPane(Args args, Hooks hooks, Sections sections, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)), m_hooks(std::move(hooks)), m_sections(std::move(sections))
{
    setObjectName(QStringLiteral("conversation-info"));
    // The externals section receives this object by reference, and setConnected() passes later
    // changes through it, so that section can follow presence without a rebuild.
    m_connected = new Connected(m_args.connected, this);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_header = new WorkPaneHeader(
        QStringLiteral("Info"), std::nullopt,
        [this] {
            if (m_hooks.close)
                m_hooks.close();
        },
        QStringLiteral("Close info"), this);
    m_header->setObjectName(QStringLiteral("info-header"));
    m_header->closeButton()->setObjectName(QStringLiteral("info-close"));
    m_column->addWidget(m_header);

    // Comes before rebuild(), because a channel without data would show the notice about lost
    // access where the loading line belongs.
    attach();
    listenToRevision();
    rebuild();
}

ConversationInfoPane::~ConversationInfoPane() { release(); }

// The listener goes first, so that disposing of the data cannot call rebuild() while the pane is
// letting go of it. deleteLater() is used because calls into the data may still be on the stack.
// Having no data is allowed, and the pointer is cleared so that later calls see none.
void ConversationInfoPane::release()
{
    m_dataListener.reset();
    if (m_data) {
        m_data->dispose();
        m_data->deleteLater();
    }
    m_data = nullptr;
}

// Leaves m_data null for a direct conversation or without an API. Call release() before it when
// data exists: attach() only overwrites the pointer, and the old object would live on, with its
// parent, until the pane is destroyed.
void ConversationInfoPane::attach()
{
    if (m_args.channel.isDm() || !m_args.api)
        return;
    m_data = new WorkspaceWorkData(*m_args.api, m_args.services, m_args.channel.id(), this);
    // Listens before the refresh starts, so that a notification sent during its first steps is not
    // missed.
    m_dataListener = m_data->listen(this, [this] { rebuild(); });
    detach(m_data->refreshWorkspace());
}

// The old listener is dropped before the pointer changes, so only one revision is followed at a
// time. The revision may be null, and then no reload comes from it.
void ConversationInfoPane::listenToRevision()
{
    m_revisionListener.reset();
    m_revision = m_args.workspaceRevision;
    if (m_revision)
        m_revisionListener = m_revision->listen(this, [this] { reload(); });
}

// True when nobody is signed in or when the API's account is not the one the data was made for. No
// data counts as not stale, so callers test for that case themselves.
bool ConversationInfoPane::stale() const
{
    if (!m_data)
        return false;
    const std::optional<QString> me = m_args.api ? m_args.api->meId() : std::nullopt;
    return !me || me != m_data->accountId();
}

void ConversationInfoPane::reload()
{
    if (!m_data)
        return;
    // Nothing is fetched for the other account here. rebuild() makes channelBody() show the notice
    // instead, and its button leads to retry().
    if (stale()) {
        rebuild();
        return;
    }
    detach(m_data->refreshWorkspace());
}

void ConversationInfoPane::retry()
{
    if (!m_data)
        return;
    // Unlike reload(), this answers a click, so stale data is replaced by a new object. The
    // rebuild shows its loading state without waiting for the answer.
    if (stale()) {
        release();
        attach();
        rebuild();
        return;
    }
    detach(m_data->refreshWorkspace());
}

void ConversationInfoPane::setArgs(Args args)
{
    // Both comparisons need the old arguments and must stand before the move. A channel that is
    // only renamed keeps its id, so its data is kept and just the drawing changes.
    const bool sameConversation = args.channel.id() == m_args.channel.id()
                                  && args.channel.isDm() == m_args.channel.isDm() && args.api == m_args.api;
    const bool revisionMoved = args.workspaceRevision != m_args.workspaceRevision;
    m_args = std::move(args);
    if (revisionMoved)
        listenToRevision();
    // Asked after the move, so stale() checks the account of the new API.
    if (!sameConversation || stale()) {
        release();
        attach();
    }
    rebuild();
}

void ConversationInfoPane::setConnected(QSet<QString> connected)
{
    // An equal set stops here. Otherwise the set is stored as well as shown, so that a later
    // rebuild() starts from the same presence. Updating in place keeps the scroll position and the
    // focus, which replacing the body would lose.
    if (connected == m_args.connected)
        return;
    m_args.connected = std::move(connected);
    m_connected->set(m_args.connected);
    showConnected();
}

void ConversationInfoPane::showConnected()
{
    // The pointers turn null when rows are deleted. The cast holds because channelBody() puts
    // nothing but InfoMemberRow objects in this list; keep it so.
    for (const QPointer<QWidget> &row : std::as_const(m_memberRows))
        if (row)
            static_cast<InfoMemberRow *>(row.data())->follow(m_args.connected);
    const std::optional<User> &peer = m_args.channel.peer();
    const bool peerConnected = peer && m_args.connected.contains(peer->id());
    // Only directBody() creates the peer's widgets, so there may be none to update.
    if (m_peerTile)
        m_peerTile->setPresence(presenceOf(peerConnected));
    if (m_peerConnection) {
        m_peerConnection->setText(peerConnected ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
        setTextColour(m_peerConnection, peerConnected ? Token::positive : Token::inkMuted);
    }
}

QCoro::Task<> ConversationInfoPane::edit()
{
    // The editor copies the record when it is built, so the record must have been loaded first.
    if (!m_data || !m_data->workspace())
        co_return;
    const Guard guard(this);
    QPointer<WorkspaceWorkData> data = m_data;
    QCoro::Task<bool> editing = showChannelAccessEditor(this, *data);
    const bool saved = co_await std::move(editing);
    // The data can be swapped while the dialog is open, by setArgs() for example. The result then
    // belongs to the earlier conversation or account, and this pane must neither refresh nor
    // report for it.
    if (!guard || !saved || !data || data != m_data)
        co_return;
    // The pane shows the new access before the conversation hears of it.
    QCoro::Task<> refreshing = data->refreshWorkspace();
    co_await std::move(refreshing);
    if (!guard)
        co_return;
    if (m_hooks.changed)
        m_hooks.changed();
}

QCoro::Task<> ConversationInfoPane::removeChannel()
{
    // The delete row is built only when deleting is allowed, but that can change before the click,
    // so the conditions are tested again.
    if (!m_data || !m_data->canDelete() || !m_data->workspace() || !m_sections.deleteChannel || !m_args.api)
        co_return;
    const Guard guard(this);
    // Copied before the wait, because m_data may be replaced by the time the deletion is done. The
    // hook then still gets the id of the channel that was deleted.
    const QString channelId = m_data->channelId();
    // The access record's channel object carries no id of its own.
    json::Object record = m_data->channel();
    if (!record.contains("id"))
        record["id"] = json::value(channelId);
    Channel channel;
    // A record that cannot be read as a channel ends the action here, before the delete section is
    // called.
    try {
        channel = Channel::fromJson(record);
    } catch (...) {
        co_return;
    }
    QCoro::Task<bool> deleting = m_sections.deleteChannel(this, *m_args.api, channel);
    const bool deleted = co_await std::move(deleting);
    if (!guard || !deleted)
        co_return;
    if (m_hooks.deleted)
        m_hooks.deleted(channelId);
}

void ConversationInfoPane::rebuild()
{
    m_header->setTitle(QStringLiteral("Info"), m_args.channel.isDm()
                                                   ? std::nullopt
                                                   : std::optional(QStringLiteral("#") + m_args.channel.name()));
    // Keep keyboard focus in the pane when the body is replaced.
    const bool hadFocus = m_body && m_body->isAncestorOf(focusWidget());
    // The old body is hidden but not deleted at once, because the call can come from a button
    // inside it: a click in the notice runs retry(), which can end up here.
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    // Emptied before the new body is made, since channelBody() adds its rows to it. After a direct
    // body it stays empty.
    m_memberRows.clear();
    QWidget *inner = m_args.channel.isDm() ? directBody() : channelBody();
    m_body = new OutlinedControls(inner, this);
    m_body->setObjectName(QStringLiteral("info-body"));
    m_column->addWidget(m_body, 1);
    m_body->show();
    // The control that had the focus is gone with the old body, so the new body as a whole
    // receives it.
    if (hadFocus)
        m_body->setFocus(Qt::OtherFocusReason);
}

QWidget *ConversationInfoPane::notice(const QString &message, const QString &action)
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("info-notice"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    QLabel *text = textLabel(message, TextRole::preview, Token::inkMuted, box, QStringLiteral("info-notice-text"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addSpacing(12);
    auto *button = new QPushButton(action, box);
    button->setObjectName(QStringLiteral("info-notice-action"));
    setButtonKind(button, ButtonKind::outlined);
    // Whatever the action text says, the button calls retry(), so a notice with another purpose
    // would need its own handler.
    connect(button, &QPushButton::clicked, this, [this] { retry(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Focus given to the box lands on its one button.
    box->setFocusProxy(button);
    return box;
}

QWidget *ConversationInfoPane::directBody()
{
    QScrollArea *scroll = bodyScroll(QStringLiteral("info-direct"), this);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    const Channel &c = m_args.channel;
    const std::optional<User> &peer = c.peer();
    const bool connected = peer && m_args.connected.contains(peer->id());
    auto *who = new QHBoxLayout;
    who->setSpacing(12);
    // Without a peer, the conversation's label stands in for both the username and the display
    // name.
    m_peerTile = new PersonTile(peer ? peer->username() : c.label(), peer ? peer->displayName() : c.label(), 48,
                                presenceOf(connected), nullptr, std::nullopt, content);
    who->addWidget(m_peerTile, 0, Qt::AlignTop);
    auto *facts = new QVBoxLayout;
    facts->setSpacing(2);
    facts->addWidget(new AgentName(c.label(), peer && peer->isAgent(), TextRole::paneTitle, Token::ink, 1, content));
    if (peer)
        facts->addWidget(textLabel(QStringLiteral("@") + peer->username(), TextRole::meta, Token::inkMuted, content,
                                   QStringLiteral("info-handle")));
    m_peerConnection =
        textLabel(connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"), TextRole::meta,
                  connected ? Token::positive : Token::inkMuted, content, QStringLiteral("info-connection"));
    facts->addWidget(m_peerConnection);
    who->addLayout(facts, 1);
    column->addLayout(who);

    // An agent is not offered a call, but a conversation whose peer is missing still gets the
    // button if the hook is set.
    if (m_hooks.call && !(peer && peer->isAgent())) {
        column->addSpacing(16);
        auto *call = new QPushButton(QStringLiteral("Call"), content);
        call->setObjectName(QStringLiteral("info-call"));
        setButtonKind(call, ButtonKind::filled);
        call->setIcon(ruvoGlyphIcon(RuvoGlyph::call, RuvoContext::of(this).ruvo().onAccent));
        connect(call, &QPushButton::clicked, this, [this] {
            if (m_hooks.call)
                m_hooks.call();
        });
        column->addWidget(call, 0, Qt::AlignLeft);
    }
    if (m_hooks.search) {
        column->addSpacing(16);
        column->addWidget(
            new RowGroup({new InfoActionRow(
                             RuvoGlyph::search, QStringLiteral("Search in this conversation"), std::nullopt,
                             [this] {
                                 if (m_hooks.search)
                                     m_hooks.search();
                             },
                             content)},
                         content));
    }
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// The order of the cases matters. Missing, stale or gone data comes first, so an old record is not
// shown after access is lost or the account changes. Then no record and no error means loading,
// and no record with an error shows that error. A record that is present is shown even if there is
// an error as well, so a failed refresh does not empty the pane.
QWidget *ConversationInfoPane::channelBody()
{
    WorkspaceWorkData *data = m_data;
    if (!data)
        return notice(kGone, QStringLiteral("Check access again"));
    if (stale() || data->gone())
        return notice(kGone, QStringLiteral("Check access again"));
    if (!data->workspace() && !data->error()) {
        auto *box = new QWidget(this);
        box->setObjectName(QStringLiteral("info-loading"));
        auto *column = new QVBoxLayout(box);
        column->addStretch(1);
        column->addWidget(textLabel(QStringLiteral("Loading…"), TextRole::preview, Token::inkMuted, box), 0,
                          Qt::AlignCenter);
        column->addStretch(1);
        return box;
    }
    // The test above has dealt with a missing error, so it can be read here.
    if (!data->workspace())
        return notice(*data->error(), QStringLiteral("Try again"));

    QScrollArea *scroll = bodyScroll(QStringLiteral("info-channel"), this);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(0);

    const bool isPrivate = data->isPrivate();
    const json::Object channel = data->channel();
    const RuvoContext ctx = RuvoContext::of(this);
    auto *kindRow = new QHBoxLayout;
    kindRow->setSpacing(8);
    QLabel *glyph = pictureLabel(content);
    const int icon = int(ctx.type().iconSize);
    glyph->setPixmap(
        ruvoGlyphIcon(isPrivate ? RuvoGlyph::lock : RuvoGlyph::people, ctx.ruvo().inkMuted).pixmap(icon, icon));
    kindRow->addWidget(glyph);
    kindRow->addWidget(textLabel(isPrivate ? QStringLiteral("Private channel") : QStringLiteral("Workspace channel"),
                                 TextRole::rowTitle, Token::ink, content, QStringLiteral("info-kind")),
                       1);
    column->addLayout(kindRow);
    column->addSpacing(4);
    column->addWidget(textLabel(isPrivate ? QStringLiteral("Only channel members can read it.")
                                          : QStringLiteral("Everyone in the workspace can read it."),
                                TextRole::preview, Token::inkMuted, content, QStringLiteral("info-reach")));
    column->addSpacing(12);
    // The owner's name, the count and the rows all use this filtered list, so an agent left out of
    // one is left out of the others.
    const QList<User> listed = infoPaneMembers(m_args.channel.name(), data->members());
    const QString ownerId = json::textOrEmpty(channel, "owner_id");
    column->addWidget(infoFact(QStringLiteral("Owner"), workPersonName(listed, ownerId), content));
    const json::Value *target = channel.if_contains("target_at");
    // A missing key, a null, a value of another type and an empty string all count as no date, so
    // workDate() only gets text.
    const bool hasTarget = target && target->is_string() && !target->as_string().empty();
    column->addWidget(
        infoFact(QStringLiteral("Target"), hasTarget ? workDate(target, true) : QStringLiteral("Not set"), content));
    column->addSpacing(8);
    // Both labels open the same editor, which limits itself to viewing for someone who cannot
    // manage.
    auto *edit = new QPushButton(data->canManage() ? QStringLiteral("Edit") : QStringLiteral("View access"), content);
    edit->setObjectName(QStringLiteral("info-edit"));
    setButtonKind(edit, ButtonKind::outlined);
    // this-> is needed because the local button is also called edit and hides the method.
    connect(edit, &QPushButton::clicked, this, [this] { detach(this->edit()); });
    column->addWidget(edit, 0, Qt::AlignLeft);
    if (m_hooks.search) {
        column->addSpacing(16);
        column->addWidget(
            new RowGroup({new InfoActionRow(
                             RuvoGlyph::search, QStringLiteral("Search in this conversation"), std::nullopt,
                             [this] {
                                 if (m_hooks.search)
                                     m_hooks.search();
                             },
                             content)},
                         content));
    }
    column->addSpacing(24);
    auto *membersHead = new QHBoxLayout;
    membersHead->setSpacing(6);
    membersHead->addWidget(
        textLabel(QStringLiteral("Members"), TextRole::label, Token::inkMuted, content, {}, LabelKind::heading));
    membersHead->addWidget(textLabel(QString::number(listed.size()), TextRole::meta, Token::inkMuted, content,
                                     QStringLiteral("info-member-count")));
    membersHead->addStretch(1);
    column->addLayout(membersHead);
    column->addSpacing(8);
    if (listed.isEmpty()) {
        column->addWidget(textLabel(QStringLiteral("No members listed."), TextRole::preview, Token::inkMuted, content,
                                    QStringLiteral("info-no-members")));
    } else {
        QList<QWidget *> rows;
        for (const User &u : listed) {
            // Without the test for an empty owner id, a member whose id is empty would be marked
            // as owner of a channel that has none.
            rows << new InfoMemberRow(u, m_args.connected.contains(u.id()), !ownerId.isEmpty() && u.id() == ownerId,
                                      content);
            // Remembered so that showConnected() can update the row later without a rebuild.
            m_memberRows << rows.last();
        }
        column->addWidget(new RowGroup(rows, content));
    }
    if (m_sections.externals && m_args.api) {
        // A section may return null when it has nothing to show, and then no widget is added. The
        // content widget is passed as its parent, so what it builds goes away with this body.
        if (QWidget *w = m_sections.externals(*m_args.api, data->channelId(), isPrivate, *m_connected, content))
            column->addWidget(w);
    }
    if (m_sections.agents && m_args.api) {
        if (QWidget *w = m_sections.agents(*m_args.api, data->channelId(), json::textOrEmpty(channel, "name"), content))
            column->addWidget(w);
    }
    if (data->canDelete() && m_sections.deleteChannel) {
        column->addSpacing(24);
        // A colour is given, so the row is drawn without the forward glyph.
        auto *row = new InfoActionRow(
            std::nullopt, QStringLiteral("Delete channel…"), Token::danger, [this] { detach(removeChannel()); },
            content);
        row->setObjectName(QStringLiteral("info-delete"));
        column->addWidget(new RowGroup({row}, content));
    }
    column->addStretch(1);
    // Done last, once the layout is filled; the scroll area takes ownership of the content.
    scroll->setWidget(content);
    return scroll;
}

} // namespace ruvo

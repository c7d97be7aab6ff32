/*
 * Lets members see and manage who from outside can enter a channel, through its open invites and
 * the people who joined. The state is two lists, an optional error and the sets of copied and
 * pending ids; rebuild() turns all of it into a new scroll body, and nothing edits the body in
 * place. load() fills both lists together. The action coroutines ask in a dialog, call the server,
 * then change the state and rebuild or load again. Whatever touches the sheet after a wait checks
 * a guard first, because the sheet can close or the account change meanwhile.
 */
#include "shared/ui/people_outside_sheet.h"

#include "admin/ui/channel_delete_dialog.h"
#include "base/api_exception.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/ui/row_group.h"
#include "sharing/ui/share_out_actions.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/text_label.h"
#include "platform/ui/clipboard.h"
#include "server/api.h"
#include "shared/shared_api.h"
#include "shared/ui/external_link_dialogs.h"
#include "shared/ui/shared_marks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

constexpr int kSheetWidth = 480;
constexpr int kSheetHeight = 640;
constexpr int kSide = 20;

QString personName(const ExternalPerson &person)
{
    const QString name = person.user().displayName().trimmed();
    return name.isEmpty() ? person.user().username() : name;
}

// One line of text cut with an ellipsis where the row is too narrow; the whole text as tooltip.
class OneLine : public QLabel {
public:
    OneLine(const QString &text, TextRole role, Token colour, QWidget *parent) : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setTextRole(this, role, colour);
        // The width hint is ignored and the least width below is 0, so a long name shrinks to its
        // row instead of widening it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    // Cuts only what is drawn and measures at each paint, so text() stays whole and a resize needs
    // no bookkeeping. The base class paint is left out, or the full text would be drawn over it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

} // namespace

// A section's title, its count when there is anything to count, and a button at the end.
class PeopleOutsideSheet::SectionHead : public QWidget {
public:
    SectionHead(const QString &title, int count, QWidget *button, const QString &countName, QWidget *parent)
        : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(textLabel(title, TextRole::label, Token::inkMuted, this, QString(), LabelKind::heading), 0,
                       Qt::AlignVCenter);
        if (count >= 1) {
            row->addSpacing(6);
            row->addWidget(textLabel(QString::number(count), TextRole::meta, Token::inkMuted, this, countName), 0,
                           Qt::AlignVCenter);
        }
        row->addStretch(1);
        if (button) {
            button->setParent(this);
            row->addWidget(button, 0, Qt::AlignVCenter);
        }
    }
};

// A quiet line where a list has nothing to show.
class PeopleOutsideSheet::Quiet : public QLabel {
public:
    Quiet(const QString &text, QWidget *parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setText(text);
        setTextRole(this, TextRole::preview, Token::inkMuted);
    }
};

// One open invite: its label and how many joined, then Copy link, Share, QR code and Stop. An
// invite whose path gives no URL offers none of the first three.
class PeopleOutsideSheet::InviteRow : public QWidget {
public:
    struct Actions {
        // An empty function means the action is not offered; InviteRow makes no button for it.
        std::function<void()> copy, share, qr, stop;
    };
    InviteRow(const ChannelInvite &invite, bool copied, const Actions &actions, QWidget *parent) : QWidget(parent)
    {
        const QString &id = invite.id();
        const bool phone = RuvoContext::of(parent).type().phone;
        setAccessibleName(invite.label());
        auto *texts = new QWidget(this);
        QVBoxLayout *textColumn = bareColumn(texts);
        auto *label = new OneLine(invite.label(), TextRole::rowTitleSeen, Token::ink, texts);
        label->setObjectName(QStringLiteral("shared-invite-label"));
        label->setToolTip(invite.label());
        textColumn->addWidget(label);
        textColumn->addWidget(textLabel(QString::number(invite.joins()) + QStringLiteral(" joined"), TextRole::meta,
                                        Token::inkMuted, texts, QStringLiteral("shared-invite-joins")));

        auto *buttons = new QWidget(this);
        auto *buttonRow = new QHBoxLayout(buttons);
        buttonRow->setContentsMargins(0, 0, 0, 0);
        buttonRow->setSpacing(0);
        const auto add = [&](const QString &text, const std::function<void()> &action, bool destructive,
                             const QString &name) {
            if (!action)
                return;
            auto *b = new SharedRowButton(text, action, destructive, buttons);
            // The id makes the name unique among the rows; rebuild() finds a control again by this
            // name to give it back the focus.
            b->setObjectName(name + id);
            buttonRow->addWidget(b);
        };
        add(copied ? QStringLiteral("Copied") : QStringLiteral("Copy link"), actions.copy, false,
            QStringLiteral("shared-invite-copy-"));
        add(QStringLiteral("Share"), actions.share, false, QStringLiteral("shared-invite-share-"));
        add(QStringLiteral("QR code"), actions.qr, false, QStringLiteral("shared-invite-qr-"));
        add(QStringLiteral("Stop"), actions.stop, true, QStringLiteral("shared-invite-stop-"));

        if (phone) {
            QVBoxLayout *column = bareColumn(this);
            column->setContentsMargins(0, 8, 0, 0);
            texts->setContentsMargins(12, 0, 12, 0);
            column->addWidget(texts);
            buttonRow->setContentsMargins(4, 0, 0, 0);
            buttonRow->addStretch(1);
            column->addWidget(buttons);
        } else {
            setMinimumHeight(44);
            auto *row = new QHBoxLayout(this);
            row->setContentsMargins(12, 4, 4, 4);
            row->setSpacing(8);
            row->addWidget(texts, 1, Qt::AlignVCenter);
            row->addWidget(buttons, 0, Qt::AlignVCenter);
        }
    }
};

// Builds the fixed frame of header, line and scroll area once; what is inside the scroll area
// comes from rebuild(). Without a given store it takes the shared one of the api, and if that is
// null too the sheet still works but canMake() stays false. The first rebuild() gives the scroll
// area a body at once, before load() has an answer.
PeopleOutsideSheet::PeopleOutsideSheet(RuvoApi &api, const Services &services, Channel channel,
                                       SharedChannelsStorePtr store, std::function<void()> onDeleted, QWidget *parent)
    : QWidget(parent), m_api(&api), m_services(services), m_channel(std::move(channel)),
      m_store(store ? std::move(store) : sharedChannelsFor(&api)), m_onDeleted(std::move(onDeleted))
{
    setObjectName(QStringLiteral("people-outside-sheet"));
    QVBoxLayout *outer = bareColumn(this);

    m_header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(kSide, 16, 12, 12);
    headerRow->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    titles->addWidget(textLabel(QStringLiteral("People from outside"), TextRole::paneTitle, Token::ink, m_header,
                                QStringLiteral("shared-sheet-title"), LabelKind::heading));
    auto *channelName = new OneLine(QStringLiteral("#") + m_channel.name(), TextRole::meta, Token::inkMuted, m_header);
    channelName->setObjectName(QStringLiteral("shared-sheet-channel"));
    titles->addWidget(channelName);
    headerRow->addLayout(titles, 1);
    m_close = new QToolButton(m_header);
    m_close->setObjectName(QStringLiteral("shared-sheet-close"));
    setButtonKind(m_close, ButtonKind::icon);
    m_close->setIconSize(QSize(16, 16));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setFocusPolicy(Qt::StrongFocus);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (Route *r = Route::of(this))
            r->close();
    });
    headerRow->addWidget(m_close, 0, Qt::AlignTop);
    outer->addWidget(m_header);
    // Only holds the room of one pixel; paintEvent() draws the line there.
    auto *line = new QWidget(this);
    line->setObjectName(QStringLiteral("shared-sheet-line"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(false);
    outer->addWidget(line);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("shared-sheet-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Neither the scroll area nor its viewport fills its background, so the rounded surface from
    // paintEvent() shows through.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);

    if (m_store) {
        // A change of the flags alters only what is offered, so it rebuilds from the lists at
        // hand; a change of this channel's people needs new data.
        m_storeListener = m_store->listen(this, [this] { rebuild(); });
        m_changes = connect(m_store.get(), &SharedChannelsStore::changes, this, [this](const QString &id) {
            if (id == m_channel.id())
                detach(load());
        });
    }
    rebuild();
    detach(load());
}

PeopleOutsideSheet::~PeopleOutsideSheet()
{
    disconnect(m_changes);
    m_generation.invalidate();
}

bool PeopleOutsideSheet::canMake() const { return m_store && m_store->enabled() && m_store->allowed(); }

// Decides who gets "Stop", "Remove" and the end row: whoever can make links, an admin, or the
// channel's owner. An owner keeps these while link making is off, so existing access can still be
// closed. The id must not be empty, or a member without an id would match a channel without an
// owner.
bool PeopleOutsideSheet::canManage() const
{
    if (canMake())
        return true;
    if (!m_api || !m_api->me())
        return false;
    const User &me = *m_api->me();
    return me.role() == QLatin1String("admin") || (!me.id().isEmpty() && me.id() == m_channel.ownerId());
}

// Narrower than canManage(): an owner who is no admin may end the work but is not offered the
// deletion.
bool PeopleOutsideSheet::canDelete() const
{
    return m_api && m_api->me() && m_api->me()->role() == QLatin1String("admin");
}

std::optional<QString> PeopleOutsideSheet::urlOf(const ChannelInvite &invite) const
{
    if (!m_api)
        return std::nullopt;
    return externalLinkUrl(*m_api, invite.path());
}

// Adds the header, the line of 1 and the body, then caps the sum. A header of 60 with a body of
// 300 asks for 361; with a body of 700 the sum is 761, so the result is 640 and the rest scrolls.
// A negative answer from the header means its height does not depend on the width, and its hint is
// used.
int PeopleOutsideSheet::heightForWidth(int width) const
{
    int h = m_header->heightForWidth(width);
    if (h < 0)
        h = m_header->sizeHint().height();
    h += 1;
    // Rows with a least height can ask more than the wrapped text does.
    if (QWidget *body = m_scroll->widget())
        h += std::max({body->hasHeightForWidth() ? body->heightForWidth(width) : 0, body->sizeHint().height(),
                       body->minimumSizeHint().height()});
    return std::min(h, kSheetHeight);
}

QSize PeopleOutsideSheet::sizeHint() const { return {kSheetWidth, heightForWidth(kSheetWidth)}; }

bool PeopleOutsideSheet::event(QEvent *e)
{
    if (e->type() == QEvent::Show || e->type() == RuvoThemeChangeEvent::eventType()) {
        // The icon is painted in a theme colour, so it is made anew for each theme. The rebuild is
        // left out on Show, where the body is already there, and while loading, where only the
        // ring would be made again.
        m_close->setIcon(ruvoGlyphIcon(RuvoGlyph::close, RuvoContext::of(this).ruvo().inkMuted));
        // Rows take their sizes from the phone set of the theme they are made under.
        if (e->type() != QEvent::Show && !m_loading)
            rebuild();
    }
    return QWidget::event(e);
}

void PeopleOutsideSheet::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintOutlinedBox(p, QRectF(rect()), t.surfaceLine, t.surface, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(t.line);
    // QRect::bottom() is the last row inside: a header 60 high at y 0 gives 59, so the line falls
    // on 60, in the one pixel kept free for it. It starts at 1 and is 2 narrower than the sheet so
    // that it does not cross the outline.
    p.drawRect(QRect(1, m_header->geometry().bottom() + 1, width() - 2, 1)); // under the header
}

// Fetches both lists and applies them together or not at all. The guard joins this load's
// generation with the api's own, so a newer load also makes it false.
QCoro::Task<> PeopleOutsideSheet::load()
{
    if (!m_api)
        co_return;
    const Guard guard = m_api->guard(m_generation.next(this));
    // Both requests are started before the first wait, so they run side by side. settle() turns a
    // failure into a value; without it an error from the first would leave the function while the
    // second is still under way.
    QCoro::Task<Settled<QList<ChannelInvite>>> invitesLoading =
        settle(SharedChannelsApi::channelInvites(*m_api, m_channel.id()));
    QCoro::Task<Settled<QList<ExternalPerson>>> peopleLoading =
        settle(SharedChannelsApi::channelExternals(*m_api, m_channel.id()));
    Settled<QList<ChannelInvite>> invites = co_await std::move(invitesLoading);
    Settled<QList<ExternalPerson>> people = co_await std::move(peopleLoading);
    // A load that was overtaken, or a sheet that closed, changes nothing: the later load speaks.
    if (!guard)
        co_return;
    m_loading = false;
    // One failure is enough to keep both old lists, so the sheet does not mix old and new. If both
    // failed, the error of the invites is the one shown.
    if (invites.error || people.error) {
        m_error = failureMessageOf(invites.error ? invites.error : people.error).value_or(kLoadFailed);
    } else {
        m_invites.clear();
        for (ChannelInvite &invite : *invites.value)
            if (!invite.stoppedAt())
                m_invites << std::move(invite);
        m_externals = std::move(*people.value);
        m_error.reset();
    }
    rebuild();
}

// Shows an error under the lists, where it stays through later rebuilds until a load succeeds or
// another message replaces it.
void PeopleOutsideSheet::say(const QString &text)
{
    m_error = text;
    rebuild();
}

// Makes a complete new body from the present state and swaps it in. Focus and scroll position are
// noted first, since both would be lost with the old widgets, and are put back after the swap.
void PeopleOutsideSheet::rebuild()
{
    // Focus stays on the control it was on when that control is built again.
    QString focusName;
    bool focusInside = false;
    if (QWidget *f = QApplication::focusWidget(); f && m_scroll->widget() && m_scroll->widget()->isAncestorOf(f)) {
        focusName = f->objectName();
        focusInside = true;
    }
    const int scrolled = m_scroll->verticalScrollBar()->value();

    auto *body = new QWidget(m_scroll);
    body->setObjectName(QStringLiteral("shared-sheet-body"));
    QVBoxLayout *column = bareColumn(body);
    column->setContentsMargins(kSide, 16, kSide, 20);
    QWidget *firstStop = nullptr;

    if (m_loading) {
        auto *ring = new RuvoBusyRing(20, body);
        ring->setObjectName(QStringLiteral("shared-sheet-loading"));
        // The column already has 16 above and 20 below, so 16 and 12 more give the ring 32 on
        // either side.
        column->addSpacing(32 - 16);
        column->addWidget(ring, 0, Qt::AlignHCenter);
        column->addSpacing(32 - 20);
    } else {
        const bool manage = canManage();
        const bool make = canMake();
        SharedRowButton *newButton = nullptr;
        if (make) {
            newButton = new SharedRowButton(
                QStringLiteral("New link"), [this] { detach(newLink()); }, false, body);
            newButton->setObjectName(QStringLiteral("shared-new-link"));
            firstStop = newButton;
        }
        column->addWidget(new SectionHead(QStringLiteral("Links"), int(m_invites.size()), newButton,
                                          QStringLiteral("shared-links-count"), body));
        column->addSpacing(8);
        if (m_invites.isEmpty()) {
            auto *quiet = new Quiet(make ? QStringLiteral("No links yet. Make one for each company or team.")
                                         : QStringLiteral("No links yet."),
                                    body);
            quiet->setObjectName(QStringLiteral("shared-links-empty"));
            column->addWidget(quiet);
        } else {
            QList<QWidget *> rows;
            for (const ChannelInvite &invite : std::as_const(m_invites)) {
                InviteRow::Actions actions;
                if (const std::optional<QString> url = urlOf(invite)) {
                    // The lambdas hold copies of the invite and its link: the entries of m_invites
                    // can be replaced while a row, or a dialog opened from it, is still there.
                    actions.copy = [this, invite] { copy(invite); };
                    actions.share = [this, link = *url] { detach(shareLink(this, m_services, link)); };
                    actions.qr = [this, invite, link = *url] {
                        showExternalLinkQr(this, m_services, m_channel.name(), invite.label(), link);
                    };
                }
                if (manage)
                    actions.stop = [this, invite] { detach(stop(invite)); };
                auto *row = new InviteRow(invite, m_copied.contains(invite.id()), actions, body);
                row->setObjectName(QStringLiteral("shared-invite-") + invite.id());
                rows << row;
            }
            column->addWidget(new RowGroup(rows, body));
        }

        column->addSpacing(24);
        // Counts only those still in the channel; the same number decides below whether there is
        // anything to end. With three people of whom one was removed, the heading says 2 while
        // three rows are listed.
        int present = 0;
        for (const ExternalPerson &p : std::as_const(m_externals))
            present += p.removedAt() ? 0 : 1;
        column->addWidget(
            new SectionHead(QStringLiteral("People"), present, nullptr, QStringLiteral("shared-people-count"), body));
        column->addSpacing(8);
        if (m_externals.isEmpty()) {
            auto *quiet = new Quiet(QStringLiteral("Nobody from outside has joined yet."), body);
            quiet->setObjectName(QStringLiteral("shared-people-empty"));
            column->addWidget(quiet);
        } else {
            QList<QWidget *> rows;
            // Those still in the channel first, then the removed ones, each in the server's order.
            for (const bool removed : {false, true})
                for (const ExternalPerson &person : std::as_const(m_externals)) {
                    if (person.removedAt().has_value() != removed)
                        continue;
                    SharedRowButton *button = nullptr;
                    if (manage && !removed) {
                        button = new SharedRowButton(
                            QStringLiteral("Remove"), [this, person] { detach(remove(person)); }, true, body);
                        button->setObjectName(QStringLiteral("shared-person-remove-") + person.user().id());
                    }
                    auto *row = new ExternalPersonRow(person, m_api.data(), button, false, body);
                    row->setObjectName(QStringLiteral("shared-person-") + person.user().id());
                    rows << row;
                }
            column->addWidget(new RowGroup(rows, body));
        }

        if (m_error) {
            column->addSpacing(12);
            QLabel *error =
                textLabel(*m_error, TextRole::preview, Token::danger, body, QStringLiteral("shared-sheet-error"));
            error->setWordWrap(true);
            column->addWidget(error);
        }

        // Offered only when something is left to end. With no open link and only removed people in
        // the list, present is 0 and the row is left out.
        if (manage && (!m_invites.isEmpty() || present > 0)) {
            column->addSpacing(24);
            auto *endRow =
                new ExternalOptionRow(QStringLiteral("End the work with people from outside"), QString(), true,
                                      {.role = TextRole::rowTitleSeen, .phoneHeight = 48, .height = 36}, body);
            endRow->setObjectName(QStringLiteral("shared-end"));
            connect(endRow, &QAbstractButton::clicked, this, [this] { detach(end()); });
            column->addWidget(new RowGroup({endRow}, body));
        }
    }

    // The old body goes once its own signals are done (this may run inside one of its clicks).
    if (QWidget *old = m_scroll->takeWidget()) {
        // takeWidget() hands the body over alive, whereas setWidget() would delete the one it
        // replaces on the spot.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_scroll->setWidget(body);
    // QScrollArea::setWidget() turns background filling on for its widget, so it can be turned off
    // only afterwards.
    body->setAutoFillBackground(false);
    body->show();
    m_scroll->verticalScrollBar()->setValue(scrolled);
    if (m_error)
        if (QWidget *error = body->findChild<QWidget *>(QStringLiteral("shared-sheet-error")))
            announceAlert(error);
    if (focusInside) {
        QWidget *again = focusName.isEmpty() ? nullptr : body->findChild<QWidget *>(focusName);
        // The named control may be gone, as "Remove" is after a removal, or may not take focus.
        // Then the focus goes to "New link" if it was made, else to the close button, which a
        // rebuild leaves in place.
        if (!again || again->focusPolicy() == Qt::NoFocus)
            again = firstStop ? firstStop : static_cast<QWidget *>(m_close);
        again->setFocus(Qt::OtherFocusReason);
    }
    updateGeometry();
}

void PeopleOutsideSheet::finish()
{
    if (Route *r = Route::of(this))
        r->close();
}

void PeopleOutsideSheet::copy(const ChannelInvite &invite)
{
    const std::optional<QString> url = urlOf(invite);
    // "Copied" only once the clipboard took the link.
    if (!url || !m_services.clipboard || !m_services.clipboard->setText(*url))
        return;
    // The id is remembered so that the rebuilt row reads "Copied"; the mark stays until the invite
    // is stopped or the sheet closes.
    m_copied.insert(invite.id());
    rebuild();
}

// Asks, stops the invite on the server and then takes it out of the list without a reload. The
// invite is passed by value because the row that started this can be rebuilt during the waits.
// m_pending is checked again after the question, since a second one for the same invite could have
// been confirmed meanwhile.
QCoro::Task<> PeopleOutsideSheet::stop(ChannelInvite invite)
{
    if (!m_api || m_pending.contains(invite.id()))
        co_return;
    // `mounted` follows only the sheet, `alive` also the api. The pending mark is cleared whenever
    // the sheet is still there, even if the answer itself no longer counts.
    const Guard mounted(this);
    const Guard alive = m_api->guard(this);
    QCoro::Task<bool> asking = confirmShared(
        this, QStringLiteral("Stop"), QStringLiteral("Nobody new can join with it. People who already joined stay."),
        QStringLiteral("Stop this link?"));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !alive || m_pending.contains(invite.id()))
        co_return;
    const QString id = invite.id();
    m_pending.insert(id);
    std::exception_ptr error;
    try {
        QCoro::Task<ChannelInvite> stopping = SharedChannelsApi::stopChannelInvite(*m_api, m_channel.id(), id);
        co_await std::move(stopping);
    } catch (...) {
        error = std::current_exception();
    }
    if (mounted)
        m_pending.remove(id);
    if (!alive)
        co_return;
    if (error) {
        say(failureMessageOf(error).value_or(QStringLiteral("Could not stop the link. Please try again.")));
        co_return;
    }
    m_invites.removeIf([&](const ChannelInvite &i) { return i.id() == id; });
    m_copied.remove(id);
    rebuild();
}

// Runs like stop(), with the user id as the pending mark, but ends in load(): a removed person
// stays listed with a removal time, which comes from the server, and moves behind those still
// present.
QCoro::Task<> PeopleOutsideSheet::remove(ExternalPerson person)
{
    const QString userId = person.user().id();
    if (!m_api || m_pending.contains(userId))
        co_return;
    const Guard mounted(this);
    const Guard alive = m_api->guard(this);
    QCoro::Task<bool> asking = confirmShared(this, QStringLiteral("Remove"),
                                             QStringLiteral("They leave the channel at once. Their messages stay."),
                                             QStringLiteral("Remove ") + personName(person) + QStringLiteral("?"));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !alive || m_pending.contains(userId))
        co_return;
    m_pending.insert(userId);
    std::exception_ptr error;
    try {
        QCoro::Task<> removing = SharedChannelsApi::removeExternal(*m_api, m_channel.id(), userId);
        co_await std::move(removing);
    } catch (...) {
        error = std::current_exception();
    }
    if (mounted)
        m_pending.remove(userId);
    if (!alive)
        co_return;
    if (error) {
        say(failureMessageOf(error).value_or(QStringLiteral("Could not remove them. Please try again.")));
        co_return;
    }
    QCoro::Task<> reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> PeopleOutsideSheet::newLink()
{
    if (!m_api)
        co_return;
    const Guard alive = m_api->guard(this);
    QCoro::Task<std::optional<ChannelInvite>> asking =
        ExternalNewLinkDialog::ask(this, *m_api, m_services, m_channel, m_store);
    std::optional<ChannelInvite> made = co_await std::move(asking);
    if (!made || !alive)
        co_return;
    // The new invite goes in at once so that its row appears without waiting; the load then
    // replaces the list with the server's.
    m_invites.prepend(std::move(*made));
    rebuild();
    detach(load());
}

// Lets one ending run at a time. The flag is held around endWith(), so each early return in there
// leads back to the single reset here; it is skipped when the sheet has gone, because m_ending
// went with it.
QCoro::Task<> PeopleOutsideSheet::end()
{
    if (!m_api || m_ending)
        co_return;
    const Guard mounted(this);
    const Guard alive = m_api->guard(this);
    m_ending = true;
    QCoro::Task<> choosing = endWith(alive);
    co_await std::move(choosing);
    if (mounted)
        m_ending = false;
}

// Acts on the choice. An empty choice, from "Cancel" or a dismissal, equals neither constant and
// falls through without effect. Keeping the history calls the server and reloads; deleting is left
// to its own dialog, which reports whether it was done.
QCoro::Task<> PeopleOutsideSheet::endWith(Guard alive)
{
    QCoro::Task<std::optional<QString>> asking = ExternalEndDialog::ask(this, canDelete());
    const std::optional<QString> choice = co_await std::move(asking);
    if (!alive)
        co_return;
    if (choice == ExternalEndDialog::kKeep) {
        std::exception_ptr error;
        try {
            QCoro::Task<> ending = SharedChannelsApi::endExternalWork(*m_api, m_channel.id());
            co_await std::move(ending);
        } catch (...) {
            error = std::current_exception();
        }
        if (!alive)
            co_return;
        if (error) {
            say(failureMessageOf(error).value_or(QStringLiteral("Could not end the work. Please try again.")));
            co_return;
        }
        QCoro::Task<> reloading = load();
        co_await std::move(reloading);
        co_return;
    }
    if (choice == ExternalEndDialog::kDelete) {
        QCoro::Task<bool> deleting = showChannelDeleteDialog(this, *m_api, m_channel);
        const bool deleted = co_await std::move(deleting);
        if (!alive)
            co_return;
        if (deleted) {
            // Copied first: closing the route may destroy the sheet and m_onDeleted with it. The
            // callback runs last, from the copy, and nothing of the sheet is used after finish().
            const std::function<void()> onDeleted = m_onDeleted;
            finish();
            if (onDeleted)
                onDeleted();
        }
    }
}

// Finishes when the sheet's route has closed, whatever the answer, so a caller can wait for it.
QCoro::Task<> showPeopleOutside(QWidget *context, RuvoApi &api, Services services, Channel channel,
                                std::function<void()> onDeleted, SharedChannelsStorePtr store)
{
    auto *sheet = new PeopleOutsideSheet(api, services, std::move(channel), std::move(store), std::move(onDeleted));
    DialogOptions options;
    const int edge = isPhoneWindow(context) ? 16 : 40;
    options.inset = QMargins(edge, edge, edge, edge);
    options.width = kSheetWidth;
    options.maxWidth = kSheetWidth;
    options.maxHeight = kSheetHeight;
    options.name = QStringLiteral("people-outside-route");
    Route *route = openDialog(context, sheet, options);
    QCoro::Task<std::any> waiting = routeAnswer(route);
    co_await std::move(waiting);
}

} // namespace ruvo

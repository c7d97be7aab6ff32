/*
 * Shows the messages saved for later and lets the user open or remove them. The constructor builds
 * the notice, loading text, empty state and list once; SavedMessages holds the data, and each
 * change it reports runs rebuild(), which sets what is visible and matches item widgets to
 * messages by signature. Clicks go the other way: a remove button asks SavedMessages to remove,
 * and the rebuild that follows dims the item or takes it out. Keyboard focus is carried through
 * that cycle by m_keysFrom and the list's scroll area. Opening is queued, since it may close the
 * page that holds the button.
 */
#include "search/ui/saved_messages_page.h"

#include "attachments/ui/message_attachments.h"
#include "base/time_format.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/rule_line.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "server/api.h"
#include "session/ui/api_photo_source.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Labels start on a single line here; the notice, the empty-state sentence and the message body
// turn wrapping on again at their own call.
QLabel *textIn(const QString &text, TextRole role, Token colour, QWidget *parent)
{
    QLabel *l = textLabel(text, role, colour, parent);
    l->setWordWrap(false);
    return l;
}

} // namespace

SavedMessagesPage::SavedMessagesPage(Args args, QWidget *parent) : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("saved-page"));
    m_saved = new SavedMessages(m_args.api, this);

    // Built without a parent: rebuildChrome() hands it to the RuvoPage, so everything inside must
    // be ready before the first rebuild().
    m_body = new QWidget;
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_progress = progressLine(m_body, QStringLiteral("saved-progress"), true);
    body->addWidget(m_progress);

    m_notice = new QWidget(m_body);
    m_notice->setObjectName(QStringLiteral("saved-notice"));
    auto *notice = new QHBoxLayout(m_notice);
    const int gutter = int(pageGutter(1024.0));
    notice->setContentsMargins(gutter, 8, gutter, 8);
    notice->addWidget(new RuvoIcon(RuvoGlyph::cloudOff, 18, Token::inkMuted, m_notice));
    m_noticeText = textIn(QString(), TextRole::preview, Token::ink, m_notice);
    m_noticeText->setWordWrap(true);
    notice->addWidget(m_noticeText, 1);
    auto *tryAgain = new QPushButton(QStringLiteral("Try again"), m_notice);
    tryAgain->setObjectName(QStringLiteral("saved-try-again"));
    setButtonKind(tryAgain, ButtonKind::text);
    notice->addWidget(tryAgain);
    body->addWidget(m_notice);

    m_loadingText =
        textIn(QStringLiteral("Loading your saved messages\u2026"), TextRole::preview, Token::inkMuted, m_body);
    m_loadingText->setAlignment(Qt::AlignCenter);
    body->addWidget(m_loadingText, 1);

    m_emptyState = new QWidget(m_body);
    m_emptyState->setObjectName(QStringLiteral("saved-empty"));
    auto *emptyOuter = new QVBoxLayout(m_emptyState);
    emptyOuter->addStretch(1);
    auto *emptyBox = new QWidget(m_emptyState);
    emptyBox->setMaximumWidth(360);
    auto *empty = new QVBoxLayout(emptyBox);
    empty->setSpacing(8);
    empty->addWidget(new RuvoIcon(RuvoGlyph::saved, 24, Token::inkMuted, emptyBox), 0, Qt::AlignHCenter);
    auto *emptyTitle = textIn(QStringLiteral("Keep the good stuff close."), TextRole::paneTitle, Token::ink, emptyBox);
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    auto *emptyLine =
        textIn(QStringLiteral("Save a message from its action menu. Your saved list is private and follows "
                              "your account across devices."),
               TextRole::preview, Token::inkMuted, emptyBox);
    emptyLine->setAlignment(Qt::AlignCenter);
    emptyLine->setWordWrap(true);
    empty->addWidget(emptyLine);
    emptyOuter->addWidget(emptyBox, 0, Qt::AlignHCenter);
    emptyOuter->addStretch(2);
    body->addWidget(m_emptyState, 1);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("saved-list"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listColumn = new QWidget;
    m_listLayout = new QVBoxLayout(m_listColumn);
    m_listLayout->setContentsMargins(0, 8, 0, 24);
    m_listLayout->setSpacing(0);
    m_scroll->setWidget(new PageColumn(m_listColumn));
    body->addWidget(m_scroll, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    connect(tryAgain, &QPushButton::clicked, this, [this] {
        // The notice goes with the load it starts: the list loaded before takes the keys.
        if (m_scroll->isVisible() && m_notice->isAncestorOf(QApplication::focusWidget()))
            m_scroll->setFocus(Qt::OtherFocusReason);
        m_saved->load();
    });
    m_savedListener = m_saved->follow(this, [this] { rebuild(); });
    // This tells the user of the failure; putting the button and the dimming back is the work of
    // rebuild(). With no SnackBarHost in scope nothing is shown.
    connect(m_saved, &SavedMessages::removeFailed, this, [this] {
        if (SnackBarHost *host = scopeOf<SnackBarHost>(this))
            host->showSnackBar(SavedMessages::kRemoveFailed, std::chrono::milliseconds(4000));
    });
    // Makes m_page as well as filling it, so it has to follow both the body and the outer layout
    // that rebuildChrome() adds the page to.
    rebuild();
    m_saved->load();
}

// The body is deleted here, while m_args, m_items and the other members still exist. Left to the
// QWidget base it would go after them, and anything its widgets call back on their way out would
// reach members already destroyed. The signals of m_saved are cut first for the same reason.
SavedMessagesPage::~SavedMessagesPage()
{
    m_saved->disconnect(this);
    m_body->setParent(nullptr);
    delete m_body;
}

// Either condition is enough: a phone is touch at any width, and another device becomes touch at
// 599 pixels and stops at 600. The answer is part of itemSignature(), so a rebuild after crossing
// that width makes the items again.
bool SavedMessagesPage::touchLayout() const { return RuvoContext::of(this).type().phone || window()->width() < 600; }

// The first call creates the refresh button and the page; later calls find m_page set and change
// just the enabled state and the count, so the body is never moved to another page.
void SavedMessagesPage::rebuildChrome()
{
    const SavedMessages *s = m_saved;
    // Three loaded messages give "3 saved". Before the first load, and for an empty list, the text
    // stays empty rather than reading "0 saved".
    const QString meta = s->loaded() && !s->messages().isEmpty()
                             ? QString::number(s->messages().size()) + QStringLiteral(" saved")
                             : QString();
    // A refresh is held back while a load or any removal runs, so the two do not overlap from this
    // button.
    const bool enabled = !s->loading() && !s->anyRemoving();
    if (m_page) {
        m_refresh->setEnabled(enabled);
        m_page->setMeta(meta);
        return;
    }
    m_refresh = new RuvoHeaderButton(QStringLiteral("Refresh saved messages"), [this] { m_saved->load(); });
    m_refresh->setObjectName(QStringLiteral("saved-refresh"));
    m_refresh->setEnabled(enabled);
    // Made apart and then placed: built under a theme host that is still settling, the page
    // would get a theme change before its bar exists.
    m_page = new RuvoPage({.title = QStringLiteral("Saved"),
                           .barTitle = QStringLiteral("Saved for later"),
                           .meta = meta,
                           .actions = {m_refresh},
                           .body = m_body,
                           .embedded = m_args.embedded});
    layout()->addWidget(m_page);
    m_page->show();
}

// Channel id, label and kind are in the signature, so this remakes just the items whose open-in
// button appears, goes or reads differently.
void SavedMessagesPage::setChannels(QList<Channel> channels)
{
    m_args.channels = std::move(channels);
    rebuild();
}

// Brings the whole page in line with m_saved and may run at any time, also from inside a click on
// one of its own items. The order matters: focus and the old items are noted first, then the
// layout is emptied and refilled, then leftovers are dropped, and focus is settled last, when the
// new order is known.
void SavedMessagesPage::rebuild()
{
    rebuildChrome();
    const SavedMessages *s = m_saved;
    m_progress->setVisible(s->loading());
    m_notice->setVisible(s->error().has_value());
    // With a list already loaded the error's own text is replaced by a milder sentence, because
    // the old messages stay on screen below it. A failed first load shows the error itself.
    m_noticeText->setText(s->loaded() ? QStringLiteral("Couldn\u2019t refresh. Your saved messages are still here.")
                                      : s->error().value_or(QString()));
    // A live region: a notice that appears, or says something new, is read out.
    const QString announce = s->error() ? m_noticeText->text() : QString();
    // The exchange stores the new text even when it is empty, so the same error coming back after
    // a good load is announced again, while a rebuild with an unchanged notice stays silent.
    if (announce != std::exchange(m_announced, announce) && !announce.isEmpty())
        announceAlert(m_noticeText);
    // At most one of loading text, empty state and list shows. A first load that failed has
    // neither loaded data nor content, which leaves the notice alone; a failed refresh keeps the
    // list or the empty state beneath the notice.
    const bool firstLoading = !s->loaded() && s->loading() && !s->error();
    const bool content = s->loaded() || !s->error();
    m_loadingText->setVisible(firstLoading);
    m_emptyState->setVisible(!firstLoading && content && s->messages().isEmpty());
    m_scroll->setVisible(!firstLoading && content && !s->messages().isEmpty());

    // An item stays while its message shows as it did: its cards keep their previews, a save or a
    // playback in progress, and the keys. Only what changed is made again.
    QHash<QString, QWidget *> kept;
    // The old order is needed after m_items is refilled: it tells rules from items in the layout,
    // and gives the place of an item that went.
    QList<QWidget *> before = m_items;
    for (QWidget *item : std::as_const(m_items))
        kept.insert(item->property("signature").toString(), item);
    QWidget *focus = QApplication::focusWidget();
    // Focus counts as being in an item when it is inside the item's widgets, or when the list
    // holds it on behalf of the item whose removal was started from the keyboard.
    qsizetype focusAt = -1;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i]->isAncestorOf(focus)
            || (focus == m_scroll && before[i]->property("messageId").toString() == m_keysFrom))
            focusAt = i;
    m_items.clear();
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        // Rules are made again; items are placed again below or go.
        if (QWidget *w = item->widget(); w && !before.contains(w)) {
            w->hide();
            w->deleteLater();
        }
        // Deletes the layout's entry and not the widget, which remains a child of m_listColumn and
        // can be placed again.
        delete item;
    }
    bool first = true;
    for (const Message &m : s->messages()) {
        if (!first)
            m_listLayout->addWidget(new RuleLine(Qt::Horizontal, Token::line, m_listColumn));
        first = false;
        // take() removes the match from kept, so what is left there after the loop is exactly what
        // no message claimed.
        QWidget *item = kept.take(itemSignature(m));
        if (item)
            applyRemoving(item, m.id());
        else
            item = makeItem(m, m_listColumn);
        m_listLayout->addWidget(item);
        item->show();
        m_items.append(item);
    }
    m_listLayout->addStretch(1);
    // Later: the change may come from a button of an item, still inside its click.
    for (QWidget *gone : std::as_const(kept)) {
        gone->hide();
        gone->deleteLater();
    }
    // The keys were in an item that went (removed, or made again): they go to the item now in its
    // place, else to the list.
    if (focusAt >= 0 && !m_items.contains(before[focusAt])) {
        QWidget *next = nullptr;
        if (!m_items.isEmpty()) {
            // The same index now holds the following item. Removing index 2 of three leaves two
            // items, and min(2, 1) picks the new last one.
            QWidget *item = m_items[std::min(focusAt, m_items.size() - 1)];
            next = item->findChild<QToolButton *>(QStringLiteral("saved-remove"));
        }
        // A disabled button cannot take focus, which happens when the neighbour is being removed
        // too; the list, or the page once the list is hidden, takes it instead.
        if (!next || !next->isEnabled())
            next = m_scroll->isVisibleTo(this) ? m_scroll : static_cast<QWidget *>(this);
        next->setFocus(Qt::OtherFocusReason);
    } else if (focusAt >= 0 && focus == m_scroll && !m_saved->removing(m_keysFrom)) {
        // The removal failed: the keys go back to its button.
        if (auto *remove = before[focusAt]->findChild<QToolButton *>(QStringLiteral("saved-remove")))
            remove->setFocus(Qt::OtherFocusReason);
    }
    // Kept while the removal runs, because the rebuild that ends it still has to find the item by
    // this id.
    if (!m_saved->removing(m_keysFrom))
        m_keysFrom.clear();
    // Noted after the items were handled: applyRemoving() must see the previous build's set to
    // tell a removal that has just begun from one already dimmed.
    m_dimmed.clear();
    for (const Message &m : s->messages())
        if (m_saved->removing(m.id()))
            m_dimmed.insert(m.id());
}

// The pointer goes into m_args.channels and is good until setChannels() replaces that list, so use
// it at once and do not store it. Null means the conversation is not among them.
const Channel *SavedMessagesPage::channelOf(const Message &m) const
{
    for (const Channel &c : std::as_const(m_args.channels))
        if (c.id() == m.channelId())
            return &c;
    return nullptr;
}

// Anything makeItem() draws that can change belongs in here, or a kept item would go on showing
// the old value. The time is included as formatted text, so an item is made again when its wording
// changes, not whenever the clock moves.
QString SavedMessagesPage::itemSignature(const Message &m) const
{
    QStringList parts{m.id(), m.username(), m.body(), conversationTime(m.createdAt(), *m_args.services.clock),
                      touchLayout() ? QStringLiteral("touch") : QStringLiteral("desk")};
    if (const Channel *c = channelOf(m))
        parts << c->id() << c->label() << QString::number(c->isDm());
    for (const Attachment &a : m.attachments())
        parts << a.id();
    // The separator keeps neighbouring parts apart: without it "ab" and "c" would join to the same
    // text as "a" and "bc".
    return parts.join(QChar(0x1f));
}

// Runs for kept and for new items alike, so it has to give the same result when called repeatedly
// for one state.
void SavedMessagesPage::applyRemoving(QWidget *item, const QString &id)
{
    const bool removing = m_saved->removing(id);
    if (auto *remove = item->findChild<QToolButton *>(QStringLiteral("saved-remove"))) {
        // Pressed from the keyboard: the list holds the keys while the removal runs, and hands
        // them to the item that takes this one's place.
        if (removing && remove->hasFocus()) {
            // Focus is moved before the button is disabled; Qt would otherwise pass it on to some
            // other widget by itself, and the place in the list would be lost.
            m_keysFrom = id;
            m_scroll->setFocus(Qt::OtherFocusReason);
        }
        remove->setEnabled(!removing);
    }
    if (!removing) {
        // Qt deletes the effect it replaces, and a fade still running is the effect's child and
        // goes with it.
        item->setGraphicsEffect(nullptr);
        return;
    }
    if (item->graphicsEffect())
        return;
    auto *dim = new QGraphicsOpacityEffect(item);
    item->setGraphicsEffect(dim);
    // Dims as the removal starts; an item already dimmed stays so through rebuilds.
    const Millis ease =
        m_dimmed.contains(id) ? Millis(0) : workspaceMotionDuration(platformSettingsOf(this), Millis(120));
    // An item remade in the middle of a removal finds its id in m_dimmed and starts at 0.6
    // directly, instead of flashing to full strength and fading again.
    if (ease.count() > 0) {
        auto *fade = new QPropertyAnimation(dim, "opacity", dim);
        fade->setDuration(int(ease.count()));
        fade->setStartValue(1.0);
        fade->setEndValue(0.6);
        fade->setEasingCurve(ruvoCurve());
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        dim->setOpacity(0.6);
    }
}

QWidget *SavedMessagesPage::makeItem(const Message &m, QWidget *parent)
{
    const bool touch = touchLayout();
    auto *item = new QWidget(parent);
    item->setObjectName(QStringLiteral("saved-item"));
    item->setProperty("messageId", m.id());
    // rebuild() looks this up to decide whether the widget can stay; "messageId" beside it serves
    // to find the item that gave its focus to the list.
    item->setProperty("signature", itemSignature(m));
    auto *row = new QHBoxLayout(item);
    const int vertical = touch ? 14 : 12;
    row->setContentsMargins(8, vertical, 8, vertical);
    row->setSpacing(12);
    // The author's name gives two initials, as in every other list.
    auto *tile = userAvatar(m.username(), touch ? 36 : 28, m_args.api ? ApiPhotoSource::of(m_args.api) : nullptr,
                            m_args.api ? std::optional(m_args.api->nameOf(m.username())) : std::nullopt, item);
    row->addWidget(tile, 0, Qt::AlignTop);

    auto *content = new QVBoxLayout;
    content->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(0);
    const QString author = m_args.api ? m_args.api->nameOf(m.username()) : m.username();
    head->addWidget(textIn(author, TextRole::rowTitle, Token::ink, item));
    head->addSpacing(8);
    head->addWidget(
        textIn(conversationTime(m.createdAt(), *m_args.services.clock), TextRole::meta, Token::inkMuted, item));
    head->addStretch(1);
    content->addLayout(head);
    if (!m.body().isEmpty()) {
        auto *body = textIn(m.body(), TextRole::body, Token::ink, item);
        body->setObjectName(QStringLiteral("saved-body"));
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        content->addWidget(body);
    }
    if (!m.attachments().isEmpty()) {
        auto *files = new MessageAttachments(m_args.api, m_args.services, m.attachments(), item);
        files->setObjectName(QStringLiteral("saved-attachments"));
        content->addWidget(files);
    }
    if (const Channel *channel = channelOf(m)) {
        const QString label = channel->isDm() ? channel->label() : QStringLiteral("#") + channel->label();
        auto *openIn = new QPushButton(QStringLiteral("Open in ") + label, item);
        openIn->setObjectName(QStringLiteral("saved-open"));
        setButtonKind(openIn, ButtonKind::text);
        openIn->setIcon(ruvoGlyphIcon(RuvoGlyph::openInNew, tokensOf(this).ink));
        openIn->setMinimumHeight(touch ? 44 : 28);
        // The message is captured by value, since the item can outlive the list entry it was made
        // from when a refresh brings an equal one.
        connect(openIn, &QPushButton::clicked, this, [this, m] { open(m); });
        content->addWidget(openIn, 0, Qt::AlignLeft);
    }
    row->addLayout(content, 1);

    auto *remove = new QToolButton(item);
    remove->setObjectName(QStringLiteral("saved-remove"));
    remove->setToolTip(QStringLiteral("Remove saved message"));
    remove->setAccessibleName(remove->toolTip());
    remove->setAutoRaise(true);
    remove->setIcon(ruvoGlyphIcon(RuvoGlyph::saved, tokensOf(this).inkMuted, true));
    const QString id = m.id();
    connect(remove, &QToolButton::clicked, this, [this, id] { m_saved->remove(id); });
    row->addWidget(remove, 0, Qt::AlignTop);
    applyRemoving(item, id);
    return item;
}

void SavedMessagesPage::open(const Message &message)
{
    const Channel *channel = nullptr;
    for (const Channel &c : std::as_const(m_args.channels))
        if (c.id() == message.channelId())
            channel = &c;
    if (!channel)
        return;
    // Copies the channel and the message, so the queued call does not depend on lists that may
    // have changed by then.
    const WorkspaceSearchResult result{*channel, message};
    // After the click: closing a pushed page deletes it, button included. The page closes first,
    // then the conversation opens.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            // Copied out before close(), which may delete this page and m_args with it; after that
            // line the lambda uses nothing but its own copies.
            auto onOpen = m_args.onOpen;
            if (!m_args.embedded)
                if (Route *route = Route::of(this); route && !route->isFinished())
                    route->close();
            if (onOpen)
                onOpen(result);
        },
        Qt::QueuedConnection);
}

// Asks for visibility relative to the page, so the answer is right even while the page itself is
// not on screen.
QStringList SavedMessagesPage::shown() const
{
    QStringList out;
    if (m_notice->isVisibleTo(this))
        out << QStringLiteral("notice:") + m_noticeText->text();
    if (m_loadingText->isVisibleTo(this))
        out << QStringLiteral("text:") + m_loadingText->text();
    if (m_emptyState->isVisibleTo(this))
        out << QStringLiteral("text:Keep the good stuff close.");
    if (m_scroll->isVisibleTo(this))
        for (const Message &m : m_saved->messages())
            out << QStringLiteral("item:") + m.body();
    return out;
}

} // namespace ruvo

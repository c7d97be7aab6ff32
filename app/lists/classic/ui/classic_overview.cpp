/*
 * Lays out a scrolling home page with a welcome card, an introduction card and a column of
 * conversation cards. build() makes the widgets for one width class, text size and theme and
 * leaves their texts blank; fill() then writes the stored arguments into them. Nothing is built
 * until setArgs() has supplied the arguments. After that, a theme change or a resize across the
 * width limit runs both steps again from the stored copy. fill() matches cards by conversation id,
 * and the click handlers look up their callback in m_args at the moment of the click.
 */
#include "lists/classic/ui/classic_overview.h"

#include "base/clock.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/text_label.h"
#include "lists/classic/classic_lists.h"
#include "lists/classic/ui/classic_icons.h"
#include "lists/classic/ui/classic_tile.h"
#include "kit/ui/focus_path.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ruvo {

namespace {

QLabel *wrappingLabel(const QString &text, QFont font, Token colour, QWidget *parent)
{
    return textLabel(text, font, colour, parent);
}

// An icon on a small soft surface of its own, padded around it.
class IconBox : public QWidget {
public:
    IconBox(ClassicIcon icon, int size, int padding, Token colour, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_size(size), m_padding(padding), m_colour(colour)
    {
        // Padding counts on both sides: the welcome card's 21 px icon with 11 px padding gives a
        // 43 px square.
        setFixedSize(size + 2 * padding, size + 2 * padding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        softSurfaceDecoration(t).paint(p, QRectF(rect()));
        paintClassicIcon(p, QRectF(m_padding, m_padding, m_size, m_size), m_icon, t.colour(m_colour));
    }

private:
    ClassicIcon m_icon;
    int m_size, m_padding;
    // A token, not a finished colour, so every paint resolves it against the theme then in force
    // and no rebuild is needed for this box.
    Token m_colour;
};

// The welcome card's soft surface, faintly tinted towards the accent colour.
class TintedCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        softSurfaceDecoration(t, lerpColor(t.surface, t.accent, 0.025)).paint(p, QRectF(rect()));
    }
};

// The card always gets a QVBoxLayout, which build() relies on when it casts layout() back. Spacing
// is zero because build() places each gap itself with addSpacing().
QFrame *softCard(QWidget *parent, int padding, bool tinted = false)
{
    QFrame *card = tinted ? new TintedCard(parent) : new QFrame(parent);
    // TintedCard paints its own ground in paintEvent(), so only the plain frame is given a
    // surface.
    if (!tinted)
        setSurface(card, Surface::soft);
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(padding, padding, padding, padding);
    l->setSpacing(0);
    return card;
}

// The icon is a pixmap painted once, in the colours and pixel ratio the parent has now. The parent
// must therefore already sit in the window, and event() has to rebuild the page when the theme's
// colours change.
QPushButton *button(const QString &text, ClassicIcon icon, ButtonKind kind, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    setButtonKind(b, kind);
    QPixmap pm(QSize(20, 20) * parent->devicePixelRatioF());
    // At a ratio of 2 the pixmap holds 40 by 40 device pixels but is still painted in 20 by 20
    // coordinates, so the 18 px icon keeps a 1 px margin.
    pm.setDevicePixelRatio(parent->devicePixelRatioF());
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter p(&pm);
        const RuvoTokens &t = RuvoContext::of(parent).ruvo();
        paintClassicIcon(p, QRectF(1, 1, 18, 18), icon, kind == ButtonKind::filled ? t.onAccent : t.accent);
    }
    b->setIcon(QIcon(pm));
    return b;
}

} // namespace

// Makes only the empty scroll area. m_content stays null until the first setArgs(), and event()
// and resizeEvent() test it to know whether there is a page to redo.
ClassicOverview::ClassicOverview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("classic-overview"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    l->addWidget(m_scroll);
}

// args.clock must be set and stay valid afterwards, because fill() dereferences it again on later
// theme changes and resizes.
void ClassicOverview::setArgs(ClassicOverviewArgs args)
{
    m_args = std::move(args);
    // The limit is strict: 579 px is narrow, 580 px is not.
    const bool narrow = width() < 580;
    const bool large = classicLargeText();
    if (!m_content || narrow != m_narrow || large != m_large) {
        m_narrow = narrow;
        m_large = large;
        build();
    }
    fill();
}

bool ClassicOverview::event(QEvent *e)
{
    const bool handled = QWidget::event(e);
    // The buttons' icons are drawn in the theme's colours when made.
    if (isThemeChange(e) && m_content && RuvoContext::of(this).ruvo() != m_builtWith) {
        // build() deletes the old content together with its cards and leaves blank labels, so
        // fill() has to follow each time.
        build();
        fill();
    }
    return handled;
}

void ClassicOverview::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const bool narrow = width() < 580;
    // Going from 700 to 600 px changes nothing here; going from 600 to 570 px rebuilds. Before the
    // first setArgs() m_narrow is left alone, as setArgs() measures the width itself.
    if (narrow != m_narrow && m_content) {
        m_narrow = narrow;
        build();
        fill();
    }
}

QString ClassicOverview::greetingText() const { return m_greeting ? m_greeting->text() : QString(); }
QString ClassicOverview::summaryText() const { return m_summary ? m_summary->text() : QString(); }
QString ClassicOverview::headingText() const { return m_heading ? m_heading->text() : QString(); }

// In the order shown. The pointers hold only until the next fill or build, either of which may
// remove cards.
QList<ClassicConversationTile *> ClassicOverview::tiles() const { return m_tiles; }

void ClassicOverview::build()
{
    const bool large = m_large;
    const int pad = m_narrow ? 20 : 32;
    m_builtWith = RuvoContext::of(this).ruvo();

    // Made anew only for another width class or text size; a control that held the keys gives
    // them to its successor, once that shows.
    const FocusPath focused = FocusPath::of(m_scroll->widget());
    // The keys wait on the scroll area while the old content is deleted. The queued step at the
    // end takes this as the sign that nobody has moved them since.
    if (!focused.isEmpty())
        m_scroll->setFocus(Qt::OtherFocusReason);
    // The new content joins the window first, so its controls take the window's theme.
    delete m_scroll->takeWidget();
    // The cards were children of the content just deleted. fill() would otherwise try to reuse
    // dangling pointers.
    m_tiles.clear();
    auto *outer = new QWidget;
    m_scroll->setWidget(outer);
    auto *outerRow = new QHBoxLayout(outer);
    outerRow->setContentsMargins(pad, pad, pad, pad);
    m_content = new QWidget(outer);
    // The outer widget fills the viewport and holds the padding, while this one stops growing at
    // 960 px. A 1200 px viewport with 32 px padding offers 1136 px, of which 960 are used.
    m_content->setMaximumWidth(960);
    outerRow->addWidget(m_content);
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The welcome card.
    QFrame *welcome = softCard(m_content, m_narrow ? 22 : 32, true);
    welcome->setObjectName(QStringLiteral("classic-welcome"));
    auto *wl = static_cast<QVBoxLayout *>(welcome->layout());
    auto *tag = new QHBoxLayout;
    tag->setSpacing(12);
    tag->addWidget(new IconBox(ClassicIcon::wave, 21, 11, Token::accent, welcome));
    tag->addWidget(wrappingLabel(QStringLiteral("YOUR WORKSPACE"), sizedFont(10, 600, 1.6), Token::accent, welcome));
    tag->addStretch(1);
    wl->addLayout(tag);
    wl->addSpacing(26);
    m_greeting = wrappingLabel(QString(), sizedFont(m_narrow ? 30 : 40, 600, -1.2), Token::ink, welcome);
    m_greeting->setObjectName(QStringLiteral("classic-greeting"));
    markHeading(m_greeting);
    wl->addWidget(m_greeting);
    wl->addSpacing(14);
    m_summary = wrappingLabel(QString(), sizedFont(15, 400), Token::inkMuted, welcome);
    m_summary->setObjectName(QStringLiteral("classic-summary"));
    wl->addWidget(m_summary);
    wl->addSpacing(26);
    auto *newConversation = button(QStringLiteral("New conversation"), ClassicIcon::edit, ButtonKind::filled, welcome);
    newConversation->setObjectName(QStringLiteral("classic-new-conversation"));
    // A callback may be left unset; the click then does nothing.
    connect(newConversation, &QPushButton::clicked, this, [this] {
        if (m_args.onNewMessage)
            m_args.onNewMessage();
    });
    auto *createChannel = new QPushButton(QStringLiteral("Create a channel"), welcome);
    setButtonKind(createChannel, ButtonKind::outlined);
    createChannel->setIcon(ruvoGlyphIcon(RuvoGlyph::plus, RuvoContext::of(welcome).ruvo().accent));
    createChannel->setIconSize(QSize(20, 20));
    createChannel->setObjectName(QStringLiteral("classic-create-channel"));
    connect(createChannel, &QPushButton::clicked, this, [this] {
        if (m_args.onCreateChannel)
            m_args.onCreateChannel();
    });
    // Narrow pages and large text both stack the buttons. The casts give the two branches of the
    // conditional one common type.
    QBoxLayout *buttons =
        m_narrow || large ? static_cast<QBoxLayout *>(new QVBoxLayout) : static_cast<QBoxLayout *>(new QHBoxLayout);
    buttons->setSpacing(m_narrow || large ? 10 : 12);
    buttons->addWidget(newConversation);
    buttons->addWidget(createChannel);
    // Keeps a row of buttons at the left; stacked buttons take the full width and need no stretch.
    if (!(m_narrow || large))
        buttons->addStretch(1);
    wl->addLayout(buttons);
    col->addWidget(welcome);
    col->addSpacing(24);

    // The introduction card.
    QFrame *intro = softCard(m_content, m_narrow ? 20 : 24);
    auto *il = static_cast<QVBoxLayout *>(intro->layout());
    il->addWidget(
        wrappingLabel(QStringLiteral("Your people. One place."), sizedFont(19, 600, -0.3), Token::ink, intro));
    il->addSpacing(8);
    il->addWidget(wrappingLabel(QStringLiteral("A channel for every project. A conversation for every idea. A call "
                                               "whenever typing isn’t enough."),
                                sizedFont(14, 400), Token::inkMuted, intro));
    il->addSpacing(14);
    auto *links = new QHBoxLayout;
    links->setSpacing(12);
    auto *guide = button(QStringLiteral("Explore Ruvo"), ClassicIcon::compass, ButtonKind::text, intro);
    connect(guide, &QPushButton::clicked, this, [this] {
        if (m_args.onOpenGuide)
            m_args.onOpenGuide();
    });
    guide->setObjectName(QStringLiteral("classic-explore"));
    auto *account = new QPushButton(QStringLiteral("Set up your account"), intro);
    account->setObjectName(QStringLiteral("classic-set-up-account"));
    setButtonKind(account, ButtonKind::text);
    account->setIcon(ruvoGlyphIcon(RuvoGlyph::bell, RuvoContext::of(this).ruvo().accent));
    connect(account, &QPushButton::clicked, this, [this] {
        if (m_args.onOpenAccount)
            m_args.onOpenAccount();
    });
    links->addWidget(guide);
    links->addWidget(account);
    // fill() starts the tab order of the cards from here, so this must stay the last control
    // before them.
    m_lastLink = account;
    links->addStretch(1);
    il->addLayout(links);
    col->addWidget(intro);
    col->addSpacing(32);

    // The conversations to pick up, one below the other.
    m_heading = wrappingLabel(QString(), sizedFont(18, 600, -0.3), Token::ink, m_content);
    m_heading->setObjectName(QStringLiteral("classic-overview-heading"));
    m_heading->setContentsMargins(4, 0, 4, 0);
    markHeading(m_heading);
    col->addWidget(m_heading);
    col->addSpacing(12);
    m_none = wrappingLabel(QStringLiteral("Your conversations will appear here."), sizedFont(14, 400), Token::inkMuted,
                           m_content);
    m_none->setObjectName(QStringLiteral("classic-overview-none"));
    m_none->setContentsMargins(4, 20, 4, 20);
    col->addWidget(m_none);
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(0); // each card keeps 2 by 4 px around itself
    col->addLayout(m_cards);
    col->addSpacing(24);
    auto *hint = wrappingLabel(QStringLiteral("Use Command + K or Ctrl + K to find people, channels and messages."),
                               sizedFont(12, 400), Token::inkMuted, m_content);
    hint->setContentsMargins(4, 0, 4, 0);
    col->addWidget(hint);
    col->addStretch(1);
    // Queued so that it runs once fill() is done and the new controls show. With this page as its
    // context, the call is dropped if the page is destroyed first.
    if (!focused.isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this, focused] {
                // If the keys have gone elsewhere in the meantime, they are not pulled back.
                if (m_scroll->hasFocus())
                    focused.restore(m_scroll->widget());
            },
            Qt::QueuedConnection);
}

// Needs the widgets that build() makes. It can run any number of times on the same page.
void ClassicOverview::fill()
{
    const Clock &clock = *m_args.clock;
    m_greeting->setText(classicGreeting(clock.nowLocal().time()) + QStringLiteral(", ") + classicGreetingName(m_args.me)
                        + QLatin1Char('.'));
    // Counts conversations, not messages: unread counts of 3, 0 and 5 give 2. The whole list is
    // counted, not just the conversations picked for the cards.
    qsizetype unread = 0;
    for (const Channel &c : m_args.channels)
        if (c.unread() > 0)
            ++unread;
    m_summary->setText(classicSummary(unread));
    m_heading->setText(unread ? QStringLiteral("Needs your attention") : QStringLiteral("Pick up a conversation"));
    m_none->setVisible(m_args.channels.isEmpty());

    // A conversation's card stays the same card while it is listed (its press, hover and keys
    // with it); only its content changes.
    QHash<QString, ClassicConversationTile *> old;
    // Every card starts out as a candidate to leave. The loop below takes out those still picked,
    // and what remains in the map is removed at the end.
    for (ClassicConversationTile *tile : std::as_const(m_tiles))
        old.insert(tile->channel().id(), tile);
    m_tiles.clear();
    // The layout is emptied so that the cards can be added again in their new order.
    while (m_cards->count() > 0)
        delete m_cards->takeAt(0); // the layout item; the card stays
    const std::optional<QString> myName = m_args.me ? std::optional<QString>(m_args.me->username()) : std::nullopt;
    for (const Channel &c : classicOverviewPicks(m_args.channels)) {
        const bool online = c.peer() && m_args.onlineIds.contains(c.peer()->id());
        // take() gives null for an id that had no card, which leads to the branch that makes one.
        ClassicConversationTile *tile = old.take(c.id());
        if (tile) {
            tile->setState(c, false, online, myName);
        } else {
            tile = new ClassicConversationTile(c, {}, false, online, false, myName, m_args.clock, m_content);
            // Connected once per card, so it asks the card for its channel at the click; a
            // captured copy would go stale after setState().
            connect(tile->surface(), &QAbstractButton::clicked, this, [this, tile] {
                if (m_args.onOpenConversation)
                    m_args.onOpenConversation(tile->channel());
            });
            // A child added to a parent that is already visible stays hidden until it is shown.
            tile->show();
        }
        m_cards->addWidget(tile);
        // The keys visit the cards in the order they stand, whenever each was made.
        QWidget::setTabOrder(m_tiles.isEmpty() ? m_lastLink : m_tiles.last()->surface(), tile->surface());
        // Appended only after the tab order is set, as last() must still be the previous card
        // there. For cards A and B the order is last link, A, B.
        m_tiles << tile;
    }
    // A card that goes hands the keys to the page.
    for (ClassicConversationTile *gone : std::as_const(old)) {
        // Checked before hide(), which would pass the focus to the next widget in the tab order.
        if (gone->isAncestorOf(QApplication::focusWidget()))
            m_scroll->setFocus(Qt::OtherFocusReason);
        gone->hide();
        // Deletion is deferred because this may run inside the card's own click, when opening a
        // conversation leads to new arguments.
        gone->deleteLater();
    }
}

} // namespace ruvo

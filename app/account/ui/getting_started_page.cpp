/*
 * Builds a scrolling guide page whose middle column is replaced whenever the reader picks another
 * topic. The constructor lays out the fixed parts once, records where the step column sits in the
 * layout, and hands later changes to showTopic, which asks makeSteps for a new column and discards
 * the old one. A topic is a number from 0 to 2, and that number ties together the chips, their
 * glyphs, the texts from stepsOf and the icons from stepGlyphs. The layout flag in the arguments
 * selects wording and decides whether the card about moved items appears; it is read while widgets
 * are built, so a page keeps the layout it was created with.
 */
#include "account/ui/getting_started_page.h"

#include "account/account_rules.h"
#include "account/ui/account_form_fields.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_label.h"
#include "platform/ui/clipboard.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// Both arrays are indexed by topic number, so their order must agree with the cases in stepsOf and
// stepGlyphs. A further topic also needs the chip loop's bound and the range check in showTopic
// raised.
constexpr RuvoGlyph kTopicGlyphs[] = {RuvoGlyph::chats, RuvoGlyph::call, RuvoGlyph::filter};
const QString kTopicLabels[] = {QStringLiteral("Chat"), QStringLiteral("Calls"), QStringLiteral("Account & alerts")};

// A box in the surface colour with a hairline border and rounded corners.
class GuideCard : public QFrame {
public:
    explicit GuideCard(const QString &name, QWidget *parent = nullptr) : QFrame(parent)
    {
        setObjectName(name);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(16, 14, 16, 16);
        col->setSpacing(8);
    }
    // The cast holds because the constructor installs a QVBoxLayout as the card's own layout.
    // Giving a card another kind of layout would make it invalid.
    QVBoxLayout *column() const { return static_cast<QVBoxLayout *>(layout()); }

protected:
    // QFrame's own painting is not called, so the box drawn here is the whole frame. The colours
    // are looked up on each paint, which is why the card, unlike a step's tile, stores nothing
    // that a theme change would make stale.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        paintOutlinedBox(p, QRectF(rect()), t.line, t.surface, 12);
    }
};

// One numbered step: a tile with the icon and number, then the title and body; a hairline below.
class GuideStep : public QWidget {
public:
    GuideStep(const GettingStartedPage::Step &step, RuvoGlyph glyph, QWidget *parent) : QWidget(parent), m_glyph(glyph)
    {
        setObjectName(QStringLiteral("guideStep"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 14, 0, 14);
        row->setSpacing(14);
        auto *marks = new QVBoxLayout;
        marks->setSpacing(4);
        m_tile = pictureLabel(this);
        m_tile->setFixedSize(32, 32);
        m_tile->setAlignment(Qt::AlignCenter);
        // The tile's ground is the palette's Window colour, which Qt paints for a child widget
        // only when auto-fill is on. Without this the colour set in paintTile would not show.
        m_tile->setAutoFillBackground(true);
        m_tile->setAccessibleName(QString());
        paintTile();
        marks->addWidget(m_tile, 0, Qt::AlignHCenter);
        marks->addWidget(textLabel(step.number, TextRole::meta, Token::inkMuted, this), 0, Qt::AlignHCenter);
        // The stretch takes up the spare height, so the tile and number stay level with the title
        // when a long body wraps over many lines.
        marks->addStretch(1);
        row->addLayout(marks);
        auto *text = new QVBoxLayout;
        text->setSpacing(4);
        QLabel *title = textLabel(step.title, TextRole::paneTitle, Token::ink, this, QStringLiteral("guideStepTitle"),
                                  LabelKind::heading);
        title->setWordWrap(true);
        text->addWidget(title);
        QLabel *body = textLabel(step.body, TextRole::preview, Token::inkMuted, this, QStringLiteral("guideStepBody"));
        body->setWordWrap(true);
        text->addWidget(body);
        row->addLayout(text, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The line fills the last pixel row of the widget; for a height of 80 that is y = 79. The
        // 14 pixel bottom margin of the row keeps the text clear of it.
        p.fillRect(QRect(0, height() - 1, width(), 1), RuvoContext::of(this).ruvo().line);
    }
    bool event(QEvent *e) override
    {
        // The pixmap and palette are fixed values made from the theme's colours, so they have to
        // be made again when the theme changes. The pointer is null until the constructor has
        // created the tile, hence the check. The event still goes on to QWidget, which does its
        // own handling.
        if (isThemeChange(e) && m_tile)
            paintTile();
        return QWidget::event(e);
    }

private:
    // The tile's ground and icon, in the theme in force now.
    void paintTile()
    {
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        m_tile->setPixmap(ruvoGlyphIcon(m_glyph, t.inkMuted).pixmap(18, 18));
        QPalette pal = m_tile->palette();
        pal.setColor(QPalette::Window, t.fillSubtle);
        m_tile->setPalette(pal);
    }

    RuvoGlyph m_glyph;
    QLabel *m_tile = nullptr;
};

// The icons match the steps of stepsOf by position: five for topic 0 and three for the others.
// Inserting or moving a step there means doing the same here, or the later steps get the wrong
// icon. Any number other than 0 or 1 gives the list of topic 2, as in stepsOf.
QList<RuvoGlyph> stepGlyphs(int topic)
{
    switch (topic) {
    case 0:
        return {RuvoGlyph::chats, RuvoGlyph::reply, RuvoGlyph::search, RuvoGlyph::attach, RuvoGlyph::cloudOff};
    case 1:
        return {RuvoGlyph::call, RuvoGlyph::mic, RuvoGlyph::openInNew};
    default:
        return {RuvoGlyph::person, RuvoGlyph::lock, RuvoGlyph::moon};
    }
}

} // namespace

// The classic flag changes phrases inside some steps but never their number or order, so one icon
// list serves both layouts; topic 1 reads the same in either. The step numbers are written out
// rather than counted, so inserting a step means renumbering those after it. Any topic other than
// 0 or 1 falls to the account steps.
QList<GettingStartedPage::Step> GettingStartedPage::stepsOf(int topic, bool classic)
{
    switch (topic) {
    case 0:
        return {
            {QStringLiteral("01"), QStringLiteral("Give each conversation a home"),
             QStringLiteral(
                 "Channels are shared spaces for a team or topic. Open a channel from your conversations, or "
                 "choose ")
                 + (classic ? QStringLiteral("Create a channel") : QStringLiteral("Create channel"))
                 + QStringLiteral(
                     " in the workspace menu. Use New message for a private conversation with a teammate.")},
            {QStringLiteral("02"), QStringLiteral("Keep the details together"),
             QStringLiteral(
                 "Reply in a thread to keep a discussion attached to its message. Add an emoji reaction for a "
                 "quick acknowledgement. Your own messages can be edited or deleted from their action menu.")},
            {QStringLiteral("03"), QStringLiteral("Find your way back"),
             QStringLiteral("Use the search icon to find channels and messages. Unread counts in the sidebar help you "
                            "spot conversations you have missed.")},
            {QStringLiteral("04"), QStringLiteral("Bring the context with you"),
             QStringLiteral("Use the paperclip (Attach files or images) beside your message to choose files or images. "
                            "Share up to 5 files, 100 MB each, in a conversation or thread. Images open in a zoomable "
                            "preview. PDFs, documents and videos open with a tap in your device’s viewer. Use the "
                            "download arrow to save a file. Only people who can access the conversation can download "
                            "its files.")},
            {QStringLiteral("05"), QStringLiteral("Keep going through a connection drop"),
             QStringLiteral(
                 "Press Send while offline and Ruvo keeps your message in this device’s Outbox. Queued sends "
                 "survive restarting the app and retry when Ruvo is open and connected. Files must finish "
                 "uploading before they can join the queue. A fresh sign-in and new file uploads need a "
                 "connection. Drafts save on this device for recovery after restarting; they do not sync "
                 "between devices. Wait for “Draft saved on this device” before closing Ruvo. If the "
                 "composer reports a save error, keep Ruvo open and copy your text before closing.")},
        };
    case 1:
        return {
            {QStringLiteral("01"), QStringLiteral("Start with a conversation"),
             QStringLiteral("Open a channel or direct message, then tap the call icon. People in that conversation can "
                            "join the same call. Use headphones when testing with two devices in the same room.")},
            {QStringLiteral("02"), QStringLiteral("You control your microphone and camera"),
             QStringLiteral("Allow microphone access to talk and camera access to use video. Use the controls at the "
                            "bottom of a call to mute, change video, or leave. If access was blocked, allow Ruvo’s "
                            "microphone or camera in your device or browser settings.")},
            {QStringLiteral("03"), QStringLiteral("Share only what you mean to"),
             QStringLiteral("Choose the screen-share control and review your device’s sharing prompt. Close private "
                            "windows before sharing. Use Stop sharing as soon as you finish. Availability depends on "
                            "your device and browser.")},
        };
    default:
        return {
            {QStringLiteral("01"), QStringLiteral("Make your account recognisable"),
             classic
                 ? QStringLiteral("Open Account & security from your profile. Set a display name your teammates "
                                  "will recognise. Your username stays the same for signing in.")
                 : QStringLiteral("Open You: your name at the bottom of the sidebar, or the You tab on a phone. Set "
                                  "a display name your teammates will recognise. Your username stays the same for "
                                  "signing in.")},
            {QStringLiteral("02"), QStringLiteral("Keep your access to yourself"),
             QStringLiteral("Choose a unique password of at least 12 characters. ")
                 + (classic ? QStringLiteral("Account & security lets you change it or sign out existing devices. ")
                            : QStringLiteral("In You → Security you can change it or sign out other devices. "))
                 + QStringLiteral("Keep workspace invite codes private; they grant access to new accounts.")},
            {QStringLiteral("03"), QStringLiteral("Make room for quiet"),
             QStringLiteral("Open ") + (classic ? QStringLiteral("Account & security") : QStringLiteral("You"))
                 + QStringLiteral(
                     " → Quiet hours. Choose your time zone, days, and hours, or pause alerts for a while. "
                     "Your preference follows your account across devices. Ruvo silences its "
                     "incoming-call prompts and message alerts; your conversations remain available.")},
        };
    }
}

GettingStartedPage::GettingStartedPage(Args args, QWidget *parent) : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("gettingStartedPage"));
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    // The width is read once, during construction, so resizing the window later does not change
    // these margins. At 599 the sides get 0 and the top 16; at 600 they get 8 and 24. A width of 0
    // counts as not compact.
    const bool compact = window()->width() > 0 && window()->width() < 600;
    m_column->setContentsMargins(compact ? 0 : 8, compact ? 16 : 24, compact ? 0 : 8, 24);
    m_column->setSpacing(16);

    QLabel *title = textLabel(QStringLiteral("Good conversations start here."), TextRole::screenTitle, Token::ink,
                              content, QStringLiteral("guideTitle"), LabelKind::heading);
    title->setWordWrap(true);
    m_column->addWidget(title);
    QLabel *intro = textLabel(QStringLiteral("A quick guide to your workspace, your calls, and your account."),
                              TextRole::preview, Token::inkMuted, content);
    intro->setWordWrap(true);
    m_column->addWidget(intro);

    auto *address = new QHBoxLayout;
    address->setSpacing(8);
    address->addWidget(textLabel(workspaceHostOf(m_args.workspaceUrl), TextRole::rowTitle, Token::ink, content,
                                 QStringLiteral("guideHost")));
    auto *copy = new QPushButton(QStringLiteral("Copy address"), content);
    copy->setObjectName(QStringLiteral("guideCopyAddress"));
    setButtonKind(copy, ButtonKind::text);
    setGlyphIcon(copy, RuvoGlyph::copy, Token::accent);
    const QString url = m_args.workspaceUrl;
    // The label shows the result of workspaceHostOf, while the button copies the whole URL as it
    // was given. The notice appears only when the clipboard reports success, so a missing
    // clipboard or a failed copy stays silent. The page keeps a plain pointer and uses it at click
    // time, so the clipboard has to outlive the page.
    connect(copy, &QPushButton::clicked, this, [this, url] {
        if (m_args.clipboard && m_args.clipboard->setText(url))
            accountNotice(this, QStringLiteral("Workspace address copied"));
    });
    address->addWidget(copy);
    address->addStretch(1);
    m_column->addLayout(address);

    if (!m_args.classicLayout) {
        auto *moved = new GuideCard(QStringLiteral("guideWhatMoved"), content);
        moved->column()->addWidget(
            textLabel(QStringLiteral("What moved"), TextRole::paneTitle, Token::ink, moved, {}, LabelKind::heading));
        const std::pair<QString, QString> lines[] = {
            {QStringLiteral("Inbox"),
             QStringLiteral("gathers your plan for today, direct messages and what is new since you were here.")},
            {QStringLiteral("Chats"),
             QStringLiteral("lists every channel and direct message: in the sidebar, or the Chats tab on a phone.")},
            {QStringLiteral("You"),
             QStringLiteral("holds your profile, alerts, quiet hours, appearance and security: your name at the bottom "
                            "of the sidebar, or the You tab on a phone.")},
        };
        for (const auto &[name, text] : lines) {
            QLabel *line = textLabel(QString(), TextRole::preview, Token::inkMuted, moved);
            // The label must read its text as markup for the span to make the name semi-bold. For
            // the same reason both parts are escaped first, so a "<" or "&" in the wording appears
            // as typed instead of being parsed.
            line->setTextFormat(Qt::RichText);
            line->setText(QStringLiteral("<span style=\"font-weight:600\">%1</span> %2")
                              .arg(name.toHtmlEscaped(), text.toHtmlEscaped()));
            line->setWordWrap(true);
            moved->column()->addWidget(line);
        }
        QLabel *prefer =
            textLabel(QStringLiteral("Prefer the previous layout? Open You → Appearance → Layout and choose Classic."),
                      TextRole::preview, Token::inkMuted, moved);
        prefer->setWordWrap(true);
        moved->column()->addWidget(prefer);
        m_column->addWidget(moved);
    }

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // A QButtonGroup is exclusive by default, so checking one chip unchecks the others and no code
    // here has to clear the previous one.
    auto *group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        // "&" would otherwise mark a shortcut letter.
        auto *chip = new QPushButton(QString(kTopicLabels[i]).replace(u'&', QStringLiteral("&&")), content);
        // The accessible name takes the label without the doubled ampersand: the third chip's text
        // is stored as "Account && alerts" and drawn with one "&", while assistive technology is
        // given "Account & alerts" directly.
        chip->setAccessibleName(kTopicLabels[i]);
        chip->setObjectName(QStringLiteral("guideTopic%1").arg(i));
        chip->setCheckable(true);
        chip->setChecked(i == 0);
        setButtonKind(chip, ButtonKind::chip);
        setGlyphIcon(chip, kTopicGlyphs[i], Token::inkMuted);
        group->addButton(chip, i);
        chips->addWidget(chip);
        m_chips << chip;
        // The signal is clicked, not toggled: setChecked does not emit clicked, so showTopic can
        // check a chip itself without being called again through this connection.
        connect(chip, &QPushButton::clicked, this, [this, i] { showTopic(i); });
    }
    chips->addStretch(1);
    m_column->addLayout(chips);

    // Topic 0 here agrees with the chip checked in the loop and with the initial value of m_topic.
    // All three must name the same topic, or showTopic would return early for a topic that is not
    // on display.
    m_steps = makeSteps(0);
    m_column->addWidget(m_steps);
    // The position is looked up because it depends on the layout: the title, introduction, address
    // row and chips come before it, giving 4 in the classic layout, and the extra card makes it 5
    // otherwise. Widgets inserted above the steps after this point would make the stored index
    // wrong.
    m_stepsIndex = m_column->indexOf(m_steps);

    QLabel *closing = textLabel(m_args.classicLayout
                                    ? QStringLiteral("You can reopen this guide any time from Account & security.")
                                    : QStringLiteral("You can reopen this guide any time from You → Getting started."),
                                TextRole::meta, Token::inkMuted, content, QStringLiteral("guideClosing"));
    closing->setAlignment(Qt::AlignHCenter);
    closing->setWordWrap(true);
    m_column->addWidget(closing);
    m_column->addStretch(1);

    auto *column = new PageColumn(content, 640);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("guideScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area sizes its content to the viewport, so the wrapping labels reflow to the
    // available width.
    scroll->setWidgetResizable(true);
    scroll->setWidget(column);
    RuvoPage::Args page;
    page.title = QStringLiteral("Getting started");
    page.body = scroll;
    page.embedded = false;
    m_page = new RuvoPage(std::move(page), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);
}

// Returns a column without a parent; the caller has to put it into the page's layout, which adopts
// it. Everything made here is a child of that column, so deleting the column also removes its
// steps, the card and the button's connection.
QWidget *GettingStartedPage::makeSteps(int topic)
{
    auto *steps = new QWidget;
    steps->setObjectName(QStringLiteral("guideSteps%1").arg(topic));
    auto *col = new QVBoxLayout(steps);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const QList<Step> list = stepsOf(topic, m_args.classicLayout);
    const QList<RuvoGlyph> glyphs = stepGlyphs(topic);
    // Asking for the icon with a fallback means a step beyond the end of the icon list gets the
    // info glyph instead of an out-of-range access. A fourth step in topic 1, for example, would
    // have i = 3 against three icons.
    for (qsizetype i = 0; i < list.size(); ++i)
        col->addWidget(new GuideStep(list[i], glyphs.value(i, RuvoGlyph::info), steps));
    // The notification card follows the steps of topics 1 and 2; the chat topic has none.
    if (topic != 0) {
        auto *card = new GuideCard(QStringLiteral("guideNotifications"), steps);
        card->column()->addWidget(textLabel(QStringLiteral("Be ready for the next call"), TextRole::paneTitle,
                                            Token::ink, card, {}, LabelKind::heading));
        QLabel *text = textLabel(
            QStringLiteral("Allow notifications in Windows Settings → System → Notifications → Ruvo. Call and message "
                           "alerts work while Ruvo is running and connected. Closing the window keeps it in the "
                           "notification area. Right-click the Ruvo icon to reopen or Quit Ruvo. Windows Do not "
                           "disturb and sound settings still apply."),
            TextRole::preview, Token::inkMuted, card);
        text->setWordWrap(true);
        card->column()->addWidget(text);
        auto *setup = new QPushButton(QStringLiteral("Set up notifications"), card);
        setup->setObjectName(QStringLiteral("guideSetupNotifications"));
        setButtonKind(setup, ButtonKind::outlined);
        setGlyphIcon(setup, RuvoGlyph::bell, Token::accent);
        connect(setup, &QPushButton::clicked, this, [this] {
            // The callback is optional, and calling an empty std::function throws, so without one
            // the button does nothing.
            if (m_args.onSetupNotifications)
                m_args.onSetupNotifications();
        });
        card->column()->addWidget(setup, 0, Qt::AlignLeft);
        col->addSpacing(16);
        col->addWidget(card);
    }
    return steps;
}

// Serves both the chips and outside callers. Numbers outside 0 to 2 are dropped before they can
// index m_chips, leaving the page as it was.
void GettingStartedPage::showTopic(int topic)
{
    if (topic < 0 || topic > 2)
        return;
    // The chip is checked before the comparison below, so it is marked even when the topic is
    // already showing. In that case the column is kept, with neither a rebuild nor a fade.
    m_chips[topic]->setChecked(true);
    if (topic == m_topic)
        return;
    m_topic = topic;
    QWidget *next = makeSteps(topic);
    // The new column goes in at the recorded index and pushes the old one down a place; removing
    // the old one then restores the positions below. With index 5, the old column moves to 6 and
    // leaves, so 5 is right again for the next switch.
    m_column->insertWidget(m_stepsIndex, next);
    m_column->removeWidget(m_steps);
    // Deletion waits for the event loop, so a handler of a button inside the old column may itself
    // lead here and still return through a live object.
    m_steps->deleteLater();
    m_steps = next;
    // The fade is skipped when motion is to be reduced or the page is not visible; the new column
    // then simply appears at full opacity.
    if (!reducedMotionAt(this) && isVisible()) {
        auto *fade = new QGraphicsOpacityEffect(next);
        next->setGraphicsEffect(fade);
        // The animation is a child of the new column, and the widget owns its effect. If another
        // topic is chosen within the 180 milliseconds, both go away with the column.
        auto *anim = new QPropertyAnimation(fade, "opacity", next);
        anim->setDuration(180);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        // Removing the effect, which also deletes it, lets the column paint directly again; left
        // in place, it would keep every repaint going through the effect even at full opacity.
        connect(anim, &QPropertyAnimation::finished, next, [next] { next->setGraphicsEffect(nullptr); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

} // namespace ruvo

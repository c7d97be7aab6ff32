/*
 * Draws the bar above a conversation: back control, title with its marks, meta line, call button
 * and menu, in a wide or a compact layout. Free functions turn plain facts into the menu entries
 * and the meta text. setArgs() compares new arguments with the old ones and either writes the meta
 * text in place or has build() replace the whole content widget. Buttons look up their callback in
 * the stored arguments when pressed, so a new callback needs no rebuild. Controls carry fixed
 * object names, by which focus and the meta text are found again.
 */
#include "conversation/ui/conversation_header.h"

#include "kit/ui/agent_tag.h"
#include "kit/ui/tag_chip.h"
#include "kit/ui/page_chrome.h"
#include "shared/ui/shared_marks.h"
#include "conversation/ui/flat_controls.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/modal.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace ruvo {

// Entries appear in the order they are added. Schedule and info are listed only in the compact
// form, because the wide header has buttons of its own for them. A direct conversation in the wide
// form, with no sharing and no guest, gets just the search and the members.
QList<HeaderAction> headerActions(const HeaderActionFacts &f)
{
    QList<HeaderAction> out;
    if (f.mayShare && f.sharedEnabled)
        out << HeaderAction{QStringLiteral("People from outside"), QStringLiteral("people-outside")};
    if (f.compact && f.canSchedule)
        out << HeaderAction{QStringLiteral("Schedule a meeting"), QStringLiteral("schedule")};
    if (f.compact && !f.guest)
        out << HeaderAction{QStringLiteral("Conversation info"), QStringLiteral("info")};
    if (f.compact && f.slotCanAct) {
        out << HeaderAction{QStringLiteral("Later"), QStringLiteral("inbox-later")};
        out << HeaderAction{QStringLiteral("Start voice call"), QStringLiteral("inbox-call")};
    }
    // Added without a condition, so the list is never empty.
    out << HeaderAction{QStringLiteral("Search in this conversation"), QStringLiteral("search")};
    if (!f.guest)
        out << HeaderAction{QStringLiteral("Members"), QStringLiteral("members")};
    if (!f.isDm)
        out << HeaderAction{QStringLiteral("Start review"), QStringLiteral("review")};
    if (f.guest && f.guestLinksOn)
        out << HeaderAction{QStringLiteral("New link"), QStringLiteral("guest-new-link")};
    if (f.guest)
        out << HeaderAction{QStringLiteral("End chat"), QStringLiteral("guest-end")};
    return out;
}

// A private channel with one member and no connection reads "Private · 1 member · Reconnecting".
// Waiting for a guest returns early and so leaves out the connection state as well.
QString conversationMeta(const HeaderMetaFacts &f)
{
    if (f.guestWaiting)
        return QStringLiteral("Waiting for your guest to open the link");
    QString text;
    if (f.isDm) {
        text = f.peerOnline ? QStringLiteral("Online now") : QStringLiteral("Direct conversation");
    } else {
        text = (f.isPrivate ? QStringLiteral("Private · ") : QString()) + QString::number(f.members)
               + (f.members == 1 ? QStringLiteral(" member") : QStringLiteral(" members"));
    }
    if (!f.socketOnline)
        text += QStringLiteral(" · Reconnecting");
    return text;
}

// Two lines of 22 and 16 at scale 1 need 38, and the minimum of 44 wins; at scale 1.5 they need 33
// + 24 = 57. The tiny subtraction keeps a rounding error such as 57.0000000001 from being raised
// to 58.
int compactToolbarHeight(double titleLineHeight, double metaLineHeight, double textScale)
{
    return std::max(44, int(std::ceil(titleLineHeight * textScale + metaLineHeight * textScale - 1e-9)));
}

namespace {

// A 6 px live dot, or the 12 px lock, before the meta text.
class MetaMark : public QWidget {
public:
    MetaMark(bool dot, QWidget *parent) : QWidget(parent), m_dot(dot)
    {
        // Both marks are 12 px high, and the 6 px dot is drawn from y = 3 so that it sits in the
        // middle. Only the lock gets an accessible name; the text beside the dot already tells of
        // the call.
        setFixedSize(dot ? 6 : 12, 12);
        if (!dot)
            setAccessibleName(QStringLiteral("Private"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        if (m_dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.positive);
            p.drawEllipse(QRectF(0, 3, 6, 6));
        } else {
            RuvoGlyphPainter(RuvoGlyph::lock, t.inkMuted).paint(p, QRectF(0, 0, 12, 12));
        }
    }

private:
    bool m_dot;
};

// The compact call icon's badge: 8 px live dot with a 1 px surface ring at the glyph's top right.
class CallBadgeButton : public FlatButton {
public:
    using FlatButton::FlatButton;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        // The button is painted first and its badge on top, with a painter opened after the base
        // class has finished with its own.
        FlatButton::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        const int g = look().glyphSize;
        const QRectF glyph((width() - g) / 2.0, (height() - g) / 2.0, g, g);
        // For an 18 px glyph in a 44 px square, the glyph spans 13 to 31 both ways. The dot then
        // starts at x = 26 and y = 11, reaching 3 px past the glyph's right edge and 2 px above
        // its top.
        const QRectF dot(glyph.right() + 3 - 8, glyph.top() - 2, 8, 8);
        p.setPen(QPen(t.surface, 1));
        p.setBrush(t.positive);
        p.drawEllipse(dot);
    }
};

} // namespace

ConversationHeader::ConversationHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("conversation-header"));
    // The layout must exist before build(), which adds the content widget to it.
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    build();
}

namespace {

// Whether two argument sets draw the same header but for the meta text: the callbacks are read
// when pressed, so only whether each is given counts.
bool sameBesidesMeta(const ConversationHeader::Args &a, const ConversationHeader::Args &b)
{
    // A field added to the arguments that changes the drawing has to be compared here too, or
    // setArgs() will keep the old header when only that field differs.
    return a.title == b.title && a.isChannel == b.isChannel && a.isPrivate == b.isPrivate && a.agentDm == b.agentDm
           && a.guest == b.guest && a.shared == b.shared && a.callHere == b.callHere && a.compact == b.compact
           && a.showBack == b.showBack && a.backLabel == b.backLabel && bool(a.onBack) == bool(b.onBack)
           && bool(a.onCall) == bool(b.onCall) && bool(a.onSchedule) == bool(b.onSchedule)
           && bool(a.onInfo) == bool(b.onInfo) && a.actions == b.actions && bool(a.onAction) == bool(b.onAction)
           && a.slotLine == b.slotLine && bool(a.onSlotDone) == bool(b.onSlotDone);
}

} // namespace

void ConversationHeader::setArgs(Args args)
{
    // Rebuilt only when what it shows changes: a rebuild makes new widgets and moves the layout.
    // A new meta text alone (presence, the connection) is written into its line, so the header's
    // controls stay the ones a pane or a menu gives the focus back to.
    const bool sameRest = m_content && sameBesidesMeta(m_args, args);
    // Both comparisons are made before the move below, which overwrites the old arguments.
    const bool metaChanged = args.meta != m_args.meta;
    m_args = std::move(args);
    // Nothing visible changed, but the new arguments are already stored, so the existing buttons
    // call the new callbacks.
    if (sameRest && !metaChanged)
        return;
    // The line shows the meta text unless it stands for a call here or a compact slot line.
    if (sameRest && !m_args.callHere && !(m_args.compact && m_args.slotLine))
        if (auto *text = m_content->findChild<ElidedText *>(QStringLiteral("header-meta"))) {
            // Kept in step with the label, because metaText() answers from this copy.
            m_metaShown = m_args.meta;
            text->setText(m_metaShown);
            return;
        }
    build();
}

// The text on the line, which is not always the meta argument: a call here or a compact slot line
// takes its place.
QString ConversationHeader::metaText() const { return m_metaShown; }

// Replaces the content widget with a new one for the current arguments. The header itself and its
// outer layout stay, so the parent's layout keeps the same widget.
void ConversationHeader::build()
{
    // Keep focus on the control it was on across a rebuild.
    QString focused;
    // The object name is remembered rather than the pointer, since the focused control is about to
    // be thrown away.
    if (QWidget *f = focusedInside(this))
        focused = f->objectName();
    if (m_content) {
        // Out of the tree at once (finders see only the new controls), deleted once idle: the
        // rebuild may run inside one of its buttons' clicks.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    if (m_args.compact)
        buildCompact();
    else
        buildDesktop();
    m_content->show();
    // The back, call and menu buttons have the same names in both layouts, so focus also survives
    // a switch between wide and compact. If the new content has no control of that name, the focus
    // is not restored.
    if (!focused.isEmpty())
        if (auto *w = m_content->findChild<QWidget *>(focused))
            w->setFocus();
}

QWidget *ConversationHeader::titleRow(QWidget *parent, bool)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("header-title-row"));
    auto *l = bareRow(w);
    const TextRole role = TextRole::paneTitle;
    if (m_args.isChannel)
        l->addWidget(new ElidedText(QStringLiteral("#"), role, Token::ink, w));
    auto *title = new ElidedText(m_args.title, role, Token::ink, w);
    title->setObjectName(QStringLiteral("header-title"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The marks follow the name; the name gives way first when the row is short.
    l->addWidget(title);
    if (m_args.agentDm) {
        l->addSpacing(8);
        auto *agent = new AgentTag(w);
        agent->setObjectName(QStringLiteral("header-agent-tag"));
        l->addWidget(agent, 0, Qt::AlignVCenter);
    }
    if (m_args.guest) {
        l->addSpacing(8);
        auto *guest = new GuestTag(w);
        guest->setObjectName(QStringLiteral("header-guest-tag"));
        l->addWidget(guest, 0, Qt::AlignVCenter);
    }
    if (m_args.shared) {
        l->addSpacing(6);
        auto *mark = new SharedChannelGlyph(14, std::nullopt, w);
        mark->setObjectName(QStringLiteral("header-shared-mark"));
        l->addWidget(mark, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so the marks stay right behind the name instead of drifting to the
    // far edge.
    l->addStretch(1);
    return w;
}

// Records in m_metaShown what it puts on the line. Centred text stands between two stretches and
// keeps its own width; otherwise the text takes the whole line.
QWidget *ConversationHeader::metaLine(QWidget *parent, Qt::Alignment alignment)
{
    auto *w = new QWidget(parent);
    auto *l = bareRow(w);
    if (alignment & Qt::AlignHCenter)
        l->addStretch(1);
    // In the compact form a slot line takes precedence over everything else, a call here included,
    // and comes without a mark.
    if (m_args.compact && m_args.slotLine) {
        m_metaShown = *m_args.slotLine;
        auto *text = new ElidedText(m_metaShown, TextRole::meta, Token::inkMuted, w);
        text->setObjectName(QStringLiteral("header-meta"));
        l->addWidget(text, alignment & Qt::AlignHCenter ? 0 : 1);
    } else {
        m_metaShown = m_args.callHere ? kCallHere : m_args.meta;
        // One mark at most: during a call here, a private channel shows the live dot and not the
        // lock.
        if (m_args.callHere) {
            auto *dot = new MetaMark(true, w);
            dot->setObjectName(QStringLiteral("header-live-dot"));
            l->addWidget(dot);
            l->addSpacing(6);
        } else if (m_args.isPrivate) {
            auto *lock = new MetaMark(false, w);
            lock->setObjectName(QStringLiteral("header-lock"));
            l->addWidget(lock);
            l->addSpacing(4);
        }
        auto *text = new ElidedText(m_metaShown, TextRole::meta, m_args.callHere ? Token::ink : Token::inkMuted, w);
        text->setObjectName(QStringLiteral("header-meta"));
        l->addWidget(text, alignment & Qt::AlignHCenter ? 0 : 1);
    }
    if (alignment & Qt::AlignHCenter)
        l->addStretch(1);
    return w;
}

// Has three forms: a badged icon for a call here when room is short, a text button with a dot for
// a call here otherwise, and a plain icon to start one. The compact flag means short of room, not
// the compact header as such: that header passes true only when it also has a Done button.
QWidget *ConversationHeader::callButton(QWidget *parent, int minHeight, bool compact)
{
    FlatButton::Look look;
    look.glyph = RuvoGlyph::call;
    look.minHeight = minHeight;
    FlatButton *b;
    if (m_args.callHere && compact) {
        look.iconOnly = true;
        look.colour = Token::accent;
        look.glyphSize = 18;
        // Square with the height asked for but at least 28 px: 44 in the compact header, 28 in the
        // wide one.
        look.square = std::max(minHeight, 28);
        b = new CallBadgeButton(kJoinCall, look, parent);
    } else if (m_args.callHere) {
        look.glyph.reset();
        look.dot = Token::positive;
        look.colour = Token::accent;
        look.weight = 600;
        b = new FlatButton(kJoinCall, look, parent);
    } else {
        look.iconOnly = true;
        look.colour = Token::inkMuted;
        look.glyphSize = 18;
        look.square = std::max(minHeight, 28);
        b = new FlatButton(kStartCall, look, parent);
    }
    b->setObjectName(QStringLiteral("header-call"));
    connect(b, &QAbstractButton::clicked, this, [this] {
        if (m_args.onCall)
            m_args.onCall();
    });
    return b;
}

// The action is a pointer to a member of Args, not a copy of the callback. Passing &Args::onInfo
// thus makes each press look into whatever m_args holds at that moment.
QWidget *ConversationHeader::iconButton(QWidget *parent, RuvoGlyph glyph, const QString &tip, const QString &name,
                                        std::function<void()> Args::*action)
{
    FlatButton::Look look;
    look.glyph = glyph;
    look.iconOnly = true;
    look.colour = Token::inkMuted;
    look.glyphSize = 18;
    auto *b = new FlatButton(tip, look, parent);
    b->setObjectName(name);
    // The callback is read when pressed: the header's arguments change without a rebuild.
    connect(b, &QAbstractButton::clicked, this, [this, action] {
        if (m_args.*action)
            (m_args.*action)();
    });
    return b;
}

QWidget *ConversationHeader::moreButton(QWidget *parent)
{
    FlatButton::Look look;
    look.glyph = RuvoGlyph::more;
    look.iconOnly = true;
    look.colour = Token::inkMuted;
    look.glyphSize = 18;
    // The larger size matches the 44 px controls of the compact toolbar.
    look.square = m_args.compact ? 44 : 28;
    look.minHeight = m_args.compact ? 44 : 28;
    auto *b = new FlatButton(kActions, look, parent);
    b->setObjectName(QStringLiteral("header-actions"));
    connect(b, &QAbstractButton::clicked, this, [this, b] {
        auto *menu = new PopupMenu;
        menu->setObjectName(QStringLiteral("header-actions-menu"));
        menu->setItemHeight(48);
        // The menu is made anew at each click from the current actions. The person sees the label,
        // while onAction receives the value, so a label can be reworded without touching the
        // handler.
        for (const HeaderAction &a : m_args.actions)
            menu->addItem(a.label, a.value);
        onMenuChoice(menu, Guard(this), [this](QString value) {
            if (m_args.onAction)
                m_args.onAction(value);
        });
        menu->openBelow(b);
    });
    return b;
}

void ConversationHeader::buildDesktop()
{
    auto *l = bareRow(m_content);
    const bool back = m_args.showBack;
    // The bottom margin of 1 keeps the controls off the line that paintEvent() draws in the last
    // pixel row. A back control brings its own padding, so the left margin shrinks from 24 to 8.
    l->setContentsMargins(back ? 8 : 24, 0, 18, 1);
    m_content->setMinimumHeight(48);
    if (back) {
        if (m_args.backLabel) {
            FlatButton::Look look;
            look.glyph = RuvoGlyph::back;
            look.colour = Token::accent;
            look.side = 6;
            look.maxLabelWidth = 120;
            auto *b = new FlatButton(*m_args.backLabel, look, m_content);
            b->setToolTip(kBackTip);
            // Overrides the visible label, which names where back leads, so that assistive
            // technology announces the action itself.
            b->setAccessibleName(kBackTip);
            b->setObjectName(QStringLiteral("header-back"));
            connect(b, &QAbstractButton::clicked, this, [this] {
                if (m_args.onBack)
                    m_args.onBack();
            });
            l->addWidget(b);
            l->addSpacing(8);
            auto *rule = new RuleLine(Qt::Vertical, Token::line, m_content);
            rule->setFixedHeight(16);
            l->addWidget(rule);
            l->addSpacing(8);
        } else {
            l->addWidget(
                iconButton(m_content, RuvoGlyph::back, kBackTip, QStringLiteral("header-back"), &Args::onBack));
            l->addSpacing(4);
        }
    }
    l->addWidget(titleRow(m_content, true), 3);
    l->addSpacing(8);
    l->addWidget(metaLine(m_content, Qt::AlignLeft), 2);
    l->addSpacing(8);
    if (m_args.onSchedule)
        l->addWidget(iconButton(m_content, RuvoGlyph::bell, QStringLiteral("Schedule a meeting"),
                                QStringLiteral("header-schedule-meeting"), &Args::onSchedule));
    if (m_args.onCall)
        l->addWidget(callButton(m_content, 28, false));
    if (m_args.onInfo)
        l->addWidget(iconButton(m_content, RuvoGlyph::info, QStringLiteral("Conversation info"),
                                QStringLiteral("header-info"), &Args::onInfo));
    if (!m_args.actions.isEmpty())
        l->addWidget(moreButton(m_content));
}

namespace {

// The compact header's middle: under 24 px of width it shows nothing rather than a sliver of text.
class CompactMiddle : public QWidget {
public:
    explicit CompactMiddle(QWidget *parent) : QWidget(parent)
    {
        auto *box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
    }
    void setContent(QWidget *content)
    {
        m_content = content;
        layout()->addWidget(content);
        content->setMinimumWidth(0);
        // Decided here as well as in resizeEvent(), because the width may already be final when
        // the content arrives and no resize would follow.
        content->setVisible(width() >= kMinWidth);
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        // The content is hidden at 23 px and shown again at 24. The widget itself stays in the row
        // either way, so the buttons around it keep their places.
        if (m_content)
            m_content->setVisible(width() >= kMinWidth);
    }

private:
    static constexpr int kMinWidth = 24;
    QWidget *m_content = nullptr;
};

} // namespace

void ConversationHeader::buildCompact()
{
    auto *outer = bareRow(m_content);
    // The bottom margin is 1 px larger than the top one to leave room for the header's line. With
    // the smallest toolbar this makes 6 + 44 + 7 = 57 px, just above the minimum of 56.
    outer->setContentsMargins(4, 6, 4, 7);
    m_content->setMinimumHeight(56);
    const RuvoType &type = RuvoContext::of(this).type();
    const int toolbar =
        compactToolbarHeight(type.role(TextRole::paneTitle).lineHeight(), type.role(TextRole::meta).lineHeight(), 1.0);
    auto *bar = new QWidget(m_content);
    bar->setObjectName(QStringLiteral("header-toolbar"));
    bar->setFixedHeight(toolbar);
    outer->addWidget(bar);
    auto *l = bareRow(bar);
    if (m_args.showBack) {
        FlatButton::Look look;
        look.glyph = RuvoGlyph::back;
        look.colour = Token::accent;
        look.glyphSize = 22;
        look.minHeight = 44;
        look.radius = 8;
        look.role = TextRole::body;
        look.maxLabelWidth = 64;
        // Without a label the back control is a 44 px square icon, and its tip serves as its text.
        // With one, the label is held to 64 px, about half of what the wide header allows, to
        // leave room for the title.
        if (!m_args.backLabel) {
            look.iconOnly = true;
            look.square = 44;
        }
        auto *b = new FlatButton(m_args.backLabel.value_or(kBackTip), look, bar);
        b->setToolTip(kBackTip);
        b->setAccessibleName(kBackTip);
        b->setObjectName(QStringLiteral("header-back"));
        connect(b, &QAbstractButton::clicked, this, [this] {
            if (m_args.onBack)
                m_args.onBack();
        });
        l->addWidget(b);
    }
    l->addSpacing(8);
    auto *middle = new CompactMiddle(bar);
    middle->setObjectName(QStringLiteral("header-middle"));
    auto *text = new QWidget(middle);
    auto *column = new QVBoxLayout(text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget *title = titleRow(text, true);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(metaLine(text, Qt::AlignHCenter));
    // Handed over once title and meta line are in place, since this call also decides whether they
    // are visible.
    middle->setContent(text);
    middle->setMinimumWidth(0);
    // The only stretching item in the row, so the middle gives up width first and the buttons keep
    // theirs.
    l->addWidget(middle, 1);
    l->addSpacing(8);
    // Beside a Done button, the call control appears only when there is a call here to join, and
    // then as the badged icon. Without Done it appears whenever a call handler is given, and a
    // call here gets the text form.
    if (m_args.onCall && (!m_args.onSlotDone || m_args.callHere))
        l->addWidget(callButton(bar, 44, bool(m_args.onSlotDone)));
    if (m_args.onSlotDone) {
        FlatButton::Look look;
        look.colour = Token::accent;
        look.role = TextRole::button;
        look.weight = 600;
        look.minHeight = 44;
        look.radius = 8;
        auto *done = new FlatButton(QStringLiteral("Done"), look, bar);
        done->setMinimumWidth(44);
        done->setObjectName(QStringLiteral("header-slot-done"));
        connect(done, &QAbstractButton::clicked, this, [this] {
            if (m_args.onSlotDone)
                m_args.onSlotDone();
        });
        l->addWidget(done);
    }
    if (!m_args.actions.isEmpty())
        l->addWidget(moreButton(bar));
}

// Fills the whole background before drawing the line over the last pixel row; the other way round
// the fill would cover it. Both layouts leave that row free through their bottom margin.
void ConversationHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    p.fillRect(rect(), t.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.line);
}

} // namespace ruvo

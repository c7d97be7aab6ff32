/*
 * Shows one inbox row's state as a single line of text with the buttons that act on it. setArgs
 * stores the new arguments and has build replace the whole content widget, so no control is
 * updated in place; only the texts are refilled on their own, by refreshLine, which also runs on
 * each resize. The button handlers hold no copy of the callbacks but look them up in m_args when
 * pressed. The wake-on-reply choice lives outside the content, so it outlasts rebuilds for the
 * same row.
 */
#include "conversation/ui/slot_bar.h"

#include "conversation/ui/flat_controls.h"
#include "inbox/ui/later_sheet.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/modal.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ruvo {

namespace {

// Keeps the colour as a token and looks it up at each paint, so a repaint is enough to pick up
// another theme.
class GlyphBox : public QWidget {
public:
    GlyphBox(RuvoGlyph glyph, Token colour, QWidget *parent) : QWidget(parent), m_glyph(glyph), m_colour(colour)
    {
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        RuvoGlyphPainter(m_glyph, RuvoContext::of(this).ruvo().colour(m_colour)).paint(p, QRectF(rect()));
    }

private:
    RuvoGlyph m_glyph;
    Token m_colour;
};

// Accent wins over iconOnly for the colour: accent gives the accent colour at weight 600,
// otherwise icon-only is muted and the rest ink, both at 500.
FlatButton *slotButton(const QString &label, bool accent, std::optional<RuvoGlyph> glyph, bool iconOnly,
                       QWidget *parent)
{
    FlatButton::Look look;
    look.glyph = glyph;
    look.colour = accent ? Token::accent : iconOnly ? Token::inkMuted : Token::ink;
    look.disabledColour = Token::inkMuted;
    look.weight = accent ? 600 : 500;
    look.iconOnly = iconOnly;
    look.side = iconOnly ? 0 : 8;
    return new FlatButton(label, look, parent);
}

} // namespace

SlotBar::SlotBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("slot-bar"));
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
}

void SlotBar::setArgs(Args args)
{
    // Copied out before args is moved from below. With the same key, the Later menu and the wake
    // choice are left as they are.
    const QString key = args.slot.group.rowKey();
    if (key != m_rowKey) {
        // Another row: the Later menu closes and the wake-on-reply choice starts over.
        if (m_menu)
            m_menu->close();
        m_wakeOnReply = true;
        m_rowKey = key;
    }
    m_args = std::move(args);
    build();
}

void SlotBar::build()
{
    // Read before the old content is hidden, since hiding a focused widget takes its focus away.
    // The object name is kept because the widget itself is about to be replaced.
    QString focused;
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
    auto *l = new QHBoxLayout(m_content);
    const int g = int(m_args.gutter);
    l->setContentsMargins(g, 4, g, 5);
    l->setSpacing(0);
    m_content->setMinimumHeight(36);
    const ConversationSlot &s = m_args.slot;
    const NeedsYouGroup &row = s.group;

    // The spoken name leaves out the waiting time, so it does not vary with the bar's width.
    QStringList label{QStringLiteral("From Inbox"), row.kindLabel()};
    if (s.place)
        label << *s.place;
    setAccessibleName(label.join(QStringLiteral(", ")));

    l->addWidget(new GlyphBox(RuvoGlyph::inbox, Token::inkMuted, m_content));
    l->addSpacing(8);
    // The lead and the waiting time are fixed at their own size; the middle text has the stretch,
    // so it takes the spare room and gives way first.
    m_lead = new ElidedText(QStringLiteral("From Inbox"), TextRole::preview, Token::ink, m_content, 500);
    m_lead->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_rest = new ElidedText({}, TextRole::preview, Token::inkMuted, m_content, 400);
    m_rest->setObjectName(QStringLiteral("slot-line"));
    m_waiting = new ElidedText({}, TextRole::meta, Token::inkMuted, m_content);
    m_waiting->setObjectName(QStringLiteral("slot-waiting"));
    m_waiting->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    l->addWidget(m_lead);
    l->addWidget(m_rest, 1);
    l->addWidget(m_waiting);
    l->addSpacing(8);
    // Needs all three labels to exist, as it fills the middle and the waiting text.
    refreshLine();

    // An exit word replaces Done and Later, with Next beside it only if there is a callback for
    // it. A row that is done but has no exit word gets the text alone.
    if (s.exitWord) {
        l->addWidget(new GlyphBox(RuvoGlyph::done, Token::accent, m_content));
        l->addSpacing(4);
        auto *word = new ElidedText(*s.exitWord, TextRole::meta, Token::inkMuted, m_content);
        word->setObjectName(QStringLiteral("slot-exit"));
        word->setMaximumWidth(160);
        l->addWidget(word);
        if (m_args.onNext) {
            auto *next = slotButton(QStringLiteral("Next"), true, std::nullopt, false, m_content);
            next->setObjectName(QStringLiteral("slot-next"));
            connect(next, &QAbstractButton::clicked, this, [this] {
                if (m_args.onNext)
                    m_args.onNext();
            });
            l->addSpacing(4);
            l->addWidget(next);
        }
    } else if (row.state != NeedsYouState::done) {
        auto *done = slotButton(QStringLiteral("Done"), true, RuvoGlyph::done, false, m_content);
        done->setObjectName(QStringLiteral("slot-done"));
        connect(done, &QAbstractButton::clicked, this, [this] {
            if (m_args.onDone)
                m_args.onDone();
        });
        auto *later = slotButton(QStringLiteral("Later"), false, RuvoGlyph::later, false, m_content);
        later->setObjectName(QStringLiteral("slot-later"));
        connect(later, &QAbstractButton::clicked, this, [this, later] { toggleLater(later); });
        l->addWidget(done);
        l->addWidget(later);
        if (m_args.showStepper) {
            l->addSpacing(8);
            auto *rule = new RuleLine(Qt::Vertical, Token::line, m_content);
            rule->setFixedHeight(16);
            l->addWidget(rule);
            l->addSpacing(8);
            auto *prev = slotButton(QStringLiteral("Previous item"), false, RuvoGlyph::chevronUp, true, m_content);
            prev->setObjectName(QStringLiteral("slot-previous"));
            // Without a callback the step buttons are disabled, not left out, so the pair keeps
            // its place at either end of the list.
            prev->setEnabled(bool(m_args.onPrevious));
            connect(prev, &QAbstractButton::clicked, this, [this] {
                if (m_args.onPrevious)
                    m_args.onPrevious();
            });
            auto *next = slotButton(QStringLiteral("Next item"), false, RuvoGlyph::chevronDown, true, m_content);
            // Named apart from the "slot-next" of the exit state, so restoring focus by name does
            // not carry it from one to the other.
            next->setObjectName(QStringLiteral("slot-next-item"));
            next->setEnabled(bool(m_args.onNext));
            connect(next, &QAbstractButton::clicked, this, [this] {
                if (m_args.onNext)
                    m_args.onNext();
            });
            l->addWidget(prev);
            l->addWidget(next);
        }
    }
    // A child created under a parent that is already visible starts hidden.
    m_content->show();
    // Focus returns to the control of the same name. If that is gone or now disabled, such as Next
    // item on the last row, nothing is focused here.
    if (!focused.isEmpty())
        if (auto *w = m_content->findChild<QWidget *>(focused); w && w->isEnabled())
            w->setFocus();
}

void SlotBar::refreshLine()
{
    // A resize can arrive before the first build, when there are no labels yet.
    if (!m_rest)
        return;
    const ConversationSlot &s = m_args.slot;
    QString rest = QStringLiteral(" · ") + s.group.kindLabel();
    if (s.place)
        rest += QStringLiteral(" · ") + *s.place;
    m_rest->setText(rest);
    std::optional<QString> waiting;
    // At 560 px the waiting time shows, at 559 it is dropped. It is reckoned from the serverNow in
    // the arguments, so it advances only with a new setArgs.
    if (width() >= 560)
        waiting = slotWaitingLabel(s.group.waitingSince.timestamp(), m_args.serverNow);
    m_waiting->setText(waiting ? QStringLiteral(" · ") + *waiting : QString());
    m_waiting->setVisible(bool(waiting));
}

QString SlotBar::lineText() const
{
    if (!m_rest)
        return {};
    // isVisibleTo asks whether the label would show if the bar did, so the answer is the same
    // while the bar itself is hidden.
    return m_lead->text() + m_rest->text() + (m_waiting->isVisibleTo(this) ? m_waiting->text() : QString());
}

// A press while the menu is up only closes it. The menu starts from m_wakeOnReply and writes
// changes back there, so reopening it for the same row shows the last choice.
void SlotBar::toggleLater(QWidget *anchor)
{
    if (m_menu) {
        m_menu->close();
        return;
    }
    auto *menu = new PopupMenu;
    menu->setObjectName(QStringLiteral("slot-later-menu"));
    m_menu = menu;
    // Both callbacks are heard only while this bar (the menu's context) is shown.
    laterMenuItems(
        menu, this, m_args.serverNow.toLocal(),
        [this](const LaterAnswer &answer) {
            if (m_args.onLater)
                m_args.onLater(answer.untilTimestamp(), answer.wakeOnReply);
        },
        [this](bool on) { m_wakeOnReply = on; }, m_wakeOnReply);
    menu->openBelow(anchor);
}

void SlotBar::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Crossing the width limit shows or hides the waiting time without a rebuild, which keeps the
    // buttons and their focus.
    refreshLine();
}

void SlotBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    p.fillRect(rect(), t.raised);
    // Drawn after the fill, which would otherwise cover it: the bottom pixel row, at y 35 when the
    // bar is 36 high.
    p.fillRect(QRect(0, height() - 1, width(), 1), t.line);
}

} // namespace ruvo

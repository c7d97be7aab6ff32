/*
 * Shows a running call outside the call page, with a way back to it, a mute button and a hang-up
 * button. A host listens to the active-call notifier and to the session it currently holds; a
 * change in either runs the host's sync, which replaces the bar for another session or refreshes
 * the existing one. The bar does not listen to the session itself, so it is only as fresh as its
 * last sync. The workspace banner stacks such a host above a page and publishes through a scope
 * whether a call is active.
 */
#include "calls/ui/call_bars.h"

#include "base/async.h"
#include "calls/call_text.h"
#include "calls/ui/call_widgets.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/eased_value.h"
#include "kit/ui/modal.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/scope.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

namespace ruvo {

// ---- scope ----

void CallMediaScope::setActive(bool active)
{
    // The banner calls this on every session notification, so the check keeps activeChanged to
    // real changes.
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged(active);
}

bool CallMediaScope::isActive(const QWidget *context)
{
    const CallMediaScope *scope = scopeOf<CallMediaScope>(context);
    // A context with no such scope around it counts as having no active call.
    return scope && scope->active();
}

QString callBarSubtitle(bool camOn, bool shareOn, CallBarPlace place)
{
    // The accessory gets the shorter wording because its subtitle is held to a single line and
    // would be cut with an ellipsis.
    if (camOn && shareOn)
        return place == CallBarPlace::accessory ? QStringLiteral("Camera on · Sharing")
                                                : QStringLiteral("Camera on · Screen sharing");
    if (camOn)
        return QStringLiteral("Camera on");
    if (shareOn)
        return QStringLiteral("Screen sharing");
    return {};
}

// ---- the bar ----

namespace {

// The title and subtitle area of the bar, painted by hand as one button. The place decides how
// many lines the subtitle may take: one in the accessory, two elsewhere.
class ReturnTarget : public QAbstractButton {
public:
    ReturnTarget(CallBarPlace place, QWidget *parent) : QAbstractButton(parent), m_place(place)
    {
        setObjectName(QStringLiteral("ongoing-call-return"));
        setAccessibleName(QStringLiteral("Return to call"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    void setTexts(QString title, QString subtitle)
    {
        // The bar's sync passes the texts on every refresh; unchanged ones must not cause another
        // layout pass and repaint.
        if (title == m_title && subtitle == m_subtitle)
            return;
        m_title = std::move(title);
        m_subtitle = std::move(subtitle);
        setToolTip(m_title);
        updateGeometry();
        update();
    }
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    int lines() const { return m_place == CallBarPlace::accessory ? 1 : 2; }
    QSize sizeHint() const override
    {
        const RuvoType &type = RuvoContext::of(this).type();
        int h = qCeil(type.rowTitle.lineHeight());
        if (!m_subtitle.isEmpty())
            h += qCeil(type.meta.lineHeight())
                 * (QFontMetricsF(type.meta.font()).horizontalAdvance(m_subtitle) > width() ? lines() : 1);
        // The 8 is vertical padding and 44 the least height. With a 20 px title and a 16 px
        // subtitle line the result is 44; a subtitle counted as two lines makes it 60.
        return QSize(120, std::max(44, h + 8));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext context = RuvoContext::of(this);
        const RuvoTokens &t = context.ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool accessory = m_place == CallBarPlace::accessory;
        const qreal radius = accessory ? 8 : 0;
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.fillSubtle);
            p.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        if (hasFocus() && showsFocusRing(this)) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(t.ink, 2));
            // The 2 px pen is centred on its path, so the rectangle is inset by 1 px to keep the
            // whole ring inside the widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), std::max<qreal>(radius, 4),
                              std::max<qreal>(radius, 4));
        }
        const int left = accessory ? 8 : 16, right = accessory ? 4 : 8;
        const qreal w = width() - left - right;
        const RuvoTextStyle &titleStyle = context.type().rowTitle;
        const RuvoTextStyle &metaStyle = context.type().meta;
        const qreal titleH = titleStyle.lineHeight();
        int subLines = 0;
        QStringList sub;
        if (!m_subtitle.isEmpty()) {
            const QFontMetricsF fm(metaStyle.font());
            if (lines() == 1 || fm.horizontalAdvance(m_subtitle) <= w) {
                sub << fm.elidedText(m_subtitle, Qt::ElideRight, w);
            } else {
                // Shortens the first line one character at a time until it fits. Stopping at 1
                // ends the loop even in a very narrow widget.
                int cut = int(m_subtitle.size());
                while (cut > 1 && fm.horizontalAdvance(m_subtitle.left(cut)) > w)
                    --cut;
                // Moves the break back to the last space so that no word is split, unless there is
                // no space to use. If "Camera on · Scre" is what fits, the last space is at 11,
                // giving "Camera on ·" and "Screen sharing"; the second line is elided if it is
                // still too long.
                const int space = m_subtitle.left(cut).lastIndexOf(u' ');
                if (space > 0)
                    cut = space;
                sub << m_subtitle.left(cut) << fm.elidedText(m_subtitle.mid(cut).trimmed(), Qt::ElideRight, w);
            }
            subLines = int(sub.size());
        }
        // Centres title and subtitle as one block: at height 44, with a 20 px title and one 16 px
        // line, drawing starts at 22 - 18 = 4.
        qreal y = height() / 2.0 - (titleH + subLines * metaStyle.lineHeight()) / 2;
        p.setFont(titleStyle.font());
        p.setPen(t.ink);
        p.drawText(QRectF(left, y, w, titleH), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleStyle.font()).elidedText(m_title, Qt::ElideRight, w));
        y += titleH;
        p.setFont(metaStyle.font());
        p.setPen(t.inkMuted);
        for (const QString &line : std::as_const(sub)) {
            p.drawText(QRectF(left, y, w, metaStyle.lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metaStyle.lineHeight();
        }
    }

private:
    CallBarPlace m_place;
    QString m_title, m_subtitle;
};

} // namespace

CallBar::CallBar(CallSessionPtr session, std::function<void()> openCall, CallBarPlace place, QWidget *parent)
    : RuvoDeskScope(parent), m_session(std::move(session)), m_open(std::move(openCall)), m_place(place)
{
    setObjectName(QStringLiteral("ongoing-call-bar"));
    m_content = new QWidget;
    setChild(m_content);
    // A zero duration puts the first colours in place without a fade. The content widget has to
    // exist by now, since frameTarget reads the theme through it.
    m_frame.setTarget(frameTarget(), Millis(0));
    connect(this, &RuvoThemeHost::themeChanged, this, &CallBar::followFrame);
    layout()->setContentsMargins(place == CallBarPlace::banner     ? QMargins(0, 4, 0, 5)
                                 : place == CallBarPlace::phoneBar ? QMargins(0, 4, 0, 4)
                                                                   : QMargins());
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *target = new ReturnTarget(place, m_content);
    m_return = target;
    m_mute = new CallIconButton(m_content);
    m_mute->setObjectName(QStringLiteral("call-bar-mute"));
    m_leave = new CallIconButton(m_content);
    m_leave->setObjectName(QStringLiteral("call-bar-leave"));
    row->addWidget(target, 1);
    row->addWidget(m_mute);
    row->addSpacing(0); // the gap, set in sync
    row->addWidget(m_leave);
    row->addSpacing(0); // the trailing gap
    connect(target, &QAbstractButton::clicked, this, [this] {
        if (m_open) {
            // Calls a copy, so the function stays alive while it runs even if opening the call
            // destroys this bar.
            const auto open = m_open;
            open();
        }
    });
    sync();
}

QAbstractButton *CallBar::returnButton() const { return m_return; }

QString CallBar::title() const { return callBarTitle(*m_session); }

QString CallBar::subtitle() const { return callBarSubtitle(m_session->camOn(), m_session->shareOn(), m_place); }

void CallBar::sync()
{
    const RuvoContext context = RuvoContext::of(m_content);
    const RuvoTokens &t = context.ruvo();
    const bool phone = context.type().phone;
    static_cast<ReturnTarget *>(m_return)->setTexts(title(), subtitle());

    // The click handlers below capture this shared pointer, not the bar, so the session they act
    // on stays alive as long as a button holds them.
    const CallSessionPtr s = m_session;
    CallIconButton::Look mute;
    mute.icon = s->micOn() ? CallIcon::mic : CallIcon::micOff;
    mute.size = phone ? 44 : 28;
    mute.box = phone ? 32 : 28;
    mute.radius = phone ? 8 : 6;
    mute.iconSize = phone ? 20 : 16;
    mute.iconColour = t.ink;
    mute.disabledIconColour = t.inkFaint;
    std::function<void()> toggle;
    // The handler stays empty until the room is connected, and again while a microphone switch is
    // in progress, so a second toggle cannot be started from here in the meantime.
    if (s->connected() && !s->micBusy())
        toggle = [s] { detach(s->toggleMic()); };
    m_mute->set(mute, s->micOn() ? QStringLiteral("Mute call") : QStringLiteral("Unmute call"), std::move(toggle));

    // Starting from the mute look keeps both buttons the same size, which sizeHint relies on when
    // it measures only the mute button.
    CallIconButton::Look hang = mute;
    hang.icon = CallIcon::hangUp;
    hang.iconColour = t.onDeskDanger;
    hang.disabledIconColour = t.inkFaint;
    hang.background = t.deskDanger;
    hang.disabledBackground = t.fillSubtle;
    std::function<void()> end;
    // Depends on leaving alone and not on the connection, so a call that is still connecting can
    // be hung up too.
    if (!s->leaving())
        end = [s] { detach(s->end()); };
    m_leave->set(hang, QStringLiteral("Hang up"), std::move(end));

    auto *row = static_cast<QHBoxLayout *>(m_content->layout());
    const int gap = m_place == CallBarPlace::accessory || phone ? 0 : 4;
    const int trailing = m_place == CallBarPlace::accessory ? 8 : phone ? 10 : 16;
    // The spacers are found by position: return target 0, mute 1, gap 2, hang up 3, trailing gap
    // 4. Inserting anything into the row in the constructor shifts these indices, and spacerItem()
    // returns null for an item that is a widget.
    row->itemAt(2)->spacerItem()->changeSize(gap, 0);
    row->itemAt(4)->spacerItem()->changeSize(trailing, 0);
    // A spacer resized after it was added takes effect only once the layout is invalidated.
    row->invalidate();
    updateGeometry();
    update();
}

QSize CallBar::sizeHint() const
{
    // These additions mirror the margins set in the constructor: 4 + 5 for the banner, 4 + 4 for
    // the phone bar, none for the accessory. Content 44 high therefore gives 53, 52 and 44. Change
    // both places together.
    const int h = std::max(m_return->sizeHint().height(), m_mute->sizeHint().height())
                  + (m_place == CallBarPlace::banner ? 1 : 0);
    return QSize(240, h + (m_place == CallBarPlace::accessory ? 0 : 8));
}

void CallBar::resizeEvent(QResizeEvent *event) { RuvoDeskScope::resizeEvent(event); }

SurfaceColours CallBar::frameTarget() const
{
    const RuvoTokens &t = RuvoContext::of(m_content).ruvo();
    // Only the banner paints a border, so the other places carry a transparent one.
    return m_place == CallBarPlace::banner ? SurfaceColours{t.surface, t.line}
                                           : SurfaceColours{t.raised, QColor(Qt::transparent)};
}

// From where the colours stand now, also when a change is still under way.
void CallBar::followFrame()
{
    m_frame.setTarget(frameTarget(), RuvoMotion::fade(platformSettingsOf(this), Millis(200)), ruvoCurve());
}

QColor CallBar::frameColour() const { return m_frame.current().fill; }

void CallBar::paintEvent(QPaintEvent *)
{
    const SurfaceColours frame = m_frame.current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    switch (m_place) {
    case CallBarPlace::banner:
        p.fillRect(rect(), frame.fill);
        // The line takes the bottom pixel row, which the banner's extra pixel of bottom margin
        // keeps free of content.
        p.fillRect(QRect(0, height() - 1, width(), 1), frame.border);
        break;
    case CallBarPlace::phoneBar:
        p.fillRect(rect(), frame.fill);
        break;
    case CallBarPlace::accessory:
        p.setBrush(frame.fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        break;
    }
}

// ---- hosts ----

CallBarHost::CallBarHost(ActiveCallNotifier *active, std::function<void()> openCall, CallBarPlace place,
                         QWidget *parent)
    : QWidget(parent), m_active(active), m_open(std::move(openCall)), m_place(place)
{
    setObjectName(QStringLiteral("call-bar-host"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // A null notifier is allowed: sync then finds no session and the host stays hidden.
    if (m_active)
        m_activeListener = m_active->listen(this, [this] { sync(); });
    sync();
}

void CallBarHost::sync()
{
    const CallSessionPtr session = m_active ? m_active->value() : nullptr;
    if (session != m_session) {
        m_session = session;
        // The old listener goes first, so a call that is no longer the active one cannot refresh
        // this host. The bar is deleted as well, because its session is fixed at construction.
        m_sessionListener.reset();
        if (m_session)
            m_sessionListener = m_session->listen(this, [this] { sync(); });
        delete m_bar;
        m_bar = nullptr;
    }
    // The bar disappears as soon as the end begins, even if the notifier still holds the session.
    // It is only hidden then, and is deleted when the session changes.
    const bool shows = m_session && !m_session->ending();
    if (shows && !m_bar) {
        m_bar = new CallBar(m_session, m_open, m_place, this);
        layout()->addWidget(m_bar);
    }
    if (m_bar) {
        m_bar->setVisible(shows);
        if (shows)
            m_bar->sync();
    }
    setVisible(shows);
    updateGeometry();
}

QSize CallBarHost::sizeHint() const
{
    // isVisibleTo tells whether the bar would show once the host does, so the hint is already
    // right before the window is on screen; isVisible would be false until then.
    if (!m_bar || !m_bar->isVisibleTo(this) || !m_session || m_session->ending())
        return QSize(0, 0);
    return m_bar->sizeHint();
}

CallAccessory::CallAccessory(ActiveCallNotifier *active, std::function<void()> openCall, QWidget *parent)
    : CallBarHost(active, std::move(openCall), CallBarPlace::accessory, parent)
{
    setObjectName(QStringLiteral("call-accessory"));
}

PhoneCallBar::PhoneCallBar(ActiveCallNotifier *active, std::function<void()> openCall, QWidget *parent)
    : CallBarHost(active, std::move(openCall), CallBarPlace::phoneBar, parent)
{
    setObjectName(QStringLiteral("phone-call-bar"));
}

CallWorkspaceBanner::CallWorkspaceBanner(ActiveCallNotifier *active, std::function<void()> openCall, QWidget *child,
                                         QWidget *parent)
    : QWidget(parent), m_child(child)
{
    setObjectName(QStringLiteral("call-workspace-banner"));
    m_scope = new CallMediaScope(this);
    provideScope<CallMediaScope>(this, m_scope);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_host = new CallBarHost(active, std::move(openCall), CallBarPlace::banner, this);
    column->addWidget(m_host);
    if (m_child)
        column->addWidget(m_child, 1);
    if (active)
        m_activeListener = active->listen(this, [this] { sync(); });
    // Has to come after the host and the scope are made, since sync reads the notifier from one
    // and sets the other.
    sync();
}

void CallWorkspaceBanner::sync()
{
    ActiveCallNotifier *active = m_host->notifier();
    const CallSessionPtr session = active ? active->value() : nullptr;
    if (session != m_session) {
        m_session = session;
        m_sessionListener.reset();
        // The banner needs its own session listener besides the host's: the notifier's value can
        // stay the same while the session starts ending, and the scope has to turn inactive at
        // that moment.
        if (m_session)
            m_sessionListener = m_session->listen(this, [this] { sync(); });
    }
    m_scope->setActive(m_session && !m_session->ending());
}

QWidget *CallWorkspaceBanner::forRoute(const QWidget *context, QWidget *child)
{
    // Wraps a page in a banner of its own that follows the same notifier and opens the call the
    // same way as the one found from the context. Without one the child comes back unchanged. The
    // new banner has no parent, so the caller must place it in a widget tree or delete it.
    const CallWorkspaceBanner *banner = scopeOf<CallWorkspaceBanner>(context);
    if (!banner)
        return child;
    return new CallWorkspaceBanner(banner->m_host->notifier(), banner->m_host->openCall(), child);
}

} // namespace ruvo

/*
 * Derives themes for parts of the widget tree and implements the pressable tile. RuvoDeskScope and
 * RuvoChrome override deriveTheme() and take their variants from tables that share one derived
 * theme per source. RuvoChrome also watches its width, which decides the type set, and passes
 * brightness changes to the host through a coroutine whose failures are swallowed. In SoftPress,
 * events update the flags, the flags give a target look, and the eased value between looks feeds
 * both the painting and the scale effect.
 */
#include "kit/theme/ui/chrome.h"

#include "kit/theme/breakpoints.h"
#include "kit/ui/eased_value.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/selectable_accessible.h"
#include "kit/ui/workspace_motion_effects.h"
#include "kit/theme/workspace_motion.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <unordered_map>

namespace ruvo {

namespace {

// A theme derived from another, kept while the source theme lives.
class DerivedThemes {
public:
    // Entries are keyed by address, and a new theme may reuse the address of a destroyed one. The
    // weak pointer tells them apart: an expired entry counts as a miss and the theme is built
    // again.
    template <typename Build>
    RuvoThemePtr get(const RuvoThemePtr &source, Build build)
    {
        auto it = m_entries.find(source.get());
        if (it != m_entries.end() && !it->second.source.expired())
            return it->second.derived;
        // Sweeping on each miss drops the derived themes whose source is gone, so the table does
        // not grow with every theme change.
        std::erase_if(m_entries, [](const auto &e) { return e.second.source.expired(); });
        RuvoThemePtr derived = build(*source);
        m_entries[source.get()] = Entry{source, derived};
        return derived;
    }

private:
    struct Entry {
        std::weak_ptr<const RuvoTheme> source;
        RuvoThemePtr derived;
    };
    std::unordered_map<const RuvoTheme *, Entry> m_entries;
};

void fillLayout(QWidget *owner)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// Puts `child` in place of `current` in the owner's filling layout.
void replaceChild(QWidget *owner, QWidget *&current, QWidget *child)
{
    if (child == current)
        return;
    if (current)
        current->deleteLater();
    current = child;
    if (child)
        owner->layout()->addWidget(child);
}

QString brightnessName(Brightness b)
{
    return b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Nobody waits for the report; nothing it does may reach the screen, and a failed report
// changes nothing the user sees, so it ends here.
QCoro::Task<> sendQuietly(AppearanceSync sender, Brightness brightness)
{
    // The try block spans both the call and the wait, so a sender that throws at once and one that
    // fails later end the same way.
    try {
        QCoro::Task<> sending = RuvoWindowChrome::sync(std::move(sender), brightness);
        co_await std::move(sending);
    } catch (...) {
    }
}

} // namespace

// ---- RuvoDeskScope ----------------------------------------------------------------------------

RuvoDeskScope::RuvoDeskScope(QWidget *parent) : RuvoThemeHost(parent)
{
    fillLayout(this);
    refreshTheme();
}

void RuvoDeskScope::setChild(QWidget *child) { replaceChild(this, m_child, child); }

// One table serves all scopes, so scopes under the same source share a single theme object. Only
// the tokens change; the type set is carried over.
RuvoThemePtr RuvoDeskScope::deskTheme(const RuvoThemePtr &source)
{
    static DerivedThemes table;
    return table.get(source, [](const RuvoTheme &src) { return ruvoTheme(src.tokens.onDesk(), src.type); });
}

RuvoThemePtr RuvoDeskScope::deriveTheme(const RuvoThemePtr &inherited) { return deskTheme(inherited); }

// ---- RuvoWindowChrome -------------------------------------------------------------------------

QCoro::Task<> RuvoWindowChrome::sync(AppearanceSync sender, Brightness brightness)
{
    if (!sender)
        co_return;
    QCoro::Task<HostAnswer> sending = sender(brightnessName(brightness));
    // No handler (the Windows host registers none) and host errors end quietly.
    co_await std::move(sending);
}

// ---- RuvoChrome -------------------------------------------------------------------------------

RuvoChrome::RuvoChrome(QWidget *parent) : RuvoThemeHost(parent)
{
    setAutoFillBackground(true);
    fillLayout(this);
    connect(this, &RuvoThemeHost::themeChanged, this, &RuvoChrome::report);
    // The first report waits for the route to be placed, so the theme it reads is the route's.
    QTimer::singleShot(0, this, [this] { report(); });
}

RuvoChrome *RuvoChrome::around(QWidget *parent, const std::function<QWidget *(QWidget *parent)> &factory)
{
    auto *chrome = new RuvoChrome(parent);
    QWidget *screen = factory ? factory(chrome) : nullptr;
    // A missing factory and one that returns null are treated alike, so the chrome made here has a
    // child in either case.
    if (!screen) {
        screen = new QWidget(chrome);
        screen->setFixedSize(0, 0);
    }
    chrome->setChild(screen);
    return chrome;
}

void RuvoChrome::setChild(QWidget *child) { replaceChild(this, m_child, child); }

void RuvoChrome::setAppearanceSync(AppearanceSync sync)
{
    m_sync = std::move(sync);
    // Forgetting the last report makes the new sender receive the brightness even if it has not
    // changed since.
    m_reported.reset();
    QTimer::singleShot(0, this, [this] { report(); });
}

// Uses its own table, apart from the desk one, because the same source theme can have both
// variants.
RuvoThemePtr RuvoChrome::phoneTheme(const RuvoThemePtr &source)
{
    static DerivedThemes table;
    return table.get(source, [](const RuvoTheme &src) { return ruvoTheme(src.tokens, RuvoType::phoneSet()); });
}

SystemOverlayStyle RuvoChrome::overlayStyle(Brightness brightness, bool deskAtBottom)
{
    SystemOverlayStyle s;
    s.statusBarColour = s.navigationBarColour = s.navigationBarDividerColour = QColor(Qt::transparent);
    s.statusBarBrightness = brightness;
    // Icons contrast with the bar behind them. A light theme gets dark icons in both bars, but
    // with the desk at the bottom the navigation icons turn light while the status icons stay
    // dark.
    s.statusBarIconBrightness = brightness == Brightness::dark ? Brightness::light : Brightness::dark;
    s.navigationBarIconBrightness =
        (brightness == Brightness::dark || deskAtBottom) ? Brightness::light : Brightness::dark;
    return s;
}

// Before the first resize event m_width is -1 and the answer is no, whatever size the widget
// starts with.
bool RuvoChrome::isPhoneWidth() const { return m_width >= 0 && RuvoBreakpoints::isPhone(QSizeF(m_width, height())); }

RuvoThemePtr RuvoChrome::deriveTheme(const RuvoThemePtr &inherited)
{
    // A theme that already has the phone type set passes through unchanged, so nested chromes do
    // not derive it twice.
    if (isPhoneWidth() && !inherited->type.phone)
        return phoneTheme(inherited);
    return inherited;
}

void RuvoChrome::resizeEvent(QResizeEvent *event)
{
    // Taken before m_width is overwritten, as isPhoneWidth() reads that field. The theme is then
    // refreshed only when the answer flips, not on every step of a resize.
    const bool wasPhone = isPhoneWidth();
    m_width = width();
    RuvoThemeHost::resizeEvent(event);
    if (isPhoneWidth() != wasPhone)
        refreshTheme();
}

void RuvoChrome::report()
{
    const Brightness b = theme()->tokens.brightness;
    m_overlay = overlayStyle(b);
    // Theme changes that keep the brightness stop here, after the overlay is set. The brightness
    // is noted even while no sender is set; setAppearanceSync() clears the note.
    if (m_reported == b)
        return;
    m_reported = b;
    sendQuietly(m_sync, b);
}

// ---- SoftPress --------------------------------------------------------------------------------

namespace {

// The tile as assistive technology sees it: one button that reports the selected flag, named by
// its accessible name (else by the texts of the labels on it).
class SoftPressAccessible : public SelectableAccessible<SoftPress> {
public:
    using SelectableAccessible::SelectableAccessible;
    QString text(QAccessible::Text t) const override
    {
        // An explicit accessible name wins. Otherwise non-empty labels at any depth are joined, so
        // labels "Inbox" and "3" read as "Inbox 3".
        if (t == QAccessible::Name && item()->accessibleName().isEmpty()) {
            QStringList texts;
            for (const QLabel *label : item()->findChildren<QLabel *>())
                if (!label->text().isEmpty())
                    texts << label->text();
            return texts.join(QLatin1Char(' '));
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *softPressFactory(const QString &, QObject *object)
{
    // The cast decides rather than the class name, so subclasses of SoftPress are covered as well.
    if (auto *tile = qobject_cast<SoftPress *>(object))
        return new SoftPressAccessible(tile);
    return nullptr;
}

} // namespace

class SoftPress::FocusRing : public QWidget {
public:
    explicit FocusRing(SoftPress *owner) : QWidget(owner), m_owner(owner)
    {
        // The ring lies over the whole tile; without this it would take the clicks meant for the
        // button and its content.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_owner->m_focused)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_owner->tokens().emphasis, 2));
        p.setBrush(Qt::NoBrush);
        const qreal r = std::max<qreal>(0, m_owner->m_radius - 1);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r, r);
    }

private:
    SoftPress *m_owner;
};

SoftPress::SoftPress(QWidget *parent) : QAbstractButton(parent)
{
    static const bool accessible = (QAccessible::installFactory(softPressFactory), true);
    Q_UNUSED(accessible);
    m_ring = new FocusRing(this);
    m_effect = new ScaleEffect(this);
    // Created after the ring and the effect, because event() takes a set m_look as the sign that
    // all three exist.
    m_look = std::make_unique<EasedLook<Look>>(this);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setGraphicsEffect(m_effect);
    fillLayout(this);
    // The scale is held by the graphics effect, not read in paintEvent(), so each step has to be
    // handed over.
    connect(m_look->ease(), &EasedValue::stepped, this, [this] { m_effect->setScale(currentLook().scale); });
    // Mouse, keyboard and programmatic clicks all arrive through this signal, so the callback has
    // one entry point.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
    retarget();
}

SoftPress::~SoftPress() = default;

void SoftPress::setChild(QWidget *child)
{
    replaceChild(this, m_child, child);
    // A newly added child stacks above its older siblings and would cover the ring.
    m_ring->raise();
}

void SoftPress::setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

void SoftPress::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    retarget();
    announceSelectedChanged(this);
}

void SoftPress::setRadius(qreal radius)
{
    m_radius = radius;
    update();
    m_ring->update();
}

void SoftPress::setTokens(std::optional<RuvoTokens> tokens)
{
    m_tokens = std::move(tokens);
    m_look->takeNextAtOnce();
    retarget();
}

RuvoTokens SoftPress::tokens() const { return m_tokens ? *m_tokens : RuvoContext::of(this).ruvo(); }

SoftPress::Look SoftPress::targetLook() const
{
    const RuvoTokens t = tokens();
    Look l;
    // Selection outranks hover, so a selected tile does not change under the pointer. Its border
    // takes the fill colour too, which makes the outline disappear.
    l.fill = m_selected ? t.fillStrong : m_hovered ? t.fillSubtle : t.surface;
    l.border = m_selected ? t.fillStrong : t.surfaceLine;
    // With reduced motion a press leaves the size alone.
    l.scale = (m_pressed && !reducedMotionAt(this)) ? 0.97 : 1.0;
    return l;
}

SoftPress::Look SoftPress::Look::mix(const Look &a, const Look &b, qreal t)
{
    return Look{lerpColor(a.fill, b.fill, t), lerpColor(a.border, b.border, t), lerpReal(a.scale, b.scale, t)};
}

// Until a first target is set there is nothing to ease from, so the target itself is shown.
SoftPress::Look SoftPress::currentLook() const { return m_look->isSet() ? m_look->current() : targetLook(); }

QColor SoftPress::currentFill() const { return currentLook().fill; }
QColor SoftPress::currentBorder() const { return currentLook().border; }
qreal SoftPress::currentScale() const { return m_effect->scale(); }

void SoftPress::retarget()
{
    // Nothing animates while the tile is not on screen.
    if (m_look->setTarget(targetLook(), workspaceMotionDuration(platformSettingsOf(this)), ruvoCurve()))
        m_effect->setScale(currentLook().scale);
}

// Compares the button's own state with the copies kept here, so presses and focus changes are
// noticed whichever event caused them. Unchanged flags return early, which matters because this
// runs after each event.
void SoftPress::syncFlags()
{
    const bool pressed = isDown();
    const bool focused = hasFocus();
    if (pressed == m_pressed && focused == m_focused)
        return;
    m_pressed = pressed;
    if (focused != m_focused) {
        m_focused = focused;
        m_ring->update();
    }
    retarget();
}

bool SoftPress::event(QEvent *event)
{
    // The base class goes first, so that isDown() already reflects this event when syncFlags()
    // reads it.
    const bool handled = QAbstractButton::event(event);
    if (!m_look)
        return handled;
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
        m_hovered = event->type() == QEvent::HoverEnter;
        retarget();
        break;
    case QEvent::Resize:
        // The ring is not part of the layout and has to be sized by hand.
        m_ring->setGeometry(rect());
        break;
    default:
        if (event->type() == RuvoThemeChangeEvent::eventType()) {
            m_look->takeNextAtOnce();
            retarget();
            m_ring->update();
        }
        break;
    }
    syncFlags();
    return handled;
}

void SoftPress::keyPressEvent(QKeyEvent *event)
{
    // QAbstractButton handles Space itself; Return and Enter are added here and go through
    // click(), so they also reach the tap callback.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SoftPress::paintEvent(QPaintEvent *)
{
    const Look look = currentLook();
    QPainter p(this);
    BoxDecoration{look.fill, look.border, 1, m_radius, {}}.paint(p, QRectF(rect()));
}

} // namespace ruvo

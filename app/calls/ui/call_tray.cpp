/*
 * Draws the row of call controls on a rounded card, and the sheet that picks where call audio
 * plays. The tray keeps one reusable control per item, in item order; new items, a new text scale,
 * a resize or a theme change all run one layout pass. That pass works out the cell width, decides
 * whether labels fit, and hands each control its item and colours again, so items and controls
 * must match in number. A control keeps its own focus and busy state across these passes, which is
 * how keyboard focus survives an action that disables it for a while. The sheet applies no choice
 * itself: a pressed row closes the screen it is on, with its audio route as the result.
 */
#include "calls/ui/call_tray.h"

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/workspace_motion.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/eased_value.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_label.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

namespace ruvo {

namespace {

constexpr int kControl = 40;
constexpr int kLabelGap = 4;

// Rounds the scaled size to whole pixels, so 11 at 1.3 gives 14. The floor of 1 is needed because
// QFont refuses a pixel size of zero or less.
QFont scaledFont(const RuvoTextStyle &style, double scale)
{
    QFont font = style.font();
    font.setPixelSize(qMax(1, qRound(style.size * scale)));
    return font;
}

} // namespace

// ---- a control ----

CallTrayControl::CallTrayControl(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_item.action && !m_item.busy) {
            // Read before the action runs, because the action may make this control busy and so
            // take its focus away. A mouse press on a control without focus leaves this false,
            // unless the click itself gave it the focus first.
            m_returnFocus = hasFocus();
            const auto action = m_item.action; // the page may replace the item while it runs
            action();
        }
    });
}

// Runs on each layout pass, not just when the item changes, so it must be harmless to repeat with
// the same item. An item without an action is disabled, as is a busy one, but only the busy one
// hands its focus to the tray.
void CallTrayControl::setItem(CallTrayItem item, bool showLabel, QColor activeBackground, QColor activeForeground)
{
    m_item = std::move(item);
    m_showLabel = showLabel;
    m_activeBackground = activeBackground;
    m_activeForeground = activeForeground;
    setObjectName(m_item.key);
    setToolTip(m_item.tooltip);
    setAccessibleName(m_item.tooltip);
    const bool enabled = bool(m_item.action) && !m_item.busy;
    // Stays set over repeated calls until the control is enabled again, so the return from busy is
    // noticed even if several layouts ran in between.
    m_busySeen = m_busySeen || m_item.busy;
    // Off while busy, it hands the focus to the tray, which acts on no key: left to the page, the
    // focus fell on the next control, which a second press of the same key then ran.
    if (!enabled && m_item.busy && hasFocus() && parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    // Comes after the hand-over above: Qt moves the focus on as soon as a focused widget is
    // disabled.
    setEnabled(enabled);
    if (enabled && m_busySeen) {
        m_busySeen = false;
        // Pressed from the keyboard, it went busy and lost the focus (the share picker took it,
        // and the page could not give it back to a disabled control): free again, it takes the
        // focus back, unless another screen is on top or the focus went on elsewhere.
        Route *route = Route::of(this);
        QWidget *now = QApplication::focusWidget();
        // The exchange comes first so that the wish to return is used up even when a later
        // condition fails; the focus is not grabbed at some later time. Focus resting on the tray
        // still counts as free, since the tray is inside the screen and is not a control.
        if (std::exchange(m_returnFocus, false) && route && route->isCurrent() && isVisible()
            && (!now || (route->isAncestorOf(now) && !qobject_cast<CallTrayControl *>(now))))
            setFocus(Qt::OtherFocusReason);
    }
    updateGeometry();
    update();
}

QSize CallTrayControl::sizeHint() const
{
    if (!m_showLabel)
        return QSize(kControl, kControl);
    const RuvoType &type = RuvoContext::of(this).type();
    return QSize(kControl, kControl + kLabelGap + qCeil(type.tab.lineHeight()));
}

void CallTrayControl::paintEvent(QPaintEvent *)
{
    const RuvoContext context = RuvoContext::of(this);
    const RuvoTokens &t = context.ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Unlike the enabled state of the widget, this leaves busy out, so a busy control keeps its
    // normal colours around the spinning ring and is not greyed.
    const bool enabled = bool(m_item.action);
    QColor fill = t.fillSubtle;
    QColor ink = t.ink;
    if (!enabled && !m_item.busy) {
        fill = t.line;
        ink = t.inkFaint;
    } else if (m_item.danger) {
        // Danger is tested before active, so an item with both flags gets the danger colours.
        fill = t.danger;
        ink = t.onDanger;
    } else if (m_item.active) {
        fill = m_activeBackground;
        ink = m_activeForeground;
    }
    // The square is centred across the cell but fixed to its top, which leaves the space below for
    // the label: in a cell 64 wide it starts at x = 12.
    const QRectF box((width() - kControl) / 2.0, 0, kControl, kControl);
    const qreal radius = context.type().controlRadius;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    if (hasFocus() && showsFocusRing(this)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.emphasis, 2));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
        // A filled control's colour can be the emphasis colour itself (Mute on): as the kit's
        // filled buttons, it also gets a ring inside in its icon's colour.
        if (fill != t.fillSubtle && fill != t.line) {
            constexpr qreal edge = 4;
            p.setPen(QPen(ink, 2));
            // The radius shrinks by the same 4 as the inset so the corners stay parallel to the
            // outer ring, and stops at 0 for small radii.
            p.drawRoundedRect(box.adjusted(edge, edge, -edge, -edge), std::max<qreal>(0, radius - edge),
                              std::max<qreal>(0, radius - edge));
        }
    }
    const QRectF icon(box.center().x() - 10, box.center().y() - 10, 20, 20);
    if (m_item.busy)
        RuvoBusyRing::paint(p, icon, m_angle, ink);
    else
        paintCallIcon(p, m_item.icon, icon, ink);
    if (m_showLabel) {
        const RuvoType &type = context.type();
        // The label fit test measures with the selected style, so switching an item to active does
        // not change whether the tray shows labels.
        const RuvoTextStyle &style = m_item.active ? type.tabSelected : type.tab;
        p.setFont(style.font());
        p.setPen(m_item.active ? t.ink : t.inkMuted);
        const QRectF line(0, kControl + kLabelGap, width(), style.lineHeight() + 2);
        p.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetricsF(style.font()).elidedText(m_item.label, Qt::ElideRight, width()));
    }
}

// ---- the tray ----

CallTray::CallTray(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("call-tray")); }

// Whole-pixel division, so 302 over 5 items gives 60 each, unless the maximum cell is smaller. An
// empty tray gives 0 instead of dividing by zero.
int CallTray::cellWidth(int innerWidth, int count)
{
    if (count <= 0)
        return 0;
    return std::min(innerWidth / count, kMaxCell);
}

// Tests a fixed set of words with 4 pixels to spare, not the items' own labels, so labels do not
// come and go as items change their text. A word 40 wide needs a cell of 44; at scale 1.5 it needs
// about 64 and a cell of 60 drops the labels. Longer labels are elided when painted.
bool CallTray::labelsFit(const RuvoType &type, double textScale, int cell)
{
    const QFontMetricsF metrics(scaledFont(type.tabSelected, textScale));
    for (const QString &word :
         {QStringLiteral("Unmute"), QStringLiteral("Camera"), QStringLiteral("Share"), QStringLiteral("Leave")})
        if (metrics.horizontalAdvance(word) + 4 > cell)
            return false;
    return true;
}

// Controls are reused by position and surplus ones are deleted from the end at once, so a pointer
// to a control may not outlive this call. Both lists have equal length before the layout indexes
// them together.
void CallTray::setItems(QList<CallTrayItem> items, bool compact)
{
    m_items = std::move(items);
    m_compact = compact;
    while (m_controls.size() > m_items.size())
        delete m_controls.takeLast();
    while (m_controls.size() < m_items.size()) {
        auto *control = new CallTrayControl(this);
        // Qt keeps a child hidden when it is added to a parent that is already visible, so it has
        // to be shown explicitly.
        control->show();
        m_controls << control;
    }
    place();
}

// A larger scale can drop the labels and a smaller one bring them back, which changes the control
// heights.
void CallTray::setTextScale(double scale)
{
    m_textScale = scale;
    place();
}

// Keeps 16 pixels free on each side and 8 above and below, then shrinks the card to the cells.
// With 302 inside and five cells of 60, the row is 300 and the 2 left over go to the outer
// margins. Without items only the padding remains as width.
QRect CallTray::cardRect() const
{
    const int available = std::max(0, width() - 32);
    const int cardWidth = std::min(kMaxCardWidth, available);
    const int inner = std::max(0, cardWidth - 2 * kCardPadding);
    const int row = cellWidth(inner, int(m_items.size())) * int(m_items.size());
    const int w = row + 2 * kCardPadding;
    const int h = std::max(0, height() - 16);
    return QRect((width() - w) / 2, 8, w, h);
}

// Must use the same margins and limits as the card rectangle, or the controls would no longer line
// up with the card.
int CallTray::cell() const
{
    const int available = std::max(0, width() - 32);
    const int inner = std::max(0, std::min(kMaxCardWidth, available) - 2 * kCardPadding);
    return cellWidth(inner, int(m_items.size()));
}

bool CallTray::showsLabels() const
{
    return !m_compact && labelsFit(RuvoContext::of(this).type(), m_textScale, cell());
}

// Finds a control by the item key that the layout stored as its object name. Gives the first
// match, or null when no item has the key.
CallTrayControl *CallTray::control(const QString &key) const
{
    for (CallTrayControl *c : m_controls)
        if (c->objectName() == key)
            return c;
    return nullptr;
}

void CallTray::place()
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    // The dark sets take the quieter pair.
    const QColor activeBackground = t.dark ? t.fillStrong : t.accent;
    const QColor activeForeground = t.dark ? t.ink : t.onAccent;
    const bool labels = showsLabels();
    const int c = cell();
    const QRect card = cardRect();
    for (qsizetype i = 0; i < m_controls.size(); ++i) {
        // The item goes in before the height is read, because the size hint depends on the label
        // flag set here.
        m_controls[i]->setItem(m_items[i], labels, activeBackground, activeForeground);
        const int h = m_controls[i]->sizeHint().height();
        m_controls[i]->setGeometry(card.x() + kCardPadding + int(i) * c, card.y() + 10, c, h);
    }
    updateGeometry();
    update();
}

// 8 outside and 10 inside the card, above and below: 76 without labels, 96 with a 16-pixel label
// line. Label visibility depends on the current width, so the layout pass announces a geometry
// change each time.
QSize CallTray::sizeHint() const
{
    const RuvoType &type = RuvoContext::of(this).type();
    const int labels = showsLabels() ? kLabelGap + qCeil(type.tab.lineHeight()) : 0;
    return QSize(kMaxCardWidth + 32, 8 + 10 + kControl + labels + 10 + 8);
}

void CallTray::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on whole pixels, which keeps it sharp under
    // antialiasing.
    const QRectF card = QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Each shadow is a plain rounded shape, moved by its offset and grown by its spread. They are
    // painted first so that the card's surface covers their middle.
    for (const BoxShadow &s : t.shadow) {
        QColor c = s.color;
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(
            card.translated(s.dx, s.dy).adjusted(-s.spreadRadius, -s.spreadRadius, s.spreadRadius, s.spreadRadius), 16,
            16);
    }
    p.setBrush(t.surface);
    p.setPen(QPen(t.surfaceLine, 1));
    p.drawRoundedRect(card, 16, 16);
}

void CallTray::resizeEvent(QResizeEvent *) { place(); }

bool CallTray::event(QEvent *e)
{
    // The controls hold the active colours as copies, so a theme change has to pass them on again;
    // a repaint alone would show the old ones.
    if (e->type() == RuvoThemeChangeEvent::eventType())
        place();
    return QWidget::event(e);
}

// ---- audio routes ----

QString callRouteName(CallAudioRoute route)
{
    switch (route) {
    case CallAudioRoute::earpiece:
        return QStringLiteral("earpiece");
    case CallAudioRoute::speaker:
        return QStringLiteral("speaker");
    case CallAudioRoute::bluetooth:
        return QStringLiteral("bluetooth");
    case CallAudioRoute::wired:
        return QStringLiteral("wired");
    }
    return {};
}

// A Bluetooth device is shown by its own name; a missing or empty name falls back to the general
// word.
QString callRouteLabel(CallAudioRoute route, const CallAudioDevices &devices)
{
    switch (route) {
    case CallAudioRoute::earpiece:
        return QStringLiteral("Phone");
    case CallAudioRoute::speaker:
        return QStringLiteral("Speaker");
    case CallAudioRoute::bluetooth:
        return devices.bluetoothName && !devices.bluetoothName->isEmpty() ? *devices.bluetoothName
                                                                          : QStringLiteral("Bluetooth");
    case CallAudioRoute::wired:
        return QStringLiteral("Headphones");
    }
    return {};
}

CallIcon callAudioIconOf(CallAudioIcon icon)
{
    switch (icon) {
    case CallAudioIcon::speaker:
        return CallIcon::speaker;
    case CallAudioIcon::phoneInTalk:
        return CallIcon::phoneInTalk;
    case CallAudioIcon::bluetoothAudio:
        return CallIcon::bluetoothAudio;
    case CallAudioIcon::headphones:
        return CallIcon::headphones;
    }
    return CallIcon::speaker;
}

namespace {

CallIcon routeIcon(CallAudioRoute route)
{
    switch (route) {
    case CallAudioRoute::earpiece:
        return CallIcon::phoneInTalk;
    case CallAudioRoute::speaker:
        return CallIcon::speaker;
    case CallAudioRoute::bluetooth:
        return CallIcon::bluetoothAudio;
    case CallAudioRoute::wired:
        return CallIcon::headphones;
    }
    return CallIcon::speaker;
}

class RouteRow : public QAbstractButton {
public:
    RouteRow(CallAudioRoute route, QString label, bool current, QWidget *parent)
        : QAbstractButton(parent), m_route(route), m_current(current), m_fill(new EasedValue(this))
    {
        // A zero duration, so the current row appears filled when the sheet opens instead of
        // fading in.
        m_fill->setTarget(current ? 1 : 0, Millis(0));
        setObjectName(QStringLiteral("call-audio-") + callRouteName(route));
        setText(std::move(label));
        setAccessibleName(text());
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setCheckable(false);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (Route *r = Route::of(this))
                r->close(std::any(m_route));
        });
    }
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override { return QSize(280, 48); }

protected:
    bool event(QEvent *e) override
    {
        // The current row is left out because its fill stands for the selection and must not fade
        // when the pointer leaves.
        if (!m_current && (e->type() == QEvent::Enter || e->type() == QEvent::Leave))
            m_fill->setTarget(e->type() == QEvent::Enter ? 1 : 0,
                              RuvoMotion::fade(platformSettingsOf(this), Millis(200)));
        return QAbstractButton::event(e);
    }

    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext context = RuvoContext::of(this);
        const RuvoTokens &t = context.ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0, 1, 0, -1);
        if (m_fill->value() > 0) {
            QColor fill = m_current ? t.fillStrong : t.fillSubtle;
            // Scales the colour's own opacity instead of replacing it: a colour at 0.5, with the
            // fade at 0.4, is painted at 0.2.
            fill.setAlphaF(fill.alphaF() * m_fill->value());
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(box, 8, 8);
        }
        if (m_current) {
            p.setBrush(t.accent);
            // The fill step above has already switched the pen off for a current row; without
            // that, this bar would get the painter's default outline.
            p.drawRoundedRect(QRectF(box.left(), box.center().y() - 10, 3, 20), 1.5, 1.5);
        }
        if (hasFocus() && showsFocusRing(this)) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(t.emphasis, 2));
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
        }
        paintCallIcon(p, routeIcon(m_route), QRectF(16, box.center().y() - 10, 20, 20), t.ink);
        const RuvoTextStyle &style = m_current ? context.type().rowTitle : context.type().rowTitleSeen;
        p.setFont(style.font());
        p.setPen(t.ink);
        // Room for the tick is kept in every row, so names are cut at the same width whether
        // current or not. In a row 320 wide the text runs from 48 to 280 and the tick starts at
        // 288.
        const QRectF textBox(48, box.top(), box.width() - 48 - 40, box.height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(style.font()).elidedText(text(), Qt::ElideRight, textBox.width()));
        if (m_current)
            paintCallIcon(p, CallIcon::done, QRectF(box.right() - 32, box.center().y() - 8, 16, 16), t.accent);
    }

private:
    CallAudioRoute m_route;
    bool m_current;
    EasedValue *m_fill;
};

} // namespace

// The rows are a snapshot of the choices, names and current route at this moment; later audio
// changes do not alter an open sheet.
CallRouteSheet::CallRouteSheet(const CallAudioController &audio, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("call-route-sheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(4);
    column->addWidget(
        textLabel(QStringLiteral("Play call audio on"), TextRole::paneTitle, Token::ink, this, {}, LabelKind::heading));
    column->addSpacing(8);
    for (CallAudioRoute route : audio.choices())
        column->addWidget(new RouteRow(route, callRouteLabel(route, audio.devices()), audio.route() == route, this));
}

} // namespace ruvo

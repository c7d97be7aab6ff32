/*
 * Floats one notice over a parent area and hides it by timer, by its action or by a call.
 * showSnackBar fills the label and button, then place() sets the geometry by hand; place() runs
 * again when the area or a widget to keep clear of changes, on theme changes and on layout
 * requests. A nonzero m_ticket means a notice is up, and each timer callback carries its own
 * ticket so a late one can't hide a newer notice. The widget is kRoom larger than the visible bar
 * on each side, which layout, geometry and painting all allow for.
 */
#include "kit/ui/snack_bar.h"

#include "kit/theme/breakpoints.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/text_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace ruvo {

namespace {

constexpr int kRoom = 12; // around the bar, for its shadow
constexpr int kMinHeight = 48;
constexpr int kMinWidth = 344;
constexpr int kMaxWidth = 600;
constexpr int kClearGap = 8; // between the bar and a widget it keeps clear of

} // namespace

SnackBarHost::SnackBarHost(QWidget *area) : QWidget(area), m_area(area), m_timers(nullptr)
{
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kRoom + 16, kRoom + 6, kRoom + 8, kRoom + 6);
    row->setSpacing(8);
    m_label = textLabel(QString(), TextRole::preview, Token::ink, this, QStringLiteral("snackBarText"));
    // 36 high, plus the 6 above and 6 below inside the bar, makes kMinHeight.
    m_label->setMinimumHeight(kMinHeight - 12);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_label, 1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("snackBarAction"));
    setButtonKind(m_action, ButtonKind::text);
    m_action->setAutoDefault(true);
    m_action->hide();
    row->addWidget(m_action, 0, Qt::AlignVCenter);
    connect(m_action, &QPushButton::clicked, this, [this] {
        // Taken out first because hideSnackBar clears m_onAction. Running it after the hiding lets
        // the callback show a new notice that stays up.
        auto run = std::exchange(m_onAction, nullptr);
        hideSnackBar();
        if (run)
            run();
    });
    if (area)
        area->installEventFilter(this);
    hide();
}

SnackBarHost::~SnackBarHost() = default;

void SnackBarHost::setTimers(Timers &timers) { m_timers = &timers; }

QString SnackBarHost::text() const { return isShowing() ? m_label->text() : QString(); }

int SnackBarHost::showSnackBar(const QString &text, std::chrono::milliseconds duration, SnackBarAction action)
{
    // Counts up from 1, leaving 0 to mean that nothing shows. It must be set before place(), which
    // returns early while isShowing() is false.
    const int ticket = ++m_lastTicket;
    m_ticket = ticket;
    m_duration = duration;
    m_label->setText(text);
    setAccessibleName(text);
    m_onAction = std::move(action.onPressed);
    m_action->setText(action.label);
    m_action->setVisible(!action.label.isEmpty());
    show();
    raise();
    place();
    announceAlert(m_label);
    if (Timers *timers = timersAt(this, m_timers))
        m_hideTimer = timers->start(duration, [this, ticket] { hideSnackBar(ticket); });
    else
        m_hideTimer.cancel();
    emit shown(text);
    return ticket;
}

void SnackBarHost::hideSnackBar(int ticket)
{
    if (ticket == m_ticket)
        hideSnackBar();
}

void SnackBarHost::hideSnackBar()
{
    // A second call does nothing, so hidden() isn't emitted twice for one notice.
    if (!m_ticket)
        return;
    m_ticket = 0;
    m_hideTimer.cancel();
    m_onAction = nullptr;
    hide();
    emit hidden();
}

void SnackBarHost::keepClearOf(QWidget *widget)
{
    // Drops destroyed widgets and the widget itself, so one passed twice is listed once. Null only
    // prunes the list.
    m_clearOf.removeIf([widget](const QPointer<QWidget> &w) { return !w || w == widget; });
    if (!widget)
        return;
    m_clearOf.append(widget);
    widget->installEventFilter(this);
    // Queued: a widget on its way out still looks shown while it is destroyed.
    connect(widget, &QObject::destroyed, this, &SnackBarHost::place,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    place();
}

void SnackBarHost::place()
{
    if (!m_area || !isShowing())
        return;
    const QSize area = m_area->size();
    const bool phone = RuvoBreakpoints::isPhone(QSizeF(area));
    const int margin = phone ? 16 : 24;
    const int widest = std::max(0, area.width() - 2 * margin);
    const int natural = layout()->sizeHint().width() - 2 * kRoom;
    // Both bounds are capped by widest, keeping the lower one no greater than the upper, as
    // std::clamp requires. Off the phone, widest 952 and natural 700 give 600; widest 300 gives
    // 300.
    const int w = phone ? widest : std::clamp(natural, std::min(kMinWidth, widest), std::min(kMaxWidth, widest));
    // The layout's margins include kRoom, so it is asked about the outer width and the room is
    // taken off its answer.
    const int h = std::max(kMinHeight, layout()->totalHeightForWidth(w + 2 * kRoom) - 2 * kRoom);
    const int left = (area.width() - w) / 2;
    int bottom = area.height() - margin;
    for (const QPointer<QWidget> &clear : std::as_const(m_clearOf)) {
        // mapTo needs m_area to be an ancestor of the widget.
        if (!clear || !clear->isVisible() || !m_area->isAncestorOf(clear))
            continue;
        const QRect r(clear->mapTo(m_area, QPoint()), clear->size());
        // With an area 800 high and a margin of 24, bottom starts at 776; a widget below the bar's
        // span whose top is at 700 lifts it to 692.
        if (r.left() < left + w && r.right() >= left && r.top() < bottom)
            bottom = r.top() - kClearGap;
    }
    // Never pushed out of the window by a widget that fills it.
    bottom = std::max(bottom, h + margin);
    setGeometry(left - kRoom, bottom - h - kRoom, w + 2 * kRoom, h + 2 * kRoom);
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == m_area || m_clearOf.contains(watched))
            place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool SnackBarHost::event(QEvent *event)
{
    if (event->type() == RuvoThemeChangeEvent::eventType() || event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void SnackBarHost::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const RuvoTheme &th = RuvoContext::of(this).theme();
    th.snackBar.decoration().paint(p, QRectF(rect()).adjusted(kRoom, kRoom, -kRoom, -kRoom));
}

} // namespace ruvo

/*
 * Draws the calendar glyph and the status mark with QPainter, sizes and styles the buttons, and
 * carries out the cancelling of a meeting. The painted widgets ask RuvoContext for colours and
 * type at the time they paint or measure; the status mark and the Join button also redo their size
 * when a theme change event arrives. Glyph images come from one cache shared by all callers.
 * Cancelling has two separate halves: confirmCancelMeeting asks and changes nothing, cancelMeeting
 * acts without asking, so a caller that wants the question awaits the first and goes on when it
 * answers true.
 */
#include "meetings/ui/meeting_marks.h"

#include "base/api_exception.h"
#include "base/guard.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/modal.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_lines.h"

#include <QCache>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>

namespace ruvo {

// ---- The calendar glyph ----

namespace {

// What decides the pixels of a rendered glyph; a field left out would let one look be served for
// another. dpr100 is the pixel ratio in hundredths, so 1.25 becomes 125 and keys compare as whole
// numbers.
struct GlyphKey {
    int size;
    QRgb colour;
    bool filled;
    int dpr100;
    friend bool operator==(const GlyphKey &, const GlyphKey &) = default;
};
// Has to stay in the namespace of GlyphKey, where QCache finds it by argument lookup, and may hash
// nothing that operator== ignores.
size_t qHash(const GlyphKey &k, size_t seed = 0) noexcept
{
    return qHashMulti(seed, k.size, k.colour, k.filled, k.dpr100);
}

void paintGlyph(QPainter &p, int size, const QColor &colour, bool filled)
{
    const qreal scale = size / 24.0;
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    // The painter is already scaled, so the width is divided by the scale: at size 48 the scale is
    // 2, the pen 0.75 units, and the stroke still comes out 1.5 px wide.
    QPen pen(colour, 1.5 / scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPainterPath page;
    page.addRoundedRect(QRectF(QPointF(4, 5.5), QPointF(20, 20)), 3, 3);
    if (filled) {
        p.setPen(pen);
        p.setBrush(colour);
        p.drawPath(page);
        // The header line shows as a gap in the solid page.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // Clear erases whatever the pen's colour, so black has no meaning here. At size 24 the
        // outline centred on x = 4 reaches in to 4.75, where the flat-ended gap begins, which
        // leaves the page's edge unbroken.
        p.setPen(QPen(Qt::black, 1.5 / scale, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(4.75, 10), QPointF(19.25, 10));
        // Without this the two strokes at the top of the page would erase instead of paint.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(page);
        p.drawLine(QPointF(4, 10), QPointF(20, 10));
    }
    p.setPen(pen);
    p.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 7));
    p.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 7));
}

} // namespace

QImage meetingGlyphImage(int size, const QColor &colour, bool filled, qreal dpr)
{
    // Each image is inserted at the default cost of 1, so at most 256 are held and the least
    // recently used go first. The cache takes no lock: calls must stay on one thread.
    static QCache<GlyphKey, QImage> cache(256);
    const GlyphKey key{size, colour.rgba(), filled, int(std::lround(dpr * 100))};
    if (QImage *held = cache.object(key))
        return *held;
    // Rounded up so that no part of the glyph falls outside: size 18 at ratio 1.25 needs 22.5
    // pixels and gets 23. With the ratio set on the image, paintGlyph can work in logical units.
    QImage image(QSize(int(std::ceil(size * dpr)), int(std::ceil(size * dpr))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is copied into the cache and returned.
        QPainter p(&image);
        paintGlyph(p, size, colour, filled);
    }
    // The cache owns this copy and may delete it at a later insert, so callers get an image by
    // value, not a pointer into the cache.
    cache.insert(key, new QImage(image));
    return image;
}

MeetingGlyph::MeetingGlyph(int size, std::optional<Token> colour, bool filled, QWidget *parent)
    : QWidget(parent), m_size(size), m_colour(colour), m_filled(filled)
{
    setFixedSize(size, size);
    // Decoration only: the text beside it says what it marks.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
    // Clicks pass through to whatever the glyph lies on, such as a tappable card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MeetingGlyph::setColour(std::optional<Token> colour)
{
    if (colour != m_colour) {
        m_colour = colour;
        update();
    }
}

void MeetingGlyph::setFilled(bool filled)
{
    if (filled != m_filled) {
        m_filled = filled;
        update();
    }
}

void MeetingGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor c = RuvoContext::of(this).ruvo().colour(m_colour.value_or(Token::inkMuted));
    // The pixel ratio is read at each paint, so a window moved to another screen gets an image
    // made for that screen.
    p.drawImage(QPointF(0, 0), meetingGlyphImage(m_size, c, m_filled, devicePixelRatioF()));
}

// ---- Status mark ----

QString meetingStatusLabel(MeetingStatus status)
{
    switch (status) {
    case MeetingStatus::upcoming:
        return QStringLiteral("Upcoming");
    case MeetingStatus::startingSoon:
        return QStringLiteral("Starting soon");
    case MeetingStatus::live:
        return QStringLiteral("Live now");
    case MeetingStatus::ended:
        return QStringLiteral("Ended");
    case MeetingStatus::canceled:
        return QStringLiteral("Canceled");
    }
    // Reached for a value outside the listed enumerators, which gets an empty label.
    return {};
}

namespace {
// Used for both measuring and painting, so the hinted width fits the text drawn.
QFont markFont(const QWidget *w)
{
    QFont f = RuvoContext::of(w).type().role(TextRole::meta).font();
    f.setWeight(QFont::Medium);
    return f;
}
bool hasDot(MeetingStatus s) { return s == MeetingStatus::live || s == MeetingStatus::startingSoon; }
} // namespace

MeetingStatusMark::MeetingStatusMark(MeetingStatus status, QWidget *parent) : QWidget(parent), m_status(status)
{
    setStatus(status);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Does not return early on an unchanged status: the constructor passes the value already stored
// and relies on this call to set the names.
void MeetingStatusMark::setStatus(MeetingStatus status)
{
    m_status = status;
    // mid cuts by length without checking the prefix, so toString has to put "MeetingStatus."
    // first: "MeetingStatus.live" gives "meeting-status-live".
    setObjectName(QStringLiteral("meeting-status-") + toString(status).mid(QStringLiteral("MeetingStatus.").size()));
    setAccessibleName(meetingStatusLabel(status));
    updateGeometry();
    update();
}

QSize MeetingStatusMark::sizeHint() const
{
    const QFontMetricsF fm(markFont(this));
    // The 6 px dot and a 6 px gap; must agree with the text offset in paintEvent.
    const qreal dot = hasDot(m_status) ? 12 : 0;
    return {int(std::ceil(dot + fm.horizontalAdvance(meetingStatusLabel(m_status)))),
            int(std::ceil(RuvoContext::of(this).type().role(TextRole::meta).lineHeight()))};
}

bool MeetingStatusMark::event(QEvent *event)
{
    if (event->type() == RuvoThemeChangeEvent::eventType())
        updateGeometry();
    return QWidget::event(event);
}

void MeetingStatusMark::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont f = markFont(this);
    const QFontMetricsF fm(f);
    qreal x = 0;
    QColor ink = t.inkMuted;
    if (m_status == MeetingStatus::startingSoon || m_status == MeetingStatus::live) {
        const QColor dot = m_status == MeetingStatus::live ? t.positive : t.accent;
        ink = m_status == MeetingStatus::live ? t.ink : t.accent;
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QRectF(0, height() / 2.0 - 3, 6, 6));
        x = 12;
    }
    p.setFont(f);
    p.setPen(ink);
    // drawText takes the baseline, not the top: with a height of 20, a font height of 16 and an
    // ascent of 12 the baseline lies at 14, which centres the line.
    p.drawText(QPointF(x, (height() - fm.height()) / 2 + fm.ascent()), meetingStatusLabel(m_status));
}

// ---- Buttons ----

namespace {
// Sets minimums, so a longer label can still widen the button. The phone flag belongs to the type
// set, which is why MeetingJoinButton calls this again on a theme change.
void sizeForLayout(QPushButton *b, bool wide)
{
    const bool phone = RuvoContext::of(b).type().phone;
    b->setMinimumHeight(phone ? 36 : 28);
    if (wide)
        b->setMinimumWidth(56);
}
} // namespace

MeetingJoinButton::MeetingJoinButton(QWidget *parent) : QPushButton(QStringLiteral("Join"), parent)
{
    setObjectName(QStringLiteral("meeting-join"));
    setButtonKind(this, ButtonKind::filled);
    sizeForLayout(this, true);
}

bool MeetingJoinButton::event(QEvent *event)
{
    if (event->type() == RuvoThemeChangeEvent::eventType())
        sizeForLayout(this, true);
    return QPushButton::event(event);
}

QPushButton *meetingQuietButton(const QString &label, const QString &name, QWidget *parent, std::optional<Token> colour)
{
    auto *b = new QPushButton(label, parent);
    b->setObjectName(name);
    setButtonKind(b, ButtonKind::text);
    setTextColour(b, colour.value_or(Token::inkMuted));
    sizeForLayout(b, false);
    return b;
}

// ---- Cancelling ----

QCoro::Task<bool> confirmCancelMeeting(QWidget *context)
{
    auto *panel = new DialogPanel(QStringLiteral("Cancel this meeting?"));
    panel->setText(QStringLiteral("Everyone in the channel sees it as canceled."));
    panel->addAction(QStringLiteral("Keep meeting"), false, ActionLook::text, QStringLiteral("meeting-cancel-keep"));
    panel->addAction(QStringLiteral("Cancel meeting"), true, ActionLook::filled, QStringLiteral("meeting-cancel-yes"));
    DialogOptions options;
    options.name = QStringLiteral("meeting-cancel-confirm");
    options.maxWidth = 420;
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(context, panel, options));
    const std::optional<bool> answer = co_await std::move(asking);
    // A dialog closed without a choice gives no value and counts as keeping the meeting.
    co_return answer.value_or(false);
}

// meeting and store are taken by value, so the coroutine has its own copies after each co_await.
// context is a plain pointer and is used before the first suspension, as the view may be gone
// later.
QCoro::Task<> cancelMeeting(QWidget *context, MeetingPtr meeting, MeetingStorePtr store)
{
    if (!meeting || !store)
        co_return;
    // Turns null if the snack bar host is destroyed while the request is under way, hence the
    // checks before each use.
    const QPointer<SnackBarHost> bars = context ? scopeOf<SnackBarHost>(context) : nullptr;
    bool unanswered = false;
    try {
        QCoro::Task<MeetingPtr> canceling = store->client().cancel(meeting->id());
        const MeetingPtr answer = co_await std::move(canceling);
        // The store outlives the view here: it is held by this call.
        store->apply(answer);
        co_return;
    } catch (const ApiException &e) {
        // Status 0 is taken as no answer at all, which leaves open whether the cancel was carried
        // out. Any other failure counts as definite.
        unanswered = e.status() == 0;
    } catch (...) {
    }
    // Both handlers lead here. co_await is not allowed inside a catch block, so they just record
    // the outcome and the reload follows outside. The id is kept so that the notice can be
    // withdrawn.
    const int notice = bars ? bars->showSnackBar(kMeetingCancelFailed, std::chrono::milliseconds(4000)) : 0;
    if (!unanswered)
        co_return;
    // The workspace may have canceled it all the same: its list shows what it holds, and a
    // cancel that went through is not reported as failed.
    try {
        QCoro::Task<> loading = store->loadChannel(meeting->channelId());
        co_await std::move(loading);
    } catch (...) {
    }
    // Looked up even when the reload failed; the notice then stays unless the store already holds
    // the meeting as canceled.
    const MeetingPtr held = store->resolve(meeting);
    if (held && held->isCanceled() && bars)
        bars->hideSnackBar(notice);
}

void paintMeetingFocus(QWidget *w, QPainter &p, qreal radius)
{
    if (!w->hasFocus())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(RuvoContext::of(w).ruvo().emphasis, 2));
    // The 2 px pen is centred on its path, so the inset of 1 keeps the whole ring inside the
    // widget.
    p.drawRoundedRect(QRectF(w->rect()).adjusted(1, 1, -1, -1), radius, radius);
    p.restore();
}

} // namespace ruvo

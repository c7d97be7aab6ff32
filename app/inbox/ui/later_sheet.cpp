/*
 * Lets a person put an item off until a chosen time, either from a bottom sheet or from entries
 * added to a menu. Both take their quick choices from laterChoices(now) and share pickLaterTime,
 * which asks for a date and then a time. The sheet emits chosen, which showLaterSheet turns into
 * the result of its route; the menu closes with a text value that is decoded once it has finished.
 * In both, the wake-on-reply setting is read when the answer is made, so a toggle before that
 * still counts.
 */
#include "inbox/ui/later_sheet.h"

#include "base/async.h"
#include "base/guard.h"
#include "inbox/ui/inbox_row_frame.h"
#include "inbox/ui/inbox_paint.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/ui/date_time_pickers.h"
#include "kit/ui/modal.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/text_label.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace ruvo {

using namespace inbox_paint;

// Awaits two pickers in turn and tests the guard after each, because context may be destroyed or
// hidden while a picker is open. now is not read again: it fixes both the date range and the final
// check, however long the pickers stay open.
QCoro::Task<std::optional<QDateTime>> pickLaterTime(QWidget *context, QDateTime now)
{
    const Guard shown = Guard(context).also([context] { return context->isVisible(); });
    const LaterPickRange range = laterPickRange(now);
    QCoro::Task<std::optional<QDate>> dating = pickDate(context, range.first, range.first, range.last);
    const std::optional<QDate> date = co_await std::move(dating);
    // Stops before the time picker, which would otherwise open over a context that is gone.
    if (!date || !shown)
        co_return std::nullopt;
    QCoro::Task<std::optional<QTime>> timing = pickTime(context, kLaterPickInitialTime);
    const std::optional<QTime> time = co_await std::move(timing);
    if (!time || !shown)
        co_return std::nullopt;
    // Picking today and accepting 09:00 when now is 14:30 gives no time, since the result must lie
    // after now.
    co_return laterPickedTime(*date, *time, now);
}

// ---- sheet ----

LaterSheetRow::LaterSheetRow(const QString &label, const QString &detail, QWidget *parent)
    : QAbstractButton(parent), m_detail(detail)
{
    setText(label);
    // The detail is only painted, so the accessible name has to carry it: "Tomorrow" with "09:00"
    // reads "Tomorrow, 09:00".
    setAccessibleName(detail.isEmpty() ? label : label + QStringLiteral(", ") + detail);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave, which the hover fill in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LaterSheetRow::sizeHint() const { return QSize(320, 48); }

void LaterSheetRow::paintEvent(QPaintEvent *)
{
    const RuvoContext ctx = RuvoContext::of(this);
    const RuvoTokens &t = ctx.ruvo();
    const RuvoType &type = ctx.type();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.fillSubtle);
        p.drawRect(rect());
    }
    const qreal cy = height() / 2.0;
    paintInboxGlyph(p, RuvoGlyph::later, t.inkMuted, QRectF(16, cy - 11, 22, 22));
    const qreal x = 16 + 22 + 16;
    // The detail is placed first, from the right edge, and the label gets what is left. In a row
    // 320 wide, right starts at 304; a detail 40 wide is drawn from 264 and right drops to 248,
    // leaving the label 194 from x = 54.
    qreal right = width() - 16;
    if (!m_detail.isEmpty()) {
        const RuvoTextStyle meta = type.meta.tabular();
        const qreal w = advance(meta, m_detail);
        drawText(p, meta, t.inkMuted, m_detail, right - w, baseline(meta, cy), w + 1);
        right -= w + 16;
    }
    drawText(p, type.body, t.ink, text(), x, baseline(type.body, cy), right - x);
    if (hasFocus())
        paintFocusRing(p, rect(), t.emphasis, 0);
}

void LaterSheetRow::keyPressEvent(QKeyEvent *e)
{
    // Plain Return, Enter and Space click on the press itself; with a modifier held they go to the
    // base class like other keys.
    if (e->modifiers() == Qt::NoModifier
        && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

namespace {

// "Pick a time…" from the sheet: the sheet closes with the time only while it is still shown.
QCoro::Task<> pickInSheet(LaterSheet *sheet, QDateTime now)
{
    const Guard shown(sheet);
    QCoro::Task<std::optional<QDateTime>> picking = pickLaterTime(sheet, now);
    const std::optional<QDateTime> until = co_await std::move(picking);
    // A cancelled pick emits nothing, so the sheet stays open for another choice.
    if (!until || !shown)
        co_return;
    emit sheet->chosen(LaterAnswer{*until, sheet->wakeOnReply()});
}

class SheetTitle : public QWidget {
public:
    explicit SheetTitle(QWidget *parent) : QWidget(parent)
    {
        markHeading(this);
        setAccessibleName(QStringLiteral("Later"));
    }
    QSize sizeHint() const override
    {
        return QSize(200, qCeil(RuvoContext::of(this).type().paneTitle.lineHeight() + 8));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext ctx = RuvoContext::of(this);
        QPainter p(this);
        const RuvoTextStyle &s = ctx.type().paneTitle;
        drawText(p, s, ctx.ruvo().ink, QStringLiteral("Later"), 16, baseline(s, (height() - 8) / 2.0), width() - 32);
    }
};

} // namespace

LaterSheet::LaterSheet(const QDateTime &now, QWidget *parent)
    : QWidget(parent), m_now(now), m_choices(laterChoices(now))
{
    setObjectName(QStringLiteral("later-sheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    column->addWidget(new SheetTitle(this));
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        // Copied into the lambda, so each row keeps its own time, while the switch is read at the
        // click.
        const LaterChoice choice = m_choices[i];
        auto *row = new LaterSheetRow(choice.label, choice.detail, this);
        row->setObjectName(QStringLiteral("later-choice-%1").arg(i));
        connect(row, &QAbstractButton::clicked, this, [this, choice] {
            emit chosen(LaterAnswer{choice.until, wakeOnReply()});
        });
        column->addWidget(row);
    }
    auto *pick = new LaterSheetRow(QStringLiteral("Pick a time…"), QString(), this);
    pick->setObjectName(QStringLiteral("later-pick"));
    connect(pick, &QAbstractButton::clicked, this, [this] { detach(pickInSheet(this, m_now)); });
    column->addWidget(pick);
    m_wake = new QCheckBox(QStringLiteral("Or sooner if someone replies"), this);
    m_wake->setObjectName(QStringLiteral("later-wake"));
    m_wake->setChecked(true);
    m_wake->setMinimumHeight(48);
    auto *wakeRow = new QWidget(this);
    auto *wakeLayout = new QHBoxLayout(wakeRow);
    wakeLayout->setContentsMargins(16, 0, 16, 0);
    wakeLayout->addWidget(m_wake);
    column->addWidget(wakeRow);
}

bool LaterSheet::wakeOnReply() const { return m_wake->isChecked(); }

void LaterSheet::paintEvent(QPaintEvent *) {}

QCoro::Task<std::optional<LaterAnswer>> showLaterSheet(QWidget *context, QDateTime now)
{
    auto *sheet = new LaterSheet(now);
    Route *route = openSheet(context, sheet, {.name = QStringLiteral("later-sheet-route")});
    QObject::connect(sheet, &LaterSheet::chosen, route, [route](const LaterAnswer &answer) {
        // A second chosen, say from a quick double click, finds the route finished and leaves the
        // first answer in place.
        if (!route->isFinished())
            route->close(answer);
    });
    QCoro::Task<std::optional<LaterAnswer>> answering = routeResult<LaterAnswer>(route);
    co_return co_await std::move(answering);
}

// ---- menu ----

namespace {

QCoro::Task<> pickFromMenu(QWidget *context, QDateTime now, std::function<void(const LaterAnswer &)> onPick,
                           std::shared_ptr<bool> wake)
{
    // The menu has already finished here, so context is what must still be shown. onPick and wake
    // are held by value, which keeps them alive across the wait.
    const Guard shown(context);
    QCoro::Task<std::optional<QDateTime>> picking = pickLaterTime(context, now);
    const std::optional<QDateTime> until = co_await std::move(picking);
    if (!until || !shown)
        co_return;
    onPick(LaterAnswer{*until, *wake});
}

} // namespace

void laterMenuItems(PopupMenu *menu, QWidget *context, const QDateTime &now,
                    std::function<void(const LaterAnswer &)> onPick, std::function<void(bool)> onWakeOnReplyChanged,
                    bool wakeOnReply)
{
    const QList<LaterChoice> choices = laterChoices(now);
    for (qsizetype i = 0; i < choices.size(); ++i)
        menu->addItem(choices[i].label, QStringLiteral("later:%1").arg(i),
                      MenuItemLook{.trailing = choices[i].detail, .name = QStringLiteral("later-choice-%1").arg(i)});
    menu->addItem(QStringLiteral("Pick a time…"), QStringLiteral("later:pick"),
                  MenuItemLook{.name = QStringLiteral("later-pick")});
    menu->addDivider(9);
    // The menu stays open on a toggle; the choice made afterwards carries the new value.
    auto wake = std::make_shared<bool>(wakeOnReply);
    menu->addCheckItem(
        QStringLiteral("Or sooner if someone replies"), wakeOnReply,
        [wake, onWakeOnReplyChanged](bool on) {
            *wake = on;
            if (onWakeOnReplyChanged)
                onWakeOnReplyChanged(on);
        },
        QStringLiteral("later-wake"));
    QPointer<QWidget> guardContext(context);
    // The entry values set above come back as the menu's result. With context as the receiver, the
    // connection goes away if context is destroyed first.
    QObject::connect(menu, &Route::finished, context, [menu, choices, now, onPick, wake, guardContext] {
        // The pointer form of any_cast gives null instead of throwing when the menu closed without
        // a text value.
        const QString *value = std::any_cast<QString>(&menu->result());
        if (!value || !onPick)
            return;
        if (*value == QLatin1String("later:pick")) {
            if (guardContext)
                detach(pickFromMenu(guardContext, now, onPick, wake));
            return;
        }
        bool ok = false;
        // Skips the six characters of "later:", so "later:2" gives 2; text that is no number, or
        // an index outside the list, is ignored.
        const int i = value->mid(6).toInt(&ok);
        if (ok && i >= 0 && i < choices.size())
            onPick(LaterAnswer{choices[i].until, *wake});
    });
}

} // namespace ruvo

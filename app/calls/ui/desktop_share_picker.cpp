/*
 * Lets the user pick a screen or window to share, in a dialog whose result is the chosen source's
 * id. The first show starts a read of the sources, and a tap on a row only marks it. Share then
 * reads the sources again and closes the route with the id if it is still listed; if not, the
 * dialog stays open with an error. State changes reach the screen through rebuild(), which makes
 * the rows and sets the buttons from the members. The reads are coroutines, so after waiting they
 * check that the picker is alive and its route still open before touching either.
 */
#include "calls/ui/desktop_share_picker.h"

#include "base/async.h"
#include "base/errors.h"
#include "calls/ui/call_icons.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/text_label.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

namespace ruvo {

namespace {

// Asks for its rows' whole height, so the dialog grows to them and scrolls only in a window too
// short for them: a plain scroll area keeps the size its list had first (the empty one, while
// the progress ring showed), which left room for less than one row. The rows show a turn after
// they are added, so the list's own layout request is what tells the dialog to measure again.
class RowsScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        const QWidget *list = widget();
        if (!list)
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return list->sizeHint() + QSize(frame, frame);
    }

protected:
    // QScrollArea installs itself as event filter on the widget it is given, which is how the
    // list's layout requests get here. Both the pane and its parent are told that their size hints
    // are out of date, and the base filter still sees the event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            if (QWidget *dialogContent = parentWidget())
                dialogContent->updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }
};

class ShareSourceRow : public QAbstractButton {
public:
    ShareSourceRow(DesktopShareSource source, bool selected, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent), m_source(std::move(source)), m_selected(selected)
    {
        // rebuild() finds the row that had the focus by this name, so it must stay the same for a
        // source across rebuilds.
        setObjectName(QStringLiteral("share-source-") + m_source.id);
        setAccessibleName(title() + QStringLiteral(", ") + kind());
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, std::move(onTap));
    }
    QString title() const
    {
        if (!m_source.name.isEmpty())
            return m_source.name;
        return m_source.isWindow ? QStringLiteral("Window") : QStringLiteral("Screen");
    }
    QString kind() const { return m_source.isWindow ? QStringLiteral("Window") : QStringLiteral("Entire screen"); }
    QSize sizeHint() const override
    {
        // Leaves room for two title lines in the selected style, so a row keeps its height when it
        // is selected or its title is short. With line heights of 20 and 16, say, that is 56 + 16
        // = 72; small text stops at 48.
        const RuvoType &type = RuvoContext::of(this).type();
        const int text = qCeil(type.rowTitle.lineHeight() * 2 + type.meta.lineHeight()) + 16;
        return QSize(320, std::max(48, text));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const RuvoContext context = RuvoContext::of(this);
        const RuvoTokens &t = context.ruvo();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        QColor fill = Qt::transparent;
        if (m_selected) {
            fill = t.accent;
            fill.setAlphaF(0.12);
        } else if (underMouse()) {
            fill = t.fillSubtle;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 8, 8);
        if (hasFocus() && showsFocusRing(this)) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(t.emphasis, 2));
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
        }
        paintCallIcon(p, m_source.isWindow ? CallIcon::window : CallIcon::monitor,
                      QRectF(12, box.center().y() - 9, 18, 18), t.inkMuted);
        const RuvoTextStyle &titleStyle = m_selected ? context.type().rowTitle : context.type().rowTitleSeen;
        // A selected row gives up 36 on the right for the tick, which starts 28 from the edge: at
        // 320 wide the text has 242 instead of 266.
        const qreal left = 42, right = m_selected ? 36 : 12;
        const qreal width = box.width() - left - right;
        // At most two lines, the second cut with an ellipsis.
        const QFontMetricsF fm(titleStyle.font());
        QStringList lines;
        QString rest = title();
        for (int i = 0; i < 2 && !rest.isEmpty(); ++i) {
            if (i == 1 || fm.horizontalAdvance(rest) <= width) {
                lines << fm.elidedText(rest, Qt::ElideRight, width);
                break;
            }
            // Shortens the line a character at a time until it fits, but not below one, so some
            // text is used up even in a very narrow row.
            int cut = rest.size();
            while (cut > 1 && fm.horizontalAdvance(rest.left(cut)) > width)
                --cut;
            // Goes back to the last space in what fits: if "Quarterly rep" is all that fits of
            // "Quarterly report draft", the lines are "Quarterly" and "report draft". Without a
            // space the word itself is broken.
            const int space = rest.left(cut).lastIndexOf(u' ');
            if (space > 0)
                cut = space;
            lines << rest.left(cut);
            rest = rest.mid(cut).trimmed();
        }
        const qreal lineH = titleStyle.lineHeight();
        const qreal metaH = context.type().meta.lineHeight();
        qreal y = box.center().y() - (lines.size() * lineH + metaH) / 2;
        p.setFont(titleStyle.font());
        p.setPen(t.ink);
        for (const QString &line : lines) {
            p.drawText(QRectF(left, y, width, lineH), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineH;
        }
        p.setFont(context.type().meta.font());
        p.setPen(t.inkMuted);
        p.drawText(QRectF(left, y, width, metaH), Qt::AlignLeft | Qt::AlignVCenter, kind());
        if (m_selected)
            paintCallIcon(p, CallIcon::done, QRectF(box.right() - 28, box.center().y() - 8, 16, 16), t.accent);
    }

private:
    DesktopShareSource m_source;
    bool m_selected;
};

} // namespace

DesktopSharePicker::DesktopSharePicker(DesktopShareLoader loadSources, Timers &timers, QWidget *parent)
    : QWidget(parent), m_load(std::move(loadSources)), m_timers(timers)
{
    setObjectName(QStringLiteral("desktop-share-picker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(0);
    column->addWidget(textLabel(QStringLiteral("Choose what to share"), TextRole::paneTitle, Token::ink, this, {},
                                LabelKind::heading));
    column->addSpacing(4);
    column->addWidget(textLabel(QStringLiteral("Only the screen or window you choose will be shared."),
                                TextRole::preview, Token::inkMuted, this));
    column->addSpacing(16);

    m_ring = new QWidget(this);
    m_ring->setFixedHeight(96);
    auto *ringRow = new QHBoxLayout(m_ring);
    ringRow->addWidget(new RuvoBusyRing(20, m_ring), 0, Qt::AlignCenter);
    column->addWidget(m_ring);

    m_scroll = new RowsScroll(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The rows take Tab and scroll themselves into view: the pane is no stop of its own, whose
    // ring over the rows would look like a row's.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_listHost = new QWidget;
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(4);
    m_scroll->setWidget(m_listHost);
    column->addWidget(m_scroll, 1);
    column->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel = cancel;
    cancel->setObjectName(QStringLiteral("share-cancel"));
    setButtonKind(cancel, ButtonKind::text);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("share-refresh"));
    setButtonKind(m_refresh, ButtonKind::outlined);
    m_share = new QPushButton(QStringLiteral("Share"), this);
    m_share->setObjectName(QStringLiteral("confirm-screen-share"));
    setButtonKind(m_share, ButtonKind::filled);
    buttons->addWidget(cancel);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_share);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] {
        if (Route *route = Route::of(this))
            route->close();
    });
    connect(m_refresh, &QPushButton::clicked, this, &DesktopSharePicker::refresh);
    connect(m_share, &QPushButton::clicked, this, &DesktopSharePicker::confirm);
    rebuild();
}

Route *DesktopSharePicker::open(QWidget *context, DesktopShareLoader loadSources, Timers &timers)
{
    auto *picker = new DesktopSharePicker(std::move(loadSources), timers);
    DialogOptions options;
    options.inset = QMargins(16, 16, 16, 16);
    options.maxWidth = 560;
    options.maxHeightFraction = 0.85;
    options.name = QStringLiteral("desktop-share-picker-route");
    return openDialog(context, picker, options);
}

QCoro::Task<std::optional<QString>> DesktopSharePicker::answerOf(Route *route)
{
    // runConfirm closes the route with a std::any holding a QString, and the type asked for here
    // has to match it.
    QCoro::Task<std::optional<QString>> answer = routeResult<QString>(route);
    co_return co_await std::move(answer);
}

QSize DesktopSharePicker::sizeHint() const { return QSize(560, 420); }

void DesktopSharePicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Reading starts on the first show rather than in the constructor, where the picker has no
    // route yet and shown() is false. Later shows keep the list as it is.
    if (!m_started) {
        m_started = true;
        refresh();
    }
}

bool DesktopSharePicker::shown() const
{
    const Route *route = Route::of(this);
    return route && route->isActive() && !route->isFinished();
}

// Reads the sources once, for both runRefresh and runConfirm. Running out of time gives no value,
// which becomes an exception, so the callers treat a slow loader just like a failing one.
QCoro::Task<QList<DesktopShareSource>> DesktopSharePicker::read()
{
    QCoro::Task<QList<DesktopShareSource>> loading = m_load();
    QCoro::Task<std::optional<QList<DesktopShareSource>>> bounded =
        withTimeout<QList<DesktopShareSource>>(m_timers, kReadLimit, std::move(loading));
    const std::optional<QList<DesktopShareSource>> listed = co_await std::move(bounded);
    if (!listed)
        throw StateError(QStringLiteral("The sources were not listed in time."));
    // A source with a blank id is dropped, since the id is what names a row and what the dialog
    // answers with.
    QList<DesktopShareSource> kept;
    for (const DesktopShareSource &s : *listed)
        if (!s.id.trimmed().isEmpty())
            kept << s;
    co_return kept;
}

void DesktopSharePicker::refresh()
{
    if (m_checking)
        return;
    detach(runRefresh());
}

QCoro::Task<> DesktopSharePicker::runRefresh()
{
    const Guard alive = m_reads.next(this);
    m_loading = true;
    // The old choice goes with the old list, so Share stays off until a row is picked from the new
    // one.
    m_selected.reset();
    m_error.reset();
    rebuild();
    try {
        QCoro::Task<QList<DesktopShareSource>> reading = read();
        QList<DesktopShareSource> sources = co_await std::move(reading);
        // alive is asked first, because shown() already uses this object.
        if (!alive || !shown())
            co_return;
        m_sources = std::move(sources);
    } catch (...) {
        if (!alive || !shown())
            co_return;
        m_sources.clear();
        m_error = kListFailed;
    }
    m_loading = false;
    rebuild();
}

// A row's look is fixed when it is made, so a new choice shows only after a rebuild.
void DesktopSharePicker::select(const QString &id)
{
    if (m_checking)
        return;
    m_selected = id;
    m_error.reset();
    rebuild();
}

// The same conditions decide whether the Share button is enabled. runConfirm reads m_selected
// without a check of its own and relies on them.
void DesktopSharePicker::confirm()
{
    if (!m_selected || m_loading || m_checking)
        return;
    detach(runConfirm());
}

// Checks the choice against a fresh list before answering, because a window may have been closed
// since the list was read. m_checking holds off select, refresh and a second confirm until this is
// done.
QCoro::Task<> DesktopSharePicker::runConfirm()
{
    const Guard alive(this);
    const QString chosen = *m_selected;
    m_checking = true;
    rebuild();
    try {
        QCoro::Task<QList<DesktopShareSource>> reading = read();
        QList<DesktopShareSource> fresh = co_await std::move(reading);
        if (!alive || !shown())
            co_return;
        Route *route = Route::of(this);
        // If the route is open but not current, the result is dropped and the choice kept, so
        // Share can be pressed again.
        if (route->isCurrent()) {
            const bool there =
                std::any_of(fresh.cbegin(), fresh.cend(), [&](const DesktopShareSource &s) { return s.id == chosen; });
            if (there) {
                m_checking = false;
                route->close(std::any(chosen));
                co_return;
            }
            // The source is gone, so the fresh list replaces the old one. When the read itself
            // fails, below, the old rows stay and just the choice is lost.
            m_sources = std::move(fresh);
            m_selected.reset();
            m_error = kGone;
        }
    } catch (...) {
        if (!alive || !shown())
            co_return;
        m_selected.reset();
        m_error = kCheckFailed;
    }
    m_checking = false;
    rebuild();
}

// Brings the widgets in line with m_loading, m_checking, m_selected, m_error and m_sources. The
// rows are thrown away and made anew, in a fixed order: note the focus, empty the list, fill it,
// set the Tab order, put the focus back.
void DesktopSharePicker::rebuild()
{
    m_ring->setVisible(m_loading);
    m_scroll->setVisible(!m_loading);
    m_refresh->setEnabled(!m_loading && !m_checking);
    m_share->setText(m_checking ? QStringLiteral("Checking…") : QStringLiteral("Share"));
    m_share->setEnabled(m_selected.has_value() && !m_loading && !m_checking);

    // Keep keyboard focus on the row it was on, when that row is rebuilt.
    QString focused;
    if (QWidget *f = focusedInside(m_listHost))
        focused = f->objectName();
    // takeAt() hands over the layout item, which has to be deleted here; spacings and the stretch
    // have no widget.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // A row may be rebuilt from its own click: it goes later, out of sight and out of the tree.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    if (m_loading)
        return;
    // An error doesn't rule out rows: after a failed check it stands above the sources.
    if (m_error) {
        QLabel *error = textLabel(*m_error, TextRole::body, Token::danger, m_listHost, QStringLiteral("share-error"));
        m_list->addWidget(error);
        m_list->addSpacing(12);
        announceAlert(error);
    } else if (m_sources.isEmpty()) {
        m_list->addWidget(
            textLabel(kEmpty, TextRole::body, Token::inkMuted, m_listHost, QStringLiteral("share-empty")));
    }
    QWidget *previous = nullptr;
    for (const DesktopShareSource &source : std::as_const(m_sources)) {
        // Copied for the row's callback, since source is a reference into m_sources, which can be
        // replaced before the click.
        const QString id = source.id;
        auto *row = new ShareSourceRow(
            source, m_selected == id, [this, id] { select(id); }, m_listHost);
        row->setEnabled(!m_checking);
        m_list->addWidget(row);
        // Made after the buttons, the rows would come after them: Tab reads them first.
        if (previous)
            setTabOrder(previous, row);
        previous = row;
        if (row->objectName() == focused)
            row->setFocus();
    }
    if (previous) {
        setTabOrder(previous, m_cancel);
        setTabOrder(m_cancel, m_refresh);
        setTabOrder(m_refresh, m_share);
    }
    m_list->addStretch(1);
    // If the row that had the focus is not in the new list, focus moves to Share when that can be
    // pressed, else to Refresh.
    if (!focused.isEmpty() && !m_listHost->isAncestorOf(focusWidget()))
        m_share->isEnabled() ? m_share->setFocus() : m_refresh->setFocus();
}

} // namespace ruvo

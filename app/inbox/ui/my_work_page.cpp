/*
 * Shows a member's tasks and decisions as titled sections of rows, in a dialog or, on the phone, a
 * pushed page. showMyWork creates the view, opens the route that holds it, wires the close and
 * open callbacks to that route and waits for it to end. The view listens to the store and rebuilds
 * its whole list on each change, keeping the widgets in m_items in screen order for focus handling
 * and lookups. A click on a row travels through the view's open callback, which closes the route
 * before the caller's onOpen runs.
 */
#include "inbox/ui/my_work_page.h"

#include "inbox/inbox_labels.h"
#include "inbox/my_work.h"
#include "inbox/needs_you_store.h"
#include "inbox/ui/inbox_paint.h"
#include "kit/ui/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

namespace ruvo {

using namespace inbox_paint;

// ---- row ----

MyWorkRow::MyWorkRow(const InboxMetrics &metrics, RuvoGlyph glyph, const QString &title, const QString &meta,
                     bool overdue, std::function<void()> onTap, QWidget *parent)
    : InboxRowFrame(metrics, parent), m_glyph(glyph), m_title(title), m_meta(meta), m_overdue(overdue)
{
    setObjectName(QStringLiteral("my-work-row"));
    setMinHeight(metrics.phone ? 56 : 44);
    setSemanticsLabel(meta.isEmpty() ? title : title + QStringLiteral(", ") + meta);
    connect(this, &QAbstractButton::clicked, this, [fn = std::move(onTap)] {
        if (fn)
            fn();
    });
    setContentPainter([this](QPainter &p, const QRectF &r, const InboxRowState &) {
        // this-> is needed because the constructor parameter named metrics hides the method.
        const InboxMetrics &m = this->metrics();
        const RuvoTokens &t = tokensOf(this);
        const RuvoType &type = m.type();
        const qreal g = m.phone ? 22 : 16;
        const qreal cy = r.center().y();
        // Overdue colours the glyph and the meta line; the title keeps its normal ink.
        const QColor tone = m_overdue ? t.danger : t.inkMuted;
        paintInboxGlyph(p, m_glyph, tone, QRectF(r.left(), cy - g / 2, g, g));
        const qreal x = r.left() + g + (m.phone ? 16 : 8);
        if (m_meta.isEmpty()) {
            drawText(p, type.rowTitleSeen, t.ink, m_title, x, baseline(type.rowTitleSeen, cy), r.right() - x);
            return;
        }
        // The two lines centre 9 above and 9 below the middle: with cy at 22 they sit around 13
        // and 31.
        drawText(p, type.rowTitleSeen, t.ink, m_title, x, baseline(type.rowTitleSeen, cy - 9), r.right() - x);
        drawText(p, type.meta, tone, m_meta, x, baseline(type.meta, cy + 9), r.right() - x);
    });
}

// ---- header bar ----

namespace {

// Title bar with one button, at the left as Back on the phone and at the right as Close otherwise.
// No layout is used: resizeEvent places the button and paintEvent reads its position to fit the
// title. The last pixel row is kept for the dividing line, hence height() - 1 in both.
class MyWorkHeader : public QWidget {
public:
    MyWorkHeader(const InboxMetrics &metrics, std::function<void()> onClose, QWidget *parent)
        : QWidget(parent), m_metrics(metrics)
    {
        setObjectName(QStringLiteral("my-work-header"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("My work"));
        if (metrics.phone) {
            m_button = new InboxIconButton(RuvoGlyph::back, QStringLiteral("Back to Inbox"), 22, 44, this);
            m_button->setObjectName(QStringLiteral("my-work-back"));
        } else {
            m_button = new InboxIconButton(RuvoGlyph::close, QStringLiteral("Close"), 18, 28, this);
            m_button->setObjectName(QStringLiteral("my-work-close"));
        }
        connect(m_button, &QAbstractButton::clicked, this, [fn = std::move(onClose)] {
            if (fn)
                fn();
        });
    }
    QSize sizeHint() const override { return QSize(320, qCeil(m_metrics.headerHeight) + 1); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int h = height() - 1;
        if (m_metrics.phone)
            m_button->move(4, (h - m_button->height()) / 2);
        else
            m_button->move(width() - 8 - m_button->width(), (h - m_button->height()) / 2);
    }
    void paintEvent(QPaintEvent *) override
    {
        const RuvoTokens &t = tokensOf(this);
        const RuvoTextStyle &s = m_metrics.phone ? m_metrics.type().screenTitle : m_metrics.type().paneTitle;
        QPainter p(this);
        const int h = height() - 1;
        // A back button 44 wide at x = 4 has geometry().right() 47, so the title starts at 55.
        const qreal x = m_metrics.phone ? m_button->geometry().right() + 8 : 16;
        const qreal right = m_metrics.phone ? width() - 16 : m_button->x() - 8;
        drawText(p, s, t.ink, QStringLiteral("My work"), x, baseline(s, h / 2.0), right - x);
        p.fillRect(QRectF(0, h, width(), 1), t.line);
    }

private:
    InboxMetrics m_metrics;
    InboxIconButton *m_button = nullptr;
};

} // namespace

// ---- view ----

MyWorkView::MyWorkView(std::shared_ptr<NeedsYouStore> store, QList<Channel> channels, InboxDensity density, Open onOpen,
                       const Clock &clock, QWidget *parent)
    : QWidget(parent), m_store(std::move(store)), m_channels(std::move(channels)), m_metrics(InboxMetrics::of(density)),
      m_onOpen(std::move(onOpen)), m_clock(clock)
{
    setObjectName(QStringLiteral("my-work"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new MyWorkHeader(
        m_metrics,
        [this] {
            // Looked up at the click, because setOnClose is called only after the header has been
            // built.
            if (m_onClose)
                m_onClose();
        },
        this));
    const InboxScrollColumn list = makeInboxScrollColumn(this);
    m_scroll = list.scroll;
    m_column = list.column;
    m_layout = list.layout;
    m_layout->setContentsMargins(0, 0, 0, 8);
    outer->addWidget(m_scroll, 1);
    // The scroll area, column and layout must be set by now, since rebuild fills them. Without a
    // store nothing is followed and the view keeps the not-loaded message.
    if (m_store)
        m_listener = m_store->listen(this, [this] { rebuild(); });
    rebuild();
}

QSize MyWorkView::sizeHint() const { return QSize(560, 640); }

// Replaces every section header and row with new ones made from the store's current work. The
// order matters: note the focused row, empty the layout, add the new widgets, move the focus, and
// only then hide and delete the old ones.
void MyWorkView::rebuild()
{
    // The store changes with every inbox event; a row holding the keys hands them to its new self,
    // or to the row taking its place, instead of dropping them with the old widgets.
    QString focusedKey;
    // Counts rows only, leaving headers out; -1 means that no row held the focus.
    qsizetype focusedAt = -1;
    {
        qsizetype at = 0;
        for (QWidget *w : std::as_const(m_items)) {
            auto *row = qobject_cast<MyWorkRow *>(w);
            if (!row)
                continue;
            const QWidget *focus = QApplication::focusWidget();
            if (focus && (focus == row || row->isAncestorOf(focus))) {
                focusedKey = row->key();
                focusedAt = at;
            }
            ++at;
        }
    }
    const QList<QWidget *> old = std::exchange(m_items, {});
    // Deletes the layout items, the old stretch included, but not the widgets they point to; those
    // stay alive in old until the focus has moved.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);

    // One reading serves the whole pass, so sections, time labels and overdue marks agree. The
    // clock is held by reference and must outlive the view.
    const Timestamp now = m_clock.now();
    const std::optional<MyWork> work = m_store ? m_store->work() : std::nullopt;
    QHash<QString, QString> labels;
    for (const Channel &c : std::as_const(m_channels))
        labels.insert(c.id(), c.isDm() ? c.label() : QStringLiteral("#") + c.name());

    m_message.clear();
    if (!work) {
        m_message = kNotLoaded;
    } else {
        const MyWorkSections s = work->sections(now);
        // Rows keep a copy of open because they outlive this call. It captures only the view, and
        // m_onOpen is looked up at the click, as showMyWork sets it after the first rebuild.
        const auto open = [this](const QString &channelId, const QString &kind, const QString &refId) {
            const InboxItemTarget target{
                channelId, QString(), kind, refId, QString(), QString(), InboxItemIntent::open};
            if (m_onOpen)
                m_onOpen(target);
        };
        const auto header = [this](const QString &title) {
            auto *h = new InboxGroupHeader(m_metrics, title, std::nullopt, std::nullopt, m_column);
            h->setObjectName(QStringLiteral("my-work-section"));
            m_layout->addWidget(h);
            m_items.append(h);
        };
        const auto addRow = [this](MyWorkRow *row) {
            m_layout->addWidget(row);
            m_items.append(row);
        };
        // An empty list adds no header either, so an empty m_items further down means that no
        // section had anything to show.
        const auto decisions = [&](const QString &title, const QList<MyWorkDecision> &list) {
            if (list.isEmpty())
                return;
            header(title);
            for (const MyWorkDecision &d : list) {
                QString since;
                if (d.updatedAt)
                    since = QStringLiteral("since ") + needsYouRowTime(*d.updatedAt, now);
                const QString meta = joinPresent({labels.value(d.channelId), since}, QStringLiteral(" · "));
                auto *row = new MyWorkRow(
                    m_metrics, RuvoGlyph::approval, d.title, meta, false,
                    [open, d] { open(d.channelId, QStringLiteral("approval_request"), d.id); }, m_column);
                // The prefix keeps a decision and a task with the same id apart when the focus is
                // restored by key.
                row->setKey(QStringLiteral("decision:") + d.id);
                addRow(row);
            }
        };
        // doneForm picks the time shown: when the task was last updated, marked "done", instead of
        // when it is due. A task without that date shows no time.
        const auto tasks = [&](const QString &title, const QList<MyWorkTask> &list, bool doneForm) {
            if (list.isEmpty())
                return;
            header(title);
            for (const MyWorkTask &task : list) {
                QString when;
                if (doneForm) {
                    if (task.updatedAt)
                        when = QStringLiteral("done ") + needsYouRowTime(*task.updatedAt, now);
                } else if (task.dueAt) {
                    when = needsYouDueLabel(*task.dueAt, now);
                }
                const QString meta = joinPresent({labels.value(task.channelId), when}, QStringLiteral(" · "));
                auto *row = new MyWorkRow(
                    m_metrics, RuvoGlyph::task, task.title, meta, MyWork::isOverdue(task, now),
                    [open, task] { open(task.channelId, QStringLiteral("task_assigned"), task.id); }, m_column);
                row->setKey(QStringLiteral("task:") + task.id);
                addRow(row);
            }
        };
        // The order of these calls is the order on screen.
        decisions(QStringLiteral("Awaiting your approval"), s.awaitingApproval);
        decisions(QStringLiteral("Changes requested"), s.changesRequested);
        tasks(QStringLiteral("Overdue"), s.overdue, false);
        tasks(QStringLiteral("Today"), s.today, false);
        tasks(QStringLiteral("Next 7 days"), s.nextSevenDays, false);
        tasks(QStringLiteral("Later dates"), s.laterDates, false);
        tasks(QStringLiteral("No date"), s.noDate, false);
        decisions(QStringLiteral("Waiting on others"), s.waitingOnOthers);
        tasks(QStringLiteral("Done this week"), s.doneThisWeek, true);
        if (m_items.isEmpty())
            m_message = kNothing;
    }
    m_layout->addStretch(1);
    m_scroll->setVisible(m_message.isEmpty());
    // The same key wins, then the same position, cut to the last row: focus on index 4 with three
    // rows left goes to index 2. With no rows at all it goes to the header button, found by the
    // object name that MyWorkHeader gave it.
    if (focusedAt >= 0) {
        QList<MyWorkRow *> rows;
        for (QWidget *w : std::as_const(m_items))
            if (auto *row = qobject_cast<MyWorkRow *>(w))
                rows.append(row);
        QWidget *next = nullptr;
        for (MyWorkRow *row : std::as_const(rows))
            if (row->key() == focusedKey)
                next = row;
        if (!next && !rows.isEmpty())
            next = rows[std::min(focusedAt, rows.size() - 1)];
        if (!next)
            next = findChild<QAbstractButton *>(m_metrics.phone ? QStringLiteral("my-work-back")
                                                                : QStringLiteral("my-work-close"));
        if (next) {
            next->show(); // the layout would show it only later
            next->setFocus(Qt::OtherFocusReason);
        }
    }
    // Hidden only now, since hiding a focused widget makes Qt move the focus by itself.
    // deleteLater lets a rebuild set off from an old row's own click return through that row.
    for (QWidget *w : old) {
        w->hide();
        w->deleteLater();
    }
    // The message is painted rather than held by a label, so assistive tools get it here; it is
    // empty while the list shows.
    setAccessibleDescription(m_message);
    update();
}

QStringList MyWorkView::shown() const
{
    QStringList out;
    for (QWidget *w : m_items) {
        if (auto *row = qobject_cast<MyWorkRow *>(w))
            out << QStringLiteral("row:") + row->title();
        else if (auto *h = qobject_cast<InboxGroupHeader *>(w))
            out << QStringLiteral("section:") + h->accessibleName();
    }
    return out;
}

// Returns the first match in screen order, or null. The next rebuild replaces the row, so the
// pointer must not be kept.
MyWorkRow *MyWorkView::rowTitled(const QString &title) const
{
    for (QWidget *w : m_items)
        if (auto *row = qobject_cast<MyWorkRow *>(w); row && row->title() == title)
            return row;
    return nullptr;
}

void MyWorkView::paintEvent(QPaintEvent *)
{
    const RuvoTokens &t = tokensOf(this);
    QPainter p(this);
    p.fillRect(rect(), m_metrics.phone ? t.canvas : t.surface);
    if (m_message.isEmpty())
        return;
    const RuvoTextStyle &s = m_metrics.type().body;
    p.setFont(s.font());
    p.setPen(t.inkMuted);
    const QRectF body(24, m_scroll->y(), width() - 48, height() - m_scroll->y());
    p.drawText(body, Qt::AlignCenter | Qt::TextWordWrap, m_message);
}

// The view is built first with no open callback, since both callbacks need the route, which does
// not exist yet. The caller's clock must outlive the view, which keeps a reference to it.
QCoro::Task<> showMyWork(QWidget *context, QList<Channel> channels, InboxDensity density, MyWorkView::Open onOpen,
                         std::shared_ptr<NeedsYouStore> store, const Clock &clock)
{
    auto *view = new MyWorkView(std::move(store), std::move(channels), density, {}, clock);
    Route *route = nullptr;
    if (density == InboxDensity::phone) {
        Navigator *nav = Navigator::rootOf(context);
        if (!nav) {
            // No route has taken the view and it has no parent, so it must be deleted here.
            delete view;
            co_return;
        }
        route = nav->push([view](QWidget *parent) {
            view->setParent(parent);
            return view;
        });
    } else {
        route = openDialog(context, view,
                           {.barrierDismissible = true,
                            .width = 560,
                            .maxWidth = 560,
                            .maxHeight = 640,
                            .name = QStringLiteral("my-work-dialog")});
    }
    // The callbacks live in the view and may run once the route is gone; the QPointer then reads
    // null.
    QPointer<Route> guardRoute(route);
    view->setOnClose([guardRoute] {
        if (guardRoute && guardRoute->canPop() && !guardRoute->isFinished())
            guardRoute->close();
    });
    // The page closes first, then the item opens.
    view->setOnOpen([guardRoute, onOpen](const InboxItemTarget &target) {
        // A finished or vanished route skips only the close; onOpen still runs.
        if (guardRoute && !guardRoute->isFinished())
            guardRoute->close();
        if (onOpen)
            onOpen(target);
    });
    // The answer itself is dropped; the wait only tells the caller when the route has ended.
    QCoro::Task<std::any> waiting = routeAnswer(route);
    co_await std::move(waiting);
}

} // namespace ruvo

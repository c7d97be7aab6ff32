/*
 * Shows the inbox as one virtual list and swaps it for the icon strip when folded. derive makes
 * the model from the snapshot; redraw then either has makeEntries build the list anew or, when
 * nothing that shapes it has changed, binds the rows again. Entries point into the model, plan and
 * store view kept by the last makeEntries, so these are replaced together. While the pointer or
 * focus is inside, the model's order is held, and release lets the current order in. The rest
 * moves the keyboard focus between the rows, the strip and the toast's Undo.
 */
#include "inbox/ui/inbox_tray.h"

#include "base/time_format.h"
#include "inbox/inbox_labels.h"
#include "inbox/needs_you_target.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/virtual_column.h"
#include "inbox/ui/my_work_page.h"
#include "base/async.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <variant>

namespace ruvo {

// ---- the list's entries ----

// An entry says where its row's content is, not the content itself: a list of thousands of open
// mentions costs a few words each, and a row reads what it shows when it is bound.
namespace tray_items {
struct Gap {
    int height = 0;
};
// Model rows by their place in the model the entries were made from.
struct Status {
    int index = 0;
};
struct PlanHeader {
    // At zero or less the header shows no link to the full list of work.
    qint64 openCount = 0;
};
// A task of the plan the entries were made from.
struct Task {
    int index = 0;
};
enum class Heading : quint8 { direct, needsYou, catchUp };
struct Header {
    Heading heading = Heading::direct;
    // What is counted depends on the heading: direct rows, the store's waiting items, or channels
    // to catch up on.
    qint64 count = 0;
};
struct Direct {
    int index = 0;
};
struct DeskClear {
    int catchUpCount = 0;
};
// Needs-you and done rows point into the view the tray holds while they are its entries.
struct NeedsYou {
    const NeedsYouGroup *group = nullptr;
    // Set while the row's key is among the view's ghosts, else null.
    const NeedsYouGhost *ghost = nullptr;
};
// Each value stands for one of the tray's three fold flags, which flagOf finds.
enum class Folding : quint8 { older, later, done };
struct Fold {
    Folding folding = Folding::older;
    int count = 0;
};
struct NowLine {};
struct CatchUp {
    int index = 0;
};
struct EndCap {
    Timestamp lastHere;
};
struct Done {
    const NeedsYouGroup *group = nullptr;
};
// The index of each alternative is the entry's kind: rows of one kind are pooled together.
using Payload = std::variant<Gap, Status, PlanHeader, Task, Header, Direct, DeskClear, NeedsYou, Fold, NowLine, CatchUp,
                             EndCap, Done>;
} // namespace tray_items

// A task of today's plan, with the label of its conversation when that is listed.
struct InboxTrayTask {
    MyWorkTask task;
    // Empty when the task's channel is not among the snapshot's channels.
    std::optional<QString> channel;

    InboxItemTarget target() const
    {
        return InboxItemTarget{
            task.channelId,       QString(), QStringLiteral("task_assigned"), task.id, QString(), QString(),
            InboxItemIntent::open};
    }
};

// The entry's key is the list's (VirtualColumn::entries()).
struct InboxTrayItem {
    tray_items::Payload payload;
    InboxSeparator separator = InboxSeparator::none;
    // This is the same number that makeEntries stores in the VirtualEntry, so the widget createRow
    // made for it has the type bindRow casts to.
    int kind() const { return int(payload.index()); }
};
// Stops the build when a payload starts to hold content by value, such as a group or several
// strings, which would be paid for once per listed entry.
static_assert(sizeof(InboxTrayItem) <= 32, "an entry points at what its row shows");

using namespace tray_items;

// createRow and bindRow have to agree on the widget type for each payload: bindRow casts by the
// payload alone, with no check at run time.
class InboxTray::Rows : public VirtualRows {
public:
    explicit Rows(InboxTray *tray) : m_tray(tray) {}

    QWidget *createRow(int kind, QWidget *parent) override;
    void bindRow(QWidget *row, int index) override;
    void unbindRow(QWidget *row) override;
    int estimateHeight(int index, int width) const override;

    // Returns a reference, so the fold row's tap can flip the same flag that bindRow reads to show
    // the row as expanded.
    static bool &flagOf(InboxTray *tray, Folding folding)
    {
        return folding == Folding::older   ? tray->m_foldOlder
               : folding == Folding::later ? tray->m_foldLater
                                           : tray->m_foldDone;
    }

private:
    InboxTray *m_tray;
};

namespace {

// The key of the entry a row shows, for the callbacks made with the row.
const char *const kKeyProperty = "inboxTrayKey";

QString keyOf(const QWidget *row) { return row->property(kKeyProperty).toString(); }

// Walks the alternatives in order with a fold expression: i counts them, and found takes the value
// of i where the type is T. For Status in Payload, Gap is passed at 0 and found becomes 1. A type
// that is not listed gives -1.
template <typename T, typename... Ts>
constexpr int indexIn(const std::variant<Ts...> *)
{
    int i = 0, found = -1;
    ((std::is_same_v<T, Ts> ? found = i : 0, ++i), ...);
    return found;
}

// The null pointer just carries the type Payload into the deduction; it is never read.
template <typename T>
constexpr int kindOf()
{
    return indexIn<T>(static_cast<const Payload *>(nullptr));
}

} // namespace

QWidget *InboxTray::Rows::createRow(int kind, QWidget *parent)
{
    InboxTray *tray = m_tray;
    const InboxMetrics &metrics = tray->m_metrics;
    // Rows open through the tray and not through onTarget directly, so the opened row is recorded
    // before the target is handed on.
    const auto open = [tray](const InboxTarget &t) { tray->open(t); };
    if (kind == kindOf<Gap>())
        return new QWidget(parent);
    if (kind == kindOf<Status>())
        return new InboxStatusRowView(metrics, open, parent);
    if (kind == kindOf<PlanHeader>()) {
        auto *header =
            new InboxGroupHeader(metrics, QStringLiteral("Today's plan"), std::nullopt, std::nullopt, parent);
        header->setObjectName(QStringLiteral("inbox-plan-header"));
        return header;
    }
    // A pooled row shows one entry after another: its tap reads the entry it shows then.
    const auto shown = std::make_shared<QPointer<QWidget>>();
    // The handler goes into the row's constructor and so exists before the row does; shown is
    // filled in afterwards. Its QPointer turns null when the row is destroyed, and a key that is
    // no longer listed makes the tap do nothing.
    const auto withItem = [tray, shown](auto act) {
        return [tray, shown, act] {
            if (*shown)
                if (const InboxTrayItem *item = tray->itemOf(keyOf(*shown)))
                    act(*item);
        };
    };
    if (kind == kindOf<Task>()) {
        auto *row = new NeedsYouTaskRowView(metrics, withItem([tray](const InboxTrayItem &item) {
                                                // The index is looked up in m_plan at the tap, and
                                                // makeEntries replaces m_plan together with the
                                                // items, so the two fit each other.
                                                const int task = std::get<Task>(item.payload).index;
                                                tray->open(InboxTarget::item(tray->m_plan[size_t(task)].target()));
                                            }),
                                            parent);
        *shown = row;
        return row;
    }
    if (kind == kindOf<Header>())
        return new InboxGroupHeader(metrics, QString(), std::nullopt, std::nullopt, parent);
    if (kind == kindOf<Direct>())
        return new InboxDirectRowView(metrics, open, parent);
    if (kind == kindOf<DeskClear>())
        return new NeedsYouDeskClear(
            metrics,
            [tray] {
                // Flipping the flag is enough: redraw finds it different from the one in m_built
                // and makes the entries again, with or without the catch-up rows.
                tray->m_catchUpOpen = !tray->m_catchUpOpen;
                tray->redraw();
            },
            parent);
    if (kind == kindOf<NeedsYou>()) {
        NeedsYouRowView::Hooks hooks;
        hooks.onOpen = open;
        hooks.onDone = [tray](const NeedsYouGroup &g) { tray->doneAndNext(g); };
        hooks.haptics = tray->m_in.haptics;
        return new NeedsYouRowView(metrics, std::move(hooks), parent);
    }
    if (kind == kindOf<NowLine>())
        return new InboxNowLine(metrics, QString(), parent);
    if (kind == kindOf<CatchUp>())
        return new InboxCatchUpRowView(metrics, open, parent);
    if (kind == kindOf<EndCap>())
        return new NeedsYouEndCap(metrics, parent);
    if (kind == kindOf<Done>())
        return new NeedsYouDoneRowView(metrics, open, parent);
    // Fold is the one kind not tested for above, so whatever arrives here is a fold row. A new
    // payload type needs its own branch before this point.
    auto *fold = new NeedsYouFoldRow(metrics, withItem([tray](const InboxTrayItem &item) {
                                         // The flag lives in the tray and not in the item, which
                                         // matters because redraw replaces the items.
                                         bool &flag = flagOf(tray, std::get<Fold>(item.payload).folding);
                                         flag = !flag;
                                         tray->redraw();
                                     }),
                                     parent);
    *shown = fold;
    return fold;
}

// Runs for new widgets, for pooled ones that showed another entry, and again on a refresh. Each
// branch therefore has to set whatever an earlier entry may have left in the widget.
void InboxTray::Rows::bindRow(QWidget *row, int index)
{
    InboxTray *tray = m_tray;
    const InboxTrayItem &item = tray->m_items[size_t(index)];
    const QString &key = tray->m_list->entries().at(index).key;
    row->setProperty(kKeyProperty, key);
    const Timestamp now = tray->m_clock.now();
    NeedsYouStore *store = tray->m_followed.get();
    // derive may have replaced m_model since the entries were made, so the indexes in the payloads
    // fit m_shownModel and not m_model.
    const InboxModel &model = tray->m_shownModel;
    const std::optional<QString> pick = tray->picked();
    std::visit(
        [&](const auto &p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, Gap>) {
                row->setFixedHeight(p.height);
            } else if constexpr (std::is_same_v<T, Status>) {
                static_cast<InboxStatusRowView *>(row)->setRow(model.statusRows().at(p.index));
            } else if constexpr (std::is_same_v<T, PlanHeader>) {
                auto *header = static_cast<InboxGroupHeader *>(row);
                if (p.openCount <= 0) {
                    header->setLink(nullptr);
                    // This leaves the visitor and not bindRow, so the separator step below still
                    // runs for the header.
                    return;
                }
                const QString n = QString::number(p.openCount);
                auto *link = qobject_cast<NeedsYouHeaderLink *>(header->link());
                // The link is kept while its text matches, so a refresh does not replace a button
                // that may hold the focus or be pressed. A count that goes from 4 to 5 gets a new
                // one.
                if (!link || link->text() != QStringLiteral("All my work · ") + n) {
                    link = new NeedsYouHeaderLink(tray->m_metrics, QStringLiteral("All my work · ") + n,
                                                  QStringLiteral("All my work, ") + n);
                    link->setObjectName(QStringLiteral("needs-you-all-my-work"));
                    QObject::connect(link, &QAbstractButton::clicked, tray, [tray] { tray->openMyWork(); });
                    header->setLink(link);
                }
            } else if constexpr (std::is_same_v<T, Task>) {
                const InboxTrayTask &planned = tray->m_plan[size_t(p.index)];
                const MyWorkTask &task = planned.task;
                // A task is late when it is not done, has a due date, and that date lies before
                // now; one due exactly now is not late yet. Without a due date the label is an
                // empty text.
                static_cast<NeedsYouTaskRowView *>(row)->set(
                    task.title, planned.channel, task.dueAt ? needsYouDueLabel(*task.dueAt, now) : QString(),
                    !task.isDone() && task.dueAt && *task.dueAt < now);
            } else if constexpr (std::is_same_v<T, Header>) {
                // One pooled header serves the three headings in turn, so its title, text and
                // number are passed anew at each binding.
                auto *header = static_cast<InboxGroupHeader *>(row);
                if (p.heading == Heading::direct)
                    header->set(QStringLiteral("Direct messages"), std::nullopt, int(p.count));
                else if (p.heading == Heading::needsYou)
                    header->set(QStringLiteral("Needs you"), QString::number(p.count), std::nullopt);
                else
                    header->set(QStringLiteral("Since you were here"),
                                p.count == 1 ? QStringLiteral("1 channel")
                                             : QString::number(p.count) + QStringLiteral(" channels"),
                                std::nullopt);
            } else if constexpr (std::is_same_v<T, Direct>) {
                const InboxDirectRow &direct = model.directRows().at(p.index);
                auto *view = static_cast<InboxDirectRowView *>(row);
                view->setRow(direct);
                // The open conversation marks its row just as long as no needs-you row is picked,
                // so the mark is not shown twice.
                view->setSelected(!pick && tray->m_in.selection == direct.channelId);
            } else if constexpr (std::is_same_v<T, DeskClear>) {
                static_cast<NeedsYouDeskClear *>(row)->setCatchUpCount(p.catchUpCount);
            } else if constexpr (std::is_same_v<T, NeedsYou>) {
                // Both stay empty for an ordinary row. With a ghost, the name may still be empty
                // when the snapshot does not know the user.
                std::optional<NeedsYouGhost> ghost;
                std::optional<QString> ghostName;
                if (p.ghost) {
                    ghost = *p.ghost;
                    ghostName = tray->nameOf(p.ghost->doneBy);
                }
                static_cast<NeedsYouRowView *>(row)->set(*p.group, store, now, ghost, ghostName,
                                                         pick && *pick == p.group->rowKey());
            } else if constexpr (std::is_same_v<T, Fold>) {
                // Read from the tray's flag and not from the payload, so the fold row shows the
                // state that its tap changes.
                const bool expanded = flagOf(tray, p.folding);
                auto *fold = static_cast<NeedsYouFoldRow *>(row);
                if (p.folding == Folding::older)
                    fold->set(QStringLiteral("Older (%1)").arg(p.count), std::nullopt, expanded, false);
                else
                    fold->set(p.folding == Folding::later ? QStringLiteral("Later") : QStringLiteral("Done"),
                              QString::number(p.count), expanded, true);
            } else if constexpr (std::is_same_v<T, NowLine>) {
                static_cast<InboxNowLine *>(row)->setLabel(model.nowLabel());
            } else if constexpr (std::is_same_v<T, CatchUp>) {
                const InboxCatchUpRow &catchUp = model.catchUpRows().at(p.index);
                auto *view = static_cast<InboxCatchUpRowView *>(row);
                view->setRow(catchUp);
                view->setSelected(!pick && tray->m_in.selection == catchUp.channelId);
            } else if constexpr (std::is_same_v<T, EndCap>) {
                static_cast<NeedsYouEndCap *>(row)->setText(needsYouLastHere(p.lastHere, now));
            } else if constexpr (std::is_same_v<T, Done>) {
                static_cast<NeedsYouDoneRowView *>(row)->setGroup(*p.group, store, now);
            }
        },
        item.payload);
    // The rows are named by their keys; the singular views keep their own names.
    if (auto *frame = qobject_cast<InboxRowFrame *>(row))
        frame->setSeparator(item.separator);
    if (std::holds_alternative<Task>(item.payload) || std::holds_alternative<NeedsYou>(item.payload)
        || std::holds_alternative<Fold>(item.payload) || std::holds_alternative<Done>(item.payload))
        row->setObjectName(key);
}

void InboxTray::Rows::unbindRow(QWidget *row)
{
    // The next entry the row shows starts afresh: no menu, swipe or fade of the last one.
    if (auto *needsYou = qobject_cast<NeedsYouRowView *>(row))
        needsYou->forget();
}

// Only the Gap value is exact, as bindRow fixes that same height. The others are nominal heights
// for the density, and the final 64 serves the clear desk and the end cap.
int InboxTray::Rows::estimateHeight(int index, int) const
{
    const InboxTrayItem &item = m_tray->m_items[size_t(index)];
    const InboxMetrics &m = m_tray->m_metrics;
    return std::visit(
        [&](const auto &p) -> int {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, Gap>)
                return p.height;
            else if constexpr (std::is_same_v<T, Status>)
                return int(m.statusRowHeight);
            else if constexpr (std::is_same_v<T, Direct>)
                return int(m.directRowHeight);
            else if constexpr (std::is_same_v<T, CatchUp>)
                return int(m.catchUpRowHeight);
            else if constexpr (std::is_same_v<T, Header> || std::is_same_v<T, PlanHeader>)
                return int(m.groupHeaderHeight);
            else if constexpr (std::is_same_v<T, NowLine>)
                return int(m.nowLineHeight);
            else if constexpr (std::is_same_v<T, NeedsYou>)
                return m.phone ? 64 : 56;
            else if constexpr (std::is_same_v<T, Done> || std::is_same_v<T, Task>)
                return m.phone ? 56 : 48;
            else if constexpr (std::is_same_v<T, Fold>)
                return m.phone ? 44 : 32;
            else
                return 64;
        },
        item.payload);
}

InboxTray::InboxTray(Inputs inputs, Clock &clock, Timers &timers, QWidget *parent)
    : QWidget(parent), m_in(std::move(inputs)), m_clock(clock), m_timers(timers),
      m_metrics(InboxMetrics::of(m_in.density))
{
    setObjectName(QStringLiteral("inbox-tray"));
    setAccessibleName(QStringLiteral("Inbox"));
    setAttribute(Qt::WA_Hover);
    // Clicking the tray's background gives it the keys; it is never a Tab stop of its own.
    setFocusPolicy(Qt::ClickFocus);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    // A phone gets no fold button, as redraw does not show the strip there.
    m_header = new InboxHeader(m_metrics, m_metrics.phone ? nullptr : m_in.onToggleFold, this);
    m_outer->addWidget(m_header);
    m_rows = std::make_unique<Rows>(this);
    m_list = new VirtualColumn(m_rows.get(), this);
    m_list->setObjectName(QStringLiteral("inbox-list"));
    // The column would take the arrow keys the rows pass up; the tray takes them first.
    m_list->installEventFilter(this);
    m_outer->addWidget(m_list, 1);
    m_empty = new InboxEmptyState(m_metrics, this);
    // The list and the empty state share the same stretch, so redraw keeps one of them hidden at a
    // time.
    m_outer->addWidget(m_empty, 1);
    m_toast = new NeedsYouToastView(m_metrics, this);
    m_toast->hide();
    // The toast floats over the list's end: the list gets room to bring its last rows above it.
    setFloatingCover(m_toast);
    // Pressed comes before the toast's own click handler, which hides it with the keys on it.
    connect(m_toast->undoAction(), &QAbstractButton::pressed, this, [this] {
        if (!m_toast->undoAction()->hasFocus() || !m_toast->toast().undo)
            return;
        // This is the key the row gets when it is back among the open or older rows; redraw looks
        // for it and moves the focus there.
        m_undoFocusKey = QStringLiteral("ny:") + m_toast->toast().undo->rowKey;
        // The tray holds the focus until the row returns. Otherwise Qt would pass it to some other
        // widget when the toast hides.
        setFocus(Qt::OtherFocusReason);
    });
    m_toast->undoAction()->installEventFilter(this);

    // Focus changes anywhere in the application arrive here, so the result is compared with the
    // last known state. The step from inside to outside is the one that releases the held order.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // A row or control inside holds; the tray itself only takes the keys.
        const bool inside = now && now != this && isAncestorOf(now);
        // Comes before the early return, because moving from one row to another changes the
        // toast's anchor while the focus stays inside.
        followToastAnchor(now);
        if (inside == m_focusInside)
            return;
        // Stored before release is called, since isHolding reads it.
        m_focusInside = inside;
        if (!inside)
            release();
    });

    if (m_in.snapshot)
        m_snapshotListener = m_in.snapshot->listen(this, [this] { scheduleRefresh(); });
    watchOutbox();
    // The model comes before the store and the first drawing: redraw reads m_model, and a live
    // store may be told at once which row is viewed.
    derive();
    startClock();
    followStore();
    redraw();
}

InboxTray::~InboxTray()
{
    // QWidget's destructor moves focus away and the application reports it: by then this is no tray.
    disconnect(m_focusWatch);
    // Leaving says nothing to the store about what is viewed.
    m_storeListener.reset();
    // The list's rows call back into the tray's entries: they go while those still exist.
    delete m_list;
    m_list = nullptr;
}

// Focus on the tray itself does not count, as the focus watch sets its flag just for widgets
// inside.
bool InboxTray::isHolding() const { return m_hovering || m_focusInside; }

// After a true result callers use m_followed, its view and its snapshot without testing them
// again, so all three conditions have to stay.
bool InboxTray::storeLive() const
{
    return m_followed && m_followed->availability() == NeedsYouAvailability::on && m_followed->snapshot().has_value();
}

// Later and Done do not count against a clear desk. Unread direct messages do, even though they
// come from the model and not from the store.
bool InboxTray::deskClear() const
{
    if (!storeLive())
        return false;
    const NeedsYouView &view = m_followed->view();
    return m_followed->counts().waitingCount == 0 && view.open.isEmpty() && view.older.isEmpty()
           && m_model.directRows().isEmpty();
}

// A selection given from outside wins. The row opened here counts just as long as its conversation
// is still the selected one, and without a live store nothing is picked.
std::optional<QString> InboxTray::picked() const
{
    if (!storeLive())
        return std::nullopt;
    if (m_in.selectedRowKey)
        return m_in.selectedRowKey;
    if (m_opened && m_in.selection == m_opened->second)
        return m_opened->first;
    return std::nullopt;
}

QWidget *InboxTray::rowFor(const QString &key) const
{
    if (m_strip && m_strip->isVisible())
        return m_strip->rowFor(key);
    return m_list->rowFor(key);
}

NeedsYouDeskClear *InboxTray::deskClearView() const
{
    return qobject_cast<NeedsYouDeskClear *>(m_list->rowFor(QStringLiteral("ny-desk-clear")));
}

NeedsYouEndCap *InboxTray::endCap() const
{
    return qobject_cast<NeedsYouEndCap *>(m_list->rowFor(QStringLiteral("ny-end-cap")));
}

InboxGroupHeader *InboxTray::planHeader() const
{
    return qobject_cast<InboxGroupHeader *>(m_list->rowFor(QStringLiteral("plan-header")));
}

// Entries and items share their indexes. The size test covers an index past the end, as can occur
// while makeEntries has replaced the items but not yet the list's entries. The pointer holds until
// the items are replaced.
const InboxTrayItem *InboxTray::itemOf(const QString &key) const
{
    const int at = m_list->indexOf(key);
    return at < 0 || size_t(at) >= m_items.size() ? nullptr : &m_items[size_t(at)];
}

void InboxTray::derive()
{
    if (!m_in.snapshot)
        return;
    InboxModel model = InboxModel::fromSnapshot(*m_in.snapshot, m_clock.nowLocal());
    // Counted up for each new model, so the Built value differs and redraw makes the entries again
    // even when the store's view is the same.
    ++m_modelGeneration;
    if (!isHolding()) {
        m_held.reset();
        m_model = std::move(model);
        return;
    }
    // The first new model during a hold is fitted to the order of the one before it, and later
    // ones to the order held since. The result is stored again, so rows that arrive meanwhile also
    // keep their place.
    const InboxOrder held = m_held ? *m_held : m_model.order();
    m_model = model.keepingOrder(held);
    m_held = m_model.order();
}

void InboxTray::scheduleRefresh()
{
    // A change is applied after the frame being built, once however many arrive.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    afterNextFrame(this, [this] {
        // Cleared before the work, so a change that arrives during this refresh can ask for
        // another one.
        m_refreshPending = false;
        watchOutbox();
        derive();
        redraw();
    });
}

void InboxTray::watchOutbox()
{
    MessageOutbox *outbox = m_in.snapshot ? m_in.snapshot->outbox() : nullptr;
    // The same outbox is listened to again if its listener is no longer active. Having no outbox
    // both before and now also counts as unchanged.
    if (outbox == m_outbox && (outbox == nullptr || m_outboxListener.isActive()))
        return;
    m_outboxListener.reset();
    m_outbox = outbox;
    if (outbox)
        m_outboxListener = outbox->listen(this, [this] { scheduleRefresh(); });
}

void InboxTray::startClock()
{
    const QDateTime now = m_clock.nowLocal();
    const QTime t = now.time();
    // Leaving out the seconds gives the start of the current minute. At 10:15:42.300 this is
    // 10:15:00, and the wait until 10:16:00 is 17700 ms.
    const QDateTime next(now.date(), QTime(t.hour(), t.minute()));
    qint64 wait = now.msecsTo(next.addSecs(60));
    // Shortly before the turn the wait is stretched to a second: at 10:15:59.800 the 200 ms become
    // 1000, so the timer is due at 10:16:00.800, inside the new minute.
    if (wait < 1000)
        wait = 1000;
    m_minute = m_timers.start(Millis(wait), [this] {
        derive();
        redraw();
        // The next wait is worked out from the clock again, so late callbacks do not add up over
        // time.
        startClock();
    });
}

void InboxTray::followStore()
{
    // Cheap when the store is the same, which is why redraw can call this each time.
    if (m_followed == m_in.store)
        return;
    // The old store has to be told that its row is no longer viewed while m_followed still points
    // to it.
    if (m_viewingKey && m_followed)
        m_followed->viewing(std::nullopt);
    m_storeListener.reset();
    m_followed = m_in.store;
    m_viewingKey.reset();
    if (!m_followed)
        return;
    // Starts from the store's present count, so clears from before this tray followed it do not
    // set off the haptic.
    m_clearsSeen = m_followed->clearCount();
    m_storeListener = m_followed->listen(this, [this] { storeChanged(); });
    if (storeLive() && m_in.selectedRowKey)
        viewOpened();
}

// Looks through open, older and later but not through done. The group is returned as a copy, so it
// stays good when the store moves on to another view.
std::optional<NeedsYouGroup> InboxTray::groupOf(const QString &rowKey) const
{
    if (!m_followed)
        return std::nullopt;
    const NeedsYouView &view = m_followed->view();
    for (const QList<NeedsYouGroup> *list : {&view.open, &view.older, &view.later})
        for (const NeedsYouGroup &g : *list)
            if (g.rowKey() == rowKey)
                return g;
    return std::nullopt;
}

// Tells the store which group is being looked at: the one selected from outside, else the one
// opened here while its conversation is selected, else none. m_viewingKey is set for the outside
// selection alone, and storeChanged compares against it.
void InboxTray::viewOpened()
{
    if (storeLive() && m_in.selectedRowKey) {
        const std::optional<NeedsYouGroup> group = groupOf(*m_in.selectedRowKey);
        m_viewingKey = group ? std::optional(group->rowKey()) : std::nullopt;
        m_followed->viewing(group);
        return;
    }
    m_viewingKey.reset();
    if (!m_followed)
        return;
    std::optional<NeedsYouGroup> group;
    if (storeLive() && m_opened && m_in.selection == m_opened->second)
        group = groupOf(m_opened->first);
    m_followed->viewing(group);
}

void InboxTray::storeChanged()
{
    // Without a live store the opened row no longer means anything, and keeping it would pick that
    // row again once the store comes back.
    if (!storeLive() && m_opened) {
        m_opened.reset();
        m_followed->viewing(std::nullopt);
    }
    if (m_in.selectedRowKey) {
        const std::optional<NeedsYouGroup> group = storeLive() ? groupOf(*m_in.selectedRowKey) : std::nullopt;
        const std::optional<QString> key = group ? std::optional(group->rowKey()) : std::nullopt;
        // The selected row can enter or leave the view after it was selected. Comparing with the
        // last reported key spares the store a viewing call on changes that do not concern it.
        if (key != m_viewingKey) {
            m_viewingKey = key;
            m_followed->viewing(group);
        }
    }
    if (m_followed->clearCount() != m_clearsSeen) {
        // Remembered even when no haptic follows, so a clear that passed silently is not made up
        // for at the next change.
        m_clearsSeen = m_followed->clearCount();
        if (m_metrics.phone && m_model.directRows().isEmpty() && m_in.haptics)
            m_in.haptics->mediumImpact();
    }
    scheduleRefresh();
}

void InboxTray::setInputs(Inputs inputs)
{
    // The comparisons and the old values are taken before the move below, after which the previous
    // inputs are gone.
    const bool snapshotChanged = inputs.snapshot != m_in.snapshot;
    const std::optional<QString> oldRowKey = m_in.selectedRowKey;
    const std::optional<QString> oldSelection = m_in.selection;
    // The tray follows its snapshot and store itself: the same inputs again draw nothing new.
    const bool same = !snapshotChanged && inputs.density == m_in.density && inputs.folded == m_in.folded
                      && inputs.selection == m_in.selection && inputs.selectedRowKey == m_in.selectedRowKey
                      && inputs.store == m_in.store && inputs.haptics == m_in.haptics
                      && bool(inputs.onToggleFold) == bool(m_in.onToggleFold);
    // Taken over even when nothing differs: functions cannot be compared, so new callbacks have to
    // replace the old ones in any case.
    m_in = std::move(inputs);
    if (same)
        return;
    if (snapshotChanged) {
        m_snapshotListener.reset();
        if (m_in.snapshot)
            m_snapshotListener = m_in.snapshot->listen(this, [this] { scheduleRefresh(); });
        watchOutbox();
        derive();
    }
    // Comes before the steps below, because storeLive and viewOpened ask the followed store and
    // not the one in the inputs.
    followStore();
    if (m_in.selectedRowKey != oldRowKey && storeLive()) {
        // A selection from outside replaces the row opened here. When that selection ends, the
        // opened row goes too if it is the same one, or picked would go on returning it.
        if (m_in.selectedRowKey || (m_opened && m_opened->first == oldRowKey))
            m_opened.reset();
        viewOpened();
    }
    // While a row selected from outside is in force, its key decides and the conversation does not
    // matter. Otherwise arriving at the opened row's conversation reports it as viewed, and going
    // to a different one forgets it.
    if (!(m_in.selectedRowKey && storeLive()) && m_in.selection != oldSelection) {
        if (m_opened && m_in.selection == m_opened->second) {
            viewOpened();
        } else {
            m_opened.reset();
            if (m_followed)
                m_followed->viewing(std::nullopt);
        }
    }
    redraw();
}

void InboxTray::open(const InboxTarget &target)
{
    // A target that is no item, or an item without a row key, clears the opened row, as no row in
    // the tray could be marked for it.
    const InboxItemTarget *item = target.asItem();
    if (item && !item->rowKey.isEmpty())
        m_opened = std::pair(item->rowKey, item->channelId);
    else
        m_opened.reset();
    // The row is recorded and reported before onTarget runs, since that callback may come straight
    // back through setInputs, which compares the new selection with m_opened. If the selection is
    // still another conversation now, setInputs reports the row once it has changed.
    viewOpened();
    if (m_in.onTarget)
        m_in.onTarget(target);
    redraw();
}

// The next row is chosen before markDone, while the view still lists the finished one; afterwards
// its neighbours could not be told from its place.
void InboxTray::doneAndNext(const NeedsYouGroup &group)
{
    if (!m_followed)
        return;
    std::optional<NeedsYouGroup> next;
    // Finishing a row that is not the picked one leaves the open conversation alone.
    if (picked() == group.rowKey()) {
        QList<NeedsYouGroup> candidates;
        // Rows with a ghost are left out, so they are not opened as the next one.
        for (const NeedsYouGroup &g : m_followed->view().open)
            if (!m_followed->view().ghosts.contains(g.rowKey()))
                candidates.append(g);
        qsizetype i = -1;
        for (qsizetype k = 0; k < candidates.size(); ++k)
            if (candidates[k].rowKey() == group.rowKey())
                i = k;
        // Takes the row after, or the one before at the end. Of A, B and C, finishing B opens C
        // and finishing C opens B; a lone row opens nothing.
        if (i >= 0 && i + 1 < candidates.size())
            next = candidates[i + 1];
        else if (i >= 1)
            next = candidates[i - 1];
    }
    // The task runs on by itself, so the next row opens without waiting for its result.
    QCoro::Task<> done = m_followed->markDone(group);
    detach(std::move(done));
    if (next)
        open(needsYouTarget(*next));
}

// Without a live store the model supplies the note. With one, being offline comes before being
// stale, and the counts appear when neither holds.
std::optional<QString> InboxTray::note() const
{
    if (!storeLive())
        return m_model.connectionNote();
    const std::optional<QString> t = clockTime(m_followed->snapshot()->receivedAt);
    if (m_model.offline())
        return QStringLiteral("No connection · Inbox updated ") + *t;
    if (m_followed->stale())
        return QStringLiteral("Inbox updated ") + *t;
    return needsYouCountsLabel(m_followed->counts());
}

void InboxTray::redraw()
{
    followStore();
    const bool live = storeLive();
    // The phone layout ignores the folded input and keeps the full list.
    const bool strip = m_in.folded && !m_metrics.phone;
    // Folded or unfolded from the keyboard: the keys go to the button that takes it back, not
    // out of the tray with the one that went.
    const QWidget *had = QApplication::focusWidget();
    const QString handOver =
        !had                                                           ? QString()
        : strip && had->objectName() == QLatin1String("inbox-fold")    ? QStringLiteral("inbox-unfold")
        : !strip && had->objectName() == QLatin1String("inbox-unfold") ? QStringLiteral("inbox-fold")
                                                                       : QString();
    // The ancestor test keeps a button of the same name outside this tray from being taken for its
    // own. With no focus widget handOver is empty, so had is not passed on as null.
    const bool handing = !handOver.isEmpty() && isAncestorOf(had);
    const auto handTo = [this, handing, handOver](QWidget *within) {
        if (!handing || !within)
            return;
        if (auto *button = within->findChild<QWidget *>(handOver); button && !button->isHidden())
            button->setFocus(Qt::OtherFocusReason);
    };

    if (strip) {
        // Made at the first fold and kept hidden afterwards, so folding again reuses its rows.
        if (!m_strip) {
            m_strip = new InboxStrip(
                m_metrics, [this](const InboxTarget &t) { open(t); }, m_in.onToggleFold, true, this);
            m_strip->list()->installEventFilter(this);
            m_outer->addWidget(m_strip, 1);
        }
        InboxStripData data;
        data.model = m_model;
        data.selection = m_in.selection;
        data.picked = picked();
        // Without a live store the strip shows just the model's rows, and the count of 0 leaves
        // the badge out.
        if (live) {
            data.needsYou = m_followed->view().open;
            data.newCount = int(m_followed->counts().newCount);
        }
        m_strip->setData(data);
        m_strip->show();
        // Done after the strip is shown, as the button has to be there to take the focus, and
        // before the header is hidden, as Qt moves the focus away from a widget that goes.
        handTo(m_strip);
        m_header->hide();
        m_list->hide();
        m_empty->hide();
        m_rowOrder = m_strip->order();
        placeToast();
        return;
    }
    m_header->show();
    handTo(m_header);
    if (m_strip)
        m_strip->hide();
    m_header->setNote(note());

    // With a live store the list stays, even when there is nothing to do, because makeEntries has
    // the clear desk to show there.
    if (!live && m_model.showCaughtUp()) {
        m_list->hide();
        m_empty->show();
        // There are no rows to walk here, and an empty order makes the arrow, Home and End keys
        // move nothing.
        m_rowOrder.clear();
        placeToast();
        return;
    }
    m_empty->hide();
    m_list->show();

    // The rows near the view are bound again; rows keep their widgets by key, so hover and focus
    // stay with them. A focused row that leaves the list (done, moved to Later, resolved
    // elsewhere) hands the focus to the row that takes its place, so the keys stay in the tray.
    const QString focusedKey = focusedRowKey();
    // The place is taken from the old order, before the new entries replace it; it tells later
    // which row has moved up.
    const qsizetype focusedAt = focusedKey.isEmpty() ? -1 : m_rowOrder.indexOf(focusedKey);
    std::shared_ptr<const NeedsYouView> view = live ? m_followed->sharedView() : nullptr;
    // Gathers what shapes the list: the model, the store's view and the four fold flags. If these
    // are equal, the entries stand and a refresh is enough to bring times and selection up to
    // date.
    const Built built{m_modelGeneration, view.get(), m_foldOlder, m_foldLater, m_foldDone, m_catchUpOpen};
    if (m_built == built)
        m_list->refresh();
    else
        makeEntries(std::move(view), built);
    m_rowOrder = m_listOrder;
    placeToast();
    // The row that now stands in the same place takes the focus, or the last one when the list got
    // shorter: from place 4 with three rows left it goes to 2.
    if (focusedAt >= 0 && !m_rowOrder.isEmpty() && !m_rowOrder.contains(focusedKey))
        goTo(std::min(focusedAt, m_rowOrder.size() - 1));
    // The tray was holding the focus for the undone row. Once the focus has gone elsewhere, it
    // must not be pulled back.
    if (!m_undoFocusKey.isEmpty() && !hasFocus())
        m_undoFocusKey.clear();
    // The undone row may be listed just some redraws later, so its key is kept until it turns up.
    if (const qsizetype undone = m_undoFocusKey.isEmpty() ? -1 : m_rowOrder.indexOf(m_undoFocusKey); undone >= 0) {
        m_undoFocusKey.clear();
        goTo(undone);
    }
}

// Walks up from the focused widget, so a control inside a row counts as its row. Strip cells keep
// their key under a different property, so this gives an empty text for them.
QString InboxTray::focusedRowKey() const
{
    // The row holding the focus is the list's child that names its entry.
    for (const QWidget *w = QApplication::focusWidget(); w && w != m_list; w = w->parentWidget())
        if (const QVariant key = w->property(kKeyProperty); key.isValid())
            return m_list->isAncestorOf(w) ? key.toString() : QString();
    return {};
}

// Builds the entries section by section, together with the items behind them and the order the
// arrow keys follow, and then swaps everything in at the end.
void InboxTray::makeEntries(std::shared_ptr<const NeedsYouView> shown, const Built &built)
{
    const bool phone = m_metrics.phone;
    const Timestamp now = m_clock.now();
    // While the view is the same, its rows keep the keys they have in the row order.
    const Runs was = m_built && m_built->view && m_built->view == shown.get() ? m_runs : Runs{};
    // The offsets in was are places in this old order, so it has to be kept until the new one is
    // finished. Taking the keys from it spares building the same strings again.
    const QStringList keysBefore = m_listOrder;
    // Sharing the view keeps the groups alive that the new entries point to, even after the store
    // has moved on. The old items may point into the view let go here, so nothing may read them
    // until m_items is replaced below.
    m_shownView = std::move(shown);
    m_shownModel = m_model;
    const NeedsYouView *view = m_shownView.get();
    const InboxModel &model = m_shownModel;
    const bool clear = deskClear();

    std::vector<InboxTrayTask> plan;
    qint64 openCount = 0;
    // The plan needs a live view, and the store may still have no work to give; in both cases the
    // plan stays empty and the count is 0.
    if (const std::optional<MyWork> work = view ? m_followed->work() : std::nullopt) {
        const QList<MyWorkTask> tasks = work->todaysPlan(now);
        openCount = work->openCount();
        plan.reserve(size_t(tasks.size()));
        QHash<QString, QString> labels;
        // The labels are gathered once for the whole plan and skipped when there are no tasks. A
        // direct conversation uses its label, other channels "#" and their name.
        if (!tasks.isEmpty() && m_in.snapshot)
            for (const Channel &c : m_in.snapshot->channels())
                labels.insert(c.id(), c.isDm() ? c.label() : QStringLiteral("#") + c.name());
        for (const MyWorkTask &task : tasks) {
            const auto it = labels.constFind(task.channelId);
            plan.push_back(InboxTrayTask{task, it != labels.cend() ? std::optional(*it) : std::nullopt});
        }
    }

    // Every row the sections may show, and their headers, folds and gaps.
    qsizetype size = 13 + qsizetype(plan.size()) + model.statusRows().size() + model.directRows().size()
                     + model.catchUpRows().size();
    // Folded groups add no rows, so nothing is reserved for them.
    if (view)
        size += view->open.size() + (m_foldOlder ? view->older.size() : 0) + (m_foldLater ? view->later.size() : 0)
                + (m_foldDone ? view->done.size() : 0);
    QList<VirtualEntry> entries;
    // The 13 in size is the most that the sections add beside their rows: spacers, headings,
    // folds, the now line and the end cap. The clear desk and the Needs you heading count as one,
    // as they exclude each other.
    entries.reserve(size);
    std::vector<InboxTrayItem> items;
    items.reserve(size_t(size));
    QStringList order;
    order.reserve(size);
    Runs runs;

    const auto add = [&](QString key, Payload payload, InboxSeparator sep = InboxSeparator::none,
                         bool focusable = true) {
        // Read before the payload is moved away; for the same reason the order gets its copy of
        // the key before the entry takes the key itself.
        const int kind = int(payload.index());
        if (focusable)
            order.append(key);
        entries.append({std::move(key), kind});
        items.push_back(InboxTrayItem{std::move(payload), sep});
    };
    // For entries the arrow keys pass over. They are missing from the order, so a place in the
    // order is not a place in the entries.
    const auto fixed = [&](QString key, Payload payload) {
        add(std::move(key), std::move(payload), InboxSeparator::none, false);
    };
    // Lines are drawn on the phone alone and between rows: of three rows, 0 and 1 get an inset
    // line and 2 gets none.
    const auto sepFor = [&](qsizetype i, qsizetype n) {
        return phone && i + 1 < n ? InboxSeparator::inset : InboxSeparator::none;
    };
    // A run of needs-you rows; from: where the same rows start in the last row order, whose keys
    // they take again (-1: keys made anew).
    const auto needsYouRun = [&](const QList<NeedsYouGroup> &groups, int from, const QString &prefix, bool separators) {
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const NeedsYouGroup &g = groups[i];
            const NeedsYouGhost *ghost = nullptr;
            // The pointer goes into the ghosts of the held view, so it lasts as long as the group
            // pointer beside it.
            if (!view->ghosts.isEmpty())
                if (const auto it = view->ghosts.constFind(g.rowKey()); it != view->ghosts.cend())
                    ghost = &*it;
            // Equal views list the same groups in the same order, so the offset alone finds the
            // key: with from at 5, the third group takes keysBefore[7].
            add(from >= 0 ? keysBefore[from + i] : prefix + g.rowKey(), NeedsYou{&g, ghost},
                separators ? sepFor(i, groups.size()) : InboxSeparator::none);
        }
    };

    // 1. Status rows.
    const auto &status = model.statusRows();
    if (!status.isEmpty()) {
        if (!phone)
            fixed(QStringLiteral("gap:status"), Gap{8});
        for (qsizetype i = 0; i < status.size(); ++i)
            add(status[i].key(), Status{int(i)}, sepFor(i, status.size()));
    }
    // 2. Today's plan.
    if (!plan.empty() || openCount > 0) {
        // The header also appears with no task for today as long as work is open, because it
        // carries the link to all of it.
        fixed(QStringLiteral("plan-header"), PlanHeader{openCount});
        for (size_t i = 0; i < plan.size(); ++i)
            add(QStringLiteral("task:") + plan[i].task.id, Task{int(i)}, sepFor(qsizetype(i), qsizetype(plan.size())));
    }
    const auto &catchUp = model.catchUpRows();
    // On a clear desk the catch-up rows wait until the user unfolds them; otherwise they show
    // whenever there are some.
    const bool showCatchUp = !catchUp.isEmpty() && (!clear || m_catchUpOpen);
    // 3. Direct messages.
    const auto &direct = model.directRows();
    if (!direct.isEmpty()) {
        fixed(QStringLiteral("head:direct"), Header{Heading::direct, direct.size()});
        // Looks ahead to the sections that may follow: on the phone the last direct row gets a
        // full line when one of them comes below it, and none otherwise.
        const bool below = showCatchUp || (view && (!view->open.isEmpty() || !view->older.isEmpty()));
        for (qsizetype i = 0; i < direct.size(); ++i) {
            InboxSeparator sep = sepFor(i, direct.size());
            if (phone && i + 1 == direct.size())
                sep = below ? InboxSeparator::full : InboxSeparator::none;
            add(direct[i].key(), Direct{int(i)}, sep);
        }
    }
    // 4. Needs you, or the clear desk.
    if (view && clear) {
        // An unfolded catch-up section passes 0, as its rows are already listed below and need no
        // announcing.
        fixed(QStringLiteral("ny-desk-clear"), DeskClear{m_catchUpOpen ? 0 : int(catchUp.size())});
    } else if (view && (!view->open.isEmpty() || !view->older.isEmpty())) {
        // This number is the store's waiting count and need not equal the rows listed below it.
        fixed(QStringLiteral("head:needs-you"), Header{Heading::needsYou, m_followed->counts().waitingCount});
        // The start is a place in the order, where headings are not counted: after two status rows
        // and one direct row, with no plan, it is 3.
        runs.open = int(order.size());
        needsYouRun(view->open, was.open, QStringLiteral("ny:"), true);
        if (!view->older.isEmpty()) {
            add(QStringLiteral("ny-older"), Fold{Folding::older, int(view->older.size())});
            if (m_foldOlder) {
                // Stays at its default while the group is folded, so the keys are made anew when
                // it is unfolded.
                runs.older = int(order.size());
                needsYouRun(view->older, was.older, QStringLiteral("ny:"), false);
            }
        }
    }
    // 5. Now line.
    const std::optional<ServerTime> lastHere = view ? m_followed->snapshot()->lastHereAt : std::nullopt;
    // The line also appears without catch-up rows when the store knows the last visit, as the end
    // cap then follows it.
    if (showCatchUp || lastHere)
        fixed(QStringLiteral("now-line"), NowLine{});
    // 6. Since you were here.
    if (showCatchUp) {
        const qsizetype n = catchUp.size();
        fixed(QStringLiteral("head:catch-up"), Header{Heading::catchUp, n});
        for (qsizetype i = 0; i < n; ++i)
            add(catchUp[i].key(), CatchUp{int(i)}, sepFor(i, n));
    }
    // 7. End cap.
    if (lastHere)
        fixed(QStringLiteral("ny-end-cap"), EndCap{lastHere->timestamp()});
    // 8 and 9. Later and Done, each below the group gap.
    const qreal gap = m_metrics.groupHeaderGap;
    if (view && !view->later.isEmpty()) {
        // A density without a group gap gets no spacer entry at all, and not one of height 0.
        if (gap > 0)
            fixed(QStringLiteral("gap:later"), Gap{qRound(gap)});
        add(QStringLiteral("ny-later"), Fold{Folding::later, int(view->later.size())});
        if (m_foldLater) {
            runs.later = int(order.size());
            // With its own prefix, a row moved to Later no longer answers to its "ny:" key, so
            // redraw passes the focus to the row that took its place.
            needsYouRun(view->later, was.later, QStringLiteral("later:"), false);
        }
    }
    if (view && !view->done.isEmpty()) {
        if (gap > 0)
            fixed(QStringLiteral("gap:done"), Gap{qRound(gap)});
        add(QStringLiteral("ny-done"), Fold{Folding::done, int(view->done.size())});
        if (m_foldDone) {
            runs.done = int(order.size());
            for (qsizetype i = 0; i < view->done.size(); ++i) {
                const NeedsYouGroup &g = view->done[i];
                // The time in the key keeps two done entries with the same row key apart; one
                // without a time gets the word null.
                add(was.done >= 0 ? keysBefore[was.done + i]
                                  : QStringLiteral("done:") + g.rowKey() + QLatin1Char('|')
                                        + (g.doneAt ? g.doneAt->raw() : QStringLiteral("null")),
                    Done{&g});
            }
        }
    }
    // 10. End spacer.
    fixed(QStringLiteral("gap:end"), Gap{16});

    // The same keys and kinds in the same order: the list keeps its entries, heights and rows, and
    // binds the rows on screen to what they show now.
    const QList<VirtualEntry> &listed = m_list->entries();
    const bool same = listed.size() == entries.size()
                      && std::equal(listed.cbegin(), listed.cend(), entries.cbegin(),
                                    [](const auto &a, const auto &b) { return a.kind == b.kind && a.key == b.key; });
    // What the rows read is replaced before the list is told, since both calls below bind rows
    // from these members.
    m_items = std::move(items);
    m_plan = std::move(plan);
    m_listOrder = std::move(order);
    m_runs = runs;
    m_built = built;
    if (same) {
        m_list->refresh();
    } else {
        // Counts the times the list really got new entries; a plain refresh does not add to it.
        ++m_listings;
        m_list->setEntries(std::move(entries));
    }
}

// Empty when the id is empty or unknown, or there is no snapshot. A display name of nothing but
// spaces falls back to the username.
std::optional<QString> InboxTray::nameOf(const QString &userId) const
{
    if (userId.isEmpty() || !m_in.snapshot)
        return std::nullopt;
    const User *user = m_in.snapshot->usersById().find(userId);
    if (!user)
        return std::nullopt;
    const QString display = user->displayName().trimmed();
    return display.isEmpty() ? user->username() : display;
}

void InboxTray::openMyWork()
{
    if (!m_followed || !m_in.snapshot)
        return;
    detach(showMyWork(
        this, m_in.snapshot->channels(), m_in.density, [this](const InboxItemTarget &t) { open(InboxTarget::item(t)); },
        m_followed, m_clock));
}

// Runs after each redraw and resize, so it has to cope with the same toast again: that one is just
// placed anew, and its anchor stays.
void InboxTray::placeToast()
{
    std::optional<NeedsYouToast> toast = storeLive() ? m_followed->toast() : std::nullopt;
    // The folded column shows no toast. isHidden asks for the strip's own state, which holds even
    // while the tray itself is not on screen.
    if (m_strip && !m_strip->isHidden())
        toast.reset();
    if (toast != m_toastShown) {
        // Timed out or replaced while the keys were on its Undo: back to where they came from.
        if (m_toast->isAncestorOf(QApplication::focusWidget()))
            returnFromUndo(0);
        m_toastShown = toast;
        // The old anchor was needed for the way back just above, so it is dropped only now. The
        // new toast may be visited again and takes its anchor from the present focus.
        m_undoVisited = false;
        if (m_toastAnchor)
            m_toastAnchor->removeEventFilter(this);
        m_toastAnchor = nullptr;
        m_toastAnchorKey.clear();
        followToastAnchor(QApplication::focusWidget());
    }
    if (!toast) {
        m_toast->hide();
        // Told after hiding as well as after placing, so the room the list keeps for the toast
        // follows it.
        floatingCoverChanged(m_toast);
        return;
    }
    m_toast->setToast(*toast, m_followed.get());
    const int inset = 16;
    // The margins are taken off both sides: a tray 300 px wide leaves 268. Below 32 px the result
    // is held at 0, since a negative width makes no sense.
    const int maxW = qMax(0, width() - 2 * inset);
    const int w = qMin(m_toast->sizeHint().width(), maxW);
    const int h = m_toast->heightFor(w);
    const int bottom = m_metrics.phone ? 8 : 16;
    // Stands at the bottom left. In a desktop tray 600 px high, a toast of 48 px starts at 600 -
    // 16 - 48 = 536.
    m_toast->setGeometry(inset, height() - bottom - h, w, h);
    m_toast->show();
    m_toast->raise();
    floatingCoverChanged(m_toast);
}

// While a toast with an Undo is up, remembers the focused widget in the list, from which Tab leads
// to the Undo. The Undo lies outside the list, so going there leaves the anchor as it is.
void InboxTray::followToastAnchor(QWidget *now)
{
    if (m_undoVisited || !m_toastShown || !m_toastShown->undo)
        return;
    if (!now || !m_list->isAncestorOf(now))
        return;
    // The filter comes off the old widget first, so Tab is taken over from one widget in the list
    // at a time.
    if (m_toastAnchor && m_toastAnchor != now)
        m_toastAnchor->removeEventFilter(this);
    m_toastAnchor = now;
    m_toastAnchor->installEventFilter(this);
    // The key is kept beside the widget, because a pooled widget may show another entry later.
    m_toastAnchorKey = focusedRowKey();
}

// step is 1 for Tab, -1 for Shift+Tab, and 0 for Escape or a toast that went away with the focus
// on it.
void InboxTray::returnFromUndo(int step)
{
    // Set before the focus moves: the focus watch then leaves the anchor alone, and Tab on the
    // anchor no longer leads back to the Undo.
    m_undoVisited = true;
    QWidget *anchor = m_toastAnchor.data();
    // A pooled row may show another entry by now: then the anchor's entry, or where it stood.
    const QWidget *row = m_list->rowFor(m_toastAnchorKey);
    // The widget is good as long as it is visible and still belongs to the row that shows the
    // remembered key.
    if (anchor && !(anchor->isVisible() && row && (row == anchor || row->isAncestorOf(anchor))))
        anchor = nullptr;
    if (!anchor) {
        // Goes to the remembered entry's row if it is still in the order, else to the first row,
        // and to the tray itself when there are no rows.
        const qsizetype at = m_rowOrder.indexOf(m_toastAnchorKey);
        if (at >= 0)
            goTo(at);
        else if (!m_rowOrder.isEmpty())
            goTo(0);
        else
            setFocus(Qt::OtherFocusReason);
        return;
    }
    anchor->setFocus(step > 0 ? Qt::TabFocusReason : step < 0 ? Qt::BacktabFocusReason : Qt::OtherFocusReason);
    // The visited flag is set by now, so eventFilter lets this Tab through and does not send it to
    // the Undo again.
    if (step > 0) {
        // On from the anchor as its own Tab would have gone.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(anchor, &tab);
    }
}

void InboxTray::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    placeToast();
}

// m_held is set when a model arrived during the hold. Without one the order on screen is already
// the current one, and nothing needs drawing.
void InboxTray::release()
{
    if (isHolding() || !m_held)
        return;
    derive();
    redraw();
}

void InboxTray::enterEvent(QEnterEvent *e)
{
    m_hovering = true;
    QWidget::enterEvent(e);
}

void InboxTray::leaveEvent(QEvent *e)
{
    // Cleared before release, which does nothing while isHolding still says yes.
    m_hovering = false;
    release();
    QWidget::leaveEvent(e);
}

void InboxTray::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
}

// Serves two purposes: Tab and Escape between a row and the toast's Undo, and the arrow keys that
// would otherwise scroll the list or the strip.
bool InboxTray::eventFilter(QObject *watched, QEvent *e)
{
    // Esc on the Undo is the Undo's (back to the list), not the window's (which folds the tray).
    if (e->type() == QEvent::ShortcutOverride && watched == m_toast->undoAction()) {
        auto *key = static_cast<QKeyEvent *>(e);
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && (m_toastAnchor || !m_toastAnchorKey.isEmpty())) {
            // An accepted ShortcutOverride makes Qt send the key as an ordinary key press and not
            // trigger a shortcut; the branch below then handles it.
            key->accept();
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress && (watched == m_toastAnchor || watched == m_toast->undoAction())) {
        auto *key = static_cast<QKeyEvent *>(e);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool tab = key->key() == Qt::Key_Tab && mods == Qt::NoModifier;
        // Qt usually reports Shift+Tab as Key_Backtab; Key_Tab with the Shift modifier is taken as
        // the same.
        const bool backtab = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && mods == Qt::ShiftModifier);
        QWidget *undo = m_toast->undoAction();
        if (watched == m_toastAnchor) {
            // The detour to the Undo is offered once per toast. After that Tab on this row moves
            // on as usual.
            if (tab && !m_undoVisited && m_toast->isVisible() && undo->isVisible()) {
                undo->setFocus(Qt::TabFocusReason);
                return true;
            }
        } else if (tab || backtab || (key->key() == Qt::Key_Escape && mods == Qt::NoModifier)) {
            // Without a remembered place in the list there is nowhere to return to, and the key
            // takes its normal course.
            if (m_toastAnchor || !m_toastAnchorKey.isEmpty()) {
                returnFromUndo(tab ? 1 : backtab ? -1 : 0);
                return true;
            }
        }
    }
    if (e->type() == QEvent::KeyPress && (watched == m_list || (m_strip && watched == m_strip->list()))) {
        auto *key = static_cast<QKeyEvent *>(e);
        const int k = key->key();
        if ((k == Qt::Key_Down || k == Qt::Key_Up || k == Qt::Key_Home || k == Qt::Key_End)
            && (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)) {
            // Handled here and reported as used, so the list does not also scroll for the same
            // key.
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void InboxTray::keyPressEvent(QKeyEvent *e)
{
    // The keypad modifier is let through so that arrows on the keypad work; other combinations go
    // on to the parent class.
    if (e->modifiers() != Qt::NoModifier && e->modifiers() != Qt::KeypadModifier) {
        QWidget::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Down:
        moveBy(1);
        return;
    case Qt::Key_Up:
        moveBy(-1);
        return;
    case Qt::Key_Home:
        if (!m_rowOrder.isEmpty())
            goTo(0);
        return;
    case Qt::Key_End:
        if (!m_rowOrder.isEmpty())
            goTo(m_rowOrder.size() - 1);
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void InboxTray::moveBy(int d)
{
    if (m_rowOrder.isEmpty())
        return;
    const QWidget *focus = QApplication::focusWidget();
    qsizetype current = -1;
    if (m_strip && m_strip->isVisible()) {
        // Strip cells do not carry the tray's key, so the focused row is found by comparing
        // widgets. Rows away from the view have none and are passed over.
        for (qsizetype i = 0; i < m_rowOrder.size() && current < 0; ++i) {
            const QWidget *row = rowFor(m_rowOrder[i]);
            if (row && focus && (focus == row || row->isAncestorOf(focus)))
                current = i;
        }
    } else if (const QString key = focusedRowKey(); !key.isEmpty()) {
        current = m_rowOrder.indexOf(key);
    }
    // With no row focused, Down begins at the first row and Up at the last.
    qsizetype target = current < 0 ? (d > 0 ? 0 : m_rowOrder.size() - 1) : current + d;
    // The ends do not wrap: of five rows, Down on place 4 gives 5 and is brought back to 4.
    target = std::clamp<qsizetype>(target, 0, m_rowOrder.size() - 1);
    goTo(target);
}

// The index is a place in m_rowOrder and has to be within it; callers test for an empty order
// first.
void InboxTray::goTo(qsizetype index)
{
    // Made when away from the view, and brought into it at once by the smallest move.
    const QString &key = m_rowOrder[index];
    QWidget *row = nullptr;
    if (m_strip && m_strip->isVisible()) {
        row = m_strip->showRow(key);
    } else {
        // The list also counts headings and spacers, so its own index is looked up by key.
        m_list->ensureVisible(m_list->indexOf(key));
        row = rowFor(key);
    }
    // A key that has no row even now leaves the focus where it is.
    if (row)
        row->setFocus(Qt::OtherFocusReason);
}

} // namespace ruvo

#include "inbox/ui/inbox_tray.h"

#include "base/time_format.h"
#include "inbox/inbox_labels.h"
#include "inbox/needs_you_target.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/post_frame.h"
#include "inbox/ui/my_work_page.h"
#include "base/async.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ruvo {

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
    m_header = new InboxHeader(m_metrics, m_metrics.phone ? nullptr : m_in.onToggleFold, this);
    m_outer->addWidget(m_header);
    const InboxScrollColumn list = makeInboxScrollColumn(this);
    m_scroll = list.scroll;
    m_column = list.column;
    m_layout = list.layout;
    // The scroll area would take the arrow keys the rows pass up; the tray takes them first.
    m_scroll->installEventFilter(this);
    m_outer->addWidget(m_scroll, 1);
    m_empty = new InboxEmptyState(m_metrics, this);
    m_outer->addWidget(m_empty, 1);
    m_nowLine = new InboxNowLine(m_metrics, QString(), m_column);
    m_planHeader = new InboxGroupHeader(m_metrics, QStringLiteral("Today's plan"), std::nullopt, std::nullopt, m_column);
    m_planHeader->hide();
    m_deskClear = new NeedsYouDeskClear(m_metrics, [this] {
        m_catchUpOpen = !m_catchUpOpen;
        redraw();
    }, m_column);
    m_deskClear->hide();
    m_endCap = new NeedsYouEndCap(m_metrics, m_column);
    m_endCap->hide();
    m_toast = new NeedsYouToastView(m_metrics, this);
    m_toast->hide();

    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // A row or control inside holds; the tray itself only takes the keys.
        const bool inside = now && now != this && isAncestorOf(now);
        if (inside == m_focusInside)
            return;
        m_focusInside = inside;
        if (!inside)
            release();
    });

    if (m_in.snapshot)
        m_snapshotListener = m_in.snapshot->listen(this, [this] { scheduleRefresh(); });
    watchOutbox();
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
}

bool InboxTray::isHolding() const { return m_hovering || m_focusInside; }

bool InboxTray::storeLive() const
{
    return m_followed && m_followed->availability() == NeedsYouAvailability::on && m_followed->snapshot().has_value();
}

bool InboxTray::deskClear() const
{
    if (!storeLive())
        return false;
    const NeedsYouView &view = m_followed->view();
    return m_followed->counts().waitingCount == 0 && view.open.isEmpty() && view.older.isEmpty() &&
           m_model.directRows().isEmpty();
}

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
    return m_rows.value(key);
}

void InboxTray::derive()
{
    if (!m_in.snapshot)
        return;
    InboxModel model = InboxModel::fromSnapshot(*m_in.snapshot, m_clock.nowLocal());
    if (!isHolding()) {
        m_held.reset();
        m_model = std::move(model);
        return;
    }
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
        m_refreshPending = false;
        watchOutbox();
        derive();
        redraw();
    });
}

void InboxTray::watchOutbox()
{
    MessageOutbox *outbox = m_in.snapshot ? m_in.snapshot->outbox() : nullptr;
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
    const QDateTime next(now.date(), QTime(t.hour(), t.minute()));
    qint64 wait = now.msecsTo(next.addSecs(60));
    if (wait < 1000)
        wait = 1000;
    m_minute = m_timers.start(Millis(wait), [this] {
        derive();
        redraw();
        startClock();
    });
}

void InboxTray::followStore()
{
    if (m_followed == m_in.store)
        return;
    if (m_viewingKey && m_followed)
        m_followed->viewing(std::nullopt);
    m_storeListener.reset();
    m_followed = m_in.store;
    m_viewingKey.reset();
    if (!m_followed)
        return;
    m_clearsSeen = m_followed->clearCount();
    m_storeListener = m_followed->listen(this, [this] { storeChanged(); });
    if (storeLive() && m_in.selectedRowKey)
        viewOpened();
}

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
    if (!storeLive() && m_opened) {
        m_opened.reset();
        m_followed->viewing(std::nullopt);
    }
    if (m_in.selectedRowKey) {
        const std::optional<NeedsYouGroup> group = storeLive() ? groupOf(*m_in.selectedRowKey) : std::nullopt;
        const std::optional<QString> key = group ? std::optional(group->rowKey()) : std::nullopt;
        if (key != m_viewingKey) {
            m_viewingKey = key;
            m_followed->viewing(group);
        }
    }
    if (m_followed->clearCount() != m_clearsSeen) {
        m_clearsSeen = m_followed->clearCount();
        if (m_metrics.phone && m_model.directRows().isEmpty() && m_in.haptics)
            m_in.haptics->mediumImpact();
    }
    scheduleRefresh();
}

void InboxTray::setInputs(Inputs inputs)
{
    const bool snapshotChanged = inputs.snapshot != m_in.snapshot;
    const std::optional<QString> oldRowKey = m_in.selectedRowKey;
    const std::optional<QString> oldSelection = m_in.selection;
    m_in = std::move(inputs);
    if (snapshotChanged) {
        m_snapshotListener.reset();
        if (m_in.snapshot)
            m_snapshotListener = m_in.snapshot->listen(this, [this] { scheduleRefresh(); });
        watchOutbox();
        derive();
    }
    followStore();
    if (m_in.selectedRowKey != oldRowKey && storeLive()) {
        if (m_in.selectedRowKey || (m_opened && m_opened->first == oldRowKey))
            m_opened.reset();
        viewOpened();
    }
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
    const InboxItemTarget *item = target.asItem();
    if (item && !item->rowKey.isEmpty())
        m_opened = std::pair(item->rowKey, item->channelId);
    else
        m_opened.reset();
    viewOpened();
    if (m_in.onTarget)
        m_in.onTarget(target);
    redraw();
}

void InboxTray::doneAndNext(const NeedsYouGroup &group)
{
    if (!m_followed)
        return;
    std::optional<NeedsYouGroup> next;
    if (picked() == group.rowKey()) {
        QList<NeedsYouGroup> candidates;
        for (const NeedsYouGroup &g : m_followed->view().open)
            if (!m_followed->view().ghosts.contains(g.rowKey()))
                candidates.append(g);
        qsizetype i = -1;
        for (qsizetype k = 0; k < candidates.size(); ++k)
            if (candidates[k].rowKey() == group.rowKey())
                i = k;
        if (i >= 0 && i + 1 < candidates.size())
            next = candidates[i + 1];
        else if (i >= 1)
            next = candidates[i - 1];
    }
    QCoro::Task<> done = m_followed->markDone(group);
    detach(std::move(done));
    if (next)
        open(needsYouTarget(*next));
}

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

template<typename View, typename Make>
View *InboxTray::keep(const QString &key, Make make)
{
    auto *view = qobject_cast<View *>(m_rows.value(key));
    if (!view) {
        if (InboxRowFrame *other = m_rows.take(key)) {
            other->hide();
            other->deleteLater();
        }
        view = make();
        m_rows.insert(key, view);
    }
    return view;
}

template<typename View, typename Row>
View *InboxTray::rowView(const Row &row)
{
    View *view = keep<View>(row.key(), [&] { return new View(m_metrics, [this](const InboxTarget &t) { open(t); }, m_column); });
    view->setRow(row);
    return view;
}

void InboxTray::redraw()
{
    followStore();
    const bool live = storeLive();
    const bool strip = m_in.folded && !m_metrics.phone;
    QStringList order;

    if (strip) {
        if (!m_strip) {
            m_strip = new InboxStrip(m_metrics, [this](const InboxTarget &t) { open(t); }, m_in.onToggleFold, true, this);
            if (auto *area = m_strip->findChild<QScrollArea *>())
                area->installEventFilter(this);
            m_outer->addWidget(m_strip, 1);
        }
        InboxStripData data;
        data.model = m_model;
        data.selection = m_in.selection;
        data.picked = picked();
        if (live) {
            data.needsYou = m_followed->view().open;
            data.newCount = int(m_followed->counts().newCount);
        }
        m_strip->setData(data);
        m_header->hide();
        m_scroll->hide();
        m_empty->hide();
        m_strip->show();
        m_rowOrder = m_strip->order();
        m_toast->hide();
        return;
    }
    if (m_strip)
        m_strip->hide();
    m_header->show();
    m_header->setNote(note());

    if (!live && m_model.showCaughtUp()) {
        m_scroll->hide();
        m_empty->show();
        m_rowOrder.clear();
        m_toast->hide();
        return;
    }
    m_empty->hide();
    m_scroll->show();

    // Lay the sections out again; row widgets are kept by key, so hover and focus stay with them.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    qDeleteAll(m_headers);
    m_headers.clear();
    QSet<QString> liveKeys;
    const bool phone = m_metrics.phone;
    const Timestamp now = m_clock.now();
    const auto add = [&](const QString &key, InboxRowFrame *row, InboxSeparator sep) {
        row->setSeparator(sep);
        m_layout->addWidget(row);
        row->show();
        order.append(key);
        liveKeys.insert(key);
    };
    const auto header = [&](QWidget *w) {
        m_headers.append(w);
        m_layout->addWidget(w);
        w->show();
    };
    const auto sepFor = [&](qsizetype i, qsizetype n) {
        return phone && i + 1 < n ? InboxSeparator::inset : InboxSeparator::none;
    };
    const NeedsYouView *view = live ? &m_followed->view() : nullptr;
    const bool clear = deskClear();

    // 1. Status rows.
    const auto &status = m_model.statusRows();
    if (!status.isEmpty()) {
        if (!phone)
            m_layout->addSpacing(8);
        for (qsizetype i = 0; i < status.size(); ++i)
            add(status[i].key(), rowView<InboxStatusRowView>(status[i]), sepFor(i, status.size()));
    }
    // 2. Today's plan.
    const std::optional<MyWork> work = live ? m_followed->work() : std::nullopt;
    m_planHeader->hide();
    if (work) {
        const QList<MyWorkTask> plan = work->todaysPlan(now);
        const qint64 openCount = work->openCount();
        if (!plan.isEmpty() || openCount > 0) {
            if (openCount > 0) {
                const QString n = QString::number(openCount);
                auto *link = qobject_cast<NeedsYouHeaderLink *>(m_planHeader->link());
                if (!link || link->text() != QStringLiteral("All my work · ") + n) {
                    link = new NeedsYouHeaderLink(m_metrics, QStringLiteral("All my work · ") + n,
                                                  QStringLiteral("All my work, ") + n);
                    link->setObjectName(QStringLiteral("needs-you-all-my-work"));
                    connect(link, &QAbstractButton::clicked, this, [this] { openMyWork(); });
                    m_planHeader->setLink(link);
                }
            } else {
                m_planHeader->setLink(nullptr);
            }
            m_layout->addWidget(m_planHeader);
            m_planHeader->show();
            QHash<QString, QString> labels;
            for (const Channel &c : m_in.snapshot->channels())
                labels.insert(c.id(), c.isDm() ? c.label() : QStringLiteral("#") + c.name());
            for (qsizetype i = 0; i < plan.size(); ++i) {
                const MyWorkTask task = plan[i];
                const QString key = QStringLiteral("task:") + task.id;
                auto *row = keep<NeedsYouTaskRowView>(key, [&] {
                    return new NeedsYouTaskRowView(m_metrics, [this, key] {
                        // The row is rebuilt with each redraw; its task is looked up by key.
                        if (const auto it = m_taskTargets.constFind(key); it != m_taskTargets.cend())
                            open(InboxTarget::item(*it));
                    }, m_column);
                });
                const std::optional<QString> channel =
                    labels.contains(task.channelId) ? std::optional(labels.value(task.channelId)) : std::nullopt;
                const QString due = task.dueAt ? needsYouDueLabel(*task.dueAt, now) : QString();
                row->set(task.title, channel, due, !task.isDone() && task.dueAt && *task.dueAt < now);
                row->setObjectName(key);
                m_taskTargets.insert(key, InboxItemTarget{task.channelId, QString(), QStringLiteral("task_assigned"),
                                                          task.id, QString(), QString(), InboxItemIntent::open});
                add(key, row, sepFor(i, plan.size()));
            }
        }
    }
    const std::optional<QString> pick = picked();
    const auto &catchUp = m_model.catchUpRows();
    const bool showCatchUp = !catchUp.isEmpty() && (!clear || m_catchUpOpen);
    // 3. Direct messages.
    const auto &direct = m_model.directRows();
    if (!direct.isEmpty()) {
        header(new InboxGroupHeader(m_metrics, QStringLiteral("Direct messages"), std::nullopt, int(direct.size()), m_column));
        const bool below = showCatchUp || (view && (!view->open.isEmpty() || !view->older.isEmpty()));
        for (qsizetype i = 0; i < direct.size(); ++i) {
            InboxDirectRowView *row = rowView<InboxDirectRowView>(direct[i]);
            row->setSelected(!pick && m_in.selection == direct[i].channelId);
            InboxSeparator sep = sepFor(i, direct.size());
            if (phone && i + 1 == direct.size())
                sep = below ? InboxSeparator::full : InboxSeparator::none;
            add(direct[i].key(), row, sep);
        }
    }
    // 4. Needs you, or the clear desk.
    m_deskClear->hide();
    if (view && clear) {
        m_deskClear->setCatchUpCount(m_catchUpOpen ? 0 : int(catchUp.size()));
        m_layout->addWidget(m_deskClear);
        m_deskClear->show();
    } else if (view && (!view->open.isEmpty() || !view->older.isEmpty())) {
        header(new InboxGroupHeader(m_metrics, QStringLiteral("Needs you"),
                                    QString::number(m_followed->counts().waitingCount), std::nullopt, m_column));
        for (qsizetype i = 0; i < view->open.size(); ++i) {
            const NeedsYouGroup &g = view->open[i];
            add(QStringLiteral("ny:") + g.rowKey(), needsYouRow(QStringLiteral("ny:"), g, pick, now),
                sepFor(i, view->open.size()));
        }
        if (!view->older.isEmpty()) {
            add(QStringLiteral("ny-older"),
                foldRow(QStringLiteral("ny-older"), QStringLiteral("Older (%1)").arg(view->older.size()), std::nullopt,
                        m_foldOlder, false, &m_foldOlder),
                InboxSeparator::none);
            if (m_foldOlder)
                for (const NeedsYouGroup &g : view->older)
                    add(QStringLiteral("ny:") + g.rowKey(), needsYouRow(QStringLiteral("ny:"), g, pick, now),
                        InboxSeparator::none);
        }
    }
    // 5. Now line.
    const std::optional<ServerTime> lastHere = live ? m_followed->snapshot()->lastHereAt : std::nullopt;
    if (showCatchUp || lastHere) {
        m_nowLine->setLabel(m_model.nowLabel());
        m_layout->addWidget(m_nowLine);
        m_nowLine->show();
    } else {
        m_nowLine->hide();
    }
    // 6. Since you were here.
    if (showCatchUp) {
        const qsizetype n = catchUp.size();
        header(new InboxGroupHeader(m_metrics, QStringLiteral("Since you were here"),
                                    n == 1 ? QStringLiteral("1 channel") : QString::number(n) + QStringLiteral(" channels"),
                                    std::nullopt, m_column));
        for (qsizetype i = 0; i < n; ++i) {
            InboxCatchUpRowView *row = rowView<InboxCatchUpRowView>(catchUp[i]);
            row->setSelected(!pick && m_in.selection == catchUp[i].channelId);
            add(catchUp[i].key(), row, sepFor(i, n));
        }
    }
    // 7. End cap.
    if (lastHere) {
        m_endCap->setText(needsYouLastHere(lastHere->timestamp(), now));
        m_layout->addWidget(m_endCap);
        m_endCap->show();
    } else {
        m_endCap->hide();
    }
    // 8. Later.
    if (view && !view->later.isEmpty()) {
        NeedsYouFoldRow *fold = foldRow(QStringLiteral("ny-later"), QStringLiteral("Later"),
                                        QString::number(view->later.size()), m_foldLater, true, &m_foldLater);
        addFoldHeader(fold);
        add(QStringLiteral("ny-later"), fold, InboxSeparator::none);
        if (m_foldLater)
            for (const NeedsYouGroup &g : view->later)
                add(QStringLiteral("later:") + g.rowKey(), needsYouRow(QStringLiteral("later:"), g, pick, now),
                    InboxSeparator::none);
    }
    // 9. Done.
    if (view && !view->done.isEmpty()) {
        NeedsYouFoldRow *fold = foldRow(QStringLiteral("ny-done"), QStringLiteral("Done"),
                                        QString::number(view->done.size()), m_foldDone, true, &m_foldDone);
        addFoldHeader(fold);
        add(QStringLiteral("ny-done"), fold, InboxSeparator::none);
        if (m_foldDone) {
            for (const NeedsYouGroup &g : view->done) {
                const QString key = QStringLiteral("done:") + g.rowKey() + QLatin1Char('|') +
                                    (g.doneAt ? g.doneAt->raw() : QStringLiteral("null"));
                auto *row = keep<NeedsYouDoneRowView>(key, [&] {
                    return new NeedsYouDoneRowView(m_metrics, [this](const InboxTarget &t) { open(t); }, m_column);
                });
                row->setObjectName(key);
                row->setGroup(g, m_followed.get(), now);
                add(key, row, InboxSeparator::none);
            }
        }
    }
    // 10. End spacer.
    m_layout->addSpacing(16);
    m_layout->addStretch(1);
    m_layout->activate(); // rows have their places at once, for scrolling a focused row into view

    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!liveKeys.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_taskTargets.begin(); it != m_taskTargets.end();)
        it = liveKeys.contains(it.key()) ? std::next(it) : m_taskTargets.erase(it);
    m_rowOrder = order;
    placeToast();
}

void InboxTray::addFoldHeader(NeedsYouFoldRow *row)
{
    // A header fold stands below the group gap.
    if (row->topGap() > 0)
        m_layout->addSpacing(qRound(row->topGap()));
}

NeedsYouFoldRow *InboxTray::foldRow(const QString &key, const QString &title, std::optional<QString> detail,
                                    bool expanded, bool header, bool *flag)
{
    auto *row = keep<NeedsYouFoldRow>(key, [&] {
        return new NeedsYouFoldRow(m_metrics, [this, flag] {
            *flag = !*flag;
            redraw();
        }, m_column);
    });
    row->setObjectName(key);
    row->set(title, std::move(detail), expanded, header);
    return row;
}

NeedsYouRowView *InboxTray::needsYouRow(const QString &prefix, const NeedsYouGroup &group,
                                        const std::optional<QString> &pick, Timestamp now)
{
    const QString key = prefix + group.rowKey();
    auto *row = keep<NeedsYouRowView>(key, [&] {
        NeedsYouRowView::Hooks hooks;
        hooks.onOpen = [this](const InboxTarget &t) { open(t); };
        hooks.onDone = [this](const NeedsYouGroup &g) { doneAndNext(g); };
        hooks.haptics = m_in.haptics;
        return new NeedsYouRowView(m_metrics, std::move(hooks), m_column);
    });
    row->setObjectName(key);
    const NeedsYouView &view = m_followed->view();
    std::optional<NeedsYouGhost> ghost;
    std::optional<QString> ghostName;
    if (const auto it = view.ghosts.constFind(group.rowKey()); it != view.ghosts.cend()) {
        ghost = *it;
        ghostName = nameOf(it->doneBy);
    }
    row->set(group, m_followed.get(), now, ghost, ghostName, pick == group.rowKey());
    return row;
}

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
    detach(showMyWork(this, m_in.snapshot->channels(), m_in.density,
                      [this](const InboxItemTarget &t) { open(InboxTarget::item(t)); }, m_followed, m_clock));
}

void InboxTray::placeToast()
{
    const std::optional<NeedsYouToast> toast = storeLive() ? m_followed->toast() : std::nullopt;
    if (!toast || (m_strip && m_strip->isVisible())) {
        m_toast->hide();
        return;
    }
    m_toast->setToast(*toast, m_followed.get());
    const int inset = 16;
    const int maxW = qMax(0, width() - 2 * inset);
    const int w = qMin(m_toast->sizeHint().width(), maxW);
    const int h = m_toast->heightFor(w);
    const int bottom = m_metrics.phone ? 8 : 16;
    m_toast->setGeometry(inset, height() - bottom - h, w, h);
    m_toast->show();
    m_toast->raise();
}

void InboxTray::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    placeToast();
}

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
    m_hovering = false;
    release();
    QWidget::leaveEvent(e);
}

void InboxTray::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
}

bool InboxTray::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && qobject_cast<QScrollArea *>(watched)) {
        auto *key = static_cast<QKeyEvent *>(e);
        const int k = key->key();
        if ((k == Qt::Key_Down || k == Qt::Key_Up || k == Qt::Key_Home || k == Qt::Key_End) &&
            (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void InboxTray::keyPressEvent(QKeyEvent *e)
{
    if (e->modifiers() != Qt::NoModifier && e->modifiers() != Qt::KeypadModifier) {
        QWidget::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Down:
        moveBy(1, true);
        return;
    case Qt::Key_Up:
        moveBy(-1, false);
        return;
    case Qt::Key_Home:
        if (!m_rowOrder.isEmpty())
            goTo(0, false);
        return;
    case Qt::Key_End:
        if (!m_rowOrder.isEmpty())
            goTo(m_rowOrder.size() - 1, true);
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void InboxTray::moveBy(int d, bool toEnd)
{
    if (m_rowOrder.isEmpty())
        return;
    const QWidget *focus = QApplication::focusWidget();
    qsizetype current = -1;
    for (qsizetype i = 0; i < m_rowOrder.size() && current < 0; ++i) {
        const QWidget *row = rowFor(m_rowOrder[i]);
        if (row && focus && (focus == row || row->isAncestorOf(focus)))
            current = i;
    }
    qsizetype target = current < 0 ? (d > 0 ? 0 : m_rowOrder.size() - 1) : current + d;
    target = std::clamp<qsizetype>(target, 0, m_rowOrder.size() - 1);
    goTo(target, toEnd);
}

void InboxTray::goTo(qsizetype index, bool endEdge)
{
    QWidget *row = rowFor(m_rowOrder[index]);
    if (!row)
        return;
    row->setFocus(Qt::OtherFocusReason);
    QScrollArea *area = m_strip && m_strip->isVisible() ? m_strip->findChild<QScrollArea *>() : m_scroll;
    if (!area || !area->widget() || !area->widget()->isAncestorOf(row))
        return;
    // At once, no animation: the row's end edge for Down and End, its start edge for Up and Home.
    QScrollBar *bar = area->verticalScrollBar();
    const int top = row->mapTo(area->widget(), QPoint(0, 0)).y();
    const int viewH = area->viewport()->height();
    if (endEdge) {
        if (top + row->height() > bar->value() + viewH)
            bar->setValue(top + row->height() - viewH);
        else if (top < bar->value())
            bar->setValue(top);
    } else {
        if (top < bar->value())
            bar->setValue(top);
        else if (top + row->height() > bar->value() + viewH)
            bar->setValue(top + row->height() - viewH);
    }
}

} // namespace ruvo

/*
 * Keeps the loaded history of one open channel in step with the server, from the first load
 * through older pages, reloads, trimming and read marks. A history read opens a change log, takes
 * a guard, waits for the server, then merges the page with the logged changes and installs the
 * result. Starting a new load or reload raises the history generation, so an answer to an earlier
 * read is dropped instead of overwriting newer state. The list normally ends at the latest
 * message, but it can also be a window that stops short of it, and m_hasNewer decides which kind
 * of reload runs. The engine loads nothing until start is called, and dispose ends it for good.
 */
#include "conversation/conversation_engine.h"

#include "base/api_failure.h"
#include "conversation/conversation_engine_detail.h"

#include "compose/outbox.h"
#include "conversation/history_order.h"
#include "platform/platform_settings.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>

namespace ruvo {

using conversation_detail::isAccessFailure;

namespace {

// An exception_ptr can only be inspected by rethrowing it, so error must not be null. Anything
// other than an ApiException matches no status.
bool isStatus(std::exception_ptr error, int status)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.status() == status;
    } catch (...) {
        return false;
    }
}

// Compares every message instead of taking the list's last one, so the list need not be sorted.
// The pointer leads into the list and is valid only while the list is unchanged; an empty list
// gives null.
const Message *lastInOrder(const QList<Message> &list)
{
    const Message *last = nullptr;
    for (const Message &m : list)
        if (!last || compareHistoryOrder(m, *last) > 0)
            last = &m;
    return last;
}

// Keeps end itself and whatever sorts equal to it; only strictly later messages go.
void dropAfter(QList<Message> &list, const Message &end)
{
    list.removeIf([&](const Message &m) { return compareHistoryOrder(m, end) > 0; });
}

} // namespace

// The clock and timers are dereferenced here and must be set, while the settings and outbox may be
// null. Nothing is read from the server yet; that waits for start.
ConversationEngine::ConversationEngine(RuvoApi &api, MessageOutbox *outbox, Services services, Channel channel,
                                       Options options, QObject *parent)
    : ChangeNotifier(parent), m_api(&api), m_outbox(outbox), m_clock(*services.clock), m_timers(*services.timers),
      m_settings(services.settings), m_channel(std::move(channel)), m_item(std::move(options.item)),
      m_readGated(options.readGated), m_searchResult(std::move(options.initialMessage)),
      m_gate(
          *services.timers, [this] { ruvo::detach(markRead()); }, kReadDelay)
{
    // The QPointer lets a connection attempt made after the client is gone fail with an exception
    // instead of using a dangling reference.
    m_connector = [api = QPointer<RuvoApi>(&api)](QString channelId) -> QCoro::Task<SocketPtr> {
        if (!api)
            throw ApiException(0, QStringLiteral("The workspace client has ended."));
        return api->connect(std::move(channelId));
    };
    m_handOver = &HistoryHandOver::of(api);
    m_handOver->opened(this);
    if (m_settings)
        QObject::connect(m_settings, &platform::PlatformSettings::lifecycleChanged, this, [this] { checkReadGate(); });
    if (m_outbox) {
        // The starting state is stored so that outboxChanged reacts to a change of it, not to an
        // outbox that was running all along.
        m_outboxInterrupted = m_outbox->interrupted();
        m_outboxListener = m_outbox->listen(this, [this] { outboxChanged(); });
        // The signal covers the whole outbox, so deliveries for other channels are filtered out. A
        // delivered reply also starts a quiet reload, which refreshes the open thread along with
        // the history.
        m_deliveredConnection = QObject::connect(m_outbox, &MessageOutbox::delivered, this, [this](const Message &m) {
            if (m_disposed || m.channelId() != m_channel.id())
                return;
            acceptMessage(m);
            if (m.parentId())
                ruvo::detach(reloadHistory(true));
        });
    }
}

ConversationEngine::~ConversationEngine() { dispose(); }

void ConversationEngine::dispose()
{
    if (m_disposed)
        return;
    // The hand-over must come before m_disposed is set, because loadedHistory answers nothing for
    // a disposed engine and the next screen would have to load from the server.
    if (m_handOver)
        m_handOver->closed(this, loadedHistory(), m_clock.nowUs());
    m_disposed = true;
    m_gate.dispose();
    // Raising the generations makes the reads still waiting on the server stale, so they install
    // nothing when they resume.
    m_historyGen.invalidate();
    m_threadGen.invalidate();
    m_conversationGen.invalidate();
    m_typingTimer.cancel();
    m_reconnectTimer.cancel();
    m_subscribedWait.cancel();
    QObject::disconnect(m_deliveredConnection);
    m_outboxListener.reset();
    closeSocket();
}

// ---- guards and change logs ----

Guard ConversationEngine::mounted() const
{
    // Unlike historyGuard, this one survives a new history generation. loadOlder uses the
    // difference to tell a history that was replaced from an engine that has ended.
    return m_api->guard(Guard(this)).also([this] { return !m_disposed; });
}

Guard ConversationEngine::historyGuard() const
{
    // Bound to the generation at the time of the call, so a method that starts a new generation
    // must invalidate first and take the guard afterwards; the other way round its own guard would
    // be stale at once.
    return m_api->guard(m_historyGen.current(this)).also([this] { return !m_disposed && !m_channelDeleted; });
}

// Call this before the request goes out: changes that arrive while the server answers may be
// absent from the page, and the log is what adds them. letGoFarHistory also holds off while
// m_readers has entries.
ConversationEngine::ReadHandle ConversationEngine::beginRead()
{
    auto log = std::make_shared<HistoryLog>();
    m_readers.append(log);
    return ReadHandle(this, std::move(log));
}

// Reads can overlap, for example an older page and a reload, so each open log gets its own copy of
// the change.
void ConversationEngine::record(const HistoryChange &change)
{
    for (const HistoryLogPtr &log : m_readers)
        log->changes.append(change);
}

namespace {

void addClientId(QSet<QString> &ids, const Message &m)
{
    if (m.clientId() && !m.clientId()->isEmpty())
        ids.insert(*m.clientId());
}

} // namespace

// Replaces the whole list and carries the new-messages marker over by message id, since its index
// may shift. If the marked message was at 2 and five older ones now precede it, the marker becomes
// 7; if the message is gone, so is the marker. m_clientIds is rebuilt, but m_seenIds only grows
// here, so an id in it does not prove that the message is still loaded.
void ConversationEngine::install(QList<Message> list)
{
    std::optional<QString> newId;
    if (m_newIndex && *m_newIndex >= 0 && *m_newIndex < m_messages.size())
        newId = m_messages[*m_newIndex].id();
    m_messages = std::move(list);
    m_clientIds.clear();
    for (const Message &m : std::as_const(m_messages)) {
        m_seenIds.insert(m.id());
        addClientId(m_clientIds, m);
    }
    if (newId) {
        m_newIndex.reset();
        for (int i = 0; i < m_messages.size(); ++i)
            if (m_messages[i].id() == *newId)
                m_newIndex = i;
    }
    notifyListeners();
}

// An older page goes in front of what is loaded, with the changes recorded while it was read;
// the loaded messages already hold those changes, so only the page is merged (a page costs what
// it adds, not the history loaded).
void ConversationEngine::installOlder(const QList<Message> &page, const QList<HistoryChange> &changes)
{
    // Collects the page's ids that are not in the list yet. m_seenIds is the cheap first test, but
    // it can hold ids of messages no longer loaded, so a hit is confirmed by a scan.
    QSet<QString> fromPage;
    fromPage.reserve(page.size());
    for (const Message &m : page)
        // A message loaded already (one that arrived out of order) stays where it is.
        if (!m_seenIds.contains(m.id())
            || std::none_of(m_messages.cbegin(), m_messages.cend(), [&](const Message &x) { return x.id() == m.id(); }))
            fromPage.insert(m.id());
    QList<Message> older = reconcileHistory(page, changes, m_channel.id(), std::nullopt, inboxWindow());
    // What the log accepted live is loaded already.
    older.removeIf([&](const Message &m) { return !fromPage.contains(m.id()); });
    for (const Message &m : std::as_const(older)) {
        m_seenIds.insert(m.id());
        addClientId(m_clientIds, m);
    }
    // The marker moves by the number actually added, not by the page size: with 50 on the page and
    // 2 loaded already, 48 go in front and a marker at 10 becomes 58.
    if (m_newIndex && *m_newIndex >= 0 && *m_newIndex < m_messages.size())
        *m_newIndex += int(older.size());
    if (!older.isEmpty())
        m_messages = older + m_messages;
    notifyListeners();
}

// Without this, a message let go would still count as seen although it can come back later with an
// older page.
void ConversationEngine::forgetLoaded(const Message &m)
{
    m_seenIds.remove(m.id());
    if (m.clientId())
        m_clientIds.remove(*m.clientId());
}

// At the end, the oldest loaded messages beyond kKeptAtEnd go once they are kLetGoStep more;
// the centre stays where it was in history order, so the list does not rebuild.
void ConversationEngine::letGoFarHistory()
{
    // Trimming waits until no read is running, since a read in progress may rely on the list's
    // current start. A window around an inbox item is not trimmed, but one made by letGoNewer is.
    if (m_disposed || m_channelDeleted || !m_historyReady || m_loading || m_reloading || m_loadingOlder
        || !m_readers.isEmpty() || (inboxWindow() && !m_newerLetGo) || !keepsToEnd()
        || m_messages.size() <= kKeptAtEnd + kLetGoStep)
        return;
    // The step keeps this from running on every arrival. If kKeptAtEnd were 200 and kLetGoStep
    // 100, 300 messages would be left alone, while 301 would lose the oldest 101 and leave 200.
    const int drop = int(m_messages.size()) - kKeptAtEnd;
    for (int i = 0; i < drop; ++i)
        forgetLoaded(m_messages[i]);
    m_messages.remove(0, drop);
    // The list is already shortened, so adding drop gives its former size. With 101 dropped, a
    // marker at 150 moves to 49, and one at 40 pointed at a dropped message and is cleared.
    if (m_newIndex && *m_newIndex < m_messages.size() + drop) {
        if (*m_newIndex >= drop)
            *m_newIndex -= drop;
        else
            m_newIndex.reset();
    }
    // What was dropped is still on the server, so loadOlder must be allowed to fetch it again,
    // even if the start of the history had been reached before.
    m_hasOlder = true;
    m_olderError.reset();
    notifyListeners();
}

// The view is at the end of what is loaded, not held at an inbox item.
bool ConversationEngine::atViewEnd() const { return m_nearEnd && !(m_item && m_pinAnchored); }

// The view is at the end of what is loaded, or held there by the end pin while it catches up; not
// at an inbox item.
bool ConversationEngine::keepsToEnd() const
{
    return (m_nearEnd || (m_pinned && !m_hasNewer)) && !(m_item && m_pinAnchored);
}

// Away from the end, live messages past kKeptAway are not loaded: the list ends before the latest
// from here, a window around its newest message, like an inbox window. The arrivals still count
// as unseen, and every later one is let go too until the list reaches the latest again.
void ConversationEngine::letGoNewer()
{
    // The list must not be empty, as its last message becomes the anchor. The id is what the
    // server is asked for; the copy keeps the anchor's place in the order, which reloadInboxWindow
    // needs to find a neighbour if the anchor is deleted.
    m_hasNewer = true;
    m_newerLetGo = true;
    m_keptAway = 0;
    m_windowAnchorId = m_messages.last().id();
    m_windowAnchor = m_messages.last();
}

// The view came to the end of what is loaded while newer messages are let go: the window moves to
// the newest loaded message and reads on from it (about half a window of newer ones a time).
QCoro::Task<> ConversationEngine::readNewer()
{
    if (!m_newerLetGo || m_loading || m_reloading || m_loadingOlder || m_messages.isEmpty() || m_disposed
        || m_channelDeleted)
        co_return;
    m_windowAnchorId = m_messages.last().id();
    m_windowAnchor = m_messages.last();
    QCoro::Task<> reading = reloadInboxWindow();
    co_await std::move(reading);
}

// Only a history that was read and reaches the latest message is handed over. The taker has no way
// to learn of a gap at the end, since LoadedHistory carries m_hasOlder but nothing about newer
// messages.
std::optional<LoadedHistory> ConversationEngine::loadedHistory() const
{
    if (m_disposed || !m_historyRead || m_loading || m_hasNewer || m_accessDenied || m_channelDeleted)
        return std::nullopt;
    return LoadedHistory{m_channel.id(), m_messages, m_hasOlder, m_newIndex};
}

// A conversation opened at no inbox item starts from what another screen of it has read, as if
// that were its first load; its socket then brings it up to date.
bool ConversationEngine::takeHandedHistory()
{
    // An inbox item needs its own window around the anchor, so a history that ends at the latest
    // message is of no use to it.
    if (m_item || !m_handOver)
        return false;
    std::optional<LoadedHistory> held = m_handOver->take(m_channel.id(), this, m_clock.nowUs());
    if (!held)
        return false;
    install(std::move(held->messages));
    m_hasOlder = held->hasOlder;
    if (m_hasOlder && !m_messages.isEmpty())
        m_centerMessage = m_messages.first();
    // Set after install, which would otherwise try to carry over a marker belonging to the
    // previous list.
    m_newIndex = held->newIndex;
    m_loading = false;
    m_loadError.reset();
    m_historyRead = true;
    notifyListeners();
    emit scrollToEnd(false);
    return true;
}

// The message itself is preferred, then its thread's parent. With neither, start opens the latest
// page as for a conversation without an item.
std::optional<QString> ConversationEngine::inboxAnchorId() const
{
    if (!m_item)
        return std::nullopt;
    if (!m_item->messageId.isEmpty())
        return m_item->messageId;
    if (!m_item->parentId.isEmpty())
        return m_item->parentId;
    return std::nullopt;
}

// ---- first load ----

QCoro::Task<> ConversationEngine::start()
{
    if (m_disposed)
        co_return;
    // Identifies this opening. switchTo raises the conversation generation, so the code after the
    // waits can tell whether a later opening has taken over.
    const quint64 g0 = m_conversationGen.value();
    const Guard alive(this);
    // While this is set, a quiet reload is put off, because it would raise the history generation
    // and make this first load stale.
    m_openingInbox = m_item.has_value();
    m_historyGen.invalidate();
    const Guard current = historyGuard();
    ReadHandle log = beginRead();
    const QString channelId = m_channel.id();

    // A failed load still goes on to the connection below. A stale one stops, since whatever
    // replaced it now owns the state.
    enum class End { succeeded, failed, stale } end = End::stale;
    std::optional<MessagesAround> openedWindow;
    if (takeHandedHistory()) {
        end = End::succeeded;
    } else {
        try {
            std::optional<MessagesAround> window;
            if (const auto anchor = inboxAnchorId()) {
                QCoro::Task<std::optional<MessagesAround>> around = loadInboxAround(*anchor, kPageSize);
                window = co_await std::move(around);
                if (!current)
                    throw Stale{};
            }
            QList<Message> page;
            if (window) {
                page = window->messages;
            } else {
                QCoro::Task<QList<Message>> latest = m_api->messages(channelId);
                page = co_await std::move(latest);
                if (!current)
                    throw Stale{};
            }
            const qint64 unread = m_channel.unread();
            // Merges what arrived during the wait into the page, so that live messages, edits and
            // deletions are not undone by an older answer.
            QList<Message> merged = reconcileHistory(page, log.changes(), channelId, std::nullopt, inboxWindow());
            std::optional<Message> anchor;
            if (window) {
                for (const Message &m : std::as_const(merged))
                    if (m.id() == window->anchorId)
                        anchor = m;
                // The anchor came with the window but did not survive the merge, so there is
                // nothing to centre on. The latest page is read instead and the window is
                // forgotten.
                if (!anchor) {
                    QCoro::Task<QList<Message>> latest = m_api->messages(channelId);
                    page = co_await std::move(latest);
                    if (!current)
                        throw Stale{};
                    merged = reconcileHistory(page, log.changes(), channelId);
                    window.reset();
                }
            }
            // The window stops before the latest message, so a live arrival merged into it would
            // sit right after a gap. If the window ends at 10:05 and a message came in at 10:40,
            // that message is dropped here and read later with those in between.
            if (window && window->hasNewer) {
                if (const Message *last = lastInOrder(window->messages))
                    dropAfter(merged, *last);
            }

            install(std::move(merged));
            if (window) {
                m_hasOlder = window->hasOlder;
                m_hasNewer = window->hasNewer;
                m_inboxAnchor = window->anchorId;
                m_windowAnchorId = window->anchorId;
                m_windowAnchor = anchor;
                m_centerMessage = anchor;
                m_pinAnchored = true;
            } else {
                // A full page is taken to mean there is more. If the history ends exactly at a
                // page boundary, the next older page comes back empty and clears the flag.
                m_hasOlder = page.size() == kPageSize;
            }
            if (m_hasOlder && !m_centerMessage && !m_messages.isEmpty())
                m_centerMessage = m_messages.first();
            m_loading = false;
            m_loadError.reset();
            m_historyRead = true;
            // The marker is set only when the page reaches back to the first unread message: 50
            // messages with 3 unread give 47, while 80 unread give no marker. A window that ends
            // before the latest gets none, as the unread count is taken from the latest message
            // backwards.
            if (!(m_item && m_hasNewer) && unread > 0 && page.size() >= unread)
                m_newIndex = int(page.size() - unread);
            notifyListeners();
            if (window) {
                emit fitAnchor();
                openedWindow = window;
            } else {
                emit scrollToEnd(false);
            }
            end = End::succeeded;
        } catch (const Stale &) {
            end = End::stale;
        } catch (...) {
            // A read that has been replaced must not show its error over the newer load.
            if (current) {
                m_loading = false;
                m_loadError = failureMessageOr(std::current_exception(), QStringLiteral("failed"), FailureReach::ours);
                m_accessDenied = isAccessFailure(std::current_exception());
                notifyListeners();
                end = End::failed;
            }
        }
    }

    log.close();
    // The engine may have been destroyed during a wait or by a listener, so no member may be
    // touched before this check.
    if (!alive)
        co_return;
    // Tests the opening, not the history guard: the flag must be cleared even if another read
    // overtook this one, but after switchTo it belongs to the next start.
    if (m_conversationGen.value() == g0) {
        m_openingInbox = false;
        if (m_reloadAfterOpen) {
            m_reloadAfterOpen = false;
            // Queued so that the rest of this method can mark the history ready and begin
            // connecting first. The generation is checked again because switchTo may run before
            // the queue gets to it.
            QMetaObject::invokeMethod(
                this,
                [this, g0] {
                    if (m_disposed || m_channelDeleted || m_conversationGen.value() != g0)
                        return;
                    ruvo::detach(inboxWindow() ? reloadInboxWindow() : reloadHistory(true));
                },
                Qt::QueuedConnection);
        }
    }
    if (end == End::stale || !current)
        co_return;
    if (openedWindow)
        openInboxThread(*openedWindow);
    // Set after a failed load too, so connectConversation is still called then.
    m_historyReady = true;
    notifyListeners();
    afterFirstLoad(end == End::succeeded);
    // Listeners run during the notifications above and may have switched, deleted or disposed the
    // conversation.
    if (!current)
        co_return;
    QCoro::Task<> connecting = connectConversation();
    co_await std::move(connecting);
}

// A failed load showed the person nothing, so nothing is marked as read. A gated conversation
// waits for the gate, which is told whether the end is in view and the app is resumed; an ungated
// one is marked at once.
void ConversationEngine::afterFirstLoad(bool succeeded)
{
    if (!succeeded)
        return;
    if (m_readGated) {
        m_gate.arm();
        // After the first frame of the loaded list.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_disposed)
                    checkReadGate();
            },
            Qt::QueuedConnection);
    } else {
        ruvo::detach(markRead());
    }
}

// Gives nothing when the anchor no longer exists, which start answers by opening the latest page.
// Only a 404 counts as such; other failures go on to the caller and become the load error.
QCoro::Task<std::optional<MessagesAround>> ConversationEngine::loadInboxAround(QString anchorId, int limit)
{
    std::optional<MessagesAround> result;
    try {
        QCoro::Task<MessagesAround> around = m_api->messagesAround(m_channel.id(), anchorId, limit);
        MessagesAround w = co_await std::move(around);
        if (w.anchorId.isEmpty())
            co_return std::nullopt;
        // start centres the view on the anchor and pins it, so a window that lacks it is treated
        // as no window.
        const bool holds =
            std::any_of(w.messages.cbegin(), w.messages.cend(), [&](const Message &m) { return m.id() == w.anchorId; });
        if (holds)
            result = std::move(w);
    } catch (const ApiException &e) {
        if (e.status() != 404)
            throw;
    }
    co_return result;
}

// ---- older pages ----

QCoro::Task<> ConversationEngine::loadOlder()
{
    if (m_loadingOlder || !m_hasOlder || m_messages.isEmpty() || m_channelDeleted || m_accessDenied || m_disposed)
        co_return;
    // A press while the history is read again is served once that read is over, not lost.
    if (m_reloading) {
        m_olderAsked = true;
        co_return;
    }
    // A copy, because the list can be replaced during the wait while the request still refers to
    // this message.
    const Message first = m_messages.first();
    const Guard alive(this);
    const Guard current = historyGuard(), session = mounted();
    // Kept to decide, once the page is in, whether the person is still in the same place: switchTo
    // changes both values and a new jump to the latest changes the second.
    const quint64 conversation = m_conversationGen.value(), latest = m_latestSerial;
    ReadHandle log = beginRead();
    m_loadingOlder = true;
    m_olderError.reset();
    notifyListeners();
    try {
        QCoro::Task<QList<Message>> before = m_api->messagesBefore(m_channel.id(), first);
        const QList<Message> page = co_await std::move(before);
        if (current) {
            // The centre is fixed before the page goes in front, so the view stays on the message
            // that was first until now.
            if (!m_centerMessage && !m_messages.isEmpty())
                m_centerMessage = m_messages.first();
            installOlder(page, log.changes());
            m_hasOlder = page.size() == kPageSize;
        }
    } catch (...) {
        if (current) {
            m_olderError = kOlderError;
            // The page itself does not clear the conversation. The reload does so in denyAccess if
            // the server refuses it as well.
            if (isAccessFailure(std::current_exception()))
                ruvo::detach(reloadHistory(true));
        }
    }
    log.close();
    if (alive && !m_disposed) {
        // A reload replaced the history under the page (the catch-up after connecting, a workspace
        // change): the press still stands, for the history as the reload left it. Another item or
        // a jump to the latest since then takes the person elsewhere.
        if (!current && session && !m_channelDeleted && m_conversationGen.value() == conversation
            && m_latestSerial == latest)
            m_olderAsked = true;
        m_loadingOlder = false;
        notifyListeners();
        loadAskedOlder();
    }
}

// Called when a read ends, to serve a press that came while it ran. The flag is cleared first, so
// several presses lead to one page.
void ConversationEngine::loadAskedOlder()
{
    if (!m_olderAsked || m_reloading || m_loadingOlder || m_disposed)
        return;
    m_olderAsked = false;
    ruvo::detach(loadOlder());
}

// ---- reloads ----

QCoro::Task<> ConversationEngine::reloadHistory(bool quiet)
{
    if (m_channelDeleted || m_disposed)
        co_return;
    // Reloading now would make the first load of the inbox window stale, so the request is noted
    // and start carries it out at its end.
    if (m_item && m_openingInbox && quiet) {
        m_reloadAfterOpen = true;
        co_return;
    }
    // An ordinary reload reads back from the latest message and would replace the window. A quiet
    // request refreshes the window in place; a loud one takes the person to the latest.
    if (m_hasNewer) {
        QCoro::Task<> instead = quiet ? reloadInboxWindow() : jumpToLatest();
        co_await std::move(instead);
        co_return;
    }
    const Guard alive(this);
    m_historyGen.invalidate();
    const Guard current = historyGuard();
    // Both values describe the list before the reload: whether to follow the end afterwards, and
    // how far back the new copy has to reach.
    const bool followed = atViewEnd();
    const std::optional<Message> oldest = m_messages.isEmpty() ? std::nullopt : std::optional(m_messages.first());
    ReadHandle log = beginRead();
    m_reloading = true;
    if (!quiet)
        m_loading = true;
    notifyListeners();
    const QString channelId = m_channel.id();

    try {
        QCoro::Task<QList<Message>> latest = m_api->messages(channelId);
        QList<Message> last = co_await std::move(latest);
        if (!current)
            throw Stale{};
        QList<Message> copy = last;
        // Pages are read until they cover the oldest message loaded before, so the list does not
        // shrink under the person. With pages of 50 and the oldest message 120 back, the reads
        // reach 50, 100 and then 150, where the loop stops.
        while (oldest && last.size() == kPageSize) {
            const Message firstOfPage = last.first();
            if (compareHistoryOrder(firstOfPage, *oldest) <= 0)
                break;
            QCoro::Task<QList<Message>> before = m_api->messagesBefore(channelId, firstOfPage);
            QList<Message> older = co_await std::move(before);
            if (!current)
                throw Stale{};
            // An older page has to start before the one it was asked for. Without this check, an
            // answer that makes no progress would keep the loop running forever.
            if (!older.isEmpty() && compareHistoryOrder(older.first(), firstOfPage) >= 0)
                throw ApiException(0, kNotSynchronized);
            copy = older + copy;
            last = std::move(older);
        }
        install(reconcileHistory(copy, log.changes(), channelId));
        // last is the oldest page read, so its size tells whether anything lies before the new
        // list.
        m_hasOlder = last.size() == kPageSize;
        m_historyRead = true;
        m_loadError.reset();
        m_olderError.reset();
        m_accessDenied = false;
        notifyListeners();
        // A quiet reload scrolls only if the view was at the end before and is still near it, so a
        // person who scrolled up during the wait is not pulled down.
        if (!quiet || (followed && m_nearEnd))
            emit scrollToEnd(false);
        if (m_threadParent) {
            QCoro::Task<> thread = refreshThread(current);
            co_await std::move(thread);
            if (!current)
                throw Stale{};
        }
        m_historyReady = true;
        notifyListeners();
        // The server has just answered, so a missing connection is tried again without the delay
        // that earlier failures built up.
        if (!m_socket) {
            m_reconnectBackoff.reset();
            ruvo::detach(connectConversation());
        }
    } catch (const Stale &) {
    } catch (...) {
        if (current) {
            m_loadError = failureMessageOr(std::current_exception(), QStringLiteral("failed"), FailureReach::ours);
            m_accessDenied = isAccessFailure(std::current_exception());
            if (m_accessDenied)
                denyAccess();
            notifyListeners();
        }
    }
    log.close();
    // When a newer read has taken over, the flags describe that read, and clearing them here would
    // show it as finished.
    if (current) {
        m_loading = false;
        m_reloading = false;
        notifyListeners();
        letGoFarHistory();
        loadAskedOlder();
    }
}

// Takes everything already loaded off the screen and stops the connection. With m_historyRead
// false, loadedHistory will not pass the messages to another screen either. The caller sets
// m_accessDenied and notifies.
void ConversationEngine::denyAccess()
{
    m_historyRead = false;
    m_messages.clear();
    m_clientIds.clear();
    m_threadReplies.clear();
    m_threadParent.reset();
    m_threadGen.invalidate();
    m_searchResult.reset();
    m_seenIds.clear();
    m_reconnectTimer.cancel();
    closeSocket();
}

// Reads the messages around the window's anchor again and keeps the loaded ones that lie before
// the answer. Once the answer reaches the latest message the window is over, and an ordinary
// reload takes its place.
QCoro::Task<> ConversationEngine::reloadInboxWindow()
{
    if ((!m_item && !m_newerLetGo) || !m_windowAnchorId || !m_windowAnchor || m_loading || m_reloading || m_disposed
        || m_channelDeleted)
        co_return;
    const Guard alive(this);
    m_historyGen.invalidate();
    const Guard current = historyGuard();
    ReadHandle log = beginRead();
    // Asks for about as many messages as are loaded, within the two limits; an empty list asks for
    // kWindowMin.
    const int n = std::clamp(int(m_messages.size()), kWindowMin, kWindowMax);
    m_reloading = true;
    notifyListeners();
    const QString channelId = m_channel.id();
    try {
        std::optional<MessagesAround> answer;
        try {
            QCoro::Task<MessagesAround> around = m_api->messagesAround(channelId, *m_windowAnchorId, n);
            answer = co_await std::move(around);
        } catch (...) {
            if (!isStatus(std::current_exception(), 404))
                throw;
        }
        if (!current)
            throw Stale{};
        if (!answer) {
            // The anchor is gone: move to a neighbour among the loaded messages.
            std::optional<Message> neighbour;
            // The first loaded message after the anchor is preferred. Failing that, the loop below
            // runs to its end without a break and so settles on the last one before it.
            for (const Message &m : std::as_const(m_messages))
                if (compareHistoryOrder(m, *m_windowAnchor) > 0) {
                    neighbour = m;
                    break;
                }
            if (!neighbour)
                for (const Message &m : std::as_const(m_messages))
                    if (compareHistoryOrder(m, *m_windowAnchor) < 0)
                        neighbour = m;
            if (!neighbour)
                throw Stale{};
            m_windowAnchorId = neighbour->id();
            m_windowAnchor = neighbour;
            QCoro::Task<MessagesAround> again = m_api->messagesAround(channelId, neighbour->id(), n);
            answer = co_await std::move(again);
            if (!current)
                throw Stale{};
        }
        if (answer->anchorId.isEmpty() || answer->messages.isEmpty())
            throw Stale{};
        const Message *firstOfAnswer = &answer->messages.first();
        for (const Message &m : std::as_const(answer->messages))
            if (compareHistoryOrder(m, *firstOfAnswer) < 0)
                firstOfAnswer = &m;
        QList<Message> kept;
        for (const Message &m : std::as_const(m_messages))
            if (compareHistoryOrder(m, *firstOfAnswer) < 0)
                kept.append(m);
        // The answer's hasOlder speaks of its own first message. When loaded messages remain in
        // front of it, the flag already held for the list's start stays right.
        const bool keptFront = !kept.isEmpty();
        QList<Message> merged =
            reconcileHistory(kept + answer->messages, log.changes(), channelId, std::nullopt, m_hasNewer);
        if (answer->hasNewer)
            if (const Message *last = lastInOrder(answer->messages))
                dropAfter(merged, *last);
        install(std::move(merged));
        m_historyRead = true;
        if (!keptFront)
            m_hasOlder = answer->hasOlder;
        m_hasNewer = answer->hasNewer;
        if (!m_hasNewer) {
            m_newerLetGo = false;
            m_keptAway = 0;
        }
        notifyListeners();
        if (!answer->hasNewer) {
            // The window reached the latest message: an ordinary reload from here.
            m_reloading = false;
            // m_hasNewer is already false, otherwise reloadHistory would lead straight back here.
            QCoro::Task<> reload = reloadHistory(true);
            co_await std::move(reload);
        }
    } catch (...) {
        // Every failure leaves the shown window as it is.
    }
    log.close();
    // After the ordinary reload above, this guard is stale, as that reload raised the generation
    // and does its own cleaning up.
    if (current) {
        m_reloading = false;
        notifyListeners();
        loadAskedOlder();
    }
}

QCoro::Task<> ConversationEngine::jumpToLatest()
{
    if (!m_hasNewer || m_channelDeleted || m_disposed)
        co_return;
    // Presses while a jump is running join the same load instead of sending another request.
    if (!m_latestLoad) {
        const quint64 serial = ++m_latestSerial;
        m_latestLoad.emplace(sharedLatest(serial));
    }
    // The copy keeps the task for the wait even if sharedLatest or switchTo resets the member.
    const SharedTask<bool> load = *m_latestLoad;
    // A load that finished without waiting ran its own reset before the result was stored, so the
    // member has to be cleared here or later jumps would find only a finished load.
    if (load.isDone())
        m_latestLoad.reset();
    co_await load;
}

QCoro::Task<bool> ConversationEngine::sharedLatest(quint64 serial)
{
    const Guard alive(this);
    // Named before the wait: the stored load is cleared only while it is still this one.
    QCoro::Task<> loading = loadLatest();
    co_await std::move(loading);
    if (alive && m_latestSerial == serial)
        m_latestLoad.reset();
    co_return true;
}

QCoro::Task<> ConversationEngine::loadLatest()
{
    const Guard alive(this);
    m_olderAsked = false; // the person asked for the latest since
    m_historyGen.invalidate();
    const Guard current = historyGuard();
    ReadHandle log = beginRead();
    m_reloading = true;
    notifyListeners();
    try {
        QCoro::Task<QList<Message>> latest = m_api->messages(m_channel.id());
        const QList<Message> page = co_await std::move(latest);
        // The window's state is given up only now that the page is in. A failed jump leaves the
        // window as it was, with only the error added.
        if (current) {
            m_hasNewer = false;
            m_newerLetGo = false;
            m_keptAway = 0;
            m_inboxAnchor.reset();
            m_windowAnchorId.reset();
            m_windowAnchor.reset();
            m_newIndex.reset();
            install(reconcileHistory(page, log.changes(), m_channel.id()));
            m_hasOlder = page.size() == kPageSize;
            m_historyRead = true;
            m_centerMessage = m_hasOlder && !m_messages.isEmpty() ? std::optional(m_messages.first()) : std::nullopt;
            m_unseen = 0;
            m_loadError.reset();
            m_olderError.reset();
            m_accessDenied = false;
            m_pinAnchored = false;
            notifyListeners();
            emit scrollToEnd(false);
            // Listeners have run since the guard was last checked and may have moved the
            // conversation on.
            if (current)
                ruvo::detach(markRead());
        }
    } catch (...) {
        if (current) {
            m_loadError = failureMessageOr(std::current_exception(), QStringLiteral("failed"), FailureReach::ours);
            notifyListeners();
        }
    }
    log.close();
    if (current) {
        m_reloading = false;
        notifyListeners();
        loadAskedOlder();
    }
}

// ---- read marking ----

QCoro::Task<> ConversationEngine::markRead()
{
    // One mark in flight at a time: triggers meanwhile (a burst of arrivals) send one more mark
    // once it has answered, so the latest is covered without a request per message.
    if (m_markInFlight) {
        m_markAgain = true;
        co_return;
    }
    const Guard alive(this);
    const Guard current = mounted();
    m_markInFlight = true;
    do {
        // Cleared before the request, so a trigger during the wait counts for the next round. Five
        // arrivals during one request lead to one more, two in all.
        m_markAgain = false;
        bool answered = false;
        try {
            QCoro::Task<json::Object> marking = m_api->markRead(m_channel.id());
            co_await std::move(marking);
            answered = true;
        } catch (...) {
            // Dropped without a word; the next trigger sends a new mark.
        }
        if (!alive)
            co_return;
        if (answered && current) {
            emit activity();
            // A listener of activity may destroy the engine, and the loop's condition reads a
            // member.
            if (!alive)
                co_return;
        }
    } while (m_markAgain && current);
    m_markInFlight = false;
}

// Without a pacer the mark goes out at once. With one, the callback may run after the engine is
// gone, hence the guard it carries; m_markPaced is cleared before the mark so that the next
// arrival can be paced again.
void ConversationEngine::markReadAfterPaint()
{
    if (!m_readPacer) {
        ruvo::detach(markRead());
        return;
    }
    // A burst of arrivals before the paint waits with one mark.
    if (m_markPaced)
        return;
    m_markPaced = true;
    m_readPacer([this, alive = Guard(this)] {
        if (!alive)
            return;
        m_markPaced = false;
        if (!m_disposed)
            ruvo::detach(markRead());
    });
}

// Being near the end counts as seeing the messages only if the list reaches the latest one.
// Without platform settings the app is taken to be resumed.
void ConversationEngine::checkReadGate()
{
    if (m_disposed || !m_gate.isArmed())
        return;
    const bool visible = !m_hasNewer && m_nearEnd;
    const bool resumed = !m_settings || m_settings->lifecycle() == platform::LifecycleState::resumed;
    m_gate.visibility(visible, resumed);
}

void ConversationEngine::userInput()
{
    if (m_disposed)
        return;
    m_gate.input();
    // The person's first input releases the view from the inbox item, after which the list can
    // follow its end again.
    if (m_item && m_pinAnchored) {
        m_pinAnchored = false;
        notifyListeners();
    }
}

void ConversationEngine::setView(bool nearEnd, bool pinAnchored, bool pinned)
{
    if (m_disposed)
        return;
    // The pin alone changes nothing listeners are told about, yet it can make keepsToEnd true, so
    // trimming is tried in that case too.
    const bool shown = m_nearEnd != nearEnd || m_pinAnchored != pinAnchored;
    if (shown || m_pinned != pinned) {
        m_nearEnd = nearEnd;
        m_pinAnchored = pinAnchored;
        m_pinned = pinned;
        if (shown)
            notifyListeners();
        letGoFarHistory();
    }
    const bool atEnd = atViewEnd();
    // At the end of what is loaded, what was let go is read again.
    if (atEnd && m_newerLetGo)
        ruvo::detach(readNewer());
    // What arrived while the person read further up is seen once the view is back at the end
    // (by hand or by the new-messages button), except in an inbox window or at its anchor.
    if (atEnd && !m_hasNewer) {
        m_keptAway = 0;
        if (m_unseen > 0) {
            m_unseen = 0;
            notifyListeners();
            ruvo::detach(markRead());
        }
    }
    checkReadGate();
}

// ---- switch and deletion ----

void ConversationEngine::switchTo(std::optional<InboxItemTarget> item, std::optional<Message> initialMessage)
{
    if (m_disposed)
        return;
    const auto idOf = [](const std::optional<Message> &m) { return m ? std::optional(m->id()) : std::nullopt; };
    if (idOf(initialMessage) != idOf(m_searchResult))
        m_searchResult = initialMessage;
    // The same target again only replaces the stored item; the list, the position and any running
    // load stay.
    const auto keyOf = [](const std::optional<InboxItemTarget> &t) {
        return t ? std::optional(std::tuple(t->rowKey, t->messageId, t->parentId)) : std::nullopt;
    };
    if (keyOf(item) == keyOf(m_item)) {
        m_item = std::move(item);
        notifyListeners();
        return;
    }
    m_item = std::move(item);
    // Raised before anything is cleared, so an answer to a read from before the switch cannot fill
    // the emptied list. The channel is still the same, so the socket is left alone.
    m_conversationGen.invalidate();
    m_historyGen.invalidate();
    m_threadGen.invalidate();
    m_latestLoad.reset();
    // Keeps a jump that is still running from clearing the load of a later one when it ends.
    ++m_latestSerial;
    m_reloadAfterOpen = false;
    m_olderAsked = false;
    m_gate.dispose();
    m_historyRead = false;
    m_messages.clear();
    m_seenIds.clear();
    m_clientIds.clear();
    m_hasOlder = false;
    m_hasNewer = false;
    m_newerLetGo = false;
    m_keptAway = 0;
    m_centerMessage.reset();
    m_windowAnchorId.reset();
    m_windowAnchor.reset();
    m_inboxAnchor.reset();
    m_newIndex.reset();
    m_loadError.reset();
    m_olderError.reset();
    m_threadParent.reset();
    m_threadReplies.clear();
    m_accessDenied = false;
    m_loadingOlder = false;
    // A reload made stale by the switch skips its own cleaning up, so the flag would stay set and
    // block later reads.
    m_reloading = false;
    m_historyReady = false;
    m_unseen = 0;
    m_searchResult = std::move(initialMessage);
    // Set before the notification, so listeners see a conversation that is loading and not an
    // empty one.
    m_loading = true;
    m_pinAnchored = false;
    notifyListeners();
    ruvo::detach(start());
}

void ConversationEngine::handleChannelDeleted()
{
    if (m_disposed || m_channelDeleted)
        return;
    m_historyGen.invalidate();
    m_threadGen.invalidate();
    m_reconnectTimer.cancel();
    m_typingTimer.cancel();
    closeSocket();
    // This flag is not cleared again here, and it makes historyGuard false, so no read can bring
    // messages back.
    m_channelDeleted = true;
    m_accessDenied = true;
    m_loading = false;
    m_historyRead = false;
    m_messages.clear();
    m_clientIds.clear();
    m_threadReplies.clear();
    m_threadParent.reset();
    m_searchResult.reset();
    m_seenIds.clear();
    notifyListeners();
    // A listener of removeChannel may destroy this engine, so the second signal is sent only if it
    // still exists.
    const Guard alive(this);
    emit removeChannel(m_channel.id());
    if (alive)
        emit activity();
}

void ConversationEngine::workspaceChanged()
{
    if (m_disposed || m_channelDeleted)
        return;
    ruvo::detach(reloadHistory(true));
    emit workbenchRefresh();
}

// ---- the outbox ----

void ConversationEngine::outboxChanged()
{
    if (m_disposed || !m_outbox)
        return;
    const bool now = m_outbox->interrupted();
    // Only the change from interrupted to running connects again, and only once the first load is
    // over, because start makes the first connection itself. Repeated notices in the same state do
    // nothing.
    if (m_outboxInterrupted && !now && m_historyReady && !m_accessDenied) {
        m_reconnectBackoff.reset();
        ruvo::detach(connectConversation());
    }
    m_outboxInterrupted = now;
}

} // namespace ruvo

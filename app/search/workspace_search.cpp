/*
 * Turns typed text and a chosen scope into one result list, joining channels and people already
 * held with messages and work items asked from the server. A change of text or scope clears the
 * old answers, rebuilds the list at once and, after a pause, sends the requests in a detached
 * coroutine. People load apart from the query, once start is called. A generation counter shared
 * by the timer and the search makes answers to an earlier query drop out. New answers go through
 * rebuild and then notifyListeners, so listeners read a current list.
 */
#include "search/workspace_search.h"

#include "base/async.h"
#include "base/url_encoding.h"
#include "server/api.h"

namespace ruvo {

WorkspaceSearch::WorkspaceSearch(RuvoApi *api, QList<Channel> channels, WorkspaceSearchScope scope, Timers &timers,
                                 QObject *parent)
    : ChangeNotifier(parent), m_api(api), m_channels(std::move(channels)),
      m_findChannel(scope == WorkspaceSearchScope::channels), m_timers(timers), m_scope(initialScopeLabel(scope))
{
    // The list is built from the given channels straight away, before start or any typing.
    rebuild();
}

WorkspaceSearch::~WorkspaceSearch()
{
    // Late answers find the generation moved on.
    m_generation.invalidate();
    // The timer callback holds a bare this, so it must not outlive the object.
    m_debounce.cancel();
}

void WorkspaceSearch::start()
{
    if (!m_findChannel)
        loadPeople();
}

void WorkspaceSearch::setText(const QString &text)
{
    m_text = text;
    queryChanged();
}

void WorkspaceSearch::setScopeLabel(const QString &label)
{
    m_scope = label;
    queryChanged();
}

void WorkspaceSearch::retry()
{
    // A failed people load alone is repeated without disturbing the query; a message or work
    // failure reruns the whole query, debounce included.
    const bool query = m_messageError || m_workError;
    if (m_peopleError)
        loadPeople();
    if (query)
        queryChanged();
}

void WorkspaceSearch::queryChanged()
{
    m_debounce.cancel();
    // Invalidating comes before the value is read, so the timer carries the new generation while a
    // search still in flight fails its guard.
    m_generation.invalidate();
    const quint64 generation = m_generation.value();
    m_query = m_text.trimmed();
    m_messages.clear();
    m_work.clear();
    m_messageError.reset();
    m_workError.reset();
    m_selected = 0;
    // Set before the debounce ends, so busy() holds from the first keystroke. Text of only spaces
    // trims to empty and asks nothing.
    m_searching = !m_findChannel && !m_query.isEmpty() && m_scope != search_text::people;
    rebuild();
    emit queryReset();
    notifyListeners();
    if (m_searching)
        m_debounce = m_timers.start(kDebounce, [this, generation] { runSearch(generation); });
}

void WorkspaceSearch::runSearch(quint64 generation)
{
    if (generation != m_generation.value())
        return;
    // The everything scope asks for both kinds and the messages scope for messages only; a label
    // that is none of the three named here asks for work only.
    const bool messages = m_scope == search_text::everything || m_scope == search_text::messages;
    const bool work = m_scope != search_text::messages && m_scope != search_text::people;
    const Guard guard = m_api ? m_api->guard(m_generation.current(this)) : Guard();
    ruvo::detach(search(guard, this, m_api, m_query, messages, work, m_timers, m_channels));
}

namespace {

// The flags tell a failed request from one that found nothing, since both leave an empty list.
struct SearchAnswers {
    QList<Message> messages;
    bool messagesFailed = false;
    QList<WorkspaceWorkSearchResult> work;
    bool workFailed = false;
};

QCoro::Task<SearchAnswers> askBoth(QPointer<RuvoApi> api, QString query, bool messages, bool work,
                                   QList<Channel> channels)
{
    SearchAnswers out;
    if (!api) {
        out.messagesFailed = true;
        co_return out;
    }
    // Both start before either is awaited, so they run side by side.
    std::optional<QCoro::Task<Settled<QList<Message>>>> messageTask;
    std::optional<QCoro::Task<Settled<json::Object>>> workTask;
    if (messages)
        messageTask.emplace(settle(api->search(query)));
    if (work)
        workTask.emplace(settle(api->requestJson(QStringLiteral("GET"),
                                                 QStringLiteral("/api/work/search?q=") + encodeQueryComponent(query))));
    // Awaiting in turn costs only the slower request: answers after 2 s and 3 s are both in at
    // about 3 s. Settling each one keeps a failure in one from discarding the other here.
    if (messageTask) {
        Settled<QList<Message>> m = co_await std::move(*messageTask);
        if (m.value)
            out.messages = std::move(*m.value);
        else
            out.messagesFailed = true;
    }
    if (workTask) {
        Settled<json::Object> w = co_await std::move(*workTask);
        if (w.value)
            out.work = workSearchResults(*w.value, channels);
        else
            out.workFailed = true;
    }
    co_return out;
}

} // namespace

// Runs detached, so self may be gone after the await; it is touched only once the guard has
// passed.
QCoro::Task<> WorkspaceSearch::search(Guard guard, WorkspaceSearch *self, QPointer<RuvoApi> api, QString query,
                                      bool messages, bool work, Timers &timers, QList<Channel> channels)
{
    QCoro::Task<SearchAnswers> both = askBoth(api, query, messages, work, std::move(channels));
    // One limit covers both requests, so a slow work request can also cost the messages their
    // answer.
    QCoro::Task<std::optional<SearchAnswers>> bounded = withTimeout<SearchAnswers>(timers, kLimit, std::move(both));
    std::optional<SearchAnswers> answers;
    try {
        answers = co_await std::move(bounded);
    } catch (...) {
    }
    if (!guard)
        co_return;
    self->m_searching = false;
    // Messages decide the outcome: if they fail, work results that did arrive are dropped too,
    // while failed work still leaves the messages shown beside its own error.
    if (!answers || answers->messagesFailed) {
        self->m_messageError = search_text::messageError;
    } else {
        self->m_messages = std::move(answers->messages);
        self->m_work = std::move(answers->work);
        if (answers->workFailed)
            self->m_workError = search_text::workError;
    }
    self->rebuild();
    self->notifyListeners();
}

void WorkspaceSearch::loadPeople()
{
    // A second call during a load does nothing, so start and retry cannot run two loads at once.
    if (m_peopleLoading)
        return;
    m_peopleLoading = true;
    m_peopleError.reset();
    rebuild();
    notifyListeners();
    // This guard leaves out the query generation, so typing does not discard a people load under
    // way.
    const Guard guard = m_api ? m_api->guard(this) : Guard();
    ruvo::detach(people(guard, this, m_api, m_timers));
}

QCoro::Task<> WorkspaceSearch::people(Guard guard, WorkspaceSearch *self, QPointer<RuvoApi> api, Timers &timers)
{
    std::optional<QList<User>> users;
    if (api) {
        QCoro::Task<QList<User>> asking = api->users();
        QCoro::Task<std::optional<QList<User>>> bounded = withTimeout<QList<User>>(timers, kLimit, std::move(asking));
        try {
            users = co_await std::move(bounded);
        } catch (...) {
        }
    }
    if (!guard)
        co_return;
    self->m_peopleLoading = false;
    // On failure the people from an earlier load stay in m_people; on success external users are
    // left out.
    if (users) {
        QList<User> kept;
        for (const User &u : std::as_const(*users))
            if (!u.external())
                kept.append(u);
        self->m_people = std::move(kept);
    } else {
        self->m_peopleError = search_text::peopleError;
    }
    self->rebuild();
    self->notifyListeners();
}

bool WorkspaceSearch::busy() const
{
    if (m_findChannel)
        return false;
    return m_searching || (m_scope != search_text::messages && m_peopleLoading);
}

// Message errors win over work errors, and a people error shows only in the two scopes named
// below.
std::optional<QString> WorkspaceSearch::error() const
{
    if (m_findChannel)
        return std::nullopt;
    if (m_messageError)
        return m_messageError;
    if (m_workError)
        return m_workError;
    if (m_scope == search_text::everything || m_scope == search_text::people)
        return m_peopleError;
    return std::nullopt;
}

QString WorkspaceSearch::emptyTitle() const
{
    if (busy())
        return QStringLiteral("Searching your workspace\u2026");
    if (error())
        return QStringLiteral("Search paused");
    if (!m_text.trimmed().isEmpty())
        return QStringLiteral("No matches yet");
    if (m_findChannel)
        return QStringLiteral("No channels yet");
    if (m_scope == search_text::messages)
        return QStringLiteral("Find a moment in the conversation");
    return QStringLiteral("What are you looking for?");
}

std::optional<QString> WorkspaceSearch::emptyLine() const
{
    if (error())
        return std::nullopt;
    if (busy())
        return QStringLiteral("Looking through your workspace.");
    if (m_findChannel)
        return QStringLiteral("Try part of a channel name.");
    if (m_scope == search_text::people)
        return QStringLiteral("Try a display name or username.");
    if (m_scope == search_text::messages)
        return QStringLiteral("Type a few words you remember.");
    return QStringLiteral("Try a name, a channel or a few words from a conversation.");
}

void WorkspaceSearch::setChannels(QList<Channel> channels)
{
    m_channels = std::move(channels);
    rebuild();
    // The selection keeps its index, not its result: index 5 in a list cut to 3 becomes 2. The
    // inner max keeps the upper bound at 0 for an empty list, as std::clamp needs.
    m_selected = std::clamp(m_selected, 0, std::max(0, int(m_results.size()) - 1));
    notifyListeners();
}

// Leaves m_selected alone, so callers that shrink the list must see to it themselves.
void WorkspaceSearch::rebuild()
{
    SearchListInput in;
    in.text = m_text;
    in.findChannel = m_findChannel;
    in.scope = m_scope;
    in.channels = m_channels;
    in.people = m_people;
    in.meId = m_api ? m_api->meId() : std::nullopt;
    in.messages = m_messages;
    in.work = m_work;
    m_results = workspaceSearchResults(in);
}

bool WorkspaceSearch::moveSelection(int delta)
{
    // With no results the upper bound below would be -1, which std::clamp does not allow.
    if (m_results.isEmpty())
        return false;
    // Stops at the ends without wrapping: with 8 results, index 7 plus 1 stays 7, and the call
    // still notifies and answers true.
    m_selected = std::clamp(m_selected + delta, 0, int(m_results.size()) - 1);
    notifyListeners();
    return true;
}

std::optional<WorkspaceSearchPick> WorkspaceSearch::selectedResult() const
{
    if (m_results.isEmpty())
        return std::nullopt;
    // Clamped again because new answers can rebuild the list without adjusting m_selected.
    return m_results.at(std::clamp(m_selected, 0, int(m_results.size()) - 1));
}

} // namespace ruvo

/*
 * Loads and trims the saved list in two detached coroutines, each of which checks a guard after
 * its server call before it touches the object again. When the guard holds, both finish by
 * notifying listeners, who read the new state through the accessors. A removal edits the held list
 * in place and fetches nothing.
 */
#include "search/saved_messages.h"

#include "base/api_exception.h"
#include "base/async.h"
#include "server/api.h"

namespace ruvo {

SavedMessages::SavedMessages(RuvoApi *api, QObject *parent) : ChangeNotifier(parent), m_api(api) {}

SavedMessages::~SavedMessages() { m_loads.invalidate(); }

void SavedMessages::load()
{
    if (!m_removing.isEmpty() || m_loadRunning)
        return;
    m_loadRunning = true;
    const Guard guard = m_api ? m_api->guard(m_loads.next(this)) : Guard();
    m_loading = true;
    m_error.reset();
    notifyListeners();
    ruvo::detach(loadTask(guard, this, m_api));
}

QCoro::Task<> SavedMessages::loadTask(Guard guard, SavedMessages *self, QPointer<RuvoApi> api)
{
    // Cleared whatever the answer, so a load that lost to a removal does not block the next one.
    const Guard alive(self);
    std::optional<QList<Message>> answer;
    if (api) {
        try {
            QCoro::Task<QList<Message>> asking = api->savedMessages();
            answer = co_await std::move(asking);
        } catch (...) {
        }
    }
    if (alive)
        self->m_loadRunning = false;
    // A removal that succeeded meanwhile has invalidated this guard and settled m_loading and
    // m_error itself, so the outdated answer is dropped without a notification.
    if (!guard)
        co_return;
    if (answer) {
        self->m_messages = std::move(*answer);
        self->m_loaded = true;
    } else {
        // The messages and m_loaded of an earlier load stay as they were beside the error.
        self->m_error = kLoadFailed;
    }
    self->m_loading = false;
    self->notifyListeners();
}

void SavedMessages::remove(const QString &messageId)
{
    if (m_removing.contains(messageId))
        return;
    m_removing.insert(messageId);
    notifyListeners();
    // Bound to the object and not to a load generation, so parallel removals do not cancel one
    // another.
    const Guard alive = m_api ? m_api->guard(this) : Guard();
    ruvo::detach(removeTask(alive, this, m_api, messageId));
}

QCoro::Task<> SavedMessages::removeTask(Guard alive, SavedMessages *self, QPointer<RuvoApi> api, QString messageId)
{
    bool removed = false;
    if (api) {
        try {
            QCoro::Task<json::Object> asking = api->unsaveMessage(messageId);
            co_await std::move(asking);
            removed = true;
        } catch (const ApiException &e) {
            // No longer saved: what the user asked for already holds.
            removed = e.status() == 404;
        } catch (...) {
        }
    }
    if (!alive)
        co_return;
    self->m_removing.remove(messageId);
    if (removed) {
        // Done only on success: after a failed removal, a load still under way may deliver its
        // answer.
        self->m_loads.invalidate();
        self->m_messages.removeIf([&](const Message &m) { return m.id() == messageId; });
        self->m_loading = false;
        self->m_error.reset();
    } else {
        emit self->removeFailed(messageId);
    }
    self->notifyListeners();
}

} // namespace ruvo

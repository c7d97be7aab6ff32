/*
 * Stands between the store and one RuvoApi, bound to the user and origin the api had at
 * construction. Each request follows the same path: check the account, take a guard, await the
 * api, then test the guard before handing the answer over. The relayed signals run the same
 * account test.
 */
#include "inbox/needs_you_source.h"

#include "base/errors.h"

namespace ruvo {

RuvoApiNeedsYouSource::RuvoApiNeedsYouSource(RuvoApi &api, QObject *parent)
    : QObject(parent), m_api(&api), m_userId(api.meId()), m_origin(api.origin())
{
    // The test runs at each delivery: an event relayed after the account changed goes nowhere.
    connect(&api, &RuvoApi::accountEnvelopes, this, [this](const json::Object &envelope) {
        if (current())
            emit envelopes(envelope);
    });
    connect(&api, &RuvoApi::accountReconnects, this, [this] {
        if (current())
            emit reconnects();
    });
}

bool RuvoApiNeedsYouSource::current() const
{
    // m_api is a QPointer and turns null when the api is destroyed, so the source then counts as
    // not current instead of reading a dead object.
    return m_api && m_api->meId() == m_userId && m_api->origin() == m_origin;
}

void RuvoApiNeedsYouSource::requireCurrent() const
{
    if (!current())
        throw StateError(kAccountChanged);
}

Guard RuvoApiNeedsYouSource::accountGuard() const
{
    return Guard(this).also([this] { return current(); });
}

QCoro::Task<json::Object> RuvoApiNeedsYouSource::fetchInbox()
{
    requireCurrent();
    // The guard lives in the coroutine's frame, so it can be tested even when this source was
    // deleted during the wait. Read no member after the await until it has passed.
    const Guard same = accountGuard();
    QCoro::Task<json::Object> call = m_api->inbox();
    json::Object answer = co_await std::move(call);
    if (!same)
        throw StateError(kAccountChanged);
    co_return answer;
}

QCoro::Task<json::Object> RuvoApiNeedsYouSource::fetchMyWork()
{
    requireCurrent();
    const Guard same = accountGuard();
    QCoro::Task<json::Object> call = m_api->myWork();
    json::Object answer = co_await std::move(call);
    if (!same)
        throw StateError(kAccountChanged);
    co_return answer;
}

QCoro::Task<bool> RuvoApiNeedsYouSource::inboxOffered()
{
    requireCurrent();
    const Guard same = accountGuard();
    QCoro::Task<bool> call = m_api->inboxOffered();
    const bool offered = co_await std::move(call);
    if (!same)
        throw StateError(kAccountChanged);
    co_return offered;
}

QCoro::Task<json::Object> RuvoApiNeedsYouSource::act(QString id, QString action, json::Object body)
{
    requireCurrent();
    const Guard same = accountGuard();
    QCoro::Task<json::Object> call = m_api->inboxAction(std::move(id), std::move(action), std::move(body));
    // A failure of the api leaves here as an exception, before the guard is tested, so the caller
    // gets it unchanged.
    json::Object answer = co_await std::move(call);
    if (!same)
        throw StateError(kAccountChanged);
    co_return answer;
}

} // namespace ruvo

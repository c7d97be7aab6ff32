/*
 * Holds the domains in the order they were added, hands out ordered stamps and ids, and turns JSON
 * frames into bytes once before signalling them to whoever is connected.
 */
#include "workspace/core/state.h"

namespace ruvo::testing {

WorkspaceState::WorkspaceState(Clock &clock, QObject *parent) : QObject(parent), m_clock(&clock) {}

WorkspaceState::~WorkspaceState()
{
    // Later domains use earlier ones, so they go first.
    while (!m_domains.empty())
        m_domains.pop_back();
}

// With a last stamp of 1000 and the clock at 990, the result is 1001, so stamps keep rising even
// when the clock steps back.
qint64 WorkspaceState::stamp()
{
    m_lastStampUs = qMax(now(), m_lastStampUs + 1);
    return m_lastStampUs;
}

// The counter ignores the prefix: "c" then "m" gives c1 and m2.
QString WorkspaceState::newId(const QString &prefix) { return prefix + QString::number(m_nextId++); }

void WorkspaceState::toAccount(const QString &userId, const json::Object &frame)
{
    emit accountFrame(userId, json::toBytes(frame));
}

void WorkspaceState::toChannel(const QString &channelId, const json::Object &frame)
{
    emit channelFrame(channelId, json::toBytes(frame));
}

void WorkspaceState::toAll(const json::Object &frame) { emit broadcastFrame(json::toBytes(frame)); }

void WorkspaceState::add(std::unique_ptr<Domain> domain) { m_domains.push_back(std::move(domain)); }

} // namespace ruvo::testing

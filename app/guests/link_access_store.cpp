#include "guests/link_access_store.h"

#include "server/api.h"

namespace ruvo {

LinkAccessStore::LinkAccessStore(RuvoApi &api) : m_api(&api), m_userId(api.meId())
{
    m_envelopes = connect(&api, &RuvoApi::accountEnvelopes, this, &LinkAccessStore::onEnvelope);
    m_reconnects = connect(&api, &RuvoApi::accountReconnects, this, [this] { refresh(); });
}

LinkAccessStore::~LinkAccessStore() = default;

std::optional<Guard> LinkAccessStore::startLoad()
{
    if (m_disposed || !m_api)
        return std::nullopt;
    return m_api->guard(m_generation.next(this)).also([this] { return !m_disposed; });
}

void LinkAccessStore::retire()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_generation.invalidate();
    disconnect(m_envelopes);
    disconnect(m_reconnects);
    retired();
    // A change still queued reaches nobody: a reader that kept the store hears no more from it.
    disconnect(this, &ChangeNotifier::changed, nullptr, nullptr);
}

} // namespace ruvo

// The host's calls to the application over its end of the "ruvo/notifications" channel.
#pragma once

#include "method_channel.h"
#include "ports.h"

namespace ruvo::host {

class ChannelToApp : public AppChannelPort {
public:
    explicit ChannelToApp(engine::MethodChannel &channel) : m_channel(channel) {}
    void send(const std::string &method, const engine::EncodableValue &arguments) override
    {
        m_channel.invokeMethod(method, arguments);
    }

private:
    engine::MethodChannel &m_channel;
};

} // namespace ruvo::host

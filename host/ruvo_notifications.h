// The host's notifications object: owns the "ruvo/notifications" channel and gets the first look
// at every message of the host window.
#pragma once

#include "ruvo_messenger.h"

#include <windows.h>

#include <memory>

namespace ruvo::host {

class RuvoNotifications {
public:
    RuvoNotifications(RuvoMessengerRef messenger, HWND window);
    ~RuvoNotifications();
    RuvoNotifications(const RuvoNotifications &) = delete;
    RuvoNotifications &operator=(const RuvoNotifications &) = delete;

    // Whether the message was handled here, and then its result.
    bool InterceptMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace ruvo::host

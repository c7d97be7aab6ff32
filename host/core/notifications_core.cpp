#include "notifications_core.h"

#include "arguments.h"

#include <algorithm>

namespace ruvo::host {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodReply;

namespace {

const char *const kInvalidAccount = "An authenticated workspace is required.";
const char *const kInvalidDevice = "Choose microphone or camera settings.";

} // namespace

NotificationsCore::NotificationsCore(NotificationPorts ports) : m_ports(ports)
{
    try {
        m_available = m_ports.shortcut->installShortcut() && m_ports.toasts->createNotifier();
    } catch (...) {
        m_available = false;
    }
}

NotificationsCore::~NotificationsCore()
{
    try {
        ForgetAccount();
    } catch (...) {
    }
}

MethodReply NotificationsCore::handle(const MethodCall &call)
{
    // A call without a map reads every key as missing.
    static const EncodableMap kNoArguments;
    const EncodableMap *args = call.arguments.map();
    try {
        return dispatch(call.method, args ? *args : kNoArguments);
    } catch (...) {
        // The channel's own catch would answer with the exception's text; Windows' wording
        // never reaches the application.
        return MethodReply::error("notifications", std::string("Windows could not complete notification setup."));
    }
}

MethodReply NotificationsCore::dispatch(const std::string &method, const EncodableMap &args)
{
    if (method == "initialize")
        return MethodReply::success(m_available);
    if (method == "status")
        return MethodReply::success(BuildStatus());
    if (method == "requestPermission")
        return MethodReply::success(ToastsEnabled());
    if (method == "openSettings")
        return MethodReply::success(m_ports.shortcut->openSettingsPage("ms-settings:notifications"));
    if (method == "openCallSettings")
        return openCallSettings(args);
    if (method == "setPushAccount")
        return setPushAccount(args);
    if (method == "clearPushAccount") {
        ForgetAccount();
        return MethodReply::success(true);
    }
    if (method == "setQuietHours")
        return setQuietHours(args);
    if (method == "showMessage" || method == "showCall")
        return MethodReply::success(false); // no toast pipeline: every toast is refused
    if (method == "cancelCall" || method == "beginCall" || method == "endCall")
        return MethodReply::success(true);
    if (method == "setBadge")
        return setBadge(args);
    return MethodReply::notImplemented();
}

MethodReply NotificationsCore::setPushAccount(const EncodableMap &args)
{
    const std::string userId = ReadString(args, "user_id");
    const std::string origin = ReadString(args, "server_url");
    if (!IsValidAccountId(userId) || !IsValidOrigin(origin))
        return MethodReply::error("invalid", std::string(kInvalidAccount));
    if (userId != m_userId || origin != m_origin)
        ForgetAccount();
    m_userId = userId;
    m_origin = origin;
    return MethodReply::success();
}

MethodReply NotificationsCore::setQuietHours(const EncodableMap &args)
{
    if (ReadString(args, "user_id") != m_userId || ReadString(args, "server_url") != m_origin)
        return MethodReply::success(true);
    m_quiet.clear();
    const EncodableValue *intervals = FindArgument(args, "intervals");
    if (const EncodableList *list = intervals ? intervals->list() : nullptr) {
        for (const EncodableValue &item : *list) {
            if (m_quiet.size() >= kMaxQuietIntervals)
                break;
            const EncodableMap *entry = item.map();
            if (!entry)
                continue;
            const int64_t start = ReadInteger(*entry, "start");
            const int64_t end = ReadInteger(*entry, "end");
            if (start < end)
                m_quiet.push_back({start, end});
        }
    }
    return MethodReply::success(true);
}

MethodReply NotificationsCore::openCallSettings(const EncodableMap &args)
{
    const std::string device = ReadString(args, "device");
    if (device == "microphone")
        return MethodReply::success(m_ports.shortcut->openSettingsPage("ms-settings:privacy-microphone"));
    if (device == "camera")
        return MethodReply::success(m_ports.shortcut->openSettingsPage("ms-settings:privacy-webcam"));
    return MethodReply::error("invalid", std::string(kInvalidDevice));
}

MethodReply NotificationsCore::setBadge(const EncodableMap &args)
{
    m_badgeCount = std::clamp<int64_t>(ReadInteger(args, "count"), 0, 9999);
    m_ports.tray->showBadge(m_badgeCount);
    return MethodReply::success(true);
}

void NotificationsCore::ForgetAccount()
{
    ++m_generation;
    m_userId.clear();
    m_origin.clear();
    m_quiet.clear();
    if (m_available) {
        try {
            m_ports.toasts->clearHistory();
        } catch (...) {
        }
    }
    m_lastToastFailed = false;
}

bool NotificationsCore::ToastsEnabled()
{
    if (!m_available)
        return false;
    try {
        return m_ports.toasts->notifierEnabled();
    } catch (...) {
        return false;
    }
}

EncodableMap NotificationsCore::BuildStatus()
{
    const bool enabled = ToastsEnabled();
    const bool linked = !m_userId.empty();
    const char *reason = !m_available || m_lastToastFailed ? "unavailable"
                         : !enabled                        ? "permission_denied"
                         : linked                          ? "ready"
                                                           : "not_linked";
    return EncodableMap{
        {"supported", true},
        {"platform", "windows"},
        {"delivery_mode", "local"},
        {"requires_running", true},
        {"enabled", enabled},
        {"messages_enabled", enabled},
        {"ringing_enabled", enabled},
        {"system_sound_managed", true},
        {"permission_granted", enabled},
        {"app_notifications_enabled", enabled},
        {"push_configured", false},
        {"registration_enabled", false},
        {"account_linked", linked},
        {"tray_available", m_ports.tray->trayAdded()},
        {"reason", reason},
    };
}

} // namespace ruvo::host

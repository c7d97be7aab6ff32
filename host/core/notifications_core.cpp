#include "notifications_core.h"

#include "arguments.h"
#include "toast_text.h"

#include <algorithm>
#include <limits>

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

HostProfile HostProfile::windows() { return {"windows", "Windows could not complete notification setup.", false}; }

HostProfile HostProfile::linuxDesktop()
{
    return {"linux", "The desktop could not complete notification setup.", true};
}

int64_t ExpirationTicks(int64_t nowTicks, int64_t expiresInMs)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    if (expiresInMs <= 0)
        return nowTicks;
    if (nowTicks < 0 || expiresInMs > (max - nowTicks) / 10000)
        return max;
    return nowTicks + expiresInMs * 10000;
}

NotificationsCore::NotificationsCore(NotificationPorts ports, HostProfile profile)
    : m_ports(ports), m_profile(std::move(profile)),
      m_events(std::make_shared<ActivationQueue>(ports.eventWindow, ports.wake))
{
    try {
        m_available = m_ports.shortcut->installShortcut() && m_ports.toasts->createNotifier();
    } catch (...) {
        m_available = false;
    }
}

NotificationsCore::~NotificationsCore()
{
    m_events->detach();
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
        // The channel's own catch would answer with the exception's text; the platform's wording
        // never reaches the application.
        return MethodReply::error("notifications", m_profile.failureMessage);
    }
}

MethodReply NotificationsCore::dispatch(const std::string &method, const EncodableMap &args)
{
    if (method == "initialize")
        return MethodReply::success(m_available);
    if (method == "status")
        return MethodReply::success(BuildStatus());
    if (method == "requestPermission") {
        const bool enabled = ToastsEnabled();
        if (enabled)
            ShowReadyToast();
        return MethodReply::success(enabled);
    }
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
    if (method == "showMessage")
        return MethodReply::success(Present(args, false));
    if (method == "showCall")
        return MethodReply::success(Present(args, true));
    if (method == "cancelCall")
        return cancelCall(args);
    if (method == "beginCall" || method == "endCall")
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

MethodReply NotificationsCore::cancelCall(const EncodableMap &args)
{
    const std::string id = ReadString(args, "id");
    if (IsValidAccountId(id)) {
        m_refusedCalls[id] = m_ports.clock->nowMillis() + kCallRefusalMillis;
        expiresAt(m_refusedCalls[id]);
        Withdraw("call." + id);
    }
    return MethodReply::success(true);
}

bool NotificationsCore::Present(const EncodableMap &args, bool isCall)
{
    PruneExpired();
    const std::string kind = isCall ? "call" : "message";
    const std::string id = ReadString(args, isCall ? "id" : "message_id");
    const std::string channelId = ReadString(args, "channel_id");
    const std::string recipientId = ReadString(args, "recipient_id");
    const std::string origin = ReadString(args, "server_url");
    const int64_t expiry = ReadInteger(args, isCall ? "expires_at" : "expires_at_ms");
    const int64_t now = m_ports.clock->nowMillis();
    const std::string key = kind + "." + id;

    if (!IsValidAccountId(m_userId) || !IsValidOrigin(m_origin) || recipientId != m_userId || origin != m_origin
        || !IsValidAccountId(id) || expiry <= 0 || expiry <= now || (!isCall && !IsValidAccountId(channelId))
        || !ToastsEnabled())
        return false;
    const int64_t quietNow = m_ports.clock->nowMillis();
    for (const QuietInterval &q : m_quiet)
        if (quietNow >= q.start && quietNow < q.end)
            return false;
    if (m_ports.window->isInFront())
        return false;
    if (isCall && m_refusedCalls.count(id))
        return false;
    if (m_remembered.count(key))
        return false;
    if (m_active.size() >= kMaxActiveToasts && !chooseRoom(isCall))
        return false;

    const ToastContent content = isCall ? CallToast(ReadString(args, "title")) : MessageToast();
    bool inserted = false;
    try {
        std::unique_ptr<Toast> toast = m_ports.toasts->createToast(content, expiry - now);
        EncodableMap payload = args;
        payload.set("kind", kind);
        payload.set("expires_at_ms", EncodableValue(int64_t(expiry)));
        if (isCall)
            payload.set("call_id", id);
        toast->subscribe(m_events, key, m_generation);
        Toast *shown = toast.get();
        if (!m_active.count(key)) {
            m_active.emplace(key, ToastRecord{kind, id, channelId, recipientId, origin, expiry, std::move(payload),
                                              std::move(toast), m_ports.clock->nowMillis()});
            inserted = true;
        }
        shown->show();
    } catch (...) {
        if (inserted)
            Withdraw(key);
        m_lastToastFailed = true;
        return false;
    }
    m_remembered[key] = expiry;
    expiresAt(expiry); // the active record's too
    if (m_remembered.size() > kMaxRememberedKeys)
        m_remembered.erase(m_remembered.begin());
    m_lastToastFailed = false;
    return true;
}

bool NotificationsCore::chooseRoom(bool isCall)
{
    // The oldest message toast; for a call, failing that, the oldest call toast. Ties go to the
    // first key, which map order gives.
    const auto oldest = [this](const char *kind) {
        auto best = m_active.end();
        for (auto it = m_active.begin(); it != m_active.end(); ++it)
            if (it->second.kind == kind && (best == m_active.end() || it->second.shown < best->second.shown))
                best = it;
        return best;
    };
    auto chosen = oldest("message");
    if (chosen == m_active.end() && isCall)
        chosen = oldest("call");
    if (chosen == m_active.end())
        return false;
    const std::string key = chosen->first;
    Withdraw(key);
    return true;
}

void NotificationsCore::Withdraw(const std::string &key)
{
    auto it = m_active.find(key);
    if (it == m_active.end())
        return;
    try {
        it->second.toast->hide();
    } catch (...) {
    }
    m_active.erase(it);
}

void NotificationsCore::PruneExpired()
{
    const int64_t now = m_ports.clock->nowMillis();
    if (now < m_nextExpiry)
        return;
    std::vector<std::string> expired;
    for (const auto &[key, record] : m_active)
        if (record.expiry <= now)
            expired.push_back(key);
    for (const std::string &key : expired)
        Withdraw(key);
    for (auto it = m_remembered.begin(); it != m_remembered.end();)
        it = it->second <= now ? m_remembered.erase(it) : std::next(it);
    for (auto it = m_refusedCalls.begin(); it != m_refusedCalls.end();)
        it = it->second <= now ? m_refusedCalls.erase(it) : std::next(it);
    m_nextExpiry = std::numeric_limits<int64_t>::max();
    for (const auto &[key, record] : m_active)
        expiresAt(record.expiry);
    for (const auto &[key, expiry] : m_remembered)
        expiresAt(expiry);
    for (const auto &[id, until] : m_refusedCalls)
        expiresAt(until);
}

void NotificationsCore::ShowReadyToast()
{
    try {
        std::unique_ptr<Toast> toast = m_ports.toasts->createToast(ReadyToast(), 10'000);
        toast->show();
        m_lastToastFailed = false;
    } catch (...) {
        m_lastToastFailed = true;
    }
}

bool NotificationsCore::IsDeliverable(const ToastRecord &record, int64_t now) const
{
    return IsValidAccountId(m_userId) && IsValidOrigin(m_origin) && record.recipientId == m_userId
           && record.origin == m_origin && IsValidAccountId(record.id) && record.expiry > 0 && record.expiry > now
           && (record.kind == "call" || (record.kind == "message" && IsValidAccountId(record.channelId)));
}

void NotificationsCore::DrainActivations()
{
    for (const Activation &a : m_events->takeAll()) {
        if (a.generation != m_generation)
            continue;
        auto it = m_active.find(a.key);
        if (it == m_active.end())
            continue;
        if (a.failed) {
            Withdraw(a.key);
            m_lastToastFailed = true;
            continue;
        }
        if (!IsDeliverable(it->second, m_ports.clock->nowMillis())) {
            Withdraw(a.key);
            continue;
        }
        const bool isCall = it->second.kind == "call";
        if (!isCall && a.action != "open")
            continue;
        EncodableMap payload = it->second.payload;
        if (isCall)
            payload.set("action", a.action);
        Withdraw(a.key);
        m_ports.window->restoreToFront();
        m_ports.app->send(isCall ? "callAction" : "messageAction", payload);
    }
}

void NotificationsCore::ForgetAccount()
{
    ++m_generation;
    m_userId.clear();
    m_origin.clear();
    m_quiet.clear();
    m_remembered.clear();
    m_refusedCalls.clear();
    while (!m_active.empty())
        Withdraw(m_active.begin()->first);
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
        {"supported", !m_profile.supportedOnlyWhenEnabled || enabled},
        {"platform", m_profile.platform},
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

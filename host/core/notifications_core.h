// The host's side of the "ruvo/notifications" channel: the fourteen methods, the push account,
// the quiet intervals and the status answer, over the ports of ports.h.
#pragma once

#include "activation_queue.h"
#include "method_codec.h"
#include "ports.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ruvo::host {

inline constexpr const char *kNotificationsChannel = "ruvo/notifications";
inline constexpr size_t kMaxQuietIntervals = 64;
inline constexpr size_t kMaxActiveToasts = 256;
inline constexpr size_t kMaxRememberedKeys = 1024;
inline constexpr int64_t kCallRefusalMillis = 300'000;

struct QuietInterval {
    int64_t start; // ms since the epoch, start < end
    int64_t end;
    friend bool operator==(const QuietInterval &a, const QuietInterval &b)
    {
        return a.start == b.start && a.end == b.end;
    }
};

struct ToastRecord {
    std::string kind; // "message" or "call"
    std::string id;
    std::string channelId;
    std::string recipientId;
    std::string origin;
    int64_t expiry = 0; // ms since the epoch
    engine::EncodableMap payload;
    std::unique_ptr<Toast> toast;
    int64_t shown = 0;
};

// What sets one host's answers apart from another's.
struct HostProfile {
    std::string platform;       // the status's "platform"
    std::string failureMessage; // the message of every failure answer
    // Windows supports toasts even while they are switched off; a desktop supports alerts only
    // while its notification service answers.
    bool supportedOnlyWhenEnabled = false;

    static HostProfile windows();
    static HostProfile linuxDesktop();
};

// Expiry minus now as 100-ns ticks added to a Windows time, saturating instead of overflowing.
int64_t ExpirationTicks(int64_t nowTicks, int64_t expiresInMs);

class NotificationsCore {
public:
    // Writes the shortcut and makes the notifier: `available` when both succeed.
    explicit NotificationsCore(NotificationPorts ports, HostProfile profile = HostProfile::windows());
    // Forgets the account: toasts withdrawn, history cleared.
    ~NotificationsCore();
    NotificationsCore(const NotificationsCore &) = delete;
    NotificationsCore &operator=(const NotificationsCore &) = delete;

    // Answers one call. Any failure escaping a method is the one "notifications" error without
    // details; what the method changed before it stays changed.
    engine::MethodReply handle(const engine::MethodCall &call);

    bool available() const { return m_available; }
    int64_t generation() const { return m_generation; }
    const std::string &boundUserId() const { return m_userId; }
    const std::string &boundOrigin() const { return m_origin; }
    const std::vector<QuietInterval> &quietIntervals() const { return m_quiet; }
    int64_t badgeCount() const { return m_badgeCount; }
    bool lastToastFailed() const { return m_lastToastFailed; }

    bool ToastsEnabled();
    engine::EncodableMap BuildStatus();
    void ForgetAccount();

    bool Present(const engine::EncodableMap &args, bool isCall);
    void Withdraw(const std::string &key);
    void PruneExpired();
    void ShowReadyToast();
    void DrainActivations();
    bool IsDeliverable(const ToastRecord &record, int64_t now) const;

    const std::map<std::string, ToastRecord> &activeToasts() const { return m_active; }
    const std::map<std::string, int64_t> &rememberedKeys() const { return m_remembered; }
    const std::shared_ptr<ActivationQueue> &activations() const { return m_events; }

private:
    engine::MethodReply dispatch(const std::string &method, const engine::EncodableMap &args);
    engine::MethodReply setPushAccount(const engine::EncodableMap &args);
    engine::MethodReply setQuietHours(const engine::EncodableMap &args);
    engine::MethodReply openCallSettings(const engine::EncodableMap &args);
    engine::MethodReply setBadge(const engine::EncodableMap &args);
    engine::MethodReply cancelCall(const engine::EncodableMap &args);
    bool chooseRoom(bool isCall);
    void expiresAt(int64_t at) { m_nextExpiry = std::min(m_nextExpiry, at); }

    NotificationPorts m_ports;
    HostProfile m_profile;
    std::string m_userId;
    std::string m_origin;
    std::vector<QuietInterval> m_quiet;
    std::shared_ptr<ActivationQueue> m_events;
    std::map<std::string, ToastRecord> m_active;
    std::map<std::string, int64_t> m_remembered;
    std::map<std::string, int64_t> m_refusedCalls;
    // No active toast, remembered key or refused call ends before this (it may be earlier than
    // the first that does): pruning on every toast of a flood then costs nothing.
    int64_t m_nextExpiry = std::numeric_limits<int64_t>::max();
    int64_t m_generation = 0;
    bool m_available = false;
    bool m_lastToastFailed = false;
    int64_t m_badgeCount = 0;
};

} // namespace ruvo::host

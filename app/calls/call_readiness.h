#pragma once
// Whether the device is ready to ring for calls. Other platforms check notification, full-screen
// and battery settings and offer fixes; this one has none to offer, so the controller the shell
// keeps never changes and never reads or writes anything. describeLastRing words the host's
// record of the last incoming-call alert, which this platform's host never carries.

#include "base/json.h"
#include "base/notifier.h"

#include <QSet>
#include <QString>
#include <optional>

namespace ruvo {

class NotifyNative;

namespace platform {
class SecureStorage;
}

// The fixes a readiness check can offer; none exists on this platform.
enum class CallFix {};

class CallReadinessController : public ChangeNotifier {
    Q_OBJECT
public:
    // Holds the hooks a readiness check would use; this platform calls none of them.
    CallReadinessController(NotifyNative *notify, platform::SecureStorage *storage, QObject *parent = nullptr);

    const QSet<int> &fixes() const { return m_fixes; }
    bool checking() const { return m_checking; }
    bool checked() const { return m_checked; }
    bool offering() const { return m_offering; }
    bool disposed() const { return m_disposed; }

    // Tells the listeners once, then nothing more.
    void dispose();

private:
    NotifyNative *m_notify;
    platform::SecureStorage *m_storage;
    QSet<int> m_fixes;
    bool m_checking = false;
    bool m_checked = false;
    bool m_offering = false;
    bool m_disposed = false;
};

// "Last call alert at HH:MM: …" from the host's status map; none unless it holds "last_ring" as a
// map whose "at_ms" is an integer.
std::optional<QString> describeLastRing(const json::Object &status);

} // namespace ruvo

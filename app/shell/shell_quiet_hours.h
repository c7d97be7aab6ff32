#pragma once
// When the signed-in shell may alert the user, and what the taskbar badge says: applies the
// account's quiet hours at each boundary (one one-shot timer for the next one), hands the host a
// copy so it refuses toasts inside them, answers whether alerts are allowed now, keeps the badge
// in step with the inbox and the unread direct messages, and turns a meeting reminder raised
// while the application is in the background into a message toast.

#include "base/clock.h"
#include "base/json.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

class AppBadge;
class HomeShellState;
class QuietHoursPreferences;

class ShellQuietHours : public QObject {
    Q_OBJECT
public:
    // Opens the pause-alerts menu of the screen (it writes the chosen pause itself); completes
    // once the menu and whatever it opened are closed.
    using PauseMenu = std::function<QCoro::Task<>()>;

    explicit ShellQuietHours(HomeShellState &shell);
    ~ShellQuietHours() override;

    void setPauseMenu(PauseMenu menu) { m_pauseMenu = std::move(menu); }

    // The host's copy: {"start", "end"} in ms per interval, then {0, paused-until} for a pause.
    static json::Array hostIntervals(const QuietHoursPreferences &preferences);

    // Applies the preferences now and arms the timer for the next boundary.
    void applyQuietState();
    void cacheNotificationQuietHours();
    // False until quiet hours were loaded once; then whether now is outside quiet time.
    bool notificationsAllowed() const;
    // The sidebar's pause-alerts action; quiet hours are read again afterwards.
    QCoro::Task<> pauseAlerts();
    // The next boundary the timer waits for.
    const std::optional<Timestamp> &nextBoundary() const { return m_nextBoundary; }

    void syncAppBadge();
    AppBadge *badge() const { return m_badge; }
    void clearBadge();

    // Called by the meeting store for every reminder it adds.
    void meetingBackgroundAlert(const MeetingPtr &meeting);

    void dispose();

private:
    HomeShellState &m_shell;
    Timer m_timer;
    std::optional<Timestamp> m_nextBoundary;
    AppBadge *m_badge = nullptr;
    PauseMenu m_pauseMenu;
    bool m_disposed = false;
};

} // namespace ruvo

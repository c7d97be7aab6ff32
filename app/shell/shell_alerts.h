#pragma once
// The signed-in shell's system notifications other than ringing: message toasts for the
// account's "message_notification" events while the application is not in front, opening the
// conversation of an activated toast, the "Set up notifications" action and its explanation,
// binding the host's toasts to the account, the notification-ready state, and registering the
// host's push token with the workspace.

#include "base/async.h"
#include "base/json.h"
#include "base/notifier.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace ruvo {

class HomeShellState;

class ShellAlerts : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kAlertedKept = 500;

    static inline const QString kConversationGone =
        QStringLiteral("This conversation is no longer available to your account.");
    static inline const QString kCouldNotOpen =
        QStringLiteral("Couldn’t open this conversation. Check your connection and try again.");
    static inline const QString kSetupTitle = QStringLiteral("Call notifications");
    static inline const QString kSetupDone = QStringLiteral("Done");

    struct Screen {
        // Closes every page and dialog over the shell (a call page included; the call goes on).
        std::function<void()> closeOverShell;
        // Opens the conversation the way the present layout does.
        std::function<void(const Channel &channel)> openConversation;
        // Shows the set-up result: a dialog with kSetupTitle, the text and kSetupDone.
        std::function<QCoro::Task<>(QString text)> showSetupResult;
    };

    explicit ShellAlerts(HomeShellState &shell);
    ~ShellAlerts() override;

    void setScreen(Screen screen) { m_screen = std::move(screen); }

    // "Your message is waiting in …" while an incoming call is on screen.
    static QString waitingText(const Channel &channel);
    // The set-up dialog's text for the host's status, the permission answer and whether
    // background delivery is configured.
    static QString setupText(const json::Object &status, bool permission, bool backgroundDelivery);

    // A "message_notification" event of the account socket.
    void showDesktopMessage(const json::Object &event);
    // An activated message toast.
    QCoro::Task<> onMessageNotification(json::Object alert);
    QCoro::Task<> setupNotifications();
    QCoro::Task<> configurePush();
    QCoro::Task<> refreshNotificationState();
    QCoro::Task<> registerPushToken(QString token, bool voip = false);
    // The account's sessions changed: registrations in flight are dropped and the host is bound again.
    void sessionsChanged();

    Notifier<bool> &notificationsReady() { return *m_ready; }
    bool backgroundDelivery() const { return m_backgroundDelivery; }
    bool pushRegistered() const { return m_pushRegistered; }
    bool wasAlerted(const QString &messageId) const { return m_alertedSet.contains(messageId); }

    // Installs the host's handlers (message and call toasts, push tokens); dispose clears them.
    void installHandlers();
    void dispose();

private:
    QCoro::Task<> persistPushToken(QString token, bool voip);
    QCoro::Task<bool> chained(SharedTask<bool> previous, QString token, bool voip);
    bool live() const;

    HomeShellState &m_shell;
    Screen m_screen;
    QList<QString> m_alerted; // oldest first
    QSet<QString> m_alertedSet;
    Notifier<bool> *m_ready;
    bool m_backgroundDelivery = false;
    bool m_pushRegistered = false;
    SharedTask<bool> m_registrations[2]; // regular, VoIP
    bool m_handlersInstalled = false;
    bool m_disposed = false;
};

} // namespace ruvo

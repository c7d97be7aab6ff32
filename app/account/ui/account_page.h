#pragma once
// The signed-in user's own page: identity, jump chips, profile (photo and display name), alerts
// and quiet hours, appearance, password and sign-in protection, and the workspace section (member
// access and invites for administrators; the address and the guide for everyone), then sign-out.
// Every change of the session goes through the operations the shell passes in; the page itself
// never touches the stored session, the sockets or the outbox.

#include "base/clock.h"
#include "base/json.h"
#include "base/notifier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace ruvo {

namespace platform {
class Clipboard;
}

class AccountField;
class ClampedText;
class AppearanceController;
class BusyButton;
class FormError;
class NotificationChecks;
class NotificationDiagnostics;
class NotifyNative;
class PersonTile;
class RuvoApi;
class RuvoPage;

struct AccountPageArgs {
    using Operation = std::function<QCoro::Task<>()>;
    // A place another screen fills (photo editor, quiet hours, sign-in protection); empty: none.
    using Place = std::function<QWidget *(QWidget *parent)>;

    RuvoApi *api = nullptr;
    bool security = false; // open with the Security section in view
    bool embedded = true;  // inside the shell (You pane, You tab) or a pushed page
    bool notificationsReady = false;
    bool isAdmin = false;
    std::function<QCoro::Task<>(QString current, QString next, QString code)> onChangePassword;
    std::function<QCoro::Task<>(QString name)> onSaveDisplayName;
    std::function<void()> onSignOut;
    std::function<void()> onOpenGuide;
    Operation onSetupNotifications;
    Operation onConfigurePush;
    std::function<QCoro::Task<QList<json::Object>>()> loadInvites;
    std::function<QCoro::Task<json::Object>(qint64 expiresHours, qint64 maxUses)> onCreateInvite;
    std::function<QCoro::Task<>(QString inviteId)> onRevokeInvite;
    // Opens the workspace admin page; empty: no "Manage member access" row.
    std::function<void()> onOpenMemberAccess;
    Place photoEditor;
    Place quietHoursPanel;
    Place securityPanel;
    AppearanceController *appearance = nullptr; // none: no Appearance chip or section
    NotifyNative *notify = nullptr;             // none: a host without the notification channel
    Timers *timers = nullptr;
    const Clock *clock = nullptr;
    platform::Clipboard *clipboard = nullptr; // where invites are copied
};

class AccountPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 600;
    static constexpr int kJumpMs = 250;

    enum class Section { profile, notifications, quietHours, appearance, security };
    enum class Running { none, profile, password };

    explicit AccountPage(AccountPageArgs args, QWidget *parent = nullptr);
    ~AccountPage() override;

    // The shell's notification-ready flag; a change reads the notification status again.
    void setNotificationsReady(bool ready);

    // Scrolls so that the section's top stands 3 % from the top of the view.
    // takeFocus: the keys go to the section too.
    void jumpTo(Section section, bool takeFocus = false);
    QWidget *anchor(Section section) const;
    QScrollArea *scrollArea() const { return m_scroll; }
    RuvoPage *page() const { return m_page; }

    Running running() const { return m_running; }
    AccountField *displayNameField() const { return m_displayName; }
    AccountField *currentPasswordField() const { return m_current; }
    AccountField *newPasswordField() const { return m_new; }
    AccountField *confirmationField() const { return m_confirm; }
    AccountField *codeField() const { return m_code; }
    FormError *profileError() const { return m_profileError; }
    FormError *passwordError() const { return m_passwordError; }
    QPushButton *saveNameButton() const;
    QPushButton *updatePasswordButton() const;
    QPushButton *signOutButton() const { return m_signOut; }
    NotificationChecks *notificationChecks() const { return m_checks; }
    NotificationDiagnostics *diagnostics() const { return m_diagnostics; }

    QCoro::Task<> saveDisplayName();
    QCoro::Task<> changePassword();

protected:
    bool event(QEvent *e) override;

private:
    QWidget *makeHeader();
    void refreshIdentity();
    QWidget *makeChips();
    QWidget *makeProfile();
    QWidget *makeAlerts();
    QWidget *makeAppearance();
    QWidget *makeSecurity();
    QWidget *makeWorkspace();
    void applyRunning();
    void refreshAppearance();
    bool compact() const;

    AccountPageArgs m_args;
    Running m_running = Running::none;
    RuvoPage *m_page = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_anchors[5] = {};
    ClampedText *m_headerName = nullptr;
    PersonTile *m_headerAvatar = nullptr;
    AccountField *m_displayName = nullptr;
    FormError *m_profileError = nullptr;
    BusyButton *m_saveName = nullptr;
    AccountField *m_current = nullptr;
    AccountField *m_new = nullptr;
    AccountField *m_confirm = nullptr;
    AccountField *m_code = nullptr;
    FormError *m_passwordError = nullptr;
    BusyButton *m_updatePassword = nullptr;
    QPushButton *m_signOut = nullptr;
    NotificationChecks *m_checks = nullptr;
    ChangeNotifier::Listener m_checksListener;
    NotificationDiagnostics *m_diagnostics = nullptr;
    QWidget *m_appearanceSection = nullptr;
    QPointer<AppearanceController> m_appearance;
    ChangeNotifier::Listener m_appearanceListener;
    QWidget *m_appearanceChip = nullptr;
};

} // namespace ruvo

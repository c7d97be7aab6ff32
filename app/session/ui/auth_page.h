#pragma once
// The workspace sign-in and joining page: the user names a workspace (or pastes an invite link),
// signs in or creates an account, and passes the authenticator step when the server asks for
// one. The page makes its own RuvoApi, remembers the workspace, and hands the signed-in client to
// its owner, which saves the session and shows the signed-in home.

#include "base/guard.h"
#include "platform/services.h"
#include "session/auth_rules.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace ruvo {

class AuthField;
class RuvoIcon;
class SoftCard;
template <typename T>
class RuvoSegments;

class WorkspaceAuthPage : public QWidget {
    Q_OBJECT
public:
    // Called with the signed-in client and whether the account was created just now; the page
    // waits for the result and shows a failure. The task must not rely on the page: it may be
    // gone before the task ends.
    using OnSignedIn = std::function<QCoro::Task<>(RuvoApiPtr api, bool newlyJoined)>;

    static constexpr int kWideAbove = 900;
    static constexpr int kMaxContentWidth = 1120;
    static constexpr int kCardWidth = 400;
    static constexpr int kNameMaxLength = 80;

    WorkspaceAuthPage(const Services &services, OnSignedIn onSignedIn, std::optional<QString> notice = std::nullopt,
                      QWidget *parent = nullptr);
    ~WorkspaceAuthPage() override;

    // ---- state, for tests and assistive descriptions ----
    bool isJoining() const { return m_joining; }
    bool isBusy() const { return m_busy; }
    bool isInviteOnly() const { return m_config.inviteOnly; }
    int passwordMinimum() const { return m_config.passwordMinimum; }
    bool isRemembered() const { return m_remembered; }
    bool isTileExpanded() const { return m_tileExpanded; }
    bool hasChallenge() const { return m_challenge.has_value(); }
    bool isRecoveryMode() const { return m_recovery; }
    bool isPasswordHidden() const { return m_passwordHidden; }
    bool isWide() const { return m_wide; }
    QString error() const { return m_error.value_or(QString()); }
    SoftCard *card() const { return m_card; }

    // The primary action, as the button and the last field's Enter run it.
    void submit();
    // "Sign in" (false) or "Join workspace" (true), as the segmented control chooses.
    void chooseJoining(bool joining);

signals:
    // The state behind what is shown changed (busy, mode, step, error, configuration).
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    bool event(QEvent *e) override;

private:
    // What a failure from the server is about, for where the focus goes.
    enum class FailureSubject { none, address, password, code };

    void buildIntro(QWidget *parent);
    void buildSignInForm();
    void buildSecondStepForm();
    void applyWide(bool wide);
    void applyTheme();
    void refresh();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setTileExpanded(bool expanded);
    void onWorkspaceEdited(const QString &text);
    void resetForm();
    bool validate();
    void focusNext(QLineEdit *from);
    void focusFirstEmpty();
    void focusAfterFailure(FailureSubject subject);
    void toggleRecovery();
    void backToSignIn();
    // The origin the Workspace field reads as now, if it parses.
    std::optional<QString> typedOrigin() const;

    QCoro::Task<> restoreRemembered();
    QCoro::Task<bool> checkConfig(RuvoApiPtr api);
    QCoro::Task<> runSubmit();
    QCoro::Task<> finishSignIn(RuvoApiPtr api, bool joined);
    // Ends the session kept while it could not be saved: the person chose another way in.
    void dropUnsaved();

    Services m_services;
    OnSignedIn m_onSignedIn;
    std::optional<QString> m_notice;

    // State.
    AuthConfig m_config;
    // The workspace m_config was read from; none while it holds the starting values.
    std::optional<QString> m_configOrigin;
    // Configuration reads: a newer one lapses the older.
    Generation m_configReads;
    bool m_remembered = false;
    bool m_tileExpanded = false;
    bool m_joining = false;
    bool m_busy = false;
    bool m_passwordHidden = true;
    bool m_recovery = false;
    bool m_wide = true;
    bool m_focusedOnce = false;
    std::optional<QString> m_error;
    // m_error is about the address: editing the address clears it.
    bool m_errorAboutAddress = false;
    std::optional<QString> m_challenge;
    RuvoApiPtr m_secondStepClient;
    // A session the server issued that the owner could not keep (the store failed): submitting
    // again hands it over again rather than asking the server anew, which a spent recovery code
    // or an account just made could not answer.
    RuvoApiPtr m_unsaved;
    bool m_unsavedJoined = false;
    std::optional<QString> m_linkInvite; // the code a pasted link put into the invitation field

    // Layout.
    QScrollArea *m_scroll = nullptr;
    QBoxLayout *m_block = nullptr;
    QWidget *m_intro = nullptr;
    QLabel *m_introTitle = nullptr;
    QWidget *m_features = nullptr;
    QList<RuvoIcon *> m_featureIcons;
    SoftCard *m_card = nullptr;

    // Sign-in form.
    QWidget *m_signIn = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_noticeLabel = nullptr;
    QPushButton *m_tileHeader = nullptr;
    QLabel *m_tileSubtitle = nullptr;
    AuthField *m_workspace = nullptr;
    RuvoSegments<bool> *m_mode = nullptr;
    AuthField *m_username = nullptr;
    AuthField *m_displayName = nullptr;
    AuthField *m_password = nullptr;
    AuthField *m_confirm = nullptr;
    AuthField *m_invite = nullptr;
    QToolButton *m_eye = nullptr;
    QLabel *m_errorBox = nullptr;
    QPushButton *m_primary = nullptr;

    // Second step.
    QWidget *m_secondStep = nullptr;
    QLabel *m_secondText = nullptr;
    AuthField *m_code = nullptr;
    QLabel *m_secondError = nullptr;
    QPushButton *m_verify = nullptr;
    QPushButton *m_recoveryToggle = nullptr;
    QPushButton *m_back = nullptr;

    QVariantAnimation *m_spin = nullptr;
};

} // namespace ruvo

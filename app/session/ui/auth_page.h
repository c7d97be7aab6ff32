#pragma once
// The workspace sign-in and joining page: the user names a workspace (or pastes an invite link),
// signs in or creates an account, and passes the authenticator step when the server asks for
// one. The page makes its own RuvoApi, remembers the workspace, and hands the signed-in client to
// its owner, which saves the session and shows the signed-in home.
//
// Also here: the few icons of the sign-in pages that the icon set does not carry, a small busy
// ring, and the soft card that animates its height when its content changes.

#include "session/auth_page.h"
#include "kit/theme/ui/ruvo_theme.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace ruvo {

class RuvoMark;
class RuvoIcon;
template<typename T>
class RuvoSegments;

// ---- icons of the sign-in pages, on the 24-unit grid with 1.5 px strokes ----
enum class AuthIcon { server, arrowForward, personAdd, shield, cloudOff, eye, eyeOff, copy };
void paintAuthIcon(QPainter &p, const QRectF &box, AuthIcon icon, const QColor &colour);
QIcon authIcon(AuthIcon icon, const QColor &normal, const QColor &disabled);

// A square painting one AuthIcon in a token colour of the nearest theme.
class AuthIconView : public QWidget {
    Q_OBJECT
public:
    AuthIconView(AuthIcon icon, qreal size, Token colour, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    AuthIcon m_icon;
    qreal m_size;
    Token m_colour;
};

// An indeterminate progress ring in the accent colour; it turns only while shown.
class BusyRing : public QWidget {
    Q_OBJECT
public:
    explicit BusyRing(qreal size = 24, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The ring as an icon at one turning angle, for buttons.
    static QIcon icon(qreal size, qreal angle, const QColor &colour);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    qreal m_size;
    QVariantAnimation *m_spin;
};

// The soft-surface card whose height follows its content, animated over 220 ms (ease-out cubic),
// or at once under reduced motion. The content keeps its natural height and is clipped while
// the card catches up.
class AuthCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kPadding = 24;
    static constexpr int kDurationMs = 220;

    explicit AuthCard(QWidget *parent = nullptr);
    // Shows `content` (a child of the card) and hides the previous one.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    bool isAnimating() const;
    // The height the card is moving to.
    int targetHeight() const;

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void retarget(bool animate);
    void placeContent();

    QPointer<QWidget> m_content;
    QVariantAnimation *m_anim;
    int m_lastWidth = -1;
};

class WorkspaceAuthPage : public QWidget {
    Q_OBJECT
public:
    // Called with the signed-in client and whether the account was created just now; the page
    // waits for the result and shows a failure. Return a task started from a plain function (not
    // a capturing coroutine lambda): the page may be gone before the task ends.
    using OnSignedIn = std::function<QCoro::Task<>(RuvoApiPtr api, bool newlyJoined)>;

    static constexpr int kWideAbove = 900;
    static constexpr int kMaxContentWidth = 1120;
    static constexpr int kCardWidth = 400;
    static constexpr int kNameMaxLength = 80;

    explicit WorkspaceAuthPage(OnSignedIn onSignedIn, std::optional<QString> notice = std::nullopt,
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
    AuthCard *card() const { return m_card; }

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
    class Field;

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
    void toggleRecovery();
    void backToSignIn();

    QCoro::Task<> restoreRemembered();
    QCoro::Task<bool> checkConfig(RuvoApiPtr api);
    QCoro::Task<> runSubmit();
    QCoro::Task<> finishSignIn(RuvoApiPtr api);

    OnSignedIn m_onSignedIn;
    std::optional<QString> m_notice;

    // State.
    AuthConfig m_config;
    bool m_remembered = false;
    bool m_tileExpanded = false;
    bool m_joining = false;
    bool m_busy = false;
    bool m_passwordHidden = true;
    bool m_recovery = false;
    bool m_wide = true;
    bool m_focusedOnce = false;
    std::optional<QString> m_error;
    std::optional<QString> m_challenge;
    RuvoApiPtr m_secondStepClient;
    std::optional<QString> m_linkInvite; // the code a pasted link put into the invitation field

    // Layout.
    QScrollArea *m_scroll = nullptr;
    QBoxLayout *m_block = nullptr;
    QWidget *m_intro = nullptr;
    QLabel *m_introTitle = nullptr;
    QWidget *m_features = nullptr;
    QList<RuvoIcon *> m_featureIcons;
    AuthCard *m_card = nullptr;

    // Sign-in form.
    QWidget *m_signIn = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_noticeLabel = nullptr;
    QPushButton *m_tileHeader = nullptr;
    QLabel *m_tileSubtitle = nullptr;
    Field *m_workspace = nullptr;
    RuvoSegments<bool> *m_mode = nullptr;
    Field *m_username = nullptr;
    Field *m_displayName = nullptr;
    Field *m_password = nullptr;
    Field *m_confirm = nullptr;
    Field *m_invite = nullptr;
    QAction *m_eye = nullptr;
    QLabel *m_errorBox = nullptr;
    QPushButton *m_primary = nullptr;

    // Second step.
    QWidget *m_secondStep = nullptr;
    QLabel *m_secondText = nullptr;
    Field *m_code = nullptr;
    QLabel *m_secondError = nullptr;
    QPushButton *m_verify = nullptr;
    QPushButton *m_recoveryToggle = nullptr;
    QPushButton *m_back = nullptr;

    QVariantAnimation *m_spin = nullptr;
};

} // namespace ruvo

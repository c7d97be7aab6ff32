/*
 * Shows the card that asks for an authenticator app and runs its two actions as coroutines. Set-up
 * leads through the enrolment dialog, the saving of the session and the recovery codes, and then
 * replaces the page. Signing out tells the server, clears the device and puts the login page in
 * place of all routes. Both share m_busy, so one action runs at a time, and refresh() carries
 * m_busy and m_error over to the widgets. After waiting, each checks a guard before it touches the
 * page, which may be gone by then.
 */
#include "session/ui/required_authenticator_page.h"

#include "base/api_failure.h"
#include "base/async.h"
#include "kit/theme/ui/brand_mark.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/text_label.h"
#include "notify/ruvo_notify_native.h"
#include "session/session_store.h"
#include "session/ui/account_security_enrolment.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace ruvo {

RequiredAuthenticatorPage::RequiredAuthenticatorPage(const Services &services, NotifyNative *notify, RuvoApiPtr api,
                                                     bool newlyJoined, SignedInHomeFactory home, QWidget *parent)
    : CardScreen(QStringLiteral("requiredAuthenticatorCard"), kMaxWidth, QMargins(16, 24, 16, 24), parent),
      m_services(services), m_notify(notify), m_api(std::move(api)), m_newlyJoined(newlyJoined),
      m_home(std::move(home)), m_focusHold(card())
{
    setObjectName(QStringLiteral("requiredAuthenticatorPage"));
    QFrame *card = this->card();
    QVBoxLayout *col = column();
    col->setSpacing(12);
    col->addWidget(new RuvoMark(40, SlotState::off, card), 0, Qt::AlignLeft);
    col->addWidget(textLabel(QStringLiteral("Protect your workspace account"), TextRole::screenTitle, Token::ink, card,
                             QStringLiteral("requiredAuthTitle")));
    const QString name = m_api && m_api->me() ? m_api->me()->displayName() : QString();
    col->addWidget(textLabel(QStringLiteral("Hi %1. Your workspace requires an authenticator app before you can open "
                                            "conversations or calls.")
                                 .arg(name),
                             TextRole::body, Token::inkMuted, card, QStringLiteral("requiredAuthGreeting")));
    col->addWidget(textLabel(QStringLiteral("Keep your phone handy and have a private place ready to save your "
                                            "recovery codes."),
                             TextRole::body, Token::ink, card, QStringLiteral("requiredAuthAdvice")));
    m_errorLabel = textLabel({}, TextRole::preview, Token::danger, card, QStringLiteral("requiredAuthError"));
    m_errorLabel->hide();
    col->addWidget(m_errorLabel);
    m_setUp = new QPushButton(QStringLiteral("Set up authenticator"), card);
    m_setUp->setObjectName(QStringLiteral("setUpAuthenticator"));
    setButtonKind(m_setUp, ButtonKind::filled);
    m_setUp->setAutoDefault(false);
    m_setUp->setMinimumHeight(40);
    connect(m_setUp, &QPushButton::clicked, this, [this] { setUp(); });
    col->addWidget(m_setUp);
    m_signOut = new QPushButton(QStringLiteral("Sign out"), card);
    m_signOut->setObjectName(QStringLiteral("requiredSignOut"));
    setButtonKind(m_signOut, ButtonKind::text);
    m_signOut->setAutoDefault(false);
    connect(m_signOut, &QPushButton::clicked, this, [this] { signOut(); });
    col->addWidget(m_signOut, 0, Qt::AlignLeft);
    m_setUp->setFocus();
}

RequiredAuthenticatorPage::~RequiredAuthenticatorPage() = default;

bool RequiredAuthenticatorPage::event(QEvent *e)
{
    // The icon is rendered in the theme's colours, so it is made at polish time and again on each
    // theme change. The null check covers events handled before the constructor has created the
    // button.
    if (m_setUp && (e->type() == QEvent::Polish || e->type() == RuvoThemeChangeEvent::eventType())) {
        const RuvoTheme &th = RuvoContext::of(this).theme();
        m_setUp->setIcon(
            ruvoGlyphIcon(RuvoGlyph::shield, th.filledButton.foreground.normal, th.filledButton.foreground.disabled));
    }
    return CardScreen::event(e);
}

void RequiredAuthenticatorPage::refresh()
{
    // The pressed button is disabled while its work runs: the card keeps the focus meanwhile, so
    // it comes back to that button (not to nowhere) when the set-up dialog closes.
    if (m_busy)
        m_focusHold.hold();
    // The order matters: the focus is held before the buttons are disabled, and released only
    // after they are able to take it again.
    m_setUp->setEnabled(!m_busy);
    m_signOut->setEnabled(!m_busy);
    if (!m_busy)
        m_focusHold.release();
    const QString error = m_error.value_or(QString());
    // The second comparison is true when visibility and error disagree: hidden with an error, or
    // shown without one. An unchanged error is thus neither set nor announced again. Since a new
    // attempt clears the error first, the same message is announced anew if that attempt fails
    // too.
    if (m_errorLabel->text() != error || m_errorLabel->isHidden() == m_error.has_value()) {
        m_errorLabel->setText(error);
        m_errorLabel->setVisible(m_error.has_value());
        if (m_error && m_errorLabel->isVisible())
            announceAlert(m_errorLabel);
    }
    emit stateChanged();
}

void RequiredAuthenticatorPage::setUp() { detach(runSetUp()); }
void RequiredAuthenticatorPage::signOut() { detach(runSignOut()); }

QCoro::Task<> RequiredAuthenticatorPage::runSetUp()
{
    if (m_busy)
        co_return;
    // Set before the first wait, so a second click or a sign-out finds it and returns. The old
    // error disappears at the same time.
    m_busy = true;
    m_error.reset();
    refresh();

    // m_alive is a member and so is destroyed before the QWidget base deletes the child dialogs; a
    // coroutine resumed by their end already finds this guard expired.
    const Guard guard{std::weak_ptr<const void>(m_alive)};
    // Holds the client for as long as the coroutine runs, whether or not the page still exists.
    const RuvoApiPtr api = m_api;
    const SessionStore sessions(*m_services.secureStorage);
    std::optional<QString> failure;
    try {
        // Read before m_savePending is set below. On a retry the dialog is skipped and codes stays
        // empty, so no codes are shown a second time.
        const bool retrying = m_savePending;
        std::optional<QStringList> codes;
        if (!retrying) {
            auto running = MfaEnrollmentDialog::run(api, false, false, this);
            codes = co_await std::move(running);
            if (!guard)
                co_return;
            // The dialog ended without codes: the buttons come back and no error is shown.
            if (!codes) {
                m_busy = false;
                refresh();
                co_return;
            }
            // Set before the save is tried, so any failure from here on makes the next press save
            // again instead of enrolling again.
            m_savePending = true;
        }
        // The server now holds protection on and the client the rotated session: make it durable.
        // The person asked for this: a locked keyring may ask to be unlocked, though dismissed before.
        m_services.secureStorage->askToUnlockAgain();
        // C++ does not allow co_await inside a catch block, so the failure is kept here and dealt
        // with after it.
        std::exception_ptr saveFailure;
        try {
            auto saveTask = sessions.save(api->origin(), api->token().value_or(QString()));
            co_await std::move(saveTask);
        } catch (...) {
            saveFailure = std::current_exception();
        }
        if (saveFailure) {
            // The codes are never shown again: show them before the failure.
            if (guard && codes) {
                auto showRecoveryCodesTask = showRecoveryCodes(this, *codes);
                co_await std::move(showRecoveryCodesTask);
            }
            // Goes to the outer catch and becomes the error text. m_savePending is still true,
            // which turns the next press into a retry of the save.
            std::rethrow_exception(saveFailure);
        }
        if (!guard)
            co_return;
        // The session is stored, so from here a failure to show the codes no longer counts as a
        // pending save.
        m_savePending = false;
        if (codes) {
            auto showRecoveryCodesTask = showRecoveryCodes(this, *codes);
            co_await std::move(showRecoveryCodesTask);
            if (!guard)
                co_return;
        }
        // The signed-in home decides again from the user the client now holds.
        const auto make = [services = m_services, notify = m_notify.data(), home = m_home, api, joined = m_newlyJoined](
                              QWidget *parent) { return signedInHome(services, notify, api, joined, home, parent); };
        // make owns copies of what it needs and does not reach back into this page. If the user
        // must still enrol, signedInHome() answers with a new page of this kind.
        replaceRoute(this, make);
    } catch (...) {
        // The text is kept in a local variable, because the page may be gone when the failure
        // arrives; m_error is set only after the guard check below.
        failure = failureMessageOf(std::current_exception()).value_or(kSetupFailed);
    }
    if (!guard)
        co_return;
    if (failure)
        m_error = failure;
    m_busy = false;
    refresh();
}

QCoro::Task<> RequiredAuthenticatorPage::runSignOut()
{
    if (m_busy)
        co_return;
    // Busy stays on: the page is left whatever happens.
    m_busy = true;
    refresh();

    const Guard guard(this);
    // Client, store, timers and host are taken out of the page first, so that the sign-out
    // completes on the device even when the page disappears during a wait. Only the change of
    // route at the end needs the page.
    const RuvoApiPtr api = m_api;
    const SessionStore sessions(*m_services.secureStorage);
    Timers &timers = *m_services.timers;
    NotifyNative *const notify = m_notify;
    bool confirmed = true;
    try {
        auto logoutTask = api->logout();
        co_await std::move(logoutTask);
    } catch (...) {
        confirmed = false; // the client forgot its token and user all the same
    }
    try {
        auto clearTask = sessions.clear();
        co_await std::move(clearTask);
    } catch (...) {
    }
    // Returns at once when there is no host and waits for a limited time otherwise, so it cannot
    // keep the login page away for long.
    auto clearHostPushAccountTask = clearHostPushAccount(notify, timers);
    co_await std::move(clearHostPushAccountTask);
    if (!guard)
        co_return;
    // An unconfirmed logout still leads to the login page, with a notice that the session may live
    // on at the server.
    std::optional<QString> notice;
    if (!confirmed)
        notice = kSignOutUnconfirmed;
    const auto make = [services = m_services, notify = m_notify.data(), home = m_home, notice](QWidget *parent) {
        return new LoginPage(services, notify, notice, home, parent);
    };
    // Covers the whole stack where there is one, so the login page does not end up on top of
    // signed-in routes. Without a stack only this page's own place is replaced.
    replaceAllRoutes(this, make);
}

} // namespace ruvo

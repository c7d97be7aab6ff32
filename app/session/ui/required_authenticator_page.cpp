#include "session/ui/required_authenticator_page.h"

#include "kit/ui/text_label.h"

#include "base/async.h"
#include "notify/ruvo_notify_native.h"
#include "session/session_store.h"
#include "kit/theme/ui/brand_mark.h"
#include "session/ui/account_security_enrolment.h"
#include "session/ui/auth_page.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

namespace ruvo {

RequiredAuthenticatorPage::RequiredAuthenticatorPage(RuvoApiPtr api, bool newlyJoined, SignedInHomeFactory home,
                                                     QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_newlyJoined(newlyJoined), m_home(std::move(home))
{
    setObjectName(QStringLiteral("requiredAuthenticatorPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(inner);
    rows->setContentsMargins(16, 24, 16, 24);
    auto *centre = new QHBoxLayout;
    auto *card = new QFrame(inner);
    card->setObjectName(QStringLiteral("requiredAuthenticatorCard"));
    setSurface(card, Surface::soft);
    card->setMaximumWidth(kMaxWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(24, 24, 24, 24);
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
    m_setUp->setMinimumHeight(40);
    connect(m_setUp, &QPushButton::clicked, this, [this] { setUp(); });
    col->addWidget(m_setUp);
    m_signOut = new QPushButton(QStringLiteral("Sign out"), card);
    m_signOut->setObjectName(QStringLiteral("requiredSignOut"));
    setButtonKind(m_signOut, ButtonKind::text);
    connect(m_signOut, &QPushButton::clicked, this, [this] { signOut(); });
    col->addWidget(m_signOut, 0, Qt::AlignLeft);

    centre->addStretch(1);
    // The card takes the width up to its maximum; the sides share what is left.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    rows->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);
    scroll->setWidget(inner);
    m_setUp->setFocus();
}

RequiredAuthenticatorPage::~RequiredAuthenticatorPage() = default;

void RequiredAuthenticatorPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
}

bool RequiredAuthenticatorPage::event(QEvent *e)
{
    if (m_setUp && (e->type() == QEvent::Polish || e->type() == RuvoThemeChangeEvent::eventType())) {
        const RuvoTheme &th = RuvoContext::of(this).theme();
        m_setUp->setIcon(authIcon(AuthIcon::shield, th.filledButton.foreground.normal,
                                  th.filledButton.foreground.disabled));
    }
    return QWidget::event(e);
}

void RequiredAuthenticatorPage::refresh()
{
    m_setUp->setEnabled(!m_busy);
    m_signOut->setEnabled(!m_busy);
    const QString error = m_error.value_or(QString());
    if (m_errorLabel->text() != error || m_errorLabel->isHidden() == m_error.has_value()) {
        m_errorLabel->setText(error);
        m_errorLabel->setVisible(m_error.has_value());
        if (m_error && m_errorLabel->isVisible()) {
            QAccessibleEvent ev(m_errorLabel, QAccessible::Alert);
            QAccessible::updateAccessibility(&ev);
        }
    }
    emit stateChanged();
}

void RequiredAuthenticatorPage::setUp() { detach(runSetUp()); }
void RequiredAuthenticatorPage::signOut() { detach(runSignOut()); }

QCoro::Task<> RequiredAuthenticatorPage::runSetUp()
{
    if (m_busy)
        co_return;
    m_busy = true;
    m_error.reset();
    refresh();

    QPointer<RequiredAuthenticatorPage> self(this);
    const RuvoApiPtr api = m_api;
    const SignedInHomeFactory home = m_home;
    const bool joined = m_newlyJoined;
    std::optional<QString> failure;
    try {
        const std::optional<QStringList> codes = co_await MfaEnrollmentDialog::run(api, false, false, this);
        if (!self)
            co_return;
        if (!codes) {
            m_busy = false;
            refresh();
            co_return;
        }
        // The server now holds protection on and the client the rotated session: make it durable.
        std::exception_ptr saveFailure;
        try {
            co_await SessionStore::save(api->origin(), api->token().value_or(QString()));
        } catch (...) {
            saveFailure = std::current_exception();
        }
        if (saveFailure) {
            // The codes are never shown again: show them before the failure.
            if (self)
                co_await showRecoveryCodes(self.data(), *codes);
            std::rethrow_exception(saveFailure);
        }
        if (!self)
            co_return;
        co_await showRecoveryCodes(this, *codes);
        if (!self)
            co_return;
        // The signed-in home decides again from the user the client now holds.
        const auto make = [api, joined, home](QWidget *parent) { return signedInHome(api, joined, home, parent); };
        replaceRoute(this, make);
    } catch (const ApiException &e) {
        failure = e.message();
    } catch (...) {
        failure = kSetupFailed;
    }
    if (!self)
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

    QPointer<RequiredAuthenticatorPage> self(this);
    const RuvoApiPtr api = m_api;
    const SignedInHomeFactory home = m_home;
    bool confirmed = true;
    try {
        co_await api->logout();
    } catch (...) {
        confirmed = false; // the client forgot its token and user all the same
    }
    try {
        co_await SessionStore::clear();
    } catch (...) {
    }
    try {
        co_await ruvoClearPushAccount();
    } catch (...) {
    }
    if (!self)
        co_return;
    std::optional<QString> notice;
    if (!confirmed)
        notice = kSignOutUnconfirmed;
    const auto make = [notice, home](QWidget *parent) { return new LoginPage(notice, home, parent); };
    replaceAllRoutes(this, make);
}

} // namespace ruvo

#include "session/ui/session_gate.h"

#include "kit/ui/text_label.h"

#include "base/async.h"
#include "notify/ruvo_notify_native.h"
#include "session/ui/required_authenticator_page.h"
#include "session/session_store.h"
#include "kit/theme/ui/chrome.h"
#include "session/ui/auth_page.h"
#include "kit/ui/route_stack.h"
#include "kit/ui/scope.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

namespace ruvo {

namespace {

// The host forgets the account whose notifications it shows; a host error changes nothing here.
QCoro::Task<> clearHostPushAccount()
{
    try {
        co_await ruvoClearPushAccount();
    } catch (...) {
    }
}

// A screen on the canvas colour.
class CanvasScreen : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
    }
};

// Two buttons side by side, one above the other when they do not fit.
class WrappingButtons : public QWidget {
public:
    WrappingButtons(QPushButton *first, QPushButton *second, QWidget *parent) : QWidget(parent)
    {
        m_row = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_row->setContentsMargins(0, 0, 0, 0);
        m_row->setSpacing(8);
        m_row->addWidget(first, 0, Qt::AlignLeft);
        m_row->addWidget(second, 0, Qt::AlignLeft);
        m_row->addStretch(1);
        m_first = first;
        m_second = second;
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        const int needed = m_first->sizeHint().width() + 8 + m_second->sizeHint().width();
        const auto direction = needed > e->size().width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (m_row->direction() != direction)
            m_row->setDirection(direction);
    }

private:
    QBoxLayout *m_row;
    QPushButton *m_first;
    QPushButton *m_second;
};

} // namespace

// ---- routes ----

QWidget *signedInHome(RuvoApiPtr api, bool newlyJoined, const SignedInHomeFactory &home, QWidget *parent)
{
    if (api && api->me() && api->me()->mfaEnrollmentRequired())
        return new RequiredAuthenticatorPage(api, newlyJoined, home, parent);
    return home ? home(std::move(api), newlyJoined, parent) : nullptr;
}

bool replaceRoute(QWidget *from, const std::function<QWidget *(QWidget *parent)> &make)
{
    for (QWidget *w = from; w; w = w->parentWidget()) {
        if (auto *chrome = qobject_cast<RuvoChrome *>(w)) {
            QWidget *screen = make(chrome);
            if (!screen) {
                screen = new QWidget(chrome);
                screen->setFixedSize(0, 0);
            }
            chrome->setChild(screen);
            return true;
        }
    }
    // Outside a route: take the place of the outermost widget in its parent's layout.
    QWidget *top = from;
    while (top->parentWidget() && !top->parentWidget()->layout())
        top = top->parentWidget();
    QWidget *holder = top->parentWidget();
    if (!holder || !holder->layout())
        return false;
    QWidget *screen = make(holder);
    if (!screen)
        return false;
    delete holder->layout()->replaceWidget(top, screen);
    top->hide();
    top->deleteLater();
    screen->show();
    return true;
}

bool replaceAllRoutes(QWidget *from, const std::function<QWidget *(QWidget *parent)> &make)
{
    if (auto *routes = scopeOf<RouteStack>(from)) {
        routes->replaceAllRoutes(make);
        return true;
    }
    return replaceRoute(from, make);
}

// ---- reconnect card ----

SessionReconnectView::SessionReconnectView(QString message, std::function<void()> onRetry,
                                           std::function<void()> onUseAnother, QWidget *parent)
    : QWidget(parent), m_message(std::move(message))
{
    setObjectName(QStringLiteral("sessionReconnect"));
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
    rows->setContentsMargins(16, 16, 16, 16);
    auto *centre = new QHBoxLayout;

    auto *card = new QFrame(inner);
    card->setObjectName(QStringLiteral("sessionReconnectCard"));
    setSurface(card, Surface::soft);
    card->setMaximumWidth(400);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(0);
    col->addWidget(new AuthIconView(AuthIcon::cloudOff, 24, Token::inkMuted, card), 0, Qt::AlignLeft);
    col->addSpacing(12);
    col->addWidget(textLabel(kTitle, TextRole::screenTitle, Token::ink, card, QStringLiteral("sessionReconnectTitle")));
    col->addSpacing(4);
    col->addWidget(
        textLabel(m_message, TextRole::body, Token::ink, card, QStringLiteral("sessionReconnectMessage")));
    col->addSpacing(8);
    col->addWidget(
        textLabel(kExplanation, TextRole::preview, Token::inkMuted, card, QStringLiteral("sessionReconnectNote")));
    col->addSpacing(16);
    auto *retry = new QPushButton(QStringLiteral("Try again"), card);
    retry->setObjectName(QStringLiteral("tryAgain"));
    setButtonKind(retry, ButtonKind::filled);
    auto *another = new QPushButton(QStringLiteral("Use another account"), card);
    another->setObjectName(QStringLiteral("useAnotherAccount"));
    setButtonKind(another, ButtonKind::text);
    connect(retry, &QPushButton::clicked, this, [onRetry] {
        if (onRetry)
            onRetry();
    });
    connect(another, &QPushButton::clicked, this, [onUseAnother] {
        if (onUseAnother)
            onUseAnother();
    });
    col->addWidget(new WrappingButtons(retry, another, card));

    centre->addStretch(1);
    // The card takes the width up to its maximum; the sides share what is left.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    rows->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);
    scroll->setWidget(inner);
    retry->setFocus();
}

void SessionReconnectView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), RuvoContext::of(this).ruvo().canvas);
}

// ---- sign-in route ----

LoginPage::LoginPage(std::optional<QString> notice, SignedInHomeFactory home, QWidget *parent)
    : QWidget(parent), m_notice(std::move(notice))
{
    setObjectName(QStringLiteral("loginPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<LoginPage> self(this);
    // A plain lambda: the task it starts owns copies of everything it needs.
    auto onSignedIn = [self, home](RuvoApiPtr api, bool newlyJoined) {
        return completeSignIn(self, home, std::move(api), newlyJoined);
    };
    m_auth = new WorkspaceAuthPage(onSignedIn, m_notice, this);
    layout->addWidget(m_auth);
}

QCoro::Task<> LoginPage::completeSignIn(QPointer<LoginPage> page, SignedInHomeFactory home, RuvoApiPtr api,
                                        bool newlyJoined)
{
    // The session is on the device before the signed-in home appears.
    co_await SessionStore::save(api->origin(), api->token().value_or(QString()));
    if (!page)
        co_return;
    const auto make = [api, newlyJoined, home](QWidget *parent) { return signedInHome(api, newlyJoined, home, parent); };
    replaceRoute(page, make);
}

// ---- the gate ----

SessionGate::SessionGate(SignedInHomeFactory home, QWidget *parent) : QWidget(parent), m_home(std::move(home))
{
    setObjectName(QStringLiteral("sessionGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    restore();
}

SessionGate::~SessionGate() = default;

SessionGate::View SessionGate::view() const
{
    if (m_loading)
        return View::loading;
    if (m_client)
        return View::signedIn;
    if (!m_error)
        return View::signedOut;
    return View::reconnect;
}

void SessionGate::restore() { detach(runRestore(++m_generation)); }

QCoro::Task<> SessionGate::runRestore(quint64 generation)
{
    QPointer<SessionGate> self(this);
    const auto stillShown = [self, generation] { return self && self->m_generation == generation; };
    m_loading = true;
    m_error.reset();
    m_client.reset();
    present();

    std::exception_ptr failure;
    RuvoApiPtr api;
    bool saved = false;
    try {
        const std::optional<SavedSession> session = co_await SessionStore::read();
        if (session) {
            saved = true;
            api = makeRuvoApi(session->server);
            api->setToken(session->token);
            co_await api->restoreSession();
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        if (!saved)
            co_await clearHostPushAccount();
        if (stillShown()) {
            m_client = saved ? api : RuvoApiPtr();
            m_loading = false;
            present();
        }
        co_return;
    }

    int status = -1;
    QString message = kRestoreFailed;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        status = e.status();
        message = e.message();
    } catch (...) {
    }
    if (status == 401 || status == 403) {
        // The server no longer takes the saved session.
        try {
            co_await SessionStore::clear();
        } catch (...) {
        }
        co_await clearHostPushAccount();
        if (stillShown()) {
            m_loading = false;
            present();
        }
        co_return;
    }
    if (stillShown()) {
        m_loading = false;
        m_error = message;
        present();
    }
}

QCoro::Task<> SessionGate::runUseAnotherAccount()
{
    QPointer<SessionGate> self(this);
    try {
        co_await SessionStore::clear();
    } catch (...) {
    }
    co_await clearHostPushAccount();
    if (!self)
        co_return;
    ++m_generation;
    m_error.reset();
    m_client.reset();
    m_loading = false;
    present();
}

void SessionGate::present()
{
    const View v = view();
    if (m_shown == v && m_current && v != View::reconnect)
        return;
    if (m_shown == v && m_current && v == View::reconnect
        && static_cast<SessionReconnectView *>(m_current.data())->message() == m_error.value_or(QString()))
        return;
    QWidget *next = nullptr;
    switch (v) {
    case View::loading: {
        auto *screen = new CanvasScreen(this);
        screen->setObjectName(QStringLiteral("sessionLoading"));
        auto *box = new QVBoxLayout(screen);
        box->addWidget(new BusyRing(32, screen), 0, Qt::AlignCenter);
        next = screen;
        break;
    }
    case View::signedIn:
        next = signedInHome(m_client, false, m_home, this);
        break;
    case View::signedOut:
        next = new LoginPage(std::nullopt, m_home, this);
        break;
    case View::reconnect: {
        QPointer<SessionGate> self(this);
        next = new SessionReconnectView(
            m_error.value_or(QString()),
            [self] {
                if (self)
                    self->restore();
            },
            [self] {
                if (self)
                    detach(self->runUseAnotherAccount());
            },
            this);
        break;
    }
    }
    if (!next) {
        next = new QWidget(this);
        next->setFixedSize(0, 0);
    }
    if (m_current) {
        m_current->hide();
        layout()->removeWidget(m_current);
        m_current->deleteLater();
    }
    m_current = next;
    m_shown = v;
    layout()->addWidget(next);
    next->show();
    emit viewChanged(v);
}

} // namespace ruvo

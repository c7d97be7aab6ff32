/*
 * Decides what a window shows for the stored session: a progress ring while it is read, the
 * signed-in home, the login page or a reconnect card. The view is not stored as a choice but
 * derived by view() from m_loading, m_client and m_error, and present() swaps the widget to match.
 * The coroutines therefore set these fields first and call present() last. The route functions
 * serve the pages that replace themselves, such as the login page after a sign-in.
 */
#include "session/ui/session_gate.h"

#include "base/async.h"
#include "kit/theme/ui/chrome.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/route_stack.h"
#include "kit/ui/scope.h"
#include "kit/ui/text_label.h"
#include "notify/ruvo_notify_native.h"
#include "platform/secure_storage.h"
#include "session/appearance.h"
#include "session/ui/auth_page.h"
#include "session/ui/required_authenticator_page.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>

namespace ruvo {

namespace {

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

// The store answered: what the appearance could not read at start (a keyring unlocked only now)
// is read again.
void readAppearanceAgain(QWidget *from)
{
    // Without a controller in scope there is nothing to read again.
    if (auto *appearance = scopeOf<AppearanceController>(from))
        detach(appearance->readAgainIfUnread());
}

// Gives a task without a result the value true, so that it fits withTimeout<bool>() below. An
// exception from the task passes through.
QCoro::Task<bool> cleared(QCoro::Task<> clear)
{
    co_await std::move(clear);
    co_return true;
}

} // namespace

// A best effort that does not fail its caller: no host means nothing to do, the wait is limited,
// and exceptions are swallowed. Callers can go on to their next screen in each case.
QCoro::Task<> clearHostPushAccount(NotifyNative *notify, Timers &timers)
{
    if (!notify)
        co_return;
    try {
        QCoro::Task<bool> clear = cleared(notify->clearPushAccount());
        auto bounded = withTimeout<bool>(timers, NotifyNative::kPushAccountLimit, std::move(clear));
        co_await std::move(bounded);
    } catch (...) {
    }
}

// ---- routes ----

QWidget *signedInHome(const Services &services, NotifyNative *notify, RuvoApiPtr api, bool newlyJoined,
                      const SignedInHomeFactory &home, QWidget *parent)
{
    // The check for enrolment comes before the home factory, so a user who must enrol does not
    // reach the home on any path through here. The answer is null when no factory is set;
    // replaceRoute() and SessionGate::present() both handle that.
    if (api && api->me() && api->me()->mfaEnrollmentRequired())
        return new RequiredAuthenticatorPage(services, notify, api, newlyJoined, home, parent);
    return home ? home(std::move(api), newlyJoined, parent) : nullptr;
}

bool replaceRoute(QWidget *from, const std::function<QWidget *(QWidget *parent)> &make)
{
    // Starts with the widget itself and climbs to the nearest RuvoChrome, which also becomes the
    // parent of the new screen.
    for (QWidget *w = from; w; w = w->parentWidget()) {
        if (auto *chrome = qobject_cast<RuvoChrome *>(w)) {
            QWidget *screen = make(chrome);
            // Inside a route a null screen becomes an invisible placeholder, so the old screen
            // still goes. Outside a route, below, a null screen leaves the old one in place and
            // answers false.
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
    // Climbs until the parent has a layout. A page placed directly in the gate stays where it is,
    // as the gate has one; a label deep inside hand-placed widgets climbs to the outermost of
    // them.
    while (top->parentWidget() && !top->parentWidget()->layout())
        top = top->parentWidget();
    QWidget *holder = top->parentWidget();
    if (!holder || !holder->layout())
        return false;
    QWidget *screen = make(holder);
    if (!screen)
        return false;
    // replaceWidget() hands back the layout item of the old widget, and the caller owns it.
    delete holder->layout()->replaceWidget(top, screen);
    // The old widget is hidden now but deleted later, because the caller is often one of its own
    // methods and still running.
    top->hide();
    top->deleteLater();
    screen->show();
    return true;
}

bool replaceAllRoutes(QWidget *from, const std::function<QWidget *(QWidget *parent)> &make)
{
    // A RouteStack in scope replaces everything it holds; without one, only the route around the
    // widget is replaced.
    if (auto *routes = scopeOf<RouteStack>(from)) {
        routes->replaceAllRoutes(make);
        return true;
    }
    return replaceRoute(from, make);
}

// ---- reconnect card ----

SessionReconnectView::SessionReconnectView(QString message, QWidget *parent)
    : CardScreen(QStringLiteral("sessionReconnectCard"), kMaxCardWidth, QMargins(kMargin, kMargin, kMargin, kMargin),
                 parent),
      m_message(std::move(message))
{
    setObjectName(QStringLiteral("sessionReconnect"));
    QFrame *card = this->card();
    QVBoxLayout *col = column();
    // No common spacing, since the gaps differ: 12 after the icon, 4 under the title, 8 before the
    // note and 16 before the buttons.
    col->setSpacing(0);
    col->addWidget(new RuvoIcon(RuvoGlyph::cloudOff, 24, Token::inkMuted, card), 0, Qt::AlignLeft);
    col->addSpacing(12);
    col->addWidget(textLabel(kTitle, TextRole::screenTitle, Token::ink, card, QStringLiteral("sessionReconnectTitle")));
    col->addSpacing(4);
    col->addWidget(textLabel(m_message, TextRole::body, Token::ink, card, QStringLiteral("sessionReconnectMessage")));
    col->addSpacing(8);
    col->addWidget(
        textLabel(kExplanation, TextRole::preview, Token::inkMuted, card, QStringLiteral("sessionReconnectNote")));
    col->addSpacing(16);
    auto *retry = new QPushButton(QStringLiteral("Try again"), card);
    retry->setObjectName(QStringLiteral("tryAgain"));
    setButtonKind(retry, ButtonKind::filled);
    retry->setAutoDefault(false);
    auto *another = new QPushButton(QStringLiteral("Use another account"), card);
    another->setObjectName(QStringLiteral("useAnotherAccount"));
    setButtonKind(another, ButtonKind::text);
    another->setAutoDefault(false);
    // The card takes no action itself. Its owner connects to the two signals and decides what they
    // do.
    connect(retry, &QPushButton::clicked, this, &SessionReconnectView::retryRequested);
    connect(another, &QPushButton::clicked, this, &SessionReconnectView::useAnotherAccountRequested);
    col->addWidget(new WrappingButtons({retry, another}, 8, card));
    retry->setFocus();
}

// ---- sign-in route ----

LoginPage::LoginPage(const Services &services, NotifyNative *notify, std::optional<QString> notice,
                     SignedInHomeFactory home, QWidget *parent)
    : QWidget(parent), m_services(services), m_notify(notify), m_home(std::move(home)), m_notice(std::move(notice))
{
    setObjectName(QStringLiteral("loginPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A plain lambda: the task it starts checks its own guard.
    auto onSignedIn = [this](RuvoApiPtr api, bool newlyJoined) { return completeSignIn(std::move(api), newlyJoined); };
    m_auth = new WorkspaceAuthPage(m_services, onSignedIn, m_notice, this);
    layout->addWidget(m_auth);
}

QCoro::Task<> LoginPage::completeSignIn(RuvoApiPtr api, bool newlyJoined)
{
    const Guard guard(this);
    // The storage must outlive this coroutine, as the store built on it is used across the wait.
    const SessionStore sessions(*m_services.secureStorage);
    // The session is on the device before the signed-in home appears.
    auto saveTask = sessions.save(api->origin(), api->token().value_or(QString()));
    // A failed save is not caught here: it passes to whoever awaits this task, and the route stays
    // as it is.
    co_await std::move(saveTask);
    // If the page is gone by now, the session is still saved and only the change of screen is left
    // out.
    if (!guard)
        co_return;
    readAppearanceAgain(this);
    const auto make = [services = m_services, notify = m_notify.data(), home = m_home, api, newlyJoined](
                          QWidget *parent) { return signedInHome(services, notify, api, newlyJoined, home, parent); };
    replaceRoute(this, make);
}

// ---- the gate ----

SessionGate::SessionGate(const Services &services, NotifyNative *notify, SignedInHomeFactory home, QWidget *parent)
    : QWidget(parent), m_services(services), m_notify(notify), m_home(std::move(home))
{
    setObjectName(QStringLiteral("sessionGate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The first frame shows the progress ring; the stored session is read once it is up, so what
    // the read leads to (the sign-in page, the signed-in home) is built after it.
    present();
    afterNextFrame(this, [this] { restore(); });
}

SessionGate::~SessionGate() = default;

// The order of the tests is the rule: loading wins over anything else, a client wins over an
// error, an error alone means reconnect, and with none of them the user is signed out.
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

void SessionGate::restore() { detach(runRestore()); }

QCoro::Task<> SessionGate::runRestore()
{
    // Both coroutines of the gate take their guard from m_attempts and, after a wait, change the
    // gate's fields only while it holds.
    const Guard guard = m_attempts.next(this);
    const SessionStore sessions(*m_services.secureStorage);
    Timers &timers = *m_services.timers;
    // Watched, not held: the window may end while the session is read.
    const QPointer<NotifyNative> notify = m_notify;
    m_loading = true;
    m_error.reset();
    m_client.reset();
    present();

    std::exception_ptr failure;
    RuvoApiPtr api;
    bool saved = false;
    try {
        auto readTask = sessions.read();
        const std::optional<SavedSession> session = co_await std::move(readTask);
        if (guard)
            readAppearanceAgain(this);
        if (session) {
            // Tells a stored session from an empty store further down. Set before the server is
            // asked, although a failure there takes the other path anyway.
            saved = true;
            // The client stays in a local variable until restoreSession() has succeeded, so
            // m_client does not get one whose session was not accepted.
            api = makeRuvoApi(session->server, timers);
            api->setToken(session->token);
            auto restoreSessionTask = api->restoreSession();
            co_await std::move(restoreSessionTask);
        }
    } catch (...) {
        // Kept for later, because the handling below has to wait for other tasks, which a catch
        // block does not allow.
        failure = std::current_exception();
    }

    if (!failure) {
        // With no stored session the host should not keep a push account either. This is done
        // before the guard check, so it happens even when the gate is gone.
        if (!saved) {
            auto clearHostPushAccountTask = clearHostPushAccount(notify.data(), timers);
            co_await std::move(clearHostPushAccountTask);
        }
        if (guard) {
            m_client = saved ? api : RuvoApiPtr();
            m_loading = false;
            present();
        }
        co_return;
    }

    // Stays -1 for failures that are not an ApiException, which sends them to the reconnect card
    // with the saved session untouched.
    int status = -1;
    QString message = kRestoreFailed;
    try {
        // Thrown again only to sort the failure by type. These handlers pick a status and a text
        // and do not wait.
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        status = e.status();
        message = e.message();
    } catch (const StoreUnavailableError &e) {
        // A keyring that does not answer is said as such: the saved session is not gone.
        message = e.message();
    } catch (...) {
    }
    // Only these two answers drop the saved session. m_error was reset at the start and stays
    // empty, so view() gives the login page. A status of 500 skips this block and shows the
    // reconnect card with the exception's message.
    if (status == 401 || status == 403) {
        // The server no longer takes the saved session.
        try {
            auto clearTask = sessions.clear();
            co_await std::move(clearTask);
        } catch (...) {
        }
        auto clearHostPushAccountTask = clearHostPushAccount(notify, timers);
        co_await std::move(clearHostPushAccountTask);
        if (guard) {
            m_loading = false;
            present();
        }
        co_return;
    }
    // The session is still on the device, so Try again can read it and ask the server once more.
    if (guard) {
        m_loading = false;
        m_error = message;
        present();
    }
}

// Leaves m_loading alone, so the reconnect card stays in view until the store has answered.
QCoro::Task<> SessionGate::runUseAnotherAccount()
{
    const Guard guard = m_attempts.next(this);
    const SessionStore sessions(*m_services.secureStorage);
    const QPointer<NotifyNative> notify = m_notify;
    Timers &timers = *m_services.timers;
    // A saved session that stays on the device would come back at the next start: said, not
    // passed over.
    std::optional<QString> notCleared;
    try {
        auto clearTask = sessions.clear();
        co_await std::move(clearTask);
    } catch (const RuvoError &e) {
        // A RuvoError brings its own text; anything else gets the general one for a failed write.
        notCleared = e.message();
    } catch (...) {
        notCleared = platform::StorageTexts::couldNotWrite;
    }
    // The card remains with the reason as its new message, and the host's push account is left
    // alone, since the session still exists on the device.
    if (notCleared) {
        if (guard) {
            m_error = notCleared;
            m_loading = false;
            present();
        }
        co_return;
    }
    auto clearHostPushAccountTask = clearHostPushAccount(notify.data(), timers);
    co_await std::move(clearHostPushAccountTask);
    if (!guard)
        co_return;
    // With all three fields empty, view() answers signedOut and present() builds the login page.
    m_error.reset();
    m_client.reset();
    m_loading = false;
    present();
}

void SessionGate::present()
{
    const View v = view();
    // The same view is not rebuilt, which keeps what the user has typed or opened in it. The
    // reconnect card is the exception, handled next: it has to be rebuilt when its message
    // differs.
    if (m_shown == v && m_current && v != View::reconnect)
        return;
    // The cast relies on m_shown: when it says reconnect, m_current was built by the reconnect
    // case below.
    if (m_shown == v && m_current && v == View::reconnect
        && static_cast<SessionReconnectView *>(m_current.data())->message() == m_error.value_or(QString()))
        return;
    QWidget *next = nullptr;
    switch (v) {
    case View::loading: {
        auto *screen = new CanvasScreen(this);
        screen->setObjectName(QStringLiteral("sessionLoading"));
        auto *box = new QVBoxLayout(screen);
        box->addWidget(new RuvoBusyRing(32, screen), 0, Qt::AlignCenter);
        next = screen;
        break;
    }
    case View::signedIn:
        // A restored session is not a new membership, hence false for newlyJoined.
        next = signedInHome(m_services, m_notify, m_client, false, m_home, this);
        break;
    case View::signedOut:
        // The login page gets the home factory because it finishes a sign-in by itself through
        // replaceRoute(), without setting m_client here.
        next = new LoginPage(m_services, m_notify, std::nullopt, m_home, this);
        break;
    case View::reconnect: {
        auto *card = new SessionReconnectView(m_error.value_or(QString()), this);
        // The person's own retry: a locked keyring whose unlock was dismissed asks once more.
        connect(card, &SessionReconnectView::retryRequested, this, [this] {
            m_services.secureStorage->askToUnlockAgain();
            restore();
        });
        connect(card, &SessionReconnectView::useAnotherAccountRequested, this, [this] {
            m_services.secureStorage->askToUnlockAgain();
            detach(runUseAnotherAccount());
        });
        next = card;
        break;
    }
    }
    // signedInHome() may answer null; an empty widget then stands in, so that m_current and the
    // layout have something to hold.
    if (!next) {
        next = new QWidget(this);
        next->setFixedSize(0, 0);
    }
    if (m_current) {
        // Deleted later and not at once, because this can run inside a click on the very card that
        // is being replaced.
        m_current->hide();
        layout()->removeWidget(m_current);
        m_current->deleteLater();
    }
    // Both fields are set before viewChanged goes out, so a listener that calls back finds the new
    // state.
    m_current = next;
    m_shown = v;
    layout()->addWidget(next);
    next->show();
    emit viewChanged(v);
}

} // namespace ruvo

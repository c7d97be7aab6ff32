/*
 * Builds the guest-link dialogs and runs their server calls as coroutines. The functions at the
 * end open a dialog on a route and wait for its answer, and GuestLinkDialog also moves from form
 * to link within one route. A request copies the api pointer and the store to locals and takes a
 * guard before its first wait. When the server has answered, the store is updated first, if the
 * account is still the same, and only then is the guard checked before widgets are touched. Links
 * pass through linkUrl before they are shown, copied or shared.
 */
#include "guests/ui/guest_dialogs.h"

#include "base/api_exception.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "base/guard.h"
#include "kit/ui/grapheme_fields.h"
#include "sharing/ui/share_out_actions.h"
#include "guests/guest_api.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "platform/ui/clipboard.h"
#include "server/api.h"
#include "kit/ui/link_qr.h"
#include "kit/ui/link_url_box.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// The panel width is derived from this, so a change here moves the body and the panel together.
constexpr int kContentWidth = 420;
// Given to both the input limit and the counter, so the two agree.
constexpr int kLabelLimit = 60;
constexpr int kQrSide = 160;
// The panel's padding on both sides around the content.
constexpr int kPanelWidth = kContentWidth + 2 * 24;

// The fixed refusal text wins over whatever message the error carries. Otherwise the error's own
// message is used, and the fallback only when it has none.
QString guestFailureText(const std::exception_ptr &error, bool refused, const QString &fallback)
{
    return refused ? guest_texts::kRefused : failureMessageOf(error).value_or(fallback);
}

// A body column of the dialog's content width.
QWidget *contentColumn(QVBoxLayout **column)
{
    auto *body = new QWidget;
    // The fixed width gives the word-wrapped labels a known line length, so their height can be
    // worked out. The column is handed back through the pointer, and the body has no parent until
    // the caller passes it to setBody.
    body->setFixedWidth(kContentWidth);
    *column = new QVBoxLayout(body);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(0);
    return body;
}

QLabel *errorLabel(QWidget *parent, const QString &name)
{
    // Starts empty and hidden. The errorText() methods read a hidden label as "no error", so
    // showing and hiding it is what sets and clears the failure.
    QLabel *error = textLabel(QString(), TextRole::preview, Token::danger, parent, name);
    error->setWordWrap(true);
    error->hide();
    return error;
}

// The store's account is still the one signed in: a link made or ended belongs in it.
bool sameAccount(const RuvoApi *api, const GuestLinkStorePtr &store)
{
    // False when the api is gone, when there is no store, or when another user has signed in
    // during the request. A link made for one member is thus never put into the list of the next.
    return api && store && api->meId() == store->userId();
}

// The chat's link id: the store's, else the server's, else "no longer exists".
QCoro::Task<QString> linkIdFor(QPointer<RuvoApi> api, QString chatId, GuestLinkStorePtr store)
{
    // A link the store knows needs no request. The parameters are taken by value because the
    // coroutine may outlive its caller's variables across the wait.
    if (store)
        if (const std::optional<GuestLink> known = store->forChannel(chatId))
            co_return known->id();
    if (!api)
        throw RuvoError(guest_texts::kGone);
    QCoro::Task<QList<GuestLink>> listing = GuestApi::guestLinks(*api);
    const QList<GuestLink> links = co_await std::move(listing);
    // The first link whose channel is this chat is taken. An empty list falls through to the error
    // below.
    for (const GuestLink &link : links)
        if (link.channelId() == chatId)
            co_return link.id();
    // A list without the chat is reported in the form of a 404 answer, so callers handle it in the
    // same catch as a failed request.
    throw ApiException(404, guest_texts::kGone);
}

void notice(QWidget *context, const QString &text)
{
    // Without a context, or without a snack bar host in its scope, the text is dropped silently.
    if (SnackBarHost *bars = context ? scopeOf<SnackBarHost>(context) : nullptr)
        bars->showSnackBar(text, SnackBarHost::standardDuration);
}

DialogOptions dialogOptions(bool barrierDismissible, const QString &name)
{
    DialogOptions options;
    options.barrierDismissible = barrierDismissible;
    // 420 of content plus 24 on both sides makes 468, so the fixed-width body fits inside the
    // padding.
    options.width = kPanelWidth;
    options.name = name;
    return options;
}

} // namespace

// ---- AnonymousSwitch ----

AnonymousSwitch::AnonymousSwitch(bool value, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("guest-link-anonymous-row"));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    const QString title = QStringLiteral("Stay anonymous");
    const QString note = QStringLiteral("Your guest sees a random name and picture, not yours.");
    texts->addWidget(textLabel(title, TextRole::body, Token::ink, this));
    QLabel *second = textLabel(note, TextRole::meta, Token::inkMuted, this);
    second->setWordWrap(true);
    texts->addWidget(second);
    // The stretch gives the spare width to the texts, and the switch keeps its natural size at the
    // end of the row.
    line->addLayout(texts, 1);
    m_box = new QCheckBox(this);
    m_box->setObjectName(QStringLiteral("guest-link-anonymous"));
    // The switch carries the row's words: one control to assistive technology.
    m_box->setAccessibleName(title);
    m_box->setAccessibleDescription(note);
    setSwitchLook(m_box);
    // Set before the connection below, so the starting value is not reported as a change.
    m_box->setChecked(value);
    connect(m_box, &QCheckBox::toggled, this, &AnonymousSwitch::changed);
    line->addWidget(m_box, 0, Qt::AlignVCenter);
}

bool AnonymousSwitch::value() const { return m_box->isChecked(); }

// Emits changed() when the value differs, just as a press does, and nothing when it is the same.
void AnonymousSwitch::setValue(bool value) { m_box->setChecked(value); }

// Only the box is disabled. The row's own mouse handler asks the box, so presses on the texts stop
// working too.
void AnonymousSwitch::setInteractive(bool interactive) { m_box->setEnabled(interactive); }

void AnonymousSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    // Presses on the texts arrive here, while an enabled box handles its own. The flip happens on
    // release and only inside the row, so dragging out before letting go cancels it. toggle()
    // reports through changed() like a press on the box.
    if (event->button() == Qt::LeftButton && m_box->isEnabled() && rect().contains(event->position().toPoint())) {
        m_box->toggle();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- GuestLinkDialog ----

GuestLinkDialog::GuestLinkDialog(RuvoApi &api, const Services &services, GuestLinkStorePtr store,
                                 std::optional<QString> path, QString hostAlias, QWidget *parent)
    : StagedDialog(parent), m_api(&api), m_services(services), m_store(std::move(store)), m_path(std::move(path)),
      m_hostAlias(std::move(hostAlias))
{
    setObjectName(QStringLiteral("guest-link-dialog"));
    // The path decides the stage: without one the form is built, with one the link is shown at
    // once and the form never exists.
    if (m_path)
        showLink();
    else
        showForm();
}

GuestLinkDialog::~GuestLinkDialog()
{
    // The path is the secret: gone with the dialog.
    if (m_path)
        m_path->fill(QChar(u'\0'));
}

// Asks isHidden() rather than isVisible(), so an error set before the dialog is on screen is
// reported as well.
QString GuestLinkDialog::errorText() const { return m_error && !m_error->isHidden() ? m_error->text() : QString(); }

void GuestLinkDialog::showError(const QString &text)
{
    // The text is set before the label is shown and announced, so the announcement finds the new
    // words.
    m_error->setText(text);
    m_error->show();
    announceAlert(m_error);
}

void GuestLinkDialog::showForm()
{
    auto *panel = new DialogPanel(QStringLiteral("New guest link"), this);
    panel->setObjectName(QStringLiteral("guest-link-form"));
    QVBoxLayout *column = nullptr;
    QWidget *body = contentColumn(&column);
    const QString labelText = QStringLiteral("Who is this for?");
    column->addWidget(textLabel(labelText, TextRole::label, Token::inkMuted, body));
    column->addSpacing(4);
    m_label = new QLineEdit(body);
    m_label->setObjectName(QStringLiteral("guest-link-label"));
    m_label->setAccessibleName(labelText);
    limitGraphemes(m_label, kLabelLimit);
    column->addWidget(m_label);
    column->addSpacing(4);
    auto *helper = new QHBoxLayout;
    helper->setContentsMargins(0, 0, 0, 0);
    helper->setSpacing(8);
    QLabel *hint = textLabel(QStringLiteral("Only you see this name."), TextRole::meta, Token::inkMuted, body,
                             QStringLiteral("guest-link-label-hint"));
    // The hint is also the field's description, so it is heard when the field gets focus and not
    // only seen below it.
    m_label->setAccessibleDescription(hint->text());
    helper->addWidget(hint, 1);
    m_counter = textLabel(QString(), TextRole::meta, Token::inkMuted, body, QStringLiteral("guest-link-label-counter"));
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    helper->addWidget(m_counter);
    column->addLayout(helper);
    countGraphemes(m_label, m_counter, kLabelLimit);
    // Enter does the same as the Create button. A second Enter during a request is harmless
    // because create() returns at once while busy.
    connect(m_label, &QLineEdit::returnPressed, this, [this] { detach(create()); });
    column->addSpacing(16);
    m_switch = new AnonymousSwitch(m_anonymous, body);
    // The choice is mirrored into m_anonymous, which is what create() sends.
    connect(m_switch, &AnonymousSwitch::changed, this, [this](bool on) { m_anonymous = on; });
    column->addWidget(m_switch);
    m_error = errorLabel(body, QStringLiteral("guest-link-error"));
    m_error->setContentsMargins(0, 12, 0, 0);
    column->addWidget(m_error);
    panel->setBody(body);
    // Cancel answers with an empty value. showGuestCreateSheet waits only for the closing and does
    // not look at the answer.
    m_cancel =
        panel->addAction(QStringLiteral("Cancel"), std::any(), ActionLook::text, QStringLiteral("guest-link-cancel"));
    m_create =
        panel->addAction(QStringLiteral("Create"), std::any(), ActionLook::filled, QStringLiteral("guest-link-create"));
    // Creating moves the dialog on to the link instead of closing it.
    disconnect(m_create, &QPushButton::clicked, panel, nullptr);
    // Connected to the dialog and not to the panel, as the panel is replaced when the link is
    // shown.
    connect(m_create, &QPushButton::clicked, this, [this] { detach(create()); });
    setPanel(panel);
    setFocusProxy(m_label);
}

// Valid only in the form stage, since showLink() clears these widget pointers. The route is not
// locked here, unlike in GuestEndDialog, so the dialog may still be closed during a request, and
// create() relies on its guard for that.
void GuestLinkDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_label->setReadOnly(busy);
    m_label->setEnabled(!busy);
    m_switch->setInteractive(!busy);
    m_cancel->setEnabled(!busy);
    m_create->setEnabled(!busy);
}

QCoro::Task<> GuestLinkDialog::create()
{
    // Covers a request under way, a dialog that already holds a link, and an api that is gone.
    // Without the first two, one form could make several links.
    if (m_busy || m_path || !m_api)
        co_return;
    // Kept apart from the dialog: a link made after it closed still belongs in the store.
    const QPointer<RuvoApi> api = m_api;
    const GuestLinkStorePtr store = m_store;
    // Tested after the wait and before any member or widget is used, because the dialog may have
    // been destroyed in between.
    const Guard alive = api->guard(this);
    setBusy(true);
    m_error->hide();
    try {
        QCoro::Task<GuestLinkIssued> creating = GuestApi::createGuestLink(*api, m_anonymous, m_label->text());
        GuestLinkIssued issued = co_await std::move(creating);
        if (sameAccount(api, store))
            store->remember(issued.link);
        if (!alive)
            co_return;
        // Must come before showLink(), which sets the pointers used by setBusy() to null.
        setBusy(false);
        // A path that would lead elsewhere once appended to the origin gives no link at all.
        if (!linkUrl(api->origin(), issued.path)) {
            issued.path.fill(QChar(u'\0'));
            showError(guest_texts::kCreateFailed);
            // Disabling the field took the focus away, so it is given back for another try.
            m_label->setFocus(Qt::OtherFocusReason);
            co_return;
        }
        // Stored before showLink(), which reads it without checking. From here showsLink() is true
        // and create() refuses to run.
        m_path = std::move(issued.path);
        // The alias is kept only for an anonymous link. An empty one makes showLink() leave out
        // the "Your guest sees you as" line.
        m_hostAlias = issued.link.anonymous() ? issued.link.hostAlias() : QString();
        showLink();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const bool refused = guestLinksRefused(error);
        // The refusal is recorded before the guard is checked, because it concerns the member's
        // access and not this dialog. A dialog opened without a store looks up the account's own.
        if (refused) {
            if (store)
                store->accessRefused();
            else if (const GuestLinkStorePtr own = guestLinksFor(api))
                own->accessRefused();
        }
        if (!alive)
            co_return;
        setBusy(false);
        showError(guestFailureText(error, refused, guest_texts::kCreateFailed));
        m_label->setFocus(Qt::OtherFocusReason);
    }
}

void GuestLinkDialog::showLink()
{
    // The form's panel is about to be replaced, so its widgets may no longer be reached. From here
    // labelField() and anonymousSwitch() return null.
    m_label = nullptr;
    m_counter = nullptr;
    m_switch = nullptr;
    m_cancel = nullptr;
    m_create = nullptr;
    auto *panel = new DialogPanel(QStringLiteral("Guest link"), this);
    panel->setObjectName(QStringLiteral("guest-link-shown"));
    QVBoxLayout *column = nullptr;
    QWidget *body = contentColumn(&column);
    // Needs a path to be set. No URL results when the api is gone or when linkUrl rejects the
    // path, and the rest of the method branches on that.
    const std::optional<QString> url = m_api ? linkUrl(m_api->origin(), *m_path) : std::nullopt;
    if (url) {
        // The QR code and the box below are made from the same URL, so scanning and copying lead
        // to the same place.
        auto *qr = new LinkQr(*url, kQrSide, body);
        qr->setObjectName(QStringLiteral("guest-link-qr"));
        column->addWidget(qr, 0, Qt::AlignHCenter);
        column->addSpacing(16);
        auto *box = new LinkUrlBox(*url, QStringLiteral("Guest link"), body);
        box->setObjectName(QStringLiteral("guest-link-url"));
        column->addWidget(box);
        column->addSpacing(8);
        QLabel *note =
            textLabel(QStringLiteral("The first person who opens it joins. It stops working when you end the chat."),
                      TextRole::meta, Token::inkMuted, body, QStringLiteral("guest-link-note"));
        note->setWordWrap(true);
        column->addWidget(note);
        if (!m_hostAlias.isEmpty()) {
            column->addSpacing(4);
            QLabel *alias = textLabel(QStringLiteral("Your guest sees you as ") + m_hostAlias + QStringLiteral("."),
                                      TextRole::meta, Token::inkMuted, body, QStringLiteral("guest-link-alias"));
            alias->setWordWrap(true);
            column->addWidget(alias);
        }
    }
    // Without a URL that can be shown, the failure stands in its place and nothing can be copied.
    m_error = errorLabel(body, QStringLiteral("guest-link-error"));
    column->addWidget(m_error);
    panel->setBody(body);
    QPushButton *done = nullptr;
    if (url) {
        m_copyButton = panel->addAction(QStringLiteral("Copy link"), std::any(), ActionLook::text,
                                        QStringLiteral("guest-link-copy"));
        // The panel's own handling of the press would close the dialog, but copying must leave the
        // link on screen.
        disconnect(m_copyButton, &QPushButton::clicked, panel, nullptr);
        connect(m_copyButton, &QPushButton::clicked, this, [this] { detach(copy()); });
        QPushButton *share =
            panel->addAction(QStringLiteral("Share"), std::any(), ActionLook::text, QStringLiteral("guest-link-share"));
        disconnect(share, &QPushButton::clicked, panel, nullptr);
        // The URL is built again at the press instead of being captured, so the connection holds
        // no copy of it. If the api is gone by then, the press does nothing.
        connect(share, &QPushButton::clicked, this, [this, share] {
            if (const std::optional<QString> link = m_api && m_path ? linkUrl(m_api->origin(), *m_path) : std::nullopt)
                detach(shareLink(share, m_services, *link));
        });
        done =
            panel->addAction(QStringLiteral("Done"), std::any(), ActionLook::filled, QStringLiteral("guest-link-done"));
    } else {
        m_copyButton = nullptr;
        // The path is blanked but m_path still holds a value, so showsLink() stays true and the
        // dialog cannot fall back to making another link.
        m_path->fill(QChar(u'\0'));
        done =
            panel->addAction(QStringLiteral("Done"), std::any(), ActionLook::filled, QStringLiteral("guest-link-done"));
    }
    setPanel(panel);
    // Said only after setPanel, when the label is already part of the dialog.
    if (!url)
        showError(guest_texts::kNewLinkFailed);
    // m_copyButton is null exactly when there is no URL, and then Done is the button to start on.
    QPushButton *first = m_copyButton ? m_copyButton : done;
    setFocusProxy(first);
    // Coming from the form, the dialog is already on screen and the focused field has gone, so the
    // focus is moved by hand. Called from the constructor, the dialog is not visible yet and the
    // focus proxy is enough.
    if (isVisible())
        first->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> GuestLinkDialog::copy()
{
    if (!m_api || !m_path)
        co_return;
    const std::optional<QString> url = linkUrl(m_api->origin(), *m_path);
    // A missing clipboard or a failed write leaves the button at "Copy link", so "Copied" is
    // claimed only after a write that succeeded.
    if (!url || !m_services.clipboard || !m_services.clipboard->setText(*url))
        co_return;
    m_copied = true;
    if (m_copyButton)
        m_copyButton->setText(QStringLiteral("Copied"));
}

// ---- GuestNewLinkConfirm ----

GuestNewLinkConfirm::GuestNewLinkConfirm(bool anonymous, QWidget *parent)
    : DialogPanel(QStringLiteral("Make a new link?"), parent)
{
    setObjectName(QStringLiteral("guest-new-link"));
    QVBoxLayout *column = nullptr;
    QWidget *body = contentColumn(&column);
    QLabel *text = textLabel(QStringLiteral("The old link stops working and your guest is disconnected."),
                             TextRole::body, Token::ink, body, QStringLiteral("guest-new-link-text"));
    text->setWordWrap(true);
    column->addWidget(text);
    column->addSpacing(16);
    // Nothing listens to changed() here, as the value is read once, at the confirming press.
    m_switch = new AnonymousSwitch(anonymous, body);
    column->addWidget(m_switch);
    setBody(body);
    // The empty answer sets cancelling apart from a choice of false, which means "a new link, not
    // anonymous".
    addAction(QStringLiteral("Cancel"), std::any(), ActionLook::text, QStringLiteral("guest-new-link-cancel"));
    QPushButton *confirm =
        addAction(QStringLiteral("New link"), std::any(), ActionLook::filled, QStringLiteral("guest-new-link-confirm"));
    // The answer is the switch as it stands when pressed.
    disconnect(confirm, &QPushButton::clicked, this, nullptr);
    // Closes the route with a bool, which confirmGuestNewLink reads through routeResult. A panel
    // that is on no route ignores the press.
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (Route *route = Route::of(this))
            route->close(m_switch->value());
    });
}

// ---- GuestEndDialog ----

GuestEndDialog::GuestEndDialog(RuvoApi &api, Channel chat, GuestLinkStorePtr store, QWidget *parent)
    : DialogPanel(QStringLiteral("End and delete this chat?"), parent), m_api(&api), m_chat(std::move(chat)),
      m_store(std::move(store))
{
    setObjectName(QStringLiteral("guest-end"));
    QVBoxLayout *column = nullptr;
    QWidget *body = contentColumn(&column);
    QLabel *text =
        textLabel(QStringLiteral("Messages and files are deleted for you and your guest. This can't be undone."),
                  TextRole::body, Token::ink, body, QStringLiteral("guest-end-text"));
    text->setWordWrap(true);
    column->addWidget(text);
    m_error = errorLabel(body, QStringLiteral("guest-end-error"));
    m_error->setContentsMargins(0, 16, 0, 0);
    column->addWidget(m_error);
    setBody(body);
    // Cancel answers false, the same result showGuestEndDialog gives when the route closes without
    // an answer.
    m_cancel = addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("guest-end-cancel"));
    m_end = addAction(QStringLiteral("End and delete"), std::any(), ActionLook::danger,
                      QStringLiteral("guest-end-confirm"));
    // The press must start the request and keep the dialog open, since a failure is shown inside
    // it.
    disconnect(m_end, &QPushButton::clicked, this, nullptr);
    connect(m_end, &QPushButton::clicked, this, [this] { detach(end()); });
}

QString GuestEndDialog::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

void GuestEndDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_cancel->setEnabled(!busy);
    m_end->setEnabled(!busy);
    // While ending, Escape, back and the barrier are refused too.
    if (Route *route = Route::of(this))
        route->setCanPop(!busy);
}

QCoro::Task<> GuestEndDialog::end()
{
    // m_finished keeps the chat from being ended twice, even if end() is called again while the
    // route is closing.
    if (m_busy || m_finished || !m_api)
        co_return;
    const QPointer<RuvoApi> api = m_api;
    const GuestLinkStorePtr store = m_store;
    const Guard alive = api->guard(this);
    setBusy(true);
    m_error->hide();
    try {
        QCoro::Task<QString> finding = linkIdFor(api, m_chat.id(), store);
        const QString id = co_await std::move(finding);
        // Checked between finding the link and ending it: if the dialog or session went away
        // during the lookup, nothing is deleted.
        if (!alive)
            co_return;
        QCoro::Task<> ending = GuestApi::endGuestLink(*api, id);
        co_await std::move(ending);
        // Forgotten before the dialog closes, so no row still shows the chat as waiting.
        if (sameAccount(api, store))
            store->forget(id);
        if (!alive)
            co_return;
        // On success setBusy(false) is not called, so both buttons stay disabled while the dialog
        // closes. Only the route's lock is lifted, just before the close with true.
        m_finished = true;
        Route *route = Route::of(this);
        if (route) {
            route->setCanPop(true);
            route->close(true);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        // Also unlocks the route, so the member can cancel or try again.
        setBusy(false);
        // Refusal is passed as false because that text speaks of making links, which is not what
        // failed here.
        m_error->setText(guestFailureText(error, false, guest_texts::kEndFailed));
        m_error->show();
        announceAlert(m_error);
        // The button was disabled during the request and lost the focus, so it gets it back for a
        // retry.
        m_end->setFocus(Qt::OtherFocusReason);
    }
}

// ---- entry points ----

QCoro::Task<> showGuestCreateSheet(QWidget *context, RuvoApi &api, Services services, GuestLinkStorePtr store)
{
    // No path, so the dialog opens on its form. The store goes along to receive the link made
    // there.
    auto *dialog = new GuestLinkDialog(api, services, std::move(store), std::nullopt, QString());
    Route *route = openDialog(context, dialog, dialogOptions(true, QStringLiteral("guest-link-route")));
    route->setInitialFocus(dialog->labelField());
    // A route that is already active when openDialog returns gets the focus directly, in addition
    // to the initial focus set above.
    if (route->isActive())
        dialog->labelField()->setFocus(Qt::OtherFocusReason);
    QCoro::Task<std::any> waiting = routeAnswer(route);
    co_await std::move(waiting);
}

QCoro::Task<> showGuestLinkDialog(QWidget *context, RuvoApi &api, Services services, QString hostAlias, QString path)
{
    // No store is needed: the link is already issued, and a dialog that starts with a path never
    // runs create().
    auto *dialog = new GuestLinkDialog(api, services, nullptr, std::move(path), std::move(hostAlias));
    Route *route = openDialog(context, dialog, dialogOptions(true, QStringLiteral("guest-link-route")));
    QCoro::Task<std::any> waiting = routeAnswer(route);
    co_await std::move(waiting);
}

QCoro::Task<bool> confirmGuestNewLink(QWidget *context, RuvoApi &apiRef, Services services, Channel chat,
                                      GuestLinkStorePtr store)
{
    // The calling widget and the api may both be destroyed while the question is open, so they are
    // held weakly and tested after the wait.
    const QPointer<QWidget> caller = context;
    const QPointer<RuvoApi> api = &apiRef;
    // Read before asking, so the switch opens on the link's present setting. For a link the store
    // does not know it opens on off.
    const std::optional<GuestLink> known = store ? store->forChannel(chat.id()) : std::nullopt;
    const bool current = known ? known->anonymous() : false;
    auto *confirm = new GuestNewLinkConfirm(current);
    Route *route = openDialog(context, confirm, dialogOptions(true, QStringLiteral("guest-new-link-route")));
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(route);
    const std::optional<bool> choice = co_await std::move(asking);
    if (!choice || !caller || !api)
        co_return false;
    // Taken only after the answer, so it covers the requests and not the time spent on the
    // question.
    const Guard session = api->guard(caller);
    try {
        QCoro::Task<QString> finding = linkIdFor(api, chat.id(), store);
        const QString id = co_await std::move(finding);
        if (!session)
            co_return false;
        // A link the store did not know keeps its own setting unless the member turned it on.
        const std::optional<bool> anonymous = !known && *choice == current ? std::nullopt : choice;
        // With an unknown link and the switch left off, no setting is sent; turned on, true is
        // sent. For a known link the choice goes out as it stands, so an anonymous link switched
        // off sends false.
        QCoro::Task<GuestLinkIssued> resetting = GuestApi::resetGuestLink(*api, id, anonymous);
        GuestLinkIssued issued = co_await std::move(resetting);
        if (sameAccount(api, store))
            store->remember(issued.link);
        // The link was replaced on the server, so the answer is true even though nobody is left to
        // show it to.
        if (!session)
            co_return true;
        // A path that would lead elsewhere once appended to the origin gives no link at all.
        if (!linkUrl(api->origin(), issued.path)) {
            issued.path.fill(QChar(u'\0'));
            notice(caller, guest_texts::kNewLinkFailed);
            co_return false;
        }
        {
            const QString alias = issued.link.anonymous() ? issued.link.hostAlias() : QString();
            QCoro::Task<> showing = showGuestLinkDialog(caller, *api, services, alias, std::move(issued.path));
            // Waits for the link dialog to close, so the caller gets its true only after the
            // member is done with the link.
            co_await std::move(showing);
        }
        co_return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const bool refused = guestLinksRefused(error);
        // Recorded whether or not the caller still exists; only the notice below needs a widget.
        if (refused && store)
            store->accessRefused();
        if (caller)
            notice(caller, guestFailureText(error, refused, guest_texts::kNewLinkFailed));
        co_return false;
    }
}

QCoro::Task<bool> showGuestEndDialog(QWidget *context, RuvoApi &api, Channel chat, GuestLinkStorePtr store)
{
    auto *dialog = new GuestEndDialog(api, std::move(chat), std::move(store));
    // The barrier does not dismiss this dialog, so a stray press beside it cannot answer a
    // question about deleting.
    Route *route = openDialog(context, dialog, dialogOptions(false, QStringLiteral("guest-end-route")));
    QCoro::Task<std::optional<bool>> waiting = routeResult<bool>(route);
    const std::optional<bool> answer = co_await std::move(waiting);
    // A route closed without an answer counts as "not ended".
    co_return answer.value_or(false);
}

} // namespace ruvo

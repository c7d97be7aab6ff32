/*
 * Shows a workspace's invites and lets the user create and revoke them through callbacks held in
 * m_args. Creating, revoking and retrying run as detached coroutines on the UI side: a request is
 * awaited, then load() replaces m_invites as a whole and rebuildList() draws the rows again. The
 * m_busy flag is shared by creating and revoking, so one refuses to start while the other holds
 * it. The panel can be destroyed while a coroutine is suspended, so a Guard taken before the first
 * wait is tested before members are touched again.
 */
#include "account/ui/workspace_invites_panel.h"

#include "account/account_rules.h"
#include "account/ui/account_form_fields.h"
#include "kit/ui/wrap_row.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "base/guard.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/settings_rows.h"
#include "kit/ui/text_label.h"
#include "platform/ui/clipboard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace ruvo {

namespace {

// A row with a hairline along its top edge.
class InviteRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is looked up while painting instead of being stored, so a repaint picks up the
    // line colour in force at that moment.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 1), RuvoContext::of(this).ruvo().line);
    }
};

// Each entry pairs the visible text with a number kept as item data, which create() reads back
// through currentData(). The text can therefore change without affecting the request.
QComboBox *choice(const QString &name, const QString &label, QList<std::pair<QString, int>> entries, int selected,
                  QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(label);
    box->setFixedWidth(180);
    for (const auto &[text, value] : entries)
        box->addItem(text, value);
    // The selected value must be among the entries: findData() gives -1 otherwise, which leaves
    // the box with no choice and makes currentData() read as 0.
    box->setCurrentIndex(box->findData(selected));
    return box;
}

} // namespace

WorkspaceInvitesPanel::WorkspaceInvitesPanel(Args args, QWidget *parent) : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("workspaceInvitesPanel"));
    auto *content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    auto *choices = new WrapRow(12);
    // The values are hours, so 7 days is 7 × 24 = 168, and the box starts on 48, shown as "2
    // days".
    m_expiry =
        choice(QStringLiteral("inviteExpiry"), QStringLiteral("Expires after"),
               {{QStringLiteral("24 hours"), 24}, {QStringLiteral("2 days"), 48}, {QStringLiteral("7 days"), 168}}, 48,
               content);
    m_limit =
        choice(QStringLiteral("inviteLimit"), QStringLiteral("People allowed"),
               {{QStringLiteral("1 person"), 1}, {QStringLiteral("5 people"), 5}, {QStringLiteral("10 people"), 10}}, 1,
               content);
    choices->addWidget(labelledField(QStringLiteral("Expires after"), m_expiry, content));
    choices->addWidget(labelledField(QStringLiteral("People allowed"), m_limit, content));
    col->addLayout(choices);

    m_create =
        new BusyButton(QStringLiteral("Create invite"), RuvoGlyph::plus, QStringLiteral("createInvite"), content);
    setButtonKind(m_create, ButtonKind::filled);
    col->addWidget(m_create, 0, Qt::AlignLeft);
    connect(m_create, &QPushButton::clicked, this, [this] { detach(create()); });

    m_errorLabel = new FormError(QStringLiteral("invitesError"), content);
    col->addWidget(m_errorLabel);
    m_retry = new QPushButton(QStringLiteral("Retry"), content);
    m_retry->setObjectName(QStringLiteral("invitesRetry"));
    setButtonKind(m_retry, ButtonKind::text);
    // Stays hidden until setError() receives a message.
    m_retry->hide();
    col->addWidget(m_retry, 0, Qt::AlignLeft);
    connect(m_retry, &QPushButton::clicked, this, [this] { detach(load()); });

    m_list = new QWidget(content);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(0);
    col->addWidget(m_list);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(accountPanel(QStringLiteral("Workspace invites"),
                                  QStringLiteral("Control who can join. New accounts need an invite code."), content,
                                  QStringLiteral("invitesGroup")));
    // Must come after the controls above are made, because rebuildList() ends in setBusy(), which
    // dereferences both boxes, both buttons and m_list.
    rebuildList();
}

QPushButton *WorkspaceInvitesPanel::createButton() const { return m_create; }

// The first request waits until the panel is first shown. Hiding and showing it again does not
// fetch again, and neither does a first show after load() has already been called, since load()
// sets the same flag.
void WorkspaceInvitesPanel::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_loadStarted) {
        m_loadStarted = true;
        detach(load());
    }
}

void WorkspaceInvitesPanel::setBusy(bool busy)
{
    m_busy = busy;
    m_create->setBusy(busy);
    for (QWidget *w : std::initializer_list<QWidget *>{m_expiry, m_limit, m_create, m_retry})
        w->setEnabled(!busy);
    // The row buttons are found by object name, so the name given in makeRow() must stay the same
    // as this one or they would remain clickable during a request.
    for (QToolButton *b : m_list->findChildren<QToolButton *>(QStringLiteral("revokeInvite")))
        b->setEnabled(!busy);
}

// An empty string clears the message and hides Retry. Retry appears with any message, whichever
// action failed, and it fetches the list.
void WorkspaceInvitesPanel::setError(const QString &error)
{
    m_error = error;
    m_errorLabel->setError(error);
    m_retry->setVisible(!error.isEmpty());
}

// Handles its own failures and does not pass them on, so create() and revoke() can await it
// without mistaking a failed refresh for a failed request. A missing callback takes the same path
// as a failed fetch. On failure m_invites is left as it was, so invites fetched earlier stay
// listed under the message.
QCoro::Task<> WorkspaceInvitesPanel::load()
{
    m_loadStarted = true;
    const Guard live(this);
    try {
        if (!m_args.loadInvites)
            throw std::runtime_error("no invites");
        QCoro::Task<QList<json::Object>> loading = m_args.loadInvites();
        // The answer stays in a local until the guard is checked, because writing to m_invites
        // after the panel is gone would touch freed memory.
        QList<json::Object> list = co_await std::move(loading);
        if (!live)
            co_return;
        m_invites = std::move(list);
        setError({});
    } catch (...) {
        if (!live)
            co_return;
        setError(kLoadFailed);
    }
    m_loading = false;
    // Runs after a failure too, so that the busy ring gives way once the first attempt has ended.
    rebuildList();
}

QCoro::Task<> WorkspaceInvitesPanel::create()
{
    if (m_busy)
        co_return;
    // Set before the first wait, so a second click during the request returns at the check above.
    setBusy(true);
    setError({});
    const Guard live(this);
    const qint64 hours = m_expiry->currentData().toLongLong();
    const qint64 limit = m_limit->currentData().toLongLong();
    std::optional<QString> failure;
    try {
        if (!m_args.onCreateInvite)
            throw std::runtime_error("no create");
        QCoro::Task<json::Object> creating = m_args.onCreateInvite(hours, limit);
        const json::Object answer = co_await std::move(creating);
        const json::Value *code = json::find(answer, "code");
        // An answer counts as a success only if it has a non-empty string under "code". A missing
        // code, a number or "" all end in the catch block, and no dialog opens.
        if (!code || !code->is_string() || code->as_string().empty())
            throw std::runtime_error("no code");
        if (!live)
            co_return;
        // Busy ends before the dialog opens, so the button does not show progress while the user
        // is only reading the code.
        setBusy(false);
        const QString text = json::str(code->as_string());
        QCoro::Task<> showing = showReady(inviteLink(m_args.serverUrl, text), text);
        co_await std::move(showing);
        if (!live)
            co_return;
        // The refresh waits until the dialog is closed, and then brings the new invite into the
        // list.
        QCoro::Task<> loading = load();
        co_await std::move(loading);
    } catch (...) {
        // Uses the message drawn from the exception when there is one, and kCreateFailed
        // otherwise.
        failure = failureMessageOf(std::current_exception()).value_or(kCreateFailed);
    }
    if (!live)
        co_return;
    if (failure)
        setError(*failure);
    // Needed for the paths that threw before the dialog, where busy is still set.
    setBusy(false);
}

// The id is taken by value so that it lives in the coroutine frame: the row whose button started
// this may be deleted by a rebuild while the question is open.
QCoro::Task<> WorkspaceInvitesPanel::revoke(QString inviteId)
{
    if (m_busy)
        co_return;
    const Guard live(this);
    auto *question = new DialogPanel(QStringLiteral("Revoke this invite?"));
    question->setObjectName(QStringLiteral("revokeInviteQuestion"));
    question->setText(
        QStringLiteral("The code will stop accepting new accounts. People who already joined keep their accounts."));
    question->addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("revokeCancel"));
    question->addAction(QStringLiteral("Revoke invite"), true, ActionLook::filled, QStringLiteral("revokeConfirm"));
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(this, question));
    const std::optional<bool> yes = co_await std::move(asking);
    // An empty result, from a dialog closed without an answer, and false from Cancel both stop
    // here. m_busy is tested again because the question does not set it, so another request may
    // have started in the meantime.
    if (!live || yes != true || m_busy)
        co_return;
    setBusy(true);
    bool failed = false;
    try {
        if (!m_args.onRevokeInvite)
            throw std::runtime_error("no revoke");
        QCoro::Task<> revoking = m_args.onRevokeInvite(inviteId);
        co_await std::move(revoking);
        if (!live)
            co_return;
        QCoro::Task<> loading = load();
        co_await std::move(loading);
    } catch (...) {
        failed = true;
    }
    if (!live)
        co_return;
    // A failed refresh is not reported here, since load() has already shown its own message and
    // failed stays false.
    if (failed)
        setError(kRevokeFailed);
    // Also enables the new rows: load() rebuilt them while m_busy was still true, so their revoke
    // buttons were created and then disabled.
    setBusy(false);
}

void WorkspaceInvitesPanel::rebuildList()
{
    // takeAt() only detaches the item from the layout, so the widget and the item each have to be
    // deleted.
    while (QLayoutItem *item = m_listColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    // load() clears m_loading and does not set it again, so the ring appears only until the first
    // load ends. Later refreshes keep the old rows on screen until the answer arrives.
    if (m_loading) {
        m_listColumn->addWidget(new RuvoBusyRing(24, m_list), 0, Qt::AlignHCenter);
    } else if (m_invites.isEmpty()) {
        QLabel *empty = textLabel(QStringLiteral("No invites yet. Create a code when someone is ready to join."),
                                  TextRole::preview, Token::inkMuted, m_list, QStringLiteral("invitesEmpty"));
        empty->setWordWrap(true);
        m_listColumn->addWidget(empty);
    } else {
        for (const json::Object &invite : m_invites) {
            QWidget *row = makeRow(invite);
            m_rows << row;
            m_listColumn->addWidget(row);
        }
    }
    // Applies the current busy state to the revoke buttons just created, which start out enabled.
    setBusy(m_busy);
}

QWidget *WorkspaceInvitesPanel::makeRow(const json::Object &invite)
{
    auto *row = new InviteRow(m_list);
    row->setObjectName(QStringLiteral("inviteRow"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 10, 0, 10);
    h->setSpacing(12);
    const std::optional<InviteView> view = inviteViewOf(invite);
    // The clock must be set, as it is used without a check. Status is worked out once per build,
    // so an invite that expires while on screen keeps its active look until the next rebuild.
    const Timestamp now = m_args.clock->now();
    // An invite that cannot be read is drawn as revoked, with an empty usage line and no revoke
    // button.
    const InviteStatus status = view ? view->status(now) : InviteStatus::revoked;
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QLabel *icon = pictureLabel(row);
    const bool active = status == InviteStatus::active;
    icon->setPixmap(ruvoGlyphIcon(RuvoGlyph::link, active ? t.accent : t.inkMuted).pixmap(20, 20));
    h->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel *word = textLabel(inviteStatusWord(status), TextRole::body, Token::ink, row, QStringLiteral("inviteStatus"));
    QFont bold = word->font();
    bold.setWeight(QFont::DemiBold);
    word->setFont(bold);
    text->addWidget(word);
    text->addWidget(textLabel(view ? view->usageLine() : QString(), TextRole::meta, Token::inkMuted, row,
                              QStringLiteral("inviteUsage")));
    h->addLayout(text, 1);
    if (active) {
        auto *revokeButton = new QToolButton(row);
        revokeButton->setObjectName(QStringLiteral("revokeInvite"));
        revokeButton->setToolTip(QStringLiteral("Revoke invite"));
        revokeButton->setAccessibleName(QStringLiteral("Revoke invite"));
        revokeButton->setIcon(ruvoGlyphIcon(RuvoGlyph::close, t.inkMuted, t.inkFaint));
        revokeButton->setIconSize(QSize(20, 20));
        setButtonKind(revokeButton, ButtonKind::icon);
        // The view is certain to hold a value here, because without one the status would be
        // revoked. The id is copied since the view ends with this method.
        const QString id = view->id;
        connect(revokeButton, &QToolButton::clicked, this, [this, id] { detach(revoke(id)); });
        h->addWidget(revokeButton, 0, Qt::AlignVCenter);
    }
    return row;
}

// Completes when the dialog closes, however it is closed, as the result is not used. Link and code
// are held by value for as long as it is open.
QCoro::Task<> WorkspaceInvitesPanel::showReady(QString link, QString code)
{
    auto *panel = new DialogPanel(QStringLiteral("Your invite is ready"));
    panel->setObjectName(QStringLiteral("inviteReady"));
    auto *body = new QWidget;
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    QLabel *intro = textLabel(QStringLiteral("The link opens the right workspace. Anyone with it can join until it "
                                             "expires, reaches its use limit, or is revoked."),
                              TextRole::preview, Token::inkMuted, body);
    intro->setWordWrap(true);
    col->addWidget(intro);
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    auto *copyLink = new QPushButton(QStringLiteral("Copy invite link"), body);
    copyLink->setObjectName(QStringLiteral("copyInviteLink"));
    setButtonKind(copyLink, ButtonKind::filled);
    copyLink->setIcon(ruvoGlyphIcon(RuvoGlyph::link, t.onAccent));
    col->addWidget(copyLink, 0, Qt::AlignLeft);
    QLabel *fallback = textLabel(QStringLiteral("If the link does not work, use the code below."), TextRole::preview,
                                 Token::inkMuted, body);
    fallback->setWordWrap(true);
    col->addWidget(fallback);
    QLabel *codeText = textLabel(code, TextRole::paneTitle, Token::ink, body, QStringLiteral("inviteCode"));
    QFont big = codeText->font();
    big.setPixelSize(18);
    codeText->setFont(big);
    // Lets the code be selected and copied by hand, even when there is no clipboard service.
    codeText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeText->setContentsMargins(12, 10, 12, 10);
    // A plain label does not paint its Window colour by itself, so without this the canvas colour
    // set below would not show.
    codeText->setAutoFillBackground(true);
    QPalette pal = codeText->palette();
    pal.setColor(QPalette::Window, t.canvas);
    codeText->setPalette(pal);
    col->addWidget(codeText);
    auto *copyCode = new QPushButton(QStringLiteral("Copy code"), body);
    copyCode->setObjectName(QStringLiteral("copyInviteCode"));
    setButtonKind(copyCode, ButtonKind::text);
    copyCode->setIcon(ruvoGlyphIcon(RuvoGlyph::copy, t.accent));
    col->addWidget(copyCode, 0, Qt::AlignRight);
    // The handlers capture copies and body, not the panel, and are disconnected when body is
    // destroyed. The notice appears only if the clipboard reports success; with no clipboard a
    // click does nothing.
    connect(copyLink, &QPushButton::clicked, body, [body, link, clipboard = m_args.clipboard] {
        if (clipboard && clipboard->setText(link))
            accountNotice(body, QStringLiteral("Invite link copied"));
    });
    connect(copyCode, &QPushButton::clicked, body, [body, code, clipboard = m_args.clipboard] {
        if (clipboard && clipboard->setText(code))
            accountNotice(body, QStringLiteral("Invite code copied"));
    });
    // The panel scrolls a body that does not fit; the keys start on the link.
    panel->setBody(body);
    panel->addAction(QStringLiteral("Done"), true, ActionLook::text, QStringLiteral("inviteReadyDone"));
    Route *route = openDialog(this, panel);
    route->setInitialFocus(copyLink);
    QCoro::Task<std::optional<bool>> showing = routeResult<bool>(route);
    co_await std::move(showing);
}

} // namespace ruvo

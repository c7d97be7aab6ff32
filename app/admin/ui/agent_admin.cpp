/*
 * Builds the administrator's agent screens: a list of agents, a dialog that creates one and a
 * detail page for one agent. The list and the detail page keep their state in members, and
 * rebuild() drops the old content widget and makes a new one from that state, so a change shows
 * only once rebuild() has run. Requests are coroutines started with detach(); after a wait they
 * check a guard before touching members, because the widget may be gone by then. Changes made on
 * the detail page go through run(), which marks the page busy, performs the action, reads the
 * agent again and redraws. Clicking a row pushes a detail page with its own copy of the agent, and
 * the list reloads quietly when that page closes.
 */
#include "admin/ui/agent_admin.h"

#include "base/api_failure.h"
#include "admin/agent_api.h"
#include "admin/ui/agent_choice_rows.h"
#include "kit/ui/agent_tag.h"
#include "admin/ui/agent_token_dialog.h"
#include "admin/ui/channel_agents_section.h"
#include "base/api_exception.h"
#include "base/async.h"
#include "base/time_format.h"
#include "calls/ui/call_bars.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/scope.h"
#include "kit/ui/settings_rows.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "server/api.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace ruvo {

namespace {

// An absent time gives an empty string, so an optional can be passed straight in.
QString dateOf(const std::optional<Timestamp> &at, bool withTime)
{
    return at ? calendarDate(*at, withTime) : QString();
}

// A small forward chevron at a row's end.
class Chevron : public QWidget {
public:
    explicit Chevron(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colour is looked up on each paint instead of being stored, so a repaint uses
        // whatever the context gives at that moment.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        glyphIconPaint(RuvoGlyph::forward)(p, QRectF(rect()), RuvoContext::of(this).ruvo().colour(Token::inkMuted));
    }
};

// The parameters are taken by value, so the coroutine holds its own copies and does not depend on
// the page that started it. The updated agent in the reply is dropped, because run() reads the
// agent again afterwards.
QCoro::Task<> updateDms(QPointer<RuvoApi> api, QString id, bool on)
{
    QCoro::Task<Agent> updating = AgentApi::updateAgent(*api, id, on);
    co_await std::move(updating);
}

// Serves both directions: true suspends and false restores. The reply is dropped here too.
QCoro::Task<> suspendMember(QPointer<RuvoApi> api, QString id, bool suspend)
{
    QCoro::Task<json::Object> changing = api->setMemberSuspended(id, suspend);
    co_await std::move(changing);
}

// A window 599 pixels wide is compact and one of 600 is not, unless the type is a phone. The
// answer is taken while a row is built, so a resize alone leaves existing rows as they are.
bool compactRows(const QWidget *w)
{
    return RuvoContext::of(w).type().phone || (w->window() && w->window()->width() < 600);
}

QLabel *mutedText(const QString &text, QWidget *parent, const QString &name = {})
{
    QLabel *l = textLabel(text, TextRole::preview, Token::inkMuted, parent, name);
    l->setWordWrap(true);
    return l;
}

// Replaces the content of a screen and returns the empty column to fill. The content parameter is
// a reference to the caller's member, so that member points at the new widget when this returns.
QVBoxLayout *freshContent(QWidget *owner, QVBoxLayout *outer, QWidget *&content)
{
    if (content) {
        // The rebuild may have been started by a click on a button inside this very content, so
        // deleting it at once would destroy the sender in the middle of its signal. deleteLater()
        // waits for the event loop, and hiding keeps the old and new content from showing together
        // until then.
        content->hide();
        content->deleteLater();
    }
    content = new QWidget(owner);
    outer->addWidget(content);
    // A child made after its parent is already on screen starts out hidden, so it is shown
    // explicitly.
    content->show();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return column;
}

} // namespace

bool validAgentUsername(const QString &trimmed)
{
    // One leading character plus 2 to 31 more gives the total of 3 to 32: "a.b" passes, "ab" is
    // too short and "-ab" starts wrongly. The whole text has to match, so a stray space fails,
    // which is why callers trim first. The static object is set up once and reused.
    static const QRegularExpression kPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9][a-zA-Z0-9_.-]{2,31}")));
    return kPattern.match(trimmed).hasMatch();
}

// ---------------------------------------------------------------- new agent

NewAgentDialog::NewAgentDialog(RuvoApi &api, QWidget *parent)
    : DialogPanel(QStringLiteral("New agent"), parent), m_api(&api)
{
    setObjectName(QStringLiteral("new-agent"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Puts a caption above each input and gives the input the same text as its accessible name,
    // since the caption is a separate label that is not tied to it.
    auto field = [&](const QString &label, QWidget *w) {
        column->addWidget(textLabel(label, TextRole::label, Token::inkMuted, body));
        w->setAccessibleName(label);
        column->addWidget(w);
        column->addSpacing(8);
    };
    m_name = new QLineEdit(body);
    m_name->setObjectName(QStringLiteral("new-agent-name"));
    field(QStringLiteral("Name"), m_name);
    m_username = new QLineEdit(body);
    m_username->setObjectName(QStringLiteral("new-agent-username"));
    field(QStringLiteral("Username"), m_username);
    m_description = new QPlainTextEdit(body);
    m_description->setObjectName(QStringLiteral("new-agent-description"));
    // Without this, Tab would type a tab character and keyboard users could not move on to the
    // buttons.
    m_description->setTabChangesFocus(true);
    // The box is kept between one and three lines of text plus 16 pixels: with a line spacing of
    // 20 it may be 36 to 76 pixels high.
    const int line = m_description->fontMetrics().lineSpacing();
    m_description->setMinimumHeight(line + 16);
    m_description->setMaximumHeight(3 * line + 16);
    field(QStringLiteral("Description (optional)"), m_description);
    m_error = textLabel(QString(), TextRole::preview, Token::danger, body, QStringLiteral("new-agent-error"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    setBody(body);

    m_cancel = addAction(QStringLiteral("Cancel"), std::any(), ActionLook::text, QStringLiteral("new-agent-cancel"));
    m_create =
        addAction(QStringLiteral("Create agent"), std::any(), ActionLook::filled, QStringLiteral("new-agent-create"));
    // Creating closes only on success.
    disconnect(m_create, &QPushButton::clicked, this, nullptr);
    // The button and Return in either single-line field all lead to create(), whose busy check
    // drops a second start while a request is running. Return in the description just adds a line.
    connect(m_create, &QPushButton::clicked, this, [this] { detach(create()); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { detach(create()); });
    connect(m_username, &QLineEdit::returnPressed, this, [this] { detach(create()); });
}

QString NewAgentDialog::errorText() const
{
    // A label does not count as visible while its dialog is off screen, so the answer turns on
    // isHidden(), which tells whether the label itself was hidden. An error set before the dialog
    // is shown is therefore still reported.
    return m_error->isVisible() || !m_error->isHidden() ? m_error->text() : QString();
}

// Locks or unlocks the whole dialog. Besides disabling the inputs and both buttons, it keeps the
// route from being popped, so the dialog is not dismissed while the server may be creating the
// agent.
void NewAgentDialog::setBusy(bool busy)
{
    m_busy = busy;
    for (QWidget *w :
         {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_username), static_cast<QWidget *>(m_description),
          static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_create)})
        w->setEnabled(!busy);
    if (Route *route = Route::of(this))
        route->setCanPop(!busy);
}

// An empty text clears and hides the label without announcing anything. A null focus leaves the
// keyboard focus where it is.
void NewAgentDialog::showError(const QString &text, QWidget *focus)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    if (!text.isEmpty())
        announceAlert(m_error);
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

// The field a refusal is about: a taken or refused username sends the person to the username,
// anything else to the name.
QWidget *NewAgentDialog::refusedField(const std::exception_ptr &failure) const
{
    // An exception_ptr can only be examined by rethrowing it, so the catch clauses do the sorting.
    // A refusal saying "Username is reserved" goes to the username field whatever its status,
    // because the match ignores case. The last clause swallows every other type, so nothing
    // escapes from here and the name field is the fallback.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        if (e.status() == 409 || e.message().contains(QStringLiteral("username"), Qt::CaseInsensitive))
            return m_username;
    } catch (...) {
    }
    return m_name;
}

QCoro::Task<> NewAgentDialog::create()
{
    // Return can be pressed again before the first request has ended; the busy flag keeps that
    // from creating a second agent.
    if (m_busy || !m_api)
        co_return;
    const QString name = m_name->text().trimmed();
    const QString username = m_username->text().trimmed();
    // The checks stop at the first problem, so with both fields empty the person is told about the
    // name first.
    if (name.isEmpty()) {
        showError(QStringLiteral("Enter a name for the agent."), m_name);
        co_return;
    }
    if (!validAgentUsername(username)) {
        showError(QStringLiteral(
                      "Use 3 to 32 letters, numbers, dots, dashes or underscores. Start with a letter or a number."),
                  m_username);
        co_return;
    }
    // Taken before the wait, so that the code after it can tell whether the dialog still exists.
    const Guard alive = m_api->guard(this);
    setBusy(true);
    // Clears the message of an earlier attempt so that it does not stand beside the running one.
    showError(QString(), nullptr);
    try {
        QCoro::Task<Agent> creating =
            AgentApi::createAgent(*m_api, username, name, m_description->toPlainText().trimmed());
        Agent agent = co_await std::move(creating);
        if (!alive)
            co_return;
        // Busy stays on: the dialog is closing.
        if (Route *route = Route::of(this)) {
            // setBusy(true) barred the route from popping; that is lifted before the route is
            // closed with the new agent as its answer.
            route->setCanPop(true);
            route->close(std::move(agent));
        }
    } catch (...) {
        if (!alive)
            co_return;
        // The fields are enabled before showError() runs, because a disabled widget cannot take
        // the focus that showError() gives it.
        setBusy(false);
        const std::exception_ptr failure = std::current_exception();
        showError(failureMessageOr(failure, QStringLiteral("The agent could not be created. Try again.")),
                  refusedField(failure));
    }
}

QCoro::Task<std::optional<Agent>> NewAgentDialog::ask(QWidget *context, RuvoApi &api)
{
    // The dialog and route pointers are used only before the wait. After it just the answer is
    // passed on, so it does not matter whether the dialog still exists by then.
    auto *dialog = new NewAgentDialog(api);
    Route *route = openDialog(context, dialog, {.maxWidth = 400, .name = QStringLiteral("new-agent-route")});
    route->setInitialFocus(dialog->m_name);
    QCoro::Task<std::optional<Agent>> waiting = routeResult<Agent>(route);
    co_return co_await std::move(waiting);
}

// ---------------------------------------------------------------- section

AgentAdminSection::AgentAdminSection(RuvoApi &api, const Clock &clock, platform::Clipboard *clipboard, QWidget *parent)
    : QWidget(parent), m_api(&api), m_clock(clock), m_clipboard(clipboard)
{
    // The clock is held by reference and the clipboard as a bare pointer, so both must outlive
    // this widget. The API sits in a QPointer, which turns null when the API object is destroyed;
    // the coroutines check it before they start.
    setObjectName(QStringLiteral("agent-admin"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // Drawn before the request so that there is something to show at once; m_loading starts as
    // true, which gives the spinner.
    rebuild();
    // The first load is quiet: the spinner shows through the initial loading flag.
    detach(load(true));
}

void AgentAdminSection::reload(bool quiet) { detach(load(quiet)); }

// Reads the agent list and redraws once, whether the read worked or failed. A loud load first
// clears the error and swaps the list for a spinner, while a quiet one leaves everything in place
// until the answer arrives.
QCoro::Task<> AgentAdminSection::load(bool quiet)
{
    if (!m_api)
        co_return;
    const Guard alive = m_api->guard(this);
    if (!quiet) {
        m_loading = true;
        m_error.reset();
        rebuild();
    }
    try {
        QCoro::Task<QList<Agent>> reading = AgentApi::adminAgents(*m_api);
        QList<Agent> agents = co_await std::move(reading);
        if (!alive)
            co_return;
        QList<User> users;
        for (const Agent &a : agents)
            users << a.user();
        m_api->rememberProfileUsers(users);
        // Names are compared without regard to case. "Bot" and "bot" count as equal, and the
        // stable sort then keeps them in the order the server sent.
        std::stable_sort(agents.begin(), agents.end(),
                         [](const Agent &a, const Agent &b) { return a.name().toLower() < b.name().toLower(); });
        m_agents = std::move(agents);
        m_loading = false;
        // A quiet load did not clear the error at the start, so an old notice has to go here once
        // a read succeeds.
        m_error.reset();
    } catch (...) {
        if (!alive)
            co_return;
        // m_agents is left untouched, so after a failed reload the notice stands above the last
        // list that was read.
        m_error = failureMessageOr(std::current_exception(),
                                   QStringLiteral("Could not load agents. Check your connection and try again."));
        m_loading = false;
    }
    rebuild();
}

QCoro::Task<> AgentAdminSection::create()
{
    if (!m_api)
        co_return;
    const Guard alive = m_api->guard(this);
    QCoro::Task<std::optional<Agent>> asking = NewAgentDialog::ask(this, *m_api);
    const std::optional<Agent> agent = co_await std::move(asking);
    // No agent means the dialog ended without creating one, and then there is nothing to announce
    // or reload.
    if (!agent || !alive)
        co_return;
    if (auto *bars = scopeOf<SnackBarHost>(this))
        bars->showSnackBar(agent->name() + QStringLiteral(" was created. Create a token to connect it."));
    // The list is read again instead of inserting the new agent by hand, so its fields and its
    // place in the order come from the same path as every other row.
    reload(true);
}

// Takes the agent by value, because a reload can replace m_agents while the detail page is open.
QCoro::Task<> AgentAdminSection::open(Agent agent)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !m_api)
        co_return;
    const Guard alive(this);
    // The page builder below gets its own copies of the API pointer, the clock's address and the
    // clipboard, so it need not read this section's members when it runs.
    QPointer<RuvoApi> api = m_api;
    const Clock *clock = &m_clock;
    Route *route = nav->push([this, alive, api, clock, clipboard = m_clipboard, agent](QWidget *parent) -> QWidget * {
        if (!api)
            return nullptr;
        QWidget *page = makeAgentDetailPage(*api, *clock, clipboard, agent, nullptr);
        // The section serves as the banner's context only while it still exists; otherwise the
        // parent handed to the builder takes its place.
        QWidget *wrapped = CallWorkspaceBanner::forRoute(alive ? static_cast<QWidget *>(this) : parent, page);
        wrapped->setParent(parent);
        return wrapped;
    });
    QCoro::Task<std::any> waiting = routeAnswer(route);
    // The answer itself is ignored; the wait only marks the moment the page closes. The agent may
    // have been changed there, so the list is read again quietly.
    co_await std::move(waiting);
    if (alive)
        reload(true);
}

QWidget *AgentAdminSection::row(const Agent &agent, QWidget *parent)
{
    const bool compact = compactRows(this);
    auto *content = new QWidget(parent);
    auto *line = new QHBoxLayout(content);
    line->setContentsMargins(0, compact ? 4 : 0, 0, compact ? 4 : 0);
    line->setSpacing(10);
    auto *tile =
        new PersonTile(agent.username, agent.name(), compact ? 36 : 28, std::nullopt, nullptr, std::nullopt, content);
    setDimmed(tile, agent.suspended());
    line->addWidget(tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new AgentName(agent.name(), true, TextRole::rowTitleSeen, Token::ink, 1, content), 0,
                     Qt::AlignLeft);
    QLabel *second =
        textLabel(QStringLiteral("@") + agent.username + QStringLiteral(" · ") + agentStatusWords(agent, m_clock),
                  TextRole::meta, Token::inkMuted, content, QStringLiteral("agent-row-status"));
    // An explicit minimum of 1 replaces the width the text would ask for, so a long status can be
    // squeezed instead of forcing the whole row wider.
    second->setMinimumWidth(1);
    texts->addWidget(second);
    line->addLayout(texts, 1);
    auto *row = new AgentTapRow(content, new Chevron(parent), parent);
    row->setObjectName(QStringLiteral("agent-row:") + agent.id);
    row->setAccessibleName(agent.name());
    // The click handler keeps its own copy of the agent, so it stays valid after m_agents is
    // replaced.
    connect(row, &QAbstractButton::clicked, this, [this, agent] { detach(open(agent)); });
    return row;
}

// Draws the section from m_error, m_loading and m_agents. The error notice is separate from the
// rest: with an error and three known agents, the notice comes first and the three rows follow.
void AgentAdminSection::rebuild()
{
    QVBoxLayout *column = freshContent(this, m_column, m_content);
    auto *header = new QHBoxLayout;
    header->addWidget(agentSectionLabel(QStringLiteral("Agents"), m_content), 1);
    auto *newAgent = new QPushButton(QStringLiteral("New agent"), m_content);
    newAgent->setObjectName(QStringLiteral("agent-admin-new"));
    setButtonKind(newAgent, ButtonKind::text);
    // Off only during a loud load, since a quiet one does not set the flag.
    newAgent->setEnabled(!m_loading);
    connect(newAgent, &QPushButton::clicked, this, [this] { detach(create()); });
    header->addWidget(newAgent);
    column->addLayout(header);
    if (m_error)
        column->addWidget(new AgentNotice(
            *m_error, QStringLiteral("Try again"), [this] { reload(false); }, m_content));
    if (m_loading) {
        column->addWidget(new RuvoBusyRing(24, m_content), 0, Qt::AlignHCenter);
    } else if (!m_agents.isEmpty()) {
        QList<QWidget *> rows;
        for (const Agent &agent : std::as_const(m_agents))
            rows << row(agent, m_content);
        // The empty text below needs an empty list and no error as well, so a failed first read is
        // not presented as having no agents.
        column->addWidget(new SettingsGroup(rows, m_content));
    } else if (!m_error) {
        column->addWidget(mutedText(
            QStringLiteral(
                "No agents yet. An agent reads and posts only in the channels and direct messages you give it."),
            m_content, QStringLiteral("agent-admin-empty")));
    }
    // Emitted last, when the new content is complete, so a listener can look up its widgets.
    emit rebuilt();
}

QWidget *agentAdminSection(RuvoApi &api, const Clock &clock, platform::Clipboard *clipboard, QWidget *parent)
{
    return new AgentAdminSection(api, clock, clipboard, parent);
}

// ---------------------------------------------------------------- detail page

AgentDetailPage::AgentDetailPage(RuvoApi &api, const Clock &clock, platform::Clipboard *clipboard, Agent agent,
                                 QWidget *parent)
    : QWidget(parent), m_api(&api), m_clock(clock), m_clipboard(clipboard), m_agent(std::move(agent))
{
    // The same lifetimes hold as for the section: the clock and the clipboard must outlive the
    // page.
    setObjectName(QStringLiteral("agent-detail"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 16, 0, 24);
    // The page is drawn at once from the agent it was given. Only the activity part shows a
    // spinner, until the first refresh has ended.
    rebuild();
    detach(refresh());
}

void AgentDetailPage::refreshNow() { detach(refresh()); }

// Brings the agent and its activity up to date. Its own failures end in m_error and are not
// thrown, so callers can await it without a handler of their own.
QCoro::Task<> AgentDetailPage::refresh()
{
    if (!m_api)
        co_return;
    const Guard alive = m_api->guard(this);
    const QString id = m_agent.id;
    try {
        // The agent is picked by id out of the full list. Both requests must succeed before any
        // member changes, so if the activity read fails, the old agent and the old entries stay
        // together.
        QCoro::Task<QList<Agent>> reading = AgentApi::adminAgents(*m_api);
        const QList<Agent> agents = co_await std::move(reading);
        if (!alive)
            co_return;
        QCoro::Task<QList<AgentAuditEntry>> auditing = AgentApi::agentAudit(*m_api, id);
        QList<AgentAuditEntry> entries = co_await std::move(auditing);
        if (!alive)
            co_return;
        // An agent the server no longer lists keeps its last record.
        for (const Agent &a : agents) {
            if (a.id == id)
                m_agent = a;
        }
        m_entries = std::move(entries);
        m_loading = false;
        m_error.reset();
    } catch (...) {
        if (!alive)
            co_return;
        m_loading = false;
        m_error = failureMessageOr(std::current_exception(), QStringLiteral("Could not load this agent. Try again."));
    }
    rebuild();
}

// The shared path for changes made on this page: mark busy, act, refresh, report. The action is a
// plain function returning a task, and it lives in this coroutine's frame, so its captures stay
// valid until the work is done.
QCoro::Task<> AgentDetailPage::run(std::function<QCoro::Task<>()> action, QString doneText)
{
    if (!m_api)
        co_return;
    const Guard alive = m_api->guard(this);
    m_busy = true;
    m_error.reset();
    // This redraw disables the page's controls while m_busy is set, which keeps a second change
    // from being started meanwhile.
    rebuild();
    try {
        QCoro::Task<> acting = action();
        co_await std::move(acting);
        if (!alive)
            co_return;
        // A failed refresh does not throw, so doneText appears whenever the action itself
        // succeeded, even if the page then also shows a loading error.
        QCoro::Task<> refreshing = refresh();
        co_await std::move(refreshing);
        if (!alive)
            co_return;
        if (auto *bars = scopeOf<SnackBarHost>(this))
            bars->showSnackBar(doneText);
    } catch (...) {
        if (!alive)
            co_return;
        m_error =
            failureMessageOr(std::current_exception(), QStringLiteral("The change could not be saved. Try again."));
    }
    // refresh() redrew the page while m_busy was still set, leaving the controls disabled.
    // Clearing the flag and drawing once more is what enables them again, after a failure too.
    m_busy = false;
    rebuild();
}

QCoro::Task<> AgentDetailPage::setDms(bool on)
{
    // The action captures these copies and not the page, and the name for the message is fixed
    // before the refresh can replace m_agent.
    QPointer<RuvoApi> api = m_api;
    const QString id = m_agent.id;
    const QString name = m_agent.name();
    QCoro::Task<> running =
        run([api, id, on]() { return updateDms(api, id, on); },
            (on ? QStringLiteral("Direct messages are on for ") : QStringLiteral("Direct messages are off for ")) + name
                + QStringLiteral("."));
    co_await std::move(running);
}

QCoro::Task<> AgentDetailPage::toggleSuspend()
{
    const Guard alive(this);
    // The state is read once, before the question. The wording and the request then agree even if
    // a refresh replaces m_agent while the person decides: for a suspended agent the question says
    // Restore and suspendMember() gets false.
    const bool suspended = m_agent.suspended();
    const QString name = m_agent.name();
    QCoro::Task<bool> asking =
        suspended
            ? confirmAgentChange(
                this, QStringLiteral("Restore ") + name + QStringLiteral("?"),
                name + QStringLiteral(" can connect again with the tokens it already has, while they are still valid."),
                QStringLiteral("Restore"))
            : confirmAgentChange(
                this, QStringLiteral("Suspend ") + name + QStringLiteral("?"),
                name
                    + QStringLiteral(
                        " stops reading and posting at once, and its tokens stop working. Its messages and channels stay here. You can restore it later."),
                QStringLiteral("Suspend"));
    const bool yes = co_await std::move(asking);
    if (!yes || !alive)
        co_return;
    QPointer<RuvoApi> api = m_api;
    const QString id = m_agent.id;
    QCoro::Task<> running =
        run([api, id, suspended]() { return suspendMember(api, id, !suspended); },
            suspended ? name + QStringLiteral(" can connect again.") : name + QStringLiteral(" is suspended."));
    co_await std::move(running);
}

// The token id comes by value, because the row it was clicked in can be rebuilt while the
// confirmation is open.
QCoro::Task<> AgentDetailPage::revoke(QString tokenId)
{
    const Guard alive(this);
    QCoro::Task<bool> asking = confirmAgentChange(
        this, QStringLiteral("Revoke this token?"),
        QStringLiteral("Anything that uses it stops at once. This cannot be undone."), QStringLiteral("Revoke"));
    const bool yes = co_await std::move(asking);
    if (!yes || !alive)
        co_return;
    QPointer<RuvoApi> api = m_api;
    const QString id = m_agent.id;
    QCoro::Task<> running =
        run([api, id, tokenId]() -> QCoro::Task<> { return AgentApi::revokeAgentToken(*api, id, tokenId); },
            QStringLiteral("Token revoked."));
    co_await std::move(running);
}

QCoro::Task<> AgentDetailPage::newToken()
{
    if (!m_api)
        co_return;
    const Guard alive(this);
    QCoro::Task<bool> issuing =
        AgentTokenDialog::ask(this, *m_api, m_agent.id, m_agent.name(), clipboardWrite(m_clipboard));
    // The answer is not used: the page is refreshed whether or not a token was issued. This does
    // not go through run(), so the page is not marked busy and no message is shown here.
    co_await std::move(issuing);
    if (!alive)
        co_return;
    QCoro::Task<> refreshing = refresh();
    co_await std::move(refreshing);
}

QWidget *AgentDetailPage::tokenRow(const AgentToken &token, Timestamp now, QWidget *parent)
{
    QStringList labels;
    for (const QString &scope : token.scopes)
        labels << agentScopeWords(scope);
    // Seven scopes are listed by name with commas between them; eight or more are shortened to
    // "All scopes".
    const QString title = token.scopes.size() >= 8 ? QStringLiteral("All scopes") : labels.join(QStringLiteral(", "));
    const QString subtitle = (token.live(now) ? QStringLiteral("Expires ") : QStringLiteral("Expired "))
                             + calendarDate(token.expiresAt) + QStringLiteral(" · ")
                             + (token.lastUsedAt ? QStringLiteral("Last used ") + dateOf(token.lastUsedAt, true)
                                                 : QStringLiteral("Never used"));
    auto *revokeButton = new QPushButton(QStringLiteral("Revoke"), parent);
    revokeButton->setObjectName(QStringLiteral("agent-token-revoke:") + token.id);
    setButtonKind(revokeButton, ButtonKind::text);
    setTextColour(revokeButton, Token::danger);
    revokeButton->setEnabled(!m_busy);
    // The handler needs a copy of the id, because the token belongs to m_agent, which the next
    // refresh may replace.
    const QString id = token.id;
    connect(revokeButton, &QPushButton::clicked, this, [this, id] { detach(revoke(id)); });
    auto *row = new SettingsRow({.title = title, .subtitle = subtitle, .trailing = revokeButton}, parent);
    row->setObjectName(QStringLiteral("agent-token:") + token.id);
    return row;
}

// Everything is made inside the content, never parentless: widgets take their colours from the
// theme they are made under.
void AgentDetailPage::rebuild()
{
    QVBoxLayout *column = freshContent(this, m_column, m_content);
    column->setSpacing(12);
    // One reading of the clock serves the whole redraw, so the status line and the token rows are
    // judged against the same moment.
    const Timestamp now = m_clock.now();
    const QString name = m_agent.name();

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *tile = new PersonTile(m_agent.username, name, 48, std::nullopt, nullptr, std::nullopt, m_content);
    setDimmed(tile, m_agent.suspended());
    header->addWidget(tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new AgentName(name, true, TextRole::screenTitle, Token::ink, 1, m_content), 0, Qt::AlignLeft);
    QLabel *status =
        textLabel(QStringLiteral("@") + m_agent.username + QStringLiteral(" · ") + agentStatusWords(m_agent, now),
                  TextRole::meta, Token::inkMuted, m_content, QStringLiteral("agent-detail-status"));
    status->setMinimumWidth(1);
    texts->addWidget(status);
    header->addLayout(texts, 1);
    column->addLayout(header);

    if (!m_agent.description.trimmed().isEmpty())
        column->addWidget(mutedText(m_agent.description, m_content, QStringLiteral("agent-detail-description")));
    if (m_error)
        column->addWidget(new AgentNotice(
            *m_error, QStringLiteral("Try again"), [this] { refreshNow(); }, m_content));

    auto *dms = new QCheckBox(m_content);
    dms->setObjectName(QStringLiteral("agent-dms"));
    dms->setAccessibleName(QStringLiteral("Direct messages"));
    setSwitchLook(dms);
    dms->setChecked(m_agent.dmsEnabled);
    dms->setEnabled(!m_busy);
    // The switch shows the stored value until the refresh brings the new one.
    connect(dms, &QCheckBox::clicked, this, [this, dms](bool on) {
        // Qt has already flipped the box when clicked arrives, so it is set back with its signals
        // blocked. With a stored value of off, a click gives on as true, the box returns to off
        // and true is sent. setDms() rebuilds the page before this handler ends, and since the old
        // content goes through deleteLater(), the checkbox still exists when the blocker is
        // released.
        const QSignalBlocker block(dms);
        dms->setChecked(m_agent.dmsEnabled);
        detach(setDms(on));
    });
    column->addWidget(new SettingsGroup({new SettingsRow({.title = QStringLiteral("Direct messages"),
                                                          .subtitle = QStringLiteral("Members can message ") + name
                                                                      + QStringLiteral(" while this is on."),
                                                          .trailing = dms},
                                                         m_content)},
                                        m_content));

    column->addWidget(agentSectionLabel(QStringLiteral("Channels"), m_content));
    if (!m_agent.channels.isEmpty()) {
        QList<QWidget *> rows;
        for (const AgentChannel &c : std::as_const(m_agent.channels)) {
            QLabel *mode = textLabel(agentModeWords(c.mode), TextRole::meta, Token::inkMuted, m_content);
            auto *row = new SettingsRow({.title = QStringLiteral("#") + c.name, .trailing = mode}, m_content);
            row->setObjectName(QStringLiteral("agent-channel:") + c.id);
            rows << row;
        }
        column->addWidget(new SettingsGroup(rows, m_content));
    } else {
        column->addWidget(
            mutedText(QStringLiteral("Not in any channel yet."), m_content, QStringLiteral("agent-no-channels")));
    }
    // Covers channels that cannot be listed by name, giving "1 private channel you are not in" or
    // "3 private channels you are not in"; at zero the line is left out.
    if (m_agent.otherPrivateChannels > 0) {
        const qint64 n = m_agent.otherPrivateChannels;
        column->addWidget(mutedText(QString::number(n) + QStringLiteral(" private ")
                                        + (n == 1 ? QStringLiteral("channel") : QStringLiteral("channels"))
                                        + QStringLiteral(" you are not in"),
                                    m_content, QStringLiteral("agent-private-channels")));
    }

    column->addWidget(agentSectionLabel(QStringLiteral("Tokens"), m_content));
    QList<QWidget *> tokenRows;
    // Only revoked tokens are left out. An expired one that was not revoked keeps its row, with
    // "Expired" before its date and its own Revoke button.
    for (const AgentToken &t : std::as_const(m_agent.tokens)) {
        if (!t.revoked())
            tokenRows << tokenRow(t, now, m_content);
    }
    if (!tokenRows.isEmpty())
        column->addWidget(new SettingsGroup(tokenRows, m_content));
    else
        column->addWidget(mutedText(QStringLiteral("No active token. Create one to let it connect."), m_content,
                                    QStringLiteral("agent-no-token")));
    auto *tokenLine = new QHBoxLayout;
    tokenLine->setSpacing(12);
    auto *newTokenButton = new QPushButton(QStringLiteral("New token"), m_content);
    newTokenButton->setObjectName(QStringLiteral("agent-new-token"));
    setButtonKind(newTokenButton, ButtonKind::outlined);
    // Counts the rows shown, so one live and one expired token already fill both places until one
    // of them is revoked.
    const bool full = tokenRows.size() >= 2;
    newTokenButton->setEnabled(!m_busy && !full);
    connect(newTokenButton, &QPushButton::clicked, this, [this] { detach(newToken()); });
    tokenLine->addWidget(newTokenButton, 0, Qt::AlignVCenter);
    if (full)
        tokenLine->addWidget(mutedText(QStringLiteral("An agent holds two tokens at most. Revoke one to add another."),
                                       m_content, QStringLiteral("agent-token-note")),
                             1);
    else
        tokenLine->addStretch(1);
    column->addLayout(tokenLine);

    column->addWidget(agentSectionLabel(QStringLiteral("Recent activity"), m_content));
    if (m_loading) {
        column->addWidget(new RuvoBusyRing(24, m_content), 0, Qt::AlignHCenter);
    } else if (m_entries.isEmpty()) {
        column->addWidget(mutedText(QStringLiteral("Nothing yet."), m_content, QStringLiteral("agent-no-activity")));
    } else {
        QList<QWidget *> rows;
        // At most the first 20 entries are shown, in the order they were received; mid() simply
        // returns all of them when there are fewer.
        for (const AgentAuditEntry &e : m_entries.mid(0, 20)) {
            QLabel *when = textLabel(dateOf(e.at, true), TextRole::meta, Token::inkMuted, m_content);
            auto *row = new SettingsRow({.title = agentActivityWords(e), .trailing = when}, m_content);
            row->setObjectName(QStringLiteral("agent-activity"));
            rows << row;
        }
        column->addWidget(new SettingsGroup(rows, m_content));
    }

    // The caption is set at each redraw, while the click goes to toggleSuspend(), which reads the
    // state again for itself.
    auto *suspend =
        new QPushButton(m_agent.suspended() ? QStringLiteral("Restore") : QStringLiteral("Suspend"), m_content);
    suspend->setObjectName(QStringLiteral("agent-suspend"));
    setButtonKind(suspend, ButtonKind::outlined);
    suspend->setEnabled(!m_busy);
    connect(suspend, &QPushButton::clicked, this, [this] { detach(toggleSuspend()); });
    column->addSpacing(8);
    column->addWidget(suspend, 0, Qt::AlignLeft);
    // Takes up the spare height, so the content stays at the top of a tall window.
    column->addStretch(1);
    emit rebuilt();
}

QWidget *makeAgentDetailPage(RuvoApi &api, const Clock &clock, platform::Clipboard *clipboard, const Agent &agent,
                             QWidget *parent)
{
    auto *detail = new AgentDetailPage(api, clock, clipboard, agent);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("agent-detail-scroll"));
    // Tab goes to the controls it holds, and it follows the one focused: as a stop of its own it
    // drew a ring round the whole page.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, so long texts wrap instead of running off
    // to the side.
    scroll->setWidgetResizable(true);
    scroll->setWidget(new PageColumn(detail, PageColumn::kDefaultMaxWidth));
    auto *page = new RuvoPage({.title = agent.name(), .body = scroll}, parent);
    page->setObjectName(QStringLiteral("agent-detail-page"));
    // The navigator is looked up when Back is pressed and not now, because the page may still be
    // without a parent here, as it is when open() builds it.
    page->setOnBack([page] {
        if (Navigator *nav = Navigator::of(page))
            nav->maybePop();
    });
    return page;
}

} // namespace ruvo

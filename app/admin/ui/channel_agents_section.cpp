/*
 * Shows which agents read a channel and lets a user who may manage them add, change or remove one.
 * load() asks whether agents are enabled and fetch() reads the list; both leave their result in
 * the members and call rebuild(), which makes the widgets anew from that state. Changes start in
 * add() or choose(), pass a confirmation where one is due, and go through run(), which marks the
 * agent busy, performs the change and fetches again. The dialogs are coroutines that answer with a
 * value, and an empty or false answer ends the change before anything is sent.
 */
#include "admin/ui/channel_agents_section.h"

#include "base/api_failure.h"
#include "admin/agent_api.h"
#include "admin/ui/agent_choice_rows.h"
#include "kit/ui/agent_tag.h"
#include "base/api_exception.h"
#include "base/async.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/scope.h"
#include "kit/ui/settings_rows.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "server/api.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// These strings are the mode values given to the API and compared with ChannelAgent::mode. They
// also serve as the values of the menu items, next to "remove".
const QString kMentions = QStringLiteral("mentions");
const QString kAll = QStringLiteral("all");

// The avatar and the name over the second line, as every agent row shows them.
QWidget *agentIdentity(const User &agent, const QString &second, QWidget *parent, PersonTile **tileOut = nullptr)
{
    auto *box = new QWidget(parent);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto *tile = new PersonTile(agent.username(), agent.displayName(), 28, std::nullopt, nullptr, std::nullopt, box);
    line->addWidget(tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new AgentName(agentNameOf(agent), true, TextRole::rowTitleSeen, Token::ink, 1, box), 0,
                     Qt::AlignLeft);
    QLabel *sub = textLabel(second, TextRole::meta, Token::inkMuted, box, QStringLiteral("agent-second-line"));
    // An explicit minimum of 1 overrides the label's own, which would otherwise keep the row at
    // least as wide as this text.
    sub->setMinimumWidth(1);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    if (tileOut)
        *tileOut = tile;
    return box;
}

} // namespace

// ---------------------------------------------------------------- confirmation

QCoro::Task<bool> confirmAgentChange(QWidget *context, QString title, QString text, QString label, bool danger)
{
    auto *panel = new DialogPanel(title);
    panel->setObjectName(QStringLiteral("agent-confirm"));
    panel->setText(text);
    panel->addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("agent-confirm-cancel"));
    QPushButton *yes = panel->addAction(label, true, danger ? ActionLook::danger : ActionLook::filled,
                                        QStringLiteral("agent-confirm-yes"));
    Route *route = openDialog(context, panel, {.maxWidth = 440, .name = QStringLiteral("agent-confirm-route")});
    route->setInitialFocus(yes);
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(route);
    const std::optional<bool> answer = co_await std::move(asking);
    // Cancel answers false, and a route closed without an answer counts as false too, so only the
    // confirming button lets a change go ahead.
    co_return answer.value_or(false);
}

// ---------------------------------------------------------------- picker

AgentPickerDialog::AgentPickerDialog(QString channelName, QList<User> available, QWidget *parent)
    : DialogPanel(QStringLiteral("Add an agent to #") + channelName, parent), m_state(std::make_shared<State>())
{
    m_state->available = std::move(available);
    setObjectName(QStringLiteral("agent-picker"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QList<QWidget *> agentRows;
    for (const User &agent : std::as_const(m_state->available)) {
        auto *row = new AgentChoiceRow(agentIdentity(agent, QStringLiteral("@") + agent.username(), nullptr));
        // sync() reads the id back out of this object name, so the prefix must keep exactly one
        // colon, the one before the id.
        row->setObjectName(QStringLiteral("agent-pick:") + agent.id());
        row->setAccessibleName(agentNameOf(agent));
        const QString id = agent.id();
        // The click only records the id; sync() then sets all the rows, which is what unpicks the
        // one chosen before.
        connect(row, &QAbstractButton::clicked, this, [this, id] {
            m_state->pickedId = id;
            sync();
        });
        m_agentRows << row;
        agentRows << row;
    }
    column->addWidget(new SettingsGroup(agentRows, body));
    column->addSpacing(8);
    column->addWidget(agentSectionLabel(QStringLiteral("What it reads"), body));

    // Makes one of the two mode rows. As with the agents, a click stores the value and leaves the
    // marks to sync().
    auto modeRow = [this](const QString &mode, const QString &label, const QString &line) {
        auto *texts = new QWidget;
        auto *v = new QVBoxLayout(texts);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        v->addWidget(textLabel(label, TextRole::rowTitleSeen, Token::ink, texts));
        QLabel *second = textLabel(line, TextRole::meta, Token::inkMuted, texts);
        second->setWordWrap(true);
        v->addWidget(second);
        auto *row = new AgentChoiceRow(texts);
        row->setObjectName(QStringLiteral("agent-mode:") + mode);
        row->setAccessibleName(label);
        connect(row, &QAbstractButton::clicked, this, [this, mode] {
            m_state->mode = mode;
            sync();
        });
        return row;
    };
    m_mentions = modeRow(kMentions, QStringLiteral("Mentions only"),
                         QStringLiteral("Messages that mention it, and threads it has joined."));
    m_all = modeRow(kAll, QStringLiteral("All messages"), QStringLiteral("Every message in this channel."));
    column->addWidget(new SettingsGroup({m_mentions, m_all}, body));
    setBody(body);

    // Cancel carries an empty value, which ask() tells apart from the state that the add button
    // carries.
    addAction(QStringLiteral("Cancel"), std::any(), ActionLook::text, QStringLiteral("agent-picker-cancel"));
    // The answer is read from the shared state when the route closes with it.
    m_add = addAction(QStringLiteral("Add agent"), m_state, ActionLook::filled, QStringLiteral("agent-picker-add"));
    // Comes last because sync() uses both mode rows and the add button, which must exist by then.
    sync();
}

std::optional<User> AgentPickerDialog::State::picked() const
{
    // Gives nothing when no agent has the picked id, which keeps the add button disabled and makes
    // ask() answer with nothing.
    for (const User &agent : available) {
        if (agent.id() == pickedId)
            return agent;
    }
    return std::nullopt;
}

std::optional<User> AgentPickerDialog::picked() const { return m_state->picked(); }

void AgentPickerDialog::sync()
{
    for (AgentChoiceRow *row : std::as_const(m_agentRows))
        row->setPicked(row->objectName().section(u':', 1) == m_state->pickedId);
    // Any mode other than "all" shows as mentions, so exactly one of the two rows is picked at a
    // time.
    m_mentions->setPicked(m_state->mode != kAll);
    m_all->setPicked(m_state->mode == kAll);
    m_add->setEnabled(picked().has_value());
}

QCoro::Task<std::optional<AgentPick>> AgentPickerDialog::ask(QWidget *context, QString channelName,
                                                             QList<User> available)
{
    auto *picker = new AgentPickerDialog(std::move(channelName), std::move(available));
    // Copied before the wait: the picker may be deleted along with its route, and its members must
    // not be read after that.
    std::shared_ptr<State> state = picker->m_state;
    Route *route = openDialog(
        context, picker, {.maxWidth = 400, .maxHeightFraction = 0.9, .name = QStringLiteral("agent-picker-route")});
    // With no agents to offer there is no first row, and the initial focus is left to the route.
    if (!picker->m_agentRows.isEmpty())
        route->setInitialFocus(picker->m_agentRows.first());
    QCoro::Task<std::any> waiting = routeAnswer(route);
    const std::any answer = co_await std::move(waiting);
    // Only the add button answers with a shared State. Cancel or a plain close leaves the value
    // empty, and the type is checked so that no other answer passes for a choice.
    if (!answer.has_value() || answer.type() != typeid(std::shared_ptr<State>))
        co_return std::nullopt;
    const std::optional<User> agent = state->picked();
    if (!agent)
        co_return std::nullopt;
    co_return AgentPick{*agent, state->mode};
}

// ---------------------------------------------------------------- section

ChannelAgentsSection::ChannelAgentsSection(RuvoApi &api, QString channelId, QString channelName, QWidget *parent)
    : QWidget(parent), m_api(&api), m_channelId(std::move(channelId)), m_channelName(std::move(channelName))
{
    setObjectName(QStringLiteral("channel-agents"));
    // The column must be in place before rebuild(), which puts the content into it. load() is
    // started last, and runs on by itself after the constructor has returned.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    rebuild();
    detach(load());
}

// Gives an empty guard when the API object is gone. fetch() tests the guard before it dereferences
// m_api.
Guard ChannelAgentsSection::guard() const { return m_api ? m_api->guard(this) : Guard(); }

QCoro::Task<> ChannelAgentsSection::load()
{
    const Guard alive = guard();
    QCoro::Task<bool> checking = m_api->agentsEnabled();
    const bool on = co_await std::move(checking);
    if (!alive)
        co_return;
    // With agents turned off the list is never requested, and rebuild() hides the section.
    if (!on) {
        m_enabled = false;
        m_loading = false;
        rebuild();
        co_return;
    }
    QCoro::Task<> fetching = fetch();
    co_await std::move(fetching);
}

QCoro::Task<> ChannelAgentsSection::fetch()
{
    const Guard alive = guard();
    // Tested before the request as well as after, because fetch() is also started from the "Try
    // again" button, long after the section was made.
    if (!alive)
        co_return;
    try {
        QCoro::Task<ChannelAgents> reading = AgentApi::channelAgents(*m_api, m_channelId);
        ChannelAgents answer = co_await std::move(reading);
        if (!alive)
            co_return;
        m_enabled = true;
        m_agents = std::move(answer);
        // A good answer clears an earlier error, so the notice disappears at the next rebuild.
        m_error.reset();
        m_loading = false;
    } catch (...) {
        if (!alive)
            co_return;
        m_enabled = true;
        // m_agents is left alone, so after a failed reload the last list stays on screen under the
        // notice. If the first load fails there is no list, and the notice stands by itself.
        m_error = failureMessageOr(std::current_exception(), QStringLiteral("Could not load agents. Try again."));
        m_loading = false;
    }
    rebuild();
}

// Carries out one change for choose() and add(). action is held in this coroutine's frame, so what
// it captured lives until the change is done.
QCoro::Task<> ChannelAgentsSection::run(QString agentId, std::function<QCoro::Task<>()> action, QString doneText)
{
    const Guard alive = guard();
    // Set before the rebuild, which dims this agent's avatar and disables the add button and every
    // options button. That keeps a second change from starting while this one runs.
    m_busy = agentId;
    m_error.reset();
    rebuild();
    try {
        QCoro::Task<> acting = action();
        co_await std::move(acting);
        if (!alive)
            co_return;
        // The new state is read from the server and not worked out here. fetch() puts its own
        // failure into m_error and does not throw it, so doneText still appears after a failed
        // reload: the change itself went through.
        QCoro::Task<> fetching = fetch();
        co_await std::move(fetching);
        if (!alive)
            co_return;
        if (auto *bars = scopeOf<SnackBarHost>(this))
            bars->showSnackBar(doneText);
    } catch (...) {
        if (!alive)
            co_return;
        // The list is left as it was before the change, since the server did not confirm a new
        // one.
        m_error =
            failureMessageOr(std::current_exception(), QStringLiteral("The change could not be saved. Try again."));
    }
    // Both outcomes come through here. The rebuild inside fetch() ran while m_busy was still set,
    // so another is needed to enable the buttons again.
    m_busy.clear();
    rebuild();
}

// Shared by choose() and add(), so giving an agent the whole channel is confirmed in the same
// words on both ways.
QCoro::Task<bool> ChannelAgentsSection::confirmAll(QString name)
{
    QCoro::Task<bool> asking = confirmAgentChange(
        this, QStringLiteral("Let ") + name + QStringLiteral(" read every message?"),
        QStringLiteral("Every message in #") + m_channelName + QStringLiteral(" will go to ") + name
            + QStringLiteral(", not only the ones that mention it. Do this only when it needs the whole channel."),
        QStringLiteral("Give all messages"));
    co_return co_await std::move(asking);
}

QCoro::Task<> ChannelAgentsSection::choose(ChannelAgent agent, QString value)
{
    const Guard alive = guard();
    // What is needed later is copied before the first wait, and the actions below capture these
    // copies and not the section.
    const QString name = agentNameOf(agent.user);
    const QString channel = m_channelName;
    const QString channelId = m_channelId;
    const QString agentId = agent.user.id();
    QPointer<RuvoApi> api = m_api;
    // "remove" is a menu value, not a mode, so it is handled before the comparison with the
    // agent's current mode.
    if (value == QLatin1String("remove")) {
        QCoro::Task<bool> asking = confirmAgentChange(
            this, QStringLiteral("Remove ") + name + QStringLiteral(" from #") + channel + QStringLiteral("?"),
            name + QStringLiteral(" stops reading this channel at once. Messages it has already posted stay here."),
            QStringLiteral("Remove"), true);
        const bool yes = co_await std::move(asking);
        if (!yes || !alive)
            co_return;
        QCoro::Task<> running = run(
            agentId,
            [api, channelId, agentId]() -> QCoro::Task<> {
                return AgentApi::removeChannelAgent(*api, channelId, agentId);
            },
            name + QStringLiteral(" was removed from #") + channel + QStringLiteral("."));
        co_await std::move(running);
        co_return;
    }
    // Choosing the mode the agent already has sends nothing.
    if (value == agent.mode)
        co_return;
    // Only widening asks first: going from "mentions" to "all" needs a yes, while going from "all"
    // to "mentions" is sent straight away.
    if (value == kAll) {
        QCoro::Task<bool> asking = confirmAll(name);
        const bool yes = co_await std::move(asking);
        if (!yes || !alive)
            co_return;
    }
    const QString done =
        value == kAll ? name + QStringLiteral(" reads every message in #") + channel + QStringLiteral(".")
                      : name + QStringLiteral(" reads messages that mention it in #") + channel + QStringLiteral(".");
    QCoro::Task<> running = run(
        agentId,
        [api, channelId, agentId, value]() -> QCoro::Task<> {
            return AgentApi::setChannelAgentMode(*api, channelId, agentId, value);
        },
        done);
    co_await std::move(running);
}

QCoro::Task<> ChannelAgentsSection::add()
{
    const Guard alive = guard();
    // Without a loaded list there is nothing to offer. The picker gets its own copy of the
    // available agents, so a reload does not change it while it is open.
    if (!m_agents)
        co_return;
    QCoro::Task<std::optional<AgentPick>> picking = AgentPickerDialog::ask(this, m_channelName, m_agents->available);
    const std::optional<AgentPick> pick = co_await std::move(picking);
    if (!pick || !alive)
        co_return;
    const QString name = agentNameOf(pick->agent);
    // Picking "All messages" asks once more after the picker has closed. A no there drops the
    // whole addition, and does not fall back to mentions.
    if (pick->mode == kAll) {
        QCoro::Task<bool> asking = confirmAll(name);
        const bool yes = co_await std::move(asking);
        if (!yes || !alive)
            co_return;
    }
    QPointer<RuvoApi> api = m_api;
    const QString channelId = m_channelId;
    const QString agentId = pick->agent.id();
    const QString mode = pick->mode;
    QCoro::Task<> running = run(
        agentId,
        [api, channelId, agentId, mode]() -> QCoro::Task<> {
            // Adding has no call of its own: setting a mode for an agent that is not yet in the
            // channel puts it there.
            return AgentApi::setChannelAgentMode(*api, channelId, agentId, mode);
        },
        name + QStringLiteral(" was added to #") + m_channelName + QStringLiteral("."));
    co_await std::move(running);
}

QWidget *ChannelAgentsSection::row(const ChannelAgent &agent, bool canManage, QWidget *parent)
{
    const QString name = agentNameOf(agent.user);
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("channel-agent:") + agent.user.id());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 8, 8);
    line->setSpacing(8);
    PersonTile *tile = nullptr;
    line->addWidget(
        agentIdentity(agent.user,
                      QStringLiteral("@") + agent.user.username() + QStringLiteral(" · ") + agentModeWords(agent.mode),
                      row, &tile),
        1);
    // Only the agent being changed is dimmed, although the options buttons of all the rows are
    // disabled below.
    setDimmed(tile, m_busy == agent.user.id());
    if (canManage) {
        // The button gets an empty callback, and its work is connected further down, where the
        // handler can capture the button itself as the anchor for the menu.
        auto *more = new RuvoHeaderButton(
            QStringLiteral("Options for ") + name, [] {}, glyphIconPaint(RuvoGlyph::more), row);
        more->setObjectName(QStringLiteral("channel-agent-more:") + agent.user.id());
        more->setEnabled(m_busy.isEmpty());
        line->addWidget(more, 0, Qt::AlignVCenter);
        // The agent is captured by value, because m_agents can be replaced by a reload while the
        // menu is open.
        connect(more, &QToolButton::clicked, this, [this, more, agent] {
            auto *menu = new PopupMenu;
            menu->setObjectName(QStringLiteral("channel-agent-menu"));
            // The item for the current mode is disabled, so each enabled item stands for a real
            // change.
            menu->addItem(QStringLiteral("Mentions only"), kMentions,
                          {.name = QStringLiteral("agent-menu-mentions"), .enabled = agent.mode != kMentions});
            menu->addItem(QStringLiteral("All messages"), kAll,
                          {.name = QStringLiteral("agent-menu-all"), .enabled = agent.mode != kAll});
            menu->addDivider();
            menu->addItem(QStringLiteral("Remove from channel"), QStringLiteral("remove"),
                          {.danger = true, .name = QStringLiteral("agent-menu-remove")});
            if (!menu->openBelow(more))
                return;
            // The guard goes along with the handler because the choice comes later, when the
            // section may no longer be there.
            onMenuChoice(menu, guard(), [this, agent](const QString &value) { detach(choose(agent, value)); });
        });
    }
    return row;
}

void ChannelAgentsSection::rebuild()
{
    if (m_content) {
        // Hidden at once so that the old and the new content never show together, but deleted
        // later: a rebuild can be reached from a button inside this content, such as "Try again",
        // whose click may still be in progress.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    const bool canManage = m_agents && m_agents->canManage;
    const bool hasAgents = m_agents && !m_agents->agents.isEmpty();
    // Nothing while loading, without the feature, or with nothing this user may see or do.
    if (m_loading || !m_enabled || (m_agents && !hasAgents && !canManage) || (!m_agents && !m_error)) {
        setVisible(false);
        // Sent on this path too, so a listener hears of the section going away as well as of new
        // content.
        emit rebuilt();
        return;
    }
    setVisible(true);
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(agentSectionLabel(QStringLiteral("Agents"), m_content), 1);
    // Offered only when the user may manage and at least one agent is left to add.
    if (canManage && !m_agents->available.isEmpty()) {
        auto *addButton = new QPushButton(QStringLiteral("Add agent"), m_content);
        addButton->setObjectName(QStringLiteral("channel-agents-add"));
        setButtonKind(addButton, ButtonKind::text);
        addButton->setEnabled(m_busy.isEmpty());
        connect(addButton, &QPushButton::clicked, this, [this] { detach(add()); });
        header->addWidget(addButton);
    }
    column->addLayout(header);
    // The notice and the list can appear together. "Try again" fetches the list; it does not
    // repeat a change that failed.
    if (m_error)
        column->addWidget(new AgentNotice(
            *m_error, QStringLiteral("Try again"), [this] { detach(fetch()); }, m_content));
    if (m_agents) {
        if (hasAgents) {
            QList<QWidget *> rows;
            for (const ChannelAgent &agent : m_agents->agents)
                rows << row(agent, canManage, m_content);
            column->addWidget(new SettingsGroup(rows, m_content));
        } else {
            // Reached only by a user who can manage, as the test above has hidden the empty
            // section from others. The words depend on whether there is anyone to add.
            QLabel *empty =
                textLabel(m_agents->available.isEmpty() ? QStringLiteral("No agents are available to add.")
                                                        : QStringLiteral("No agents in this channel yet."),
                          TextRole::preview, Token::inkMuted, m_content, QStringLiteral("channel-agents-empty"));
            empty->setWordWrap(true);
            column->addWidget(empty);
        }
    }
    m_column->addWidget(m_content);
    // Shown now, not on the layout's later turn, so what is read back is what is on screen.
    m_content->show();
    emit rebuilt();
}

QWidget *channelAgentsSection(RuvoApi &api, const QString &channelId, const QString &channelName, QWidget *parent)
{
    // The section starts loading in its constructor, so the caller only has to place it. With a
    // parent given, Qt deletes it along with that parent.
    return new ChannelAgentsSection(api, channelId, channelName, parent);
}

} // namespace ruvo

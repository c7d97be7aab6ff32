/*
 * Keeps the account's call records, rings for calls that may be answered, and carries one call at
 * a time from prompt or start to its leave. Records enter through receiveCall; applyCall drops
 * stale ones and queues ringing ids, which drainIncoming prompts one by one. An accepted prompt
 * runs through respondToCall and respond to openCall, which creates the session. The queue moves
 * only with no active call, open call page or answer in progress, so it is started again after
 * each of these ends. m_left remembers leaves the workspace has not confirmed, and syncCalls
 * resends them.
 */
#include "shell/shell_calls.h"

#include "base/api_exception.h"
#include "base/async.h"
#include "base/guard.h"
#include "calls/call_problem.h"
#include "calls/call_records.h"
#include "calls/call_session.h"
#include "meetings/meeting_store.h"
#include "notify/ruvo_notify_native.h"
#include "server/api.h"
#include "server/meeting.h"
#include "shell/home_shell_state.h"

#include <QPointer>

namespace ruvo {

namespace {

// A missing or non-boolean is_dm reads as a channel call.
bool isDmCall(const json::Object &call)
{
    const json::Value *dm = call.if_contains("is_dm");
    return dm && dm->is_bool() && dm->get_bool();
}

// The call as the user's own entry would read with that state.
json::Object withOwnState(json::Object call, const QString &userId, const char *state)
{
    // Works on its own copy, so the stored record is untouched. Only the first entry of the user
    // is changed, and a call without a participant list comes back as it was.
    json::Value *list = call.if_contains("participants");
    if (!list || !list->is_array())
        return call;
    for (json::Value &entry : list->as_array()) {
        if (entry.is_object() && json::textIf(entry.get_object(), "user_id") == userId) {
            entry.as_object()["state"] = state;
            break;
        }
    }
    return call;
}

} // namespace

ShellCalls::ShellCalls(HomeShellState &shell) : QObject(&shell), m_shell(shell) {}

ShellCalls::~ShellCalls() = default;

// Recording calls needs only mounted(); prompting, answering and opening a call need live().
bool ShellCalls::mounted() const { return !m_disposed && m_shell.isMounted(); }
bool ShellCalls::live() const { return !m_disposed && m_shell.isLive(); }

bool ShellCalls::hasActiveSession() const { return bool(m_shell.activeCall()); }

void ShellCalls::notice(const QString &text) { m_shell.notice(text); }

// Callers copy m_states, change the copy and hand it over, so listeners see one complete change. A
// pointer obtained earlier from m_states.find must not be used after this.
void ShellCalls::setStates(CallStates states)
{
    m_states = std::move(states);
    emit statesChanged();
}

// ---- the ring rules ----

std::optional<QString> ShellCalls::participantState(const json::Object &call) const
{
    const std::optional<QString> me = m_shell.api()->meId();
    if (!me)
        return std::nullopt;
    return callStateOf(call, *me);
}

bool ShellCalls::canAnswerCall(const json::Object &call) const
{
    const std::optional<QString> me = m_shell.api()->meId();
    return me && callRingsFor(call, *me, m_shell.m_context.services.clock->now());
}

// Unknown quiet hours count as not ringing, and they are asked for only once ready. canAnswerCall
// leaves quiet hours out, which lets respond accept a deliberate answer during them.
bool ShellCalls::shouldRing(const json::Object &call) const
{
    return m_shell.quietHoursReady() && !m_shell.quietHours().isQuietAt(m_shell.m_context.services.clock->now())
           && canAnswerCall(call);
}

// ---- receiving ----

void ShellCalls::receiveCall(const json::Object &call, bool allowPrompt)
{
    const std::optional<QString> id = callId(call);
    // This device left: the workspace may list the user until its leave arrives, but the user is
    // not shown in the call again.
    const std::optional<QString> me = m_shell.api() ? m_shell.api()->meId() : std::nullopt;
    // The rewritten state has consequences in applyCall: as "left", a direct-message call is
    // forgotten, while a channel call stays on record and a session still running for it is ended.
    if (id && me && m_left.contains(*id) && participantState(call) == QLatin1String("joined")) {
        applyCall(withOwnState(call, *me, "left"), allowPrompt);
        return;
    }
    applyCall(call, allowPrompt);
}

void ShellCalls::applyCall(const json::Object &call, bool allowPrompt)
{
    if (!mounted())
        return;
    const std::optional<QString> id = callId(call);
    // Ids in m_ended are refused, so a late event cannot bring an ended call back.
    if (!id || !callChannelId(call) || m_ended.contains(*id))
        return;
    // Events and loaded lists can arrive out of order; callReplaces decides whether the incoming
    // record may take the place of the held one.
    if (const json::Object *held = m_states.find(*id); held && !callReplaces(call, *held))
        return;
    // Counts accepted records only. syncCalls compares the value before and after loading to
    // notice that something newer came in.
    ++m_generation;
    const std::optional<QString> state = participantState(call);
    const bool dm = isDmCall(call);
    const bool ended = isEndedCall(call);
    // The user's own declined, left or missed state finishes a direct-message call for them,
    // whereas a channel call goes on and keeps its record. Only a call that has really ended is
    // forgotten permanently; the others may be recorded again under the same id.
    if (ended
        || (dm
            && (state == QLatin1String("declined") || state == QLatin1String("left")
                || state == QLatin1String("missed")))) {
        if (dm && state == QLatin1String("missed"))
            ruvo::detach(ruvoShowMissedCall(call));
        forgetCall(*id, ended);
        return;
    }
    if (state == QLatin1String("left"))
        closeActiveCall(*id);
    CallStates next = m_states;
    next.insert(*id, call);
    setStates(std::move(next));

    // Neither queued nor dismissed while quiet hours are unknown. The record is already stored, so
    // receiveRecordedCalls can put it through the ring rules later.
    if (!m_shell.quietHoursReady() && canAnswerCall(call))
        return; // rings once quiet hours are known
    // An update that stops the ringing, such as an answer given elsewhere, also takes back the
    // queue entry, the toast and the open prompt.
    if (!shouldRing(call)) {
        dismissIncoming(*id);
        return;
    }
    // One ring per call: an id that was prompted, is queued or is active is not announced again.
    // With allowPrompt false the record is updated without ringing.
    if (!allowPrompt || m_prompted.contains(*id) || m_queue.contains(*id) || m_activeCallId == *id)
        return;
    m_queue.append(*id);
    if (NotifyNative *notify = m_shell.m_context.notify) {
        const bool waiting = m_activeCallId.has_value() || hasActiveSession();
        ruvo::detach(notify->showIncomingCall(call, m_shell.api()->meId(), m_shell.api()->origin(), waiting));
    }
    ruvo::detach(drainIncoming());
}

void ShellCalls::receiveRecordedCalls()
{
    // Iterates over a copy because receiveCall may replace m_states during the loop.
    const CallStates recorded = m_states;
    for (const auto &[id, call] : recorded)
        receiveCall(call);
}

// ---- the prompt loop ----

QCoro::Task<> ShellCalls::drainIncoming()
{
    // m_draining keeps a single loop running. Another caller can simply return, since the running
    // loop takes new ids from the same queue.
    if (!live() || m_draining || m_callPageShown || m_activeCallId || !m_answering.isEmpty()
        || !m_screen.promptIncoming)
        co_return;
    m_draining = true;
    const Guard alive(this);
    // The exception is held until m_draining has been cleared; otherwise one failed prompt would
    // keep later calls from being prompted.
    std::exception_ptr failure;
    try {
        auto runDrainTask = runDrain();
        co_await std::move(runDrainTask);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive)
        m_draining = false;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ShellCalls::runDrain()
{
    const Guard alive(this);
    // Tested again on each round, because the call just handled may have become active. The loop
    // then stops with the remaining ids still queued.
    while (live() && !m_activeCallId && !m_callPageShown && m_answering.isEmpty() && !m_queue.isEmpty()) {
        const QString id = m_queue.takeFirst();
        const json::Object *recorded = m_states.find(id);
        // The call may have ended, been answered or run into quiet hours while it waited in the
        // queue, so the ring rules are applied again here.
        if (!recorded || !m_shell.quietHoursReady()
            || m_shell.quietHours().isQuietAt(m_shell.m_context.services.clock->now()) || !canAnswerCall(*recorded)
            || m_prompted.contains(id))
            continue;
        // Marked before the prompt is awaited, so an update arriving while the dialog is open does
        // not queue the same call again.
        m_prompted.insert(id);
        m_incomingDialogCallId = id;
        // A copy, because m_states may be replaced while the dialog is open and the pointer would
        // then dangle.
        const json::Object call = *recorded;
        QCoro::Task<std::optional<bool>> prompting = m_screen.promptIncoming(call);
        const std::optional<bool> result = co_await std::move(prompting);
        if (!alive)
            co_return;
        m_incomingDialogCallId.reset();
        if (NotifyNative *notify = m_shell.m_context.notify) {
            QCoro::Task<> dismissing = notify->dismissCall(id);
            co_await std::move(dismissing);
            if (!alive)
                co_return;
        }
        if (!live())
            co_return;
        // True answers and false declines. No value means the prompt closed without a choice:
        // nothing is sent and the record stays.
        if (result) {
            QCoro::Task<> responding = respondToCall(id, *result);
            co_await std::move(responding);
            if (!alive)
                co_return;
        }
    }
}

// ---- answering and declining ----

QCoro::Task<> ShellCalls::respondToCall(QString callId, bool answer)
{
    // Only answering is refused. With call A active, answering B gives the notice, while declining
    // B goes ahead.
    if (answer && (m_starting || (m_activeCallId && *m_activeCallId != callId))) {
        notice(kLeaveCurrentCall);
        co_return;
    }
    if (m_answering.contains(callId) || m_activeCallId == callId)
        co_return;
    // While an id is in this set, no prompt is shown and startCall refuses to begin. The set also
    // stops a second press on the same call.
    m_answering.insert(callId);
    const Guard alive(this);
    auto respondTask = respond(callId, answer);
    co_await std::move(respondTask);
    if (!alive)
        co_return;
    // respond returns only after the call page opened by openCall has closed. If the call is not
    // active by then, because the answer failed or the call is already over, its ongoing-call
    // notification is ended.
    if (answer && m_activeCallId != callId)
        ruvo::detach(ruvoEndOngoingCall(callId));
    // Has to come before drainIncoming, which returns at once while any answer is pending.
    m_answering.remove(callId);
    if (live())
        ruvo::detach(drainIncoming());
}

QCoro::Task<> ShellCalls::respond(QString callId, bool answer)
{
    const RuvoApiPtr api = m_shell.api();
    const Guard alive(this);
    std::exception_ptr failure;
    try {
        // The list is loaded afresh because the call may have ended or been answered elsewhere
        // between the ring and the press.
        QCoro::Task<QList<json::Object>> loading = api->calls();
        const QList<json::Object> calls = co_await std::move(loading);
        if (!alive || !live())
            co_return;
        std::optional<json::Object> loaded;
        for (const json::Object &c : calls) {
            if (ruvo::callId(c) == callId) {
                loaded = c;
                break;
            }
        }
        if (loaded && canAnswerCall(*loaded)) {
            if (answer) {
                // Checked again after the load, during which another call may have become active.
                if (m_activeCallId) {
                    notice(kLeaveCurrentCall);
                } else {
                    QCoro::Task<json::Object> answering = api->answerCall(callId);
                    json::Object answered = co_await std::move(answering);
                    if (!alive)
                        co_return;
                    QCoro::Task<> opening = openCall(std::move(answered));
                    co_await std::move(opening);
                }
            } else {
                QCoro::Task<json::Object> declining = api->callAction(callId, QStringLiteral("decline"));
                co_await std::move(declining);
                if (!alive)
                    co_return;
                // Not permanent: the declined call leaves the records, but its id is not added to
                // m_ended.
                forgetCall(callId);
            }
        } else {
            dismissIncoming(callId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !alive)
        co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        notice(e.message());
        // A refusal by the workspace suggests that the local records are out of date, so they are
        // loaded again. Other errors give only the general notice.
        ruvo::detach(syncCalls());
    } catch (...) {
        notice(kCouldNotConnect);
    }
}

// ---- toast activations ----

void ShellCalls::onNotificationAction(const QString &callId, const QString &action)
{
    if (!live())
        return;
    const std::shared_ptr<CallSession> session = m_shell.activeCall();
    const bool isSession = session && session->callId() == callId;
    if (action == QLatin1String("leave")) {
        if (isSession) {
            // A running session ends itself, and sessionEnded then does the cleanup.
            ruvo::detach(session->end());
        } else if (m_activeCallId == callId || m_answering.contains(callId)) {
            // No session exists yet, so the leave is sent directly. Forgetting the call
            // permanently puts its id into m_ended; if the answer still in progress arrives later,
            // openCall finds it there and sends a leave instead of joining.
            ruvo::detach(deliverLeave(callId));
            forgetCall(callId, true);
        }
        return;
    }
    if (action == QLatin1String("open")) {
        if (isSession) {
            ruvo::detach(showActiveCall());
            return;
        }
        ruvo::detach(promptAgain(callId));
        return;
    }
    if (action == QLatin1String("answer") || action == QLatin1String("decline")) {
        // The prompt and toast go first, so the same call cannot be answered a second time from
        // the dialog while the response is on its way.
        dismissIncoming(callId);
        ruvo::detach(respondToCall(callId, action == QLatin1String("answer")));
    }
}

QCoro::Task<> ShellCalls::promptAgain(QString callId)
{
    const Guard alive(this);
    // The toast may be older than the records, so they are brought up to date before deciding
    // whether the call still rings.
    auto syncCallsTask = syncCalls();
    co_await std::move(syncCallsTask);
    if (!alive || !mounted())
        co_return;
    // A call that still rings is prompted again, before the others.
    const json::Object *call = m_states.find(callId);
    if (!call || !shouldRing(*call) || m_incomingDialogCallId == callId)
        co_return;
    // Without removing this mark, runDrain would skip the call as already prompted.
    m_prompted.remove(callId);
    if (!m_queue.contains(callId))
        m_queue.prepend(callId);
    ruvo::detach(drainIncoming());
}

// ---- the active call ----

QCoro::Task<> ShellCalls::openCall(json::Object answer, std::optional<Channel> channel)
{
    const json::Value *callValue = answer.if_contains("call");
    // The error reaches the catch blocks of respond or startCall, which show their general failure
    // notice.
    if (!callValue || !callValue->is_object())
        throw json::ParseError("the call answer has no call");
    const json::Object call = callValue->get_object();
    const std::optional<QString> id = callId(call);
    if (!id)
        throw json::ParseError("the call has no id");
    const RuvoApiPtr api = m_shell.api();
    const Guard alive(this);

    if (const std::shared_ptr<CallSession> session = m_shell.activeCall(); session && session->callId() == *id) {
        auto showActiveCallTask2 = showActiveCall();
        co_await std::move(showActiveCallTask2);
        co_return;
    }
    const std::optional<QString> state = participantState(call);
    // The workspace has already accepted the answer, but this device cannot take the call any
    // more. The leave keeps the user from staying listed in a call that is not open here.
    if (!live() || m_ended.contains(*id) || m_activeCallId || isEndedCall(call) || state == QLatin1String("left")
        || state == QLatin1String("declined") || state == QLatin1String("missed")) {
        auto leaving = deliverLeave(*id);
        co_await std::move(leaving);
        co_return;
    }

    // Order of choice: the channel the caller passed, the shell's channel with the call's id, and
    // last a placeholder built from the call itself.
    Channel conversation =
        channel ? *channel : m_shell.channelById(callChannelId(call)).value_or(callPlaceholderChannel(call));
    m_activeCallId = *id;
    m_failedJoinCallId.reset();
    // Joining again: this device is in the call once more.
    m_left.remove(*id);
    dismissIncoming(*id);
    // Must follow the removal from m_left; with the id still there, receiveCall would turn the
    // fresh "joined" into "left" and start ending the call being opened.
    receiveCall(call, false);

    const Services &services = m_shell.m_context.services;
    CallSession::Platform platform{m_shell.m_context.rooms, services.timers, nullptr, services.settings,
                                   m_shell.m_context.leaves};
    const QString sessionId = *id;
    // The session is shared with its own work; the callbacks hold it weakly.
    auto weak = std::make_shared<std::weak_ptr<CallSession>>();
    // The callbacks have to exist before the session does, so weak points to an empty slot that is
    // filled once create returns. A strong pointer would make the session and its callbacks keep
    // each other alive.
    CallSession::Callbacks callbacks;
    callbacks.onEnded = [this, alive, weak] {
        if (const std::shared_ptr<CallSession> s = weak->lock(); alive && s)
            sessionEnded(s);
    };
    // The remembered id stops closeActiveCall from ending the session, so the page can stay up
    // after a failed join.
    callbacks.onJoinFailed = [this, alive, sessionId] {
        if (alive && mounted() && m_activeCallId == sessionId)
            m_failedJoinCallId = sessionId;
    };
    callbacks.onNotice = [this, alive](const QString &text) {
        if (alive)
            notice(text);
    };
    // A call that regains its connection shows that the network is back, so a lost account
    // connection is tried again as well.
    callbacks.onReconnected = [this, alive] {
        if (alive && live() && !m_shell.connected())
            ruvo::detach(m_shell.connectAccount());
    };
    const std::shared_ptr<CallSession> session =
        CallSession::create(api, sessionId, conversation, callCredentials(answer).value_or(QMap<QString, QString>()),
                            isVideoCall(call), platform, std::move(callbacks));
    *weak = session;
    // From the moment the user leaves, this device shows them out of the call.
    m_sessionListener = session->listen(this, [this, alive, weak] {
        // Runs on session changes, so the m_left test is needed to mark the leave once rather than
        // at each change.
        const std::shared_ptr<CallSession> s = weak->lock();
        if (alive && s && s->leaving() && !s->leaveDelivered() && m_activeCallId == s->callId()
            && !m_left.contains(s->callId()))
            markLeft(s->callId());
    });
    // Set before start, because sessionEnded compares the shell's active call with the ending
    // session and would otherwise treat an early failure as a session already replaced.
    m_shell.setActiveCall(session);
    ruvo::detach(session->start());
    auto showActiveCallTask = showActiveCall();
    co_await std::move(showActiveCallTask);
}

QCoro::Task<> ShellCalls::showActiveCall()
{
    const std::shared_ptr<CallSession> session = m_shell.activeCall();
    if (!live() || !session || session->ending() || m_callPageShown || !m_screen.showCallPage)
        co_return;
    m_callPageShown = true;
    const Guard alive(this);
    // An error from the page is dropped so that the code below still clears m_callPageShown; left
    // set, it would block prompts and later pages.
    try {
        QCoro::Task<> showing = m_screen.showCallPage(session);
        co_await std::move(showing);
    } catch (...) {
    }
    if (!alive)
        co_return;
    m_callPageShown = false;
    // sessionEnded leaves disposal and the callEnded report to this point while the page is open.
    // If the user only closed the page, the session is not ending and the call continues without
    // it.
    if (session->ending()) {
        session->dispose();
        if (live() && m_screen.callEnded)
            m_screen.callEnded();
    }
    if (live())
        ruvo::detach(drainIncoming());
}

void ShellCalls::sessionEnded(const std::shared_ptr<CallSession> &session)
{
    const QString id = session->callId();
    // A leave that did not reach the workspace goes again at the next sync.
    const auto settleLeave = [this, id, delivered = session->leaveDelivered()] {
        if (delivered)
            m_left.remove(id);
        else
            markLeft(id);
    };
    // Another session, or none, is active now, so the active-call fields are left alone. With a
    // page open, showActiveCall disposes of the session after the page closes.
    if (m_shell.activeCall() != session) {
        if (!m_callPageShown)
            session->dispose();
        settleLeave();
        return;
    }
    // Cleared before settleLeave, whose path through markLeft and receiveCall reaches
    // closeActiveCall; that finds no active call then and does not end the session a second time.
    m_activeCallId.reset();
    m_sessionListener.reset();
    m_shell.setActiveCall(nullptr);
    // With its page shown, the call's end is told once the page is gone (showActiveCall).
    const bool pageShown = m_callPageShown;
    // After a failed join the page is kept. pageShown was read beforehand because removing the
    // page may change m_callPageShown, and the later test must still know who reports the end.
    if (pageShown && !session->joinFailed() && m_screen.removeCallPage)
        m_screen.removeCallPage();
    if (!m_callPageShown)
        session->dispose();
    if (!pageShown && live() && m_screen.callEnded)
        m_screen.callEnded();
    settleLeave();
    if (mounted() && !m_shell.isLeaving()) {
        ruvo::detach(syncCalls());
        ruvo::detach(drainIncoming());
    }
}

void ShellCalls::markLeft(const QString &callId)
{
    m_left.insert(callId);
    // Passing the held record through receiveCall lets the rule for m_left rewrite the user's
    // state. It is copied first because that replaces m_states.
    if (const json::Object *held = m_states.find(callId)) {
        const json::Object call = *held;
        receiveCall(call, false);
    }
}

QCoro::Task<> ShellCalls::deliverLeave(QString callId)
{
    // Noted before sending, so records arriving meanwhile already show the user as out. The id is
    // removed only when the leave got through; otherwise syncCalls tries again.
    m_left.insert(callId);
    const RuvoApiPtr api = m_shell.api();
    const Guard alive(this);
    auto sending = sendLeave(*api, callId, *m_shell.m_context.services.timers, CallSession::kLeaveLimit);
    const bool reached = co_await std::move(sending);
    if (alive && reached)
        m_left.remove(callId);
}

// ---- starting ----

QCoro::Task<> ShellCalls::startCall(Channel channel)
{
    // Calls to an agent's direct messages are not started, nor is a second start or one during an
    // answer.
    if ((channel.isDm() && channel.peer() && channel.peer()->isAgent()) || m_starting || m_shell.isLeaving()
        || !m_answering.isEmpty() || !live())
        co_return;
    if (m_activeCallId) {
        // Starting in the conversation of the active call just shows its page; from another
        // conversation the notice explains why that page appears.
        const std::shared_ptr<CallSession> session = m_shell.activeCall();
        if (!session || session->channel().id() != channel.id())
            notice(kAlreadyInCall);
        auto showActiveCallTask = showActiveCall();
        co_await std::move(showActiveCallTask);
        co_return;
    }
    m_starting = true;
    const RuvoApiPtr api = m_shell.api();
    const Guard alive(this);
    const QString channelId = channel.id();
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<json::Object>> loading = api->calls();
        const QList<json::Object> calls = co_await std::move(loading);
        if (!alive)
            co_return;
        if (!live() || m_activeCallId) {
            m_starting = false;
            co_return;
        }
        std::optional<QString> running;
        // A call already running in the channel is answered instead of starting a second one
        // beside it.
        for (const json::Object &c : calls) {
            if (callChannelId(c) == channelId && !isEndedCall(c) && callId(c)) {
                running = callId(c);
                break;
            }
        }
        std::optional<json::Object> answer;
        std::exception_ptr conflict;
        try {
            QCoro::Task<json::Object> asking = running ? api->answerCall(*running) : api->startCall(channelId);
            answer = co_await std::move(asking);
        } catch (const ApiException &e) {
            // Only 409 Conflict is handled here; other errors go to the outer catch. The exception
            // is stored because co_await is not allowed inside a catch handler.
            if (e.status() != 409)
                throw;
            conflict = std::current_exception();
        }
        if (!alive)
            co_return;
        if (conflict) {
            // The conversation got its call meanwhile: answer that one.
            QCoro::Task<QList<json::Object>> again = api->calls();
            const QList<json::Object> reloaded = co_await std::move(again);
            if (!alive)
                co_return;
            std::optional<QString> existing;
            for (const json::Object &c : reloaded) {
                if (callChannelId(c) == channelId && callId(c)) {
                    existing = callId(c);
                    break;
                }
            }
            // With no call to answer, the original conflict is thrown again, so callStartError
            // explains the workspace's own reply.
            if (!existing)
                std::rethrow_exception(conflict);
            QCoro::Task<json::Object> answering = api->answerCall(*existing);
            answer = co_await std::move(answering);
            if (!alive)
                co_return;
        }
        QCoro::Task<> opening = openCall(std::move(*answer), channel);
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &e) {
            notice(callStartError(e));
        } catch (...) {
            notice(kCouldNotStart);
        }
    }
    // openCall awaits the call page, so after a successful start this is reached only once the
    // page has closed. Until then respondToCall refuses to answer and startCall to start.
    m_starting = false;
}

QCoro::Task<> ShellCalls::joinMeeting(MeetingPtr meeting)
{
    if (!meeting)
        co_return;
    // Dismissed before the channel lookup, so the meeting's reminder goes away even if its
    // conversation is gone.
    if (const std::shared_ptr<MeetingStore> &store = m_shell.meetings())
        store->dismiss(meeting->id());
    const std::optional<Channel> channel = m_shell.channelById(meeting->channelId());
    if (!channel) {
        notice(kMeetingConversationGone);
        co_return;
    }
    // startCall covers both cases: it joins the channel's running call or starts one.
    auto startCallTask = startCall(*channel);
    co_await std::move(startCallTask);
}

// ---- syncing ----

QCoro::Task<> ShellCalls::syncCalls()
{
    // A second caller returns at once without waiting for the sync in progress, so it may continue
    // with the older records.
    if (!live() || m_syncing)
        co_return;
    m_syncing = true;
    const RuvoApiPtr api = m_shell.api();
    const Guard alive(this);
    // Leaves that have not reached the workspace go first, so the list below already has them.
    const QSet<QString> unsent = m_left;
    // Loops over a copy because deliverLeave changes m_left. The active call is skipped, as its
    // session handles its own leave.
    for (const QString &id : unsent) {
        if (id == m_activeCallId)
            continue;
        auto leaving = deliverLeave(id);
        co_await std::move(leaving);
        if (!alive)
            co_return;
    }
    const quint64 generation = m_generation;
    try {
        QCoro::Task<QList<json::Object>> loading = api->calls();
        const QList<json::Object> calls = co_await std::move(loading);
        if (!alive)
            co_return;
        if (live()) {
            // A newer event arrived while loading: a slower list must not forget what it began.
            if (generation == m_generation) {
                QSet<QString> listed;
                for (const json::Object &c : calls)
                    if (const auto id = callId(c))
                        listed.insert(*id);
                for (const QString &id : m_states.keys())
                    if (!listed.contains(id))
                        forgetCall(id);
            }
            for (const json::Object &c : calls)
                receiveCall(c);
        }
    } catch (...) {
    }
    // Also reached after a failed load, so the next sync can run.
    if (alive)
        m_syncing = false;
}

// ---- removal ----

void ShellCalls::forgetCall(const QString &callId, bool permanently)
{
    // Ended ids are kept without duplicates up to kEndedCallsKept, dropping the oldest first.
    if (permanently && !m_ended.contains(callId)) {
        m_ended.append(callId);
        while (m_ended.size() > kEndedCallsKept)
            m_ended.removeFirst();
    }
    // Listeners are told only if a record was really removed. The steps below run either way,
    // because a toast or a queue entry can exist without a record.
    if (m_states.contains(callId)) {
        CallStates next = m_states;
        next.remove(callId);
        setStates(std::move(next));
    }
    dismissIncoming(callId);
    closeActiveCall(callId);
}

void ShellCalls::dismissIncoming(const QString &callId)
{
    m_queue.removeAll(callId);
    if (NotifyNative *notify = m_shell.m_context.notify)
        ruvo::detach(notify->dismissCall(callId));
    // The dialog is removed only if it belongs to this call; another call's prompt stays open.
    if (m_incomingDialogCallId == callId && m_screen.removeIncoming)
        m_screen.removeIncoming();
}

void ShellCalls::closeActiveCall(const QString &callId)
{
    // m_activeCallId is not cleared here: end() runs detached, and sessionEnded clears it when the
    // session reports its end.
    if (m_activeCallId != callId || m_failedJoinCallId == callId)
        return;
    if (const std::shared_ptr<CallSession> session = m_shell.activeCall())
        ruvo::detach(session->end());
}

// Collects each person once, however many calls they are in. Only entries with state "joined"
// count, and ended calls or malformed entries are passed over.
QSet<QString> ShellCalls::peopleInCall(const CallStates &states)
{
    QSet<QString> people;
    for (const auto &[id, call] : states) {
        if (isEndedCall(call))
            continue;
        const json::Value *list = call.if_contains("participants");
        if (!list || !list->is_array())
            continue;
        for (const json::Value &entry : list->get_array()) {
            if (!entry.is_object())
                continue;
            const json::Object &p = entry.get_object();
            const json::Value *user = p.if_contains("user_id");
            const json::Value *state = p.if_contains("state");
            if (user && user->is_string() && state && state->is_string() && state->get_string() == "joined")
                people.insert(json::str(user->get_string()));
        }
    }
    return people;
}

QCoro::Task<> ShellCalls::dismissAllNative()
{
    NotifyNative *notify = m_shell.m_context.notify;
    if (!notify)
        co_return;
    // The guard watches the notifier rather than this object. The ids are copied beforehand and
    // the loop uses no members, so it can finish after this object has gone.
    const Guard alive(notify);
    const QStringList ids = m_states.keys();
    for (const QString &id : ids) {
        if (!alive)
            co_return;
        // Caught for each call, so one failed dismissal does not leave the remaining toasts
        // standing.
        try {
            QCoro::Task<> dismissing = notify->dismissCall(id);
            co_await std::move(dismissing);
        } catch (...) {
        }
    }
}

void ShellCalls::dispose()
{
    m_disposed = true;
    m_sessionListener.reset();
    m_queue.clear();
    // Assigned directly instead of through setStates, so statesChanged is not emitted during
    // teardown.
    m_states = CallStates();
}

} // namespace ruvo

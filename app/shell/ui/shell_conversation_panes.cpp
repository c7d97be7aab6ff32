/*
 * Connects a conversation's screen to the workbench, people, search, guest and sharing features
 * through a set of callbacks. conversationPanes() fills that set; nothing is opened until one of
 * them is called. The work callback goes through workbenchFor(), which adapts the screen's inputs
 * to a WorkspaceWorkbench and returns the widget with functions that act on it. The search
 * callback runs searchOne(), which steers the screen's workbench to the hit and returns a message
 * only for a message hit. Callbacks that need the api hold it as a plain pointer, so they do not
 * keep it alive.
 */
#include "shell/ui/shell_conversation_panes.h"

#include "base/async.h"
#include "base/guard.h"
#include "calls/ui/call_bars.h"
#include "conversation/ui/chat_scaffold.h"
#include "guests/ui/guest_dialogs.h"
#include "inbox/ui/later_sheet.h"
#include "people/ui/people_page.h"
#include "search/search_results.h"
#include "search/ui/workspace_search_view.h"
#include "shared/ui/people_outside_sheet.h"
#include "work/ui/decision_editor.h"
#include "work/ui/workbench_editors.h"
#include "work/ui/decision_context_panel.h"
#include "work/ui/workbench_contents.h"
#include "work/ui/workspace_workbench.h"

#include <QPointer>

namespace ruvo {

namespace {

// A hit opens where it lives in the conversation's work: a message on the Messages tab (the
// conversation then shows it on top), a decision in its context, a task or a file on its tab.
QCoro::Task<std::optional<Message>> searchOne(QWidget *context, RuvoApi *api, Channel channel, Services services)
{
    // Null if the context is no ChatScaffold, and turns null if the screen is destroyed while the
    // dialog is awaited. The workbench is therefore looked up only after the wait.
    const QPointer<ChatScaffold> scaffold = qobject_cast<ChatScaffold *>(context);
    QCoro::Task<std::optional<WorkspaceSearchPick>> asking = WorkspaceSearchDialog::open(
        context, api, {channel}, WorkspaceSearchScope::everything, services.timers, services.clock);
    const std::optional<WorkspaceSearchPick> pick = co_await std::move(asking);
    if (!pick)
        co_return std::nullopt;
    auto *bench = scaffold ? qobject_cast<WorkspaceWorkbench *>(scaffold->workbench()) : nullptr;
    if (const auto *result = std::get_if<WorkspaceSearchResult>(&*pick)) {
        if (!result->message)
            co_return std::nullopt;
        if (bench)
            bench->selectSection(WorkSection::messages);
        co_return *result->message;
    }
    // Work hits return no message, since they are opened right here; without a workbench the pick
    // has no effect.
    if (const auto *hit = std::get_if<WorkspaceWorkSearchResult>(&*pick); hit && bench) {
        if (hit->kind == QLatin1String("decision"))
            detach(bench->openDecision(hit->id()));
        else
            bench->selectSection(hit->kind == QLatin1String("task") ? WorkSection::tasks : WorkSection::files);
    }
    co_return std::nullopt;
}

// The tab of a work search hit, and the decision to open once laid out.
void openAt(WorkspaceWorkbench::Inputs &work, const WorkspaceWorkSearchResult &hit)
{
    // Any other kind leaves work.section as it was, unlike searchOne(), which sends it to the
    // files.
    if (hit.kind == QLatin1String("decision")) {
        work.section = WorkSection::decisions;
        work.decisionToOpen = hit.id();
    } else if (hit.kind == QLatin1String("task")) {
        work.section = WorkSection::tasks;
    } else if (hit.kind == QLatin1String("file")) {
        work.section = WorkSection::files;
    }
}

ConversationWork workbenchFor(RuvoApi *api, const Services &services, const WorkspaceWorkSearchResult *openedAt,
                              ConversationWorkInputs in, QWidget *parent)
{
    WorkspaceWorkbench::Inputs work;
    work.api = api;
    work.channel = in.channel;
    // The workbench knows cards by message id, while the history wants callbacks that take a
    // Message; the two lambdas translate. A missing hasAfter means no cards, a missing cardsAfter
    // a null widget.
    work.messageList = [history = in.history](QWidget *parent, const WorkMessageDecor &decor) {
        RowDecorator cards{[has = decor.hasAfter](const Message &m) { return has && has(m.id()); },
                           [make = decor.cardsAfter](const Message &m, QWidget *parent) -> QWidget * {
                               QWidget *cards = make ? make(m.id()) : nullptr;
                               if (cards && parent)
                                   cards->setParent(parent);
                               return cards;
                           }};
        return history(parent, std::move(cards), decor.footer);
    };
    work.openSource = std::move(in.openSource);
    work.activity = std::move(in.activity);
    if (openedAt)
        openAt(work, *openedAt);
    // Set only when the screen gave a callback: a lambda wrapped round an empty function would
    // look usable and throw when called. The wrapper drops the second argument, which the screen's
    // callback does not take.
    if (in.openDecision)
        work.openDecision = [open = std::move(in.openDecision)](const QString &id, WorkspaceWorkData *) { open(id); };
    WorkbenchParts parts = defaultWorkbenchParts();
    addWorkEditors(parts);
    auto *bench = new WorkspaceWorkbench(services, std::move(work), std::move(parts), parent);
    // With the bench as context object, the connection ends when the bench is destroyed.
    if (in.cardsChanged)
        QObject::connect(bench, &WorkspaceWorkbench::decorChanged, bench, std::move(in.cardsChanged));
    if (in.footerChanged)
        QObject::connect(bench, &WorkspaceWorkbench::footerChanged, bench, std::move(in.footerChanged));

    // The functions below may be kept longer than the bench lives; each copies this guard and does
    // nothing, or returns null, once the bench is gone.
    const Guard alive(bench);
    ConversationWork out;
    out.widget = bench;
    out.refresh = [bench, alive] {
        if (alive)
            detach(bench->refresh());
    };
    out.showMembers = [bench, alive] {
        if (alive)
            detach(bench->showMembers());
    };
    out.startReview = [bench, alive] {
        if (alive)
            bench->startReview();
    };
    out.proposeDecision = [bench, alive](const Message &source) {
        if (alive)
            detach(bench->proposeDecision(source));
    };
    out.decisionPane = [bench, alive](const QString &decisionId, std::function<void()> close,
                                      QWidget *parent) -> QWidget * {
        // A live bench without data gives no panel either, so callers must expect null.
        if (!alive || !bench->data())
            return nullptr;
        return workbenchDecisionPanel(*bench, decisionId, std::move(close), {}, parent);
    };
    return out;
}

} // namespace

ConversationPanes conversationPanes(RuvoApi *api, const Services &services,
                                    std::shared_ptr<const WorkspaceWorkSearchResult> openedAt)
{
    // The screens ask only while they have the account's api, which outlives them.
    ConversationPanes panes;
    // Capturing the shared pointer keeps the hit alive as long as this callback; workbenchFor()
    // reads it only during the call. Each workbench built through it starts from the same hit.
    panes.work = [api, services, openedAt](ConversationWorkInputs in, QWidget *parent) {
        return workbenchFor(api, services, openedAt.get(), std::move(in), parent);
    };
    panes.proposeDecision = [api, services](QWidget *context, Channel channel, Message source) {
        return showDecisionEditor(context, *api, services, std::move(channel), std::move(source));
    };
    // Only the timers pointer is taken from services; it is dereferenced on each call and so must
    // not be null.
    panes.people = [api, timers = services.timers](const Channel &channel, const QWidget *context) -> QWidget * {
        PeoplePage::Args people{.timers = *timers};
        people.api = api;
        people.channel = channel;
        return CallWorkspaceBanner::forRoute(context, new PeoplePage(people));
    };
    panes.search = [api, services](QWidget *context, Channel channel) {
        return searchOne(context, api, std::move(channel), services);
    };
    panes.later = [](QWidget *context, QDateTime now) { return showLaterSheet(context, std::move(now)); };
    panes.newGuestLink = [api, services](QWidget *context, Channel chat, GuestLinkStorePtr store) {
        return confirmGuestNewLink(context, *api, services, std::move(chat), std::move(store));
    };
    panes.endGuestChat = [api](QWidget *context, Channel chat, GuestLinkStorePtr store) {
        return showGuestEndDialog(context, *api, std::move(chat), std::move(store));
    };
    panes.peopleOutside = [api, services](QWidget *context, Channel channel, std::function<void()> deleted,
                                          SharedChannelsStorePtr store) {
        return showPeopleOutside(context, *api, services, std::move(channel), std::move(deleted), std::move(store));
    };
    return panes;
}

WorkspaceWorkbench *workbenchOf(const ChatScaffold *screen)
{
    // Null for no screen, and also when the screen's workbench is of another type.
    return screen ? qobject_cast<WorkspaceWorkbench *>(screen->workbench()) : nullptr;
}

} // namespace ruvo

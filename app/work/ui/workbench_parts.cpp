/*
 * Supplies the default lists, card and context panel, and ties their callbacks to the workbench.
 * Callbacks that use the bench hold a QPointer and check it, since a widget's callback may run
 * after the bench is gone. Those that return nothing hand their tasks to detach, while the two
 * coroutines carry an editor's answer back to the caller. The revision and task editors are
 * optional and are looked up when the file list or the panel is built, so they have to be set
 * before that.
 */
#include "work/ui/workbench_parts.h"

#include "base/async.h"
#include "server/api.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "work/ui/decision_context_panel.h"
#include "work/ui/work_lists.h"

namespace ruvo {

namespace {
// A coroutine of its own, so nothing it needs lives in a lambda that a rebuilt row drops.
QCoro::Task<bool> linkRevision(QPointer<WorkspaceWorkbench> bench, json::Object file)
{
    // Checked at call time, when the bench may be gone or the slot empty. The arguments are taken
    // by value so they outlive the caller, and the bench is not touched after the await, during
    // which it may be destroyed.
    if (!bench || !bench->parts().editRevision)
        co_return false;
    QCoro::Task<bool> editing = bench->parts().editRevision(*bench, std::move(file));
    const bool saved = co_await std::move(editing);
    co_return saved;
}

// Takes the same path as linkRevision for a task: false without a bench or an editor, otherwise
// the editor's answer.
QCoro::Task<bool> editTaskThrough(QPointer<WorkspaceWorkbench> bench, json::Object task)
{
    if (!bench || !bench->parts().editTask)
        co_return false;
    QCoro::Task<bool> editing = bench->parts().editTask(*bench, std::move(task));
    const bool saved = co_await std::move(editing);
    co_return saved;
}
} // namespace

WorkbenchParts defaultWorkbenchParts()
{
    WorkbenchParts parts;
    parts.decisionList = [](WorkspaceWorkbench &bench, QWidget *parent) -> QWidget * {
        const QPointer<WorkspaceWorkbench> b(&bench);
        return new WorkDecisionList(
            bench.data(),
            [b] {
                if (b)
                    detach(b->proposeDecision());
            },
            [b] {
                if (b)
                    b->startReview();
            },
            [b](const json::Object &d) {
                if (b)
                    b->openContext(d);
            },
            parent);
    };
    parts.taskList = [](WorkspaceWorkbench &bench, QWidget *parent) -> QWidget * {
        const QPointer<WorkspaceWorkbench> b(&bench);
        return new WorkTaskList(
            bench.data(),
            [b] {
                if (b)
                    detach(b->editTask(std::nullopt));
            },
            [b](const json::Object &t) {
                if (b)
                    detach(b->editTask(t));
            },
            parent);
    };
    parts.fileList = [](WorkspaceWorkbench &bench, QWidget *parent) -> QWidget * {
        const QPointer<WorkspaceWorkbench> b(&bench);
        // Stays empty when no revision editor is set, so the list is not handed an action that
        // could only answer false.
        WorkFilesList::LinkRevision link;
        if (bench.parts().editRevision) {
            link = [b](const json::Object &file) { return linkRevision(b, file); };
        }
        return new WorkFilesList(
            bench.data(),
            [b](const Message &m) {
                if (b)
                    b->openSource(m);
            },
            std::move(link), parent);
    };
    parts.decisionCard = [](WorkspaceWorkbench &bench, const json::Object &decision, bool inlineForm,
                            std::function<void()> open, QWidget *parent) -> QWidget * {
        return new DecisionCard(bench.data(), decision, std::move(open), inlineForm, parent);
    };
    // The phone layout: the decision's context in a sheet over the workbench.
    parts.openContextSheet = [](WorkspaceWorkbench &bench, const json::Object &decision) {
        // The panel needs its close function before the panel itself exists, so the function reads
        // it from a shared holder filled just afterwards. The inner QPointer turns null when the
        // panel is destroyed, and a late call then does nothing.
        auto holder = std::make_shared<QPointer<QWidget>>();
        auto close = [holder] {
            if (*holder)
                if (Route *route = Route::of(*holder))
                    route->close();
        };
        // The same function serves for closing and for leaving, so going on to the members, a
        // source or the decision editor also closes the sheet.
        auto *panel = workbenchDecisionPanel(bench, json::textOrEmpty(decision, "id"), close, close);
        *holder = panel;
        SheetOptions options;
        options.heightFraction = 0.88;
        options.maxHeightFraction = 0.88;
        options.name = QStringLiteral("decision-sheet");
        openSheet(&bench, panel, options);
    };
    return parts;
}

DecisionContextPanel *workbenchDecisionPanel(WorkspaceWorkbench &bench, QString decisionId, std::function<void()> close,
                                             std::function<void()> leaving, QWidget *parent)
{
    const QPointer<WorkspaceWorkbench> b(&bench);
    // Copied into three callbacks below; the check inside lets a caller pass an empty function.
    const auto leave = [leaving = std::move(leaving)] {
        if (leaving)
            leaving();
    };
    auto *panel = new DecisionContextPanel(
        bench.data(), std::move(decisionId), std::move(close),
        [b, leave] {
            // Leaving comes first, so a sheet is asked to close before the bench opens the next
            // thing. The bench is checked only after that, which also covers a bench that went
            // away meanwhile.
            leave();
            if (b)
                detach(b->showMembers());
        },
        [b, leave](const Message &m) {
            leave();
            if (b)
                b->openSource(m);
        },
        [b, leave](const json::Object &d) {
            leave();
            if (b)
                detach(b->editDecision(d, std::nullopt));
        },
        parent);
    // The panel gets a task editor only if the slot is filled now; editTaskThrough checks the slot
    // again at each call.
    if (bench.parts().editTask)
        panel->setTaskEditor([b](json::Object task) { return editTaskThrough(b, std::move(task)); });
    return panel;
}

} // namespace ruvo

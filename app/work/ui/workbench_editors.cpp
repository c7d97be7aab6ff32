/*
 * Fills the four editing slots of the parts with functions that open the matching editor over the
 * workbench they are given. Each looks at the bench's data when called, not when installed,
 * because the editor receives it dereferenced. Without data no editor opens and the answer is
 * false.
 */
#include "work/ui/workbench_editors.h"

#include "work/ui/revision_editor.h"

#include "server/api.h"
#include "work/ui/access_editor.h"
#include "work/ui/decision_editor.h"
#include "work/ui/task_editor.h"

namespace ruvo {

namespace {

// Gives the path without data the same task type as the editors, so a caller can await either one
// alike.
QCoro::Task<bool> nothingSaved() { co_return false; }

} // namespace

void addWorkEditors(WorkbenchParts &parts)
{
    parts.editDecision = [](WorkspaceWorkbench &bench, std::optional<json::Object> decision,
                            std::optional<Message> source) {
        if (!bench.data())
            return nothingSaved();
        return openDecisionEditor(&bench, *bench.data(), std::move(decision), std::move(source));
    };
    parts.editTask = [](WorkspaceWorkbench &bench, std::optional<json::Object> task) {
        if (!bench.data())
            return nothingSaved();
        return openTaskEditor(&bench, *bench.data(), std::move(task));
    };
    parts.editAccess = [](WorkspaceWorkbench &bench) {
        if (!bench.data())
            return nothingSaved();
        return showChannelAccessEditor(&bench, *bench.data());
    };
    parts.editRevision = [](WorkspaceWorkbench &bench, json::Object file) {
        if (!bench.data())
            return nothingSaved();
        return openRevisionEditor(&bench, *bench.data(), std::move(file));
    };
}

} // namespace ruvo

#pragma once
// The editors as the workbench takes them: decisions, tasks and the channel's access, each opened
// over the workbench on its own work data.

#include "work/ui/workspace_workbench.h"

namespace ruvo {

// Sets parts' editDecision, editTask, editAccess and editRevision.
void addWorkEditors(WorkbenchParts &parts);

} // namespace ruvo

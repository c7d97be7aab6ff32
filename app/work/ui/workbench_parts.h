#pragma once
// The parts the work screens put into a channel's workbench: the tab bodies, the decision card
// and, where they exist, the editors and the phone's decision sheet.

#include "work/ui/workspace_workbench.h"

namespace ruvo {

class DecisionContextPanel;

WorkbenchParts defaultWorkbenchParts();

// One decision of the workbench in its context: members, sources and edits go through the
// workbench, and a linked task opens the workbench's task editor as a dialog. leaving runs first
// when an action leads away from the panel (the phone's sheet closes).
DecisionContextPanel *workbenchDecisionPanel(WorkspaceWorkbench &bench, QString decisionId, std::function<void()> close,
                                             std::function<void()> leaving = {}, QWidget *parent = nullptr);

} // namespace ruvo

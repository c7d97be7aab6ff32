#pragma once
// The parts the work screens put into a channel's workbench: the tab bodies, the decision card
// and, where they exist, the editors and the phone's decision sheet.

#include "work/ui/workspace_workbench.h"

namespace ruvo {

WorkbenchParts defaultWorkbenchParts();

} // namespace ruvo

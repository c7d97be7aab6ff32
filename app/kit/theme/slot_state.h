#pragma once
// The inbox mark's states: off (no inbox, or not loaded), dark (nothing waits), lit (new items),
// ember (only waiting items). Kept alone so the marks that draw it need nothing else of the shell.

namespace ruvo {

enum class SlotState { off, dark, lit, ember };

} // namespace ruvo

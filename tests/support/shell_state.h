#pragma once
// Test-only readings of the signed-in shell's state.

#include "inbox/needs_you_store.h"
#include "shell/home_shell_state.h"

namespace ruvo::test {

// Whether the shell has the account's needs-you answer, or knows there is none to wait for.
inline bool needsYouIn(const HomeShellState &shell)
{
    const std::shared_ptr<NeedsYouStore> &store = shell.needsYou();
    return store && store->availability() != NeedsYouAvailability::unknown
           && (store->availability() == NeedsYouAvailability::off || store->snapshot());
}

} // namespace ruvo::test

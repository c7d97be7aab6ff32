#pragma once
// Test-only: for checks that an answer the test workspace was told to delay changed nothing once
// it came.

#include "support/run_sync.h"
#include "workspace/workspace_server.h"

namespace ruvo::test {

// Waits until the server gave every delayed answer, then lets them reach the client.
inline bool lateAnswersLanded(testing::WorkspaceServer &server, int timeoutMs = 10000)
{
    const bool given = waitUntil([&] { return server.delayedAnswers() == 0; }, timeoutMs);
    quietPeriod();
    return given;
}

} // namespace ruvo::test

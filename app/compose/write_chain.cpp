/*
 * Lets a chain go on after a failure: exceptions from the awaited step and from unlocking are both
 * swallowed here.
 */
#include "compose/write_chain.h"

#include "base/async.h"
#include "compose/outbox_lease.h"

namespace ruvo {

QCoro::Task<> settled(ChainStep step)
{
    if (!step || !step->isValid())
        co_return;
    try {
        auto awaiter = step->operator co_await();
        co_await awaiter;
    } catch (...) {
    }
}

QCoro::Task<> releaseWhenSettled(ChainStep step, std::shared_ptr<ExclusiveOutboxFileLease> lease)
{
    // settled does not pass on the step's exception, so the release below is reached after a
    // failed step too.
    QCoro::Task<> waiting = settled(std::move(step));
    co_await std::move(waiting);
    try {
        lease->release();
    } catch (...) {
    }
}

} // namespace ruvo

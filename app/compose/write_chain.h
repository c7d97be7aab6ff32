#pragma once
// Steps that must run one after another, each after the previous one ended however it ended: the
// outbox's queue changes and the drafts' saves.

#include <QCoro/QCoroTask>
#include <memory>

namespace ruvo {

class ExclusiveOutboxFileLease;
template<typename T>
class SharedTask;

using ChainStep = std::shared_ptr<SharedTask<bool>>;

// Waits for a step (null or invalid: at once) without caring how it ended.
QCoro::Task<> settled(ChainStep step);
// Gives the lock up once the step has ended, whether or not its owner still exists; a failure to
// unlock is ignored (the file is closed either way).
QCoro::Task<> releaseWhenSettled(ChainStep step, std::shared_ptr<ExclusiveOutboxFileLease> lease);

} // namespace ruvo

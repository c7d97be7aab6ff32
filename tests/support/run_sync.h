#pragma once
// Test-only: run a coroutine to completion on a local event loop and hand back its value or
// rethrow its exception. Product code never nests event loops.

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace ruvo::test {

namespace detail {

// Shared by runSync and the coroutine that drives its task: a task that finishes after runSync
// gave up writes here, never into runSync's stack frame.
template <typename T>
struct SyncState {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    QPointer<QEventLoop> loop; // cleared when runSync returns
};

// A free function, not a lambda: a coroutine lambda refers to its closure, which dies with the frame.
template <typename T>
QCoro::Task<> driveSync(std::shared_ptr<SyncState<T>> st, QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            st->result = true;
        } else {
            st->result = co_await std::move(task);
        }
    } catch (...) {
        st->error = std::current_exception();
    }
    st->done = true;
    if (st->loop)
        st->loop->quit();
}

} // namespace detail

// Throws std::runtime_error when the task is not done within timeoutMs; the task goes on and
// whatever it yields later is dropped.
template <typename T>
T runSync(QCoro::Task<T> task, int timeoutMs = 15000)
{
    auto st = std::make_shared<detail::SyncState<T>>();
    detail::driveSync<T>(st, std::move(task));
    if (!st->done) {
        QEventLoop loop;
        st->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.quit(); });
        loop.exec();
        st->loop = nullptr;
    }
    if (!st->done)
        throw std::runtime_error("runSync: the task did not finish in time");
    if (st->error)
        std::rethrow_exception(st->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*st->result);
}

// Spins the event loop until pred() holds or the time runs out; returns pred().
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 15000)
{
    QEventLoop loop;
    QTimer poll;
    QTimer limit;
    bool expired = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        expired = true;
        loop.quit();
    });
    if (pred())
        return true;
    poll.start(2);
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    loop.exec();
    return pred();
}

// One turn of the event loop: what is already posted runs, deferred deletions included. Nothing
// waits on the wall clock.
inline void oneTurn()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// For a check that something did NOT happen where nothing the test can wait on would mark it
// (a late answer the product drops on arrival): lets what is already on its way land. Short on
// purpose; time a product's own timer waits for passes on FakeTime instead.
inline void quietPeriod()
{
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace ruvo::test

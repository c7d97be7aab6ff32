#pragma once
// Test-only: run a coroutine to completion on a local event loop and hand back its value or
// rethrow its exception. Product code never nests event loops.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace ruvo::test {

template<typename T>
T runSync(QCoro::Task<T> task, int timeoutMs = 15000)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto driver = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                result = true;
            } else {
                result = co_await std::move(t);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    driver(std::move(task));
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("runSync: the task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Spins the event loop until pred() holds or the time runs out; returns pred().
template<typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 5000)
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

} // namespace ruvo::test

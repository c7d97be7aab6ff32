// Toast events arrive on Windows runtime threads; they only queue here, under the mutex, and wake
// the UI thread, which takes the whole queue out and handles it there.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::host {

struct Activation {
    int64_t generation = 0;
    std::string key;
    std::string action; // "open", "answer", "decline"; empty for a failure
    bool failed = false;
};

class ActivationQueue {
public:
    static constexpr size_t kLimit = 256;
    // `wake` posts the activation message to the window; called under the lock.
    using Wake = std::function<void(void *window)>;

    ActivationQueue(void *window, Wake wake) : m_window(window), m_wake(std::move(wake)) {}

    // Queues and wakes while a window is set and fewer than 256 wait; otherwise drops it.
    bool push(Activation activation);
    std::vector<Activation> takeAll();
    // From now on nothing is queued; what waits is dropped.
    void detach();

private:
    std::mutex m_mutex;
    void *m_window;
    Wake m_wake;
    std::vector<Activation> m_queue;
};

// What a toast's event handlers queue, from whichever thread Windows calls them on. An activation
// carries the toast's argument text: "open" (the toast itself), "answer" or "decline" (the call
// buttons); any other text is dropped. Whether it was queued.
bool QueueToastActivation(ActivationQueue &queue, int64_t generation, const std::string &key, std::string_view action);
bool QueueToastFailure(ActivationQueue &queue, int64_t generation, const std::string &key);

} // namespace ruvo::host

// The two ends of an in-process messenger: what the application end sends reaches the host
// end's handlers and the other way round. Deliveries and answers run as posted tasks, so a
// send never calls back into its caller. Single-threaded: every call on the poster's thread.
#pragma once

#include "ruvo_messenger.h"

#include <functional>
#include <memory>

namespace ruvo::engine {

// Runs a task on a later turn of the event loop, in the order posted.
using TaskPoster = std::function<void(std::function<void()>)>;

class MessengerPair {
public:
    explicit MessengerPair(TaskPoster post);
    // Deliveries and answers still queued are dropped; their reply callbacks are not called.
    ~MessengerPair();
    MessengerPair(const MessengerPair &) = delete;
    MessengerPair &operator=(const MessengerPair &) = delete;

    // From now on sends are refused, answers ignored and queued work dropped; the ends stay
    // valid until destruction, so late callers fail safely.
    void close();

    RuvoMessengerRef app() const;
    RuvoMessengerRef host() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace ruvo::engine

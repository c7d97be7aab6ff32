#pragma once
// How long to wait before the next reconnect: a first delay that grows by a factor up to a cap,
// for a limited number of tries or without end. Each connection keeps its own numbers.

#include "base/clock.h"

#include <algorithm>
#include <optional>

namespace ruvo {

class Backoff {
public:
    struct Policy {
        Millis first;
        int factor = 2;
        Millis cap = first;
        int maxTries = 0; // 0: no limit
    };

    explicit Backoff(Policy policy) : m_policy(policy), m_delay(policy.first) {}

    // The wait before the next try, or nothing once the tries are used up.
    std::optional<Millis> next()
    {
        if (m_policy.maxTries > 0 && m_tries >= m_policy.maxTries)
            return std::nullopt;
        const Millis delay = m_delay;
        ++m_tries;
        m_delay = std::clamp(delay * m_policy.factor, m_policy.first, m_policy.cap);
        return delay;
    }

    // A connection that held starts the sequence again.
    void reset()
    {
        m_tries = 0;
        m_delay = m_policy.first;
    }

    int tries() const { return m_tries; }

private:
    Policy m_policy;
    Millis m_delay;
    int m_tries = 0;
};

} // namespace ruvo

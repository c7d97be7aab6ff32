#pragma once
// Owner-supplied hooks are optional: running one that was never set does nothing.

#include <functional>

namespace ruvo {

inline void runIfSet(const std::function<void()> &action)
{
    if (action)
        action();
}

} // namespace ruvo

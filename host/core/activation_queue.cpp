#include "activation_queue.h"

namespace ruvo::host {

bool ActivationQueue::push(Activation activation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_window || m_queue.size() >= kLimit)
        return false;
    m_queue.push_back(std::move(activation));
    if (m_wake)
        m_wake(m_window);
    return true;
}

std::vector<Activation> ActivationQueue::takeAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Activation> out;
    out.swap(m_queue);
    return out;
}

void ActivationQueue::detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window = nullptr;
    m_queue.clear();
}

bool QueueToastActivation(ActivationQueue &queue, int64_t generation, const std::string &key, std::string_view action)
{
    if (action != "open" && action != "answer" && action != "decline")
        return false;
    return queue.push({generation, key, std::string(action), false});
}

bool QueueToastFailure(ActivationQueue &queue, int64_t generation, const std::string &key)
{
    return queue.push({generation, key, std::string(), true});
}

} // namespace ruvo::host

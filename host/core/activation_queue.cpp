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

} // namespace ruvo::host

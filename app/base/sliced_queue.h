#pragma once
// Work that comes in bursts (a busy channel's frames, a catch-up after a stall), handled at most
// `share` items per turn of the event loop and in the order it came: an item that fits in this
// turn is handled at once, the rest wait for the next turns, so the window repaints and answers
// input between slices however large the burst. Items may weigh more than one (a large frame
// costs what many small ones do); the first item of a turn is handled whatever it weighs, and an
// item that weighs a whole share is handled in a turn after the one that brought it. Such an item
// is heavy work: it also needs the turn's one heavy piece (base/heavy_turn.h), which the other
// queues and the long texts of the window ask for too, and waits its turn for it among them.

#include "base/guard.h"
#include "base/heavy_turn.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

namespace ruvo {

template <typename T>
class SlicedQueue {
public:
    // The queue is a member of owner; handle may destroy owner (nothing is touched after).
    SlicedQueue(QObject *owner, int share, std::function<void(T)> handle, std::function<int(const T &)> weight = {})
        : m_owner(owner), m_share(share), m_handle(std::move(handle)), m_weight(std::move(weight))
    {}
    SlicedQueue(const SlicedQueue &) = delete;
    SlicedQueue &operator=(const SlicedQueue &) = delete;

    void push(T item)
    {
        // An item that weighs a whole share waits for a turn of its own, not the one that brought it.
        if (m_items.empty() && weightOf(item) < m_share && take(item)) {
            m_handle(std::move(item));
            return;
        }
        m_items.push_back(std::move(item));
        post();
    }
    // Handles everything waiting, whatever this turn's share (what must come before an end).
    void flush()
    {
        const Guard alive(m_owner);
        while (!m_items.empty()) {
            T item = std::move(m_items.front());
            m_items.pop_front();
            m_handle(std::move(item));
            if (!alive)
                return;
        }
    }
    void clear() { m_items.clear(); }
    int waiting() const { return int(m_items.size()); }

private:
    int weightOf(const T &item) const { return m_weight ? std::max(1, m_weight(item)) : 1; }
    // Counts an item against this turn's share (and a heavy one against the turn's heavy piece).
    bool take(const T &item)
    {
        if (!m_turnOpen) {
            m_turnOpen = true;
            m_used = 0;
            QMetaObject::invokeMethod(
                m_owner, [this] { m_turnOpen = false; }, Qt::QueuedConnection);
        }
        const int weight = weightOf(item);
        if (m_used > 0 && m_used + weight > m_share)
            return false;
        if (weight >= m_share && !heavyTurn::takeInLine()) {
            m_heavyRefused = true;
            return false;
        }
        m_used += weight;
        return true;
    }
    void post()
    {
        if (m_posted || m_waitingHeavy)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(
            m_owner, [this] { drain(); }, Qt::QueuedConnection);
    }
    void drain()
    {
        m_posted = false;
        const Guard alive(m_owner);
        while (!m_items.empty() && take(m_items.front())) {
            T item = std::move(m_items.front());
            m_items.pop_front();
            m_handle(std::move(item));
            if (!alive)
                return;
        }
        if (m_items.empty())
            return;
        if (!std::exchange(m_heavyRefused, false)) {
            post();
            return;
        }
        m_waitingHeavy = true;
        heavyTurn::wait(m_owner, [this] {
            m_waitingHeavy = false;
            drain();
        });
    }

    QObject *m_owner;
    int m_share;
    std::function<void(T)> m_handle;
    std::function<int(const T &)> m_weight;
    std::deque<T> m_items;
    int m_used = 0;
    bool m_turnOpen = false;
    bool m_posted = false;
    bool m_heavyRefused = false; // the last take was refused the turn's heavy piece
    bool m_waitingHeavy = false; // in line for a turn's heavy piece
};

} // namespace ruvo

/*
 * Joins two messenger ends in one process through a shared State that holds the handlers, the
 * unanswered messages and the task poster. A send records a pending entry under a new id and posts
 * a delivery; the receiving handler gets that id as its response handle, and answering removes the
 * entry and posts the reply. Posted tasks hold State weakly and check closed, so work that
 * outlives the pair or follows close() does nothing.
 */
#include "messenger_pair.h"

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace ruvo::engine {

namespace {

struct Endpoint {
    RuvoMessenger_ base;
    MessengerPair::State *state;
    int side;
};
// endpointOf() casts a RuvoMessenger_ pointer back to its Endpoint, which works only while base is
// the first member of a standard-layout struct.
static_assert(std::is_standard_layout_v<Endpoint>, "Endpoint must start with its RuvoMessenger_");

struct Handler {
    RuvoMessengerHandlerFn fn;
    void *userData;
};

struct Pending {
    int responder; // the side that may answer
    RuvoMessengerReplyFn reply;
    void *userData;
};

Endpoint *endpointOf(RuvoMessengerRef ref) { return reinterpret_cast<Endpoint *>(ref); }

int sendImpl(RuvoMessengerRef, const char *, const uint8_t *, size_t, RuvoMessengerReplyFn, void *);
void setHandlerImpl(RuvoMessengerRef, const char *, RuvoMessengerHandlerFn, void *);
void respondImpl(RuvoMessengerRef, RuvoMessageResponseRef, const uint8_t *, size_t);

const RuvoMessengerFunctions kFunctions = {sizeof(RuvoMessengerFunctions), sendImpl, setHandlerImpl, respondImpl};

} // namespace

struct MessengerPair::State : std::enable_shared_from_this<MessengerPair::State> {
    TaskPoster post;
    bool closed = false;
    Endpoint ends[2];
    std::map<std::string, Handler> handlers[2];
    std::map<uint64_t, Pending> pending;
    // Starts at 1 because ids are passed as pointers, and 0 would look like a null response.
    uint64_t nextId = 1;

    void deliver(int to, const std::string &channel, const std::vector<uint8_t> &bytes, uint64_t id)
    {
        auto it = handlers[to].find(channel);
        // Without a handler the sender still gets an answer, an empty one, instead of waiting.
        if (it == handlers[to].end()) {
            answer(to, id, nullptr, 0);
            return;
        }
        // Copied because the handler may remove or replace itself while it runs, which would
        // change or destroy the map entry.
        const Handler h = it->second;
        h.fn(&ends[to].base, channel.c_str(), bytes.data(), bytes.size(),
             reinterpret_cast<RuvoMessageResponseRef>(uintptr_t(id)), h.userData);
    }

    void answer(int from, uint64_t id, const uint8_t *data, size_t size)
    {
        auto it = pending.find(id);
        // Only the receiving side may answer. If side 0 sent the message, responder is 1, and an
        // answer from side 0 leaves the entry waiting.
        if (it == pending.end() || it->second.responder != from)
            return;
        const Pending p = it->second;
        // Removed before the reply is posted, so a second answer to the same id finds nothing.
        pending.erase(it);
        if (!p.reply)
            return;
        // The caller's buffer may be gone when the task runs, so the task carries its own copy.
        std::vector<uint8_t> bytes(data, data + size);
        std::weak_ptr<State> weak = weak_from_this();
        post([weak, p, bytes = std::move(bytes)] {
            auto st = weak.lock();
            if (st && !st->closed)
                p.reply(bytes.data(), bytes.size(), p.userData);
        });
    }
};

namespace {

int sendImpl(RuvoMessengerRef ref, const char *channel, const uint8_t *data, size_t size, RuvoMessengerReplyFn reply,
             void *userData)
{
    Endpoint *ep = endpointOf(ref);
    MessengerPair::State *st = ep->state;
    if (!channel || st->closed || (size && !data))
        return 0;
    const int to = 1 - ep->side;
    const uint64_t id = st->nextId++;
    // Recorded even without a reply callback; answer() then removes the entry and posts nothing.
    st->pending[id] = Pending{to, reply, userData};
    std::vector<uint8_t> bytes(data, data + size);
    std::weak_ptr<MessengerPair::State> weak = st->weak_from_this();
    st->post([weak, to, name = std::string(channel), bytes = std::move(bytes), id] {
        // The locked pointer also keeps State alive through the delivery, even if the handler
        // destroys the pair.
        auto s = weak.lock();
        if (s && !s->closed)
            s->deliver(to, name, bytes, id);
    });
    return 1;
}

void setHandlerImpl(RuvoMessengerRef ref, const char *channel, RuvoMessengerHandlerFn handler, void *userData)
{
    Endpoint *ep = endpointOf(ref);
    if (!channel)
        return;
    auto &handlers = ep->state->handlers[ep->side];
    if (handler)
        handlers[channel] = Handler{handler, userData};
    else
        handlers.erase(channel);
}

void respondImpl(RuvoMessengerRef ref, RuvoMessageResponseRef response, const uint8_t *data, size_t size)
{
    Endpoint *ep = endpointOf(ref);
    if (ep->state->closed || (size && !data))
        return;
    ep->state->answer(ep->side, uint64_t(reinterpret_cast<uintptr_t>(response)), data, size);
}

} // namespace

MessengerPair::MessengerPair(TaskPoster post) : m_state(std::make_shared<State>())
{
    m_state->post = std::move(post);
    // Each end keeps a plain pointer to State, since State owns the ends and a shared pointer
    // would form a cycle.
    for (int side = 0; side < 2; ++side)
        m_state->ends[side] = Endpoint{RuvoMessenger_{&kFunctions}, m_state.get(), side};
}

MessengerPair::~MessengerPair() { close(); }

// May run more than once, as the destructor calls it again. State itself stays, so the ends still
// point at valid memory until the pair is destroyed.
void MessengerPair::close()
{
    m_state->closed = true;
    m_state->handlers[0].clear();
    m_state->handlers[1].clear();
    m_state->pending.clear();
}

RuvoMessengerRef MessengerPair::app() const { return &m_state->ends[0].base; }

RuvoMessengerRef MessengerPair::host() const { return &m_state->ends[1].base; }

} // namespace ruvo::engine

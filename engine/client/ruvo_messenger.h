/* Binary messages between the application and its host over named channels.
 *
 * A messenger is one end of a pair: what one end sends reaches the handler that the other end
 * registered for the channel. Delivery and replies are always asynchronous (a later turn of the
 * UI event loop), never inside the send call. All functions run on the UI thread.
 *
 * The functions dispatch through the table the messenger carries, so code that only talks over
 * a messenger (the application library, a host's channels) needs no link-time symbols of the
 * engine. */
#ifndef RUVO_MESSENGER_H
#define RUVO_MESSENGER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RuvoMessenger_ *RuvoMessengerRef;
/* One incoming message awaiting its answer; valid until answered once. */
typedef struct RuvoMessageResponse_ *RuvoMessageResponseRef;

/* The answer to a sent message. An empty answer (size 0) means that no handler was registered
 * on the other end, or that it answered empty. Called at most once, on the UI thread; not
 * called when the messenger is destroyed before the answer arrives. */
typedef void (*RuvoMessengerReplyFn)(const uint8_t *data, size_t size, void *user_data);

/* An incoming message on a channel. The handler answers it, now or later, through
 * RuvoMessengerRespond with the response it was given. */
typedef void (*RuvoMessengerHandlerFn)(RuvoMessengerRef messenger, const char *channel, const uint8_t *data,
                                       size_t size, RuvoMessageResponseRef response, void *user_data);

typedef struct {
    size_t struct_size;
    /* Returns 1 when the message was queued, 0 when it was refused (no channel name). */
    int (*send)(RuvoMessengerRef messenger, const char *channel, const uint8_t *data, size_t size,
                RuvoMessengerReplyFn reply, void *user_data);
    /* A NULL handler removes the channel's handler; messages then get an empty answer. */
    void (*set_handler)(RuvoMessengerRef messenger, const char *channel, RuvoMessengerHandlerFn handler,
                        void *user_data);
    /* Answers an incoming message. A response already answered, or unknown, is ignored. */
    void (*respond)(RuvoMessengerRef messenger, RuvoMessageResponseRef response, const uint8_t *data, size_t size);
} RuvoMessengerFunctions;

struct RuvoMessenger_ {
    const RuvoMessengerFunctions *functions;
};

static inline int RuvoMessengerSend(RuvoMessengerRef messenger, const char *channel, const uint8_t *data, size_t size,
                                    RuvoMessengerReplyFn reply, void *user_data)
{
    return messenger ? messenger->functions->send(messenger, channel, data, size, reply, user_data) : 0;
}

static inline void RuvoMessengerSetHandler(RuvoMessengerRef messenger, const char *channel,
                                           RuvoMessengerHandlerFn handler, void *user_data)
{
    if (messenger)
        messenger->functions->set_handler(messenger, channel, handler, user_data);
}

static inline void RuvoMessengerRespond(RuvoMessengerRef messenger, RuvoMessageResponseRef response,
                                        const uint8_t *data, size_t size)
{
    if (messenger)
        messenger->functions->respond(messenger, response, data, size);
}

#ifdef __cplusplus
}
#endif

#endif

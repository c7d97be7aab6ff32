#pragma once
// Forwarding a message from the conversation's message menu: the send-to sheet with the
// message's text and files, and "Forwarded to …" in the window's snack bar afterwards.

#include "compose/sharing/send_to.h"

#include <QCoro/QCoroTask>
#include <optional>

class QWidget;

namespace ruvo {

class MessageOutbox;
class RuvoApi;

// nullopt when nothing was queued (also when the files are too large to forward: then the
// limit's notice shows and no sheet opens).
QCoro::Task<std::optional<SendToResult>> forwardMessage(QWidget *context, RuvoApi &api, Message message,
                                                        MessageOutbox &outbox);

} // namespace ruvo

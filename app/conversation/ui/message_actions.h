#pragma once
// The conversation's message actions on screen: react, edit (a dialog), delete (a confirmation)
// and save for later, each telling its failure, or the save, in the window's snack bar. Fills the
// handlers the message menu and the rows call.

#include "conversation/ui/message_menu.h"
#include "conversation/ui/message_row.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>
#include <QWidget>

class QPlainTextEdit;

namespace ruvo {

class ChatSend;

class MessageActions : public QObject {
    Q_OBJECT
public:
    static inline const QString kEditTitle = QStringLiteral("Edit message");
    static inline const QString kDeleteTitle = QStringLiteral("Delete this message?");
    static inline const QString kDeleteText = QStringLiteral("This removes it for everyone in this conversation.");

    // context: the conversation screen; its window's navigator shows the dialogs and its snack
    // bar host the notices. Nothing is shown once context is gone.
    MessageActions(ChatSend &send, QWidget *context);

    // base with toggleReaction, forward, save, edit and remove set to these actions.
    MessageActionHandlers handlers(MessageActionHandlers base = {});
    // The rows' callbacks: the menu (at the row or the pointer), the reaction strip, the chips
    // and the save button run these actions; opening a thread stays the screen's (onOpenThread).
    MessageRowCallbacks rowCallbacks(MessageMenuContext menu, MessageActionHandlers base = {});

    QCoro::Task<> toggleReaction(Message message, QString emoji);
    QCoro::Task<> edit(Message message);
    QCoro::Task<> remove(Message message);
    QCoro::Task<> save(Message message);
    // The send-to sheet for a copy of message.
    QCoro::Task<> forward(Message message);

    // Where the focus goes once a message is being deleted (its row, and the control that had
    // the focus, are going).
    void setRefocus(std::function<void(const Message &)> refocus) { m_refocus = std::move(refocus); }

private:
    void tell(const QString &text) const;

    QPointer<ChatSend> m_send;
    QPointer<QWidget> m_context;
    std::function<void(const Message &)> m_refocus;
};

} // namespace ruvo

/*
 * Chooses by length how a body is loaded: below kLongBody it is parsed whole, from 16,384 UTF-16
 * units on it goes to setLongBody().
 */
#include "kit/ui/markdown_text.h"

namespace ruvo {

// The base is initialised first, so it reads the parameters before the members move them away.
MarkdownText::MarkdownText(QString messageBody, std::optional<QString> ownUsername, QWidget *parent)
    : LinkText(messageBody.size() < kLongBody ? parseMessageBody(messageBody, ownUsername) : QList<MessageBlock>{},
               parent),
      m_body(std::move(messageBody)), m_own(std::move(ownUsername))
{
    setObjectName(QStringLiteral("markdown-text"));
    setSelectable(true);
    if (m_body.size() >= kLongBody)
        setLongBody(m_body, m_own);
}

void MarkdownText::setMessage(QString messageBody, std::optional<QString> ownUsername)
{
    if (messageBody == m_body && ownUsername == m_own)
        return;
    m_body = std::move(messageBody);
    m_own = std::move(ownUsername);
    // Tests m_body because messageBody has been moved from.
    if (m_body.size() >= kLongBody)
        setLongBody(m_body, m_own);
    else
        setBlocks(parseMessageBody(m_body, m_own));
}

} // namespace ruvo

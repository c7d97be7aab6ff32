#include "kit/ui/markdown_text.h"

namespace ruvo {

MarkdownText::MarkdownText(QString messageBody, std::optional<QString> ownUsername, QWidget *parent)
    : LinkText(parseMessageBody(messageBody, ownUsername), parent), m_body(std::move(messageBody)),
      m_own(std::move(ownUsername))
{
    setObjectName(QStringLiteral("markdown-text"));
    setSelectable(true);
}

void MarkdownText::setMessage(QString messageBody, std::optional<QString> ownUsername)
{
    if (messageBody == m_body && ownUsername == m_own)
        return;
    m_body = std::move(messageBody);
    m_own = std::move(ownUsername);
    setBlocks(parseMessageBody(m_body, m_own));
}

} // namespace ruvo

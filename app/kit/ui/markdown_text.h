#pragma once
// A message body as styled text: code blocks, inline markup, emoji shortcodes, mentions (the
// viewer's own as a chip) and live links. Its text can be selected and copied.

#include "kit/ui/link_text.h"

#include <optional>

namespace ruvo {

class MarkdownText : public LinkText {
    Q_OBJECT
public:
    // From this length on a body is read and laid out a slice at a time, never parsed whole.
    static constexpr qsizetype kLongBody = 16'384;

    MarkdownText(QString messageBody, std::optional<QString> ownUsername, QWidget *parent = nullptr);

    void setMessage(QString messageBody, std::optional<QString> ownUsername);
    const QString &messageBody() const { return m_body; }

private:
    QString m_body;
    std::optional<QString> m_own;
};

} // namespace ruvo

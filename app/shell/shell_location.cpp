/*
 * Builds the entries of the shell's history and turns them into text and back. storedForm and
 * parse are a pair: a conversation is written as a prefix and its id, a pane as its bare name, so
 * a conversation read back has its id but no via pane. parse ends in the same two factories as
 * other callers.
 */
#include "shell/shell_location.h"

namespace ruvo {

namespace {
const QString kConversationPrefix = QStringLiteral("conversation:");
constexpr qsizetype kMaxStoredIdLength = 128;
} // namespace

ShellLocation ShellLocation::pane(ShellPane pane)
{
    ShellLocation l;
    l.m_pane = pane;
    return l;
}

ShellLocation ShellLocation::conversation(QString id, std::optional<ShellPane> via)
{
    ShellLocation l;
    l.m_isConversation = true;
    l.m_id = std::move(id);
    l.m_via = via;
    return l;
}

QString ShellLocation::toString() const
{
    if (!m_isConversation)
        return QStringLiteral("ShellLocation.") + nameOf(m_pane);
    QString s = QStringLiteral("ShellLocation.conversation(") + m_id;
    if (m_via)
        s += QStringLiteral(" via ") + nameOf(*m_via);
    return s + QLatin1Char(')');
}

QString ShellLocation::storedForm() const { return m_isConversation ? kConversationPrefix + m_id : nameOf(m_pane); }

std::optional<ShellLocation> ShellLocation::parse(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    if (text->startsWith(kConversationPrefix)) {
        QString id = text->mid(kConversationPrefix.size());
        // The bare prefix names no conversation and gives none. An id of 128 UTF-16 units still
        // passes; 129 is refused.
        if (id.isEmpty() || id.size() > kMaxStoredIdLength)
            return std::nullopt;
        return conversation(std::move(id));
    }
    if (auto p = shellPaneFromName(*text))
        return pane(*p);
    return std::nullopt;
}

} // namespace ruvo

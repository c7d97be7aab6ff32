#pragma once
// One entry of the shell's history: a pane, or a conversation with the pane it was opened through.

#include "workspace/shell_types.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace ruvo {

class ShellLocation {
public:
    static ShellLocation pane(ShellPane pane);
    // via: the pane the conversation was opened through; none when opened from the list.
    static ShellLocation conversation(QString id, std::optional<ShellPane> via = std::nullopt);

    bool isPane() const { return !m_isConversation; }
    bool isConversation() const { return m_isConversation; }
    // The pane of a pane location (inbox for a conversation location).
    ShellPane paneValue() const { return m_pane; }
    // The id of a conversation location (empty for a pane).
    const QString &conversationId() const { return m_id; }
    std::optional<ShellPane> via() const { return m_via; }

    // "ShellLocation.people", "ShellLocation.conversation(c1 via inbox)".
    QString toString() const;
    // "conversation:c1" or the pane's name; via is not stored.
    QString storedForm() const;
    // The stored form read back; anything unknown or out of range gives none.
    static std::optional<ShellLocation> parse(const std::optional<QString> &text);

    friend bool operator==(const ShellLocation &a, const ShellLocation &b)
    {
        if (a.m_isConversation != b.m_isConversation)
            return false;
        if (a.m_isConversation)
            return a.m_id == b.m_id && a.m_via == b.m_via;
        return a.m_pane == b.m_pane;
    }
    friend size_t qHash(const ShellLocation &l, size_t seed = 0)
    {
        if (!l.m_isConversation)
            return qHashMulti(seed, 0, int(l.m_pane));
        return qHashMulti(seed, 1, l.m_id, l.m_via ? int(*l.m_via) : -1);
    }

private:
    ShellLocation() = default;
    bool m_isConversation = false;
    ShellPane m_pane = ShellPane::inbox;
    QString m_id;
    std::optional<ShellPane> m_via;
};

} // namespace ruvo

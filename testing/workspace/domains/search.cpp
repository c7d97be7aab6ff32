/*
 * Searches message bodies by brute force: query and bodies go through the same fold(), and each
 * message the viewer can access is tested against every query word. Matches are collected first,
 * then sorted, and only then cut to the limit, so the newest ones are kept.
 */
#include "workspace/domains/search.h"

#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/conversations.h"

#include <QRegularExpression>
#include <algorithm>

namespace ruvo::testing {

namespace {
constexpr int kSearchLimit = 50;
}

SearchDomain::SearchDomain(WorkspaceState &state) : Domain(state), m_conversations(state.get<ConversationsDomain>()) {}

QString SearchDomain::fold(const QString &text)
{
    // Decomposition splits "é" into "e" and a combining accent, a nonspacing mark that the loop
    // below can drop.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

json::Array SearchDomain::search(const QString &viewerId, const QString &query) const
{
    const QStringList words = fold(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    json::Array out;
    // Without this a blank query would match everything, because all_of is true for an empty word
    // list.
    if (words.isEmpty())
        return out;
    QList<const MessageRec *> hits;
    for (const auto &m : m_conversations.allMessages()) {
        if (!m_conversations.canAccess(viewerId, m.channelId))
            continue;
        const QString body = fold(m.body);
        // Words match as substrings in any order, so "art" finds "party".
        if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return body.contains(w); }))
            hits << &m;
    }
    std::sort(hits.begin(), hits.end(),
              [](const MessageRec *a, const MessageRec *b) { return ConversationsDomain::historyBefore(*b, *a); });
    for (qsizetype i = 0; i < hits.size() && i < kSearchLimit; ++i)
        out.push_back(m_conversations.messageJson(*hits[i]));
    return out;
}

void SearchDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/search", ApiRouter::SignedIn, [this](ApiCall &c) {
        return jsonResponse(wrap("messages", search(c.userId, c.query(QStringLiteral("q")).value_or(QString()))));
    });
}

} // namespace ruvo::testing

#pragma once
// Uploaded files: the multipart upload to a conversation, the download of one file and the
// delete of a file no message names yet. The records live with the conversations (messages name
// them); the bytes are kept here, in memory, per workspace.

#include "workspace/core/state.h"

#include <QByteArray>
#include <QHash>

namespace ruvo::testing {

class ConversationsDomain;

class AttachmentsDomain : public Domain {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 104'857'600;

    explicit AttachmentsDomain(WorkspaceState &state);

    // A file as if that member had uploaded it; answers its id.
    QString upload(const QString &userId, const QString &channelId, const QString &name, const QByteArray &bytes);
    // The stored bytes; nullopt when the file is unknown or was deleted.
    std::optional<QByteArray> content(const QString &attachmentId) const;
    bool isDeleted(const QString &attachmentId) const { return m_deleted.contains(attachmentId); }
    int storedCount() const { return int(m_bytes.size()); }

    void addRoutes(ApiRouter &router) override;

private:
    json::Object recordJson(const QString &attachmentId) const;
    QByteArray download(const QString &userId, const QString &attachmentId, QByteArray *contentType) const;
    void remove(const QString &userId, const QString &attachmentId);

    ConversationsDomain &m_conversations;
    QHash<QString, QByteArray> m_bytes;
    QSet<QString> m_deleted;
};

} // namespace ruvo::testing

#pragma once
// The unsent text and uploaded files of every conversation and thread of one signed-in account,
// saved on the device 250 ms after the last change of a burst (at least every 2 s while typing
// goes on) and restored at the next start.
// Before a send the draft gets a delivery id that is saved with it (prepareSend), and it is
// cleared once the outbox holds the message (completeSend): a crash in between leaves a draft
// that, sent again, is the same message to the workspace.

#include "base/clock.h"
#include "base/ordered_map.h"
#include "compose/attachment_drafts.h"
#include "compose/leased_document.h"
#include "server/attachment.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>

namespace ruvo {

class RuvoApi;

// A draft fixed for sending: the id the outbox is given, and what exactly was sent.
struct PreparedDraft {
    QString clientId; // 32 lowercase hexadecimal digits
    QString channelId;
    QString text; // the draft text as it was when prepared
    std::optional<QString> parentId;
    QList<Attachment> attachments;
};

class ConversationDrafts : public LeasedDocument {
    Q_OBJECT
public:
    static constexpr Millis kSaveDelay{250};
    // Typing without a pause still saves this often.
    static constexpr Millis kSaveAtLeastEvery{2000};

    static inline const QString kLockedElsewhere =
        QStringLiteral("Drafts in this window are not saved while another Ruvo window is open.");
    static inline const QString kUnreadable =
        QStringLiteral("Draft recovery is unavailable. Keep Ruvo open to keep this draft.");
    // The action beside kUnreadable that sets the unreadable stored drafts aside.
    static inline const QString kSetAside = QStringLiteral("Set aside and start over");
    static inline const QString kSaveFailed =
        QStringLiteral("Draft not saved on this device. Keep Ruvo open and try typing again.");

    // Binds to the api's account (which may be none: opening then fails); does not open. The
    // services' timers and secure store must outlive the drafts.
    ConversationDrafts(RuvoApi &api, const Services &services,
                       std::unique_ptr<ExclusiveOutboxFileLease> lease = nullptr, QObject *parent = nullptr);
    ~ConversationDrafts() override;

    // "" when there is none, and after clear.
    QString read(const QString &channelId, const std::optional<QString> &parentId = std::nullopt) const;
    void write(const QString &channelId, const QString &text, const std::optional<QString> &parentId = std::nullopt);

    // The draft's saved files: what its attachment controller starts from.
    QList<Attachment> savedAttachments(const QString &channelId,
                                       const std::optional<QString> &parentId = std::nullopt) const;
    // The draft's files: one controller per draft, made from its saved files at the first request
    // and kept while the drafts live, so an upload still running when its conversation closes
    // lands in the draft. Its changes are saved with the draft. Null after dispose.
    AttachmentDraftController *attachments(const QString &channelId,
                                           const std::optional<QString> &parentId = std::nullopt);
    // A thread whose root went: the files of its draft join the conversation's own draft (as
    // many as fit), so they are not left in a draft nobody can open. Not while they upload.
    void keepThreadFiles(const QString &channelId, const QString &parentId);
    // What the draft's attachment controller reports after each change of its files.
    void attachmentsChanged(const QString &channelId, const QList<Attachment> &attachments,
                            const std::optional<QString> &parentId = std::nullopt);

    // Checks that the held draft is exactly what is being sent and fixes (or reuses) its delivery
    // id, saved before this returns. Refusals are StateError with the sentence to show.
    QCoro::Task<PreparedDraft> prepareSend(QString channelId, QList<Attachment> attachments, QString text,
                                           std::optional<QString> parentId = std::nullopt);
    // Clears what was sent; text typed since stays as the new draft. Completes once saved.
    QCoro::Task<> completeSend(PreparedDraft prepared);
    // Completes when the pending save, if any, has finished. Edits made while the stored drafts
    // were not read wait for them to be read first.
    QCoro::Task<> flush();
    // Sign-out: erases the stored drafts; throws on failure.
    QCoro::Task<> clear();
    void resumeAfterFailedSignOut();

    bool hasDrafts() const;
    QString statusLabel() const;
    // The stored document is there but cannot be read (setAsideUnreadable clears it, and the
    // drafts open again with what this window holds).
    bool storedDraftsUnreadable() const { return storedValueUnreadable(); }
    bool isSaving() const { return m_saving; }

    static QString draftKey(const QString &channelId, const std::optional<QString> &parentId);

private:
    bool isStopped() const override { return m_cleared; }
    void adopt(const std::optional<QString> &stored) override;
    QCoro::Task<> afterOpen() override;
    void beforeDispose() override;
    bool isIgnoringChanges() const { return m_disposed || m_clearing || m_cleared; }
    void notify();
    void recordChange();
    // Saves what is held, when the stored drafts were read and this window holds them.
    QCoro::Task<> saveNow();
    QCoro::Task<bool> saveOnce(ChainStep previous);
    std::optional<QString> document() const;

    OrderedMap<QString> m_texts;
    OrderedMap<QList<Attachment>> m_saved;
    OrderedMap<PreparedDraft> m_prepared;
    std::map<QString, std::unique_ptr<AttachmentDraftController>> m_files;
    QSet<QString> m_dirty; // changed here since made; never emptied
    qint64 m_revision = 0;
    qint64 m_savedRevision = 0;
    std::optional<qint64> m_unsavedSinceUs; // the first change not yet handed to a save

    bool m_saving = false;
    bool m_clearing = false;
    bool m_cleared = false;

    Timer m_saveTimer;
};

} // namespace ruvo

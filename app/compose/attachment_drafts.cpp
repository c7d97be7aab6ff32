/*
 * Keeps the attachments of one channel's draft and uploads new ones, telling listeners about each
 * step. Picked and added files both go through chooseAndUpload, which obtains the list and passes
 * it to uploadFiles; a voice note has its own shorter path. The two paths share m_busy, so only
 * one upload run is active at a time. Each run suspends often, and after waiting it checks that
 * the controller still exists, is not disposed and still belongs to the same account before it
 * changes the draft.
 */
#include "compose/attachment_drafts.h"

#include "base/api_failure.h"
#include "base/async.h"
#include "base/guard.h"
#include "base/time.h"
#include "server/api.h"

#include <algorithm>

namespace ruvo {

namespace {

// Asks before every chunk whether the run is still current; a run that is not stops here.
class GuardedSource : public ChunkSource {
public:
    GuardedSource(ChunkSourcePtr inner, std::function<bool()> current)
        : m_inner(std::move(inner)), m_current(std::move(current))
    {}
    std::optional<QByteArray> next() override
    {
        if (!m_current()) {
            // The inner source is cancelled before the throw, so a file behind it is closed at
            // once. The exception's text does not reach the user, because chooseAndUpload drops
            // failures of a run that is no longer current.
            cancel();
            throw ApiException(409, AttachmentDraftController::kCancelled);
        }
        return m_inner->next();
    }
    void cancel() override { m_inner->cancel(); }

private:
    ChunkSourcePtr m_inner;
    std::function<bool()> m_current;
};

QString sizeRefusal(const QString &name) { return name + QStringLiteral(": choose a file between 1 byte and 100 MB."); }

} // namespace

// The account id is copied once here. isCurrent compares it with the live one, so a switch of
// account makes this controller's runs stale.
AttachmentDraftController::AttachmentDraftController(RuvoApi &api, QString channelId, Chooser chooser,
                                                     QList<Attachment> initialAttachments, const Clock &clock,
                                                     QObject *parent)
    : ChangeNotifier(parent), m_api(&api), m_channelId(std::move(channelId)), m_accountId(api.meId()),
      m_chooser(std::move(chooser)), m_clock(clock), m_attachments(std::move(initialAttachments))
{}

bool AttachmentDraftController::isCurrent() const { return !m_disposed && m_api && m_api->meId() == m_accountId; }

QCoro::Task<> AttachmentDraftController::pickAndUpload()
{
    QCoro::Task<> running = chooseAndUpload(m_chooser, {});
    co_await std::move(running);
}

QCoro::Task<> AttachmentDraftController::addFiles(AttachableFiles files, IsCurrent isCurrent)
{
    // This lambda is a coroutine and reads files from its own closure, so the closure must outlive
    // the task. chooseAndUpload ensures that by holding it as a parameter taken by value.
    Chooser given = [files]() -> QCoro::Task<AttachableFiles> { co_return files; };
    QCoro::Task<> running = chooseAndUpload(std::move(given), std::move(isCurrent));
    co_await std::move(running);
}

// Two guards with different jobs: alive says only that the object still exists, run also requires
// the same account and the caller's extra condition. A run can stop being current while the
// controller lives on, and m_busy must then still be released.
QCoro::Task<> AttachmentDraftController::chooseAndUpload(Chooser chooser, IsCurrent extra)
{
    if (m_busy || !chooser)
        co_return;
    const Guard alive(this);
    const Guard run = Guard(this).also([this, extra] { return isCurrent() && (!extra || extra()); });
    const std::function<bool()> current = [run] { return run.isCurrent(); };
    if (!current())
        co_return;
    // A full draft is refused before the chooser opens, so nobody picks files in vain.
    if (m_attachments.size() >= kMaxFiles) {
        m_error = kTooManyFiles;
        notifyListeners();
        co_return;
    }
    // Set before the first suspension; a second call made while the chooser is open returns at
    // once.
    m_busy = true;
    m_error.reset();
    notifyListeners();

    std::optional<QString> failure;
    try {
        QCoro::Task<AttachableFiles> choosing = chooser();
        AttachableFiles files = co_await std::move(choosing);
        if (current()) {
            QCoro::Task<> uploading = uploadFiles(std::move(files), current);
            co_await std::move(uploading);
        }
    } catch (...) {
        failure = failureMessageOf(std::current_exception()).value_or(kAttachFailed);
    }
    // The controller may have been destroyed during the wait, so no member is touched before this
    // test.
    if (!alive)
        co_return;
    if (failure && current())
        m_error = failure;
    // Not tied to current(): after an account change the draft would otherwise stay busy for good.
    if (!m_disposed)
        endRun();
}

QCoro::Task<> AttachmentDraftController::uploadFiles(AttachableFiles files, std::function<bool()> current)
{
    // The count includes what is already attached. If the limit were 10 with 7 attached, choosing
    // 4 would fail as a whole and offer 3 more.
    if (files.size() + m_attachments.size() > kMaxFiles)
        throw ApiException(400, QStringLiteral("Choose up to %1 more files.").arg(kMaxFiles - m_attachments.size()));

    // Every size passes before anything is uploaded.
    QList<std::optional<qint64>> sizes;
    for (const AttachableFilePtr &file : files) {
        std::optional<qint64> size = file->lengthSync();
        if (!size) {
            QCoro::Task<std::optional<qint64>> measuring = file->length();
            size = co_await std::move(measuring);
            if (!current())
                co_return;
        }
        // An unknown size passes here and is limited later, while the content is collected.
        if (size && (*size < 1 || *size > kAttachmentMaxBytes))
            throw ApiException(400, sizeRefusal(file->name()));
        sizes.push_back(size);
    }

    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!current())
            co_return;
        const AttachableFilePtr &file = files[i];
        const QString name = file->name();
        const std::optional<qint64> size = sizes[i];
        m_uploadName = name;
        // No value means that the length is unknown and no fraction can be shown.
        m_uploadProgress = size ? std::optional<double>(0.0) : std::nullopt;
        notifyListeners();

        ChunkSourcePtr content = std::make_unique<GuardedSource>(file->openRead(), current);
        Attachment attachment;
        if (size) {
            // current() holds only while this controller lives.
            UploadProgress progress = [this, current](qint64 sent, qint64 total) {
                if (current())
                    setProgress(sent, total);
            };
            QCoro::Task<Attachment> uploading =
                uploadAttachmentStream(*m_api, m_channelId, name, std::move(content), *size, std::move(progress));
            attachment = co_await std::move(uploading);
        } else {
            // Unknown length: collected first, at most 100 MiB.
            QByteArray bytes;
            while (std::optional<QByteArray> chunk = content->next()) {
                // Tested before appending, so the buffer never grows past the limit, even for a
                // source that does not end.
                if (bytes.size() + chunk->size() > kAttachmentMaxBytes) {
                    content->cancel();
                    throw ApiException(413, name + QStringLiteral(" is larger than 100 MB."));
                }
                bytes += *chunk;
            }
            if (!current())
                co_return;
            QCoro::Task<Attachment> uploading = uploadAttachment(*m_api, m_channelId, name, std::move(bytes));
            attachment = co_await std::move(uploading);
        }
        // A result for a run that stopped meanwhile is dropped (and left on the server).
        if (!current())
            co_return;
        // Added one at a time, so files already uploaded stay in the draft when a later one fails.
        m_attachments.append(attachment);
        notifyListeners();
    }
}

void AttachmentDraftController::setProgress(qint64 sent, qint64 total)
{
    const double fraction = total > 0 ? double(sent) / double(total) : 0.0;
    // Steps below one percent are dropped to spare listeners: after 0.50, 0.506 is skipped and
    // 0.512 is shown. Exactly 1.0 passes regardless, so the end is not missed.
    if (m_uploadProgress && fraction != 1.0 && fraction - *m_uploadProgress < 0.01)
        return;
    m_uploadProgress = fraction;
    notifyListeners();
}

// Leaves m_error alone. Callers set it first, so one notification carries both the error and the
// end of the run.
void AttachmentDraftController::endRun()
{
    m_busy = false;
    m_uploadName.reset();
    m_uploadProgress.reset();
    notifyListeners();
}

void AttachmentDraftController::remove(const Attachment &attachment)
{
    if (m_busy || m_disposed)
        return;
    // Copied first, because the reference may point into m_attachments, where the removal below
    // would destroy it.
    const QString id = attachment.id();
    m_attachments.removeIf([&](const Attachment &a) { return a.id() == id; });
    m_error.reset();
    notifyListeners();
    // The draft does not wait for the server; the deletion runs on its own.
    if (m_api)
        ruvo::detach(deleteUnusedAttachment(*m_api, id));
}

bool AttachmentDraftController::validateForSend()
{
    // Replaces any earlier error, so an old upload failure does not block sending.
    m_error = expiredDraftAttachmentError(m_attachments, m_clock);
    if (m_error && !m_disposed)
        notifyListeners();
    return !m_error;
}

void AttachmentDraftController::clearSent(const QSet<QString> &ids)
{
    // Matched by id, so attachments that were not part of the sent message remain.
    m_attachments.removeIf([&](const Attachment &a) { return ids.contains(a.id()); });
    m_error.reset();
    if (!m_disposed)
        notifyListeners();
}

QCoro::Task<bool> AttachmentDraftController::attachVoiceNote(QByteArray bytes)
{
    if (m_busy || !isCurrent())
        co_return false;
    if (m_attachments.size() >= kMaxFiles) {
        m_error = kTooManyFiles;
        notifyListeners();
        co_return false;
    }
    m_busy = true;
    m_error.reset();
    m_uploadName = kVoiceName;
    m_uploadProgress.reset();
    notifyListeners();

    // Colons are not allowed in Windows file names, so a time such as 09:30:05 becomes 09-30-05.
    const QString name =
        kVoiceName + QLatin1Char(' ')
        + Timestamp::fromUs(m_clock.nowUs(), true).toIso8601().replace(QLatin1Char(':'), QLatin1Char('-'))
        + QStringLiteral(".wav");
    const Guard alive(this);
    QString failure;
    try {
        QCoro::Task<Attachment> uploading = uploadAttachment(*m_api, m_channelId, name, std::move(bytes));
        const Attachment attachment = co_await std::move(uploading);
        if (!alive || m_disposed)
            co_return false;
        // If the account changed during the upload, the note is not added, but the run still ends
        // properly.
        const bool joined = isCurrent();
        if (joined)
            m_attachments.append(attachment);
        endRun();
        co_return joined;
    } catch (...) {
        failure = failureMessageOf(std::current_exception()).value_or(kVoiceFailed);
    }
    if (!alive || m_disposed)
        co_return false;
    m_error = failure;
    endRun();
    co_return false;
}

// Returns the given files that the draft now holds, whether new or already present. With room for
// one, and A attached, passing A, B and C returns A and B.
QList<Attachment> AttachmentDraftController::addUploaded(const QList<Attachment> &files)
{
    QList<Attachment> held;
    if (m_disposed)
        return held;
    bool added = false;
    for (const Attachment &file : files) {
        const bool present = std::any_of(m_attachments.cbegin(), m_attachments.cend(),
                                         [&](const Attachment &a) { return a.id() == file.id(); });
        if (!present) {
            // Skips rather than stops, since a later file may already be attached and must still
            // be reported.
            if (m_attachments.size() >= kMaxFiles)
                continue;
            m_attachments.append(file);
            added = true;
        }
        held.append(file);
    }
    if (added)
        notifyListeners();
    return held;
}

void AttachmentDraftController::reportDropError(const QString &text)
{
    if (m_disposed || !m_api || m_api->meId() != m_accountId)
        return;
    m_error = text;
    notifyListeners();
}

// Does not wait for a running upload: the flag makes isCurrent false, and the run stops at its
// next check. Listeners are disconnected, so they hear nothing more.
void AttachmentDraftController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(this, &ChangeNotifier::changed, nullptr, nullptr);
}

} // namespace ruvo

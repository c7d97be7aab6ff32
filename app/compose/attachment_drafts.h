#pragma once
// The uploaded files of one draft while the user writes: files are uploaded as soon as they are
// attached, one run at a time, with progress; a file taken out again is deleted on the server.
// The controller belongs to the account signed in when it was made and stops applying results as
// soon as that account changes or it is disposed.

#include "base/clock.h"
#include "base/notifier.h"
#include "compose/attachable_file.h"
#include "server/attachment.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace ruvo {

class RuvoApi;

class AttachmentDraftController : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kMaxFiles = 5;

    using Chooser = std::function<QCoro::Task<AttachableFiles>()>;
    using IsCurrent = std::function<bool()>;

    static inline const QString kTooManyFiles = QStringLiteral("You can share up to 5 files per message.");
    static inline const QString kCancelled = QStringLiteral("This upload was cancelled.");
    static inline const QString kAttachFailed = QStringLiteral("Could not attach that file. Please try again.");
    static inline const QString kVoiceFailed = QStringLiteral("Could not attach your recording. Try again.");
    static inline const QString kVoiceName = QStringLiteral("Voice message");

    // chooser is the open dialog (pickAttachmentFiles); the account is api's signed-in user now.
    AttachmentDraftController(RuvoApi &api, QString channelId, Chooser chooser, QList<Attachment> initialAttachments,
                              const Clock &clock, QObject *parent = nullptr);

    const QString &channelId() const { return m_channelId; }
    // The open dialog of the screen that shows the draft now; a run already under way keeps its own.
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }
    // The clock uploads are dated and checked by.
    const Clock &clock() const { return m_clock; }
    QList<Attachment> attachments() const { return m_attachments; }
    bool busy() const { return m_busy; }
    bool isDisposed() const { return m_disposed; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &uploadName() const { return m_uploadName; }
    const std::optional<double> &uploadProgress() const { return m_uploadProgress; }

    // Opens the dialog and uploads what was chosen. Failures end as the error text.
    QCoro::Task<> pickAndUpload();
    // Uploads the given files; isCurrent is asked before each step and may stop the run.
    QCoro::Task<> addFiles(AttachableFiles files, IsCurrent isCurrent = {});
    // Takes the file out of the draft and deletes it on the server (ignored while busy).
    void remove(const Attachment &attachment);
    // False, with the expiry text as the error, when a file of the draft is 7 days old or older.
    bool validateForSend();
    // Forgets the files that were just sent.
    void clearSent(const QSet<QString> &ids);
    // Uploads a finished voice recording; true when it joined the draft.
    QCoro::Task<bool> attachVoiceNote(QByteArray bytes);
    // Files already uploaded to this conversation join the draft, as many as it has room for
    // (a thread's draft whose root went); answers those now held here.
    QList<Attachment> addUploaded(const QList<Attachment> &files);
    // A drop or paste that failed before any upload.
    void reportDropError(const QString &text);
    // Ends the controller: a run in progress stops at its next check and shows nothing.
    void dispose();

private:
    bool isCurrent() const;
    QCoro::Task<> chooseAndUpload(Chooser chooser, IsCurrent isCurrent);
    QCoro::Task<> uploadFiles(AttachableFiles files, std::function<bool()> current);
    void endRun();
    void setProgress(qint64 sent, qint64 total);

    QPointer<RuvoApi> m_api;
    QString m_channelId;
    std::optional<QString> m_accountId;
    Chooser m_chooser;
    const Clock &m_clock;
    QList<Attachment> m_attachments;
    bool m_busy = false;
    bool m_disposed = false;
    std::optional<QString> m_error;
    std::optional<QString> m_uploadName;
    std::optional<double> m_uploadProgress;
};

} // namespace ruvo

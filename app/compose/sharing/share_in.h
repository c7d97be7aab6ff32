#pragma once
// Content another application shares into this one: the process-wide inbox the platform delivers
// into (one payload pending at a time; a newer one replaces and releases the older), the request
// the send-to sheet shows for a payload, and the slot through which the signed-in shell's
// conversation list reaches every send-to sheet opened without one.

#include "base/clock.h"
#include "base/notifier.h"
#include "compose/attachable_file.h"
#include "compose/sharing/send_to.h"
#include "platform/share_sheet.h"
#include "server/api_models.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace ruvo {

namespace share_in_texts {
inline const QString kExpired = QStringLiteral("This share expired. Share it with Ruvo again. (expired)");
inline const QString kCopyFailed =
    QStringLiteral("Ruvo could not receive this share. Open it in its original app and share it again. (copy_failed)");
inline const QString kUiFailed =
    QStringLiteral("Your share was sent, but Ruvo could not finish updating the screen. (share_ui_failed)");
inline const QString kTitle = QStringLiteral("Could not receive share");
inline const QString kSentTitle = QStringLiteral("Share sent");
} // namespace share_in_texts

inline constexpr qint64 kShareInLifetimeUs = 3'600'000'000;

class SharedPayload {
public:
    qint64 receivedAtUs = 0;
    QString text{};
    AttachableFiles files{};
    // Sizes the platform gave; may have fewer entries than files.
    QList<qint64> fileSizes{};
    QStringList problems{};
    // Frees what the platform kept for the payload (copied files).
    std::function<void()> onRelease{};

    // No text after trimming and no files.
    bool isEmpty() const;
    // Runs onRelease at most once; its failure is ignored.
    void release();
    bool released() const { return m_released; }

private:
    bool m_released = false;
};
using SharedPayloadPtr = std::shared_ptr<SharedPayload>;

// Received in the future, or an hour ago or longer.
bool shareInExpired(qint64 receivedAtUs, qint64 nowUs);
// The notice for a payload without content: its problems joined by blanks, or the copy-failed one.
QString emptyShareMessage(const SharedPayload &payload);
// The body of a notice: the message when it ends with a code in brackets, else the message and
// " (copy_failed)".
QString shareInNoticeBody(const QString &message);

// The sheet's request: its text as preview, its problems as notes, its files as they are.
SendToRequest shareInRequest(SharedPayloadPtr payload);

class ShareInbox : public QObject {
    Q_OBJECT
public:
    explicit ShareInbox(QObject *parent = nullptr);

    Notifier<SharedPayloadPtr> &pending() { return m_pending; }
    Notifier<bool> &presenting() { return m_presenting; }
    int presentingCount() const { return m_presentingCount; }
    bool installed() const { return m_installed; }

    // Only the first call acts: what the platform receives from then on is delivered here.
    void install(platform::ShareSheet &sheet, const Clock &clock);
    // Makes payload pending; a different payload pending before is released.
    void deliver(SharedPayloadPtr payload);
    SharedPayloadPtr take();
    void discardPending();
    void beginPresenting();
    // Never below 0.
    void stopPresenting();

private:
    Notifier<SharedPayloadPtr> m_pending;
    Notifier<bool> m_presenting{false};
    int m_presentingCount = 0;
    bool m_installed = false;
};

using ChannelsSource = std::function<QList<Channel>()>;
using ChannelsSourcePtr = std::shared_ptr<const ChannelsSource>;

// The mounted listener's conversation list, or null.
ChannelsSourcePtr shellChannelsSource();
void setShellChannelsSource(ChannelsSourcePtr source);
// Empties the slot when it still holds source.
void clearShellChannelsSource(const ChannelsSourcePtr &source);

} // namespace ruvo

/*
 * Turns content shared from another app into a request for the send-to sheet. The platform
 * callback set by install builds a payload and hands it to deliver, which keeps one payload
 * pending until take or discardPending empties the slot. Payloads are shared pointers, and the
 * request's callbacks hold one too, so the files outlive the inbox's own reference. A separate
 * static slot holds the shell's conversation list.
 */
#include "compose/sharing/share_in.h"

#include "base/text_trim.h"

#include <QRegularExpression>

namespace ruvo {

namespace {
// Not a lambda: a coroutine lambda's closure may die before the coroutine ends.
QCoro::Task<AttachableFiles> filesOf(SharedPayloadPtr payload) { co_return payload->files; }
} // namespace

bool SharedPayload::isEmpty() const { return trimText(text).isEmpty() && files.isEmpty(); }

void SharedPayload::release()
{
    if (m_released)
        return;
    // Set before the callback runs, so a nested call returns at once and a callback that throws is
    // not run a second time.
    m_released = true;
    if (!onRelease)
        return;
    try {
        onRelease();
    } catch (...) {
    }
}

bool shareInExpired(qint64 receivedAtUs, qint64 nowUs)
{
    // The limit itself counts as expired: received at 0, a share is valid at 3,599,999,999 µs and
    // expired at 3,600,000,000. A receive time ahead of now, as after the clock was set back, also
    // expires it.
    return receivedAtUs > nowUs || nowUs - receivedAtUs >= kShareInLifetimeUs;
}

QString emptyShareMessage(const SharedPayload &payload)
{
    return payload.problems.isEmpty() ? share_in_texts::kCopyFailed : payload.problems.join(QLatin1Char(' '));
}

QString shareInNoticeBody(const QString &message)
{
    // Only lower-case letters and underscores in brackets at the very end count as a code: "Failed
    // (expired)" stays as it is, "Failed (E2)" gets the suffix.
    static const QRegularExpression code(QStringLiteral("\\([a-z_]+\\)$"));
    return code.match(message).hasMatch() ? message : message + QStringLiteral(" (copy_failed)");
}

SendToRequest shareInRequest(SharedPayloadPtr payload)
{
    SendToRequest request;
    request.title = QStringLiteral("Send to…");
    request.actionLabel = QStringLiteral("Send");
    request.caption = QStringLiteral("Shared from another app or website. Check it before sending.");
    request.text = payload->text;
    request.notes = payload->problems;
    for (qsizetype i = 0; i < payload->files.size(); ++i) {
        const AttachableFilePtr file = payload->files[i];
        // Platform sizes pair with files by index; with two files and one size, the second file is
        // asked for its own length.
        SendToFile shown{.name = file->name(),
                         .size = i < payload->fileSizes.size() ? std::optional<qint64>(payload->fileSizes[i])
                                                               : file->lengthSync(),
                         .isImage = isImageFileName(file->name())};
        shown.readBytes = [file] { return file->readAsBytes(); };
        request.files.append(std::move(shown));
    }
    request.prepareFiles = [payload](std::function<void(const QString &)>) { return filesOf(payload); };
    // Comment first, then the shared text: " Hi " and "link" give "Hi", a blank line, "link". An
    // empty part is left out together with its separator.
    request.composeBody = [text = payload->text](const QString &comment) {
        QStringList parts;
        const QString c = trimText(comment);
        const QString t = trimText(text);
        if (!c.isEmpty())
            parts << c;
        if (!t.isEmpty())
            parts << t;
        return parts.join(QStringLiteral("\n\n"));
    };
    return request;
}

ShareInbox::ShareInbox(QObject *parent) : QObject(parent) {}

void ShareInbox::install(platform::ShareSheet &sheet, const Clock &clock)
{
    if (m_installed)
        return;
    m_installed = true;
    // The callback keeps this inbox and the clock by reference, so both must live as long as the
    // sheet can deliver shares.
    sheet.listenForShares([this, &clock](platform::ReceivedShare share) {
        auto payload = std::make_shared<SharedPayload>();
        payload->receivedAtUs = clock.nowUs();
        payload->text = share.text;
        for (const QString &path : share.paths)
            payload->files.append(std::make_shared<LocalAttachableFile>(path));
        payload->fileSizes = share.sizes;
        payload->problems = share.problems;
        payload->onRelease = share.release;
        deliver(std::move(payload));
    });
}

void ShareInbox::deliver(SharedPayloadPtr payload)
{
    // The new payload is in place before the old one is released. Delivering the same payload
    // again must not release it, as it is still pending.
    const SharedPayloadPtr before = m_pending.value();
    m_pending.set(std::move(payload));
    if (before && before != m_pending.value())
        before->release();
}

SharedPayloadPtr ShareInbox::take()
{
    // The caller takes over the payload unreleased and has to call release when done with it.
    SharedPayloadPtr payload = m_pending.value();
    m_pending.set(nullptr);
    return payload;
}

void ShareInbox::discardPending()
{
    if (SharedPayloadPtr payload = take())
        payload->release();
}

void ShareInbox::beginPresenting()
{
    ++m_presentingCount;
    m_presenting.set(true);
}

void ShareInbox::stopPresenting()
{
    // Presentations are counted, so with two open the flag stays true until the second one stops.
    m_presentingCount = std::max(0, m_presentingCount - 1);
    m_presenting.set(m_presentingCount > 0);
}

namespace {
ChannelsSourcePtr &slot()
{
    static ChannelsSourcePtr source;
    return source;
}
} // namespace

ChannelsSourcePtr shellChannelsSource() { return slot(); }

void setShellChannelsSource(ChannelsSourcePtr source) { slot() = std::move(source); }

void clearShellChannelsSource(const ChannelsSourcePtr &source)
{
    // A listener that goes away late leaves a newer listener's source in place.
    if (slot() == source)
        slot().reset();
}

} // namespace ruvo

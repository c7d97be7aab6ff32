/*
 * Keeps the state of a sheet that sends one request to one or more conversations, along with the
 * helpers that sort, filter and label them. The phase goes from picking to sending to finished,
 * and back to sending on a retry. A send fixes the rows in m_targets, prepares the files into
 * m_prepared, then runs ConversationSender for one row after another; labels, status texts and the
 * result are derived from the phase and the rows. Since the sheet can close during an await, a
 * guard is tested after each one before members are touched.
 */
#include "compose/sharing/send_to.h"

#include "base/api_failure.h"
#include "base/api_exception.h"
#include "compose/outbox.h"
#include "server/api.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace ruvo {

using namespace send_to_texts;

bool isImageFileName(const QString &name)
{
    // Only the part after the last dot counts, in any case: "photo.PNG" is an image,
    // "photo.png.zip" is not.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QStringList kinds{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                   QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),
                                   QStringLiteral("heic"), QStringLiteral("heif")};
    return kinds.contains(name.mid(dot + 1).toLower());
}

bool wantsThumbnail(const SendToFile &file)
{
    // A file of unknown size gets no thumbnail, and neither does one without a reader, such as the
    // files of a forward request.
    return file.isImage && file.readBytes && file.size && *file.size <= kThumbnailMaxBytes;
}

QString sentNotice(SendToKind kind, const QList<Channel> &channels)
{
    const QString verb = kind == SendToKind::forward ? QStringLiteral("Forwarded") : QStringLiteral("Sent");
    // A single conversation is named; otherwise the count stands in, as in "Sent to 3
    // conversations".
    const QString where = channels.size() == 1 ? conversationLabel(channels.first())
                                               : QStringLiteral("%1 conversations").arg(channels.size());
    return verb + QStringLiteral(" to ") + where;
}

QList<Channel> recentFirst(QList<Channel> channels)
{
    // Newest message first, then conversations without any message. Equal times, or two missing
    // ones, fall back to the label regardless of case, and the stable sort keeps the given order
    // when the labels match too.
    std::stable_sort(channels.begin(), channels.end(), [](const Channel &a, const Channel &b) {
        const auto &ta = a.lastMessageAt();
        const auto &tb = b.lastMessageAt();
        if (ta && tb && ta->us != tb->us)
            return ta->us > tb->us;
        if (ta.has_value() != tb.has_value())
            return ta.has_value();
        return a.label().toLower() < b.label().toLower();
    });
    return channels;
}

bool sendToMatches(const Channel &channel, const QString &query)
{
    // Each word of the query must occur somewhere, in any order and in any field, so "smith ann"
    // finds "Ann Smith". The fields are joined by a blank and no word contains one, so a match
    // cannot run from one field into the next.
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    QStringList parts{channel.label(), channel.name()};
    parts << (channel.peer() ? channel.peer()->username() : QString())
          << (channel.peer() ? channel.peer()->displayName() : QString());
    const QString haystack = parts.join(QLatin1Char(' ')).toLower();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &piece : q.split(blanks, Qt::SkipEmptyParts))
        if (!haystack.contains(piece))
            return false;
    return true;
}

SendToSheetState::SendToSheetState(RuvoApi &api, MessageOutbox &outbox, SendToRequest request,
                                   std::optional<QList<Channel>> channels, SessionCurrent sessionCurrent,
                                   QObject *parent)
    : ChangeNotifier(parent), m_api(&api), m_outbox(&outbox), m_request(std::move(request)),
      m_sessionCurrent(std::move(sessionCurrent))
{
    // Without a given list the channels stay empty until load() brings them.
    if (channels)
        m_channels = recentFirst(*channels);
    // The sent rows read differently while the connection is interrupted.
    m_outboxListener = outbox.listen(this, [this] {
        if (!m_disposed)
            notifyListeners();
    });
}

MessageOutbox *SendToSheetState::outbox() const { return m_outbox; }

bool SendToSheetState::current() const { return !m_disposed && (!m_sessionCurrent || m_sessionCurrent()); }

void SendToSheetState::dispose()
{
    if (m_disposed)
        return;
    // A running send is not aborted by this, but current() is false from now on, so it stops at
    // its next guard test.
    m_disposed = true;
    m_outboxListener.reset();
}

QCoro::Task<> SendToSheetState::load()
{
    // With a fixed target there is nothing to pick, so no list is asked for.
    if (hasFixedTarget() || m_disposed || !m_api)
        co_return;
    const Guard shown = Guard(this).also([this] { return !m_disposed; });
    m_loading = true;
    m_loadError.reset();
    notifyListeners();
    try {
        QCoro::Task<QList<Channel>> asking = m_api->channels();
        QList<Channel> answer = co_await std::move(asking);
        if (shown)
            m_channels = recentFirst(std::move(answer));
    } catch (...) {
        // A list already shown stays; only an empty one says the load failed.
        if (shown && m_channels.isEmpty())
            m_loadError = kLoadFailed;
    }
    if (!shown)
        co_return;
    m_loading = false;
    notifyListeners();
}

QList<Channel> SendToSheetState::matching(const QString &query) const
{
    QList<Channel> out;
    for (const Channel &c : m_channels)
        if (sendToMatches(c, query))
            out.append(c);
    return out;
}

void SendToSheetState::toggle(const QString &channelId)
{
    // The choice is frozen once a send has begun; from then on the rows in m_targets count.
    if (m_phase != SendToPhase::picking)
        return;
    // removeOne returns false when the id was not selected, and then it is added at the end. The
    // list therefore keeps the order of picking, which chosen() passes on as the order of sending.
    if (!m_selected.removeOne(channelId))
        m_selected.append(channelId);
    notifyListeners();
}

QList<Channel> SendToSheetState::chosen() const
{
    if (m_request.target)
        return {*m_request.target};
    QList<Channel> out;
    for (const QString &id : m_selected) {
        const auto found =
            std::find_if(m_channels.begin(), m_channels.end(), [&](const Channel &c) { return c.id() == id; });
        // A picked id that is no longer in the loaded list is skipped.
        if (found != m_channels.end())
            out.append(*found);
    }
    return out;
}

int SendToSheetState::failedCount() const
{
    return int(std::count_if(m_targets.begin(), m_targets.end(),
                             [](const SendToTarget &t) { return t.state == SendToTargetState::failed; }));
}

QCoro::Task<> SendToSheetState::send(QString comment, bool retry)
{
    if (m_phase == SendToPhase::sending)
        co_return;
    QList<Channel> list;
    // A retry takes only the failed rows, so a conversation that already has the message does not
    // get it twice.
    if (retry) {
        for (const SendToTarget &t : m_targets)
            if (t.state == SendToTargetState::failed)
                list.append(t.channel);
    } else {
        list = chosen();
    }
    if (list.isEmpty() || !current())
        co_return;
    const QString body = m_request.composeBody ? m_request.composeBody(comment) : comment;
    // The limit applies to the composed body, not the comment: a forward adds the author and the
    // original text, so even a short comment can be refused. The phase is left alone, so the
    // comment can be shortened and sent again.
    if (const auto tooLong = ConversationSender::bodyError(body)) {
        m_bodyError = tooLong;
        notifyListeners();
        co_return;
    }
    m_bodyError.reset();
    m_phase = SendToPhase::sending;
    // A retry keeps the old rows, and those already sent stay visible as sent.
    if (!retry) {
        m_targets.clear();
        for (const Channel &c : list)
            m_targets.append(SendToTarget{.channel = c});
    }
    // Puts failed rows back in line, since the loop below picks up waiting rows only: sent,
    // failed, sent becomes sent, waiting, sent.
    for (SendToTarget &t : m_targets)
        if (t.state == SendToTargetState::failed) {
            t.state = SendToTargetState::waiting;
            t.error.reset();
        }
    notifyListeners();

    // Unlike the guard in load(), this one also ends when the session is no longer current.
    const Guard live = Guard(this).also([this] { return current(); });
    // Files prepared once are kept, so a retry after a failed upload goes straight to sending. A
    // failed preparation leaves this empty, and the retry prepares again.
    if (!m_prepared) {
        std::optional<QString> failure;
        try {
            std::function<void(const QString &)> status = [this, live](const QString &line) {
                if (!live)
                    return;
                m_preparingText = line;
                notifyListeners();
            };
            if (m_request.prepareFiles) {
                QCoro::Task<AttachableFiles> preparing = m_request.prepareFiles(std::move(status));
                AttachableFiles files = co_await std::move(preparing);
                if (live)
                    m_prepared = std::move(files);
            } else {
                m_prepared = AttachableFiles{};
            }
        } catch (...) {
            failure = failureMessageOf(std::current_exception()).value_or(kPrepareFailed);
        }
        if (!live)
            co_return;
        if (failure) {
            m_preparingText.reset();
            m_phase = SendToPhase::finished;
            // Without files no row can go out, so each unsent one fails with the same sentence.
            for (SendToTarget &t : m_targets)
                if (t.state != SendToTargetState::sent) {
                    t.state = SendToTargetState::failed;
                    t.error = failure;
                }
            notifyListeners();
            co_return;
        }
    }
    m_preparingText.reset();
    notifyListeners();
    if (!m_api || !m_outbox)
        co_return;
    ConversationSender sender(*m_api, *m_outbox);
    const AttachableFiles files = *m_prepared;

    // Conversations are served one at a time, each with its own uploads of the same files. A
    // failed row does not stop the ones after it.
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        if (!live)
            co_return;
        if (m_targets[i].state != SendToTargetState::waiting)
            continue;
        m_targets[i].state = SendToTargetState::sending;
        notifyListeners();
        ConversationSender::IsCurrent isCurrent = [live] { return bool(live); };
        // The row is captured by index, so progress is looked up afresh at each call and lands in
        // the row it belongs to.
        ConversationSender::OnProgress onProgress = [this, live, i](const std::optional<QString> &name,
                                                                    const std::optional<double> &fraction) {
            if (!live || i >= m_targets.size())
                return;
            m_targets[i].uploadName = name;
            m_targets[i].progress = fraction;
            notifyListeners();
        };
        std::optional<QString> failure;
        try {
            QCoro::Task<> sending =
                sender.send(m_targets[i].channel, body, files, std::move(isCurrent), std::move(onProgress));
            co_await std::move(sending);
        } catch (const RuvoError &e) {
            // ShareSendException and ApiException carry their sentence.
            failure = dynamic_cast<const ShareSendException *>(&e) || dynamic_cast<const ApiException *>(&e)
                          ? e.message()
                          : kSendFailed;
        } catch (...) {
            failure = kSendFailed;
        }
        if (!live)
            co_return;
        // The reference is taken only after the await, so none is held while other code may run.
        SendToTarget &t = m_targets[i];
        t.uploadName.reset();
        t.progress.reset();
        if (failure) {
            t.state = SendToTargetState::failed;
            t.error = failure;
        } else {
            t.state = SendToTargetState::sent;
        }
        notifyListeners();
    }
    if (!live)
        co_return;
    m_phase = SendToPhase::finished;
    notifyListeners();
    // On a retry this looks at the rows sent earlier as well, so the signal comes once the last
    // missing conversation has succeeded.
    if (failedCount() == 0 && std::all_of(m_targets.begin(), m_targets.end(), [](const SendToTarget &t) {
            return t.state == SendToTargetState::sent;
        }))
        emit allSent();
}

QString SendToSheetState::statusText(const SendToTarget &t) const
{
    switch (t.state) {
    case SendToTargetState::waiting:
        return QStringLiteral("Waiting");
    case SendToTargetState::sending:
        if (!t.uploadName)
            return kSending;
        if (!t.progress)
            return QStringLiteral("Uploading ") + *t.uploadName + QStringLiteral("…");
        // Rounds down, so 0.999 shows 99 and not 100. The small addition makes up for floating
        // point: 0.29 * 100 comes out just below 29 and would otherwise show 28.
        return QStringLiteral("Uploading %1 %2%")
            .arg(*t.uploadName, QString::number(int(std::floor(*t.progress * 100 + 1e-9))));
    case SendToTargetState::sent:
        // "Sent" means queued in the outbox, so the text depends on the connection at the moment
        // of asking; the constructor listens to the outbox to have it redrawn.
        return m_outbox && m_outbox->interrupted() ? kQueuedOffline : QStringLiteral("Sent");
    case SendToTargetState::failed:
        return t.error.value_or(kNotSent);
    }
    return {};
}

QString SendToSheetState::footerStatus() const
{
    switch (m_phase) {
    case SendToPhase::picking:
        if (hasFixedTarget())
            return {};
        if (m_selected.isEmpty())
            return kChoose;
        return QStringLiteral("%1 selected").arg(m_selected.size());
    case SendToPhase::sending:
        return kSending;
    case SendToPhase::finished:
        return QStringLiteral("%1 of %2 not sent").arg(failedCount()).arg(m_targets.size());
    }
    return {};
}

QString SendToSheetState::closeLabel() const
{
    switch (m_phase) {
    case SendToPhase::picking:
        return QStringLiteral("Cancel");
    case SendToPhase::sending:
        // No close label is offered while a send is running.
        return {};
    case SendToPhase::finished:
        return QStringLiteral("Close");
    }
    return {};
}

QString SendToSheetState::sendLabel() const
{
    switch (m_phase) {
    case SendToPhase::picking:
        // The count appears from two conversations on, as in "Forward to 3"; a fixed target keeps
        // the plain label.
        if (!hasFixedTarget() && m_selected.size() >= 2)
            return QStringLiteral("%1 to %2").arg(m_request.actionLabel).arg(m_selected.size());
        return m_request.actionLabel;
    case SendToPhase::sending:
        return kSending;
    case SendToPhase::finished:
        return QStringLiteral("Retry");
    }
    return {};
}

bool SendToSheetState::sendEnabled() const
{
    switch (m_phase) {
    case SendToPhase::picking:
        return hasFixedTarget() || !m_selected.isEmpty();
    case SendToPhase::sending:
        return false;
    case SendToPhase::finished:
        // Retry may be pressed with no failed row left; send() then finds an empty list and
        // returns.
        return true;
    }
    return false;
}

std::optional<SendToResult> SendToSheetState::result() const
{
    // Rows that were sent count even when others failed. When none was sent the answer is nullopt,
    // never an empty list.
    SendToResult r;
    for (const SendToTarget &t : m_targets)
        if (t.state == SendToTargetState::sent)
            r.channels.append(t.channel);
    if (r.channels.isEmpty())
        return std::nullopt;
    return r;
}

} // namespace ruvo

#pragma once
// The unread count on the host's tray icon and taskbar button. Skips a count the host already
// shows, and writes again after a failed delivery. Failures are never shown to the user.

#include "platform/method_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace ruvo {

class AppBadge : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<QCoro::Task<>(qint64 count)>;

    explicit AppBadge(Writer writer, QObject *parent = nullptr);
    // The badge of the host's "ruvo/notifications" channel.
    static Writer hostWriter(platform::MethodChannel &channel);

    // Returns at once; the write runs in the background.
    void show(qint64 count, bool force = false);
    void clear() { show(0); }

    std::optional<qint64> lastCount() const { return m_lastCount; }
    bool lastWriteFailed() const { return m_lastWriteFailed; }

private:
    QCoro::Task<> await(QCoro::Task<> write, quint64 sequence);
    void writeFailed(quint64 sequence);

    Writer m_writer;
    std::optional<qint64> m_lastCount;
    quint64 m_writeSequence = 0;
    bool m_lastWriteFailed = false;
};

} // namespace ruvo

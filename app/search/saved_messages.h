#pragma once
// The saved-messages list as the page keeps it: one load at a time, removals that may run side
// by side (each message once), and a load generation so that a load answered after a removal
// succeeded never brings the removed message back.

#include "base/guard.h"
#include "base/notifier.h"
#include "server/api_models.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>

namespace ruvo {

class RuvoApi;

class SavedMessages : public ChangeNotifier {
    Q_OBJECT
public:
    static inline const QString kLoadFailed = QStringLiteral("Couldn\u2019t load your saved messages.");
    static inline const QString kRemoveFailed = QStringLiteral("Couldn\u2019t remove this saved message. Try again.");

    explicit SavedMessages(RuvoApi *api, QObject *parent = nullptr);
    ~SavedMessages() override;

    // Refused while a removal or another load runs.
    void load();
    void remove(const QString &messageId);

    const QList<Message> &messages() const { return m_messages; }
    bool loading() const { return m_loading; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &error() const { return m_error; }
    bool removing(const QString &messageId) const { return m_removing.contains(messageId); }
    bool anyRemoving() const { return !m_removing.isEmpty(); }

signals:
    // A removal failed for another reason than "no longer saved".
    void removeFailed(const QString &messageId);

private:
    static QCoro::Task<> loadTask(Guard guard, SavedMessages *self, QPointer<RuvoApi> api);
    static QCoro::Task<> removeTask(Guard alive, SavedMessages *self, QPointer<RuvoApi> api, QString messageId);

    QPointer<RuvoApi> m_api;
    QList<Message> m_messages;
    bool m_loading = true;
    bool m_loaded = false;
    bool m_loadRunning = false;
    Generation m_loads;
    std::optional<QString> m_error;
    QSet<QString> m_removing;
};

} // namespace ruvo

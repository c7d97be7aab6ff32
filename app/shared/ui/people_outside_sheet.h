#pragma once
// Who from outside the workspace can reach a shared channel: its open invite links (one per
// company or team, each with copy, share, QR code and stop), the people who joined (with
// remove), and ending the work with people from outside, keeping the history or deleting the
// channel. Invite paths are secrets: the sheet keeps them in memory while it is open and builds
// a URL only to copy, share or show as a QR code when asked.

#include "base/guard.h"
#include "platform/services.h"
#include "server/api_models.h"
#include "shared/shared_model.h"
#include "shared/shared_store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ruvo {

class RuvoApi;

// Opens the sheet over context's window and completes when it closes. Without a store, the
// api's own (sharedChannelsFor). onDeleted runs after the channel was deleted from the sheet.
// Links are copied to the services' clipboard and shared through their sheet.
QCoro::Task<> showPeopleOutside(QWidget *context, RuvoApi &api, Services services, Channel channel,
                                std::function<void()> onDeleted, SharedChannelsStorePtr store = {});

class PeopleOutsideSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kLoadFailed = QStringLiteral("Could not load people from outside. Please try again.");

    PeopleOutsideSheet(RuvoApi &api, const Services &services, Channel channel, SharedChannelsStorePtr store,
                       std::function<void()> onDeleted, QWidget *parent = nullptr);
    ~PeopleOutsideSheet() override;

    // The open invites, and everyone from outside who ever joined.
    const QList<ChannelInvite> &invites() const { return m_invites; }
    const QList<ExternalPerson> &externals() const { return m_externals; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    // Loads started so far (the later always wins).
    quint64 loads() const { return m_generation.value(); }

    bool canMake() const;
    bool canManage() const;
    bool canDelete() const;

    QToolButton *closeButton() const { return m_close; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *) override;

private:
    class SectionHead;
    class Quiet;
    class InviteRow;

    QCoro::Task<> load();
    void rebuild();
    void say(const QString &text);
    void finish();
    std::optional<QString> urlOf(const ChannelInvite &invite) const;

    void copy(const ChannelInvite &invite);
    QCoro::Task<> stop(ChannelInvite invite);
    QCoro::Task<> remove(ExternalPerson person);
    QCoro::Task<> newLink();
    QCoro::Task<> end();
    QCoro::Task<> endWith(Guard alive);

    QPointer<RuvoApi> m_api;
    Services m_services;
    Channel m_channel;
    SharedChannelsStorePtr m_store;
    std::function<void()> m_onDeleted;
    ChangeNotifier::Listener m_storeListener;
    QMetaObject::Connection m_changes;

    QList<ChannelInvite> m_invites;
    QList<ExternalPerson> m_externals;
    bool m_loading = true;
    std::optional<QString> m_error;
    QSet<QString> m_copied;
    Generation m_generation;
    // Stops and removals on their way, by id: a second press waits for the first.
    QSet<QString> m_pending;
    bool m_ending = false;

    QToolButton *m_close = nullptr;
    QWidget *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
};

} // namespace ruvo

#pragma once
// "From outside" in a private channel's info pane: the people from outside who joined it, those
// still in first, the removed ones after, dimmed. It loads once the workspace offers shared
// channels and again whenever the server says this channel's people from outside changed; a
// failed load keeps what it showed. Who is connected is followed in place.

#include "base/guard.h"
#include "server/api.h"
#include "shared/shared_model.h"
#include "shared/shared_store.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ruvo {

class ExternalPersonRow;

class ChannelExternalsSection : public QWidget {
    Q_OBJECT
public:
    ChannelExternalsSection(RuvoApi *api, QString channelId, bool isPrivate, QSet<QString> connectedIds,
                            QWidget *parent = nullptr);
    ~ChannelExternalsSection() override;

    const QList<ExternalPerson> &externals() const { return m_externals; }
    // Who is connected now: the rows' marks follow without a load.
    void setConnectedIds(QSet<QString> connectedIds);
    // The heading's number: the people still in the channel.
    int presentCount() const;

private:
    void onStore();
    QCoro::Task<> load();
    void rebuild();

    QPointer<RuvoApi> m_api;
    QString m_channelId;
    QSet<QString> m_connected;
    SharedChannelsStorePtr m_store;
    ChangeNotifier::Listener m_storeListener;
    QMetaObject::Connection m_changes;
    QList<ExternalPerson> m_externals;
    Generation m_generation;
    bool m_started = false;
    QWidget *m_body = nullptr;
    QHash<QString, QPointer<ExternalPersonRow>> m_rows; // by user id
    QVBoxLayout *m_column;
};

} // namespace ruvo

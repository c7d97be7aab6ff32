/*
 * Shows the outside members of a private channel in an info pane and keeps the list current. The
 * store drives it: onStore() starts the first load() when the flag turns on, the changes signal
 * starts further ones, and a load that succeeds ends in rebuild(), which replaces the whole body
 * from m_externals. Connection marks take a shorter way and touch only existing rows. m_generation
 * makes sure that of several overlapping loads only the latest is applied.
 */
#include "shared/ui/externals_section.h"

#include "base/async.h"
#include "kit/ui/text_label.h"
#include "server/api.h"
#include "shared/shared_api.h"
#include "kit/theme/ui/person_tile.h"
#include "shared/ui/shared_marks.h"
#include "work/ui/work_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ruvo {

ChannelExternalsSection::ChannelExternalsSection(RuvoApi *api, QString channelId, bool isPrivate,
                                                 QSet<QString> connectedIds, QWidget *parent)
    : QWidget(parent), m_api(api), m_channelId(std::move(channelId)), m_connected(std::move(connectedIds)),
      m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("channel-externals"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // A workspace-wide channel has no people from outside to list: nothing, for good.
    if (!isPrivate || !api)
        return;
    m_store = sharedChannelsFor(api);
    if (!m_store)
        return;
    m_storeListener = m_store->listen(this, [this] { onStore(); });
    m_changes = connect(m_store.get(), &SharedChannelsStore::changes, this, [this](const QString &id) {
        if (id == m_channelId)
            detach(load());
    });
    // The store may have been enabled before this section began to listen, so its present state is
    // read once by hand.
    onStore();
}

ChannelExternalsSection::~ChannelExternalsSection()
{
    // QObject would drop the connection only after this class's members are gone; both steps come
    // first so that neither a signal nor a waiting load() reaches a half-destroyed section.
    disconnect(m_changes);
    m_generation.invalidate();
}

int ChannelExternalsSection::presentCount() const
{
    int n = 0;
    for (const ExternalPerson &p : m_externals)
        if (!p.removedAt())
            ++n;
    return n;
}

void ChannelExternalsSection::setConnectedIds(QSet<QString> connectedIds)
{
    if (connectedIds == m_connected)
        return;
    m_connected = std::move(connectedIds);
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        if (*it)
            (*it)->avatar()->setPresence(m_connected.contains(it.key()) ? std::optional(PersonPresence::connected)
                                                                        : std::nullopt);
}

void ChannelExternalsSection::onStore()
{
    // The first load is started here once, even if the flag goes off and on again. Later notices
    // only rebuild, which empties the section while the flag is off and brings the kept list back
    // after.
    if (m_store && m_store->enabled() && !m_started) {
        m_started = true;
        detach(load());
        return;
    }
    rebuild();
}

QCoro::Task<> ChannelExternalsSection::load()
{
    // Each load takes a new generation, which makes the guards of earlier ones false; an old
    // answer arriving late is dropped.
    const Guard guard = m_generation.next(this);
    QPointer<RuvoApi> api = m_api;
    if (!api)
        co_return;
    try {
        QCoro::Task<QList<ExternalPerson>> loading = SharedChannelsApi::channelExternals(*api, m_channelId);
        QList<ExternalPerson> list = co_await std::move(loading);
        if (!guard)
            co_return;
        m_externals = std::move(list);
        rebuild();
    } catch (...) {
        // The section keeps what it showed.
    }
}

void ChannelExternalsSection::rebuild()
{
    // m_rows refers to widgets in the old body, so it is cleared together with it and filled again
    // below.
    delete m_body;
    m_body = nullptr;
    m_rows.clear();
    if (!m_store || !m_store->enabled() || m_externals.isEmpty()) {
        updateGeometry();
        return;
    }
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(0);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(textLabel(QStringLiteral("From outside"), TextRole::label, Token::inkMuted, m_body,
                                 QStringLiteral("externals-heading"), LabelKind::heading));
    heading->addWidget(textLabel(QString::number(presentCount()), TextRole::meta, Token::inkMuted, m_body,
                                 QStringLiteral("externals-count")));
    heading->addStretch(1);
    column->addLayout(heading);
    column->addSpacing(8);
    QList<QWidget *> rows;
    // Those still in the channel first, then the removed ones, each in the server's order.
    for (const bool removed : {false, true})
        for (const ExternalPerson &person : std::as_const(m_externals)) {
            if (person.removedAt().has_value() != removed)
                continue;
            auto *row = new ExternalPersonRow(person, m_api.data(), nullptr, m_connected.contains(person.user().id()));
            row->setObjectName(QStringLiteral("from-outside-") + person.user().id());
            m_rows.insert(person.user().id(), row);
            rows << row;
        }
    column->addWidget(new WorkRowGroup(rows, m_body));
    m_column->addWidget(m_body);
    m_body->show();
    updateGeometry();
}

} // namespace ruvo

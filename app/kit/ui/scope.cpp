#include "kit/ui/scope.h"

#include <QCoreApplication>
#include <QHash>

namespace ruvo {

namespace detail {

namespace {

// How many scopes each providing widget holds (UI thread only). Most widgets provide none, and
// a lookup passes them without looking through their children.
QHash<const QWidget *, int> &providers()
{
    static QHash<const QWidget *, int> table;
    return table;
}

} // namespace

ScopeLink::ScopeLink(QWidget *host, QObject *object, const char *key) : QObject(host), m_host(host), m_object(object)
{
    setObjectName(QString::fromLatin1(key));
    ++providers()[host];
}

ScopeLink::~ScopeLink()
{
    // Also while the host itself is being destroyed: the pointer is only a key here.
    auto it = providers().find(m_host);
    if (it != providers().end() && --*it <= 0)
        providers().erase(it);
}

bool providesScopes(const QWidget *w) { return providers().contains(w); }

void announceScopeChange(QWidget *host)
{
    // A widget may delete others while it handles the event.
    QList<QPointer<QWidget>> told{host};
    for (QWidget *w : host->findChildren<QWidget *>())
        told.append(w);
    for (const QPointer<QWidget> &w : std::as_const(told)) {
        if (!w)
            continue;
        ScopeChangeEvent event;
        QCoreApplication::sendEvent(w, &event);
    }
}

} // namespace detail

QEvent::Type ScopeChangeEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace ruvo

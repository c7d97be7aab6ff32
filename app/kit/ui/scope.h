#pragma once
// Scopes: what a screen deep in the widget tree needs from an owner above it (the theme, the
// route stack, the shell's controller, the photo source, the platform settings). The owner is
// either an ancestor widget of that type, or an object an ancestor provides. One walk up
// parentWidget() finds either.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <type_traits>
#include <typeinfo>

namespace ruvo {

namespace detail {

// A provided object, kept as a child of the widget that provides it.
class ScopeLink : public QObject {
public:
    ScopeLink(QWidget *host, QObject *object, const char *key);
    ~ScopeLink() override;
    QObject *object() const { return m_object; }
    void setObject(QObject *object) { m_object = object; }

private:
    QWidget *m_host;
    QPointer<QObject> m_object;
};

// Whether the widget provides any scope, so that a lookup passes the others without looking
// through their children.
bool providesScopes(const QWidget *w);
// Tells the host and every widget below it that what it provides changed.
void announceScopeChange(QWidget *host);

// Whether T is a QObject class with a meta-object of its own, so qobject_cast can find it.
template <typename T>
constexpr bool hasOwnMetaObject()
{
    if constexpr (std::is_base_of_v<QObject, T>)
        return QtPrivate::HasQ_OBJECT_Macro<T>::Value;
    else
        return false;
}

template <typename T>
const char *scopeKey()
{
    return typeid(T).name();
}

template <typename T>
T *providedBy(const QWidget *w)
{
    if (!providesScopes(w))
        return nullptr;
    const QString key = QString::fromLatin1(scopeKey<T>());
    for (QObject *child : w->children()) {
        // A host deleting its children has already cleared the places of those gone: a widget
        // that looks up on its way out (a focused field losing the focus) finds nothing there.
        if (child && child->objectName() == key)
            if (auto *link = dynamic_cast<ScopeLink *>(child))
                return qobject_cast<T *>(link->object());
    }
    return nullptr;
}

} // namespace detail

// Sent to a provider and every widget below it when it provides, replaces or withdraws a scope:
// widgets that keep something found with scopeOf look again.
class ScopeChangeEvent : public QEvent {
public:
    ScopeChangeEvent() : QEvent(eventType()) {}
    static QEvent::Type eventType();
};

// Makes object the T that widgets inside host find; null withdraws it. The link ends with the
// host; a destroyed object is no longer found.
template <typename T>
void provideScope(QWidget *host, T *object)
{
    static_assert(std::is_base_of_v<QObject, T>, "provided scopes are QObjects");
    const QString key = QString::fromLatin1(detail::scopeKey<T>());
    bool found = false;
    for (QObject *child : host->children()) {
        if (child->objectName() == key)
            if (auto *link = dynamic_cast<detail::ScopeLink *>(child)) {
                if (link->object() == object)
                    return;
                link->setObject(object);
                found = true;
                break;
            }
    }
    if (!found) {
        if (!object)
            return;
        new detail::ScopeLink(host, object, detail::scopeKey<T>());
    }
    detail::announceScopeChange(host);
}

// The nearest T at or above widget: an ancestor that is a T, or one that provides a T.
template <typename T>
T *scopeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // A Qt class is found from its meta-object, cheaper than a dynamic cast on every ancestor
        // of every widget that reads the theme while it paints.
        if constexpr (detail::hasOwnMetaObject<T>()) {
            if (auto *self = qobject_cast<T *>(const_cast<QWidget *>(w)))
                return self;
        } else if (auto *self = dynamic_cast<T *>(const_cast<QWidget *>(w))) {
            return self;
        }
        if constexpr (std::is_base_of_v<QObject, T>) {
            if (T *provided = detail::providedBy<T>(w))
                return provided;
        }
    }
    return nullptr;
}

} // namespace ruvo

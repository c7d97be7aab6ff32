#pragma once
// Change notifiers with explicit listener counting: a store starts its work when the first
// listener arrives and stops it when the last one leaves. Changes are coalesced: however many
// happen in one turn of the event loop, listeners hear `changed` once, on the next turn. The one
// exception is the screen that owns a model of its own (`follow`): it shows every change in the
// turn it happens, so what it shows never lags its own model.

#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

namespace ruvo {

class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    explicit ChangeNotifier(QObject *parent = nullptr) : QObject(parent) {}

    // A listener's registration; ending it (destruction or reset) removes the listener.
    class Listener {
    public:
        Listener() = default;
        Listener(Listener &&o) noexcept : m_owner(std::exchange(o.m_owner, nullptr)), m_conn(std::move(o.m_conn)) {}
        Listener &operator=(Listener &&o) noexcept
        {
            if (this != &o) {
                reset();
                m_owner = std::exchange(o.m_owner, nullptr);
                m_conn = std::move(o.m_conn);
            }
            return *this;
        }
        Listener(const Listener &) = delete;
        Listener &operator=(const Listener &) = delete;
        ~Listener() { reset(); }
        void reset()
        {
            QObject::disconnect(m_conn);
            if (m_owner)
                m_owner->detach();
            m_owner = nullptr;
        }
        bool isActive() const { return !m_owner.isNull(); }

    private:
        friend class ChangeNotifier;
        Listener(ChangeNotifier *owner, QMetaObject::Connection conn) : m_owner(owner), m_conn(std::move(conn)) {}
        QPointer<ChangeNotifier> m_owner;
        QMetaObject::Connection m_conn;
    };

    // Calls fn on every change while the returned handle lives (and context, when given, lives).
    [[nodiscard]] Listener listen(QObject *context, std::function<void()> fn)
    {
        auto conn = connect(this, &ChangeNotifier::changed, context ? context : this, std::move(fn));
        attach();
        return Listener(this, std::move(conn));
    }

    // For the screen that made this model and owns it: fn runs at every change, at once, while the
    // returned handle lives (and context, when given, lives). Everyone else listens.
    [[nodiscard]] Listener follow(QObject *context, std::function<void()> fn)
    {
        auto conn =
            connect(this, &ChangeNotifier::changedNow, context ? context : this, std::move(fn), Qt::DirectConnection);
        attach();
        return Listener(this, std::move(conn));
    }

    // Counted presence without a callback (for owners that connect to finer signals themselves).
    void attach()
    {
        if (++m_listeners == 1)
            firstListenerAttached();
    }
    void detach()
    {
        if (m_listeners == 0)
            return;
        if (--m_listeners == 0)
            lastListenerDetached();
    }
    int listenerCount() const { return m_listeners; }
    bool hasListeners() const { return m_listeners > 0; }

signals:
    void changed();
    // At every change, at once: what follow() connects to.
    void changedNow();

protected:
    virtual void firstListenerAttached() {}
    virtual void lastListenerDetached() {}
    void notifyListeners()
    {
        emit changedNow();
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(this, &ChangeNotifier::deliver, Qt::QueuedConnection);
    }

private:
    void deliver()
    {
        m_pending = false;
        emit changed();
    }

    int m_listeners = 0;
    bool m_pending = false;
};

// A single value that tells its listeners when it changes to a different value.
template <typename T>
class Notifier : public ChangeNotifier {
public:
    explicit Notifier(T initial = T{}, QObject *parent = nullptr) : ChangeNotifier(parent), m_value(std::move(initial))
    {}
    const T &value() const { return m_value; }
    void set(T v)
    {
        if (v == m_value)
            return;
        m_value = std::move(v);
        notifyListeners();
    }

private:
    T m_value;
};

} // namespace ruvo

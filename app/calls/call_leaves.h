#pragma once
// The leaves of ended calls still on their way to the workspace. The program's end waits for them
// a bounded time, so a call quit from does not stay live on the workspace until it drops the person.

#include <QObject>
#include <QPointer>

namespace ruvo {

class CallLeaves : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Held while one leave is under way; null leaves count nothing.
    class Hold {
    public:
        explicit Hold(CallLeaves *leaves);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        QPointer<CallLeaves> m_leaves;
    };

    int pending() const { return m_pending; }

signals:
    // The last leave under way finished.
    void settled();

private:
    int m_pending = 0;
};

} // namespace ruvo

#include "kit/ui/post_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

namespace ruvo {

namespace {

struct Pending {
    QPointer<const QObject> context;
    std::function<void()> fn;
};

// One per application. The event that runs the callbacks is posted at low priority, behind the
// layout requests and the repaint Qt has already queued, so it comes after the frame they make.
class FrameClock : public QObject {
public:
    static FrameClock &instance()
    {
        static QPointer<FrameClock> clock;
        if (!clock)
            clock = new FrameClock(QCoreApplication::instance());
        return *clock;
    }

    void add(const QObject *context, std::function<void()> fn)
    {
        m_pending.push_back({context, std::move(fn)});
        if (m_posted)
            return;
        m_posted = true;
        QCoreApplication::postEvent(this, new QEvent(eventType()), Qt::LowEventPriority);
    }

    int pending() const { return int(m_pending.size()); }

    int run()
    {
        auto now = std::exchange(m_pending, {});
        int ran = 0;
        for (Pending &p : now) {
            if (!p.context)
                continue;
            ++ran;
            p.fn();
        }
        return ran;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != eventType())
            return QObject::event(e);
        m_posted = false;
        run();
        // Callbacks added while these ran wait for a frame of their own.
        if (!m_pending.empty() && !m_posted) {
            m_posted = true;
            QCoreApplication::postEvent(this, new QEvent(eventType()), Qt::LowEventPriority);
        }
        return true;
    }

private:
    explicit FrameClock(QObject *parent) : QObject(parent) {}

    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    std::vector<Pending> m_pending;
    bool m_posted = false;
};

// Posts fn behind the window's next paint: its next update pass (the event Qt paints a shown
// window in), or, for a window not painted yet, the first paint of any of its widgets (the first
// frame comes through the expose, which sends no update request).
class PaintWatch : public QObject {
public:
    enum class Wait { nextUpdate, firstPaint };

    PaintWatch(QWidget *window, const QObject *context, Wait wait, std::function<void()> fn)
        : QObject(window), m_window(window), m_context(context), m_wait(wait), m_fn(std::move(fn))
    {
        watched()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (!m_fn || !isThePaint(target, event))
            return false;
        watched()->removeEventFilter(this);
        if (m_context)
            FrameClock::instance().add(m_context, std::exchange(m_fn, {}));
        deleteLater();
        return false;
    }

private:
    QObject *watched() const
    {
        return m_wait == Wait::nextUpdate ? static_cast<QObject *>(m_window) : QCoreApplication::instance();
    }
    bool isThePaint(QObject *target, QEvent *event) const
    {
        if (m_wait == Wait::nextUpdate)
            return event->type() == QEvent::UpdateRequest;
        const auto *widget = qobject_cast<const QWidget *>(target);
        return event->type() == QEvent::Paint && widget && widget->window() == m_window;
    }

    QWidget *m_window;
    QPointer<const QObject> m_context;
    Wait m_wait;
    std::function<void()> m_fn;
};

} // namespace

void afterNextPaint(const QWidget *widget, std::function<void()> fn)
{
    if (!widget || !fn)
        return;
    QWidget *window = widget->window();
    if (!widget->isVisible() || window->isMinimized()) {
        FrameClock::instance().add(widget, std::move(fn));
        return;
    }
    new PaintWatch(window, widget, PaintWatch::Wait::nextUpdate, std::move(fn));
}

void afterFirstPaint(QWidget *window, std::function<void()> fn)
{
    if (!window || !fn)
        return;
    new PaintWatch(window, window, PaintWatch::Wait::firstPaint, std::move(fn));
}

void afterNextFrame(const QObject *context, std::function<void()> fn)
{
    if (!context || !fn)
        return;
    FrameClock::instance().add(context, std::move(fn));
}

int pendingFrameCallbacks() { return FrameClock::instance().pending(); }

FramePacer::FramePacer(Clock &clock, Timers &timers, std::function<void()> work, Millis frame)
    : m_clock(clock), m_timers(timers), m_work(std::move(work)),
      m_frameUs(std::chrono::duration_cast<std::chrono::microseconds>(frame).count())
{}

void FramePacer::ask()
{
    if (m_due.isActive())
        return;
    const qint64 sinceUs = m_clock.nowUs() - m_lastUs;
    if (sinceUs >= m_frameUs || sinceUs < 0) {
        runNow();
        return;
    }
    m_due = m_timers.start(Millis((m_frameUs - sinceUs + 999) / 1000), [this] { runNow(); });
}

void FramePacer::runNow()
{
    m_due.cancel();
    m_lastUs = m_clock.nowUs();
    m_work();
}

int flushFrameCallbacks()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return FrameClock::instance().run();
}

} // namespace ruvo

#pragma once
// The screens and windows a call can share, as the desktop-capture source list reports them: an
// id the screen-share capture takes, a name (may be empty) and a kind. No thumbnails.
//
// This machine: screens from the windowing system in its order ("screen:" + index); windows
// only under an X11 session, from the window manager's client list ("window:" + the X id), and
// none under Wayland or offscreen, where Qt offers no way to list other programs' windows.

#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

namespace ruvo::platform {

struct CaptureSource {
    enum class Kind { screen, window };
    QString id;
    QString name;
    Kind kind = Kind::screen;

    friend bool operator==(const CaptureSource &, const CaptureSource &) = default;
};

class DesktopCaptureSources {
public:
    virtual ~DesktopCaptureSources() = default;
    // The sources of both kinds, in the platform's order.
    virtual QCoro::Task<QList<CaptureSource>> list() = 0;
};

// The list of this machine.
class SystemCaptureSources final : public DesktopCaptureSources {
public:
    QCoro::Task<QList<CaptureSource>> list() override;
    // Whether windows can be listed here (an X11 session).
    static bool listsWindows();
};

// A list answered as scripted, for tests and trying the picker: each read takes the next
// scripted answer (the last one stays), after its delay, or fails.
class ScriptedCaptureSources final : public DesktopCaptureSources {
public:
    struct Answer {
        QList<CaptureSource> sources;
        Millis delay{0};
        bool fails = false;
    };
    explicit ScriptedCaptureSources(Timers &timers) : m_timers(timers) {}

    void push(Answer answer) { m_answers.push_back(std::move(answer)); }
    int reads() const { return m_reads; }
    QCoro::Task<QList<CaptureSource>> list() override;

private:
    Timers &m_timers;
    std::deque<Answer> m_answers;
    int m_reads = 0;
};

} // namespace ruvo::platform

/*
 * Builds the surroundings of a call page from parts that share one virtual clock. PageWorld
 * creates the session and shows the window; push() then puts the page on the navigator, and
 * settle() delivers what that queued. When the session ends, its callback counts the end and
 * closes the page's route. Tests change the public fields between these steps, and call push()
 * before anything that needs the page.
 */
#pragma once
// A call page over the stand-in media room on virtual time: a session made without a server
// (its end sends nothing), an audio platform that can hold the screen and report devices, a
// scripted capture list, and a window with a navigator and snack bars.

#include "calls/ui/call_page.h"
#include "kit/overlay_window.h"
#include "platform/media_room_stand_in.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QCoreApplication>
#include <QDir>

namespace ruvo::test {

// Answers from public fields that a test sets beforehand, and records the routes and leave
// requests it gets.
class FakeCallAudio final : public CallAudioPlatform {
public:
    explicit FakeCallAudio(Timers &timers) : m_timers(timers) {}
    QCoro::Task<> preferSpeaker(bool, bool) override { co_return; }
    QCoro::Task<bool> selectDevice(CallAudioRoute route) override
    {
        selected << route;
        co_return true;
    }
    // The callback is dropped, so devices set after this call are not reported to the caller.
    QCoro::Task<std::optional<CallAudioDevices>> watch(DevicesChanged) override { co_return devices; }
    QCoro::Task<> stopWatching() override { co_return; }
    QCoro::Task<> setProximity(bool) override { co_return; }
    QCoro::Task<bool> callScreen(bool, bool) override { co_return holds; }
    QCoro::Task<bool> leaveCallScreen() override
    {
        ++leaves;
        // The answer comes after 100 ms of virtual time. Until a test advances the clock the leave
        // stays pending, though leaves has already been counted.
        auto pause = sleep(m_timers, Millis{100});
        co_await std::move(pause);
        co_return true;
    }

    std::optional<CallAudioDevices> devices;
    bool holds = false;
    int leaves = 0;
    QList<CallAudioRoute> selected;

private:
    Timers &m_timers;
};

inline Channel groupChannel(const QString &name = QStringLiteral("general"))
{
    Channel::Data d;
    d.id = QStringLiteral("c-") + name;
    d.name = name;
    return Channel(d);
}

// The ids derive from the username, so two calls with the same username describe the same peer and
// conversation.
inline Channel directChannel(const QString &username, const QString &displayName)
{
    User::Data u;
    u.id = QStringLiteral("u-") + username;
    u.username = username;
    u.displayName = displayName;
    Channel::Data d;
    d.id = QStringLiteral("dm-") + username;
    d.isDm = true;
    d.peer = User(u);
    return Channel(d);
}

inline platform::RemoteParticipant person(const QString &identity, const QString &name, bool mic = true)
{
    platform::RemoteParticipant p;
    p.identity = identity;
    p.name = name;
    p.microphoneOn = mic;
    return p;
}

inline QMap<QString, QString> goodCredentials()
{
    return {{QStringLiteral("url"), QStringLiteral("wss://media.test")},
            {QStringLiteral("token"), QStringLiteral("t")}};
}

// Falls back to the current directory when the variable is unset. The directory is created here,
// the file is not.
inline QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// The session's callback and the page's source loader hold this object's address, so it has to
// stay where it was built.
struct PageWorld {
    explicit PageWorld(Channel channel = groupChannel(), QSize size = {1200, 800}, RuvoThemePtr theme = fallbackTheme(),
                       QMap<QString, QString> credentials = goodCredentials())
        : window(std::move(theme), size)
    {
        CallSession::Callbacks callbacks;
        callbacks.onEnded = [this] {
            ++ended;
            // As the shell does: the page goes when the session reports its end.
            if (pageRoute && pageRoute->isActive() && removeOnEnd)
                pageRoute->close();
        };
        // The session gets the addresses of the members rooms, time and audio. They are declared
        // before it and so are destroyed after this object lets go of the session.
        session =
            CallSession::create(nullptr, QStringLiteral("call-1"), std::move(channel), std::move(credentials), false,
                                CallSession::Platform{&rooms, &time, &audio, nullptr}, std::move(callbacks));
        window.show();
    }

    CallPage *push()
    {
        pageRoute = window.nav->push([this](QWidget *parent) {
            CallPage::Environment env;
            env.clock = &time;
            env.timers = &time;
            env.loadSources = [this] { return loadDesktopShareSources(sources); };
            page = new CallPage(session, nullptr, env, parent);
            return page;
        });
        settle();
        return page;
    }
    // Handling one change can queue another, hence several rounds. Deferred deletes are sent by
    // hand because processEvents() does not deliver them outside a running event loop.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            deliverChanges();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The page's height through the window's, so the route keeps its layout.
    void setPageSize(int width, int height)
    {
        // Adds the space the window takes around the page: with a window of 1200 and a page of
        // 1000, asking for 600 makes the window 800 wide. The page must exist.
        window.resize(width + (window.width() - page->width()), height + (window.height() - page->height()));
        settle();
    }
    std::shared_ptr<platform::StandInRoom> room() const { return rooms.lastRoom(); }

    // Declared first because the members below keep references to it, and members are destroyed in
    // reverse order.
    FakeTime time;
    platform::StandInMediaRooms rooms{time};
    FakeCallAudio audio{time};
    platform::ScriptedCaptureSources sources{time};
    OverlayWindow window;
    CallSessionPtr session;
    // Becomes null when the page is deleted, so a test can see that it has gone.
    QPointer<CallPage> page;
    QPointer<Route> pageRoute;
    int ended = 0;
    // Set to false, the page stays after the session's end and can be looked at.
    bool removeOnEnd = true;
};

} // namespace ruvo::test

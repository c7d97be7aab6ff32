// One message with many distinct reactions, in the conversation screen a person uses: the test
// workspace (on a thread of its own) holds a message with 1,000 and then 10,000 distinct
// reactions; the screen opens on it, takes ten more reactions live, is scrolled through the
// message, hovered, and left idle. Prints the longest UI-thread stall of each step (the largest
// gap between ticks of a 5 ms timer; goal: none over 50 ms), median with min–max over the runs,
// and the resident memory. Fails when the message's row never showed its reactions.
//
// usage: bench_reactions [counts...] [--runs N] [--idle SECONDS]

#include "bench_clock.h"
#include "conversation/conversation_engine.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/message_row.h"
#include "kit/ui/message_text_layout.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/virtual_column.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "shell/ui/conversation_panes.h"
#include "workspace/domains/conversations.h"
#include "workspace/workspace.h"
#include "workspace/workspace_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace ruvo;

namespace {

class Names : public ProfilePhotoSource {
public:
    QString photoKey(const QString &) const override { return {}; }
    QCoro::Task<QByteArray> photoBytes(QString) override
    {
        throw std::runtime_error("no photo");
        co_return {};
    }
    QString nameOf(const QString &username) const override { return username; }
};

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

template<typename F>
void onServer(QObject *context, F f)
{
    QMetaObject::invokeMethod(context, std::move(f), Qt::BlockingQueuedConnection);
}

bool until(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void spin(int ms)
{
    until([] { return false; }, ms);
}

// The i-th distinct reaction: one pictograph, with a second one past the first thousand.
QString reactionText(int i)
{
    const char32_t first = U'\U0001F300' + char32_t(i % 1000);
    QString s = QString::fromUcs4(&first, 1);
    if (i >= 1000) {
        const char32_t second = U'\U0001F300' + char32_t(i / 1000);
        s += QString::fromUcs4(&second, 1);
    }
    return s;
}

// The largest gap between ticks of a 5 ms timer since the last take().
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last - 5'000'000);
            m_last = now;
        });
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_timer.start(5);
    }
    // The longest stall since the last take, in ms, counting the time since the last tick.
    double take()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last - 5'000'000);
        const double ms = std::max<qint64>(0, m_longest) / 1e6;
        m_longest = 0;
        m_last = now;
        return ms;
    }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0, m_longest = 0;
};

struct Steps {
    double open = 0, live = 0, scroll = 0, hover = 0, idle = 0;
};

QString spread(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 ms (%2–%3)").arg(v[v.size() / 2], 0, 'f', 1).arg(v.first(), 0, 'f', 1).arg(v.last(), 0, 'f', 1);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> counts;
    int runs = 3, idleSeconds = 13;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--runs") && i + 1 < argc)
            runs = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (a == QLatin1String("--idle") && i + 1 < argc)
            idleSeconds = std::max(0, QString::fromLocal8Bit(argv[++i]).toInt());
        else
            counts << a.toInt();
    }
    if (counts.isEmpty())
        counts = {1000, 10000};

    QThread serverThread;
    serverThread.start();
    auto *context = new QObject;
    context->moveToThread(&serverThread);
    testing::WorkspaceServer *server = nullptr;
    QString origin, token, general, bob, alice;
    json::Object me;
    onServer(context, [&] {
        server = new testing::WorkspaceServer;
        server->listen();
        auto &ws = server->workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        token = ws.createSession(alice);
        me = ws.user(alice);
        origin = server->origin();
    });

    RuvoApi api(origin, Timers::system());
    api.setToken(token);
    api.setMe(User::fromJson(me));
    Names names;
    platform::PlatformSettings settings;
    bool failed = false;

    // The screen opened once on an ordinary conversation first, as the window has by the time a
    // person opens this one: fonts found, the screen's code paged in.
    warmMessageFonts(MessageTextStyle::standard()).wait();
    {
        json::Object plainJson;
        onServer(context, [&] {
            auto &ws = server->workspace();
            const QString plain = ws.addChannel(QStringLiteral("plain"), {alice, bob});
            for (int i = 0; i < 20; ++i)
                ws.postMessage(plain, bob, QStringLiteral("an ordinary note %1 👍").arg(i));
            plainJson = ws.get<testing::ConversationsDomain>().channel(plain, alice);
        });
        QWidget window;
        window.resize(1000, 700);
        ChatScaffold::Args args;
        args.api = &api;
        args.services = Services{.clock = &Clock::system(), .timers = &Timers::system(), .settings = &settings};
        args.photos = &names;
        args.channel = Channel::fromJson(plainJson);
        args.readGated = false;
        ChatScaffold::Hooks hooks;
        hooks.panes = conversationPanes(args.api, args.services);
        auto *screen = new ChatScaffold(std::move(args), std::move(hooks), &window);
        screen->resize(window.size());
        window.show();
        until([&] { return screen->engine()->historyReady() && screen->engine()->socketOpen(); }, 20'000);
        spin(300);
        delete screen;
    }
    std::printf("distinct reactions on one message, through the conversation screen (worst UI-thread stall per "
                "step; goal: none over 50 ms), %d runs each\n",
                runs);

    for (const int count : counts) {
        QString messageId;
        json::Object channelJson;
        onServer(context, [&] {
            auto &ws = server->workspace();
            general = ws.addChannel(QStringLiteral("many-%1").arg(count), {alice, bob});
            for (int i = 0; i < 20; ++i)
                ws.postMessage(general, bob, QStringLiteral("note %1 before the busy message").arg(i));
            messageId = ws.postMessage(general, bob, QStringLiteral("react to this with anything you like"));
            auto &conv = ws.get<testing::ConversationsDomain>();
            for (int i = 0; i < count; ++i)
                conv.toggleReaction(bob, messageId, reactionText(i));
            channelJson = conv.channel(general, alice);
        });
        const Channel channel = Channel::fromJson(channelJson);
        QList<Steps> results;
        long rss = 0;
        int added = 0;
        for (int run = 0; run < runs && !failed; ++run) {
            const long rssBefore = residentKb();
            StallMeter meter;
            QWidget window;
            window.resize(1000, 700);
            ChatScaffold::Args args;
            args.api = &api;
            args.services = Services{.clock = &Clock::system(), .timers = &Timers::system(), .settings = &settings};
            args.photos = &names;
            args.channel = channel;
            args.readGated = false;
            ChatScaffold::Hooks hooks;
            hooks.panes = conversationPanes(args.api, args.services);
            auto *screen = new ChatScaffold(std::move(args), std::move(hooks), &window);
            screen->resize(window.size());
            window.show();
            ConversationEngine *engine = screen->engine();
            MessageRow *row = nullptr;
            const int want = count + added;
            const bool opened = until(
                [&] {
                    row = screen->list()->rowFor(messageId);
                    return engine->historyReady() && engine->socketOpen() && row && row->isVisible()
                           && row->spec().message.reactions().size() == want && !row->reactionChips().isEmpty();
                },
                180'000);
            if (!opened) {
                std::printf("  %d: the message's row did not show its %d reactions within 180 s: FAILED\n", count, want);
                failed = true;
                break;
            }
            spin(500);
            Steps s;
            s.open = meter.take();

            // Live: ten more distinct reactions, each waited for.
            for (int i = 0; i < 10; ++i) {
                const QString emoji = reactionText(count + added);
                onServer(context, [&] {
                    server->workspace().get<testing::ConversationsDomain>().toggleReaction(alice, messageId, emoji);
                });
                ++added;
                const int target = count + added;
                if (!until([&] {
                        MessageRow *r = screen->list()->rowFor(messageId);
                        return r && r->spec().message.reactions().size() == target;
                    }, 60'000)) {
                    std::printf("  %d: a live reaction did not reach the row: FAILED\n", count);
                    failed = true;
                    break;
                }
                spin(20);
            }
            if (failed)
                break;
            s.live = meter.take();

            // Through the message a screen at a time, then back to the end.
            VirtualColumn *column = screen->list()->column();
            column->jumpTo(column->minExtent());
            spin(50);
            const int step = std::max(100, column->viewportHeight() - 50);
            for (double at = column->minExtent(); at <= column->maxExtent(); at += step) {
                column->jumpTo(at);
                spin(10);
            }
            column->jumpTo(column->maxExtent());
            spin(100);
            s.scroll = meter.take();

            // The pointer over the message and away, ten times.
            row = screen->list()->rowFor(messageId);
            for (int i = 0; row && i < 10; ++i) {
                QEnterEvent enter(QPointF(40, 20), QPointF(40, 20), row->mapToGlobal(QPointF(40, 20)));
                QApplication::sendEvent(row, &enter);
                spin(20);
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(row, &leave);
                spin(20);
            }
            s.hover = meter.take();

            spin(idleSeconds * 1000);
            s.idle = meter.take();
            rss = std::max(rss, residentKb() - rssBefore);
            results << s;
            delete screen;
            spin(100);
        }
        if (failed)
            break;
        auto column = [&](double Steps::*field) {
            QList<double> v;
            for (const Steps &s : results)
                v << s.*field;
            return spread(v);
        };
        double worst = 0;
        for (const Steps &s : results)
            worst = std::max({worst, s.open, s.live, s.scroll, s.hover, s.idle});
        std::printf("  %5d distinct: open %s · 10 live %s · scroll %s · hover %s · idle %d s %s\n", count,
                    qPrintable(column(&Steps::open)), qPrintable(column(&Steps::live)), qPrintable(column(&Steps::scroll)),
                    qPrintable(column(&Steps::hover)), idleSeconds, qPrintable(column(&Steps::idle)));
        std::printf("         worst stall %.1f ms (goal ≤ 50 ms)%s; resident memory added %.1f MB\n", worst,
                    worst <= 50 ? "" : " MISSED", rss / 1024.0);
    }

    onServer(context, [&] { delete server; });
    delete context;
    serverThread.quit();
    serverThread.wait();
    return failed ? 1 : 0;
}

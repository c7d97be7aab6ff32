// The device's inbox over a large workspace: 2,000 channels (a third of them direct), 300 failed
// outbox messages and 200 calls. Prints the time to derive the model, to keep a held order, and
// to refresh a tray of about 300 rows after a change: UI-thread CPU, the median with min–max.
// Fails when the model or the tray came out empty.

#include "bench_clock.h"
#include "bench_figures.h"
#include "inbox/inbox_model.h"
#include "inbox/ui/inbox_tray.h"
#include "kit/ui/post_frame.h"

#include <QApplication>
#include <cstdio>

using namespace ruvo;

namespace {

// A negative argument gives a time in the future: -1 is one minute from now.
Timestamp minutesAgo(int m) { return Timestamp::fromMs(QDateTime::currentMSecsSinceEpoch() - qint64(m) * 60'000); }

// Channel 0 and each third one after it are direct, with a peer. Every unreadEvery-th channel has
// 1 to 5 unread: with 4, channel 4 has 5 and channel 8 has 4. unreadEvery must not be 0.
QList<Channel> makeChannels(int count, int unreadEvery)
{
    QList<Channel> out;
    for (int i = 0; i < count; ++i) {
        Channel::Data d;
        d.id = QStringLiteral("c%1").arg(i);
        // 7919 shares no factor with 2000, so for that count the numbers are a shuffle without
        // repeats: channels 1 and 2 become team 1919 and team 1838. Names are therefore not in
        // list order.
        d.name = QStringLiteral("team %1 Ábaco").arg(i * 7919 % count);
        d.isDm = i % 3 == 0;
        d.unread = i % unreadEvery == 0 ? 1 + i % 5 : 0;
        if (d.isDm)
            d.peer = User(User::Data{.id = QStringLiteral("u%1").arg(i), .username = QStringLiteral("user%1").arg(i)});
        d.lastMessage = QStringLiteral("a message\nwith  two lines %1").arg(i);
        d.lastMessageUsername = QStringLiteral("user%1").arg(i % 50);
        d.lastMessageAt = minutesAgo(i % 900);
        out.append(Channel(d));
    }
    return out;
}

InboxInputs makeInputs(int unreadEvery)
{
    InboxInputs in;
    in.channels = makeChannels(2000, unreadEvery);
    in.me = User(User::Data{.id = QStringLiteral("u-me"), .username = QStringLiteral("me")});
    in.now = QDateTime::currentDateTime();
    in.connected = true;
    in.lastRefreshedAt = minutesAgo(1);
    // 13 shares no factor with 2000, so the 300 failed messages fall in 300 different channels;
    // the calls below use 17 to the same effect.
    for (int i = 0; i < 300; ++i)
        in.pending.append(PendingMessage(PendingMessage::Data{.clientId = QStringLiteral("m%1").arg(i),
                                                              .channelId = QStringLiteral("c%1").arg(i * 13 % 2000),
                                                              .createdAt = minutesAgo(i),
                                                              .state = PendingState::failed}));
    // Status and participation run on different cycles, so they mix: 50 calls ring, 40 are joined,
    // and 10 (every 20th) are both.
    for (int i = 0; i < 200; ++i) {
        json::Object call;
        call["id"] = json::value(QStringLiteral("k%1").arg(i));
        call["channel_id"] = json::value(QStringLiteral("c%1").arg(i * 17 % 2000));
        call["status"] = i % 4 == 0 ? "ringing" : "active";
        call["created_at"] = json::value(minutesAgo(i % 90).toIso8601());
        // Expiry lies a minute after the inputs are built, so no call has expired at in.now.
        call["expires_at"] = json::value(minutesAgo(-1).toIso8601());
        json::Array participants;
        json::Object me;
        // Has to match the id given to in.me above, or the participant would not be this user.
        me["user_id"] = "u-me";
        me["state"] = i % 5 == 0 ? "joined" : "invited";
        participants.push_back(me);
        call["participants"] = participants;
        in.callStates.insert(QStringLiteral("k%1").arg(i), call);
    }
    return in;
}

// Times fn alone on each run and turns nanoseconds into milliseconds; anything the caller prepares
// outside fn is not counted.
template <typename Fn>
Samples msEach(int runs, Fn fn)
{
    return sampled(runs, [&] {
        const qint64 cpu = cpuNs();
        fn();
        return (cpuNs() - cpu) / 1e6;
    });
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen is only a default here: a platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const InboxInputs in = makeInputs(4);
    InboxModel model;
    // From the second run on, the assignment also replaces the previous model, so releasing it is
    // part of the figure.
    const Samples derive = msEach(20, [&] { model = InboxModel::derive(in); });
    require(!model.statusRows().isEmpty() && !model.directRows().isEmpty() && !model.catchUpRows().isEmpty(),
            "the derived inbox lacks a kind of row");
    std::printf("derive: %s ms (%lld status, %lld direct, %lld catch-up rows)\n", derive.text().constData(),
                qint64(model.statusRows().size()), qint64(model.directRows().size()),
                qint64(model.catchUpRows().size()));
    const InboxOrder held = model.order();
    InboxModel kept;
    // Derives again before applying the held order, so the cost of keeping the order alone is this
    // figure less the one above.
    const Samples keep = msEach(20, [&] { kept = InboxModel::derive(in).keepingOrder(held); });
    std::printf("derive and keep order: %s ms\n", keep.text().constData());

    // A tray of about 300 rows: 2,000 channels with every 16th unread, plus the status rows.
    FakeTime time;
    // Milliseconds to microseconds. The fake clock starts at the wall clock because the inputs are
    // stamped from it.
    time.setNowUs(QDateTime::currentMSecsSinceEpoch() * 1000);
    const InboxInputs small = makeInputs(16);
    // Declared before the tray, which is given a pointer to it, so it is destroyed after the tray.
    WorkspaceSnapshot snapshot(small.me, nullptr);
    snapshot.update({.channels = small.channels,
                     .callStates = small.callStates,
                     .connected = true,
                     .lastRefreshedAt = small.lastRefreshedAt});
    InboxTray::Inputs inputs;
    inputs.snapshot = &snapshot;
    inputs.onTarget = [](const InboxTarget &) {};
    InboxTray tray(inputs, time, time);
    tray.resize(320, 900);
    tray.show();
    // Handles the events of the first show here, so they are not charged to the first refresh.
    QCoreApplication::processEvents();
    // One refresh is all three steps in this order: the change is delivered by the event loop, and
    // only then are the frame callbacks flushed.
    const Samples refresh = msEach(10, [&] {
        snapshot.update({.connected = true});
        QCoreApplication::processEvents(); // the coalesced change
        flushFrameCallbacks();
    });
    require(!tray.rowOrder().isEmpty(), "the tray shows no rows");
    std::printf("tray refresh (%lld rows): %s ms\n", qint64(tray.rowOrder().size()), refresh.text().constData());
    return 0;
}

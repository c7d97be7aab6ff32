// The tray's header note while it follows a live needs-you store on the test workspace: offline,
// a failed refresh, and the store's counts.

#include "base/time_format.h"
#include "inbox/ui/inbox_tray.h"
#include "inbox_model_support.h"
#include "kit/ui/post_frame.h"
#include "needs_you_support.h"

#include <QTest>

using namespace ruvo;
using namespace ruvo::test;

class TestInboxTrayStore : public QObject {
    Q_OBJECT
private slots:
    void init() { pinZone("UTC"); }

    void noteFollowsTheStore()
    {
        NeedsYouHarness h;
        h.mention();
        WorkspaceSnapshot snapshot(h.user(h.alice), nullptr);
        snapshot.update({.connected = true, .lastRefreshedAt = ts(QStringLiteral("09:30"))});
        InboxTray::Inputs in;
        in.snapshot = &snapshot;
        in.onTarget = [](const InboxTarget &) {};
        in.store = h.stores.needsYouStoreFor(h.api.get());
        InboxTray tray(in, h.time, h.time);
        const auto settled = [&] {
            deliverChanges();
            flushFrameCallbacks();
        };
        QVERIFY(waitUntil([&] {
            settled();
            return tray.storeLive();
        }));
        settled();
        QCOMPARE(tray.header()->note(), QStringLiteral("1 new · 1 waiting"));
        QVERIFY(!tray.findChild<InboxEmptyState *>()->isVisibleTo(&tray)); // a live store shows its sections

        h.time.advance(Millis(60'000)); // a later refresh fails: the note keeps the last good time
        h.server.script(QStringLiteral("GET"), QStringLiteral("/api/inbox"), testing::Reply::error(500, QStringLiteral("Down.")));
        runSync(in.store->refresh());
        settled();
        const QString t = clockTime(in.store->snapshot()->receivedAt);
        QVERIFY(clockTime(h.time.now()) != t);
        QCOMPARE(tray.header()->note(), QStringLiteral("Inbox updated ") + t);

        snapshot.update({.connected = false});
        settled();
        QCOMPARE(tray.header()->note(), QStringLiteral("No connection · Inbox updated ") + t);
    }
};

QTEST_MAIN(TestInboxTrayStore)
#include "tst_inbox_tray_store.moc"

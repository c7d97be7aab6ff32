// The meeting screens on virtual time against the test workspace: details, chip slot, cards,
// reminder banners and the glyph. They follow the store at once and the clock within 15 s.
#include "meeting_views_world.h"

#include "kit/ui/snack_bar.h"
#include "meetings/ui/meeting_marks.h"
#include "meetings/ui/meeting_chips.h"
#include "meetings/ui/meeting_details.h"
#include "meetings/ui/meeting_reminders.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Puts a view into the window's "home" page and returns it with its own type. The layout makes the
// page its parent, so the window deletes it and tests can pass a bare new. The page must exist and
// already have a layout, since neither is checked.
template <typename W>
W *hostIn(MeetingViewsWorld &w, W *view)
{
    auto *page = w.window->nav->findChild<QWidget *>(QStringLiteral("home"));
    page->layout()->addWidget(view);
    view->show();
    // Handles the pending show and layout events now, so a caller can check sizes and visibility
    // straight away.
    QCoreApplication::processEvents();
    return view;
}

// Gives an empty string when root holds no title, so a comparison fails with both texts printed
// instead of crashing on null.
QString shownTitle(QWidget *root)
{
    const auto *t = root->findChild<ClampedText *>(QStringLiteral("meeting-title-text"));
    return t ? t->text() : QString();
}

} // namespace

// Each test builds its own world, whose clock starts at 10:00:07.250, between two of the 15-second
// beats at :00, :15, :30 and :45. A limit counted in whole minutes from the start therefore falls
// 7.25 s after a beat. That lets the tests tell a view that waits for the next beat from one that
// changes the moment the limit passes.
class TestMeetingViews : public QObject {
    Q_OBJECT
private slots:
    void detailsFollowStatusStoreAndClock()
    {
        MeetingViewsWorld w;
        json::Object creator;
        creator["id"] = json::value(w.bob);
        creator["username"] = "bob";
        // A display name of spaces counts as none, so the creator line must fall back to the
        // username. The blank notes below likewise must give no notes text at all.
        creator["display_name"] = "   ";
        json::Object extra;
        extra["created_by"] = creator;
        extra["notes"] = "  ";
        // 15 minutes away: Join shows but is disabled until start minus 10 minutes.
        const MeetingPtr m = w.put(QStringLiteral("m1"), 15, 30, QStringLiteral("Design review"), extra);
        auto *details = hostIn(w, new MeetingDetails({w.store, m, {w.generalChannel()}, w.services()}));
        auto *join = named<QPushButton>(details, QStringLiteral("meeting-join"));
        QVERIFY(join && !join->isEnabled());
        QVERIFY(!named(details, QStringLiteral("meeting-notes-text")));
        // Searches afresh on each call and skips hidden texts. isVisibleTo asks only about the
        // widgets up to details, so the state of the window around it does not matter.
        const auto creatorLine = [&] {
            for (ClampedText *t : details->findChildren<ClampedText *>())
                if (t->isVisibleTo(details) && t->text().startsWith(QStringLiteral("Scheduled by ")))
                    return t->text();
            return QString();
        };
        QCOMPARE(creatorLine(), QStringLiteral("Scheduled by bob"));
        // alice owns #general: she may manage it.
        QVERIFY(named(details, QStringLiteral("meeting-edit")) && named(details, QStringLiteral("meeting-cancel")));
        // Start minus 10 min is 10:05:07.250; the first beat after it is 10:05:15.
        w.advance(5 * 60'000);
        // The clock now stands exactly ten minutes before the start, but the last beat, at
        // 10:05:00, still saw 10:07.25 to go.
        QVERIFY(!join->isEnabled());
        // Moves to 10:05:15.250, just past the beat that finds the start 9:52.25 away.
        w.advance(8000);
        QVERIFY(join->isEnabled());
        QVERIFY(named(details, QStringLiteral("meeting-status-startingSoon")));

        // A newer copy from the socket shows at once.
        json::Object renamed = m->toJson();
        renamed["title"] = "Design review (moved)";
        // The store drops a copy that is not newer, so the version time has to move along with the
        // title. One microsecond is enough.
        renamed["updated_at"] = json::value(Timestamp::fromUs(w.time.nowUs() + 1).toIso8601());
        w.store->apply(Meeting::tryParse(renamed));
        // Views redraw when the store's change notice is delivered, so the check has to come after
        // this call.
        deliverChanges();
        QCOMPARE(shownTitle(details), QStringLiteral("Design review (moved)"));

        // Canceled by someone else: struck through, "Canceled", no actions.
        renamed["canceled_at"] = json::value(Timestamp::fromUs(w.time.nowUs()).toIso8601());
        // The clock has not moved since the rename, so adding 2 rather than 1 is what makes this
        // copy the later one.
        renamed["updated_at"] = json::value(Timestamp::fromUs(w.time.nowUs() + 2).toIso8601());
        w.store->apply(Meeting::tryParse(renamed));
        deliverChanges();
        QVERIFY(named(details, QStringLiteral("meeting-status-canceled")));
        // Asks by name again: the button that join points to may be gone by now, so join must not
        // be used from here on.
        QVERIFY(!named(details, QStringLiteral("meeting-join")));
        QVERIFY(!named(details, QStringLiteral("meeting-edit")));
    }

    void detailsOfEndedAndReadOnlyMeetings()
    {
        MeetingViewsWorld w;
        // Began an hour ago and ran 30 minutes, so it has been over for half an hour.
        const MeetingPtr ended = w.put(QStringLiteral("e"), -60, 30);
        auto *a = hostIn(w, new MeetingDetails({w.store, ended, {w.generalChannel()}, w.services()}));
        QVERIFY(named(a, QStringLiteral("meeting-status-ended")));
        for (const char *name : {"meeting-join", "meeting-edit", "meeting-cancel"})
            QVERIFY2(!named(a, QString::fromLatin1(name)), name);
        const MeetingPtr live = w.put(QStringLiteral("l"), -5, 30);
        MeetingDetailsArgs args{w.store, live, {w.generalChannel()}, w.services()};
        // Read-only takes away editing and canceling but not joining: this meeting began 5 minutes
        // ago and has 25 left, so Join stays enabled.
        args.readOnly = true;
        auto *b = hostIn(w, new MeetingDetails(args));
        QVERIFY(named<QPushButton>(b, QStringLiteral("meeting-join"))->isEnabled());
        QVERIFY(!named(b, QStringLiteral("meeting-edit")) && !named(b, QStringLiteral("meeting-cancel")));
        // Not in the list: the meeting's own place as text, and no owner rule for a member.
        auto *c = hostIn(w, new MeetingDetails({w.store, live, {}, w.services()}));
        QVERIFY(!named(c, QStringLiteral("meeting-open-channel")));
    }

    // A cancel the workspace carried out but never answered: the meeting's conversation is read
    // again, so the meeting shows as canceled and the failure notice goes; one that never arrived
    // keeps the meeting and the notice.
    void aCancelLeftUnansweredShowsWhatTheWorkspaceDid_data()
    {
        QTest::addColumn<bool>("carriedOut");
        QTest::newRow("carried out") << true;
        QTest::newRow("never arrived") << false;
    }
    // In both rows the client sees the same thing, a DELETE that times out. Only reading the
    // meetings again can tell it which of the two happened.
    void aCancelLeftUnansweredShowsWhatTheWorkspaceDid()
    {
        QFETCH(bool, carriedOut);
        MeetingViewsWorld w;
        // The workspace itself must hold this meeting, or the first row would have nothing to
        // cancel.
        const MeetingPtr m = w.schedule(QStringLiteral("Sync"), 30, 30);
        // Long enough for a loaded machine to carry the request to the workspace before it is given up.
        w.s.api->setRequestTimeout(Millis(1500));
        testing::Reply unanswered = carriedOut ? testing::Reply::real() : testing::Reply::hanging();
        // For the real reply this holds back only the answer: the workspace still cancels the
        // meeting.
        unanswered.hang = true;
        w.s.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/meetings/*"), unanswered);
        QSignalSpy shown(w.window->bars, &SnackBarHost::shown);
        runSync(cancelMeeting(w.window->nav, m, w.store));
        // The spy counts notices raised, not those still up. The notice is raised in both rows,
        // and the last check shows that it is taken down again only where the cancel went through.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toString(), kMeetingCancelFailed);
        // m is still the copy from before the cancel, so the store is asked for its newest one.
        QCOMPARE(w.store->resolve(m)->isCanceled(), carriedOut);
        QCOMPARE(w.window->bars->isShowing(), !carriedOut);
    }

    void cancelFailsWithANoticeAndClosingFirstSendsNothing()
    {
        MeetingViewsWorld w;
        const MeetingPtr m = w.schedule(QStringLiteral("Sync"), 30, 30);
        w.s.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/meetings/*"),
                          testing::Reply::error(500, QStringLiteral("nope")));
        // Called directly, cancelMeeting asks for no confirmation; the details' Cancel button
        // further down opens one first.
        runSync(cancelMeeting(w.window->nav, m, w.store));
        QTRY_VERIFY(w.window->bars->findChild<QLabel *>() != nullptr);
        bool found = false;
        for (QLabel *l : w.window->bars->findChildren<QLabel *>())
            found = found || l->text() == kMeetingCancelFailed;
        QVERIFY(found);
        QVERIFY(!w.store->resolve(m)->isCanceled());

        // The confirmation closed with no answer: nothing goes out.
        auto *details = hostIn(w, new MeetingDetails({w.store, m, {w.generalChannel()}, w.services()}));
        // The failed DELETE from above is already in the server's list, so only requests after
        // this point may be judged.
        const qsizetype before = w.s.server.requests().size();
        named<QPushButton>(details, QStringLiteral("meeting-cancel"))->click();
        QTRY_VERIFY(w.window->nav->routes().size() == 2);
        w.window->nav->pop();
        // Leaves time for a wrongly sent request to arrive; without the wait the loop could pass
        // too early.
        quietPeriod();
        for (const auto &r : w.s.server.requests().mid(before))
            QVERIFY(r.method != QLatin1String("DELETE"));
    }

    void chipSlotGrowsInAndFollowsTheMeeting()
    {
        MeetingViewsWorld w;
        const MeetingPtr m = w.put(QStringLiteral("c"), 61, 30);
        auto *slot = hostIn(w, new MeetingChipSlot(w.store, w.general, w.services(), {}, {}, 24));
        QVERIFY(!slot->shown());
        QCOMPARE(slot->height(), 0);
        // Now exactly 60 minutes ahead, but the last beat, at 10:01:00, saw 60:07.25, so the slot
        // stays empty.
        w.advance(60'000);
        QVERIFY(!slot->shown());
        // The beat at 10:01:15 finds it 59:52 away.
        w.advance(15'000);
        QCOMPARE(slot->shown(), m);
        // The height grows step by step after the chip is set, so it is polled rather than read
        // once.
        QTRY_VERIFY(slot->height() >= 36);
        // 20 min ahead (at 10:41:15): Join disabled, no status mark.
        w.advance(40 * 60'000 - 15'000);
        QVERIFY(!slot->chip()->joinButton()->isEnabled());
        QVERIFY(!named(slot->chip(), QStringLiteral("meeting-status-upcoming")));
        // Nine minutes ahead, inside the ten-minute window for joining.
        w.advance(11 * 60'000);
        QVERIFY(slot->chip()->joinButton()->isEnabled());
        QVERIFY(named(slot->chip(), QStringLiteral("meeting-status-startingSoon")));
        w.advance(10 * 60'000);
        QVERIFY(named(slot->chip(), QStringLiteral("meeting-status-live")));
        // The meeting ended at 11:31:07.250, two minutes before this. The chip goes at the beat,
        // and the height closes afterwards.
        w.advance(31 * 60'000);
        QVERIFY(!slot->shown());
        QTRY_COMPARE(slot->height(), 0);
    }

    void meetingsOffShowNothing()
    {
        MeetingViewsWorld w(false);
        // Five minutes ahead and with a reminder asked for, this meeting would be due in all three
        // places if meetings were on.
        const MeetingPtr m = w.put(QStringLiteral("x"), 5, 30);
        w.store->showReminder(m);
        deliverChanges();
        auto *slot = hostIn(w, new MeetingChipSlot(w.store, w.general, w.services(), {}, {}, 24));
        auto *card = hostIn(w, new MeetingMessageCard(w.store, m, w.services(), false, true, {}));
        MeetingReminderHost host({w.store, w.services()}, w.window.get());
        QVERIFY(!slot->shown());
        QVERIFY(!card->card()->isVisibleTo(card));
        QVERIFY(host.banners().isEmpty());
    }

    void cardShowsTheNewestCopyAndItsForms()
    {
        MeetingViewsWorld w;
        const MeetingPtr m = w.put(QStringLiteral("k"), 30, 30);
        auto *card = hostIn(w, new MeetingMessageCard(w.store, m, w.services(), false, true, {}));
        QCOMPARE(card->objectName(), QStringLiteral("meeting-message-k"));
        QVERIFY(named(card, QStringLiteral("meeting-edit")));
        json::Object newer = m->toJson();
        newer["title"] = "Renamed";
        newer["updated_at"] = json::value(Timestamp::fromUs(w.time.nowUs() + 1).toIso8601());
        w.store->apply(Meeting::tryParse(newer));
        deliverChanges();
        // The card was built from m but shows whatever copy the store now holds for that id.
        QCOMPARE(card->card()->meeting()->title(), QStringLiteral("Renamed"));
        newer["canceled_at"] = json::value(Timestamp::fromUs(w.time.nowUs()).toIso8601());
        newer["updated_at"] = json::value(Timestamp::fromUs(w.time.nowUs() + 2).toIso8601());
        w.store->apply(Meeting::tryParse(newer));
        deliverChanges();
        QVERIFY(named(card, QStringLiteral("meeting-status-canceled")));
        QVERIFY(!named(card, QStringLiteral("meeting-join")) && !named(card, QStringLiteral("meeting-edit")));
    }

    void bannersStackDismissAndJoin()
    {
        MeetingViewsWorld w;
        // 1.02 minutes is 61.2 s, which the banner rounds up to 2 min. After 7.75 s, on the beat
        // at 10:00:15, 53.45 s remain and it says 1 min. At 10:01:15 the start is 6.55 s past.
        const MeetingPtr first = w.put(QStringLiteral("r1"), 1.02, 30, QStringLiteral("Design review"));
        const MeetingPtr second = w.put(QStringLiteral("r2"), 9, 30, QStringLiteral("Standup"));
        QList<QString> joined;
        MeetingReminderHostArgs args{w.store, w.services()};
        args.onJoin = [&](const MeetingPtr &m) { joined << m->id(); };
        MeetingReminderHost host(args, w.window.get());
        w.store->showReminder(first);
        w.store->showReminder(second);
        deliverChanges();
        QCOMPARE(host.banners().size(), 2);
        QCOMPARE(host.banners()[0]->line(), QStringLiteral("Design review starts in 2 min"));
        QCOMPARE(host.banners()[0]->placeText(), QStringLiteral("#general"));
        // Each banner sits inside its own entering wrapper, so the wrapper's y is added to compare
        // both in the same coordinates.
        QVERIFY(host.banners()[0]->y() + host.banners()[0]->parentWidget()->y()
                < host.banners()[1]->y() + host.banners()[1]->parentWidget()->y());
        // The line counts down with the beats and keeps "starts now" after the start.
        w.advance(7750);
        QCOMPARE(host.banners()[0]->line(), QStringLiteral("Design review starts in 1 min"));
        w.advance(60'000);
        QCOMPARE(host.banners()[0]->line(), QStringLiteral("Design review starts now"));

        auto *lower = qobject_cast<MeetingBannerEnter *>(host.banners()[1]->parentWidget());
        // The entrance must be over before the upper banner goes; only then does the later check
        // prove that it did not start again.
        QTRY_VERIFY(!lower->entering());
        named<QPushButton>(host.banners()[0], QStringLiteral("meeting-dismiss"))->click();
        deliverChanges();
        QCOMPARE(host.banners().size(), 1);
        // The remaining banner keeps its wrapper: the host removes the dismissed one and does not
        // rebuild the stack.
        QCOMPARE(host.banners()[0]->parentWidget(), lower);
        QVERIFY(!lower->entering());

        named<QPushButton>(host.banners()[0], QStringLiteral("meeting-join"))->click();
        deliverChanges();
        QCOMPARE(joined, QList<QString>{QStringLiteral("r2")});
        QVERIFY(host.banners().isEmpty());
        // Joining also counts as dismissing, so the same reminder does not come back.
        w.store->showReminder(second);
        deliverChanges();
        QVERIFY(host.banners().isEmpty());
    }

    void glyphForms()
    {
        const QImage filled = meetingGlyphImage(24, Qt::black, true, 1);
        // The page is solid except for its header line at y = 10.
        QCOMPARE(qAlpha(filled.pixel(12, 15)), 255);
        // A line centered on y = 10 straddles pixel rows 9 and 10, so both lose ink.
        QVERIFY(qAlpha(filled.pixel(12, 10)) < 128);
        QVERIFY(qAlpha(filled.pixel(12, 9)) < 255);
        const QImage outlined = meetingGlyphImage(16, Qt::black, false, 1);
        // At 16 px the 1.5 px stroke still covers the left edge (x = 4 × 16/24 ≈ 2.7).
        int inked = 0;
        for (int x = 0; x < 6; ++x)
            inked += qAlpha(outlined.pixel(x, 9)) > 0;
        // The stroke reaches from about 1.92 to 3.42: columns 2 and 3 get ink, and column 1 at
        // most a sliver, hence two or three.
        QVERIFY(inked >= 2 && inked <= 3);
        QCOMPARE(qAlpha(outlined.pixel(8, 11)), 0);
        // Equal cache keys mean both calls return the same shared image, so the glyph is not drawn
        // again for equal arguments.
        QCOMPARE(meetingGlyphImage(16, Qt::black, false, 1).cacheKey(), outlined.cacheKey());
    }
};

} // namespace RUVO_TEST_FILE

// These tests create widgets, so they need the main with a GUI, unlike the store's tests.
RUVO_TEST_MAIN(TestMeetingViews)
#include "tst_meeting_views.moc"

// The member's moves on needs-you rows against the test workspace: applied at once, sent with the
// row's activity as the server wrote it, merged from the answer, rolled back with the right text
// when refused, and never overwritten by a fetch that started before their answer.

#include "needs_you_support.h"

#include "base/api_exception.h"
#include "support/late_answers.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using namespace std::chrono_literals;
using testing::Reply;

namespace {

// One hour in microseconds, the unit Timestamp::fromUs takes; 31 days of it is 2,678,400,000,000,
// so sums built on it need 64 bits.
constexpr qint64 kHour = 3600LL * 1'000'000;

// The server's form of alice's open group of that id.
json::Object serverGroup(NeedsYouHarness &h, const QString &id)
{
    // The answer is kept in a local because the loop walks a reference into it. An id that is not
    // among the open groups ends in the empty object below.
    const json::Object inbox = h.inbox().inbox(h.alice);
    for (const auto &g : inbox.at("open").as_array()) {
        if (json::str(g.as_object().at("id").as_string()) == id)
            return g.as_object();
    }
    return {};
}

// Builds the body of a scripted answer to a move: the changed group beside counts of zero. The
// counts are only filler, as the tests that script it look at rows and the toast.
json::Object actionAnswer(const json::Object &group)
{
    json::Object o;
    o["counts"] = json::parseObject(R"({"new":0,"waiting":0,"later":0})");
    o["group"] = group;
    return o;
}

// One mention for alice and a store that has loaded it. The harness is declared first and so
// destroyed last, after the listening that uses its api. The store pointer is borrowed from the
// listening and is null until start() gets that far.
struct Fixture {
    NeedsYouHarness h;
    std::unique_ptr<Listening> listening;
    NeedsYouStore *store = nullptr;
    NeedsYouGroup row;

    // The mention is posted before the store loads, so the first view already holds the row that
    // first() takes. The row is a copy: it keeps the activity time from before any move. Callers
    // wrap this in QVERIFY, because false leaves the row empty.
    bool start()
    {
        h.mention();
        listening = std::make_unique<Listening>(h.stores.needsYouStoreFor(h.api.get()));
        store = listening->store.get();
        if (!listening->ready())
            return false;
        row = store->view().open.first();
        return true;
    }
    // The star stands for the group id, so this counts an action over all rows. The joined path is
    // a temporary that lives until count() returns.
    int posts(const char *action) { return h.count("POST", QByteArray("/api/inbox/*/").append(action).constData()); }
    // The found request is dereferenced at once, so call this only after a request for that action
    // has reached the server.
    QByteArray lastBody(const char *action)
    {
        return h.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/") + QLatin1String(action))
            ->body;
    }
};

} // namespace

// Each test compares two layers of the store: snapshot(), what the server last said, and view(),
// the same rows with the member's moves laid over them. Scripted replies decide the order in which
// answers arrive.
class TestNeedsYouMoves : public QObject {
    Q_OBJECT
private slots:
    void doneTwiceSendsOnceAndOffersUndo()
    {
        Fixture f;
        QVERIFY(f.start());
        // The task is left running and no event loop turns before the next check, so an empty open
        // list there can only come from the move itself, not from an answer.
        detach(f.store->markDone(f.row));
        QVERIFY(f.store->view().open.isEmpty()); // at once
        // Pressed again with the same row while the first request is unanswered; the count of 1
        // below shows that this sends nothing.
        detach(f.store->markDone(f.row));
        QVERIFY(waitUntil([&] { return f.store->toast().has_value(); }));
        // The count is read only after settling, so that a second request that was merely late
        // would still be seen.
        NeedsYouHarness::settle();
        QCOMPARE(f.posts("done"), 1);
        // The activity time must go back character for character as the server wrote it; a time
        // parsed and written anew could differ in its text.
        QCOMPARE(f.lastBody("done"), QByteArray(R"({"as_of":")") + f.row.lastAt.raw().toUtf8() + "\"}");
        // A copy, because the store drops its toast as soon as the undo starts, and the batch and
        // row key are still needed after that.
        const NeedsYouToast toast = *f.store->toast();
        QCOMPARE(toast.text, QStringLiteral("Done"));
        QVERIFY(toast.undo);
        QCOMPARE(toast.undo->rowKey, f.row.rowKey());
        QCOMPARE(f.store->snapshot()->done.first().id, f.row.id);

        // Undo from the toast hides it at once and brings the row back.
        QCoro::Task<> undoing = f.store->undo(*toast.undo);
        QVERIFY(!f.store->toast());
        runSync(std::move(undoing));
        QCOMPARE(f.lastBody("undone"), QByteArray(R"({"batch":")") + toast.undo->batch.toUtf8() + "\"}");
        QCOMPARE(idsOf(f.store->view().open), QStringList{f.row.id});
        QVERIFY(f.store->snapshot()->done.isEmpty());

        // The same batch again is the server's to refuse.
        runSync(f.store->undo(*toast.undo));
        // The store does not filter a batch it has already undone: the second request goes out,
        // and the refusal comes back as a 409 text.
        QCOMPARE(f.posts("undone"), 2);
        QCOMPARE(f.store->toast()->text, QStringLiteral("This changed in the meantime, so it cannot be undone."));
        QVERIFY(!f.store->toast()->undo);
        // This moves the harness clock, not real time: five seconds on, the toast has expired
        // without the test waiting.
        f.h.time.advance(5000ms);
        QVERIFY(!f.store->toast());
    }

    void undoIsOfferedOnlyForReasonsTheServerTakesBack_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("undo");
        QTest::newRow("replied") << "replied" << true;
        QTest::newRow("called back") << "called_back" << true;
        QTest::newRow("deleted") << "deleted" << false;
        QTest::newRow("approved") << "approved" << false;
    }
    void undoIsOfferedOnlyForReasonsTheServerTakesBack()
    {
        QFETCH(QString, reason);
        QFETCH(bool, undo);
        Fixture f;
        QVERIFY(f.start());
        // Starts from the group as the server wrote it and changes only the fields that finishing
        // it sets, so any reason can be tried without making the workspace produce it.
        json::Object finished = serverGroup(f.h, f.row.id);
        finished["state"] = "done";
        finished["done_reason"] = json::value(reason);
        // This text comes back below as the undo batch; the six fraction digits would expose a
        // time cut to milliseconds on the way.
        finished["done_at"] = "2025-01-01T00:00:05.123456Z";
        f.h.server.script(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/done"),
                          Reply::json(200, actionAnswer(finished)));
        runSync(f.store->markDone(f.row));
        // Without an undo there is no toast at all, not a toast lacking its button. The row still
        // moves to the done list in both cases.
        QCOMPARE(f.store->toast().has_value(), undo);
        if (undo) {
            QCOMPARE(f.store->toast()->text, QStringLiteral("Done"));
            QCOMPARE(f.store->toast()->undo->batch, QStringLiteral("2025-01-01T00:00:05.123456Z")); // raw, as received
            QCOMPARE(f.store->toast()->undo->id, f.row.id);
        }
        QCOMPARE(f.store->snapshot()->done.first().doneReason, reason);
        QVERIFY(f.store->view().open.isEmpty());
    }

    void failureTexts_data()
    {
        // The action travels as an int, which a test column takes without a metatype declaration,
        // and is cast back in the test.
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("status"); // -1: no ApiException
        QTest::addColumn<QString>("text");
        using A = NeedsYouMoveAction;
        // A 400 has a text of its own only for later, and a 409 only for undo; a 404 reads the
        // same for the three actions. Statuses 500 and 0 fall back to the action's general text,
        // so an undo answered with 500 gives "Could not undo. Try again."
        QTest::newRow("later 400") << int(A::later) << 400 << "Pick a time in the next 30 days.";
        QTest::newRow("done 400") << int(A::done) << 400 << "Could not mark it done. Try again.";
        QTest::newRow("undo 400") << int(A::undo) << 400 << "Could not undo. Try again.";
        QTest::newRow("later 404") << int(A::later) << 404 << "That item is no longer in your Inbox.";
        QTest::newRow("done 404") << int(A::done) << 404 << "That item is no longer in your Inbox.";
        QTest::newRow("undo 404") << int(A::undo) << 404 << "That item is no longer in your Inbox.";
        QTest::newRow("later 409") << int(A::later) << 409 << "Could not move it to Later. Try again.";
        QTest::newRow("done 409") << int(A::done) << 409 << "Could not mark it done. Try again.";
        QTest::newRow("undo 409") << int(A::undo) << 409 << "This changed in the meantime, so it cannot be undone.";
        QTest::newRow("done 429") << int(A::done) << 429 << "Too many changes at once. Try again in a minute.";
        QTest::newRow("undo 500") << int(A::undo) << 500 << "Could not undo. Try again.";
        QTest::newRow("later, no answer") << int(A::later) << 0 << "Could not move it to Later. Try again.";
        QTest::newRow("done, account changed") << int(A::done) << -1 << "Could not mark it done. Try again.";
    }
    void failureTexts()
    {
        QFETCH(int, action);
        QFETCH(int, status);
        QFETCH(QString, text);
        // Status 0 still makes an ApiException, the case of no answer; only -1 picks the
        // StateError that a changed account raises.
        const std::exception_ptr failure =
            status >= 0 ? std::make_exception_ptr(ApiException(status, QStringLiteral("x")))
                        : std::make_exception_ptr(StateError(RuvoApiNeedsYouSource::kAccountChanged));
        QCOMPARE(needsYouFailureText(NeedsYouMoveAction(action), failure), text);
    }

    void aRefusedLaterPutsTheRowBack()
    {
        Fixture f;
        QVERIFY(f.start());
        // 31 days ahead: the workspace refuses it.
        const Timestamp until = Timestamp::fromUs(f.h.time.nowUs() + 31 * 24 * kHour + 123456);
        QCoro::Task<> snoozing = f.store->snooze(f.row, until, true);
        QCOMPARE(idsOf(f.store->view().later), QStringList{f.row.id}); // at once
        QVERIFY(f.store->view().open.isEmpty());
        runSync(std::move(snoozing));
        QCOMPARE(f.lastBody("later"), QByteArray(R"({"until":")") + until.toIso8601().toUtf8()
                                          + R"(","wake_on_reply":true,"as_of":")" + f.row.lastAt.raw().toUtf8()
                                          + "\"}");
        QVERIFY(f.lastBody("later").contains(".123456Z"));
        // The refusal is known once the task has ended: the text is the one for a later with 400,
        // and the row has left the later list for the open one again.
        QCOMPARE(f.store->toast()->text, QStringLiteral("Pick a time in the next 30 days."));
        QCOMPARE(idsOf(f.store->view().open), QStringList{f.row.id});
        QVERIFY(f.store->view().later.isEmpty());
    }

    void aLaterMoveOutranksTheSeenAnswerStillOnItsWay()
    {
        Fixture f;
        QVERIFY(f.start());
        // The delays fix the order: the seen answer lands after 100 ms, well before the later
        // answer at 700 ms, which leaves a gap in which to look at the view.
        f.h.server.script(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/seen"), Reply::real().after(100));
        f.h.server.script(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/later"), Reply::real().after(700));
        detach(f.store->markSeen(f.row));
        QCoro::Task<> snoozing = f.store->snooze(f.row, Timestamp::fromUs(f.h.time.nowUs() + kHour), false);
        QVERIFY(waitUntil([&] { return f.posts("seen") == 1 && f.posts("later") == 1; }));
        // The seen answer is in, the later one not yet.
        QVERIFY(waitUntil([&] { return f.h.server.delayedAnswers() == 1; }));
        quietPeriod();
        // Two moves are laid over one row here. The newer one, still unanswered, decides where the
        // row is shown, whatever the answer to the older one says.
        QCOMPARE(idsOf(f.store->view().later), QStringList{f.row.id});
        QVERIFY(f.store->view().open.isEmpty());
        runSync(std::move(snoozing));
        QCOMPARE(idsOf(f.store->view().later), QStringList{f.row.id});
        // The snapshot keeps a snoozed row in its open list with the state later; it is the view
        // that sorts it into the later list.
        QVERIFY(f.store->snapshot()->open.first().state == NeedsYouState::later); // merged from its own answer
    }

    void aFetchOvertakenByAnActionAnswerIsRepeated()
    {
        Fixture f;
        QVERIFY(f.start());
        // This answer is made before the done below and arrives after it.
        Reply slow = Reply::real();
        slow.delayMs = 1000;
        f.h.server.script(QStringLiteral("GET"), QStringLiteral("/api/inbox"), slow);
        detach(f.store->refresh());
        // The first fetch was the one that made the store ready, so a count of 2 means the slow
        // one has reached the server. Only then may the done start, or it would not overtake
        // anything.
        QVERIFY(waitUntil([&] { return f.h.count("GET", "/api/inbox") == 2; }));
        runSync(f.store->markDone(f.row));
        // Nobody asks for this third fetch: the store repeats the overtaken one by itself.
        QVERIFY(waitUntil([&] { return f.h.count("GET", "/api/inbox") == 3; }));
        // Both answers must be in before the checks. The slow one still lists the row as open, and
        // looking earlier would pass even if it were about to bring the row back.
        QVERIFY(lateAnswersLanded(f.h.server)); // the repeat's answer, then the overtaken one
        QVERIFY(f.store->view().open.isEmpty());
        QCOMPARE(f.store->snapshot()->done.first().id, f.row.id);
    }

    void aLaterAnswerAfterANewSnapshotHoldsUntilANewerFetch()
    {
        Fixture f;
        QVERIFY(f.start());
        json::Object later = serverGroup(f.h, f.row.id);
        later["state"] = "later";
        later["later_until"] = json::value(Timestamp::fromUs(f.h.time.nowUs() + kHour).toIso8601());
        // The workspace itself does not move the row: only the answer says so, late.
        f.h.server.script(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/later"),
                          Reply::json(200, actionAnswer(later)).after(300));
        QCoro::Task<> snoozing = f.store->snooze(f.row, Timestamp::fromUs(f.h.time.nowUs() + kHour), false);
        runSync(f.store->refresh()); // a new snapshot, still without the move
        // A pending move does not touch the snapshot, which shows the row as the server just sent
        // it; only the view has it under later. The 300 ms delay leaves the refresh time to finish
        // before the move is answered.
        QVERIFY(f.store->snapshot()->open.first().state == NeedsYouState::unseen);
        QCOMPARE(idsOf(f.store->view().later), QStringList{f.row.id});
        runSync(std::move(snoozing));
        QCOMPARE(idsOf(f.store->view().later), QStringList{f.row.id}); // held by the move
        // A fetch begun after the answer is newer than the move and wins. The workspace never
        // snoozed the row, so it returns to the open list.
        runSync(f.store->refresh());                                   // started after the answer
        QCOMPARE(idsOf(f.store->view().open), QStringList{f.row.id});
        QVERIFY(f.store->view().later.isEmpty());
    }

    // Answers can come back in another order than the Dones went: the toast offers to undo the
    // last Done pressed, not whichever was answered last.
    void theToastKeepsTheLastDone()
    {
        NeedsYouHarness h;
        h.mention(QStringLiteral("@alice first"));
        h.mention(QStringLiteral("@alice second"));
        Listening listening(h.stores.needsYouStoreFor(h.api.get()));
        QVERIFY(listening.ready());
        NeedsYouStore &store = *listening.store;
        // The list is copied because view() loses each row as it is marked done, while both rows
        // are still needed for the checks.
        const QList<NeedsYouGroup> open = store.view().open;
        QCOMPARE(open.size(), 2);
        // The first Done's answer comes a second after the second's.
        h.server.script(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/done"), Reply::real().after(1000));
        QCoro::Task<> first = store.markDone(open[0]);
        // The second Done waits until the first has reached the server, so that the slow scripted
        // reply is surely used up by open[0].
        QVERIFY(waitUntil([&] { return h.count("POST", "/api/inbox/*/done") == 1; }));
        detach(store.markDone(open[1]));
        QVERIFY(waitUntil([&] { return store.toast() && store.toast()->undo; }));
        QCOMPARE(store.toast()->undo->rowKey, open[1].rowKey());

        // The late answer of the first Done is now merged too, and must leave the toast of the
        // second in place.
        runSync(std::move(first));
        QVERIFY(store.toast() && store.toast()->undo);
        QCOMPARE(store.toast()->undo->rowKey, open[1].rowKey());
    }

    void newActivityBringsBackARowMarkedDone()
    {
        NeedsYouHarness h;
        const QString root = h.ws().postMessage(h.general, h.alice, QStringLiteral("Plan for Monday"));
        testing::PostOptions reply;
        reply.parentId = root;
        h.ws().postMessage(h.general, h.bob, QStringLiteral("Looks good"), reply);
        Listening listening(h.stores.needsYouStoreFor(h.api.get()));
        QVERIFY(listening.ready());
        NeedsYouStore &store = *listening.store;
        const NeedsYouGroup thread = store.view().open.first();
        // This reply never comes, so the done stays pending to the end and the row can only return
        // because of newer activity.
        h.server.script(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/done"), Reply::hanging());
        detach(store.markDone(thread));
        QVERIFY(store.view().open.isEmpty());

        // Gives the next reply a later time than the activity the done was sent for; at an equal
        // time it would not count as new.
        h.time.advance(1ms);
        h.ws().postMessage(h.general, h.bob, QStringLiteral("One more thing"), reply);
        runSync(store.refresh()); // the done is still unanswered
        QCOMPARE(idsOf(store.view().open), QStringList{thread.id});
    }
};

} // namespace RUVO_TEST_FILE

// The moc include has to follow the class, because a Q_OBJECT class defined in a .cpp file needs
// its generated code in the same translation unit.
RUVO_TEST_GUILESS_MAIN(TestNeedsYouMoves)
#include "tst_needs_you_moves.moc"

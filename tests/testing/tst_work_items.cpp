// The test workspace's channel work: who may do what, versions and their conflicts, decisions
// back to pending after an edit, access that only goes private, file version chains, the frame
// after each write, the source message GET, My work reading the same records and the work search.

#include "server/tst_api_support.h"
#include "workspace/demo_seed.h"
#include "work/work_world.h"
#include "support/test_main.h"

#include <QUrl>

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Builds a JSON object from key and value pairs, so request bodies can be written inline. If a key
// is repeated, the last value wins.
json::Object obj(std::initializer_list<std::pair<const char *, json::Value>> members)
{
    json::Object o;
    for (const auto &[k, v] : members)
        o[k] = v;
    return o;
}

// Sends one request and turns the result into text the tests can compare: "ok" on success,
// otherwise "api", the status, the message and, where there is one, the error code in brackets.
// The answer is filled in on success alone, so after a refusal it keeps its earlier content.
QString call(RuvoApi &api, const char *method, const QString &path, std::optional<json::Object> body = std::nullopt,
             json::Object *answer = nullptr)
{
    return outcome(api.requestJson(QString::fromLatin1(method), path, std::move(body)),
                   [answer](const json::Object &o) {
                       if (answer)
                           *answer = o;
                   });
}

} // namespace

// Each test builds its own world or workspace, so versions start fresh and no test depends on
// another having run.
class TestWorkItems : public QObject {
    Q_OBJECT
private slots:
    void reviewsFollowTheApproverAndTheVersion()
    {
        WorkWorld w;
        RuvoApi &alice = w.signIn(w.alice), &bob = w.signIn(w.bob);
        const QString id = w.decision();
        const QString review = QStringLiteral("/api/channels/%1/decisions/%2/review").arg(w.general, id);
        // Version is the one the caller last saw. The write is accepted only when it equals the
        // stored version, which is how two people editing at once are told apart.
        auto body = [](qint64 version) { return obj({{"version", version}, {"action", "approve"}, {"note", ""}}); };
        // Alice sends the correct version, so the refusal can only come from her not being the
        // approver. Bob then is the approver but sends version 0, which isolates the conflict.
        QCOMPARE(call(alice, "POST", review, body(1)),
                 QStringLiteral("api 403 Only the approver can review this decision."));
        QCOMPARE(call(bob, "POST", review, body(0)),
                 QStringLiteral(
                     "api 409 Someone else changed this decision. Reopen it to see the latest. [version_conflict]"));
        QCOMPARE(call(bob, "POST", review, body(1)), QStringLiteral("ok"));
        // The pointer is read again after the edit further down, so the test relies on the record
        // being changed in place.
        const auto *d = w.items().decision(id);
        QCOMPARE(d->status, QStringLiteral("approved"));
        QCOMPARE(d->version, qint64(2));
        QCOMPARE(d->history.last().action, QStringLiteral("approved"));
        // Version 2 is current here, so this 409 comes from the decision's status and carries no
        // version_conflict code.
        QCOMPARE(call(bob, "POST", review, body(2)), QStringLiteral("api 409 This decision was already reviewed."));

        // An edit sends the decision back for a fresh review.
        const QString edit = QStringLiteral("/api/channels/%1/decisions/%2").arg(w.general, id);
        // The spaces around the title are there to show that it is stored trimmed.
        json::Object changed = obj({{"version", 2},
                                    {"title", "  Ship on Friday "},
                                    {"body", ""},
                                    {"owner_id", json::value(w.alice)},
                                    {"approver_id", json::value(w.bob)}});
        // Carol is refused with the very body that alice then sends successfully. The refused try
        // therefore did not raise the version, which would have made alice's version 2 stale.
        QCOMPARE(call(w.signIn(w.carol), "PATCH", edit, changed),
                 QStringLiteral("api 403 Only its owner, its author or a channel manager can edit this decision."));
        QCOMPARE(call(alice, "PATCH", edit, changed), QStringLiteral("ok"));
        QCOMPARE(d->status, QStringLiteral("pending"));
        QCOMPARE(d->title, QStringLiteral("Ship on Friday"));
        // Created at version 1, the decision went to 2 with the approval and to 3 with the edit.
        QCOMPARE(d->version, qint64(3));
    }

    void accessGoesPrivateOnlyAndHidesTheChannel()
    {
        WorkWorld w;
        RuvoApi &alice = w.signIn(w.alice), &carol = w.signIn(w.carol);
        const QString path = QStringLiteral("/api/channels/%1/workspace").arg(w.general);
        json::Object access;
        QCOMPARE(call(alice, "GET", path, std::nullopt, &access), QStringLiteral("ok"));
        QCOMPARE(access.at("can_manage"), json::Value(true));
        // This starting version is what the first successful change below has to name.
        QCOMPARE(access.at("channel").as_object().at("version"), json::Value(1));
        json::Object carolsView;
        QCOMPARE(call(carol, "GET", path, std::nullopt, &carolsView), QStringLiteral("ok"));
        QCOMPARE(carolsView.at("can_manage"), json::Value(false));

        // Alice is the sole member listed, so applying the change removes carol from the channel.
        json::Array members{json::value(w.alice)};
        // The arguments are the version the caller claims to have seen and the wanted privacy. The
        // remaining fields stay constant, so differing answers come from these two or from who is
        // asking.
        auto change = [&](qint64 version, bool isPrivate) {
            return obj({{"version", version},
                        {"owner_id", json::value(w.alice)},
                        {"target_at", nullptr},
                        {"is_private", isPrivate},
                        {"member_ids", members}});
        };
        QCOMPARE(call(carol, "PATCH", path, change(1, true)),
                 QStringLiteral("api 403 Only a channel manager can change its access."));
        QCOMPARE(call(alice, "PATCH", path, change(1, true)), QStringLiteral("ok"));
        // Carol is no longer a member of a private channel: it answers as if it did not exist.
        QCOMPARE(call(carol, "GET", path), QStringLiteral("api 404 Conversation not found."));
        QCOMPARE(call(carol, "GET", QStringLiteral("/api/channels/%1/decisions").arg(w.general)),
                 QStringLiteral("api 404 Conversation not found."));
        // The successful change raised the version to 2, so repeating it with 1 is a conflict even
        // though the content is the same.
        QCOMPARE(call(alice, "PATCH", path, change(1, true)),
                 QStringLiteral(
                     "api 409 Someone else changed this channel. Reopen it to see the latest. [version_conflict]"));
        // With the current version 2 the request gets past the conflict check and meets the rule
        // itself: private cannot be turned back to public.
        QCOMPARE(call(alice, "PATCH", path, change(2, false)),
                 QStringLiteral("api 400 A private channel stays private."));
    }

    void everyWriteTellsTheChannel()
    {
        WorkWorld w;
        RuvoApi &alice = w.signIn(w.alice);
        QStringList frames;
        // Listens to the frames sent to channels and keeps the channel id of those that announce a
        // workspace change. Posting other frame types would not disturb the count.
        connect(&w.ws().state(), &testing::WorkspaceState::channelFrame, this,
                [&frames](const QString &channelId, const QByteArray &frame) {
                    const json::Object o = json::parseObject(frame);
                    if (o.at("type") == json::Value("workspace_changed"))
                        frames << channelId;
                });
        const QString tasks = QStringLiteral("/api/channels/%1/tasks").arg(w.general);
        // An empty owner_id is accepted and leaves the task without an owner; the due date is set
        // so that clearing it can be tested below.
        QCOMPARE(call(alice, "POST", tasks,
                      obj({{"title", "Book the venue"},
                           {"owner_id", ""},
                           {"status", "todo"},
                           {"due_at", "2025-02-01T09:00:00Z"}})),
                 QStringLiteral("ok"));
        const QString taskId = w.items().tasks().first().id;
        // The version and the other fields are valid, so the unknown status alone causes the
        // refusal. The next call succeeds with version 1 again, which shows that this one changed
        // nothing.
        QCOMPARE(call(alice, "PATCH", tasks + u'/' + taskId,
                      obj({{"version", 1},
                           {"title", "Book the venue"},
                           {"owner_id", json::value(w.alice)},
                           {"status", "sideways"},
                           {"due_at", nullptr}})),
                 QStringLiteral("api 400 A task is to do, in progress or done."));
        QCOMPARE(call(alice, "PATCH", tasks + u'/' + taskId,
                      obj({{"version", 1},
                           {"title", "Book the venue"},
                           {"owner_id", json::value(w.alice)},
                           {"status", "done"},
                           {"due_at", nullptr}})),
                 QStringLiteral("ok"));
        QCOMPARE(w.items().task(taskId)->version, qint64(2));
        // A null due_at in an edit removes the date set at creation.
        QVERIFY(!w.items().task(taskId)->dueUs);
        // Two frames for three requests: the creation and the accepted edit each sent one, the
        // refused edit none.
        QCOMPARE(frames, (QStringList{w.general, w.general}));
    }

    void filesFormVersionChains()
    {
        WorkWorld w;
        RuvoApi &alice = w.signIn(w.alice), &carol = w.signIn(w.carol);
        auto &files = w.ws().get<testing::AttachmentsDomain>();
        QStringList ids;
        // Uploads the same name three times and shares each file in its own message. The equal
        // names do not link them: they form a chain only through the revisions calls below.
        for (int v = 1; v <= 3; ++v) {
            const QString id = files.upload(w.alice, w.general, QStringLiteral("plan.pdf"), "%PDF-1.4\n");
            testing::PostOptions post;
            post.attachmentIds = {id};
            w.ws().postMessage(w.general, w.alice, QStringLiteral("plan"), post);
            ids << id;
        }
        const QString base = QStringLiteral("/api/channels/%1/files/").arg(w.general);
        // Makes the file at index to the next version after the one at index from. The version
        // argument is the number the caller believes the chain has reached.
        auto link = [&](RuvoApi &api, int from, int to, qint64 version) {
            return call(api, "POST", base + ids[from] + QStringLiteral("/revisions"),
                        obj({{"replacement_id", json::value(ids[to])}, {"version", version}}));
        };
        QCOMPARE(link(carol, 0, 1, 1),
                 QStringLiteral("api 403 Only who shared this file or a channel manager can add a version."));
        QCOMPARE(link(alice, 0, 1, 1), QStringLiteral("ok"));
        // After the first link the chain is at version 2, so adding to file 0 with version 1 is
        // out of date. The following call names file 1 and version 2, the current end, and is
        // accepted.
        QCOMPARE(link(alice, 0, 2, 1),
                 QStringLiteral(
                     "api 409 A newer version of this file was shared. Reopen the file to see it. [version_conflict]"));
        QCOMPARE(link(alice, 1, 2, 2), QStringLiteral("ok"));

        json::Object answer;
        // Asks with the oldest file's id and still gets the whole chain, so a link to an old
        // version leads to the newest.
        QCOMPARE(call(alice, "GET", base + ids[0] + QStringLiteral("/revisions"), std::nullopt, &answer),
                 QStringLiteral("ok"));
        const json::Array chain = answer.at("files").as_array();
        QCOMPARE(chain.size(), size_t(3));
        // The chain runs from oldest to newest. At v = 2 the entry is ids[2] with version 3 and
        // is_latest true, while root_id is ids[0] for all three entries.
        for (int v = 0; v < 3; ++v) {
            const json::Object &f = chain[size_t(v)].as_object();
            QCOMPARE(f.at("id"), json::value(ids[v]));
            QCOMPARE(f.at("version"), json::Value(v + 1));
            QCOMPARE(f.at("is_latest"), json::Value(v == 2));
            QCOMPARE(f.at("root_id"), json::value(ids[0]));
            QCOMPARE(f.at("revision_ids").as_array().size(), size_t(3));
            QVERIFY(f.at("message_id").is_string());
        }
    }

    void theSourceMessageAndMyWork()
    {
        WorkWorld w;
        RuvoApi &alice = w.signIn(w.alice), &carol = w.signIn(w.carol);
        const QString hidden = w.ws().postMessage(w.secret, w.alice, QStringLiteral("just us"));
        QCOMPARE(call(alice, "GET", QStringLiteral("/api/messages/") + hidden), QStringLiteral("ok"));
        // Carol cannot read the secret channel, so its message answers 404 as a missing one would.
        // The first seven characters, "api 404", are compared, leaving the wording open.
        QCOMPARE(call(carol, "GET", QStringLiteral("/api/messages/") + hidden).left(7), QStringLiteral("api 404"));

        // One decision seen from two sides: bob, who must approve it, finds it under
        // awaiting_approval, and alice under waiting_on_others.
        w.decision();
        w.items().addTask({.channelId = w.general, .title = QStringLiteral("Write notes"), .ownerId = w.carol});
        // Carol owns this task too, but it lies in a channel she cannot read. Owning it must not
        // make it visible, so her list below holds one task and not two.
        w.items().addTask({.channelId = w.secret, .title = QStringLiteral("Secret"), .ownerId = w.carol});
        const json::Object bobs = w.ws().get<testing::WorkDomain>().myWork(w.bob);
        QCOMPARE(bobs.at("awaiting_approval").as_array().size(), size_t(1));
        const json::Object alices = w.ws().get<testing::WorkDomain>().myWork(w.alice);
        QCOMPARE(alices.at("waiting_on_others").as_array().size(), size_t(1));
        // Only what carol can still see.
        const json::Object carols = w.ws().get<testing::WorkDomain>().myWork(w.carol);
        QCOMPARE(carols.at("tasks").as_array().size(), size_t(1));
    }

    // The work search finds decisions, tasks and the latest version of files by their words,
    // case and accents ignored, only in channels the person may read, each with its channel.
    void theWorkSearchFindsWhatThePersonMayRead()
    {
        WorkWorld w;
        RuvoApi &alice = w.signIn(w.alice), &carol = w.signIn(w.carol);
        const QString shipping = w.items().addDecision({.channelId = w.general,
                                                        .title = QStringLiteral("Café launch"),
                                                        .body = QStringLiteral("Ship on Thursday"),
                                                        .ownerId = w.alice});
        // Shares the word "launch" with the decision above but sits in the secret channel, so
        // alice should find two and carol one.
        w.items().addDecision({.channelId = w.secret, .title = QStringLiteral("Secret launch"), .ownerId = w.alice});
        const QString task =
            w.items().addTask({.channelId = w.general, .title = QStringLiteral("Book the CAFE"), .ownerId = w.carol});
        // Contains none of the searched words; it would show up if the search returned tasks
        // without matching them.
        w.items().addTask({.channelId = w.general, .title = QStringLiteral("Unrelated"), .ownerId = w.carol});
        auto &files = w.ws().get<testing::AttachmentsDomain>();
        QStringList versions;
        // Both files have the same name and match the same query, so once they are linked, the
        // result shows whether the older version is left out.
        for (int v = 0; v < 2; ++v) {
            versions << files.upload(w.alice, w.general, QStringLiteral("cafe-menu.pdf"), "%PDF-1.4\n");
            w.ws().postMessage(w.general, w.alice, QStringLiteral("menu"), {.attachmentIds = {versions.last()}});
        }
        w.items().linkRevision(w.alice, w.general, versions[0], versions[1], 1);

        // Flattens the answer into strings such as "d:<id>@<channel id>", with d, t or f for the
        // kind. One list comparison then checks what was found, the order within a kind and the
        // channel of each item. Kinds are read in a fixed order: decisions, tasks, files.
        const auto found = [](RuvoApi &api, const QString &q) {
            json::Object answer;
            const QString result = call(
                api, "GET", QStringLiteral("/api/work/search?q=") + QString::fromLatin1(QUrl::toPercentEncoding(q)),
                std::nullopt, &answer);
            QStringList ids;
            for (const char *kind : {"decisions", "tasks", "files"})
                for (const auto &item : answer.at(kind).as_array())
                    ids << QString::fromLatin1(kind).left(1) + QLatin1Char(':')
                               + json::textOrEmpty(item.as_object(), "id") + QLatin1Char('@')
                               + json::textOrEmpty(item.as_object(), "channel_id");
            return result == QLatin1String("ok") ? ids : QStringList{result};
        };
        const QString at = QLatin1Char('@') + w.general;
        // "cafe" matches "Café" and "CAFE" alike. Of the two menu files the second version is
        // listed, since it replaced the first.
        QCOMPARE(found(alice, QStringLiteral("cafe")),
                 (QStringList{QStringLiteral("d:") + shipping + at, QStringLiteral("t:") + task + at,
                              QStringLiteral("f:") + versions[1] + at}));
        // Every word, in the decision's text as a whole.
        QCOMPARE(found(alice, QStringLiteral("thursday CAFÉ")), QStringList{QStringLiteral("d:") + shipping + at});
        QCOMPARE(found(alice, QStringLiteral("launch")).size(), 2);
        QCOMPARE(found(carol, QStringLiteral("launch")), QStringList{QStringLiteral("d:") + shipping + at});
        // A query of blanks is a successful request with no results, not an error and not a list
        // of everything.
        QCOMPARE(found(alice, QStringLiteral("   ")), QStringList{});
    }

    void theDemoSeedsGeneralsWork()
    {
        FakeTime time;
        testing::Workspace ws(time);
        testing::seedDemo(ws);
        const QString alice = ws.userIdOf(QStringLiteral("alice"));
        const QString general = ws.get<testing::ConversationsDomain>().channelIdOf(QStringLiteral("general"));
        auto &items = ws.get<testing::WorkItemsDomain>();
        // The lists are read as alice sees them, through the same visibility rules as a request
        // from her.
        const json::Array decisions = items.decisionsJson(alice, general);
        QCOMPARE(decisions.size(), size_t(4));
        int waitingOnAlice = 0, withSources = 0;
        for (const auto &d : decisions) {
            const json::Object &o = d.as_object();
            // Both conditions are needed: a decision she has already reviewed still names her as
            // approver but no longer waits for her.
            if (o.at("approver_id") == json::value(alice) && o.at("status") == json::Value("pending"))
                ++waitingOnAlice;
            if (!o.at("source_message_ids").as_array().empty())
                ++withSources;
        }
        QCOMPARE(waitingOnAlice, 1);
        QCOMPARE(withSources, 2);
        QCOMPARE(items.tasksJson(alice, general).size(), size_t(3));
        const json::Array files = items.filesJson(alice, general);
        QCOMPARE(files.size(), size_t(3));
        // The last file listed has been revised twice: it is at version 3 and is the latest of its
        // chain.
        QCOMPARE(files.back().as_object().at("version"), json::Value(3));
        QCOMPARE(files.back().as_object().at("is_latest"), json::Value(true));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestWorkItems)
#include "tst_work_items.moc"

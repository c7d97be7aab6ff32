/*
 * Fills a workspace with demo content by calling its domains directly, from a fixed account list
 * and a random generator with a fixed seed. Accounts come first, because the ids they return are
 * needed for channels, direct messages and posts. A loop then writes the random history, and the
 * helpers for the inbox, work, outside guests and agents add fixed scenes without drawing from the
 * generator. Times are offsets in microseconds from the current time, so the history moves with
 * the clock while its content stays the same. Feature switches are turned on before the calls that
 * belong to them.
 */
#include "workspace/demo_seed.h"

#include "base/time.h"
#include "workspace/core/wire.h"
#include "workspace/workspace.h"

#include <QDateTime>
#include <random>

namespace ruvo::testing {

namespace {

// Message bodies for the random history, stored as UTF-8 and read with QString::fromUtf8. The loop
// takes the array's size from std::size and spends one draw on a body, so adding a line changes
// which texts appear but not who writes, where or when.
const char *const kLines[] = {
    "Morning! Coffee first, then the release notes.",
    "I pushed the new onboarding copy, have a look when you can.",
    "Can we move the sync to 3pm?",
    "The build is green again 🎉",
    "Who owns the pricing page now?",
    "Notes from the customer call are in the doc.",
    "Let's keep the scope small for this sprint.",
    "I'll pair with you on the flaky test after lunch.",
    "Shipping the hotfix in ten minutes.",
    "Does anyone have the latest logo files?",
    "Great work on the demo yesterday!",
    "Reminder: retro on Friday.",
    "The staging server is back up.",
    "I left a few comments on the design review.",
    "Can someone double-check the migration plan?",
    "Lunch at the usual place?",
    "The **new dashboard** looks much cleaner.",
    "Heads up: I'm out tomorrow afternoon.",
    "We hit 10k signups this week 🚀",
    "Let's write the decision down so we don't revisit it.",
    "Fixed the typo in the welcome email.",
    "Quick question about the API limits.",
    "I think we should drop the old export format.",
    "Thanks, that helped a lot.",
    "The meeting notes are pinned in the channel.",
    "Anyone up for a quick review of `search.cpp`?",
    "Customers love the keyboard shortcuts.",
    "I'll take the support rotation this week.",
    "Draft of the blog post is ready for feedback.",
    "Let's ship it.",
};

// Bodies for thread replies only. As with the lines above, the length can change without shifting
// the later draws.
const char *const kReplies[] = {
    "Agreed.",
    "On it.",
    "Good point, I'll update it.",
    "Looks good to me 👍",
    "Can you share a link?",
    "Done!",
    "Let's talk it through tomorrow.",
    "Thanks for flagging.",
};

const char *const kEmoji[] = {"👍", "🎉", "❤️", "😄", "👀", "✅"};

// Alice's inbox: two mentions, a thread reply, a missed call, a row put off until later, one
// done and when she was last here.
void seedInbox(Workspace &ws, const QString &alice, const QString &bob, const QString &chen, const QString &dana,
               const QString &general, const QString &design, const QString &engineering, const QString &dmBob)
{
    // The first posts below use default options, while those made with quiet get their inbox row
    // from an explicit addInboxItem call. That call returns the row's id, which inboxAction needs
    // to move the row on.
    auto &inbox = ws.get<InboxDomain>();
    const qint64 now = ws.nowUs();
    const qint64 hour = 60 * kUsPerMinute;
    PostOptions quiet;
    quiet.notify = false;

    ws.postMessage(general, bob, QStringLiteral("@alice can you look at the launch checklist before noon?"));
    ws.postMessage(engineering, chen, QStringLiteral("@alice the migration plan needs your sign-off."));
    // The thread starts with Alice's own message, so the answer to it is a reply to her. The
    // returned id becomes the parentId that ties the two together.
    const QString root = ws.postMessage(design, alice, QStringLiteral("Draft of the new icons is up."));
    PostOptions reply;
    reply.parentId = root;
    ws.postMessage(design, chen, QStringLiteral("Love the inbox glyph, one nit on the stroke width."), reply);

    // The record is built by hand, already ended and two hours old, so no call has to be started
    // and left to ring. It sits in the direct message between Alice and the caller.
    CallRec call;
    call.id = ws.state().newId(QStringLiteral("call"));
    call.channelId = dmBob;
    call.kind = QStringLiteral("audio");
    call.status = QStringLiteral("ended");
    call.callerId = bob;
    call.createdUs = call.updatedUs = now - 2 * hour;
    inbox.addMissedCall(alice, call);

    // The same text goes into the message and into the inbox row, and is kept in one variable so
    // that the two cannot differ.
    const QString numbers = QStringLiteral("@alice quarterly numbers when you have a minute?");
    const QString laterMessage = ws.postMessage(general, dana, numbers, quiet);
    const QString later = inbox.addInboxItem(alice, QStringLiteral("mention"), general, laterMessage, dana, numbers);
    json::Object until;
    // The row is put off until three hours from now. The time travels as ISO 8601 text inside the
    // JSON object, not as microseconds.
    until["until"] = json::value(Timestamp::fromUs(now + 3 * hour).toIso8601());
    until["wake_on_reply"] = true;
    inbox.inboxAction(alice, later, QStringLiteral("later"), until);

    const QString lunch = QStringLiteral("@alice lunch on Friday?");
    const QString doneMessage = ws.postMessage(general, bob, lunch, quiet);
    const QString done = inbox.addInboxItem(alice, QStringLiteral("mention"), general, doneMessage, bob, lunch);
    inbox.inboxAction(alice, done, QStringLiteral("done"), {});
    // 26 hours lies a little over a day back, so the random messages of the last day are newer
    // than her last visit.
    inbox.setLastHere(alice, now - 26 * hour);
}

// The channels' work: tasks, decisions (two waiting on Alice's review), and in #general a plan
// shared in three versions that a decision cites as evidence.
void seedWork(Workspace &ws, const QString &alice, const QString &bob, const QString &chen, const QString &dana,
              const QString &general, const QString &design, const QString &engineering)
{
    auto &items = ws.get<WorkItemsDomain>();
    auto &files = ws.get<AttachmentsDomain>();
    const qint64 now = ws.nowUs();
    const qint64 hour = 60 * kUsPerMinute;
    PostOptions quiet;
    quiet.notify = false;

    // File ids in version order. The last one is the newest version, and the first decision below
    // cites it as evidence.
    QStringList plan;
    for (int v = 1; v <= 3; ++v) {
        // The three uploads share a file name but differ in their bytes, since the version number
        // is written into the content as a PDF comment line.
        const QString id = files.upload(bob, general, QStringLiteral("launch-plan.pdf"),
                                        QByteArray("%PDF-1.4\n% launch plan, version ") + QByteArray::number(v) + '\n');
        PostOptions withFile = quiet;
        withFile.attachmentIds = {id};
        ws.postMessage(general, bob,
                       v == 1 ? QStringLiteral("First cut of the launch plan.")
                              : QStringLiteral("Launch plan, version %1.").arg(v),
                       withFile);
        items.addFile(id);
        // Version 1 has no predecessor, so nothing is linked on the first pass. On the second pass
        // file 1 is linked to file 2 with the number 1, and on the third file 2 to file 3 with the
        // number 2. The new id is appended after the link, so plan.last() is still the previous
        // version here.
        if (!plan.isEmpty())
            items.linkRevision(bob, general, plan.last(), id, v - 1);
        plan << id;
    }
    // These three ids are kept because the decisions below name the messages as their sources. The
    // messages must therefore be posted before the decisions are added.
    const QString beta = ws.postMessage(general, bob, QStringLiteral("Proposal: we ship the beta on Thursday."), quiet);
    const QString beta2 =
        ws.postMessage(general, dana, QStringLiteral("Thursday works for support if we freeze on Tuesday."), quiet);
    const QString exportLine =
        ws.postMessage(general, dana, QStringLiteral("I think we should drop the old export format."), quiet);

    // Only this task's id is kept, for the taskIds of the first decision. The designated
    // initializers here and below must follow the order in which the record declares its fields,
    // and a field left out keeps its default.
    const QString notes = items.addTask({.channelId = general,
                                         .title = QStringLiteral("Write the release notes"),
                                         .ownerId = alice,
                                         .dueUs = now + 72 * hour,
                                         .createdBy = bob});
    items.addTask(
        {.channelId = general, .title = QStringLiteral("Book the offsite venue"), .ownerId = alice, .createdBy = dana});
    items.addTask({.channelId = general,
                   .title = QStringLiteral("Update the pricing page"),
                   .ownerId = bob,
                   .status = QStringLiteral("in_progress"),
                   .createdBy = bob});
    // Due in two hours but last touched a day ago, so the two times fall on opposite sides of now.
    items.addTask({.channelId = engineering,
                   .title = QStringLiteral("Review the migration plan"),
                   .ownerId = alice,
                   .status = QStringLiteral("in_progress"),
                   .dueUs = now + 2 * hour,
                   .createdBy = bob,
                   .updatedUs = now - 24 * hour});
    items.addTask({.channelId = design,
                   .title = QStringLiteral("Pick the icon set"),
                   .ownerId = alice,
                   .status = QStringLiteral("done"),
                   .createdBy = chen,
                   .updatedUs = now - hour});

    // The fullest of the decisions: it points to two source messages, the third version of the
    // plan and the release notes task. With Alice as approver and no status given, it is one of
    // the two that wait on her.
    items.addDecision({.channelId = general,
                       .title = QStringLiteral("Ship the beta on Thursday"),
                       .body = QStringLiteral("Freeze on Tuesday, ship on Thursday morning, support on call."),
                       .ownerId = bob,
                       .approverId = alice,
                       .createdBy = bob,
                       .sourceMessageIds = {beta, beta2},
                       .evidenceIds = {plan.last()},
                       .taskIds = {notes}});
    items.addDecision({.channelId = general,
                       .title = QStringLiteral("Hold the all-hands on Thursdays"),
                       .ownerId = alice,
                       .approverId = dana,
                       .createdBy = alice,
                       .createdUs = now - 24 * hour});
    items.addDecision({.channelId = general,
                       .title = QStringLiteral("Drop the old export format"),
                       .ownerId = dana,
                       .approverId = bob,
                       .createdBy = dana,
                       .sourceMessageIds = {exportLine}});
    // A settled decision is written with its past spelled out. It was proposed 50 hours ago and
    // approved 49 hours ago, the first entry matches createdUs, and the version is 2 for the two
    // history entries. Keep status, history and version in step when changing one of them.
    items.addDecision({.channelId = general,
                       .title = QStringLiteral("Use the new onboarding copy"),
                       .status = QStringLiteral("approved"),
                       .ownerId = chen,
                       .approverId = bob,
                       .createdBy = chen,
                       .createdUs = now - 50 * hour,
                       .history = {{chen, QStringLiteral("proposed"), now - 50 * hour, {}},
                                   {bob, QStringLiteral("approved"), now - 49 * hour, QStringLiteral("Reads well.")}},
                       .version = 2});
    // The second decision that waits on Alice, in another channel than the first.
    items.addDecision({.channelId = engineering,
                       .title = QStringLiteral("Move CI to the new runners"),
                       .ownerId = bob,
                       .approverId = alice,
                       .createdBy = bob,
                       .createdUs = now - 3 * hour});
    // Here Alice is the owner and someone else has answered, so she sees the other side of a
    // review. The last history entry carries the same status as the record.
    items.addDecision({.channelId = design,
                       .title = QStringLiteral("Adopt the new type scale"),
                       .status = QStringLiteral("changes_requested"),
                       .ownerId = alice,
                       .approverId = chen,
                       .createdBy = alice,
                       .createdUs = now - 48 * hour,
                       .history = {{alice, QStringLiteral("proposed"), now - 48 * hour, {}},
                                   {chen, QStringLiteral("changes_requested"), now - 47 * hour,
                                    QStringLiteral("The body size is too small on phones.")}},
                       .version = 2});
}

// Alice's guest chat, whose guest already came in, and a private channel shared with people from
// outside: an open invite for Acme, one person who joined by it and one who was removed.
void seedOutside(Workspace &ws, const QString &alice, const QString &bob, const QString &dana)
{
    auto &conversations = ws.get<ConversationsDomain>();
    // Alice is both the admin who grants the right and the person who receives it. The grant comes
    // before create, which makes the link in her name.
    ws.get<AdminMembersDomain>().setGuestLinks(alice, alice, true);
    auto &guests = ws.get<GuestLinksDomain>();
    // The path from the new link goes straight into open, which plays the guest's arrival. The
    // links made for Bob in seedDemo are not opened this way.
    guests.open(guests.create(alice, false, QStringLiteral("Contractor (Sam)")).path);

    ws.get<SettingsDomain>().setFeature(QStringLiteral("shared_channels"), true);
    // This channel is created after the random history and is not in the list that the history
    // draws from, so it holds just the messages written here.
    const QString launch = ws.addChannel(QStringLiteral("acme-launch"), {alice, bob, dana}, true, alice);
    const PostOptions quiet{.notify = false};
    conversations.postMessage(launch, alice, QStringLiteral("This channel is for the launch with Acme."), quiet);
    auto &shared = ws.get<SharedChannelsDomain>();
    // One invite path serves both joins below, which is why it is kept. Removing the second person
    // later leaves the first as a member.
    const QString path = json::stringOr(shared.createInvite(alice, launch, QStringLiteral("Acme")), "path");
    const QString ana = shared.join(path, QStringLiteral("Ana Silva"));
    conversations.postMessage(launch, ana, QStringLiteral("Hi all, glad to be here."), quiet);
    const QString luis = shared.join(path, QStringLiteral("Luis Pérez"));
    shared.removeExternal(alice, launch, luis);
    conversations.postMessage(launch, bob, QStringLiteral("Welcome, Ana! The plan is pinned in #general."), quiet);
    // The three inside members have read the channel, so it adds no unread messages to theirs.
    // This has to come after the last post above.
    for (const QString &member : {alice, bob, dana})
        conversations.markRead(member, launch);
}

// Two agents with tokens and some activity: one reads all of #engineering, one is called on by
// mentions in #general.
void seedAgents(Workspace &ws, const QString &general, const QString &engineering)
{
    ws.get<SettingsDomain>().setFeature(QStringLiteral("agents"), true);
    auto &agents = ws.get<AgentsDomain>();
    auto &people = ws.get<PeopleDomain>();
    const qint64 now = ws.nowUs();
    const qint64 day = 24 * 60 * kUsPerMinute;
    // The spec has no password, and the agents are added through PeopleDomain, not
    // AccountsDomain::addUser, so no password hash is stored. checkPassword refuses an account
    // without a hash, which leaves the tokens as the agents' way in.
    auto agentSpec = [](const char *username, const char *name) {
        UserSpec spec;
        spec.username = QString::fromUtf8(username);
        spec.displayName = QString::fromUtf8(name);
        spec.kind = QStringLiteral("agent");
        return spec;
    };
    const QString builds = people.add(agentSpec("build-bot", "Build Bot"));
    const QString standup = people.add(agentSpec("standup", "Standup Helper"));
    agents.adopt(builds, QStringLiteral("Posts build results and answers questions about failing builds."), true);
    agents.adopt(standup, QStringLiteral("Collects the morning updates."), false);
    // The audit rows are written by hand with past times that have to agree with the tokens and
    // with each other. For each agent they are added from oldest to newest: the second agent has
    // rows at 20 days, one minute later, 3 days and 1 day ago.
    agents.addAudit(builds, QStringLiteral("agent.create"), {}, now - 30 * day);
    agents.addAudit(standup, QStringLiteral("agent.create"), {}, now - 20 * day);
    // The last use, two hours ago, is the time of this agent's message.post row below.
    agents.addToken(builds, {.expiresUs = now + 60 * day, .lastUsedUs = now - 2 * 60 * kUsPerMinute});
    agents.addToken(standup, {.expiresUs = now + 5 * day, .lastUsedUs = now - day});
    // A revoked token whose expiry is still 40 days ahead, so revocation and not age is what ended
    // it. The revocation three days ago matches the token.revoke row.
    agents.addToken(standup, {.expiresUs = now + 40 * day, .revokedUs = now - 3 * day});
    agents.addAudit(builds, QStringLiteral("token.create"), {}, now - 30 * day + kUsPerMinute);
    agents.addAudit(standup, QStringLiteral("token.create"), {}, now - 20 * day + kUsPerMinute);
    agents.grant(engineering, builds, QStringLiteral("all"));
    agents.grant(general, standup, QStringLiteral("mentions"));
    agents.addAudit(builds, QStringLiteral("ws.connect"), {}, now - 3 * 60 * kUsPerMinute);
    // One minute before the post that follows, so the agent reads the channel first and then
    // answers.
    agents.addAudit(builds, QStringLiteral("history.read"), QStringLiteral("engineering"),
                    now - 2 * 60 * kUsPerMinute - kUsPerMinute);
    agents.addAudit(builds, QStringLiteral("message.post"), QStringLiteral("engineering"), now - 2 * 60 * kUsPerMinute);
    agents.addAudit(standup, QStringLiteral("token.revoke"), {}, now - 3 * day);
    agents.addAudit(standup, QStringLiteral("message.post"), QStringLiteral("general"), now - day);
}

} // namespace

// The order of the list matters: seedDemo takes the first five accounts by position as the people
// who write the history. A new account without special flags belongs after them, and it still
// changes the random history, since it joins the channels open to everyone on that list.
QList<DemoAccount> demoAccounts()
{
    // The password is derived from the username, so the two need no separate table. The role is
    // member unless the caller names another.
    auto person = [](const char *username, const char *displayName, const char *role = "member") {
        DemoAccount a;
        a.username = QString::fromUtf8(username);
        a.password = QStringLiteral("demo-%1-2025").arg(a.username);
        a.displayName = QString::fromUtf8(displayName);
        a.role = QString::fromUtf8(role);
        return a;
    };
    // The second admin, who can confirm with an authenticator code.
    DemoAccount frida = person("frida", "Frida Berg", "admin");
    // The key has to be valid Base32, because enableMfa throws when it cannot be decoded. Being
    // fixed, it lets an authenticator app that was set up once keep working after a restart.
    frida.authenticatorKey = QStringLiteral("RUVODEMOFRIDAAUTHENTICATORKEY234");
    DemoAccount gabriel = person("gabriel", "Gabriel Santos");
    gabriel.enrolmentRequired = true;
    DemoAccount hana = person("hana", "Hana Sato");
    hana.suspended = true;
    return {
        person("alice", "Alice Moreau", "admin"),
        person("bob", "Bob Okafor"),
        person("chen", "Chen Wei"),
        person("dana", "Dana Kowalski"),
        person("emile", "Émile Laurent"),
        frida,
        gabriel,
        hana,
    };
}

QString demoInviteCode() { return QStringLiteral("welcome-demo"); }

void seedDemo(Workspace &ws)
{
    auto &accounts = ws.get<AccountsDomain>();
    auto &conversations = ws.get<ConversationsDomain>();
    ws.get<SettingsDomain>().setWorkspaceName(QStringLiteral("Ruvo Demo"));
    QStringList people;     // the ones who wrote the history
    QStringList signInOnly; // there to try the authenticator paths
    // An account with an authenticator key, a required set-up or a suspension goes to signInOnly,
    // the others to people. With the current list that gives five people and three in signInOnly.
    for (const DemoAccount &a : demoAccounts()) {
        UserSpec spec;
        spec.username = a.username;
        spec.password = a.password;
        spec.displayName = a.displayName;
        spec.role = a.role;
        const QString id = accounts.addUser(spec);
        if (!a.authenticatorKey.isEmpty())
            accounts.enableMfa(id, a.authenticatorKey);
        if (a.enrolmentRequired)
            ws.setMfaEnrollmentRequired(id, true);
        (a.authenticatorKey.isEmpty() && !a.enrolmentRequired && !a.suspended ? people : signInOnly) << id;
    }
    ws.addInvite(demoInviteCode(), 100);

    // Positions follow demoAccounts, so reordering that list would silently swap these roles.
    const QString alice = people[0], bob = people[1], chen = people[2], dana = people[3], emile = people[4];
    // Later code uses these by index: 0 is general, 1 design, 2 engineering, 3 random and 4
    // leadership. A braced list is evaluated from left to right, so the channels are also created
    // in this order.
    const QStringList channels{
        ws.addChannel(QStringLiteral("general"), people, false, alice),
        ws.addChannel(QStringLiteral("design"), {alice, chen, emile}, false, chen),
        ws.addChannel(QStringLiteral("engineering"), {alice, bob, chen, dana}, false, bob),
        ws.addChannel(QStringLiteral("random"), people, false, dana),
        ws.addChannel(QStringLiteral("leadership"), {alice, dana}, true, alice),
    };
    const QStringList dms{conversations.openDm(alice, bob), conversations.openDm(alice, chen),
                          conversations.openDm(bob, dana), conversations.openDm(alice, emile)};

    // A fixed seed keeps the demo the same on every start.
    std::mt19937 rng(20250304);
    // The standard fixes the output of std::mt19937 but not that of the distribution classes, so a
    // plain remainder is used to get a value from 0 to n - 1. n must be above zero. One call takes
    // one number from the generator, so adding or removing a call changes what follows it.
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    const qint64 now = ws.nowUs();
    const int total = 320;
    // Starts 320 times 45 minutes back, which is ten days. The steps below average 44.5 minutes,
    // so the history ends close to now.
    qint64 at = now - qint64(total) * 45 * kUsPerMinute;

    // Five channels and four direct messages, so a message lands in a given one with a chance of
    // about one in nine.
    const QStringList all = channels + dms;

    for (int i = 0; i < total; ++i) {
        // A step of 15 to 74 minutes.
        at += (15 + pick(60)) * kUsPerMinute;
        // The random steps can add up to more than ten days. From then on messages are counted
        // back from now in seconds: number 310 lands ten seconds ago and number 319 one second
        // ago. That keeps them out of the future and in order among themselves.
        if (at >= now - kUsPerMinute)
            at = now - (total - i) * 1'000'000LL;
        const QString channelId = all[pick(int(all.size()))];
        // The author, the mention, the replies and the reactions are drawn from the channel's own
        // members, so nobody writes in a channel they are not in.
        const QStringList members = conversations.memberIds(channelId);
        const QString author = members[pick(int(members.size()))];
        PostOptions options;
        options.createdUs = at;
        options.notify = false;
        QString body = QString::fromUtf8(kLines[pick(int(std::size(kLines)))]);
        // About one message in twelve gets a mention in front, such as "@bob Let's ship it." If
        // the draw hits the author, the text stays plain, so people do not mention themselves.
        if (pick(12) == 0) {
            const QString other = members[pick(int(members.size()))];
            if (other != author)
                body =
                    QLatin1Char('@') + json::str(ws.user(other).at("username").as_string()) + QLatin1Char(' ') + body;
        }
        const QString id = ws.postMessage(channelId, author, body, options);

        // About one message in seven starts a thread of one to four replies.
        if (pick(7) == 0) {
            const int replies = 1 + pick(4);
            qint64 replyAt = at;
            for (int r = 0; r < replies; ++r) {
                replyAt += (1 + pick(10)) * kUsPerMinute;
                PostOptions ro;
                ro.parentId = id;
                // Replies follow at gaps of 1 to 10 minutes, which for a recent message would
                // reach past now. Those are held at one microsecond before now, so several can
                // share a time.
                ro.createdUs = qMin(replyAt, now - 1);
                ro.notify = false;
                ws.postMessage(channelId, members[pick(int(members.size()))],
                               QString::fromUtf8(kReplies[pick(int(std::size(kReplies)))]), ro);
            }
        }
        if (pick(4) == 0) {
            const int reactions = 1 + pick(3);
            for (int r = 0; r < reactions; ++r)
                conversations.toggleReaction(members[pick(int(members.size()))], id,
                                             QString::fromUtf8(kEmoji[pick(int(std::size(kEmoji)))]));
        }
        // Everyone has read everything but the last stretch.
        if (i == total - 12) {
            // Runs once, at message 308, after its replies and reactions. The eleven messages from
            // 309 to 319 come later and stay unread.
            for (const QString &c : all) {
                for (const QString &m : conversations.memberIds(c))
                    conversations.markRead(m, c);
            }
        }
    }
    // The authenticator people join the open channels afterwards, so the history stays the one
    // it always was, and find them read.
    for (const QString &id : std::as_const(signInOnly)) {
        // These are the general and random channels. Joining before the loop would make memberIds
        // longer there, and the remainder in pick would then choose other authors.
        for (const QString &c : {channels[0], channels[3]}) {
            conversations.addMember(c, id);
            conversations.markRead(id, c);
        }
    }
    // Suspension comes after the joining, so the suspended person is already a member of both
    // channels. The ids were not kept by name, so the account is looked up by its username.
    for (const DemoAccount &a : demoAccounts()) {
        if (a.suspended)
            ws.get<AdminMembersDomain>().setSuspended(alice, ws.userIdOf(a.username), true);
    }
    // Bob may make guest links and has two guest chats open.
    ws.get<SettingsDomain>().setFeature(QStringLiteral("guests"), true);
    ws.get<AdminMembersDomain>().setGuestLinks(alice, bob, true);
    ws.get<AdminMembersDomain>().setGuestLinks(alice, chen, false);
    ws.get<GuestLinksDomain>().create(bob, false, QStringLiteral("Supplier (Marta)"));
    ws.get<GuestLinksDomain>().create(bob, true, QStringLiteral("Candidate"));
    seedOutside(ws, alice, bob, dana);

    auto &presence = ws.get<PresenceDomain>();
    presence.setOnline(bob, true);
    presence.setOnline(chen, true);

    // A meeting in #general that reminds its members two minutes from now, and one tomorrow.
    ws.get<SettingsDomain>().setFeature(QStringLiteral("meetings"), true);
    auto &meetings = ws.get<MeetingsDomain>();
    // The start times are made from now, the value taken before the history was written, so all
    // the demo's meetings share one reference.
    meetings.create(alice, channels[0], QStringLiteral("Weekly sync"), iso(now + 12 * kUsPerMinute), 30,
                    QStringLiteral("What shipped, what is blocked, what is next."));
    meetings.create(chen, channels[1], QStringLiteral("Design review"), iso(now + 24 * 60 * kUsPerMinute), 45);
    // The calendar's week: one under way, two that overlap tomorrow morning, one canceled.
    meetings.create(bob, channels[2], QStringLiteral("Support handover"), iso(now - 10 * kUsPerMinute), 45);
    // now is in microseconds and Qt wants milliseconds, hence the division. The date is the local
    // one, so tomorrow follows the machine's time zone.
    const QDate tomorrow = QDateTime::fromMSecsSinceEpoch(now / 1000).date().addDays(1);
    // QDateTime reads the day and time as local time, and the result goes back to microseconds for
    // iso. A fixed offset from now would not give a round hour such as 10:00.
    const auto atLocal = [&](const QDate &day, int hour, int minute) {
        return iso(QDateTime(day, QTime(hour, minute)).toMSecsSinceEpoch() * 1000);
    };
    meetings.create(alice, channels[0], QStringLiteral("Planning"), atLocal(tomorrow, 10, 0), 60,
                    QStringLiteral("Next two weeks."));
    // Runs from 10:30 to 11:30 against 10:00 to 11:00 for the planning, so the two share half an
    // hour. Alice and Chen are both in the channels concerned.
    meetings.create(chen, channels[1], QStringLiteral("Interview loop"), atLocal(tomorrow, 10, 30), 60);
    const json::Object retro =
        meetings.create(alice, channels[0], QStringLiteral("Retro"), atLocal(tomorrow.addDays(1), 15, 0), 30);
    meetings.cancel(alice, json::stringOr(retro, "id"));
    // Started once the meetings exist and the retro is canceled, so the reminders begin from the
    // finished calendar.
    meetings.startReminders(Timers::system());

    // These come after the loop has marked the history as read, so what they post is not covered
    // by that mark.
    seedInbox(ws, alice, bob, chen, dana, channels[0], channels[1], channels[2], dms[0]);
    seedWork(ws, alice, bob, chen, dana, channels[0], channels[1], channels[2]);
    seedAgents(ws, channels[0], channels[2]);
}

} // namespace ruvo::testing

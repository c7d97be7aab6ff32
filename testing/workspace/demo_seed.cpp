#include "workspace/demo_seed.h"

#include "workspace/workspace.h"

#include <random>

namespace ruvo::testing {

namespace {

constexpr qint64 kMinuteUs = 60LL * 1'000'000;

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

} // namespace

QList<DemoAccount> demoAccounts()
{
    return {
        {QStringLiteral("alice"), QStringLiteral("demo-alice-2025"), QStringLiteral("Alice Moreau"), QStringLiteral("admin")},
        {QStringLiteral("bob"), QStringLiteral("demo-bob-2025"), QStringLiteral("Bob Okafor"), QStringLiteral("member")},
        {QStringLiteral("chen"), QStringLiteral("demo-chen-2025"), QStringLiteral("Chen Wei"), QStringLiteral("member")},
        {QStringLiteral("dana"), QStringLiteral("demo-dana-2025"), QStringLiteral("Dana Kowalski"), QStringLiteral("member")},
        {QStringLiteral("emile"), QStringLiteral("demo-emile-2025"), QStringLiteral("Émile Laurent"), QStringLiteral("member")},
    };
}

QString demoInviteCode()
{
    return QStringLiteral("welcome-demo");
}

void seedDemo(Workspace &ws)
{
    ws.setWorkspaceName(QStringLiteral("Ruvo Demo"));
    QStringList people;
    for (const DemoAccount &a : demoAccounts()) {
        UserSpec spec;
        spec.username = a.username;
        spec.password = a.password;
        spec.displayName = a.displayName;
        spec.role = a.role;
        people << ws.addUser(spec);
    }
    ws.addInvite(demoInviteCode(), 100);

    const QString alice = people[0], bob = people[1], chen = people[2], dana = people[3], emile = people[4];
    const QStringList channels{
        ws.addChannel(QStringLiteral("general"), people, false, alice),
        ws.addChannel(QStringLiteral("design"), {alice, chen, emile}, false, chen),
        ws.addChannel(QStringLiteral("engineering"), {alice, bob, chen, dana}, false, bob),
        ws.addChannel(QStringLiteral("random"), people, false, dana),
        ws.addChannel(QStringLiteral("leadership"), {alice, dana}, true, alice),
    };
    const QStringList dms{ws.openDm(alice, bob), ws.openDm(alice, chen), ws.openDm(bob, dana), ws.openDm(alice, emile)};

    // A fixed seed keeps the demo the same on every start.
    std::mt19937 rng(20250304);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    const qint64 now = ws.nowUs();
    const int total = 320;
    qint64 at = now - qint64(total) * 45 * kMinuteUs;

    const QStringList all = channels + dms;

    for (int i = 0; i < total; ++i) {
        at += (15 + pick(60)) * kMinuteUs;
        if (at >= now - kMinuteUs)
            at = now - (total - i) * 1'000'000LL;
        const QString channelId = all[pick(int(all.size()))];
        const QStringList members = ws.memberIds(channelId);
        const QString author = members[pick(int(members.size()))];
        PostOptions options;
        options.createdUs = at;
        options.notify = false;
        QString body = QString::fromUtf8(kLines[pick(int(std::size(kLines)))]);
        if (pick(12) == 0) {
            const QString other = members[pick(int(members.size()))];
            if (other != author)
                body = QLatin1Char('@') + json::str(ws.user(other).at("username").as_string()) + QLatin1Char(' ') + body;
        }
        const QString id = ws.postMessage(channelId, author, body, options);

        if (pick(7) == 0) {
            const int replies = 1 + pick(4);
            qint64 replyAt = at;
            for (int r = 0; r < replies; ++r) {
                replyAt += (1 + pick(10)) * kMinuteUs;
                PostOptions ro;
                ro.parentId = id;
                ro.createdUs = qMin(replyAt, now - 1);
                ro.notify = false;
                ws.postMessage(channelId, members[pick(int(members.size()))],
                               QString::fromUtf8(kReplies[pick(int(std::size(kReplies)))]), ro);
            }
        }
        if (pick(4) == 0) {
            const int reactions = 1 + pick(3);
            for (int r = 0; r < reactions; ++r)
                ws.toggleReaction(members[pick(int(members.size()))], id, QString::fromUtf8(kEmoji[pick(int(std::size(kEmoji)))]));
        }
        // Everyone has read everything but the last stretch.
        if (i == total - 12) {
            for (const QString &c : all) {
                for (const QString &m : ws.memberIds(c))
                    ws.markRead(m, c);
            }
        }
    }
    ws.setOnline(bob, true);
    ws.setOnline(chen, true);
}

} // namespace ruvo::testing

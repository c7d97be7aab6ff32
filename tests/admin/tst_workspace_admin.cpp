// Workspace administration: the member calls against the test workspace (suspension signs the
// member out everywhere, turning guest links off ends their guest chats), the list rules
// (protection, counts, search, merging) and the admin page over loopback: rows, the guest-link
// question by the number of open chats, declined confirmations, suspension, failures.

#include "admin/admin_members.h"
#include "admin/ui/workspace_admin_page.h"
#include "admin_world.h"
#include "kit/overlay_window.h"
#include "kit/ui/modal.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/virtual_column.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Checks workspace administration at three levels. The first tests call the api directly against
// the test workspace, the next ones feed rows parsed by this helper into the pure list functions,
// and the last ones open the real page through PageHost. On the page a click leads to a question
// or straight to a PATCH, the answer is merged into the row, and a snack bar or an error reports
// the result. The page makes one change at a time, so the tests wait until busyMemberId is empty
// before they read the outcome.
json::Object member(const char *text) { return json::parseObject(QByteArray(text)); }

// A missing label gives a text no label is expected to have, so a comparison fails with a readable
// message and does not crash on null.
QString labelText(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("<none>");
}

// The page pushed on a window as the shell pushes it.
struct PageHost {
    OverlayWindow win;
    // Null until open has been called. The page belongs to the route it was pushed with.
    WorkspaceAdminPage *page = nullptr;

    explicit PageHost(QSize size = {900, 720}, RuvoThemePtr theme = fallbackTheme()) : win(std::move(theme), size) {}

    // The builder moves hooks and captures it by reference, so it has to run inside push, which is
    // also what lets page be returned straight away.
    WorkspaceAdminPage *open(RuvoApi &api, WorkspaceAdminPage::Hooks hooks = {})
    {
        win.show();
        QTest::qWaitForWindowActive(&win);
        win.nav->push([&](QWidget *parent) {
            page = new WorkspaceAdminPage(&api, std::move(hooks), parent);
            return page;
        });
        return page;
    }
    // Loaded and laid out, so a click lands on a row's control.
    bool loaded()
    {
        return waitUntil([this] {
            auto *rows = page->findChild<QWidget *>(QStringLiteral("admin-members"));
            return !page->loading() && rows && rows->isVisible() && rows->height() > 0;
        });
    }
    // Null when the member has no row widget at the moment. That is the normal case for rows
    // scrolled out of view, so it says nothing about whether the member is in the list.
    QPushButton *action(const QString &id)
    {
        return page->findChild<QPushButton *>(QStringLiteral("admin-action-") + id);
    }
    // Null also when the row exists but has no switch, as for a suspended member or an agent.
    GuestLinksSwitch *guest(const QString &id)
    {
        return page->findChild<GuestLinksSwitch *>(QStringLiteral("admin-guest-") + id);
    }
    // Finds a dialog anywhere in the window. Null means that no question is open, which the tests
    // rely on after an action that must not ask.
    DialogPanel *question() { return win.findChild<DialogPanel *>(); }
    // Waits for the question, presses the button with that object name and waits until the dialog
    // is gone. Gives false when no question comes, when it has no such button or when it does not
    // close, so callers wrap it in QVERIFY.
    bool answer(const char *button)
    {
        if (!waitUntil([this] { return question() != nullptr; }))
            return false;
        auto *b = question()->findChild<QPushButton *>(QString::fromLatin1(button));
        if (!b)
            return false;
        b->click();
        return waitUntil([this] { return question() == nullptr; });
    }
    // Gives an empty text when no bar is showing, so an earlier message cannot pass for a new one.
    QString snack() { return win.bars->isShowing() ? win.bars->text() : QString(); }
};

} // namespace

// The slots run in the order in which they are declared. Those that need the workspace create
// their own, so suspensions and scripted replies do not reach the next test.
class TestWorkspaceAdmin : public QObject {
    Q_OBJECT

private slots:
    // ---- the workspace's member calls ----

    void membersAreListedForAdminsOnly()
    {
        AdminWorld w;
        w.ws().get<testing::PeopleDomain>().add(
            {.username = QStringLiteral("guest-1"), .kind = QStringLiteral("guest")});
        RuvoApi &cy = w.signIn(w.cy);
        // The api calls give a task, and runSync waits for it and hands on its value or its
        // exception. A refusal therefore arrives as an ApiException with the HTTP status.
        QCoro::Task<QList<json::Object>> refused = cy.adminMembers();
        try {
            runSync(std::move(refused));
            QFAIL("a member listed the members");
        } catch (const ApiException &e) {
            QCOMPARE(e.status(), 403);
        }

        RuvoApi &ana = w.signIn(w.ana);
        QCoro::Task<QList<json::Object>> listing = ana.adminMembers();
        const QList<json::Object> members = runSync(std::move(listing));
        QStringList names;
        for (const json::Object &m : members)
            names << json::stringOr(m, "username");
        QCOMPARE(names, (QStringList{"ana", "ben", "cyp", "jrz", "helper-bot"})); // no guests
        // The positions used here follow from the names checked above: 2 is cyp and 4 is
        // helper-bot.
        const json::Object cyRow = members[2];
        // at() throws for a missing key, so these checks also require the keys to be present, with
        // null for an ordinary member's kind.
        QVERIFY(cyRow.at("kind").is_null());
        QCOMPARE(cyRow.at("guest_links").as_bool(), false);
        QCOMPARE(cyRow.at("open_guest_chats").as_int64(), 0);
        QVERIFY(cyRow.at("suspended_at").is_null());
        QCOMPARE(json::stringOr(members[4], "kind"), QStringLiteral("agent"));
        // For an agent the key is left out altogether. It is not sent as false.
        QVERIFY(!members[4].contains("guest_links"));
    }

    void aSuspensionSignsTheMemberOutEverywhere()
    {
        AdminWorld w;
        RuvoApi &ana = w.signIn(w.ana);
        // Two sessions of the same member, since the suspension has to end each of them and not
        // only the latest.
        RuvoApi &cyPhone = w.signIn(w.cy);
        RuvoApi &cyDesk = w.signIn(w.cy);

        QCoro::Task<json::Object> suspending = ana.setMemberSuspended(w.cy, true);
        const json::Object answer = runSync(std::move(suspending));
        QVERIFY(!answer.at("suspended_at").is_null());
        for (RuvoApi *device : {&cyPhone, &cyDesk}) {
            QCoro::Task<QList<Channel>> after = device->channels();
            try {
                runSync(std::move(after));
                QFAIL("a suspended member's session still works");
            } catch (const ApiException &e) {
                // 401 and not 403: the session itself is no longer accepted, whereas a lack of
                // rights is answered with 403 elsewhere in these tests.
                QCOMPARE(e.status(), 401);
            }
        }
        // An api without a session, so that a new login is tried apart from the two that were
        // ended.
        RuvoApi fresh(w.server.origin(), Timers::system());
        QCoro::Task<std::optional<QString>> signingIn =
            fresh.login(QStringLiteral("cyp"), QStringLiteral("correct horse battery"));
        QVERIFY_THROWS_EXCEPTION(ApiException, runSync(std::move(signingIn)));

        QCoro::Task<json::Object> restoring = ana.setMemberSuspended(w.cy, false);
        QVERIFY(runSync(std::move(restoring)).at("suspended_at").is_null());
        QCoro::Task<std::optional<QString>> again =
            fresh.login(QStringLiteral("cyp"), QStringLiteral("correct horse battery"));
        // A login that succeeds gives an empty optional here, and a refused one throws as above.
        QVERIFY(!runSync(std::move(again)));

        // Nobody suspends their own account.
        QCoro::Task<json::Object> self = ana.setMemberSuspended(w.ana, true);
        try {
            runSync(std::move(self));
            QFAIL("an admin suspended their own account");
        } catch (const ApiException &e) {
            // 403, because Ana's session is still good and only this act is refused.
            QCOMPARE(e.status(), 403);
        }
    }

    void turningGuestLinksOffEndsTheirGuestChats()
    {
        AdminWorld w;
        RuvoApi &ana = w.signIn(w.ana);
        QCoro::Task<json::Object> allowing = ana.setMemberGuestLinks(w.cy, true);
        QCOMPARE(runSync(std::move(allowing)).at("guest_links").as_bool(), true);
        auto &links = w.ws().get<testing::GuestLinksDomain>();
        links.create(w.cy, false, QStringLiteral("Supplier"));
        links.create(w.cy, true, QStringLiteral("Candidate"));
        // Two chats are open beforehand, so the 0 after switching off is a real change.
        QCOMPARE(w.admin().member(w.cy).at("open_guest_chats").as_int64(), 2);

        QCoro::Task<json::Object> ending = ana.setMemberGuestLinks(w.cy, false);
        const json::Object answer = runSync(std::move(ending));
        QCOMPARE(answer.at("guest_links").as_bool(), false);
        QCOMPARE(answer.at("open_guest_chats").as_int64(), 0);
        // The links are gone from the workspace as well, not just missing from the count in the
        // answer.
        QCOMPARE(links.linksOf(w.cy).size(), size_t(0));

        // An agent cannot be given guest links, even by an administrator.
        QCoro::Task<json::Object> agent = ana.setMemberGuestLinks(w.bot, true);
        QVERIFY_THROWS_EXCEPTION(ApiException, runSync(std::move(agent)));
    }

    // ---- the list rules ----

    void protectionAndCounts_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("activeAdmins");
        QTest::addColumn<bool>("isProtected");
        QTest::newRow("you") << R"({"id":"me","role":"member"})" << 2 << true;
        QTest::newRow("the one active admin") << R"({"id":"a","role":"admin"})" << 1 << true;
        QTest::newRow("one of two admins") << R"({"id":"a","role":"admin"})" << 2 << false;
        QTest::newRow("a suspended admin")
            << R"({"id":"a","role":"admin","suspended_at":"2026-01-01T00:00:00Z"})" << 1 << false;
        QTest::newRow("a member") << R"({"id":"m","role":"member"})" << 1 << false;
    }
    void protectionAndCounts()
    {
        QFETCH(QString, row);
        QFETCH(int, activeAdmins);
        QFETCH(bool, isProtected);
        // The converted bytes live until the end of this expression, which is long enough because
        // member parses them before it returns.
        QCOMPARE(adminMemberProtected(member(row.toUtf8().constData()), QStringLiteral("me"), activeAdmins),
                 isProtected);
    }

    void theListRules()
    {
        // The rows are chosen for their edges: a display name of spaces only, accented names,
        // suspended_at present but null, an agent, and a chat count that is not whole.
        const QList<json::Object> loaded{
            member(R"({"id":"1","username":"zoe","display_name":"  ","role":"admin"})"),
            member(R"({"id":"2","username":"jr","display_name":"José Ruiz","suspended_at":"2026-01-01T00:00:00Z"})"),
            member(R"({"id":"3","username":"emile","display_name":"Émile","role":"admin","suspended_at":null})"),
            member(R"({"id":"4","username":"bot","display_name":"Bot","kind":"agent"})"),
            member(R"({"id":"5","username":"dana","display_name":"Dana","guest_links":true,"open_guest_chats":2.7})"),
        };
        // Agents leave with the agents feature; the order folds accents and case.
        QList<json::Object> list = arrangeAdminMembers(loaded, true);
        QStringList ids;
        for (const json::Object &m : list)
            ids << json::stringOr(m, "id");
        // Sorted by shown name: Dana, Émile, José Ruiz, zoe. The suspended member keeps her or his
        // place in the alphabet and is not moved to the end.
        QCOMPARE(ids, (QStringList{"5", "3", "2", "1"}));
        // The display name is blank, so the user name takes its place, and it is also what the row
        // was sorted by.
        QCOMPARE(adminMemberName(list[3]), QStringLiteral("zoe"));
        const AdminMemberCounts c = adminMemberCounts(list);
        // Active are 5, 3 and 1. Row 3 counts because a suspended_at of null means not suspended.
        QCOMPARE(c.active, 3);
        QCOMPARE(c.suspended, 1);
        // Both administrators, 3 and 1, are active.
        QCOMPARE(c.activeAdmins, 2);
        QCOMPARE(arrangeAdminMembers(loaded, false).size(), 5);
        // The fraction is cut off and not rounded: 2.7 becomes 2.
        QCOMPARE(adminMemberOpenGuestChats(list[0]), 2);
        // A count too large for its integer is still many (turning guest links off asks first).
        for (const char *count : {"3000000000", "18446744073709551615", "1e400", "-1e400", "-4"})
            QCOMPARE(adminMemberOpenGuestChats(member(QStringLiteral(R"({"id":"6","open_guest_chats":%1})")
                                                          .arg(QLatin1String(count))
                                                          .toUtf8()
                                                          .constData())),
                     QByteArray(count).startsWith('-') ? 0 : INT_MAX);
        QVERIFY(adminMemberHasGuestSwitch(list[0]));
        // A value in suspended_at is enough to count as suspended. It does not have to be a date.
        QVERIFY(!adminMemberHasGuestSwitch(member(R"({"guest_links":true,"suspended_at":"x"})")));
        QVERIFY(!adminMemberHasGuestSwitch(member(R"({"guest_links":true,"kind":"agent"})")));

        AdminMemberSearch search;
        search.index(list);
        // The search gives positions in the list that was indexed, not ids, so 2 is José Ruiz
        // there. The results fit that list only. Accents and case are folded here as in the
        // sorting.
        QCOMPARE(search.matching(QStringLiteral("jose")), QList<int>{2});
        QCOMPARE(search.matching(QStringLiteral("EMILE")), QList<int>{1});
        QCOMPARE(search.matching(QStringLiteral("jr")), QList<int>{2}); // the user name counts too
        // An empty search text matches everyone, which is how the full list comes back when the
        // field is cleared.
        QCOMPARE(search.matching(QString()).size(), 4);
        QVERIFY(search.matching(QStringLiteral("nobody")).isEmpty());

        // A merge overwrites that member key by key and moves nothing; an unknown id changes nothing.
        const QList<json::Object> merged = mergeAdminMember(
            list, QStringLiteral("2"), member(R"({"id":"2","display_name":"Aaron","suspended_at":null})"));
        // The new name would sort first, but the member stays at position 2. Keys missing from the
        // answer, such as the user name, keep their old value, and the null for suspended_at
        // replaces the date.
        QCOMPARE(json::stringOr(merged[2], "display_name"), QStringLiteral("Aaron"));
        QCOMPARE(json::stringOr(merged[2], "username"), QStringLiteral("jr"));
        QVERIFY(!adminMemberSuspended(merged[2]));
        QVERIFY(merged[0] == list[0]);
        const QList<json::Object> unknown = mergeAdminMember(list, QStringLiteral("9"), member(R"({"id":"9"})"));
        QVERIFY(std::equal(unknown.begin(), unknown.end(), list.begin(), list.end()));
    }

    // ---- the page ----

    void rowsSearchCountsAndAgents()
    {
        AdminWorld w;
        // Done in the workspace before the page opens, so the suspended row comes from the first
        // load and not from a change on the page.
        w.admin().setSuspended(w.ana, w.cy, true);
        RuvoApi &api = w.signIn(w.ana);
        PageHost host;
        host.open(api);
        QVERIFY(host.loaded());
        WorkspaceAdminPage *page = host.page;
        // The agents feature is off here, so the bot is an ordinary entry, sorted among the
        // people.
        QCOMPARE(page->shownIds(), (QStringList{w.ana, w.ben, w.cy, w.bot, w.jose}));
        QCOMPARE(labelText(page, QStringLiteral("admin-name-") + w.ana), QStringLiteral("Ana Lima (you)"));
        QCOMPARE(labelText(page, QStringLiteral("admin-protected-") + w.ana),
                 QStringLiteral("This administrator account is protected."));
        QVERIFY(!host.action(w.ana)->isEnabled());
        QVERIFY(host.action(w.ben)->isEnabled()); // two active admins: each may suspend the other
        QVERIFY(!page->findChild<QLabel *>(QStringLiteral("admin-protected-") + w.ben));
        QVERIFY(host.guest(w.ana) && host.guest(w.ana)->isEnabled()); // protection covers suspension only
        QVERIFY(!host.guest(w.cy));                                   // suspended
        QVERIFY(!host.guest(w.bot));
        QCOMPARE(labelText(page, QStringLiteral("admin-meta-") + w.cy), QStringLiteral("@cyp · Suspended"));
        QCOMPARE(host.action(w.cy)->text(), QStringLiteral("Restore"));
        // Active are Ana, Ben, the bot and José, suspended is Cy.
        QCOMPARE(labelText(page, QStringLiteral("admin-count")), QStringLiteral("4 active · 1 suspended"));
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("admin-guest-note"))->isVisible());

        QTest::keyClicks(page->searchField(), QStringLiteral("jose"));
        QCOMPARE(page->shownIds(), QStringList{w.jose});
        // The counts describe the whole workspace, so a search that leaves one row does not change
        // them.
        QCOMPARE(labelText(page, QStringLiteral("admin-count")), QStringLiteral("4 active · 1 suspended"));
        page->searchField()->setText(QStringLiteral("zzz"));
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("admin-empty"))->isVisible());
        QVERIFY(page->shownIds().isEmpty());

        // With agents on, agents are neither listed nor counted; their section follows.
        w.ws().get<testing::SettingsDomain>().setFeature(QStringLiteral("agents"), true);
        // Declared before the host because the hook captures it by reference and the page may call
        // the hook as long as the host lives.
        int sections = 0;
        PageHost agents;
        agents.open(api, {.agentsSection = [&sections](QWidget *parent) {
                        ++sections;
                        auto *l = new QLabel(QStringLiteral("Agents here"), parent);
                        l->setObjectName(QStringLiteral("agents-stand-in"));
                        return l;
                    }});
        QVERIFY(agents.loaded());
        // Whether agents are on may become known after the members have loaded, so it is waited
        // for by itself.
        QTRY_VERIFY(agents.page->agentsOn());
        QVERIFY(!agents.page->shownIds().contains(w.bot));
        // One fewer active than before: the bot has left the count together with its row.
        QCOMPARE(labelText(agents.page, QStringLiteral("admin-count")), QStringLiteral("3 active · 1 suspended"));
        QVERIFY(agents.page->findChild<QLabel *>(QStringLiteral("admin-members-heading"))->isVisible());
        QVERIFY(agents.page->findChild<QLabel *>(QStringLiteral("agents-stand-in")));
        // The section is built once, even though the page updates several times while loading.
        QCOMPARE(sections, 1);
    }

    // The sentence changes with the number, "chats" and "them" against "chat" and "it". An empty
    // text means that no question is expected, because nothing would be lost.
    void guestLinksOffAsksByOpenChats_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<QString>("asked");
        QTest::newRow("three") << 3 << "Their 3 open guest chats will end and everything in them will be deleted.";
        QTest::newRow("one") << 1 << "Their 1 open guest chat will end and everything in it will be deleted.";
        QTest::newRow("none") << 0 << "";
    }
    void guestLinksOffAsksByOpenChats()
    {
        QFETCH(int, open);
        QFETCH(QString, asked);
        AdminWorld w;
        // Guest links have to be on before the page opens, or there would be nothing to turn off.
        w.admin().setGuestLinks(w.ana, w.cy, true);
        for (int i = 0; i < open; ++i)
            w.ws().get<testing::GuestLinksDomain>().create(w.cy, false, QStringLiteral("Guest %1").arg(i));
        RuvoApi &api = w.signIn(w.ana);
        PageHost host;
        host.open(api);
        QVERIFY(host.loaded());
        // Takes a fresh count of the change requests at every call.
        const auto patches = [&] { return w.server.requests("PATCH", "/api/admin/members/*").size(); };

        if (!asked.isEmpty()) {
            host.guest(w.cy)->click();
            QTRY_VERIFY(host.question());
            QCOMPARE(host.question()->titleLabel()->text(), QStringLiteral("Turn off guest links for Cy Park?"));
            // The sentence is looked for in all labels of the dialog, so the test does not depend
            // on which of them carries it.
            QVERIFY(host.question()->findChild<QLabel *>() && [&] {
                for (QLabel *l : host.question()->findChildren<QLabel *>())
                    if (l->text() == asked)
                        return true;
                return false;
            }());
            QVERIFY(host.answer("guest-links-off-cancel"));
            QVERIFY(!host.page->busyMemberId()); // declined: nothing sent
            // After a no the switch must go back to on, or stay there, since the member still has
            // guest links.
            QVERIFY(host.guest(w.cy)->value());
        }
        host.guest(w.cy)->click();
        if (!asked.isEmpty())
            QVERIFY(host.answer("guest-links-off-confirm"));
        else
            QVERIFY(!host.question());
        QTRY_COMPARE(patches(), 1);
        QTRY_VERIFY(!host.page->busyMemberId());
        // Only the last change went out: a declined one would have been on its way before it.
        QCOMPARE(patches(), 1);
        QVERIFY(!host.guest(w.cy)->value());
        QCOMPARE(host.snack(), QStringLiteral("Cy Park can no longer make guest links."));
        // The chats have ended in the workspace itself and not only on the page.
        QCOMPARE(w.admin().openGuestChats(w.cy), 0);
    }

    void aSuspensionAsksMergesAndStaysInPlace()
    {
        AdminWorld w;
        RuvoApi &api = w.signIn(w.ana);
        PageHost host;
        host.open(api);
        QVERIFY(host.loaded());
        // Kept to compare with the order after the rename further down.
        const QStringList order = host.page->shownIds();

        host.action(w.cy)->click();
        QTRY_VERIFY(host.question());
        QCOMPARE(host.question()->titleLabel()->text(), QStringLiteral("Suspend Cy Park?"));
        QVERIFY(host.answer("member-change-cancel"));
        QVERIFY(!host.page->busyMemberId());

        // The answer renames the member: the row takes it and does not move.
        json::Object renamed = w.admin().member(w.cy);
        renamed["display_name"] = "Aaron Cy";
        renamed["suspended_at"] = "2026-03-10T12:00:00Z";
        // The scripted answer carries a new name along with the suspension, as if someone had
        // renamed the member meanwhile. The delay leaves time to see the row busy.
        w.server.script("PATCH", "/api/admin/members/*",
                        Reply::json(200, json::Object{{"member", renamed}}).after(200));
        host.action(w.cy)->click();
        QVERIFY(host.answer("member-change-confirm"));
        QTRY_VERIFY(host.page->findChild<QWidget *>(QStringLiteral("admin-busy-") + w.cy));
        // A refresh during a change could bring back the list from before it.
        QVERIFY(!host.page->refreshButton()->isEnabled());
        QVERIFY(!host.action(w.ben)->isEnabled()); // one change at a time
        QTRY_VERIFY(!host.page->busyMemberId());
        // Only the confirmed change went out: the declined one would have been on its way before it.
        QCOMPARE(w.server.requests("PATCH", "/api/admin/members/*").size(), 1);
        QVERIFY(w.server.requests("PATCH", "/api/admin/members/*").last().json()
                == (json::Object{{"suspended", true}}));
        // The message uses the name the question was asked with, while the row below already shows
        // the new one from the answer.
        QCOMPARE(host.snack(), QStringLiteral("Cy Park’s access is suspended."));
        // "Aaron Cy" would sort before "Ana Lima". Keeping the order means that rows do not jump
        // away under the pointer after a change.
        QCOMPARE(host.page->shownIds(), order);
        QCOMPARE(labelText(host.page, QStringLiteral("admin-meta-") + w.cy), QStringLiteral("@cyp · Suspended"));
        QCOMPARE(labelText(host.page, QStringLiteral("admin-name-") + w.cy), QStringLiteral("Aaron Cy"));

        // A failed change shows the fixed sentence when the server gave none, and keeps the row.
        w.server.script("PATCH", "/api/admin/members/*", Reply::raw(200, "[]", "application/json"));
        host.action(w.ben)->setFocus();
        QTest::keyClick(host.action(w.ben), Qt::Key_Space);
        QVERIFY(host.answer("member-change-confirm"));
        // The reply has status 200 but holds a list and no member. The page treats that as a
        // failure and does not merge it.
        QTRY_COMPARE(host.page->error(), std::optional(WorkspaceAdminPage::kChangeFailed));
        QTRY_VERIFY(!host.page->busyMemberId());
        // The keyboard lands on the error's way out.
        QTRY_VERIFY(host.page->findChild<QPushButton *>(QStringLiteral("admin-error-refresh"))->hasFocus());
        // Ben's row still offers Suspend, so nothing of the failed change was taken over.
        QCOMPARE(host.action(w.ben)->text(), QStringLiteral("Suspend"));
        QVERIFY(host.page->findChild<QWidget *>(QStringLiteral("admin-error"))->isVisible());
    }

    void aFailedRefreshKeepsTheListUnderTheError()
    {
        AdminWorld w;
        RuvoApi &api = w.signIn(w.ana);
        // The delay makes the state before the first answer last long enough to be checked.
        w.server.script("GET", "/api/admin/members", Reply::real().after(400));
        PageHost host;
        host.open(api);
        // The first load: the count line over the spinner.
        QCOMPARE(labelText(host.page, QStringLiteral("admin-count")), QStringLiteral("0 active · 0 suspended"));
        QVERIFY(host.page->findChild<QWidget *>(QStringLiteral("admin-loading"))->isVisible());
        QVERIFY(host.loaded());
        const QStringList shown = host.page->shownIds();
        // Ana, Ben, Cy, the bot and José, as the agents feature is off.
        QCOMPARE(shown.size(), 5);

        w.server.script("GET", "/api/admin/members", Reply::error(503, QStringLiteral("Down for maintenance.")));
        host.page->refreshButton()->click();
        QTRY_COMPARE(host.page->error(), std::optional(QStringLiteral("Down for maintenance.")));
        // The old rows stay usable under the error, and the spinner is for a load with nothing to
        // show yet.
        QCOMPARE(host.page->shownIds(), shown);
        QVERIFY(!host.page->findChild<QWidget *>(QStringLiteral("admin-loading"))->isVisible());
        auto *retry = host.page->findChild<QPushButton *>(QStringLiteral("admin-error-refresh"));
        QVERIFY(retry->isVisible());
        retry->click();
        // The scripted error served one request. The retry gets the workspace's real answer, and
        // that success clears the error.
        QTRY_VERIFY(!host.page->error());
        QVERIFY(!host.page->findChild<QWidget *>(QStringLiteral("admin-error"))->isVisible());
    }

    // Hundreds of members: only the rows on screen are widgets; search, the end of the list and
    // the keyboard reach every member all the same.
    void manyMembersMakeOnlyTheRowsOnScreen()
    {
        AdminWorld w;
        QStringList ids;
        for (int i = 0; i < 400; ++i)
            ids << w.ws().addUser({.username = QStringLiteral("member%1").arg(i, 3, 10, QLatin1Char('0'))});
        RuvoApi &api = w.signIn(w.ana);
        PageHost host;
        host.open(api);
        QVERIFY(host.loaded());
        WorkspaceAdminPage *page = host.page;
        // Counts the row widgets that exist, including any already given up but not yet deleted,
        // which is why the last check below waits.
        const auto rowWidgets = [page] {
            int n = 0;
            for (QWidget *child : page->findChildren<QWidget *>())
                n += child->objectName().startsWith(QLatin1String("admin-row-"));
            return n;
        };
        // The 400 added members and the 5 the world starts with.
        QCOMPARE(page->shownIds().size(), 405);
        // The upper bound only has to be far below 405. It leaves room for rows kept ready beyond
        // the visible edge.
        QVERIFY(rowWidgets() > 0 && rowWidgets() < 60);

        // From the search field, Tab goes on into the first row shown.
        page->searchField()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->searchField(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // Ana's own suspend button is disabled, and the guest link switch is the control in her
        // row that takes the focus.
        QVERIFY(focus && focus->objectName() == QStringLiteral("admin-guest-") + w.ana);

        QTest::keyClicks(page->searchField(), QStringLiteral("member399"));
        // The numbers are padded to three digits, so sorting by text equals sorting by number and
        // member399 is the last row. Without padding member99 would come after it.
        QCOMPARE(page->shownIds(), QStringList{ids.last()});
        QVERIFY(host.action(ids.last()) && host.action(ids.last())->isVisible());
        page->searchField()->clear();
        auto *column = page->findChild<VirtualColumn *>(QStringLiteral("admin-members"));
        // Jumps straight to the far end, so the last row has to be created without passing through
        // those between.
        column->jumpTo(column->maxExtent());
        QVERIFY(host.action(ids.last()));
        // Rows scrolled away are gone once their deletion is due.
        QTRY_VERIFY(!host.action(w.ana));
        QTRY_VERIFY(rowWidgets() < 60);
    }

    void pictures()
    {
        AdminWorld w;
        w.admin().setSuspended(w.ana, w.cy, true);
        // One member suspended and one with guest links, so the pictures show the different kinds
        // of row side by side.
        w.admin().setGuestLinks(w.ana, w.jose, true);
        RuvoApi &api = w.signIn(w.ana);
        for (const bool dark : {false, true}) {
            // The narrow width shows how the rows cope with little room. With the two looks this
            // makes four pictures.
            for (const int width : {900, 360}) {
                // Created inside the loop, so each window is gone before the next one opens.
                PageHost host({width, 720},
                              ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight()));
                host.open(api);
                QVERIFY(host.loaded());
                host.page->searchField()->setFocus();
                QVERIFY(waitForStillness());
                QVERIFY(host.win.grab().save(QDir::temp().filePath(
                    QStringLiteral("ruvo-admin-%1-%2.png").arg(dark ? "dark" : "light").arg(width))));
            }
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkspaceAdmin)
#include "tst_workspace_admin.moc"

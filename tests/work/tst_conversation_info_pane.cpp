// The conversation info pane over a real test workspace: the access facts and members of a
// channel (agents left to their own section in a named channel), a reload at each raise of the
// workspace revision and none after the pane is gone, a failed reload that keeps the record, the
// no-longer-available notice for refusals and for another signed-in account, direct messages
// (no work data, no call for an agent), and an access save that reaches the pane first.

#include "kit/ui/agent_tag.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/theme_host.h"
#include "server/api.h"
#include "support/changes.h"
#include "work/ui/access_editor.h"
#include "work/ui/conversation_info_pane.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_pane_controls.h"
#include "work/work_editor_support.h"
#include "workspace/domains/work_items.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Only the id and the name go in, so an owner, a target or a member list that a test reads from
// the pane has to come from the pane's own load. That is why the tests wait for that load before
// they read.
Channel channelOf(const QString &id, const QString &name)
{
    json::Object o;
    o["id"] = json::value(id);
    o["name"] = json::value(name);
    return Channel::fromJson(o);
}

// A null peer leaves the "peer" key out altogether instead of writing an empty object, which is
// how a conversation with nobody on the other side is made. Otherwise the peer is JSON text and is
// parsed as it stands.
Channel dmWith(const QString &id, const char *peer)
{
    json::Object o;
    o["id"] = json::value(id);
    o["is_dm"] = true;
    if (peer)
        o["peer"] = json::parseObject(QByteArray(peer));
    return Channel::fromJson(o);
}

QString labelText(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("<none>");
}

// Counts the requests the server has received for the record of any channel, so a test must
// compare against what was sent before. The cast lets QCOMPARE take the count beside plain int
// values.
int workspaceGets(WorkWorld &w) { return int(w.server.requests("GET", "/api/channels/*/workspace").size()); }

// Keeps the window, the revision and the pane of one test together. The pane pointer is a plain
// one: once the window has closed the pane it must not be followed, and a test has to look the
// pane up in the window instead.
struct PaneHost {
    OverlayWindow win;
    // The pane is given the address of this notifier, so the host has to stay where it was made
    // for as long as the pane is open.
    Notifier<qint64> revision{0};
    ConversationInfoPane *pane = nullptr;

    explicit PaneHost(RuvoThemePtr theme = fallbackTheme()) : win(std::move(theme), {420, 760}) {}

    // Callers leave the revision out of their braces, because it is filled in here and would
    // overwrite one they gave. The window is shown before the pane is returned, so a test can wait
    // for visible controls right away.
    ConversationInfoPane *open(ConversationInfoPane::Args args, ConversationInfoPane::Hooks hooks = {},
                               ConversationInfoPane::Sections sections = {})
    {
        args.workspaceRevision = &revision;
        pane = new ConversationInfoPane(std::move(args), std::move(hooks), std::move(sections));
        // The page builder hands over the pane made above and only gives it its parent. It can
        // serve one build of the page, since it does not make a new pane when called.
        win.nav->push([this](QWidget *parent) {
            pane->setParent(parent);
            return pane;
        });
        win.show();
        return pane;
    }
    // Adding one guarantees a value other than the present one. The number means nothing to the
    // tests, which count the reloads that follow from it.
    void raise() { revision.set(revision.value() + 1); }
};

} // namespace

// The slots share no members. Each makes its own window, and its own world where a server is
// needed, so request counts start afresh and the order of the tests does not matter. A slot ending
// in _data fills the table for the slot of the same name.
class TestConversationInfoPane : public QObject {
    Q_OBJECT
private slots:
    // The rows hold names, not ids, because the workspace that gives out the ids does not exist
    // yet when the table is filled. The test turns "alice" and "dana" into ids, and an empty name
    // into no owner.
    void theOwnerFact_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a listed member") << "alice"
                                         << "Alice Liddell";
        QTest::newRow("not among the members") << "dana"
                                               << "Workspace member";
        QTest::newRow("nobody") << ""
                                << "Unassigned";
    }
    void theOwnerFact()
    {
        QFETCH(QString, owner);
        QFETCH(QString, shown);
        WorkWorld w;
        // Dana is made in each row, whether or not she owns the channel, so the steps below are
        // the same for all three owners.
        const QString dana =
            w.ws().addUser({.username = QStringLiteral("dana"), .password = QStringLiteral("correct horse battery")});
        const QString ownerId = owner == QLatin1String("alice")  ? w.alice
                                : owner == QLatin1String("dana") ? dana
                                                                 : QString();
        const QString id = w.ws().addChannel(QStringLiteral("design"), {w.alice, w.bob}, false, ownerId);
        // An owner who has left the channel.
        w.ws().get<testing::ConversationsDomain>().removeMember(id, dana);
        RuvoApi &api = w.signIn(w.alice);
        PaneHost host;
        auto *pane = host.open({&api, channelOf(id, QStringLiteral("design"))});
        // The record may be there before the labels are drawn from it, so the owner is polled as
        // well. The target is then read without a wait, as it comes from the same record.
        QTRY_VERIFY(pane->data()->workspace());
        QTRY_COMPARE(labelText(pane, QStringLiteral("fact-owner")), shown);
        QCOMPARE(labelText(pane, QStringLiteral("fact-target")), QStringLiteral("Not set"));
    }

    void aNamedChannelLeavesItsAgentsToTheirSection()
    {
        WorkWorld w;
        const QString bot = w.ws().addUser({.username = QStringLiteral("helperbot"),
                                            .password = QStringLiteral("correct horse battery"),
                                            .displayName = QStringLiteral("Helper Bot"),
                                            .kind = QStringLiteral("agent")});
        w.ws().get<testing::ConversationsDomain>().addMember(w.general, bot);
        const QList<User> members{w.user(w.alice), w.user(bot), w.user(w.bob)};
        // Two people and one agent go in. With a channel name the agent is left out and 2 remain;
        // with an empty name all 3 stay, as there would be no other section to show the agent.
        QCOMPARE(infoPaneMembers(QStringLiteral("general"), members).size(), 2);
        QCOMPARE(infoPaneMembers(QString(), members).size(), 3);

        RuvoApi &api = w.signIn(w.alice);
        // The world is shared by both passes, but each opens a fresh window and pane, since the
        // theme is given when the window is made.
        for (const bool dark : {false, true}) {
            PaneHost host(ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight()));
            // The last value is the set of connected ids, here bob alone.
            auto *pane = host.open({&api, channelOf(w.general, QStringLiteral("general")), {w.bob}});
            QTRY_VERIFY(pane->findChild<QLabel *>(QStringLiteral("info-member-count")));
            QCOMPARE(labelText(pane, QStringLiteral("info-member-count")), QStringLiteral("3"));
            // The bot was added to this very channel above, so a missing row means it was left out
            // of the list, not that it is no member.
            QVERIFY(!pane->findChild<QWidget *>(QStringLiteral("member-") + bot));
            QCOMPARE(labelText(pane, QStringLiteral("info-kind")), QStringLiteral("Workspace channel"));
            QCOMPARE(pane->header()->meta(), std::optional(QStringLiteral("#general")));
            QCOMPARE(pane->findChild<QPushButton *>(QStringLiteral("info-edit"))->text(), QStringLiteral("Edit"));
            QWidget *aliceRow = pane->findChild<QWidget *>(QStringLiteral("member-") + w.alice);
            QVERIFY(aliceRow);
            bool owner = false;
            // The search stays inside alice's row, because the word "Owner" found elsewhere in the
            // pane would prove nothing about her.
            for (QLabel *l : aliceRow->findChildren<QLabel *>())
                owner = owner || l->text() == QStringLiteral("Owner");
            QVERIFY(owner);
            // The picture has to be written, but its content is compared with nothing; it is there
            // for a person to look at.
            QVERIFY(host.win.grab().save(QDir::temp().filePath(dark ? QStringLiteral("ruvo-info-channel-dark.png")
                                                                    : QStringLiteral("ruvo-info-channel-light.png"))));
        }
    }

    // Tab goes from the pane's close button to its first control: the scrolling body was a stop
    // of its own between them, which drew no ring.
    void tabGoesFromCloseToTheFirstControl()
    {
        WorkWorld w;
        RuvoApi &api = w.signIn(w.alice);
        PaneHost host;
        auto *pane = host.open({&api, channelOf(w.general, QStringLiteral("general"))});
        // Keyboard focus belongs to the active window. Without this wait the application might
        // have no focus widget, and the check after the Tab would fail for that reason alone.
        QVERIFY(QTest::qWaitForWindowActive(&host.win));
        QTRY_VERIFY(pane->findChild<QPushButton *>(QStringLiteral("info-edit")));
        QWidget *close = pane->findChild<QWidget *>(QStringLiteral("info-close"));
        QVERIFY(close);
        // Focus is put on the close button directly, so exactly one Tab is tested and the stops
        // before it play no part.
        close->setFocus(Qt::TabFocusReason);
        QTest::keyClick(close, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), pane->findChild<QPushButton *>(QStringLiteral("info-edit")));
    }

    // A row pressed with the mouse shows no focus ring, even after the keys were used in the
    // window; the same row reached by the keys shows one.
    void aRowShowsItsRingOnlyForTheKeys()
    {
        installRuvoStyle();
        WorkWorld w;
        RuvoApi &api = w.signIn(w.alice);
        PaneHost host;
        ConversationInfoPane::Hooks hooks;
        int searches = 0;
        // The count proves that the click landed on the row itself; otherwise a missing ring could
        // simply mean that nothing was pressed.
        hooks.search = [&searches] { ++searches; };
        auto *pane = host.open({&api, channelOf(w.general, QStringLiteral("general"))}, std::move(hooks));
        QVERIFY(QTest::qWaitForWindowActive(&host.win));
        QAbstractButton *row = nullptr;
        // The lambda is called again at each poll and sets the row as a side effect. It looks for
        // the words and for visibility, so a row still hidden is not taken.
        QTRY_VERIFY([&] {
            for (auto *b : pane->findChildren<QAbstractButton *>())
                if (b->text() == QStringLiteral("Search in this conversation") && b->isVisible())
                    row = b;
            return row != nullptr;
        }());
        const QColor ring = RuvoContext::of(row).ruvo().emphasis;
        // Samples one pixel in the middle of the top edge, one step down, and needs the exact
        // emphasis colour. The width comes from the grabbed image and not the widget, so the
        // middle is right when the screen is scaled.
        const auto ringShown = [&] {
            const QImage image = row->grab().toImage();
            return image.pixelColor(image.width() / 2, 1) == ring;
        };
        host.win.setAttribute(Qt::WA_KeyboardFocusChange); // as after a Tab
        // The click goes to the window and finds the row by position, so focus arrives by the
        // ordinary mouse route. With the attribute set above, a ring drawn for any focus in a
        // window used by keys would show here.
        QTest::mouseClick(host.win.windowHandle(), Qt::LeftButton, {}, row->mapTo(&host.win, QPoint(8, 8)));
        QCOMPARE(searches, 1);
        QVERIFY(row->hasFocus());
        // The pointer is moved off the row first, so the sample is not taken while the row is
        // drawn as hovered.
        QTest::mouseMove(host.win.windowHandle(), QPoint(1, 1));
        QTRY_VERIFY(!row->underMouse());
        QVERIFY(!ringShown());
        // Set again so that the window is in the same state as before the click, and the focus
        // reason is what differs between the two checks.
        host.win.setAttribute(Qt::WA_KeyboardFocusChange);
        row->setFocus(Qt::TabFocusReason);
        QVERIFY(ringShown());
    }

    void eachRaiseReloadsOnceAndARefusalSaysSo()
    {
        WorkWorld w;
        RuvoApi &api = w.signIn(w.alice);
        auto host = std::make_unique<PaneHost>();
        auto *pane = host->open({&api, channelOf(w.general, QStringLiteral("general"))});
        QTRY_VERIFY(pane->data()->workspace());
        QCOMPARE(workspaceGets(w), 1);

        // Two raises with no turn of the event loop between them must end in one reload, taking
        // the count from 1 to 2 and not to 3.
        host->raise();
        host->raise();
        QTRY_COMPARE(workspaceGets(w), 2);

        // A reload that fails keeps the record on screen.
        w.server.script("GET", "/api/channels/*/workspace", Reply::error(503, QStringLiteral("Down for maintenance.")));
        host->raise();
        QTRY_COMPARE(workspaceGets(w), 3);
        // The count goes up when the request arrives, which is before the pane has dealt with the
        // answer. Only the end of loading together with an error shows that the failure has been
        // taken in.
        QTRY_VERIFY(!pane->data()->loading() && pane->data()->error());
        // The two raises above reloaded once: a second reload would have gone out before this one.
        QCOMPARE(workspaceGets(w), 3);
        // Pending changes are handed out first, as the labels could otherwise still be the ones
        // drawn before the failure, and the check would pass without testing anything.
        deliverChanges();
        QCOMPARE(labelText(pane, QStringLiteral("info-kind")), QStringLiteral("Workspace channel"));
        QVERIFY(!pane->findChild<QWidget *>(QStringLiteral("info-notice")));

        // A refusal replaces it with the notice; checking again brings it back.
        w.server.script("GET", "/api/channels/*/workspace",
                        Reply::error(403, QStringLiteral("You cannot see this channel.")));
        host->raise();
        QTRY_COMPARE(labelText(pane, QStringLiteral("info-notice-text")), ConversationInfoPane::kGone);
        auto *again = pane->findChild<QPushButton *>(QStringLiteral("info-notice-action"));
        QCOMPARE(again->text(), QStringLiteral("Check access again"));
        // The scripted refusal served one request. Four have gone out so far: the opening load,
        // one for the pair of raises, the 503 and the 403. This press sends the fifth, which the
        // workspace answers itself.
        again->click();
        QTRY_COMPARE(labelText(pane, QStringLiteral("info-kind")), QStringLiteral("Workspace channel"));
    }

    void noRaiseAfterTheRevisionsOwnerClosedThePane()
    {
        WorkWorld w;
        RuvoApi &api = w.signIn(w.alice);
        PaneHost host;
        auto *pane = host.open({&api, channelOf(w.general, QStringLiteral("general"))});
        QTRY_VERIFY(pane->data()->workspace());
        const int before = workspaceGets(w);
        host.win.nav->maybePop();
        // The pane may leave the window some time after the pop, so its removal is awaited. A
        // raise sent earlier could still reach a living pane and send a request rightly.
        QTRY_VERIFY(!host.win.findChild<ConversationInfoPane *>());
        // The notifier outlives the pane here. If the pane had left its subscription behind, this
        // raise would call into a deleted widget or start a load for it.
        host.raise();
        deliverChanges();
        // A request that should not happen gives nothing to wait for, so time is allowed for a
        // stray one to reach the server before the counts are compared.
        quietPeriod();
        QCOMPARE(workspaceGets(w), before);
    }

    void anotherAccountMakesThePaneStale()
    {
        WorkWorld w;
        RuvoApi &api = w.signIn(w.carol);
        PaneHost host;
        bool removed = false;
        ConversationInfoPane::Sections sections;
        // Takes the place of the real delete section: it notes that it ran and answers true, which
        // makes the pane report the id through its deleted hook.
        sections.deleteChannel = [&removed](QWidget *, RuvoApi &, Channel) -> QCoro::Task<bool> {
            removed = true;
            co_return true;
        };
        QString deletedId;
        auto *pane = host.open({&api, channelOf(w.general, QStringLiteral("general"))},
                               {.deleted = [&deletedId](const QString &id) { deletedId = id; }}, sections);
        QTRY_VERIFY(pane->data()->workspace());
        QVERIFY(!pane->findChild<QWidget *>(QStringLiteral("info-delete")));
        QCOMPARE(pane->findChild<QPushButton *>(QStringLiteral("info-edit"))->text(), QStringLiteral("View access"));

        // The account is changed on the same api object the pane already points to, both the token
        // the server sees and the user the client goes by. The pane has to notice this itself, as
        // nobody hands it new arguments.
        api.setToken(w.ws().createSession(w.bob));
        api.setMe(w.user(w.bob));
        host.raise();
        QTRY_COMPARE(labelText(pane, QStringLiteral("info-notice-text")), ConversationInfoPane::kGone);
        QVERIFY(pane->stale());
        // Checking again loads the record for bob and ties the pane to his account. He is offered
        // the delete row that carol was not, so the pane is shown to use his rights and not those
        // of the earlier load.
        pane->findChild<QPushButton *>(QStringLiteral("info-notice-action"))->click();
        QTRY_VERIFY(pane->findChild<QWidget *>(QStringLiteral("info-delete")));
        QCOMPARE(pane->data()->accountId(), std::optional(w.bob));
        pane->findChild<QAbstractButton *>(QStringLiteral("info-delete"))->click();
        QTRY_COMPARE(deletedId, w.general);
        QVERIFY(removed);
    }

    void directMessages_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<bool>("callShown");
        QTest::addColumn<bool>("agentTag");
        // The test puts the id "u-bo" into the connected set when the second column is true, so
        // that id has to match the one in this row's JSON.
        QTest::newRow("a person online") << QByteArray(R"({"id":"u-bo","username":"bo","display_name":"Bo Lind"})")
                                         << true << "Connected" << true << false;
        QTest::newRow("an agent") << QByteArray(R"({"id":"u-bot","username":"bot","kind":"agent"})") << false
                                  << "Not connected" << false << true;
        QTest::newRow("no peer") << QByteArray() << false << "Not connected" << true << false;
    }
    void directMessages()
    {
        QFETCH(QByteArray, peer);
        QFETCH(bool, connected);
        QFETCH(QString, connection);
        QFETCH(bool, callShown);
        QFETCH(bool, agentTag);
        WorkWorld w;
        RuvoApi &api = w.signIn(w.alice);
        PaneHost host;
        int calls = 0;
        // An empty byte array becomes a null pointer here, so that dmWith leaves the peer out and
        // does not try to parse empty text.
        const Channel dm = dmWith(QStringLiteral("dm-1"), peer.isEmpty() ? nullptr : peer.constData());
        auto *pane = host.open({&api, dm, connected ? QSet<QString>{QStringLiteral("u-bo")} : QSet<QString>{}},
                               {.call = [&calls] { ++calls; }});
        // No work data object is made for a direct message, so there is no load to wait for and
        // the checks that follow read the labels at once.
        QVERIFY(!pane->data());
        QCOMPARE(labelText(pane, QStringLiteral("info-connection")), connection);
        auto *call = pane->findChild<QPushButton *>(QStringLiteral("info-call"));
        QCOMPARE(call != nullptr, callShown);
        if (call) {
            call->click();
            QCOMPARE(calls, 1);
        }
        auto *name = pane->findChild<AgentName *>();
        QVERIFY(name);
        QCOMPARE(name->agent(), agentTag);
        // With no peer to name, the pane falls back to the label of the conversation itself.
        if (peer.isEmpty())
            QCOMPARE(name->name(), dm.label());
        // The row's name becomes part of the file name with its spaces turned into dashes: "an
        // agent" gives ruvo-info-dm-an-agent.png.
        QVERIFY(host.win.grab().save(QDir::temp().filePath(
            QStringLiteral("ruvo-info-dm-%1.png").arg(QTest::currentDataTag()).replace(u' ', u'-'))));

        // Another direct message: still no work data, nothing asked of the server.
        pane->setArgs({&api, dmWith(QStringLiteral("dm-2"), nullptr), {}, &host.revision});
        // The arguments above went to the pane directly and not through PaneHost::open, so the
        // revision had to be passed by hand.
        QVERIFY(!pane->data());
        QVERIFY(w.server.requests("GET", "/api/channels/*/workspace").isEmpty());
    }

    void anAccessSaveReachesThePaneBeforeTheConversation()
    {
        WorkWorld w;
        RuvoApi &api = w.signIn(w.alice);
        PaneHost host;
        bool paneCurrent = false;
        int changes = 0;
        ConversationInfoPane *pane = nullptr;
        // The hook looks at the pane and the server at the moment it is called, since a check made
        // later would also pass if the pane were told last. It holds the pane variable by
        // reference because that is set only when open returns.
        pane = host.open({&api, channelOf(w.general, QStringLiteral("general"))}, {.changed = [&] {
                             ++changes;
                             const auto patch = w.server.lastRequest("PATCH", "/api/channels/*/workspace");
                             const auto get = w.server.lastRequest("GET", "/api/channels/*/workspace");
                             // Two things must hold: the last load went out after the save, by the
                             // server's own numbering, and its answer is already in the pane's
                             // record with bob as owner. The first alone would allow a load still
                             // on its way.
                             paneCurrent = patch && get && get->sequence > patch->sequence
                                           && json::stringOr(pane->data()->channel(), "owner_id") == w.bob;
                         }});
        QTRY_VERIFY(pane->data()->workspace());
        QPushButton *edit = nullptr;
        QTRY_VERIFY((edit = pane->findChild<QPushButton *>(QStringLiteral("info-edit"))) && edit->isVisible());
        edit->click();
        AccessEditor *editor = nullptr;
        QTRY_VERIFY((editor = host.win.findChild<AccessEditor *>()) != nullptr);
        // The people arrive after the editor opens. Looked up too early, bob would not be in the
        // list and findData would give -1.
        QTRY_VERIFY(!editor->loadingPeople());
        QComboBox *owner = editor->ownerField()->combo();
        const int bob = owner->findData(w.bob);
        owner->setCurrentIndex(bob);
        // Setting the index from code does not make a QComboBox emit activated, which it keeps for
        // a choice by the user, so the signal is sent by hand.
        emit owner->activated(bob);
        editor->frame()->saveButton()->click();
        QTRY_COMPARE(changes, 1);
        QVERIFY(paneCurrent);
    }

    void aLongAgentNameKeepsItsTag()
    {
        PaneHost host;
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        auto *plain = new AgentName(QStringLiteral("Ada"), false, TextRole::rowTitle, Token::ink, 1, box);
        auto *tagged =
            new AgentName(QStringLiteral("A helper with a very long name that cannot fit in this row at all"), true,
                          TextRole::rowTitle, Token::ink, 1, box);
        column->addWidget(plain);
        column->addWidget(tagged);
        // The width is fixed so that the long name cannot fit, whatever the size of the window.
        box->setFixedWidth(200);
        host.win.nav->push([box](QWidget *parent) {
            box->setParent(parent);
            return box;
        });
        host.win.show();
        // Sizes mean little until the layout has run, so the geometry is read only once the row is
        // on screen.
        QTRY_VERIFY(tagged->isVisible());
        QVERIFY(!plain->tag());
        QVERIFY(tagged->tag());
        // The tag must have its full natural width and end inside the row. The name is the part
        // that gives way, which the ellipsis at the end of its text shows.
        QCOMPARE(tagged->tag()->width(), tagged->tag()->sizeHint().width());
        QVERIFY(tagged->tag()->geometry().right() <= tagged->width());
        QVERIFY(tagged->label()->text().endsWith(QStringLiteral("…")));
    }
};

} // namespace RUVO_TEST_FILE

// The moc output is included after this because the Q_OBJECT class is defined in this source file
// and not in a header.
RUVO_TEST_MAIN(TestConversationInfoPane)
#include "tst_conversation_info_pane.moc"

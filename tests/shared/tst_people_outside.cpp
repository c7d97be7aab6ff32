// The people-outside sheet and its dialogs against the test workspace: what each kind of member
// may do, stopping, removing and ending, making a link (its label rule, refusals, a path that
// would lead elsewhere), reloads on the server's word with the later load winning, deleting the
// channel, the keyboard, and invite paths kept out of every output but the recorded traffic.

#include "support/late_answers.h"
#include "support/stillness.h"
#include "support/memory_clipboard.h"
#include "support/captured_output.h"
#include "admin/ui/channel_delete_dialog.h"
#include "guests/link_store_support.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "platform/ui/clipboard.h"
#include "shared/shared_api.h"
#include "shared/ui/external_link_dialogs.h"
#include "kit/ui/link_qr.h"
#include "kit/ui/link_url_box.h"
#include "shared/ui/people_outside_sheet.h"
#include "shared/ui/shared_marks.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/people.h"
#include "workspace/domains/shared_channels.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <cstdio>
#include <unistd.h>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;
using testing::SharedChannelsDomain;

namespace {

// ana is an admin, ben a member who owns #launch, cy a member with no rights over it and dee a
// member allowed to make links. All four are in the channel; shared channels are on.
struct SheetWorld {
    testing::WorkspaceServer server;
    QString ana, ben, cy, dee, launch;
    // Each api lives on the heap, so the references signIn() hands out stay valid when this vector
    // grows; pictures() signs in five times in one world. Members are destroyed in reverse order
    // of declaration, so the apis go before the server they talk to.
    std::vector<std::unique_ptr<RuvoApi>> apis;

    // The order matters: addUser() gives the ids that setGuestLinks() and addChannel() then take.
    // A setup failure ends the process with qFatal, because the QtTest check macros only return
    // from the function they stand in and the test would run on with a half-made world.
    SheetWorld()
    {
        if (!server.listen())
            qFatal("the test workspace did not listen");
        const QString password = QStringLiteral("correct horse battery");
        ana = ws().addUser({.username = QStringLiteral("ana"),
                            .password = password,
                            .displayName = QStringLiteral("Ana Lima"),
                            .role = QStringLiteral("admin")});
        ben = ws().addUser(
            {.username = QStringLiteral("ben"), .password = password, .displayName = QStringLiteral("Ben Ito")});
        // The user name differs from the member's name here. Tests refer to people by id, and the
        // "who" column of whatEachMemberMayDo is mapped to ids by hand, so the two need not agree.
        cy = ws().addUser(
            {.username = QStringLiteral("cyp"), .password = password, .displayName = QStringLiteral("Cy Park")});
        dee = ws().addUser(
            {.username = QStringLiteral("dee"), .password = password, .displayName = QStringLiteral("Dee Roy")});
        ws().get<testing::SettingsDomain>().setFeature(QStringLiteral("shared_channels"), true);
        // Only dee gets this permission, so neither ben as owner nor ana as admin is offered "New
        // link". Tests that make a link through the sheet therefore sign in as dee.
        ws().get<testing::PeopleDomain>().setGuestLinks(dee, true);
        launch = ws().addChannel(QStringLiteral("launch"), {ana, ben, cy, dee}, true, ben);
    }

    testing::Workspace &ws() { return server.workspace(); }
    // Changes made through this domain act on the server's state directly and do not count as
    // requests: in stopDropsTheRowWithoutAReload a link is stopped this way and the DELETE count
    // is still 0 afterwards. A signed-in client without an open account socket learns of them
    // through announce() or its next load.
    SharedChannelsDomain &shared() { return ws().get<SharedChannelsDomain>(); }
    // Turns the server's record into the client's type as it is at the time of the call; later
    // changes on the server do not reach the copy.
    User user(const QString &id) { return User::fromJson(ws().user(id)); }

    // Signed in, with the store's first load done.
    RuvoApi &signIn(const QString &userId)
    {
        auto api = std::make_unique<RuvoApi>(server.origin(), Timers::system());
        api->setToken(ws().createSession(userId));
        // The api is told who it is from the server's own record, so the token and the user set
        // here belong to the same person.
        api->setMe(user(userId));
        apis.push_back(std::move(api));
        // The reference is taken from the vector, since the local pointer is empty once it has
        // been moved from.
        RuvoApi &made = *apis.back();
        if (!finished(sharedChannelsFor(&made)->ready()))
            qFatal("the store did not load");
        return made;
    }
    // Lists the channels over the api, so the result is what this person is given, and picks
    // #launch by id. It is returned by value because the list lasts only for the loop. Someone who
    // cannot see the channel ends the run.
    Channel channel(RuvoApi &api)
    {
        QCoro::Task<QList<Channel>> listing = api.channels();
        for (const Channel &c : runSync(std::move(listing)))
            if (c.id() == launch)
                return c;
        qFatal("no such channel");
    }
    // An invite made on the server by dee: its id and path.
    std::pair<QString, QString> invite(const QString &label)
    {
        // The maker is dee whoever is signed in, so a test for ben, cy or ana starts with a link
        // that person did not make.
        const json::Object o = shared().createInvite(dee, launch, label);
        return {json::requireString(o, "id"), json::requireString(o, "path")};
    }
    // Counts GETs of one list since the server started, for any channel and any signed-in api.
    // Tests therefore take a baseline once the sheet has loaded and compare against it: "loads +
    // 1" means exactly one further load.
    int gets(const char *what)
    {
        return server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/channels/*/") + QLatin1String(what));
    }
    // The server's word that #launch's people from outside changed, as the account socket relays it.
    void announce(RuvoApi &api)
    {
        // The signal is emitted on this one api, so no socket has to be connected and another
        // signed-in person hears nothing. It says only that something changed; the sheet has to
        // fetch the lists to learn what.
        emit api.accountEnvelopes(
            json::Object{{"type", "channel_externals_changed"}, {"channel_id", json::value(launch)}});
    }
};

// Shows the sheet in a window of its own and records how it ended: closed turns true once the
// coroutine that shows the sheet is done, and deleted counts the calls of the channel-deleted
// callback. Both are written through a pointer to the host, so the host must stay where it is for
// as long as the sheet is up.
struct SheetHost {
    OverlayWindow win;
    bool closed = false;
    int deleted = 0;
    MemoryClipboard clipboard;
    // The sheet copies to the fake clipboard; there is no share sheet.
    Services services{.clipboard = &clipboard};

    explicit SheetHost(QSize size = {900, 760}, RuvoThemePtr theme = fallbackTheme()) : win(std::move(theme), size)
    {
        win.show();
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks in the tests depend on this wait.
        QTest::qWaitForWindowActive(&win);
    }

    // A static coroutine, so what it uses after a suspension comes from its parameters, which are
    // copied into its frame. The channel is thus safe to pass as a temporary, while self, context
    // and api are plain pointers that must stay valid until they are last used.
    static QCoro::Task<> run(SheetHost *self, QWidget *context, RuvoApi *api, Channel channel)
    {
        QCoro::Task<> showing =
            showPeopleOutside(context, *api, self->services, std::move(channel), [self] { ++self->deleted; });
        co_await std::move(showing);
        // Reached only when showPeopleOutside has finished, so closed stays false while a dialog
        // opened from the sheet comes and goes.
        self->closed = true;
    }
    // The sheet, loaded.
    PeopleOutsideSheet *open(RuvoApi &api, const Channel &channel)
    {
        // The task starts at once and its handle is dropped; a QCoro task runs on without it. The
        // sheet must exist by the time this call returns, as the next line looks it up without
        // waiting.
        run(this, win.nav->top(), &api, channel);
        auto *sheet = win.findChild<PeopleOutsideSheet *>();
        // Waiting for the first load lets callers read the lists and take request baselines
        // straight away. A load that takes over 20 seconds gives null, the same as a sheet that
        // was not found.
        if (sheet && !QTest::qWaitFor([&] { return !sheet->loading(); }, 20000))
            return nullptr;
        return sheet;
    }
    // Searches only below the top route, so "!host.top(name)" tells that a dialog has gone even
    // while the sheet beneath it is still there. The type counts too: the sheet's button and the
    // new-link dialog share the name "shared-new-link", and only asking for ExternalNewLinkDialog
    // tells them apart.
    template <typename T = QWidget>
    T *top(const QString &name) const
    {
        return win.nav->top() ? win.nav->top()->findChild<T *>(name) : nullptr;
    }
};

// Gives null when root has no such descendant, and root itself is not considered. It finds hidden
// widgets as well, so "!named(...)" means the control was not made at all, which is stricter than
// being hidden.
template <typename T = QWidget>
T *named(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// Names starting with prefix of the widgets shown in root, in layout order of creation.
QStringList shown(QWidget *root, const QString &prefix)
{
    // isVisibleTo(root) asks whether the widget would show if root did, so one scrolled out of
    // view still counts. A short prefix catches more than buttons: "shared-invite-" also matches
    // the row "shared-invite-<id>" and its "shared-invite-joins" label, which is why callers use a
    // longer prefix, a filter or contains().
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->objectName().startsWith(prefix) && w->isVisibleTo(root))
            out << w->objectName();
    return out;
}

// A missing, a hidden and an empty label all give an empty string. Comparing with "" therefore
// shows that nothing is displayed, not that the label exists.
QString labelText(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    return l && l->isVisibleTo(root) ? l->text() : QString();
}

// Every text the widgets of root show or tell assistive technology.
QStringList everyText(QWidget *root)
{
    // Visibility is not checked, so texts of hidden widgets are gathered too. That makes the list
    // stricter for its use in invitePathsStayInTheTraffic, where an address must not appear even
    // in a tooltip or a hidden label. The root's own texts are not included.
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        out << w->toolTip() << w->accessibleName() << w->accessibleDescription() << w->whatsThis();
        if (auto *l = qobject_cast<QLabel *>(w))
            out << l->text();
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            out << b->text();
        if (auto *e = qobject_cast<QLineEdit *>(w))
            out << e->text();
    }
    return out;
}

// The click is delivered before this returns. A missing or disabled widget gives false, so
// QVERIFY(click(...)) also proves that the control was there and could be used; whether it was
// visible is not asked.
bool click(QWidget *w)
{
    if (!w || !w->isEnabled())
        return false;
    QTest::mouseClick(w, Qt::LeftButton);
    return true;
}

// Waits for a control of the top route to show, then clicks it once.
template <typename Host>
bool clickWhenShown(const Host &host, const QString &name)
{
    // The name is looked up afresh on each poll and again for the click, so no pointer is kept
    // while routes change. After 5 seconds without an enabled control the result is false and
    // nothing is clicked.
    if (!QTest::qWaitFor([&] { return host.top(name) && host.top(name)->isEnabled(); }, 5000))
        return false;
    return click(host.top(name));
}

// Qt takes a plain function as message handler, which cannot capture anything, so the messages
// have to be gathered in a global.
QStringList g_messages;
// While installed it stands in for the previous handler and passes nothing on, so messages end up
// in the list and not in the test's output.
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text) { g_messages << text; }

} // namespace

// Each test builds its own SheetWorld and, after it, a SheetHost; locals are destroyed in reverse
// order, so the window and its sheet go before the apis and the server they use. The tests act
// through widgets found by object name, then check three sides: what the sheet shows, what the
// server recorded as requests, and at times what the server now holds. Anything that needs an
// answer or a route change is awaited with a QTRY macro, while a request that must not happen is
// checked against a baseline count.
class TestPeopleOutside : public QObject {
    Q_OBJECT

private slots:
    void whatEachMemberMayDo_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("make");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("noLinks");
        // The rights do not build on each other. ben manages but cannot make links, ana manages
        // and may delete the channel but cannot make links either, and dee makes and manages
        // without being the owner or an admin. The longer empty text goes with the right to make
        // links.
        QTest::newRow("member") << "cy" << false << false << false << "No links yet.";
        QTest::newRow("allowed to make links")
            << "dee" << true << true << false << "No links yet. Make one for each company or team.";
        QTest::newRow("owner") << "ben" << false << true << false << "No links yet.";
        QTest::newRow("admin") << "ana" << false << true << true << "No links yet.";
    }
    void whatEachMemberMayDo()
    {
        QFETCH(QString, who);
        QFETCH(bool, make);
        QFETCH(bool, manage);
        QFETCH(bool, remove);
        QFETCH(QString, noLinks);
        SheetWorld w;
        const QString id = who == "cy" ? w.cy : who == "dee" ? w.dee : who == "ben" ? w.ben : w.ana;
        const auto [inviteId, path] = w.invite(QStringLiteral("Acme"));
        // Done before signing in, so the sheet's first load already brings one link with one
        // person on it, which the "1 joined" check below needs.
        const QString dana = w.shared().join(path, QStringLiteral("Dana"));
        RuvoApi &api = w.signIn(id);
        SheetHost host;
        PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
        QVERIFY(sheet);
        QCOMPARE(labelText(sheet, "shared-sheet-title"), "People from outside");
        QCOMPARE(named<QLabel>(sheet, "shared-sheet-channel")->text(), "#launch");

        // Copy, share and QR code for everyone; the rest only for those who manage.
        const QStringList buttons = shown(sheet, "shared-invite-");
        for (const char *always : {"copy", "share", "qr"})
            QVERIFY2(buttons.contains(QStringLiteral("shared-invite-%1-").arg(always) + inviteId), always);
        QCOMPARE(buttons.contains("shared-invite-stop-" + inviteId), manage);
        // Controls a person has no right to are expected not to exist, rather than to be hidden or
        // disabled.
        QCOMPARE(bool(named(sheet, "shared-new-link")), make);
        QCOMPARE(bool(named(sheet, "shared-person-remove-" + dana)), manage);
        QCOMPARE(bool(named(sheet, "shared-end")), manage);
        QCOMPARE(named<QLabel>(named(sheet, "shared-invite-" + inviteId), "shared-invite-joins")->text(), "1 joined");

        // Only an admin is offered to delete the channel.
        if (manage) {
            QVERIFY(click(named(sheet, "shared-end")));
            QTRY_VERIFY(host.top("shared-end-keep"));
            QCOMPARE(bool(host.top("shared-end-delete")), remove);
            QVERIFY(click(host.top<QPushButton>("shared-end-cancel")));
            // The sheet has to be the top route again before the test goes on, or the dialog would
            // still be covering it.
            QTRY_VERIFY(!host.top("shared-end-keep"));
        }

        // The link stopped elsewhere: the sheet hears of it and shows its empty text.
        w.shared().stopInvite(w.dee, w.launch, inviteId);
        // No account socket is open in this test, so the stop made directly on the server would go
        // unnoticed without this.
        w.announce(api);
        QTRY_VERIFY(sheet->invites().isEmpty());
        QCOMPARE(labelText(sheet, "shared-links-empty"), noLinks);
        QVERIFY(!sheet->error());
    }

    void stopDropsTheRowWithoutAReload()
    {
        SheetWorld w;
        const auto [acme, acmePath] = w.invite(QStringLiteral("Acme"));
        const auto [beta, betaPath] = w.invite(QStringLiteral("Beta"));
        const auto [gone, gonePath] = w.invite(QStringLiteral("Old"));
        // Stopped before anyone signs in, so the first load is the one that has to leave it out.
        w.shared().stopInvite(w.dee, w.launch, gone);
        RuvoApi &api = w.signIn(w.ben);
        SheetHost host;
        PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
        // Stopped links never show.
        QCOMPARE(shown(sheet, "shared-invite-stop-"),
                 (QStringList{"shared-invite-stop-" + acme, "shared-invite-stop-" + beta}));
        // The baseline for the check near the end: neither the cancelled, the two failed nor the
        // successful stop may fetch the list again.
        const int loads = w.gets("invites");

        // Cancelled: nothing sent.
        QVERIFY(click(named(sheet, "shared-invite-stop-" + acme)));
        QTRY_VERIFY(host.top("shared-confirm"));
        QCOMPARE(labelText(host.win.nav->top(), "dialogTitle"), "Stop this link?");
        QCOMPARE(labelText(host.win.nav->top(), "dialogText"),
                 "Nobody new can join with it. People who already joined stay.");
        QTest::keyClick(host.win.nav->top(), Qt::Key_Escape);
        QTRY_VERIFY(!host.top("shared-confirm"));
        // Still 0 although a link was stopped during the setup, because that call did not go over
        // HTTP.
        QCOMPARE(w.server.requestCount("DELETE", "/api/channels/*/invites/*"), 0);

        // A refusal: the server's sentence, the row kept, focus back on its Stop.
        w.server.script("DELETE", "/api/channels/*/invites/*", Reply::error(500, QStringLiteral("Try later.")));
        // Puts the focus at a known place, so that the check after the dialog has left can tell
        // that it was given back.
        named<QWidget>(sheet, "shared-invite-stop-" + acme)->setFocus();
        QVERIFY(click(named(sheet, "shared-invite-stop-" + acme)));
        QVERIFY(clickWhenShown(host, "shared-confirm"));
        QTRY_COMPARE(sheet->error().value_or(QString()), "Try later.");
        QCOMPARE(labelText(sheet, "shared-sheet-error"), "Try later.");
        QCOMPARE(sheet->invites().size(), 2);
        QTRY_COMPARE(QApplication::focusWidget(), named<QWidget>(sheet, "shared-invite-stop-" + acme));

        // An answer that is not an invite: the sheet's own sentence.
        w.server.script("DELETE", "/api/channels/*/invites/*", Reply::json(200, json::Object{{"ok", true}}));
        // The status is 200 but the body holds no invite, so this takes the path where reading the
        // answer fails rather than the request. There is no sentence from the server to show,
        // hence the sheet's own.
        QVERIFY(click(named(sheet, "shared-invite-stop-" + acme)));
        QVERIFY(clickWhenShown(host, "shared-confirm"));
        QTRY_COMPARE(sheet->error().value_or(QString()), "Could not stop the link. Please try again.");

        // Both scripted answers are used up by now, so this DELETE reaches the real handler and
        // the link is stopped.
        QVERIFY(click(named(sheet, "shared-invite-stop-" + acme)));
        QVERIFY(clickWhenShown(host, "shared-confirm"));
        QTRY_COMPARE(sheet->invites().size(), 1);
        QCOMPARE(sheet->invites().first().id(), beta);
        QVERIFY(!named(sheet, "shared-invite-" + acme));
        // The row went on the strength of the DELETE's answer alone. This has to stand before the
        // next line, which fetches the invites itself and would raise the count.
        QCOMPARE(w.gets("invites"), loads);
        QVERIFY(runSync(SharedChannelsApi::channelInvites(api, w.launch))[0].stoppedAt().has_value());
    }

    void removedPeopleComeLastDimmedAndUncounted()
    {
        SheetWorld w;
        const auto [acme, path] = w.invite(QStringLiteral("Acme"));
        const QString dana = w.shared().join(path, QStringLiteral("Dana"));
        const QString eli = w.shared().join(path, QStringLiteral("Eli"));
        const QString fay = w.shared().join(path, QStringLiteral("Fay"));
        // dana joined first and is removed before the sheet loads, so join order alone would put
        // her first. The expected order eli, fay, dana shows that removal moves a person to the
        // end.
        w.shared().removeExternal(w.ben, w.launch, dana);
        RuvoApi &api = w.signIn(w.ben);
        SheetHost host;
        PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
        // The remove buttons share the prefix of the rows. The negative lookahead drops
        // "shared-person-remove-<id>" and leaves only the rows themselves.
        QCOMPARE(shown(sheet, "shared-person-").filter(QRegularExpression("^shared-person-(?!remove-)")),
                 (QStringList{"shared-person-" + eli, "shared-person-" + fay, "shared-person-" + dana}));
        QVERIFY(named<ExternalPersonRow>(sheet, "shared-person-" + dana)->removed());
        QVERIFY(!named(sheet, "shared-person-remove-" + dana));
        // The count beside "People": none when nobody is left.
        const auto peopleCount = [&] { return labelText(sheet, "shared-people-count"); };
        QCOMPARE(peopleCount(), "2");

        // Remove through the sheet: asked by name, then the server's view.
        QVERIFY(click(named(sheet, "shared-person-remove-" + eli)));
        QTRY_VERIFY(host.top("shared-confirm"));
        QCOMPARE(labelText(host.win.nav->top(), "dialogTitle"), "Remove Eli?");
        QCOMPARE(labelText(host.win.nav->top(), "dialogText"), "They leave the channel at once. Their messages stay.");
        QVERIFY(click(host.top<QPushButton>("shared-confirm")));
        // The row is looked up again on each poll since a reload may replace it, and the null
        // check covers a moment when there is none.
        QTRY_VERIFY(named<ExternalPersonRow>(sheet, "shared-person-" + eli)
                    && named<ExternalPersonRow>(sheet, "shared-person-" + eli)->removed());
        QCOMPARE(peopleCount(), "1");

        // Everyone removed and the link stopped: nothing left to end.
        QVERIFY(named(sheet, "shared-end"));
        w.shared().removeExternal(w.ben, w.launch, fay);
        w.shared().stopInvite(w.ben, w.launch, acme);
        // One announcement is enough for both changes, as the sheet reloads its lists as a whole.
        w.announce(api);
        QTRY_VERIFY(sheet->invites().isEmpty());
        QCOMPARE(peopleCount(), "");
        // dana, eli and fay are all still listed, though removed. The count label and the "end"
        // button go by who is still in, not by the length of this list.
        QCOMPARE(sheet->externals().size(), 3);
        QVERIFY(!named(sheet, "shared-end"));

        // A failed removal says why.
        const QString gil = w.shared().join(w.invite(QStringLiteral("Beta")).second, QStringLiteral("Gil"));
        w.announce(api);
        QTRY_VERIFY(named(sheet, "shared-person-remove-" + gil));
        // The body is not JSON, so no particular sentence is expected below, only that some text
        // is shown.
        w.server.script("DELETE", "/api/channels/*/externals/*", Reply::raw(502, "<html>bad gateway</html>"));
        QVERIFY(click(named(sheet, "shared-person-remove-" + gil)));
        QVERIFY(clickWhenShown(host, "shared-confirm"));
        QTRY_VERIFY(sheet->error().has_value());
        QVERIFY(!labelText(sheet, "shared-sheet-error").isEmpty());
    }

    void theLabelRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kept"); // user-perceived characters the field holds
        QTest::addColumn<bool>("create");
        // One visible character that takes two UTF-16 units, so sixty of them have a QString
        // length of 120.
        const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");
        QString sixty, sixtyOne, emoji;
        for (int i = 0; i < 60; ++i)
            emoji += grin;
        // Two limits are told apart here. The field holds up to 60 user-perceived characters,
        // whatever their length in units; the button goes by the text without outer spaces and by
        // its units. Three spaces are thus kept yet leave nothing to create, 58 letters between
        // two spaces pass, and 60 characters of two units each fit the field but are refused.
        QTest::newRow("blank") << "" << 0 << false;
        QTest::newRow("spaces") << "   " << 3 << false;
        QTest::newRow("one") << "A" << 1 << true;
        QTest::newRow("60 letters") << QString(60, u'a') << 60 << true;
        QTest::newRow("61 letters are cut") << QString(61, u'a') << 60 << true;
        QTest::newRow("60 letters in spaces") << QString(58, u'a').prepend(u' ').append(u' ') << 60 << true;
        QTest::newRow("60 emoji fit but are 120 units") << emoji << 60 << false;
        QTest::newRow("accents of two code points count once")
            << QString::fromUtf8("e\xCC\x81").repeated(60) << 60 << false;
    }
    void theLabelRule()
    {
        QFETCH(QString, typed);
        QFETCH(int, kept);
        QFETCH(bool, create);
        SheetWorld w;
        RuvoApi &api = w.signIn(w.dee);
        SheetHost host;
        // The dialog is opened on the host's window without the sheet, so the rule is tested on
        // its own and no list requests are involved.
        auto *dialog = new ExternalNewLinkDialog(api, host.services, w.channel(api), sharedChannelsFor(&api));
        openDialog(host.win.nav->top(), dialog);
        // The text goes in as one piece, like a paste, so the cut after 60 characters is tested on
        // a single long insertion and not key by key.
        dialog->labelField()->insert(typed);
        // Counts grapheme clusters from the start of the text; toNextBoundary() gives -1 past the
        // end. For sixty times "e" plus a combining accent it steps over two units at a time and
        // ends with 60, and for an empty field it gives 0.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, dialog->labelField()->text());
        int n = 0;
        while (finder.toNextBoundary() != -1)
            ++n;
        QCOMPARE(n, kept);
        QCOMPARE(named<QLabel>(dialog, "shared-link-counter")->text(), QStringLiteral("%1/60").arg(kept));
        QCOMPARE(dialog->createButton()->isEnabled(), create);
        // Return is tried in the refused cases as well, so the keyboard must not get around a
        // disabled button.
        QTest::keyClick(dialog->labelField(), Qt::Key_Return);
        if (create) {
            QTRY_COMPARE_WITH_TIMEOUT(w.server.requestCount("POST", "/api/channels/*/invites"), 1, 20000);
        } else {
            // There is no event to wait for when nothing should be sent, so the test lets some
            // time pass before counting.
            quietPeriod();
            QCOMPARE(w.server.requestCount("POST", "/api/channels/*/invites"), 0);
        }
    }

    void makingALink()
    {
        SheetWorld w;
        RuvoApi &api = w.signIn(w.dee);
        SheetHost host;
        PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
        QCOMPARE(labelText(sheet, "shared-links-empty"), "No links yet. Make one for each company or team.");
        const int loads = w.gets("invites");

        // Made, then dismissed by a click outside: no row until the next load.
        QVERIFY(click(named(sheet, "shared-new-link")));
        // The type is needed: the button just clicked has the same object name as the dialog.
        QTRY_VERIFY(host.top<ExternalNewLinkDialog>("shared-new-link"));
        auto *dialog = host.top<ExternalNewLinkDialog>("shared-new-link");
        QTRY_COMPARE(QApplication::focusWidget(), dialog->labelField());
        QCOMPARE(dialog->labelField()->placeholderText(), "Acme");
        QTest::keyClicks(dialog->labelField(), QStringLiteral("  Acme "));
        QTest::keyClick(dialog->labelField(), Qt::Key_Return);
        QTRY_VERIFY(dialog->invite().has_value());
        // The server gives only a path. The address that is shown, drawn and copied is that path
        // behind the origin the person is signed in to.
        const QString url = w.server.origin() + dialog->invite()->path();
        // The label was typed as "  Acme ", so the title also shows that outer spaces are dropped.
        QCOMPARE(dialog->panel()->titleLabel()->text(), "Link for Acme");
        QCOMPARE(named<LinkUrlBox>(dialog, "shared-link-url")->text(), url);
        QCOMPARE(named<LinkUrlBox>(dialog, "shared-link-url")->accessibleName(), "Link");
        QCOMPARE(named<LinkQr>(dialog, "shared-link-qr")->link(), url);
        QCOMPARE(labelText(dialog, "shared-link-note"),
                 "Anyone with this link can join the channel and see its history.");
        // "Copied" only when the clipboard took it.
        host.clipboard.refuses = true;
        QVERIFY(click(named(dialog, "shared-link-copy")));
        QCOMPARE(named<QPushButton>(dialog, "shared-link-copy")->text(), "Copy link");
        host.clipboard.refuses = false;
        QVERIFY(click(named(dialog, "shared-link-copy")));
        QCOMPARE(named<QPushButton>(dialog, "shared-link-copy")->text(), "Copied");
        QCOMPARE(host.clipboard.text(), url);
        // A point near the top-left corner of the route lies outside the dialog's panel, so this
        // counts as dismissing it.
        QTest::mouseClick(host.win.nav->top(), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(!host.top<ExternalNewLinkDialog>("shared-new-link"));
        QVERIFY(sheet->invites().isEmpty());
        QCOMPARE(w.gets("invites"), loads);

        // Made and closed with "Done": first at once, then the server's view.
        QVERIFY(click(named(sheet, "shared-new-link")));
        QTRY_VERIFY(host.top<ExternalNewLinkDialog>("shared-new-link"));
        // The first dialog has gone, so the pointer has to be fetched anew.
        dialog = host.top<ExternalNewLinkDialog>("shared-new-link");
        QTest::keyClicks(dialog->labelField(), QStringLiteral("Beta"));
        QVERIFY(click(dialog->createButton()));
        QTRY_VERIFY(dialog->invite().has_value());
        const QString beta = dialog->invite()->id();
        QVERIFY(click(named(dialog, "shared-link-done")));
        QTRY_VERIFY(!sheet->invites().isEmpty());
        // The new link is in the list on closing; the reload then brings the dismissed Acme link
        // too, which is why the list grows to 2 and not 1.
        QCOMPARE(sheet->invites().first().id(), beta);
        QTRY_COMPARE(w.gets("invites"), loads + 1);
        QTRY_COMPARE(sheet->invites().size(), 2);
        // One load in all: a load on dismissing would have gone out before this one.
        QCOMPARE(w.gets("invites"), loads + 1);
    }

    void makingALinkFails_data()
    {
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<QString>("scriptedPath"); // a made invite with this path; empty: none
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("newLinkAfter");
        QTest::newRow("refused") << false << ""
                                 << "You can't make links for people from outside. Ask an administrator." << false;
        // A path starting with two slashes is read as a host name when resolved as a link, so it
        // would lead away from the workspace although it carries no scheme. The next row covers a
        // full address; both must end in the dialog's own sentence and leave the permission as it
        // was.
        QTest::newRow("another host") << true << "//evil.example/join"
                                      << "Could not make the link. Please try again." << true;
        QTest::newRow("a whole address") << true << "https://evil.example/join"
                                         << "Could not make the link. Please try again." << true;
    }
    void makingALinkFails()
    {
        QFETCH(bool, permitted);
        QFETCH(QString, scriptedPath);
        QFETCH(QString, shown);
        QFETCH(bool, newLinkAfter);
        SheetWorld w;
        RuvoApi &api = w.signIn(w.dee);
        SharedChannelsStorePtr store = sharedChannelsFor(&api);
        SheetHost host;
        PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
        // Changed after the sheet has loaded, so in the "refused" row the client still offers "New
        // link" and learns of the change only from the server's refusal.
        w.ws().get<testing::PeopleDomain>().setGuestLinks(w.dee, permitted);
        if (!scriptedPath.isEmpty())
            w.server.script(
                "POST", "/api/channels/*/invites",
                Reply::json(200, json::Object{{"invite", json::Object{{"id", "ci9"},
                                                                      {"label", "Acme"},
                                                                      {"path", json::value(scriptedPath)}}}}));
        QVERIFY(click(named(sheet, "shared-new-link")));
        QTRY_VERIFY(host.top<ExternalNewLinkDialog>("shared-new-link"));
        auto *dialog = host.top<ExternalNewLinkDialog>("shared-new-link");
        QTest::keyClicks(dialog->labelField(), QStringLiteral("Acme"));
        QVERIFY(click(dialog->createButton()));
        QTRY_COMPARE(dialog->errorText(), shown);
        // In the scripted rows the server did answer with an invite, yet the dialog must not keep
        // one whose path it rejects, nor show an address or a code for it.
        QVERIFY(!dialog->invite());
        QVERIFY(!named(dialog, "shared-link-url") && !named(dialog, "shared-link-qr"));
        QCOMPARE(QApplication::focusWidget(), dialog->labelField());
        // The form stays usable after a failure: the focus is back in the field and the same label
        // can be sent again.
        QVERIFY(dialog->createButton()->isEnabled());
        QTest::keyClick(dialog->labelField(), Qt::Key_Escape);
        QTRY_VERIFY(!host.top<ExternalNewLinkDialog>("shared-new-link"));
        // A refusal turns the permission off at once: "New link" goes.
        QTRY_COMPARE(bool(named(sheet, "shared-new-link")), newLinkAfter);
        // The sheet's button and the store must agree, so that other users of this store see the
        // withdrawn permission too.
        QCOMPARE(store->allowed(), newLinkAfter);
    }

    void aPathThatLeadsElsewhereOffersNoLink()
    {
        SheetWorld w;
        RuvoApi &api = w.signIn(w.ben);
        const json::Object good{{"id", "ci1"}, {"label", "Acme"}, {"path", "/join/abc"}};
        // The row with this path is expected to keep its Stop button, as stopping goes by id and
        // needs no address, while copy, share and QR code are left out.
        const json::Object bad{{"id", "ci2"}, {"label", "Evil"}, {"path", "//evil.example/join"}};
        w.server.script("GET", "/api/channels/*/invites",
                        Reply::json(200, json::Object{{"invites", json::Array{good, bad}}}));
        SheetHost host;
        PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
        QCOMPARE(shown(sheet, "shared-invite-").filter(QRegularExpression("^shared-invite-(copy|share|qr|stop)-")),
                 (QStringList{"shared-invite-copy-ci1", "shared-invite-share-ci1", "shared-invite-qr-ci1",
                              "shared-invite-stop-ci1", "shared-invite-stop-ci2"}));

        // The QR code of the good one.
        QVERIFY(click(named(sheet, "shared-invite-qr-ci1")));
        QTRY_VERIFY(host.top("shared-qr-dialog"));
        QWidget *qr = host.top("shared-qr-dialog");
        QCOMPARE(named<LinkQr>(qr, "shared-qr-code")->link(), w.server.origin() + "/join/abc");
        QCOMPARE(named<LinkQr>(qr, "shared-qr-code")->side(), 200);
        QCOMPARE(labelText(qr, "shared-qr-title"), "Acme");
        QCOMPARE(labelText(qr, "shared-qr-channel"), "#launch");
        QCOMPARE(labelText(qr, "shared-qr-scan"), "Scan to join #launch from a phone.");
        QVERIFY(click(named(qr, "shared-qr-copy")));
        QCOMPARE(named<QPushButton>(qr, "shared-qr-copy")->text(), "Copied");
        QCOMPARE(host.clipboard.text(), w.server.origin() + "/join/abc");
        QVERIFY(click(named(qr, "shared-qr-done")));
        QTRY_VERIFY(!host.top("shared-qr-dialog"));

        // Copy in the row turns to "Copied" and keeps the focus.
        host.clipboard.held.clear();
        named<QWidget>(sheet, "shared-invite-copy-ci1")->setFocus();
        QVERIFY(click(named(sheet, "shared-invite-copy-ci1")));
        QCOMPARE(named<QPushButton>(sheet, "shared-invite-copy-ci1")->text(), "Copied");
        QCOMPARE(QApplication::focusWidget(), named<QWidget>(sheet, "shared-invite-copy-ci1"));
    }

    void theLaterLoadWins_data()
    {
        QTest::addColumn<bool>("staleFails");
        QTest::newRow("a stale failure") << true;
        QTest::newRow("a stale list") << false;
    }
    void theLaterLoadWins()
    {
        QFETCH(bool, staleFails);
        SheetWorld w;
        const auto [acme, path] = w.invite(QStringLiteral("Acme"));
        RuvoApi &api = w.signIn(w.cy);
        SheetHost host;
        PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
        QVERIFY(sheet->externals().isEmpty());
        QCOMPARE(labelText(sheet, "shared-people-empty"), "Nobody from outside has joined yet.");

        // Someone joins: the account socket brings the server's word and both lists reload.
        const SocketPtr socket = runSync(api.connectAccount());
        // Taken after the socket is connected, so the single load that follows is the one caused
        // by dana's joining.
        const int invites = w.gets("invites");
        const QString dana = w.shared().join(path, QStringLiteral("Dana"));
        QTRY_COMPARE(sheet->externals().size(), 1);
        QCOMPARE(w.gets("invites"), invites + 1);
        QCOMPARE(named<QLabel>(named(sheet, "shared-invite-" + acme), "shared-invite-joins")->text(), "1 joined");

        // Two in a row, the first answered last: only the second applies.
        w.server.script("GET", "/api/channels/*/externals",
                        staleFails ? Reply::error(500, QStringLiteral("Stale failure.")).after(500)
                                   : Reply::json(200, json::Object{{"externals", json::Array{}}}).after(500));
        // The stale answer is held back 500 ms while the second load is answered without delay, so
        // the answers arrive in the opposite order to the requests.
        const quint64 before = sheet->loads();
        w.announce(api);
        // Both lists are fetched together, so the invites baseline serves for the externals as
        // well: one load for dana and one for this announcement make "+ 2". The wait also ensures
        // that the first request has taken the scripted answer before eli joins; otherwise the
        // later load might take it.
        QTRY_COMPARE(w.gets("externals"), invites + 2);
        const QString eli = w.shared().join(path, QStringLiteral("Eli")); // the socket announces it too
        QTRY_VERIFY(sheet->loads() >= before + 2);
        QTRY_COMPARE(sheet->externals().size(), 2);
        // The list already reads 2 before the stale answer arrives. Only once that answer has
        // landed do the checks below prove anything: if it were applied, the list would drop to 0
        // or "Stale failure." would show.
        QVERIFY(lateAnswersLanded(w.server));
        QCOMPARE(sheet->externals().size(), 2);
        QVERIFY(!sheet->error());
        QVERIFY(labelText(sheet, "shared-sheet-error").isEmpty());
        Q_UNUSED(dana);
        Q_UNUSED(eli);

        // A change for another channel loads nothing.
        const quint64 now = sheet->loads();
        emit api.accountEnvelopes(json::Object{{"type", "channel_externals_changed"}, {"channel_id", "other"}});
        QCOMPARE(sheet->loads(), now);

        // A failing load keeps the lists and says why.
        w.server.script("GET", "/api/channels/*/invites", Reply::raw(500, "oops"));
        // The externals are answered normally in this load and only the invites fail; the lists of
        // 2 people and 1 link must both remain as they were.
        w.announce(api);
        QTRY_VERIFY(sheet->error().has_value());
        // One load since: the other channel's change, told first, loaded nothing.
        QCOMPARE(sheet->loads(), now + 1);
        QCOMPARE(sheet->externals().size(), 2);
        QCOMPARE(sheet->invites().size(), 1);
    }

    void endingTheWork()
    {
        SheetWorld w;
        const auto [acme, path] = w.invite(QStringLiteral("Acme"));
        w.shared().join(path, QStringLiteral("Dana"));
        RuvoApi &api = w.signIn(w.ben);
        SheetHost host;
        PeopleOutsideSheet *sheet = host.open(api, w.channel(api));

        // A failure says why and keeps everything.
        w.server.script("POST", "/api/channels/*/externals/end", Reply::error(403, QStringLiteral("Not yours.")));
        QVERIFY(click(named(sheet, "shared-end")));
        // "Keep" here means keeping the channel: the people and links go and the channel stays, in
        // contrast to "shared-end-delete", which leads to the channel's own delete dialog.
        QVERIFY(clickWhenShown(host, "shared-end-keep"));
        QTRY_COMPARE(sheet->error().value_or(QString()), "Not yours.");

        QVERIFY(click(named(sheet, "shared-end")));
        QTRY_VERIFY(host.top("shared-end-keep"));
        QVERIFY(!host.top("shared-end-delete"));
        QCOMPARE(labelText(host.win.nav->top(), "dialogTitle"), "End the work with people from outside");
        QVERIFY(click(host.top("shared-end-keep")));
        // The removed person remains in the list with a removal time. value(0) gives a
        // default-made entry when the list is empty, so polling it is harmless at any moment.
        QTRY_VERIFY(sheet->invites().isEmpty() && sheet->externals().value(0).removedAt().has_value());
        QVERIFY(!sheet->error());
        QVERIFY(!named(sheet, "shared-end"));
        QVERIFY(!host.closed);
        // The refused try and the one that worked, each sent once.
        QCOMPARE(w.server.requestCount("POST", "/api/channels/*/externals/end"), 2);
    }

    void deletingTheChannelClosesTheSheet()
    {
        SheetWorld w;
        w.invite(QStringLiteral("Acme"));
        // ana, since only an admin is offered the way to the delete dialog.
        RuvoApi &api = w.signIn(w.ana);
        SheetHost host;
        PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
        QVERIFY(click(named(sheet, "shared-end")));
        QVERIFY(clickWhenShown(host, "shared-end-delete"));
        // Searched from the window and not through top(), because findChild() looks only at
        // descendants and would miss a dialog that is itself the top route.
        QTRY_VERIFY(host.win.findChild<ChannelDeleteDialog *>());
        auto *dialog = host.win.findChild<ChannelDeleteDialog *>();

        // Not deleted: the sheet stays.
        QVERIFY(click(dialog->cancelButton()));
        // Its answer came before it left.
        QTRY_VERIFY(!host.win.findChild<ChannelDeleteDialog *>());
        QVERIFY(!host.closed);
        QCOMPARE(host.deleted, 0);

        QVERIFY(click(named(sheet, "shared-end")));
        QVERIFY(clickWhenShown(host, "shared-end-delete"));
        QTRY_VERIFY(host.win.findChild<ChannelDeleteDialog *>());
        dialog = host.win.findChild<ChannelDeleteDialog *>();
        // The delete dialog asks for the channel's name. As click() gives false for a disabled
        // button, the next line also shows that this text is accepted.
        QTest::keyClicks(dialog->nameField(), QStringLiteral("launch"));
        QVERIFY(click(dialog->deleteButton()));
        // The sheet closes by itself once the channel is gone, and the callback must have run
        // exactly once; the cancelled try before it added nothing.
        QTRY_VERIFY(host.closed);
        QCOMPARE(host.deleted, 1);
        QVERIFY(!w.ws().get<testing::ConversationsDomain>().hasChannel(w.launch));
    }

    void theKeyboard()
    {
        SheetWorld w;
        const auto [acme, path] = w.invite(QStringLiteral("Acme"));
        const QString dana = w.shared().join(path, QStringLiteral("Dana"));
        // dee may both make and manage links, so every kind of control is present and the Tab
        // order is checked in full.
        RuvoApi &api = w.signIn(w.dee);
        SheetHost host;
        PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
        sheet->closeButton()->setFocus(Qt::TabFocusReason);
        QStringList reached;
        // Seven stops lie between leaving the close button and coming back to it, so 20 steps are
        // ample and keep a focus that does not come round from looping forever. Each step also
        // checks that the focus has not left the sheet.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *f = QApplication::focusWidget();
            QVERIFY(f && sheet->isAncestorOf(f));
            if (f == sheet->closeButton())
                break;
            reached << f->objectName();
        }
        QCOMPARE(reached, (QStringList{"shared-new-link", "shared-invite-copy-" + acme, "shared-invite-share-" + acme,
                                       "shared-invite-qr-" + acme, "shared-invite-stop-" + acme,
                                       "shared-person-remove-" + dana, "shared-end"}));
        // Enter on a focused row opens what it names; Escape closes dialog, then sheet.
        named<QWidget>(sheet, "shared-end")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(named<QWidget>(sheet, "shared-end"), Qt::Key_Return);
        QTRY_VERIFY(host.top("shared-end-keep"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!host.top("shared-end-keep"));
        QTRY_COMPARE(QApplication::focusWidget(), named<QWidget>(sheet, "shared-end"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(host.closed);
        QCOMPARE(host.deleted, 0);
    }

    void invitePathsStayInTheTraffic()
    {
        SheetWorld w;
        const auto [acme, acmePath] = w.invite(QStringLiteral("Acme"));
        RuvoApi &api = w.signIn(w.dee);
        // The list is global and may hold messages from before, so it starts empty here.
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
        CapturedOutput output;
        QString madePath;
        {
            // The host lives in a block of its own, so whatever is printed while the sheet and
            // window are torn down is still captured.
            SheetHost host;
            PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
            QVERIFY(click(named(sheet, "shared-invite-copy-" + acme)));
            QVERIFY(click(named(sheet, "shared-invite-qr-" + acme)));
            QVERIFY(clickWhenShown(host, "shared-qr-done"));
            QTRY_VERIFY(!host.top("shared-qr-dialog"));
            QVERIFY(click(named(sheet, "shared-new-link")));
            QTRY_VERIFY(host.top<ExternalNewLinkDialog>("shared-new-link"));
            auto *dialog = host.top<ExternalNewLinkDialog>("shared-new-link");
            QTest::keyClicks(dialog->labelField(), QStringLiteral("Beta"));
            QVERIFY(click(dialog->createButton()));
            QTRY_VERIFY(dialog->invite().has_value());
            // Copied out now, because the dialog is gone after "Done" and the searches below need
            // the path.
            madePath = dialog->invite()->path();
            QVERIFY(click(named(dialog, "shared-link-done")));
            // Waits for the reload, so that the texts of the row for the new link are built as
            // well before they are examined.
            QTRY_COMPARE(sheet->invites().size(), 2);
            QVERIFY(click(named(sheet, "shared-invite-stop-" + acme)));
            QVERIFY(clickWhenShown(host, "shared-confirm"));
            QTRY_COMPARE(sheet->invites().size(), 1);
            // The sheet itself shows no address, nor tells one to assistive technology.
            for (const QString &text : everyText(sheet))
                QVERIFY2(!text.contains(acmePath) && !text.contains(madePath), qPrintable(text));
            QVERIFY(click(sheet->closeButton()));
            QTRY_VERIFY(host.closed);
        }
        // Capturing ends before the checks, so that a failing check can print its message as
        // usual.
        const QByteArray printed = output.stop();
        qInstallMessageHandler(previous);
        QVERIFY(!madePath.isEmpty());
        for (const QString &secret : {acmePath, madePath}) {
            QVERIFY(!printed.contains(secret.toUtf8()));
            QVERIFY(!g_messages.join(u'\n').contains(secret));
        }
        // Without this folder there are no files to look through and the check is skipped. When it
        // is set, each file below it is searched as raw bytes, which covers text files and
        // pictures alike.
        const QString dataDir = qEnvironmentVariable("RUVO_DATA_DIR");
        if (!dataDir.isEmpty()) {
            QDirIterator files(dataDir, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile f(files.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray bytes = f.readAll();
                QVERIFY(!bytes.contains(acmePath.toUtf8()) && !bytes.contains(madePath.toUtf8()));
            }
        }
    }

    // Renders the sheet and its dialogs, light and dark, phone and desktop, for a person to look
    // at (RUVO_SHOTS_DIR, else ruvo-shots/people-outside in the temp folder).
    void pictures()
    {
        const QString dir =
            qEnvironmentVariable("RUVO_SHOTS_DIR", QDir::temp().filePath(QStringLiteral("ruvo-shots/people-outside")));
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            // A fresh world for each look, because the link made at the end would otherwise show
            // up in the second round's pictures.
            SheetWorld w;
            const auto [acme, path] = w.invite(QStringLiteral("Acme"));
            w.shared().join(path, QStringLiteral("Dana Whitfield"));
            const QString eli = w.shared().join(path, QStringLiteral("Eli Moss"));
            w.shared().removeExternal(w.ben, w.launch, eli);
            // A label of 55 characters, close to the limit of 60, so the pictures show how a row
            // copes with a long name.
            w.invite(QStringLiteral("Northwind Traders Logistics and Partner Operations Team"));
            // Waits for the window to come to rest before grabbing it, so a picture does not catch
            // a transition halfway. The file name joins the parts, as in
            // "sheet-admin-phone-dark.png"; without the look at the end the dark round would
            // overwrite the light one.
            const auto save = [&](SheetHost &host, const QString &name) {
                return waitForStillness()
                       && host.win.grab().save(dir + u'/' + name + u'-' + look + QStringLiteral(".png"));
            };
            const auto theme = [&](bool phone) {
                return ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight(),
                                 phone ? RuvoType::phoneSet() : RuvoType::desktopSet());
            };
            for (const bool phone : {true, false})
                for (const QString &who : {w.cy, w.ana}) {
                    RuvoApi &api = w.signIn(who);
                    SheetHost host(phone ? QSize(390, 760) : QSize(1100, 800), theme(phone));
                    PeopleOutsideSheet *sheet = host.open(api, w.channel(api));
                    QVERIFY(sheet);
                    const QString name = QStringLiteral("sheet-%1-%2")
                                             .arg(who == w.cy ? "member" : "admin", phone ? "phone" : "desktop");
                    QVERIFY(save(host, name));
                    // The sheet is pictured in all four combinations, but the dialogs only for the
                    // admin on the desktop.
                    if (phone || who != w.ana)
                        continue;
                    QVERIFY(click(named(sheet, "shared-end")));
                    QTRY_VERIFY(host.top("shared-end-keep"));
                    QVERIFY(save(host, QStringLiteral("end-with-delete")));
                    // The dialogs are left with Escape, so nothing changes on the server and the
                    // later pictures start from the same two links.
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                    QTRY_VERIFY(!host.top("shared-end-keep"));
                    QVERIFY(click(named(sheet, "shared-invite-stop-" + acme)));
                    QTRY_VERIFY(host.top("shared-confirm"));
                    QVERIFY(save(host, QStringLiteral("confirm")));
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                    QTRY_VERIFY(!host.top("shared-confirm"));
                    QVERIFY(click(named(sheet, "shared-invite-qr-" + acme)));
                    QTRY_VERIFY(host.top("shared-qr-dialog"));
                    QVERIFY(save(host, QStringLiteral("qr")));
                }
            RuvoApi &dee = w.signIn(w.dee);
            SheetHost host(QSize(1100, 800), theme(false));
            PeopleOutsideSheet *sheet = host.open(dee, w.channel(dee));
            QVERIFY(click(named(sheet, "shared-end")));
            QTRY_VERIFY(host.top("shared-end-keep"));
            QVERIFY(save(host, QStringLiteral("end-without-delete")));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!host.top("shared-end-keep"));
            QVERIFY(click(named(sheet, "shared-new-link")));
            QTRY_VERIFY(host.top<ExternalNewLinkDialog>("shared-new-link"));
            auto *dialog = host.top<ExternalNewLinkDialog>("shared-new-link");
            QVERIFY(save(host, QStringLiteral("new-link-form")));
            // Answers one request only: the first click shows the error, and the second click on
            // the same button reaches the real handler and makes the link.
            w.server.script("POST", "/api/channels/*/invites",
                            Reply::error(500, QStringLiteral("The workspace is busy. Please try again.")));
            QTest::keyClicks(dialog->labelField(), QStringLiteral("Globex"));
            QVERIFY(click(dialog->createButton()));
            QTRY_VERIFY(!dialog->errorText().isEmpty());
            QVERIFY(save(host, QStringLiteral("new-link-error")));
            QVERIFY(click(dialog->createButton()));
            QTRY_VERIFY(dialog->invite().has_value());
            QVERIFY(save(host, QStringLiteral("new-link-made")));
            QVERIFY(click(named(dialog, "shared-link-done")));
            // The two links from the setup and the one just made.
            QTRY_COMPARE(sheet->invites().size(), 3);
            QVERIFY(save(host, QStringLiteral("sheet-allowed-desktop")));
        }
    }
};

} // namespace RUVO_TEST_FILE

// The class is defined in this source file, so the moc output has to be included here for its
// Q_OBJECT code to be compiled.
RUVO_TEST_MAIN(TestPeopleOutside)
#include "tst_people_outside.moc"

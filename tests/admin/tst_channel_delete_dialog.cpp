// Deleting a channel by typing its exact name, against the test workspace: the button follows
// the exact name, one DELETE with the version and the typed name however often it is pressed, a
// stale version, another account at the keyboard, Escape only while idle, and a route pushed
// above the dialog while it deletes.

#include "admin/ui/channel_delete_dialog.h"
#include "admin_world.h"
#include "kit/overlay_window.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Opens the real delete dialog over a window, types and clicks in it, and checks the dialog's
// state, its answer and the requests the server saw. DeleteWorld creates the channel, signIn gives
// an api, channel() fetches the Channel whose version the dialog will send, and DialogHost shows
// the dialog and keeps its result. The moment of the fetch matters: a change made to the channel
// afterwards turns that version stale. Scripted replies are set before the press that sends the
// request, and delay it or leave it hanging so that the state during the deletion can be looked
// at.
struct DeleteWorld : AdminWorld {
    QString design;
    DeleteWorld() { design = ws().addChannel(QStringLiteral("Design"), {ana, ben, cy}, false, ana); }

    // Fetches the list through the given api, so the result is what that account sees, with the
    // version of this moment. An id that is not listed ends the whole test program through qFatal,
    // since no test could go on without its channel.
    Channel channel(RuvoApi &api, const QString &id)
    {
        QCoro::Task<QList<Channel>> listing = api.channels();
        for (const Channel &c : runSync(std::move(listing)))
            if (c.id() == id)
                return c;
        qFatal("no such channel");
    }
    // Counts the DELETE requests that reached the server, whatever their outcome.
    qsizetype deletes() { return server.requests("DELETE", "/api/channels/*").size(); }
};

// The dialog opened over a window, its answer collected.
struct DialogHost {
    OverlayWindow win;
    // Has three states: empty while the dialog is open, false when it was closed without deleting,
    // true when the channel was deleted. It is shared with the coroutine in run, which can
    // therefore still write to it after the host has gone.
    std::shared_ptr<std::optional<bool>> answer = std::make_shared<std::optional<bool>>();

    explicit DialogHost(RuvoThemePtr theme = fallbackTheme()) : win(std::move(theme), {900, 640})
    {
        win.show();
        // The tests check keyboard focus, and a widget has that only in an active window.
        QTest::qWaitForWindowActive(&win);
    }

    // Static and with its arguments taken by value, because the coroutine goes on after the call
    // has returned. Its frame keeps the channel and the shared answer, and nothing in it refers to
    // the host.
    static QCoro::Task<> run(QWidget *context, RuvoApi *api, Channel channel, std::shared_ptr<std::optional<bool>> out)
    {
        QCoro::Task<bool> showing = showChannelDeleteDialog(context, *api, std::move(channel));
        *out = co_await std::move(showing);
    }
    // A QCoro task starts running at once and keeps going when its handle is dropped. By the time
    // run returns at its first wait the dialog has been created, so it can be looked up directly.
    ChannelDeleteDialog *open(RuvoApi &api, Channel channel)
    {
        run(win.nav->top(), &api, std::move(channel), answer);
        return win.findChild<ChannelDeleteDialog *>();
    }
};

} // namespace

class TestChannelDeleteDialog : public QObject {
    Q_OBJECT

private slots:
    // The match is exact: case counts, a trailing space is not trimmed, and the hash shown in the
    // title is not part of the name.
    void theButtonFollowsTheExactName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("lower case") << "design" << false;
        QTest::newRow("a trailing space") << "Design " << false;
        QTest::newRow("with the hash") << "#Design" << false;
        QTest::newRow("exact") << "Design" << true;
    }
    void theButtonFollowsTheExactName()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        DeleteWorld w;
        RuvoApi &api = w.signIn(w.ana);
        DialogHost host;
        ChannelDeleteDialog *dialog = host.open(api, w.channel(api, w.design));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("delete-channel-title"))->text(),
                 QStringLiteral("Delete #Design?"));
        QVERIFY(dialog->nameField()->hasFocus());
        for (QScrollArea *scroll : dialog->findChildren<QScrollArea *>())
            QVERIFY(!(scroll->focusPolicy() & Qt::TabFocus)); // no ring round the text
        QVERIFY(!dialog->deleteButton()->isEnabled());
        QTest::keyClicks(dialog->nameField(), typed);
        QCOMPARE(dialog->deleteButton()->isEnabled(), enabled);
        // Return is the second way to submit and must obey the same rule as the button.
        QTest::keyClick(dialog->nameField(), Qt::Key_Return);
        if (enabled) {
            QTRY_COMPARE_WITH_TIMEOUT(w.deletes(), 1, 20000);
        } else {
            QVERIFY(!dialog->deleting());
            // Gives a request sent by mistake the time to arrive, since a count read at once would
            // be 0 either way.
            quietPeriod();
            QCOMPARE(w.deletes(), 0);
        }
    }

    void aDoublePressSendsOneDeleteWithTheVersionAndTheName()
    {
        DeleteWorld w;
        RuvoApi &api = w.signIn(w.ana);
        w.ws().get<testing::ConversationsDomain>().setAccess(w.design, w.ana, false); // moves the version on
        // Fetched after the access change, so the dialog starts with the current version. That it
        // is above 1 shows the number sent below is the channel's own and not a starting value.
        const Channel channel = w.channel(api, w.design);
        QVERIFY(channel.version() > 1);
        // The delay keeps the first DELETE under way while the second click and the Return key
        // arrive.
        w.server.script("DELETE", "/api/channels/*", Reply::real().after(200));
        DialogHost host;
        ChannelDeleteDialog *dialog = host.open(api, channel);
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Design"));
        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        QTest::keyClick(dialog->nameField(), Qt::Key_Return);
        QVERIFY(dialog->deleting());
        QCOMPARE(dialog->deleteButton()->text(), QStringLiteral("Deleting…"));
        QVERIFY(dialog->nameField()->isReadOnly());
        QVERIFY(!dialog->cancelButton()->isEnabled());
        QTRY_VERIFY(host.answer->has_value());
        QCOMPARE(**host.answer, true);
        QCOMPARE(w.deletes(), 1);
        // Comparing the whole body shows that the version and the typed name are sent, and nothing
        // else.
        QVERIFY(w.server.requests("DELETE", "/api/channels/*").first().json()
                == (json::Object{{"version", channel.version()}, {"confirm_name", "Design"}}));
        QVERIFY(!w.ws().get<testing::ConversationsDomain>().hasChannel(w.design));
    }

    void aStaleVersionAsksToReopenAndKeepsTheName()
    {
        DeleteWorld w;
        RuvoApi &api = w.signIn(w.ana);
        // Fetched before the access change below, the reverse of the order in the double press
        // test, so the dialog sends a version the server has moved past.
        const Channel channel = w.channel(api, w.design);
        w.ws().get<testing::ConversationsDomain>().setAccess(w.design, w.ana, false);
        DialogHost host;
        ChannelDeleteDialog *dialog = host.open(api, channel);
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Design"));
        dialog->deleteButton()->click();
        QTRY_VERIFY(!dialog->deleting());
        QCOMPARE(dialog->errorLabel()->text(), ChannelDeleteDialog::kChanged);
        QVERIFY(dialog->errorLabel()->isVisible());
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("Design"));
        QVERIFY(dialog->deleteButton()->isEnabled());
        // The dialog is still open: a refusal is shown in it and does not count as an answer.
        QVERIFY(!host.answer->has_value());
        QVERIFY(w.ws().get<testing::ConversationsDomain>().hasChannel(w.design));

        // The server's own sentence for any other refusal; the fixed one when there is none.
        w.server.script("DELETE", "/api/channels/*", Reply::error(403, QStringLiteral("Not today.")));
        dialog->deleteButton()->click();
        QTRY_COMPARE(dialog->errorLabel()->text(), QStringLiteral("Not today."));
    }

    void anotherAccountAtTheKeyboardIsRefusedLocally()
    {
        DeleteWorld w;
        RuvoApi &api = w.signIn(w.ana);
        DialogHost host;
        ChannelDeleteDialog *dialog = host.open(api, w.channel(api, w.design));
        // Ana signed out and Ben, also an admin, signed in while the dialog stayed open.
        api.setToken(w.ws().createSession(w.ben));
        // Token and own profile change together on the api the dialog already holds, as with a
        // real change of account.
        api.setMe(w.user(w.ben));
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Design"));
        dialog->deleteButton()->click();
        QTRY_COMPARE(dialog->errorLabel()->text(), ChannelDeleteDialog::kNotAdmin);
        // A refusal by the server would show up as a request, so 0 means that the dialog decided
        // by itself.
        QCOMPARE(w.deletes(), 0);

        // A member, and a direct message, are refused the same way.
        RuvoApi &cy = w.signIn(w.cy);
        DialogHost other;
        ChannelDeleteDialog *forCy = other.open(cy, w.channel(cy, w.design));
        QTest::keyClicks(forCy->nameField(), QStringLiteral("Design"));
        forCy->deleteButton()->click();
        QTRY_COMPARE(forCy->errorLabel()->text(), ChannelDeleteDialog::kNotAdmin);
        QCOMPARE(w.deletes(), 0);
    }

    void escapeClosesOnlyWhileIdleAndAClickOutsideNever()
    {
        DeleteWorld w;
        RuvoApi &api = w.signIn(w.ana);
        DialogHost host;
        ChannelDeleteDialog *dialog = host.open(api, w.channel(api, w.design));
        QTest::mouseClick(host.win.nav->top(), Qt::LeftButton, {}, QPoint(5, 5)); // the barrier
        QVERIFY(!host.answer->has_value());

        w.server.script("DELETE", "/api/channels/*", Reply::error(500, QStringLiteral("Try later.")).after(300));
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Design"));
        dialog->deleteButton()->click();
        QVERIFY(dialog->deleting());
        QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
        QVERIFY(!host.answer->has_value());
        // Waits for the delayed error, so an Escape that had only been put off would have taken
        // effect by now.
        QTRY_VERIFY(!dialog->deleting());
        // Neither the click outside nor Escape while deleting closed it later on either.
        QVERIFY(!host.answer->has_value());
        QVERIFY(dialog->nameField()->hasFocus()); // back to the name after the error
        QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
        QTRY_VERIFY(host.answer->has_value());
        QCOMPARE(**host.answer, false);
    }

    void aRoutePushedAboveStaysOnTop()
    {
        DeleteWorld w;
        RuvoApi &api = w.signIn(w.ana);
        w.server.script("DELETE", "/api/channels/*", Reply::real().after(300));
        DialogHost host;
        ChannelDeleteDialog *dialog = host.open(api, w.channel(api, w.design));
        // Taken while the dialog is on top, because after the push below top() is the other route.
        Route *dialogRoute = host.win.nav->top();
        QTest::keyClicks(dialog->nameField(), QStringLiteral("Design"));
        dialog->deleteButton()->click();
        Route *above = host.win.nav->push([](QWidget *parent) {
            auto *page = new QLabel(QStringLiteral("Above"), parent);
            page->setObjectName(QStringLiteral("above"));
            return page;
        });
        QTRY_VERIFY(host.answer->has_value());
        QCOMPARE(**host.answer, true);
        QCOMPARE(host.win.nav->top(), above);
        // The finished dialog has to remove its own route from below. Closing whatever is on top
        // would take the new page away and leave the dialog.
        QVERIFY(!host.win.nav->contains(dialogRoute));
    }

    void pictures()
    {
        for (const bool dark : {false, true}) {
            DeleteWorld w;
            RuvoApi &api = w.signIn(w.ana);
            // The reply never comes, so the dialog stays in its deleting state for the second
            // picture.
            w.server.script("DELETE", "/api/channels/*", Reply::hanging());
            DialogHost host(ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight()));
            ChannelDeleteDialog *dialog = host.open(api, w.channel(api, w.design));
            QTest::keyClicks(dialog->nameField(), QStringLiteral("Design"));
            QVERIFY(host.win.grab().save(
                QDir::temp().filePath(QStringLiteral("ruvo-channel-delete-%1.png").arg(dark ? "dark" : "light"))));
            dialog->deleteButton()->click();
            QVERIFY(dialog->deleting());
            QVERIFY(waitForStillness());
            QVERIFY(host.win.grab().save(QDir::temp().filePath(
                QStringLiteral("ruvo-channel-delete-deleting-%1.png").arg(dark ? "dark" : "light"))));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestChannelDeleteDialog)
#include "tst_channel_delete_dialog.moc"

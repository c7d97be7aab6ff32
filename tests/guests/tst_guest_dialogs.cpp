// The guest-link dialogs against the test workspace: making a link (one request however often
// "Create" is pressed, the body, the link that really admits a guest, copy and share, a link made
// after the dialog closed), the failures of a create, a new link for a chat (cancelled, a link the
// store does not know, the anonymous choice, the alias line, failures told in the snack bar),
// ending a chat, the keyboard, a path that would lead elsewhere, and the link kept out of every
// output but the recorded traffic.

#include "support/memory_clipboard.h"
#include "support/captured_output.h"
#include "guests/guest_api.h"
#include "guests/guest_store.h"
#include "guests/link_store_support.h"
#include "guests/ui/guest_dialogs.h"
#include "kit/ui/tag_chip.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "platform/share_sheet.h"
#include "platform/ui/clipboard.h"
#include "kit/ui/link_qr.h"
#include "kit/ui/link_url_box.h"
#include "workspace/domains/guest_links.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <unistd.h>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::GuestLinksDomain;
using testing::Reply;

namespace {

// Creating posts here and the list is read from here; the paths for resetting and ending a link
// are built from it by adding the link's id.
const QString kLinks = QStringLiteral("/api/guest-links");

// Reports every offer as shared at once and keeps its text, so a test can compare what was offered
// with the URL on screen.
class TestShareSheet : public platform::ShareSheet {
public:
    QString osVersion() const override { return QStringLiteral("10.0.22631"); }
    QCoro::Task<platform::ShareOutcome> share(platform::ShareOffer offer) override
    {
        // An offer without text is noted as a null string, so the list grows by one for each share
        // whatever it held.
        texts << offer.text.value_or(QString());
        co_return platform::ShareOutcome::shared;
    }
    void listenForShares(std::function<void(platform::ReceivedShare)>) override {}
    QStringList texts;
};

// Searches the whole tree under root and gives null when no child has both this name and this
// type. Tests rely on that null to show that a part of a dialog was not built at all.
template <typename T>
T *named(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

QPushButton *button(QWidget *root, const char *name) { return named<QPushButton>(root, QString::fromLatin1(name)); }

// False for a missing widget as well as for a hidden one. isVisibleTo asks about the widget within
// root, so the answer does not depend on whether the window itself is on screen.
bool shown(QWidget *root, const char *name)
{
    QWidget *w = named<QWidget>(root, QString::fromLatin1(name));
    return w && w->isVisibleTo(root);
}

// A member allowed to make guest links, their loaded store and a window to open dialogs over.
struct World : Member {
    // Declared before the window, so it is destroyed after it: dialogs still open at the end of a
    // test go away while the store they use exists.
    GuestLinkStorePtr store;
    OverlayWindow win;
    QString madeId; // the link chatOfNewLink made
    // What the dialogs copy to and share through; no sheet unless a test gives one.
    MemoryClipboard clipboard;
    // Read when services() is called, so a test has to set it before it opens the dialog.
    platform::ShareSheet *sheet = nullptr;
    Services services() { return {.clipboard = &clipboard, .shareSheet = sheet}; }

    // The feature and the permission are set before the store loads, so that this first load finds
    // them on. The window is shown and activated because the tests compare the focused widget, and
    // focus needs an active window.
    explicit World(RuvoThemePtr theme = fallbackTheme()) : win(std::move(theme), {900, 700})
    {
        feature("guests", true);
        permit(true);
        store = guestLinksFor(api.get());
        finished(store->refresh());
        win.show();
        (void)QTest::qWaitForWindowActive(&win);
    }
    GuestLinksDomain &links() { return ws().get<GuestLinksDomain>(); }
    // A link made on the server behind the store's back; answers its chat.
    Channel chatOfNewLink(bool anonymous = false)
    {
        // The store is not told: it knows nothing of this link until it is refreshed, which is how
        // tests get a chat whose link is unknown to it. The id is kept so they can find the link
        // on the server.
        madeId = links().create(aliceId, anonymous, QString()).linkId;
        return chat(links().find(madeId)->channelId);
    }
    // The chat's id is the one thing that varies. With an id no link belongs to, the result stands
    // for a chat whose link is found nowhere.
    static Channel chat(const QString &id)
    {
        return Channel::fromJson(
            json::Object{{"id", json::value(id)},
                         {"is_dm", true},
                         {"peer", json::Object{{"id", "u-guest"}, {"username", "guest-1"}, {"kind", "guest"}}}});
    }
    // The page a new dialog opens over. Once a dialog is open the top is the dialog's own route,
    // so this has to be read before opening.
    QWidget *context() { return win.nav->top(); }
    // With a dialog open this is the route around it, which fills the window: a click near its
    // corner lands outside the panel, and a key sent to it reaches the dialog even while its
    // fields are disabled.
    Route *top() { return win.nav->top(); }
    // The star matches the link's id, so resets are counted whichever link they were for.
    int resets() { return count("POST", "/api/guest-links/*/reset"); }
};

// What an opened dialog ended with. It is shared between the test and the coroutine that waits for
// the dialog, because that coroutine may finish after the test has let go of it; value means
// something once done is true.
struct Done {
    bool done = false;
    bool value = false;
};

// Waits for the create dialog to close and then sets done. The shared state and the services are
// taken by value so they live in the coroutine's frame as long as the dialog is open.
QCoro::Task<> runCreate(std::shared_ptr<Done> out, QWidget *context, RuvoApi *api, Services services,
                        GuestLinkStorePtr store)
{
    QCoro::Task<> showing = showGuestCreateSheet(context, *api, services, std::move(store));
    co_await std::move(showing);
    out->done = true;
}

// As runCreate, but the dialog has an answer. value is written before done, so a test that has
// seen done can read it.
QCoro::Task<> runNewLink(std::shared_ptr<Done> out, QWidget *context, RuvoApi *api, Services services, Channel chat,
                         GuestLinkStorePtr store)
{
    QCoro::Task<bool> asking = confirmGuestNewLink(context, *api, services, std::move(chat), std::move(store));
    out->value = co_await std::move(asking);
    out->done = true;
}

// Takes no services, since ending a chat neither copies nor shares anything.
QCoro::Task<> runEnd(std::shared_ptr<Done> out, QWidget *context, RuvoApi *api, Channel chat, GuestLinkStorePtr store)
{
    QCoro::Task<bool> asking = showGuestEndDialog(context, *api, std::move(chat), std::move(store));
    out->value = co_await std::move(asking);
    out->done = true;
}

// Returns with the dialog already open, because the coroutine runs at once to its first wait;
// tests look the dialog up on the next line. The task is let go and runs on by itself, and the
// returned state tells when the dialog has closed.
std::shared_ptr<Done> openCreate(World &w)
{
    auto out = std::make_shared<Done>();
    runCreate(out, w.context(), w.api.get(), w.services(), w.store);
    return out;
}

// The state's done covers both steps, the question and the link dialog that follows a successful
// reset, and value tells whether a new link was made.
std::shared_ptr<Done> openNewLink(World &w, const Channel &chat)
{
    auto out = std::make_shared<Done>();
    runNewLink(out, w.context(), w.api.get(), w.services(), chat, w.store);
    return out;
}

// The state's value is true when the chat was ended and false when the dialog was dismissed.
std::shared_ptr<Done> openEnd(World &w, const Channel &chat)
{
    auto out = std::make_shared<Done>();
    runEnd(out, w.context(), w.api.get(), chat, w.store);
    return out;
}

// A create or reset answer as the server would give it, with a path of the test's choosing.
json::Object issuedJson(const QString &id, const QString &channelId, bool anonymous, const QString &alias,
                        const QString &path)
{
    // The alias is written whatever anonymous says, so a test can build an answer in which the two
    // disagree.
    json::Object link{{"id", json::value(id)},
                      {"channel_id", json::value(channelId)},
                      {"anonymous", anonymous},
                      {"host_alias", json::value(alias)},
                      {"guest", json::Object{{"id", "u-guest"}, {"username", "guest-1"}, {"kind", "guest"}}}};
    // The path stands beside the link and not inside it, so an answer can carry a good link with a
    // path the dialog must refuse.
    return json::Object{{"link", std::move(link)}, {"path", json::value(path)}};
}

// Each of red, green and blue may differ by up to 40, so a pixel slightly blended with its
// neighbours still counts: 200 against 240 is near, 200 against 241 is not.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40
           && std::abs(a.blue() - b.blue()) <= 40;
}

} // namespace

// Tests that open dialogs build a World of their own, and a data-driven test builds one for each
// row, so request counts start afresh and no scripted reply is carried into another test.
class TestGuestDialogs : public QObject {
    Q_OBJECT

private slots:
    // Installed once for the application, before the first test makes a widget.
    void initTestCase() { installRuvoStyle(); }

    // Follows one link from the empty form to the closed dialog. The order matters: the link state
    // exists only after the create, and the output can be searched for the path only once the path
    // is known.
    void createAndShowTheLink()
    {
        World w;
        MemoryClipboard &clipboard = w.clipboard;
        TestShareSheet sheet;
        w.sheet = &sheet;
        // Capturing starts before the dialog opens and stops after it has closed, so anything
        // printed while the link was made, copied or shared is in it.
        CapturedOutput output;
        const auto closed = openCreate(w);
        auto *dialog = w.win.findChild<GuestLinkDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->panel()->titleLabel()->text(), "New guest link");
        QTRY_COMPARE(QApplication::focusWidget(), dialog->labelField());
        QVERIFY(button(dialog, "guest-link-create")->isEnabled()); // the label is optional
        // At most 60 characters, counted as a person counts them: an emoji is one, not two.
        const QString wave = QString::fromUtf8("\U0001F44B");
        // The emoji takes two UTF-16 units in a QString. Of 61 inserted, 60 stay, which is 120
        // units; a limit on the string's length would have kept 30.
        dialog->labelField()->insert(wave.repeated(61));
        QCOMPARE(dialog->labelField()->text(), wave.repeated(60));
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("guest-link-label-counter"))->text(), "60/60");
        dialog->labelField()->clear();

        // Pressed three ways while the first create is on its way: one request, the empty object.
        w.server.script("POST", kLinks, Reply::real().after(300));
        // The answer is real but held back 300 ms, which leaves the dialog busy long enough to
        // check that its controls are disabled and to press again.
        QTest::keyClick(dialog->labelField(), Qt::Key_Return);
        QVERIFY(dialog->isBusy());
        QVERIFY(!dialog->labelField()->isEnabled());
        QVERIFY(!dialog->anonymousSwitch()->box()->isEnabled());
        QVERIFY(!button(dialog, "guest-link-cancel")->isEnabled());
        button(dialog, "guest-link-create")->click();
        // Calls the dialog directly, past its disabled button, so what stops a second request here
        // is the dialog's own check for being busy.
        detach(dialog->create());
        QTRY_VERIFY(dialog->showsLink());
        QCOMPARE(w.count("POST", "/api/guest-links"), 1);
        // A blank label and a switch left off are left out of the body; they are not sent as an
        // empty string and false.
        QCOMPARE(w.server.lastRequest("POST", kLinks)->body, QByteArray("{}"));

        // The link state: the URL that admits a guest, its QR code, no alias line.
        QCOMPARE(dialog->panel()->titleLabel()->text(), "Guest link");
        auto *box = named<LinkUrlBox>(dialog, QStringLiteral("guest-link-url"));
        QVERIFY(box);
        const QString url = box->text();
        QVERIFY(url.startsWith(w.server.origin() + u'/'));
        QCOMPARE(named<LinkQr>(dialog, QStringLiteral("guest-link-qr"))->link(), url);
        QVERIFY(!shown(dialog, "guest-link-alias"));
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("guest-link-note"))->text(),
                 "The first person who opens it joins. It stops working when you end the chat.");
        QCOMPARE(w.store->links().size(), 1);
        const GuestLink made = w.store->links().first();
        QVERIFY(!made.claimedAt());
        // What follows the origin is the path the server issued. Opening it there as a guest would
        // and getting something back shows that the URL on screen really admits someone.
        const QString path = url.mid(w.server.origin().size());
        QVERIFY(!w.links().open(path).isEmpty());
        QCOMPARE(QApplication::focusWidget(), button(dialog, "guest-link-copy"));

        // "Copied" only once the clipboard took the URL.
        QPushButton *copy = button(dialog, "guest-link-copy");
        // The copy is tried once and refused, so the button must keep its words; the second click,
        // with the clipboard willing, changes them.
        clipboard.refuses = true;
        copy->click();
        QCOMPARE(clipboard.writes, 1);
        QCOMPARE(copy->text(), "Copy link");
        QVERIFY(!dialog->isCopied());
        clipboard.refuses = false;
        copy->click();
        QCOMPARE(clipboard.held, url);
        QCOMPARE(copy->text(), "Copied");

        button(dialog, "guest-link-share")->click();
        // Sharing is a coroutine, so the offer may arrive on a later turn. It leaves the dialog
        // open: closed is still unset until "Done" is pressed.
        QTRY_COMPARE(sheet.texts, QStringList{url});
        QVERIFY(!closed->done);
        button(dialog, "guest-link-done")->click();
        QTRY_VERIFY(closed->done);

        // The path appears in no output and no stored file: only in the recorded traffic.
        const QByteArray printed = output.stop();
        QVERIFY(!printed.contains(path.toUtf8()));
        const QString dataDir = qEnvironmentVariable("RUVO_DATA_DIR");
        // Without a data folder in the environment there are no files to search, and the check
        // ends with the printed output.
        if (!dataDir.isEmpty()) {
            QDirIterator files(dataDir, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile f(files.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY(!f.readAll().contains(path.toUtf8()));
            }
        }
    }

    void anAnonymousLinkWithALabelShowsTheAlias()
    {
        World w;
        openCreate(w);
        auto *dialog = w.win.findChild<GuestLinkDialog *>();
        QTRY_COMPARE(QApplication::focusWidget(), dialog->labelField());
        QTest::keyClicks(dialog->labelField(), QStringLiteral("  Dana from Acme  "));
        // The counter counts the text as typed: 14 characters and two spaces on either side make
        // 18. The request further down carries the trimmed label.
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("guest-link-label-counter"))->text(), "18/60");
        // Pressing the row's words flips the switch too.
        QTest::mouseClick(dialog->anonymousSwitch(), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(dialog->anonymousSwitch()->value());
        button(dialog, "guest-link-create")->click();
        QTRY_VERIFY(dialog->showsLink());
        // Compared byte for byte, so the order of the two fields and the trimming are part of what
        // is checked.
        QCOMPARE(w.server.lastRequest("POST", kLinks)->body,
                 QByteArray(R"({"label":"Dana from Acme","anonymous":true})"));
        // The alias is chosen by the server, so the expected line is built from the link the store
        // received and not from a fixed name.
        const GuestLink made = w.store->links().first();
        QVERIFY(made.anonymous());
        QVERIFY(!made.hostAlias().isEmpty());
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("guest-link-alias"))->text(),
                 QStringLiteral("Your guest sees you as ") + made.hostAlias() + u'.');
    }

    // Each failure keeps the form as typed, says why, and puts the keyboard back in the field.
    void createFailures()
    {
        World w;
        openCreate(w);
        auto *dialog = w.win.findChild<GuestLinkDialog *>();
        QTRY_COMPARE(QApplication::focusWidget(), dialog->labelField());
        QTest::keyClicks(dialog->labelField(), QStringLiteral("Dana"));
        // Set before the failures so that both parts of the form, the text and the switch, differ
        // from their defaults and a form that was reset would be noticed.
        dialog->anonymousSwitch()->setValue(true);

        // The first and third rows are both a 403 and differ in their code:
        // guest_links_not_allowed gives the app's own refusal text, another code shows the
        // server's message. Answers that cannot be used as a link give the general failure text.
        const struct {
            const char *name;
            Reply reply;
            QString shown;
        } rows[] = {
            {"refused", Reply::error(403, QStringLiteral("Not allowed."), QStringLiteral("guest_links_not_allowed")),
             guest_texts::kRefused},
            {"the server's message", Reply::error(500, QStringLiteral("The guest service is down.")),
             QStringLiteral("The guest service is down.")},
            {"403 with another code", Reply::error(403, QStringLiteral("Slow down."), QStringLiteral("rate_limited")),
             QStringLiteral("Slow down.")},
            {"a malformed answer", Reply::json(200, json::Object{{"link", 3}}), guest_texts::kCreateFailed},
            // A path that would name another host once appended: no link at all.
            {"another host",
             Reply::json(200, issuedJson("gl-evil", "c-evil", false, {}, QStringLiteral("//evil.example/x"))),
             guest_texts::kCreateFailed},
            {"no leading slash",
             Reply::json(200, issuedJson("gl-evil2", "c-evil2", false, {}, QStringLiteral("@evil.example/x"))),
             guest_texts::kCreateFailed},
        };
        // The same dialog goes through all the rows without being reset, so each press after the
        // first also shows that a failed create can be tried again.
        for (const auto &row : rows) {
            w.server.script("POST", kLinks, row.reply);
            const int before = w.count("POST", "/api/guest-links");
            button(dialog, "guest-link-create")->click();
            QTRY_VERIFY2(!dialog->isBusy(), row.name);
            // One press gives one request: a failure is not retried behind the member's back.
            QCOMPARE(w.count("POST", "/api/guest-links"), before + 1);
            QVERIFY2(!dialog->showsLink(), row.name);
            QCOMPARE(dialog->errorText(), row.shown);
            // Parts of the link state must not exist at all after a failure; hiding them would
            // leave the refused path in the widgets.
            QVERIFY(!dialog->findChild<LinkQr *>());
            QVERIFY(!dialog->findChild<LinkUrlBox *>());
            QVERIFY(!button(dialog, "guest-link-copy"));
            QCOMPARE(dialog->labelField()->text(), "Dana");
            QVERIFY(dialog->anonymousSwitch()->value());
            QCOMPARE(QApplication::focusWidget(), dialog->labelField());
        }
        // The refusal turned the permission off at once (the store reads it again afterwards).
        QVERIFY(!w.store->links().isEmpty()); // the links issued with a bad path are still the member's
        // Now the server itself holds the permission off, so when the store reads it again after
        // the scripted refusal it cannot come back on, as it could in the first row.
        w.permit(false);
        w.server.script("POST", kLinks,
                        Reply::error(403, QStringLiteral("Not allowed."), QStringLiteral("guest_links_not_allowed")));
        button(dialog, "guest-link-create")->click();
        QTRY_VERIFY(!dialog->isBusy());
        QVERIFY(!w.store->allowed());
        QCOMPARE(dialog->errorText(), guest_texts::kRefused);
    }

    // Closing the dialog does not take back a request already sent. The link exists on the server,
    // so the store must still learn of it, while no dialog may open for it.
    void aLinkMadeAfterTheDialogClosedIsRemembered()
    {
        World w;
        const auto closed = openCreate(w);
        auto *dialog = w.win.findChild<GuestLinkDialog *>();
        QTRY_COMPARE(QApplication::focusWidget(), dialog->labelField());
        w.server.script("POST", kLinks, Reply::real().after(300));
        QTest::keyClick(dialog->labelField(), Qt::Key_Return);
        QVERIFY(dialog->isBusy());
        // Sent to the route, because the label field is disabled while the create runs.
        QTest::keyClick(w.top(), Qt::Key_Escape);
        QTRY_VERIFY(closed->done);
        // Still empty at the moment of closing, which shows that the link counted on the next line
        // came with the delayed answer.
        QVERIFY(w.store->links().isEmpty());
        QTRY_COMPARE(w.store->links().size(), 1);
        QVERIFY(!w.win.findChild<GuestLinkDialog *>());
        // Depth 1 is the window's first page alone, so nothing was pushed when the answer arrived.
        QCOMPARE(w.win.nav->depth(), 1);
    }

    void escapeAndOutsideCloseTheCreateDialog()
    {
        World w;
        for (const bool outside : {false, true}) {
            // A closed dialog may stay in the widget tree for a few turns. Without this wait the
            // search below could find the one from the round before.
            QTRY_VERIFY(!w.win.findChild<GuestLinkDialog *>());
            const auto closed = openCreate(w);
            QTRY_VERIFY(QApplication::focusWidget() == w.win.findChild<GuestLinkDialog *>()->labelField());
            // The point (3, 3) is in the corner of the route that fills the window, well away from
            // the panel in it.
            if (outside)
                QTest::mouseClick(w.top(), Qt::LeftButton, {}, QPoint(3, 3));
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(closed->done);
        }
        // Counted after both rounds: neither way of closing makes a link.
        QCOMPARE(w.count("POST", "/api/guest-links"), 0);
    }

    // Tab from the label reaches "Stay anonymous" with the emphasis ring around its switch, and
    // inside it a ring in the thumb's colour while it is on (the track then has the ring's colour);
    // focus from a click shows none.
    void theAnonymousSwitchShowsTheFocusRingFromTheKeyboard()
    {
        const RuvoTokens &t = RuvoTokens::clearDeskLight();
        // Built with a known set of tokens, so the pixels can be compared with the very colours
        // the theme was given.
        World w(ruvoTheme(t));
        const auto closed = openCreate(w);
        auto *dialog = w.win.findChild<GuestLinkDialog *>();
        QTRY_COMPARE(QApplication::focusWidget(), dialog->labelField());
        QCheckBox *box = dialog->anonymousSwitch()->box();
        // Half way down the track's left end: the outer ring covers x 0 and 1, the inner one x 2.
        const auto at = [box](int x) {
            // Grabs the switch anew on each call, so the same x can be read before and after a key
            // press.
            const QImage img = box->grab().toImage();
            return img.pixelColor(x, img.height() / 2);
        };
        // Taken while the focus is still in the label field. It proves that the edge does not have
        // the ring's colour already, without which the check after Tab would pass with no ring
        // drawn.
        const QColor offEdge = at(1);
        QTest::keyClick(dialog->labelField(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box);
        QVERIFY2(near(at(1), t.emphasis) && !near(offEdge, t.emphasis), qPrintable(offEdge.name()));
        // Turning the switch on gives the track the colour of the outer ring, so from here the
        // inner ring at x 2 is what makes the focus visible.
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(dialog->anonymousSwitch()->value());
        QVERIFY(near(at(1), t.emphasis));
        QVERIFY2(near(at(2), t.onAccent), qPrintable(at(2).name()));
        // Qt sets this attribute on a window when the focus moves by keyboard. Clearing it makes
        // the focus look as if it came from a click: the switch keeps the focus but must lose its
        // ring.
        w.win.setAttribute(Qt::WA_KeyboardFocusChange, false);
        QVERIFY(!near(at(2), t.onAccent));
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(closed->done);
    }

    // Goes through both ways of saying no, the button and a click outside. Each must end the
    // question with false, so the caller can tell it from a link that was made.
    void newLinkCancelledSendsNothing()
    {
        World w;
        const Channel chat = w.chatOfNewLink();
        for (const bool outside : {false, true}) {
            QTRY_VERIFY(!w.win.findChild<GuestNewLinkConfirm *>());
            const auto result = openNewLink(w, chat);
            auto *confirm = w.win.findChild<GuestNewLinkConfirm *>();
            QVERIFY(confirm);
            QCOMPARE(confirm->titleLabel()->text(), "Make a new link?");
            if (outside)
                QTest::mouseClick(w.top(), Qt::LeftButton, {}, QPoint(3, 3));
            else
                button(confirm, "guest-new-link-cancel")->click();
            QTRY_VERIFY(result->done);
            QVERIFY(!result->value);
        }
        // The reset would make the old link stop working, so it may not be sent before the member
        // has confirmed.
        QCOMPARE(w.resets(), 0);
        QCOMPARE(w.count("GET", "/api/guest-links"), 1); // the store's own load only
    }

    // Which body the reset carries: the server keeps the setting only of a link the store did not
    // know when the member left the switch off; a known link always carries the choice.
    void newLinkCarriesTheChoice_data()
    {
        // known: whether the store is refreshed after the link was made. wasAnonymous: the link's
        // setting on the server. flip: whether the member presses the switch. body: the exact
        // bytes of the reset. aliasShown: whether the link dialog names an alias.
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("wasAnonymous");
        QTest::addColumn<bool>("flip");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("aliasShown");
        // An empty QByteArray stands for a reset sent without a body, which leaves the link's
        // setting to the server.
        QTest::newRow("unknown, left off") << false << false << false << QByteArray() << false;
        // The switch shows off because the store has no link to read from, yet the link is
        // anonymous on the server. With no body sent it stays so, and the alias line appears
        // although the switch was off.
        QTest::newRow("unknown anonymous, left off") << false << true << false << QByteArray() << true;
        QTest::newRow("unknown, turned on") << false << false << true << QByteArray(R"({"anonymous":true})") << true;
        QTest::newRow("known, left off") << true << false << false << QByteArray(R"({"anonymous":false})") << false;
        QTest::newRow("known anonymous, left on")
            << true << true << false << QByteArray(R"({"anonymous":true})") << true;
        // Here false has to be sent in so many words: leaving the body out would keep the link
        // anonymous against the member's choice.
        QTest::newRow("known anonymous, turned off")
            << true << true << true << QByteArray(R"({"anonymous":false})") << false;
    }
    void newLinkCarriesTheChoice()
    {
        QFETCH(bool, known);
        QFETCH(bool, wasAnonymous);
        QFETCH(bool, flip);
        QFETCH(QByteArray, body);
        QFETCH(bool, aliasShown);
        World w;
        CapturedOutput output;
        const Channel chat = w.chatOfNewLink(wasAnonymous);
        if (known)
            finished(w.store->refresh());
        // Checks the starting point itself: a store that had picked up the link on its own would
        // turn an "unknown" row into a "known" one unnoticed.
        QCOMPARE(w.store->forChannel(chat.id()).has_value(), known);
        // Taken after the refresh above, so the count compared further down holds just what the
        // dialog caused.
        const int listed = w.count("GET", "/api/guest-links");
        // A reset gives the link a new path but keeps its id, so this id still finds the link on
        // the server afterwards.
        const QString oldId = w.madeId;

        const auto result = openNewLink(w, chat);
        auto *confirm = w.win.findChild<GuestNewLinkConfirm *>();
        // The switch starts from what the store knows, off otherwise.
        QCOMPARE(confirm->anonymousSwitch()->value(), known && wasAnonymous);
        // Pressed as the member would press it, so the value changes the way it does on screen.
        if (flip)
            confirm->anonymousSwitch()->box()->click();
        button(confirm, "guest-new-link-confirm")->click();
        QTRY_VERIFY(w.win.findChild<GuestLinkDialog *>());
        auto *dialog = w.win.findChild<GuestLinkDialog *>();
        QCOMPARE(w.resets(), 1);
        // The star in the search matches any link, so the full path is compared to make sure the
        // reset went to the link of this chat.
        QCOMPARE(w.server.lastRequest("POST", "/api/guest-links/*/reset")->path, kLinks + u'/' + oldId + "/reset");
        QCOMPARE(w.server.lastRequest("POST", "/api/guest-links/*/reset")->body, body);
        // For a link the store did not know, the list is read once more to find its id; for a
        // known link no further list is read.
        QCOMPARE(w.count("GET", "/api/guest-links"), listed + (known ? 0 : 1));
        // The store holds the new state of the link.
        QCOMPARE(w.store->forChannel(chat.id())->anonymous(), w.links().find(oldId)->anonymous);
        QCOMPARE(shown(dialog, "guest-link-alias"), aliasShown);
        const QString url = named<LinkUrlBox>(dialog, QStringLiteral("guest-link-url"))->text();
        // The old path was replaced, so the one on screen is opened on the server to show that it
        // is the new, working one.
        QVERIFY(!w.links().open(url.mid(w.server.origin().size())).isEmpty());
        // The link is made by now, but the caller is answered only after the member has closed the
        // dialog that shows it.
        QVERIFY(!result->done);
        button(dialog, "guest-link-done")->click();
        QTRY_VERIFY(result->done);
        QVERIFY(result->value);
        QVERIFY(!output.stop().contains(url.mid(w.server.origin().size()).toUtf8()));
    }

    // The answer names an alias while saying the link is not anonymous. The dialog must go by the
    // flag, or it would tell the member that the guest sees a name the guest does not see.
    void aResetThatIsNotAnonymousShowsNoAlias()
    {
        World w;
        const Channel chat = w.chatOfNewLink();
        // Makes the link known to the store, so the id for the scripted answer can be read from
        // there and the reset needs no list.
        finished(w.store->refresh());
        const QString id = w.store->forChannel(chat.id())->id();
        w.server.script(
            "POST", "/api/guest-links/*/reset",
            Reply::json(200, issuedJson(id, chat.id(), false, QStringLiteral("Blue Fox"), QStringLiteral("/g/abc"))));
        const auto result = openNewLink(w, chat);
        button(w.win.findChild<GuestNewLinkConfirm *>(), "guest-new-link-confirm")->click();
        QTRY_VERIFY(w.win.findChild<GuestLinkDialog *>());
        auto *dialog = w.win.findChild<GuestLinkDialog *>();
        QCOMPARE(named<LinkUrlBox>(dialog, QStringLiteral("guest-link-url"))->text(), w.server.origin() + "/g/abc");
        QVERIFY(!named<QLabel>(dialog, QStringLiteral("guest-link-alias")));
        // Leaving by Escape still counts as yes: the new link exists however its dialog is closed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(result->done);
        QVERIFY(result->value);
    }

    // The dialog shows a URL only for a path that stays on the workspace's origin.
    void theLinkDialogShowsOnlyPathsOnTheOrigin_data()
    {
        QTest::addColumn<QString>("path");
        // A null string, not merely an empty one, means that no link may be shown. The bare-origin
        // row is empty but not null, and expects the origin by itself.
        QTest::addColumn<QString>("url"); // empty: no link at all
        QTest::newRow("a path") << "/guest/abc"
                                << "/guest/abc";
        QTest::newRow("empty: the bare origin") << ""
                                                << "";
        // Two leading slashes start a new host in a URL reference, so the first character being a
        // slash is not enough to accept a path.
        QTest::newRow("another host") << "//evil.example/x" << QString();
        // Appended to an origin, the @ would turn the workspace's host into a user name and make
        // evil.example the host.
        QTest::newRow("no leading slash") << "@evil.example/x" << QString();
        // A single backslash once C++ has read the escape. Browsers treat it as a slash in web
        // addresses.
        QTest::newRow("a backslash host") << "\\evil.example/x" << QString();
    }
    void theLinkDialogShowsOnlyPathsOnTheOrigin()
    {
        QFETCH(QString, path);
        QFETCH(QString, url);
        World w;
        auto closed = std::make_shared<bool>(false);
        // The lambda captures nothing; what it needs is passed in and kept in the coroutine's
        // frame until the dialog closes.
        [](std::shared_ptr<bool> out, QWidget *context, RuvoApi *api, Services services,
           QString path) -> QCoro::Task<> {
            QCoro::Task<> showing = showGuestLinkDialog(context, *api, services, QStringLiteral("Quiet Lynx"), path);
            co_await std::move(showing);
            *out = true;
        }(closed, w.context(), w.api.get(), w.services(), path);
        auto *dialog = w.win.findChild<GuestLinkDialog *>();
        // True for the refused paths too: the dialog is opened in its link state, and what tells
        // the rows apart is whether the URL and its buttons are there.
        QVERIFY(dialog->showsLink());
        auto *box = named<LinkUrlBox>(dialog, QStringLiteral("guest-link-url"));
        // Tests for null and not for empty, so the bare-origin row takes the other branch and
        // expects a box holding the origin.
        if (url.isNull()) {
            QVERIFY(!box);
            QVERIFY(!dialog->findChild<LinkQr *>());
            QVERIFY(!button(dialog, "guest-link-copy"));
            QVERIFY(!button(dialog, "guest-link-share"));
            // The alias was passed in all the rows, but without a link there is no guest to see
            // it, so the line is left out along with the URL.
            QVERIFY(!named<QLabel>(dialog, QStringLiteral("guest-link-alias")));
            QCOMPARE(dialog->errorText(), guest_texts::kNewLinkFailed);
        } else {
            QCOMPARE(box->text(), w.server.origin() + url);
            QCOMPARE(named<QLabel>(dialog, QStringLiteral("guest-link-alias"))->text(),
                     "Your guest sees you as Quiet Lynx.");
            QVERIFY(dialog->errorText().isEmpty());
        }
        QTest::mouseClick(w.top(), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(*closed);
    }

    // Failures of a new link are told in the snack bar; no link dialog opens.
    void newLinkFailures()
    {
        World w;
        const Channel chat = w.chatOfNewLink();
        // A row without a reply has no request to script: its chat has no link in the store or on
        // the server, so the attempt ends before a reset is sent.
        const struct {
            const char *name;
            std::optional<Reply> reply; // for the reset; none: the chat has no link anywhere
            QString told;
        } rows[] = {
            {"the server's message", Reply::error(500, QStringLiteral("The guest service is down.")),
             QStringLiteral("The guest service is down.")},
            {"a malformed answer", Reply::json(200, json::Object{{"path", "/g/x"}}), guest_texts::kNewLinkFailed},
            {"another host",
             Reply::json(200, issuedJson(w.madeId, chat.id(), false, {}, QStringLiteral("//evil.example/x"))),
             guest_texts::kNewLinkFailed},
            {"no link anywhere", std::nullopt, guest_texts::kGone},
        };
        for (const auto &row : rows) {
            // The rows with a reply use the chat whose link is really on the server, so the reset
            // is reached and the scripted answer decides the outcome.
            const Channel target = row.reply ? chat : World::chat(QStringLiteral("c-nowhere"));
            if (row.reply)
                w.server.script("POST", "/api/guest-links/*/reset", *row.reply);
            const int before = w.resets();
            const auto result = openNewLink(w, target);
            button(w.win.findChild<GuestNewLinkConfirm *>(), "guest-new-link-confirm")->click();
            QTRY_VERIFY2(result->done, row.name);
            QVERIFY(!result->value);
            // By now the question has closed, so the failure has no dialog to appear in and is
            // read from the window's snack bar.
            QCOMPARE(w.win.bars->text(), row.told);
            QVERIFY(!w.win.findChild<GuestLinkDialog *>());
            // One reset where a link was found, none where there was nothing to reset.
            QCOMPARE(w.resets(), before + (row.reply ? 1 : 0));
            QCOMPARE(w.win.nav->depth(), 1);
            // Waits until the closed question has left the widget tree, so the next row finds its
            // own.
            QTRY_VERIFY(!w.win.findChild<GuestNewLinkConfirm *>());
        }

        // The server's refusal: told, and the permission turned off in the store.
        w.permit(false);
        // Nothing is scripted this time: with the permission off, the server refuses the reset by
        // itself.
        const auto refused = openNewLink(w, chat);
        button(w.win.findChild<GuestNewLinkConfirm *>(), "guest-new-link-confirm")->click();
        QTRY_VERIFY(refused->done);
        QVERIFY(!refused->value);
        QCOMPARE(w.win.bars->text(), guest_texts::kRefused);
        QVERIFY(!w.store->allowed());
        QVERIFY(!w.win.findChild<GuestLinkDialog *>());
    }

    // Ending deletes the chat and cannot be undone, so this dialog is stricter than the others: a
    // click outside does not close it, and while the request runs Escape does not either.
    void endAChat()
    {
        World w;
        const Channel chat = w.chatOfNewLink();
        finished(w.store->refresh());
        // Read now, because the store will have forgotten the link by the time the request's path
        // is checked.
        const QString id = w.store->forChannel(chat.id())->id();
        const auto result = openEnd(w, chat);
        auto *dialog = w.win.findChild<GuestEndDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), "End and delete this chat?");
        Route *route = Route::of(dialog);
        // Not closed by a click outside, even while idle.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!result->done);

        // The link is forgotten before the dialog is gone; nothing closes it while it works.
        bool knownWhenClosed = true;
        // Asks the store at the very moment the route finishes. The flag starts as true, so the
        // test also fails if that moment never comes or the store still has the link then.
        connect(route, &Route::finished, this, [&] { knownWhenClosed = w.store->forChannel(chat.id()).has_value(); });
        // The delay keeps the dialog busy while the test tries to close it in two ways and presses
        // the button a second time.
        w.server.script("DELETE", "/api/guest-links/*", Reply::real().after(300));
        dialog->endButton()->click();
        QVERIFY(dialog->isBusy());
        QVERIFY(!dialog->cancelButton()->isEnabled());
        QTest::keyClick(route, Qt::Key_Escape);
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        dialog->endButton()->click();
        QVERIFY(!result->done);
        QTRY_VERIFY(result->done);
        QVERIFY(result->value);
        QVERIFY(!knownWhenClosed);
        // One request, so the second press while busy was dropped and not queued.
        QCOMPARE(w.count("DELETE", "/api/guest-links/*"), 1);
        QCOMPARE(w.server.lastRequest("DELETE", "/api/guest-links/*")->path, kLinks + u'/' + id);
        QVERIFY(!w.links().find(id));
    }

    // A failed end leaves the dialog up with its reason, ready for another try, and the answer
    // stays open until the member gives up.
    void endFailuresKeepTheDialogOpen()
    {
        World w;
        const Channel chat = w.chatOfNewLink();
        // The rows without a reply use chats the store does not know, so a link has to be looked
        // for on the server first and the failure comes before a delete is sent.
        const struct {
            const char *name;
            Channel chat;
            std::optional<Reply> reply;
            QString shown;
        } rows[] = {
            {"found nowhere", World::chat(QStringLiteral("c-nowhere")), std::nullopt, guest_texts::kGone},
            {"the server's message", chat, Reply::error(500, QStringLiteral("The guest service is down.")),
             QStringLiteral("The guest service is down.")},
            // The store does not know the chat and the server's list cannot be read.
            {"a malformed list", World::chat(QStringLiteral("c-other")), std::nullopt, guest_texts::kEndFailed},
        };
        for (const auto &row : rows) {
            if (row.reply)
                w.server.script("DELETE", "/api/guest-links/*", *row.reply);
            // This row is told apart by its expected text. Its list holds the number 3 where a
            // link object belongs, so it cannot be read, and the dialog may not claim that the
            // link is gone.
            if (row.shown == guest_texts::kEndFailed)
                w.server.script("GET", kLinks, Reply::json(200, json::Object{{"links", json::Array{3}}}));
            // Compared below with the count after the press: it rises by one in the row where a
            // link was found and not at all in the two others.
            const int before = w.count("DELETE", "/api/guest-links/*");
            const auto result = openEnd(w, row.chat);
            auto *dialog = w.win.findChild<GuestEndDialog *>();
            dialog->endButton()->click();
            QTRY_VERIFY2(!dialog->isBusy(), row.name);
            QCOMPARE(dialog->errorText(), row.shown);
            QCOMPARE(w.count("DELETE", "/api/guest-links/*"), before + (row.reply ? 1 : 0));
            QVERIFY(dialog->endButton()->isEnabled());
            // The button was disabled while busy, which takes the focus away. Getting it back lets
            // the member try again, or leave with Escape as below, without the mouse.
            QCOMPARE(QApplication::focusWidget(), dialog->endButton());
            QVERIFY(!result->done);
            // Idle again: Escape closes it with no.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(result->done);
            QVERIFY(!result->value);
            // The closed dialog must be gone before the next round looks for its own by type.
            QTRY_VERIFY(!w.win.findChild<GuestEndDialog *>());
        }
        // After all the failures the link is still on the server, so no row ended the chat while
        // reporting that it could not.
        QVERIFY(w.links().linksOf(w.aliceId).size() == 1);
    }

    void guestTag()
    {
        GuestTag tag;
        QCOMPARE(tag.text(), "Guest");
    }

    // Renders the dialogs, light and dark, for a person to look at (ruvo-shots/guests in the temp
    // folder, or RUVO_SHOTS_DIR).
    void pictures()
    {
        QString dir = qEnvironmentVariable("RUVO_SHOTS_DIR");
        if (dir.isEmpty())
            dir = QDir::temp().filePath(QStringLiteral("ruvo-shots/guests"));
        // Makes the missing parent folders too and does nothing when the folder is already there.
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            // A fresh World for each look, so the light round leaves no link or open dialog behind
            // in the dark pictures.
            World w(
                ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight(), RuvoType::desktopSet()));
            auto save = [&](const QString &name) {
                // Waits for the window to stop changing, so no picture catches an opening
                // animation half way.
                QVERIFY(waitForStillness());
                // The look is added to the name, so both rounds can write to one folder: "create"
                // gives create-light.png and create-dark.png.
                QVERIFY(w.win.grab().save(QDir(dir).filePath(name + u'-' + look + QStringLiteral(".png"))));
            };
            openCreate(w);
            auto *dialog = w.win.findChild<GuestLinkDialog *>();
            QTest::keyClicks(dialog->labelField(), QStringLiteral("Dana from Acme"));
            save(QStringLiteral("create"));
            // Applies to the next create alone. The second press further down is answered by the
            // test workspace itself and leads to the link state.
            w.server.script("POST", kLinks, Reply::error(500, QStringLiteral("The guest service is down.")));
            button(dialog, "guest-link-create")->click();
            QTRY_VERIFY(!dialog->isBusy());
            save(QStringLiteral("create-error"));
            dialog->anonymousSwitch()->setValue(true);
            button(dialog, "guest-link-create")->click();
            QTRY_VERIFY(dialog->showsLink());
            save(QStringLiteral("link"));
            button(dialog, "guest-link-done")->click();
            // The picture of the next dialog needs this one out of the way, and the next one must
            // open over the page and not over this route.
            QTRY_COMPARE(w.win.nav->depth(), 1);

            // Uses the link made a few steps above, which the store already holds, so the question
            // starts from its anonymous switch turned on.
            const Channel chat = World::chat(w.store->links().first().channelId());
            openNewLink(w, chat);
            save(QStringLiteral("new-link"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_COMPARE(w.win.nav->depth(), 1);

            openEnd(w, chat);
            auto *end = w.win.findChild<GuestEndDialog *>();
            save(QStringLiteral("end"));
            // Fails the delete so that the dialog stays open with its error line for the picture.
            w.server.script("DELETE", "/api/guest-links/*",
                            Reply::error(500, QStringLiteral("The guest service is down.")));
            end->endButton()->click();
            QTRY_VERIFY(!end->isBusy());
            save(QStringLiteral("end-error"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_COMPARE(w.win.nav->depth(), 1);

            // A small window of its own with the same theme, so the tag is pictured by itself and
            // not inside a dialog.
            OverlayWindow tagWin(
                ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight(), RuvoType::desktopSet()),
                {160, 60});
            tagWin.nav->push([](QWidget *parent) {
                auto *page = new QWidget(parent);
                auto *row = new QHBoxLayout(page);
                // Aligned to the corner so the tag keeps its natural size; without an alignment
                // the layout would stretch it to fill the row.
                row->addWidget(new GuestTag(page), 0, Qt::AlignLeft | Qt::AlignTop);
                return page;
            });
            tagWin.show();
            QVERIFY(waitForStillness());
            QVERIFY(tagWin.grab().save(QDir(dir).filePath(QStringLiteral("tag-") + look + QStringLiteral(".png"))));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestGuestDialogs)
#include "tst_guest_dialogs.moc"

// The quiet-hours panel and the pause menu against the test workspace on virtual time: edits that
// survive refreshes and pauses, the zones offered, the form's checks, late loads, the status line,
// the pause menu's requests and notices, and pictures in both themes.

#include "account/ui/quiet_hours_panel.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/modal.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/popup_menu.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "support/late_answers.h"
#include "support/run_sync.h"
#include "workspace/domains/notifications.h"
#include "workspace/workspace_server.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <ctime>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Microseconds, as FakeTime takes them. The text has to be a valid time, since the result is used
// without a check.
qint64 usOf(const char *iso) { return parseIso8601(QString::fromLatin1(iso))->us; }

// Changing the variable is not enough: tzset() makes the C library read it again. The setting
// holds for the whole process until the next call, so a test that changes it has to set UTC back.
void setZone(const char *tz)
{
    qputenv("TZ", tz);
    tzset();
}

// Alice on the test workspace, her client, and the panel's services on virtual time.
struct World {
    // Declared first, since the server and the panel's services hold on to this clock. The window
    // is declared last, so its panels are destroyed before the client, the settings and the clock
    // they point to.
    FakeTime time;
    testing::WorkspaceServer server{time};
    platform::PlatformSettings settings;
    QString aliceId;
    std::unique_ptr<RuvoApi> api;
    OverlayWindow window;

    explicit World(const char *now = "2026-03-10T10:00:00Z", bool dark = false)
        : window(ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight()))
    {
        // The clock is set before the account and its session are created, so they belong to the
        // same day as the panel.
        time.setNowUs(usOf(now));
        if (!server.listen())
            qFatal("the test workspace did not listen");
        aliceId = server.workspace().addUser(
            {.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        // The client runs on real timers while the panel runs on virtual time. Tests therefore
        // wait for requests with waitUntil() but move the panel's minute with time.advance().
        api = std::make_unique<RuvoApi>(server.origin(), Timers::system());
        api->setToken(server.workspace().createSession(aliceId));
        api->setMe(User::fromJson(server.workspace().user(aliceId)));
        window.show();
    }
    // The pointers lead into this World, so whatever receives the services must not outlive it.
    Services services() { return {.clock = &time, .timers = &time, .settings = &settings}; }
    // A further call adds another panel below the first, which pictures() uses for the failed
    // load.
    QuietHoursPanel *panel()
    {
        auto *p = new QuietHoursPanel(api.get(), services(), window.field->parentWidget());
        window.field->parentWidget()->layout()->addWidget(p);
        p->show();
        return p;
    }
    testing::NotificationsDomain &prefs() { return server.workspace().get<testing::NotificationsDomain>(); }
    // Changes the stored preferences directly, as another device would. No request of this client
    // is involved, so patches() does not show it.
    void set(const char *changes) { prefs().updateNotificationPreferences(aliceId, json::parseObject(changes)); }
    int gets() { return server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/notification-preferences")); }
    // The bodies in the order the requests arrived, so last() is the newest change the client
    // sent.
    QList<json::Object> patches()
    {
        QList<json::Object> out;
        for (const auto &r : server.requests())
            if (r.method == QLatin1String("PATCH") && r.path == QLatin1String("/api/notification-preferences"))
                out << json::parseObject(r.body);
        return out;
    }
    // Loading and saving both have to be over, as a change may find a load still running.
    bool settled(QuietHoursPanel *p)
    {
        return waitUntil([p] { return !p->isLoading() && !p->isSaving(); });
    }
};

// Runs up to the first wait when called, and goes on by itself after the caller drops the returned
// task. The flag, the context widget and the client are used through pointers, so they have to
// live until done is true.
QCoro::Task<> openMenu(QWidget *context, RuvoApi *api, QuietHoursPreferences current, Services services, bool *done)
{
    QCoro::Task<> menu = showPauseAlertsMenu(context, api, QRect(20, 20, 120, 32), current, services);
    co_await std::move(menu);
    *done = true;
}

} // namespace

class TestQuietHoursPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // In UTC the local times in the texts equal the times given with Z. Otherwise the results
        // would depend on the machine.
        setZone("UTC");
        installRuvoStyle();
    }
    void editsSurviveRefreshesAndPauses();
    void zonesOffered();
    void formChecksSendNothing();
    void lateLoadIsIgnored();
    void statusLine();
    void followsPausesMadeElsewhere();
    void firstLoadFailsThenRetries();
    void pauseMenu_data();
    void pauseMenu();
    void pauseMenuResumeAndFailure();
    void pictures();
};

void TestQuietHoursPanel::editsSurviveRefreshesAndPauses()
{
    World w;
    QuietHoursPanel *p = w.panel();
    QVERIFY(w.settled(p));
    QCOMPARE(p->formStart(), 1320);
    QCOMPARE(p->saveButton()->text(), QStringLiteral("Quiet hours saved"));
    QVERIFY(!p->saveButton()->isEnabled());

    // True selects the start and false the end. 21 * 60 is 1260 minutes, which is 21:00.
    p->setFormMinute(true, 21 * 60);
    w.set(R"({"start_minute": 600})"); // another device changes the schedule meanwhile
    const int before = w.gets();
    // One minute of virtual time makes the open panel load again.
    w.time.advance(Millis(60000));
    QVERIFY(waitUntil([&] { return w.gets() == before + 1; }));
    // The server sees the request before the panel has the answer, so the new value needs a wait
    // of its own.
    QVERIFY(waitUntil([&] { return p->preferences()->startMinute() == 600; }));
    // The loaded preferences now say 600 while the form still says 1260: a refresh updates the one
    // and leaves edits in the other alone.
    QCOMPARE(p->formStart(), 21 * 60);
    QCOMPARE(p->saveButton()->text(), QStringLiteral("Save quiet hours"));

    // A pause while dirty keeps the edits; a schedule save then replaces them with the answer.
    p->pause(30);
    QVERIFY(w.settled(p));
    // The clock started at 10:00 and was moved on by one minute, so 30 minutes end at 10:31. The
    // request carries the pause alone and not the unsaved start time.
    QCOMPARE(w.patches().last(), json::parseObject(R"({"paused_until":"2026-03-10T10:31:00.000Z"})"));
    QVERIFY(p->isDirty());
    QCOMPARE(p->formStart(), 21 * 60);
    QCOMPARE(w.window.bars->text(), QStringLiteral("Notification pause updated"));

    p->saveSchedule();
    QVERIFY(w.settled(p));
    QVERIFY(!p->isDirty());
    QCOMPARE(p->formStart(), 21 * 60);
    // The saved form replaces the 600 that the other device had stored.
    QCOMPARE(w.prefs().notificationPreferences(w.aliceId).at("start_minute").as_int64(), 21 * 60);
    QCOMPARE(w.window.bars->text(), QStringLiteral("Quiet hours saved for your account"));

    // Coming back to the foreground loads at once.
    const int gets = w.gets();
    // The virtual clock is not moved here, so the extra request comes from the return to the
    // foreground and not from the minute refresh.
    w.settings.setLifecycle(platform::LifecycleState::paused);
    w.settings.setLifecycle(platform::LifecycleState::resumed);
    QVERIFY(waitUntil([&] { return w.gets() == gets + 1; }));
}

void TestQuietHoursPanel::zonesOffered()
{
    QCOMPARE(QuietHoursPanel::offeredTimeZones().size(), 33);
    // UTC is one of the offered zones, so it adds no entry.
    QCOMPARE(QuietHoursPanel::zoneEntries(QStringLiteral("UTC")).size(), 33);

    World w;
    w.set(R"({"timezone": "Europe/Lisbon"})");
    QuietHoursPanel *p = w.panel();
    QVERIFY(w.settled(p));
    QCOMPARE(p->zoneBox()->count(), 34);
    // A saved zone outside the offered list is appended behind the 33 fixed entries, at index 33.
    // Without that entry the box could not show the account's current setting.
    QCOMPARE(p->zoneBox()->itemData(33).toString(), QStringLiteral("Europe/Lisbon"));
    QCOMPARE(p->zoneBox()->currentIndex(), 33);

    const int saoPaulo = p->zoneBox()->findData(QStringLiteral("America/Sao_Paulo"));
    // The underscore is replaced in the visible text alone; the item data keeps the real
    // identifier, which is what gets sent.
    QCOMPARE(p->zoneBox()->itemText(saoPaulo), QStringLiteral("America/Sao Paulo"));
    p->zoneBox()->setCurrentIndex(saoPaulo);
    // QComboBox emits activated when a user picks an entry, not when code sets the index, so the
    // test sends the signal itself.
    emit p->zoneBox()->activated(saoPaulo);
    QVERIFY(p->isDirty());
    // The extra entry follows the form's zone.
    QCOMPARE(p->zoneBox()->count(), 33);
    p->saveSchedule();
    QVERIFY(w.settled(p));
    QCOMPARE(json::str(w.patches().last().at("timezone").as_string()), QStringLiteral("America/Sao_Paulo"));
}

void TestQuietHoursPanel::formChecksSendNothing()
{
    World w;
    QuietHoursPanel *p = w.panel();
    QVERIFY(w.settled(p));
    // Quiet hours are switched off in this form, yet the checks below still apply to saving it.
    QVERIFY(!p->formEnabled());
    // The default has seven days chosen, so toggling each of them once leaves none.
    for (int day = 1; day <= 7; ++day)
        p->toggleDay(day);
    p->saveSchedule();
    QCOMPARE(p->notice(), std::optional<QString>(QuietHoursPanel::kNoDay));

    // One day is needed again, or the missing day would still be reported instead of the equal
    // times.
    p->toggleDay(3);
    p->setFormMinute(false, p->formStart());
    p->saveSchedule();
    QCOMPARE(p->notice(), std::optional<QString>(QuietHoursPanel::kSameTimes));
    // Both attempts stopped in the form; the server did not hear of them.
    QVERIFY(w.patches().isEmpty());

    // A refusal of the server shows its sentence and keeps the form.
    p->setFormMinute(false, 7 * 60);
    w.server.script(QStringLiteral("PATCH"), QStringLiteral("/api/notification-preferences"),
                    testing::Reply::error(400, QStringLiteral("Choose a valid timezone.")));
    p->saveSchedule();
    QVERIFY(w.settled(p));
    QCOMPARE(p->notice(), std::optional<QString>(QStringLiteral("Choose a valid timezone.")));
    QVERIFY(p->isDirty());
    QCOMPARE(p->formEnd(), 7 * 60);
}

void TestQuietHoursPanel::lateLoadIsIgnored()
{
    World w;
    QuietHoursPanel *p = w.panel();
    QVERIFY(w.settled(p));
    w.server.script(
        QStringLiteral("GET"), QStringLiteral("/api/notification-preferences"),
        testing::Reply::json(200, json::parse(std::string_view(R"({"timezone": "Asia/Tokyo"})"))).after(400));
    // Starts the load whose answer is held back. That answer names another zone and has no pause,
    // so it would show in both if it were applied.
    p->load();
    // The first load was one request, so two means that this one has reached the server before the
    // pause begins. Otherwise the pause could overtake it and the case would not arise.
    QVERIFY(waitUntil([&] { return w.gets() == 2; }));
    p->pause(60);
    QVERIFY(w.settled(p));
    // The old answer must really have arrived; checking earlier would pass without proving
    // anything.
    QVERIFY(lateAnswersLanded(w.server));
    QCOMPARE(p->formZone(), QStringLiteral("UTC"));
    // The late answer has no pause in it, so applying it would have wiped out the one just set.
    QVERIFY(p->preferences()->pausedUntil().has_value());
}

void TestQuietHoursPanel::statusLine()
{
    World w("2026-03-10T05:00:00Z");
    // Set before the panel exists, so that its first load already finds the pause.
    w.set(R"({"paused_until": "2026-03-10T08:00:00Z"})");
    QuietHoursPanel *p = w.panel();
    QVERIFY(w.settled(p));
    QCOMPARE(p->statusTitle()->text(), QStringLiteral("A little room to switch off"));
    // The pause ends on the current day, 10 March, so the line says today. The next one ends two
    // days later and shows the date.
    QCOMPARE(p->statusLine()->text(), QStringLiteral("Quiet until 08:00 today on this device."));

    w.set(R"({"paused_until": "2026-03-12T06:30:00Z"})");
    p->load();
    // Waits for the new text, because the line keeps its old wording until the answer is in.
    QVERIFY(waitUntil([&] { return p->statusLine()->text().contains(QStringLiteral("Mar")); }));
    QCOMPARE(p->statusLine()->text(), QStringLiteral("Quiet until 06:30 Mar 12, 2026 on this device."));

    w.set(R"({"paused_until": null})");
    p->load();
    QVERIFY(waitUntil([&] { return !p->preferences()->pausedUntil(); }));
    QCOMPARE(p->statusTitle()->text(), QStringLiteral("You’re open to notifications"));
    QCOMPARE(p->statusLine()->text(), QStringLiteral("Your saved schedule and pauses apply across signed-in devices."));
}

// A pause set from the alerts control (or another device) reaches the open panel at once, not
// at its next minute: the card must not say "open" while the footer says "Paused until".
void TestQuietHoursPanel::followsPausesMadeElsewhere()
{
    World w;
    // The connection has to stay open for the change to be announced, so it is kept in a variable
    // to the end of the test.
    SocketPtr account = runSync(w.api->connectAccount());
    QuietHoursPanel *p = w.panel();
    QVERIFY(w.settled(p));
    p->setFormMinute(true, 21 * 60); // unsaved edits still survive the reload
    QCOMPARE(p->statusTitle()->text(), QStringLiteral("You’re open to notifications"));

    // Neither the clock nor load() is used after this, so the panel can learn of the pause through
    // the open connection alone.
    w.set(R"({"paused_until": "2026-03-10T11:00:00Z"})");
    QTRY_COMPARE(p->statusTitle()->text(), QStringLiteral("A little room to switch off"));
    QCOMPARE(p->statusLine()->text(), QStringLiteral("Quiet until 11:00 today on this device."));
    QCOMPARE(p->formStart(), 21 * 60);
}

void TestQuietHoursPanel::firstLoadFailsThenRetries()
{
    World w;
    // Has to be in place before panel() is called, as a new panel loads at once.
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/notification-preferences"),
                    testing::Reply::error(503, QStringLiteral("Down.")));
    QuietHoursPanel *p = w.panel();
    QVERIFY(w.settled(p));
    // Nothing is loaded yet, so there are no preferences at all, not a set of defaults.
    QVERIFY(!p->preferences());
    auto *failed = p->findChild<QLabel *>(QStringLiteral("quiet-load-failed"));
    QVERIFY(failed->isVisible());
    QCOMPARE(failed->text(), QuietHoursPanel::kLoadFailed);
    QPushButton *retry = nullptr;
    for (auto *b : p->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Try again"))
            retry = b;
    QVERIFY(retry && retry->isVisible());
    // The scripted failure is used up by now, so the second attempt gets the real preferences.
    retry->click();
    QVERIFY(waitUntil([&] { return p->preferences().has_value(); }));
    QVERIFY(!p->notice());
    // "Refresh" shows the refresh arrow every refresh shows, not the clock of "Later".
    const QColor ink = RuvoContext::of(p).ruvo().ink;
    // The button's icon is compared pixel by pixel with a freshly painted one, at the same size
    // and in the theme's ink colour.
    const QImage shown = p->findChild<QPushButton *>(QStringLiteral("quiet-refresh"))->icon().pixmap(16, 16).toImage();
    QCOMPARE(shown, paintedIcon(refreshIconPaint(), ink, ink).pixmap(16, 16).toImage());
    // Shows that the comparison above can tell the two icons apart.
    QVERIFY(shown != ruvoGlyphIcon(RuvoGlyph::later, ink).pixmap(16, 16).toImage());
}

void TestQuietHoursPanel::pauseMenu_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("notice");
    // 23:30 plus one hour crosses midnight, so the notice has to say tomorrow even for the short
    // pause.
    QTest::newRow("an hour at 23:30") << QByteArray("UTC") << "2026-03-10T23:30:00Z"
                                      << "hour"
                                      << "2026-03-11T00:30:00.000Z"
                                      << "Alerts paused until 00:30 tomorrow";
    // Shortly after midnight tomorrow still means the next calendar day: 09:00 on the 12th and not
    // 09:00 on the 11th.
    QTest::newRow("tomorrow at 00:30") << QByteArray("UTC") << "2026-03-11T00:30:00Z"
                                       << "tomorrow"
                                       << "2026-03-12T09:00:00.000Z"
                                       << "Alerts paused until 09:00 tomorrow";
    // 21:00 UTC is 22:00 in Berlin. The clocks go forward that night, so 09:00 there is 07:00 UTC;
    // reckoning with the old offset would give 08:00 UTC.
    QTest::newRow("tomorrow across the clock change") << QByteArray("Europe/Berlin") << "2026-03-28T21:00:00Z"
                                                      << "tomorrow"
                                                      << "2026-03-29T07:00:00.000Z"
                                                      << "Alerts paused until 09:00 tomorrow";
    // The next day lies in another month and another year.
    QTest::newRow("new year") << QByteArray("UTC") << "2026-12-31T12:00:00Z"
                              << "tomorrow"
                              << "2027-01-01T09:00:00.000Z"
                              << "Alerts paused until 09:00 tomorrow";
}

void TestQuietHoursPanel::pauseMenu()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, now);
    QFETCH(QString, choice);
    QFETCH(QString, sent);
    QFETCH(QString, notice);
    // Set before the menu is opened, because local midnight and 09:00 are worked out in this zone.
    setZone(zone.constData());
    World w(now.toLatin1().constData());
    bool done = false;
    openMenu(w.window.button, w.api.get(), QuietHoursPreferences{}, w.services(), &done);
    // Found without waiting: openMenu() has run far enough to show the menu by the time it
    // returns.
    auto *menu = w.window.findChild<PopupMenu *>(QStringLiteral("pause-alerts-menu"));
    QVERIFY(menu);
    QStringList labels;
    for (auto *row : menu->findChildren<MenuRow *>())
        labels << row->text();
    QCOMPARE(labels, (QStringList{"Pause for 1 hour", "Pause until tomorrow 09:00", "Quiet hours…"}));
    menu->choose(choice);
    QVERIFY(waitUntil([&] { return done; }));
    // Done ahead of the comparisons, since a failed one leaves the function and the next tests
    // would run in the wrong zone.
    setZone("UTC");
    // Comparing the whole list also shows that one request was sent and that it held nothing but
    // the pause.
    QCOMPARE(w.patches(),
             QList<json::Object>{json::parseObject(QStringLiteral(R"({"paused_until":"%1"})").arg(sent).toUtf8())});
    QCOMPARE(w.window.bars->text(), notice);
}

void TestQuietHoursPanel::pauseMenuResumeAndFailure()
{
    World w("2026-03-10T23:30:00Z");
    // The clock stands at 23:30 on the 10th, so this pause ended hours ago while the next one runs
    // until the following morning.
    QuietHoursPreferences past =
        QuietHoursPreferences::fromJson(json::parseObject(R"({"paused_until":"2026-03-10T20:00:00Z"})"));
    QuietHoursPreferences running =
        QuietHoursPreferences::fromJson(json::parseObject(R"({"paused_until":"2026-03-11T08:00:00Z"})"));

    bool done = false;
    openMenu(w.window.button, w.api.get(), past, w.services(), &done);
    auto *menu = w.window.findChild<PopupMenu *>(QStringLiteral("pause-alerts-menu"));
    QVERIFY(menu);
    QCOMPARE(menu->findChildren<MenuRow *>().size(), 3); // no "Resume alerts" for a pause that ended
    menu->close();
    // The menu must be gone as well as finished, or the next search by object name could find the
    // old one.
    QVERIFY(waitUntil([&] { return done && !w.window.findChild<PopupMenu *>(); }));
    QVERIFY(w.patches().isEmpty());

    done = false;
    openMenu(w.window.button, w.api.get(), running, w.services(), &done);
    menu = w.window.findChild<PopupMenu *>(QStringLiteral("pause-alerts-menu"));
    // With a running pause the entry for resuming takes the third place.
    QCOMPARE(menu->findChildren<MenuRow *>().at(2)->text(), QStringLiteral("Resume alerts"));
    menu->choose(QStringLiteral("resume"));
    QVERIFY(waitUntil([&] { return done && !w.window.findChild<PopupMenu *>(); }));
    // The key is sent with an explicit null, which is what ends the pause.
    QCOMPARE(json::serialize(w.patches().last()), std::string(R"({"paused_until":null})"));
    QCOMPARE(w.window.bars->text(), QStringLiteral("Alerts are back on"));

    done = false;
    w.server.script(QStringLiteral("PATCH"), QStringLiteral("/api/notification-preferences"),
                    testing::Reply::error(500, QStringLiteral("Broken.")));
    openMenu(w.window.button, w.api.get(), running, w.services(), &done);
    w.window.findChild<PopupMenu *>(QStringLiteral("pause-alerts-menu"))->choose(QStringLiteral("hour"));
    QVERIFY(waitUntil([&] { return done && !w.window.findChild<PopupMenu *>(); }));
    // The menu shows its own sentence and not the one from the server's answer, unlike the panel
    // in formChecksSendNothing().
    QCOMPARE(w.window.bars->text(), QStringLiteral("Couldn’t update alerts. Check your connection and try again."));

    // "Quiet hours…" opens the panel in a dialog and sends nothing itself.
    done = false;
    const int patches = w.patches().size();
    openMenu(w.window.button, w.api.get(), running, w.services(), &done);
    w.window.findChild<PopupMenu *>(QStringLiteral("pause-alerts-menu"))->choose(QStringLiteral("quietHours"));
    QVERIFY(waitUntil([&] { return w.window.findChild<QuietHoursPanel *>() != nullptr; }));
    // The menu's task goes on as long as the dialog it opened is there.
    QVERIFY(!done);
    Route::of(w.window.findChild<QuietHoursPanel *>())->close();
    QVERIFY(waitUntil([&] { return done; }));
    QCOMPARE(w.patches().size(), patches);

    // The dialog stands 16 px inside the window: as tall as the panel where the window has room,
    // with its save button in view; in a short window it scrolls to the button.
    for (const int height : {850, 480}) {
        w.window.resize(1200, height);
        // The panel of the previous round has to be deleted first, or the search below would find
        // it instead of the new one.
        QVERIFY(waitUntil([&] { return !w.window.findChild<QuietHoursPanel *>(); }));
        done = false;
        openMenu(w.window.button, w.api.get(), running, w.services(), &done);
        w.window.findChild<PopupMenu *>(QStringLiteral("pause-alerts-menu"))->choose(QStringLiteral("quietHours"));
        QuietHoursPanel *shown = nullptr;
        QVERIFY(waitUntil([&] { return (shown = w.window.findChild<QuietHoursPanel *>()) != nullptr; }));
        QVERIFY(w.settled(shown));
        auto *dialog = qobject_cast<ModalRoute *>(Route::of(shown));
        auto *scroll = w.window.findChild<QScrollArea *>(QStringLiteral("quiet-hours-dialog"));
        QVERIFY(dialog && scroll);
        // The height the panel needs at a width of 560. Where text wraps, the height depends on
        // the width and the size hint would not do.
        const int whole = shown->hasHeightForWidth() ? shown->heightForWidth(560) : shown->sizeHint().height();
        // Guards the short case: if the whole panel fitted into 480, there would be nothing to
        // scroll.
        QVERIFY(whole > 480);
        // The margins of 16 px above and below take 32 from the window, so a window of 480 leaves
        // 448 for the dialog.
        QVERIFY(waitUntil([&] { return dialog->panelRect().height() >= std::min(whole, height - 32); }));
        QVERIFY(w.window.rect().marginsRemoved(QMargins(16, 16, 16, 16)).contains(dialog->panelRect()));
        QWidget *save = shown->saveButton();
        if (height == 850) {
            // A maximum of 0 means that there is nothing to scroll, so the save button is in view
            // without any action.
            QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        } else {
            QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
            scroll->ensureWidgetVisible(save);
        }
        // The button's rectangle in the coordinates of the visible area, so that contains() holds
        // when the button is in view as a whole.
        const QRect inView(save->mapTo(scroll->viewport(), QPoint()), save->size());
        QVERIFY(scroll->viewport()->rect().contains(inView));
        dialog->close();
        // The next round sets the same flag to false again, so the task of this one has to have
        // finished with it.
        QVERIFY(waitUntil([&] { return done; }));
    }
}

void TestQuietHoursPanel::pictures()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("ruvo-pictures/quiet-hours"));
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
        // Five in the morning, so the pause set below ends at 08:00 on the same day.
        World w("2026-03-10T05:00:00Z", dark);
        w.window.resize(640, 1000);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        QuietHoursPanel *p = w.panel();
        QVERIFY(w.settled(p));
        p->grab().save(dir + QStringLiteral("/open") + suffix);
        w.set(R"({"paused_until": "2026-03-10T08:00:00Z", "enabled": true})");
        p->load();
        QVERIFY(waitUntil([&] { return p->preferences()->pausedUntil().has_value(); }));
        // Changed after the load, so the picture shows unsaved edits together with a running
        // pause.
        p->setFormMinute(true, 21 * 60 + 30);
        p->toggleDay(7);
        // Focus is given as if the button had been reached with the Tab key, for a picture with
        // keyboard focus.
        p->saveButton()->setFocus(Qt::TabFocusReason);
        QVERIFY(waitForStillness());
        p->grab().save(dir + QStringLiteral("/quiet-dirty") + suffix);
        // Scripted after the first panel has loaded and before the second is created, so that the
        // second one's first load gets the failure.
        w.server.script(QStringLiteral("GET"), QStringLiteral("/api/notification-preferences"),
                        testing::Reply::error(503, QStringLiteral("Down.")));
        QuietHoursPanel *failed = w.panel();
        // Leaves the failed panel as the one in view, so the two do not share the height of the
        // window.
        p->hide();
        QVERIFY(w.settled(failed));
        failed->grab().save(dir + QStringLiteral("/first-load-failed") + suffix);
    }
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestQuietHoursPanel)
#include "tst_quiet_hours_panel.moc"

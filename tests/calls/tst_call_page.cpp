// The call page over the stand-in room: its status through connecting, alone, with others and
// reconnecting; the body's breakpoints; video choice; tiles that repaint only for their own
// person; back and return keeping the call time; the error view; the share picker closed after
// the page was covered; settings without a host; back refused while the platform holds the
// screen. Also the tray, the phone layout and the call bars over the same world.
#include "call_page_world.h"
#include "calls/call_live.h"
#include "calls/ui/call_bars.h"
#include "calls/ui/call_phone_view.h"
#include "calls/ui/call_tray.h"
#include "calls/ui/desktop_share_picker.h"
#include "kit/ui/snack_bar.h"
#include "platform/ui/media_video_view.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include "kit/theme/ui/ruvo_style.h"

#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>
#include "support/animations.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using platform::RoomConnectionState;
using platform::StandInMediaRooms;
using platform::StandInStep;
using platform::TrackPublication;
using platform::TrackSource;
using Op = StandInMediaRooms::Op;

namespace {

// Waits for a share choice and stores it for the test to read. The two optionals hold different
// facts: an empty outer one means the task has not finished, while a filled outer one around
// nullopt means it finished without a choice. The task is moved into the coroutine and the result
// is held by shared_ptr, so both stay valid while the test goes on without waiting.
QCoro::Task<> collect(std::shared_ptr<std::optional<std::optional<QString>>> out,
                      QCoro::Task<std::optional<QString>> task)
{
    std::optional<QString> value = co_await std::move(task);
    *out = value;
}

// Builds one published track for a fake participant. An empty track name gives a publication with
// a null track: the person is announced as sharing, but there is nothing to play.
TrackPublication publication(TrackSource source, const QString &track, bool muted = false)
{
    return TrackPublication{source, true, muted, track.isEmpty() ? nullptr : StandInMediaRooms::remoteTrack(track)};
}

RuvoThemePtr phoneTheme() { return ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet()); }

} // namespace

// Each test builds its own PageWorld, so the clock, the scripted room steps and the window start
// fresh. The usual order is to script a step, do the thing that uses it, settle, and then check; a
// step scripted after the action comes too late for it. Pictures saved along the way are not
// compared with anything, so only the checks can fail a test.
class TestCallPage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot once before the other tests, so the style is in place before the
    // first page is built and measured.
    void initTestCase() { installRuvoStyle(); }

    void statusFollowsTheRoom()
    {
        PageWorld w;
        // Must come before push(), which starts the join. The held step keeps the room in
        // connecting until releaseHeld(), so the checks below don't race with it.
        w.rooms.script(Op::connect, StandInStep::hold());
        CallPage *page = w.push();
        QCOMPARE(page->statusText(), "Connecting…");
        QVERIFY(page->findChild<QWidget *>("call-connecting")->isVisible());
        // Before the room connects only Leave acts.
        QVERIFY(!page->tray()->control("call-mic")->isEnabled());
        QVERIFY(page->tray()->control("call-leave")->isEnabled());
        page->grab().save(shotPath("page-connecting.png"));

        w.rooms.releaseHeld();
        w.settle();
        // The count includes the user: no remote people gives 1, and the two added below give 3.
        QCOMPARE(page->statusText(), "1 person together");
        QCOMPARE(page->grid()->tiles().size(), 1);
        QCOMPARE(page->grid()->tiles().first()->plateName(), "You · You");
        page->grab().save(shotPath("page-alone.png"));

        w.room()->setRemoteParticipants({person("ann", "Ann"), person("bob", "Bob", false)});
        w.settle();
        QCOMPARE(page->statusText(), "3 people together");
        QCOMPARE(page->grid()->tiles().size(), 3);
        // The expected value is worked out from the grid's real width, so this checks that the
        // grid lays out by its own width and three tiles, whatever size the window has.
        QCOMPARE(page->grid()->columns(), CallTileGrid::columnsFor(page->grid()->width(), 3));

        w.room()->setConnectionState(RoomConnectionState::reconnecting);
        w.settle();
        QCOMPARE(page->statusText(), "Reconnecting…");
        // The tiles stay while the connection is being restored; only the status line changes.
        QCOMPARE(page->grid()->tiles().size(), 3);
    }

    void tallBodyShowsStripAndWaitingLine()
    {
        PageWorld w;
        CallPage *page = w.push();
        QCOMPARE(page->statusText(), "1 person together");
        // Everything on the page that is not body. Adding it to a wanted body height gives the
        // page height to ask for: with 180 px of it, a 419 px body needs a 599 px page. This holds
        // only while that part keeps its height, which the bodyHeight() checks after each resize
        // confirm.
        const int chrome = page->height() - page->bodyHeight();
        w.setPageSize(page->width(), 419 + chrome);
        w.settle();
        QCOMPARE(page->bodyHeight(), 419);
        QVERIFY(!page->showsCameraStrip());
        QVERIFY(!page->showsWaitingLine());
        // One pixel more than before, so the pair pins the breakpoint: at 419 neither the strip
        // nor the waiting line shows, at 420 both do.
        w.setPageSize(page->width(), 420 + chrome);
        w.settle();
        QCOMPARE(page->bodyHeight(), 420);
        QVERIFY(page->showsCameraStrip());
        QVERIFY(page->showsWaitingLine());
        QVERIFY(page->findChild<QLabel *>("call-waiting")->isVisible());
    }

    void videoChoice_data()
    {
        QTest::addColumn<QList<TrackPublication>>("publications");
        QTest::addColumn<QString>("track");
        // The camera comes first in this list and the screen still wins, so the choice goes by
        // source and not by order.
        QTest::newRow("screen over camera") << QList<TrackPublication>{publication(TrackSource::camera, "cam"),
                                                                       publication(TrackSource::screenShare, "scr")}
                                            << "scr";
        // A muted camera counts as no video. The chosen track is null, which the test compares as
        // an empty name.
        QTest::newRow("muted camera: avatar")
            << QList<TrackPublication>{publication(TrackSource::camera, "cam", true)} << "";
        // The screen is listed first and preferred, but it has no track yet, so the choice falls
        // through to the camera and the tile is not left empty.
        QTest::newRow("screen without a track: camera")
            << QList<TrackPublication>{publication(TrackSource::screenShare, ""),
                                       publication(TrackSource::camera, "cam")}
            << "cam";
    }
    void videoChoice()
    {
        QFETCH(QList<TrackPublication>, publications);
        QFETCH(QString, track);
        const platform::VideoTrackPtr chosen = CallPage::videoFor(publications);
        // A null track becomes a null QString, which Qt treats as equal to the empty string in the
        // data row.
        QCOMPARE(chosen ? chosen->id() : QString(), track);
    }

    // One participant starts speaking: only that tile changes; sharing shows the shared screen.
    void tileRepaintsOnlyForItsPerson()
    {
        PageWorld w;
        CallPage *page = w.push();
        w.room()->setRemoteParticipants({person("ann", "Ann"), person("bob", "Bob")});
        // Until the layout has settled (scroll bars included).
        for (int i = 0; i < 3; ++i)
            w.settle();
        CallParticipantTile *ann = page->grid()->tileOf("ann");
        CallParticipantTile *bob = page->grid()->tileOf("bob");
        // Taken only after the layout has settled, because a late resize would also count as a
        // change and spoil the comparison for Bob.
        const int annBefore = ann->changeCount(), bobBefore = bob->changeCount();
        // Built afresh with the same id, so the update reaches the existing tile for "ann" and
        // does not add a fourth one.
        auto speaking = person("ann", "Ann");
        speaking.speaking = true;
        speaking.screenShareOn = true;
        speaking.videoPublications = {publication(TrackSource::camera, "cam-ann"),
                                      publication(TrackSource::screenShare, "scr-ann")};
        w.room()->updateRemoteParticipant(speaking);
        w.settle();
        // Ann's count need only grow, since one update may cause several changes; Bob's must stay
        // exactly the same.
        QVERIFY(ann->changeCount() > annBefore);
        QCOMPARE(bob->changeCount(), bobBefore);
        QVERIFY(ann->showsVideo());
        // Ann publishes both a camera and a screen, so the caption also shows that the tile uses
        // the same preference as videoFor().
        QCOMPARE(ann->findChild<platform::MediaVideoView *>()->caption(), "Video scr-ann");
        page->grab().save(shotPath("page-three.png"));
    }

    void backAndReturnKeepTheCallTime()
    {
        PageWorld w;
        CallPage *page = w.push();
        w.room()->setRemoteParticipants({person("ann", "Ann")});
        w.settle();
        // The start of the call as kept for the session, not for the page. It is compared again
        // after the page has been closed and pushed anew.
        const std::optional<Timestamp> since = callLiveSince(w.session.get());
        QVERIFY(since);
        // A minute passes so that a start time taken again on return would differ from the first
        // one; without it the two could be equal by chance.
        w.time.advance(Millis{60'000});
        auto *back = page->findChild<CallIconButton *>("call-back");
        back->click();
        w.settle();
        QVERIFY(!w.page);
        // Only the bottom route is left, so the page was really removed and not just covered.
        QCOMPARE(w.window.nav->depth(), 1);
        w.push();
        QCOMPARE(callLiveSince(w.session.get()), since);
        // filter() matches substrings, so the trailing space is part of the search. One entry
        // after two pushes means the second page took up the running session and did not join
        // again.
        QCOMPARE(w.rooms.log().filter("connect ").size(), 1);
    }

    void errorLeavesOnlyTheWayBack()
    {
        // The address is a single blank, so the join fails with no step scripted, and the error is
        // already there when push() returns.
        PageWorld w(groupChannel(), {1200, 800}, fallbackTheme(), {{"url", " "}, {"token", "t"}});
        w.removeOnEnd = false; // a failed join keeps the page
        CallPage *page = w.push();
        QVERIFY(w.session->error());
        QCOMPARE(page->statusText(), "Call unavailable");
        QVERIFY(!page->tray()->isVisible());
        QVERIFY(page->findChild<QWidget *>("call-error")->isVisible());
        // The whole text shows, its support code included.
        w.settle();
        auto *text = page->findChild<QLabel *>("call-error-text");
        QCOMPARE(text->text(), *w.session->error());
        // Compares the label's height with what its wrapped text needs at the present width; a
        // smaller height would mean that the last lines are cut off.
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        page->grab().save(shotPath("page-error.png"));
        page->findChild<QPushButton *>("call-error-back")->click();
        w.settle();
        QVERIFY(!w.page);
    }

    // A join that fails while the page shows: the error view is announced once, "Let’s get you
    // back." and then the error, however often the page follows the session afterwards.
    void theErrorViewIsAnnounced()
    {
        PageWorld w;
        w.removeOnEnd = false;
        // Fails after 1000 ms on the world's clock, not at once, so the page is first shown
        // without an error and then has to switch to the error view.
        w.rooms.script(Op::connect,
                       StandInStep::failing(platform::ConnectError(QStringLiteral("forbidden"),
                                                                   platform::ConnectError::Reason::other, 403),
                                            Millis(1000)));
        CallPage *page = w.push();
        auto *announcer = page->findChild<CallErrorAnnouncer *>();
        QVERIFY(announcer);
        // Connected before the clock moves; an announcement made earlier would be missing from the
        // count.
        QSignalSpy told(announcer, &CallErrorAnnouncer::announced);
        QVERIFY(!page->findChild<QWidget *>("call-error")->isVisible());
        w.time.advance(Millis(1000));
        w.settle();
        QVERIFY(w.session->error());
        // Retried because the announcement may arrive in a later turn of the event loop than the
        // error itself.
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told[0][0].toStringList(), (QStringList{QStringLiteral("Let’s get you back."), *w.session->error()}));
        // A resize makes the page lay itself out again with the error still present. The count
        // must stay at 1, so the announcement belongs to the error appearing and not to each
        // update.
        w.setPageSize(900, 700);
        QCOMPARE(told.size(), 1);
    }

    void pickerClosedAfterTheRouteWasCoveredAnswersNothing()
    {
        PageWorld w;
        w.sources.push({{{"screen:0", "Main", platform::CaptureSource::Kind::screen}}});
        CallPage *page = w.push();
        auto out = std::make_shared<std::optional<std::optional<QString>>>();
        // The returned task is dropped on purpose: the coroutine runs on by itself and reports
        // through out, leaving the test free to work the picker.
        collect(out, page->selectDesktopSource());
        w.settle();
        Route *picker = w.window.nav->top();
        QVERIFY(picker->findChild<DesktopSharePicker *>());
        // An empty route on top of the picker, so the picker is no longer the top one when it
        // closes.
        w.window.nav->push([](QWidget *parent) { return new QWidget(parent); });
        // Closes with a real source id, so the nullopt checked below can only come from the route
        // having been covered, not from an empty choice.
        picker->close(std::any(QStringLiteral("screen:0")));
        w.settle();
        // Checked before the value is read: it proves that the waiting coroutine ended and did not
        // hang, and reading an empty optional would be undefined.
        QVERIFY(out->has_value());
        QCOMPARE(**out, std::nullopt);
    }

    // Share pressed from the keyboard: the control is off while it is busy and the picker takes
    // the focus, and once the screen is shared the focus is back on Share, not on the page's
    // first control.
    void shareByKeyboardKeepsItsPlace()
    {
        PageWorld w(groupChannel(), {1200, 800}, ruvoTheme(RuvoTokens::clearDeskLight()));
        w.sources.push({{{"screen:0", "Main", platform::CaptureSource::Kind::screen}}});
        CallPage *page = w.push();
        // Keyboard focus goes only to widgets in the active window, so the focus checks mean
        // nothing before this.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        CallTrayControl *share = nullptr;
        // The assignment sits inside the retried condition, so the control is looked up again on
        // each try, and the test on the pointer comes before isEnabled() so that a missing control
        // is not dereferenced.
        QTRY_VERIFY((share = page->tray()->control("call-share")) && share->isEnabled());
        share->setFocus(Qt::TabFocusReason);
        QTest::keyClick(share, Qt::Key_Space);
        DesktopSharePicker *picker = nullptr;
        QTRY_VERIFY((picker = w.window.findChild<DesktopSharePicker *>()) && picker->isVisible());
        QAbstractButton *row = nullptr;
        QTRY_VERIFY((row = picker->findChild<QAbstractButton *>("share-source-screen:0")) && row->isVisible());
        row->click();
        w.settle();
        picker->findChild<QPushButton *>("confirm-screen-share")->click();
        QTRY_VERIFY(w.session->shareOn());
        w.settle();
        // Looks the control up again by name and does not rely on the earlier pointer. Retried
        // because sharing may be on before the focus has come back.
        QTRY_COMPARE(QApplication::focusWidget(), page->tray()->control("call-share"));
    }

    // Mute pressed from the keyboard while the microphone takes its time: the busy control is off,
    // but the focus waits in the tray, where a second Space does nothing (it fell to Back to
    // chat, which a second press ran), and comes back to Mute once it is free.
    void aBusyControlKeepsTheFocusNearby()
    {
        PageWorld w(groupChannel(), {1200, 800}, ruvoTheme(RuvoTokens::clearDeskLight()));
        CallPage *page = w.push();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        CallTrayControl *mic = nullptr;
        QTRY_VERIFY((mic = page->tray()->control("call-mic")) && mic->isEnabled());
        // Scripted only once the microphone control is enabled, so the held step applies to the
        // key press below and not to the microphone work of the join.
        w.rooms.script(Op::microphone, StandInStep::hold());
        mic->setFocus(Qt::TabFocusReason);
        QTest::keyClick(mic, Qt::Key_Space);
        w.settle();
        QVERIFY(w.session->micBusy());
        QVERIFY(!mic->isEnabled());
        // Qt moves the focus away from a widget that gets disabled. It has to land on the tray
        // itself, which keeps it near Mute and off the other buttons.
        QCOMPARE(QApplication::focusWidget(), page->tray());
        // Sent to whichever widget has the focus, as a real key press would be, so it would
        // trigger any button that had wrongly received it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        w.settle();
        QVERIFY(w.pageRoute && w.pageRoute->isActive() && page->isVisible());
        w.rooms.releaseHeld();
        QTRY_VERIFY(!w.session->micBusy());
        w.settle();
        QCOMPARE(QApplication::focusWidget(), mic);
        // One toggle took effect. Had the second Space been queued as another toggle, the
        // microphone would be on again.
        QVERIFY(!w.session->micOn());

        // The phone's round buttons alike.
        PageWorld phone(directChannel("bob", "Bob"), {400, 800},
                        ruvoTheme(RuvoTokens::clearDeskDark(), RuvoType::phoneSet()));
        CallPage *phonePage = phone.push();
        QVERIFY(QTest::qWaitForWindowActive(&phone.window));
        PhoneCallButton *phoneMic = phonePage->phoneView()->buttons().first();
        QTRY_VERIFY(phoneMic->isEnabled());
        phone.rooms.script(Op::microphone, StandInStep::hold());
        phoneMic->setFocus(Qt::TabFocusReason);
        QTest::keyClick(phoneMic, Qt::Key_Space);
        phone.settle();
        QVERIFY(phone.session->micBusy());
        // The cast gives null both for a widget that is no button and for no focus at all, so this
        // asks only that a second Space has no button to press.
        QVERIFY(!qobject_cast<QAbstractButton *>(QApplication::focusWidget()));
        phone.rooms.releaseHeld();
        QTRY_VERIFY(!phone.session->micBusy());
        phone.settle();
        QCOMPARE(QApplication::focusWidget(), phoneMic);
    }

    void settingsWithoutAHost()
    {
        PageWorld w;
        CallPage *page = w.push();
        // An action is offered only when the problem is marked as one that settings can solve and
        // its step has a settings page. The two checks below vary one condition each: the same
        // step with the mark off, then screen sharing with the mark on.
        QVERIFY(page->settingsAction(CallProblem{CallStep::microphone, "MIC-DENIED", "No microphone.", true}));
        QVERIFY(!page->settingsAction(CallProblem{CallStep::microphone, "MIC-STOP", "Could not stop.", false}));
        QVERIFY(!page->settingsAction(CallProblem{CallStep::screenShare, "SHARE", "No share.", true}));
        // The returned action is called at once. With no host to open the settings, it falls back
        // to telling the user the path in the snack bar.
        page->settingsAction(CallProblem{CallStep::microphone, "MIC-DENIED", "No microphone.", true})();
        w.settle();
        QCOMPARE(w.window.bars->text(), "Open Windows Settings → Privacy & security → microphone.");
    }

    // Escape is refused while the platform holds the screen and runs the way back once, however
    // often it is asked for meanwhile.
    void heldScreenRefusesBackAndBackRunsOnce()
    {
        PageWorld w;
        // Set before push(), so the platform already holds the screen when the page appears.
        w.audio.holds = true;
        CallPage *page = w.push();
        w.settle();
        QVERIFY(w.session->audio().holdsScreen());
        QVERIFY(!w.pageRoute->canPop());
        // The route refuses to pop, but the key still starts the page's own way back, which must
        // first get the platform to let go of the screen. Until then goingBack() is true and the
        // page stays.
        QTest::keyClick(page, Qt::Key_Escape);
        w.settle();
        QVERIFY(page->goingBack());
        QVERIFY(w.page);
        // A second request while the first is still running. It must not ask the platform again,
        // which the single leave below shows.
        detach(page->back());
        w.settle();
        QCOMPARE(w.audio.leaves, 1);
        w.time.advance(Millis{100});
        w.settle();
        QVERIFY(!w.page);
        QCOMPARE(w.window.nav->depth(), 1);
        // Going back leaves the call running: the page is gone but the session has not ended.
        QCOMPARE(w.ended, 0);
    }

    // ---- tray ----

    void trayCellsLabelsAndBusyMicrophone()
    {
        PageWorld w;
        CallPage *page = w.push();
        CallTray *tray = page->tray();
        QCOMPARE(tray->controls().size(), 4);
        QCOMPARE(tray->cell(), 76);
        QVERIFY(tray->showsLabels());
        page->grab().save(shotPath("tray-labels.png"));

        // Holds the microphone step only. The camera is then switched on while the microphone is
        // still busy, which shows that one busy control does not block the others.
        w.rooms.script(Op::microphone, StandInStep::hold());
        tray->control("call-mic")->click();
        w.settle();
        QVERIFY(w.session->micBusy());
        QVERIFY(tray->control("call-mic")->item().busy);
        QVERIFY(!tray->control("call-mic")->isEnabled());
        QVERIFY(tray->control("call-camera")->isEnabled());
        tray->control("call-camera")->click();
        w.settle();
        QVERIFY(w.session->camOn());

        // The second number is the height: the width stays the same, and the tray drops its labels
        // because the page is 499 px high.
        w.setPageSize(page->width(), 499);
        w.settle();
        QVERIFY(!tray->showsLabels());
        tray->grab().save(shotPath("tray-compact.png"));
        // Lets the held microphone step finish before the world is torn down.
        w.rooms.releaseHeld();
    }

    void routeSheetNamesTheHeadsetAndChangesNothingUnasked()
    {
        PageWorld w;
        CallAudioDevices devices;
        devices.routes = {CallAudioRoute::earpiece, CallAudioRoute::speaker, CallAudioRoute::bluetooth,
                          CallAudioRoute::wired};
        devices.bluetoothName = QStringLiteral("Trail Buds");
        devices.earpieceWithHeadset = true;
        w.audio.devices = devices;
        CallPage *page = w.push();
        // One more than the four in the plain tray test: with several routes to choose from, the
        // tray adds the audio route control.
        QCOMPARE(page->tray()->controls().size(), 5);
        // The baseline for both cases below. Joining may already have selected a route, so the
        // test compares with this count and not with zero.
        const int selectsBefore = int(w.audio.selected.size());
        const std::optional<CallAudioRoute> current = w.session->audio().route();

        page->tray()->control("call-audio-route")->click();
        w.settle();
        QCOMPARE(page->audioSheetsOpen(), 1);
        Route *sheet = w.window.nav->top();
        auto *bluetooth = sheet->findChild<QAbstractButton *>("call-audio-bluetooth");
        QVERIFY(bluetooth);
        // The row shows the device's own name, so the user can tell which headset is meant.
        QCOMPARE(bluetooth->text(), "Trail Buds");
        QVERIFY(sheet->findChild<QAbstractButton *>("call-audio-earpiece"));
        sheet->grab().save(shotPath("route-sheet.png"));
        // The current route again: nothing changes.
        sheet->findChild<QAbstractButton *>("call-audio-" + callRouteName(*current))->click();
        w.settle();
        QCOMPARE(w.audio.selected.size(), selectsBefore);
        QCOMPARE(page->audioSheetsOpen(), 0);
        // Dismissed: nothing either.
        page->tray()->control("call-audio-route")->click();
        w.settle();
        // Closes the sheet the way a back request would, without an answer, which must not be
        // taken as a choice.
        w.window.nav->maybePop();
        w.settle();
        QCOMPARE(w.audio.selected.size(), selectsBefore);
        QCOMPARE(w.session->audio().route(), current);
    }

    // The dark desk: three people with one sharing and speaking, then a failed microphone with its
    // warning; the phone hero. Only pictures to look at, and the warning's presence.
    void darkShots()
    {
        const RuvoThemePtr dark = ruvoTheme(RuvoTokens::clearDeskDark());
        PageWorld w(groupChannel(), {1200, 800}, dark);
        CallPage *page = w.push();
        auto ann = person("ann", "Ann");
        ann.speaking = true;
        ann.screenShareOn = true;
        ann.videoPublications = {publication(TrackSource::screenShare, "scr-ann")};
        w.room()->setRemoteParticipants({ann, person("bob", "Bob", false)});
        for (int i = 0; i < 3; ++i)
            w.settle();
        page->grab().save(shotPath("dark-page-three.png"));

        // Makes the toggle below fail. The failure ends up in the session's problem(), and the
        // page answers with a warning over a call that goes on, unlike a failed join, which
        // replaces the page with the error view.
        w.rooms.scriptNext(Op::microphone, StandInStep::failing(StateError(QStringLiteral("Device in use"))));
        detach(w.session->toggleMic());
        w.settle();
        QVERIFY(w.session->problem());
        QVERIFY(page->findChild<QWidget *>("call-media-warning")->isVisible());
        page->grab().save(shotPath("dark-page-warning.png"));

        PageWorld phone(directChannel("bob", "Bob Marsh"), {400, 800},
                        ruvoTheme(RuvoTokens::clearDeskDark(), RuvoType::phoneSet()));
        CallPage *phonePage = phone.push();
        auto bob = person("bob", "Bob");
        bob.speaking = true;
        phone.room()->setRemoteParticipants({bob});
        phone.settle();
        phonePage->grab().save(shotPath("dark-phone-hero.png"));
    }

    // ---- phone layout ----

    void phoneHeroFollowsTheCameraAndTheHeight()
    {
        PageWorld w(directChannel("bob", "Bob Marsh"), {400, 800}, phoneTheme());
        CallPage *page = w.push();
        w.room()->setRemoteParticipants({person("bob", "Bob")});
        w.settle();
        CallPhoneView *phone = page->phoneView();
        QVERIFY(phone && phone->isVisible());
        QVERIFY(phone->hero());
        QVERIFY(!phone->toolbarTitleShown());
        QCOMPARE(phone->heroTitle(), "Bob Marsh");
        page->grab().save(shotPath("phone-hero.png"));

        // Any camera picture ends the hero view: with the user's camera on, the user and Bob get a
        // tile each, so two. Switching it off again brings the hero back.
        detach(w.session->toggleCam());
        w.settle();
        QVERIFY(!phone->hero());
        QCOMPARE(phone->tiles()->tiles().size(), 2);
        page->grab().save(shotPath("phone-tiles.png"));
        detach(w.session->toggleCam());
        w.settle();
        QVERIFY(phone->hero());

        // 519 and 520 px pin the breakpoint. Below it the view is compact and the name moves into
        // the toolbar, so the hero title is empty; from 520 on the toolbar title is hidden again,
        // and the name is never shown twice.
        w.setPageSize(400, 519);
        w.settle();
        QVERIFY(phone->compact());
        QVERIFY(phone->toolbarTitleShown());
        QCOMPARE(phone->heroTitle(), QString());
        w.setPageSize(400, 520);
        w.settle();
        QVERIFY(!phone->compact());
        QVERIFY(!phone->toolbarTitleShown());
    }

    // Reached by keyboard, each round control shows its ring all round, the top too: a ring drawn
    // outside the circle lay outside the control and was cut off.
    void phoneControlsShowTheirRingWhole()
    {
        PageWorld w(directChannel("bob", "Bob"), {400, 800},
                    ruvoTheme(RuvoTokens::clearDeskDark(), RuvoType::phoneSet()));
        CallPage *page = w.push();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // Qt sets this on a window when the user moves the focus by keyboard, and styles use it to
        // decide whether to draw a focus ring. The test sets the focus from code, so it sets the
        // attribute itself.
        w.window.setAttribute(Qt::WA_KeyboardFocusChange);
        QList<QAbstractButton *> controls;
        for (PhoneCallButton *b : page->phoneView()->buttons())
            controls << b;
        controls << page->phoneView()->hangUp();
        for (QAbstractButton *control : controls) {
            QTRY_VERIFY(control->isEnabled());
            // The first picture must be without a ring. A control that already had the focus would
            // give two equal pictures and fail.
            control->clearFocus();
            const QImage plain = control->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            QVERIFY(control->hasFocus());
            const QImage ringed = control->grab().toImage();
            // The circle's top edge, 2 px in, where the ring must show.
            const int x = plain.width() / 2;
            // Names the control in the failure message, as the loop runs the same check on each of
            // them.
            QVERIFY2(plain.pixelColor(x, 2) != ringed.pixelColor(x, 2), qPrintable(control->objectName()));
        }
    }

    void phoneCallTime()
    {
        PageWorld w(groupChannel(), {400, 800}, phoneTheme());
        // 36,000 seconds after midnight is 10 hours. The LL suffix matters: the product is
        // 36,000,000,000 microseconds, which does not fit in 32 bits.
        w.time.setNowUs(36'000LL * 1'000'000); // 10:00:00 UTC
        CallPage *page = w.push();
        w.room()->setRemoteParticipants({person("a", "A"), person("b", "B"), person("c", "C")});
        w.settle();
        // 5 × 60 × 1000 is 300,000 ms, shown as 05:00. The four people are the three remote ones
        // and the user.
        w.time.advance(Millis{5 * 60 * 1000});
        w.settle();
        auto *elapsed = page->phoneView()->findChild<CallElapsedText *>("call-status");
        QVERIFY(elapsed);
        QCOMPARE(elapsed->text(), "4 people · 05:00");
        // The accessible name says what the number is, since a screen reader user would otherwise
        // hear a bare "05:00".
        QCOMPARE(elapsed->accessibleName(), "4 people, call time 05:00");
    }

    void phoneControlsBeforeTheRoomAndWhileLeaving()
    {
        PageWorld w(directChannel("bob", "Bob"), {400, 800}, phoneTheme());
        w.rooms.script(Op::connect, StandInStep::hold());
        CallPage *page = w.push();
        PhoneCallButton *mic = page->phoneView()->buttons().first();
        // Before the room connects the button already shows the state it will have, microphone on
        // with Mute on offer, so it doesn't change its face when it becomes usable.
        QCOMPARE(mic->spec().tooltip, "Mute");
        QCOMPARE(mic->spec().icon, CallIcon::mic);
        QVERIFY(!mic->isEnabled());
        QCOMPARE(page->phoneView()->statusText(), "Connecting…");
        w.rooms.releaseHeld();
        w.settle();
        QCOMPARE(page->phoneView()->statusText(), "Waiting for Bob…");

        // Keeps the page after the call ends; together with the held disconnect this leaves the
        // hang-up button on show in its busy state.
        w.removeOnEnd = false;
        w.rooms.script(Op::disconnect, StandInStep::hold());
        page->phoneView()->hangUp()->click();
        w.settle();
        QVERIFY(w.session->leaving());
        QVERIFY(!page->phoneView()->hangUp()->isEnabled());
        QVERIFY(page->phoneView()->hangUp()->busy());
        QCOMPARE(page->phoneView()->hangUp()->fill(), QColor(0xD9, 0x30, 0x25));
        const QImage shot = page->phoneView()->hangUp()->grab().toImage();
        // The painted picture is checked as well as fill(), because a disabled button could still
        // be drawn faded. The point lies 4 px below the top in the middle column, inside the
        // circle and clear of its centre. 0xD9, 0x30, 0x25 is 217, 48, 37.
        QCOMPARE(shot.pixelColor(shot.width() / 2, 4).rgb(), QColor(0xD9, 0x30, 0x25).rgb());
        w.rooms.releaseHeld();
        w.settle();
    }

    // ---- bars ----

    void barsFollowTheActiveCall()
    {
        PageWorld w;
        // The accessory and the banner both watch this one notifier, so a single set() drives
        // both. It is declared before them and so destroyed after them.
        ActiveCallNotifier active;
        // Counts requests to open the page from either bar; it must still be 0 at the end, as
        // hanging up is not opening.
        int opened = 0;
        CallAccessory accessory(&active, [&] { ++opened; });
        CallWorkspaceBanner banner(
            &active, [&] { ++opened; }, new QWidget);
        // With no call the accessory takes no room at all, so it can stay in a layout for good.
        QCOMPARE(accessory.sizeHint(), QSize(0, 0));
        QVERIFY(!banner.scope()->active());
        QVERIFY(!CallMediaScope::isActive(banner.child()));

        w.rooms.script(Op::connect, StandInStep::hold());
        // The session is started directly, with no page pushed, so the bars must get everything
        // from the session and the notifier.
        detach(w.session->start());
        active.set(w.session);
        w.settle();
        QVERIFY(accessory.bar());
        QCOMPARE(accessory.bar()->title(), "Connecting… · #general");
        QVERIFY(!accessory.bar()->muteButton()->isEnabled());
        QVERIFY(CallMediaScope::isActive(banner.child()));
        w.rooms.releaseHeld();
        w.settle();
        QCOMPARE(accessory.bar()->title(), "In call · #general");
        QVERIFY(accessory.bar()->muteButton()->isEnabled());
        accessory.bar()->resize(240, accessory.bar()->sizeHint().height());
        accessory.bar()->grab().save(shotPath("bar-accessory.png"));
        banner.host()->bar()->resize(600, banner.host()->bar()->sizeHint().height());
        banner.host()->bar()->grab().save(shotPath("bar-banner.png"));

        // Hang-up without a page: the call ends and nothing opens; a second press does nothing.
        w.rooms.script(Op::disconnect, StandInStep::hold());
        accessory.bar()->leaveButton()->click();
        w.settle();
        QVERIFY(w.session->leaving());
        // Both bars go as soon as leaving starts, while the disconnect is still held, and do not
        // wait for the room to answer.
        QCOMPARE(accessory.sizeHint(), QSize(0, 0));
        QVERIFY(!banner.scope()->active());
        w.rooms.releaseHeld();
        w.settle();
        QCOMPARE(w.ended, 1);
        QCOMPARE(opened, 0);
        QCOMPARE(w.rooms.log().filter("disconnect").size(), 1);
    }

    // A change of theme moves the bar's frame to its new colour over 200 ms, not at once.
    void theBarsFrameColourMovesOver200Ms()
    {
        PageWorld w;
        // With reduced motion on, the colour could change without an animation, and there would be
        // nothing to measure.
        w.window.settings.setReducedMotion(false);
        ActiveCallNotifier active;
        // Given a parent in the window, which owns and deletes it; this also lets the bar be
        // visible and receive the window's theme change.
        auto *accessory = new CallAccessory(&active, {}, w.window.nav->top());
        detach(w.session->start());
        active.set(w.session);
        w.settle();
        CallBar *bar = accessory->bar();
        QVERIFY(bar && bar->isVisible());
        // The bar is drawn with the desk variant of the theme, so the expected colour is taken
        // through the same conversion and not from the plain theme.
        const QColor light = RuvoDeskScope::deskTheme(fallbackTheme())->tokens.raised;
        QCOMPARE(bar->frameColour(), light);

        const RuvoThemePtr darkTheme = ruvoTheme(RuvoTokens::clearDeskDark());
        const QColor dark = RuvoDeskScope::deskTheme(darkTheme)->tokens.raised;
        QVERIFY(dark != light);
        w.window.setFixed(darkTheme);
        // No events are processed between the switch and this line, so the frame must still have
        // the old colour; a jump straight to dark would fail here.
        QCOMPARE(bar->frameColour(), light);
        QVariantAnimation *moving = animationUnderWay(bar);
        QVERIFY(moving);
        QCOMPARE(moving->duration(), 200);
        QTRY_COMPARE(bar->frameColour(), dark);
    }

    void forRouteWrapsOnlyInsideABanner()
    {
        ActiveCallNotifier active;
        auto *page = new QWidget;
        // Without a banner above it the page comes back unchanged, so callers can pass every route
        // through forRoute() without checking first.
        QCOMPARE(CallWorkspaceBanner::forRoute(page, page), page);
        CallWorkspaceBanner banner(&active, {}, new QWidget);
        auto *inner = new QWidget;
        // The first argument is a widget inside a banner, and that is what decides: a new banner
        // is made around inner, so the pushed route carries the bar too.
        QWidget *wrapped = CallWorkspaceBanner::forRoute(banner.child(), inner);
        QVERIFY(wrapped != inner);
        QCOMPARE(static_cast<CallWorkspaceBanner *>(wrapped)->child(), inner);
        delete wrapped;
        delete page;
    }

    // The bar's hang-up while the page shows: the session ends, the shell removes the page.
    void hangUpFromTheBarWhileThePageShows()
    {
        PageWorld w;
        ActiveCallNotifier active;
        // Pushing the page also starts the session, so the bar below joins a call that is already
        // running.
        w.push();
        active.set(w.session);
        PhoneCallBar bar(&active, {});
        w.settle();
        bar.bar()->leaveButton()->click();
        w.settle();
        // Ending the call takes several turns of the event loop, so each try settles the world
        // again before looking at the count.
        QVERIFY(waitUntil([&] {
            w.settle();
            return w.ended == 1;
        }));
        QVERIFY(!w.page);
        // The notifier is cleared by the test itself here; after that the bar must shrink to
        // nothing.
        active.set(nullptr);
        w.settle();
        QCOMPARE(bar.sizeHint(), QSize(0, 0));
    }
};

} // namespace RUVO_TEST_FILE

// The class has Q_OBJECT inside a .cpp file, so its generated moc code has to be included in this
// same file, after the class.
RUVO_TEST_MAIN(TestCallPage)
#include "tst_call_page.moc"

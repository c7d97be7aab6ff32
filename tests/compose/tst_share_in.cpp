// Content shared into the application: the inbox keeps one payload and releases every one exactly
// once; the listener presents it after a frame through the send-to sheet on the test workspace, or
// as a notice when it expired or holds nothing, and serves the shell's conversations meanwhile.

#include "compose/outbox.h"
#include "compose/sharing/share_in.h"
#include "compose/sharing/ui/send_to_sheet.h"
#include "compose/sharing/ui/share_in_listener.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/ui/modal.h"
#include "kit/ui/post_frame.h"
#include "outbox_support.h"
#include "support/changes.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// One minute in the microseconds that receivedAtUs and nowUs() count in. It is signed, so an age
// may be negative: the "from the future" row passes -60'000'000.
constexpr qint64 kMinuteUs = 60'000'000;

// Builds a payload that holds text and no files. The counter behind `released` is written from the
// release hook, so it has to outlive the payload; without a counter no hook is set.
SharedPayloadPtr payload(qint64 receivedAtUs, QString text = QStringLiteral("A link worth reading"),
                         int *released = nullptr)
{
    auto p = std::make_shared<SharedPayload>();
    p->receivedAtUs = receivedAtUs;
    p->text = std::move(text);
    // The hook counts instead of setting a flag, so a second release would show as 2 and fail the
    // comparisons with 1.
    if (released)
        p->onRelease = [released] { ++*released; };
    return p;
}

// The declaration order matters. The outbox is opened from the world, so the world comes first; on
// the way out the window goes before the inbox, outbox and world, to which the listener inside it
// holds pointers.
struct Shell {
    OutboxWorld world;
    std::unique_ptr<MessageOutbox> outbox;
    ShareInbox inbox;
    OverlayWindow window{fallbackTheme(), QSize(960, 720)};
    ShareInListener *listener = nullptr;
    QList<Channel> opened;

    // Nothing is mounted here, so a test can put a payload into the inbox while no listener exists
    // yet.
    Shell() : outbox(world.opened()) {}
    void mount()
    {
        auto *page = window.nav->findChild<QWidget *>(QStringLiteral("home"));
        ShareInListener::Args args;
        args.api = world.w.api.get();
        args.outbox = outbox.get();
        args.channels = [this] {
            return QList<Channel>{Channel(Channel::Data{.id = world.general, .name = "general"})};
        };
        args.openConversation = [this](const Channel &c) { opened << c; };
        args.inbox = &inbox;
        args.clock = &world.time;
        // Label and listener both get the page as parent, so the window destroys them; the raw
        // pointer in this struct owns nothing.
        listener = new ShareInListener(args, new QLabel(QStringLiteral("shell"), page), page);
        page->layout()->addWidget(listener);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Lets the listener present what is pending.
    void frame()
    {
        // The inbox's change has to reach the listener before the frame callbacks run, because
        // presenting waits for a frame. Posted events come last, so what the callbacks queued is
        // handled too.
        deliverChanges();
        flushFrameCallbacks();
        QCoreApplication::processEvents();
    }
    Route *top() const { return window.nav->top(); }
    QString noticeText() const
    {
        // The dialog's body may be the label itself or a widget around it, so both are tried. With
        // no dialog on top the result is an empty string, and the caller's comparison fails
        // instead of dereferencing null.
        auto *panel = top()->findChild<DialogPanel *>();
        if (!panel || !panel->body())
            return QString();
        auto *label = qobject_cast<QLabel *>(panel->body());
        if (!label)
            label = panel->body()->findChild<QLabel *>();
        return label ? label->text() : QString();
    }
};

} // namespace

class TestShareIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installRuvoStyle(); }

    void inboxReleasesEveryPayloadOnce()
    {
        ShareInbox inbox;
        int first = 0, second = 0;
        // The test keeps its own pointer to this payload, so it can still call release() after the
        // inbox has let go of it.
        const SharedPayloadPtr a = payload(0, "a", &first);
        inbox.deliver(a);
        inbox.deliver(a); // the same one again is no replacement
        QCOMPARE(first, 0);
        // A different payload takes the slot, which releases the one that waited: first goes from
        // 0 to 1.
        inbox.deliver(payload(0, "b", &second));
        QCOMPARE(first, 1);
        // The inbox has already released this one, so a further call must not run the hook again.
        a->release();
        QCOMPARE(first, 1);
        inbox.discardPending();
        QCOMPARE(second, 1);
        QVERIFY(!inbox.pending().value());
        // Presenting is a count, not a flag: two begins and one stop leave 1, which still reads as
        // presenting. The third stop is one too many and must leave the count at 0, not -1.
        inbox.beginPresenting();
        inbox.beginPresenting();
        inbox.stopPresenting();
        QVERIFY(inbox.presenting().value());
        inbox.stopPresenting();
        inbox.stopPresenting();
        QCOMPARE(inbox.presentingCount(), 0);
        QVERIFY(!inbox.presenting().value());
    }

    void requestAndNoticeTexts()
    {
        auto p = payload(0, QStringLiteral("  shared text \n"));
        p->problems = {QStringLiteral("One file was too large.")};
        p->files = {std::make_shared<BytesAttachableFile>(QStringLiteral("photo.JPG"), QByteArray(10, 'x')),
                    std::make_shared<BytesAttachableFile>(QStringLiteral("notes.txt"), QByteArray(3, 'y'))};
        // One size for two files. The photo holds 10 bytes but reports the 99 given here;
        // notes.txt has no entry and falls back to its 3 bytes.
        p->fileSizes = {99};
        const SendToRequest r = shareInRequest(p);
        QCOMPARE(r.title, QStringLiteral("Send to…"));
        QCOMPARE(r.actionLabel, QStringLiteral("Send"));
        QCOMPARE(r.notes, p->problems);
        QVERIFY(!r.target);
        QCOMPARE(r.files.size(), 2);
        QCOMPARE(r.files[0].size, std::optional<qint64>(99)); // the platform's size first
        // The bytes are just repeated letters, so the picture is recognised by its name, and the
        // upper-case extension counts.
        QVERIFY(r.files[0].isImage);
        QCOMPARE(r.files[1].size, std::optional<qint64>(3));
        QVERIFY(!r.files[1].isImage);
        // Both parts are trimmed and joined by an empty line. Without a comment the shared text
        // stands alone, with no leading line breaks.
        QCOMPARE(r.composeBody(QStringLiteral(" Look ")), QStringLiteral("Look\n\nshared text"));
        QCOMPARE(r.composeBody(QString()), QStringLiteral("shared text"));

        // A text that already ends in a code in brackets stays as it is, as "(size)" shows.
        // "(Size)" in the last case does not pass for one, so "(copy_failed)" is added.
        QCOMPARE(shareInNoticeBody(share_in_texts::kExpired), share_in_texts::kExpired);
        QCOMPARE(shareInNoticeBody(QStringLiteral("Too large. (size)")), QStringLiteral("Too large. (size)"));
        QCOMPARE(shareInNoticeBody(QStringLiteral("Too large (Size)")),
                 QStringLiteral("Too large (Size) (copy_failed)"));
        // Several problems are joined by a space into one sentence line; with none left the
        // general copy-failed text takes over.
        p->problems << QStringLiteral("Another.");
        QCOMPARE(emptyShareMessage(*p), QStringLiteral("One file was too large. Another."));
        p->problems.clear();
        QCOMPARE(emptyShareMessage(*p), share_in_texts::kCopyFailed);
    }

    void expiry_data()
    {
        QTest::addColumn<qint64>("ageUs");
        QTest::addColumn<bool>("opensSheet");
        // The limit is exclusive: 59 minutes opens the sheet, exactly 60 is already expired. A
        // payload stamped a minute after now is refused as well.
        QTest::newRow("59 minutes") << 59 * kMinuteUs << true;
        QTest::newRow("61 minutes") << 61 * kMinuteUs << false;
        QTest::newRow("exactly an hour") << 60 * kMinuteUs << false;
        QTest::newRow("from the future") << -kMinuteUs << false;
    }
    void expiry()
    {
        QFETCH(qint64, ageUs);
        QFETCH(bool, opensSheet);
        Shell s;
        int released = 0;
        // Delivered before the shell exists: it waits.
        s.inbox.deliver(payload(s.world.time.nowUs() - ageUs, QStringLiteral("A link worth reading"), &released));
        s.mount();
        // Mounting fills the shell's conversation source; the other shell test checks that
        // deleting the listener empties it.
        QVERIFY(shellChannelsSource());
        s.frame();
        QVERIFY(s.listener->isPresenting());
        QVERIFY(s.inbox.presenting().value());
        if (opensSheet) {
            QCOMPARE(s.top()->objectName(), QStringLiteral("send-to-dialog"));
            // Cancelling releases the payload and says nothing.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QCOMPARE(s.top()->objectName(), QStringLiteral("share-in-notice"));
            QCOMPARE(s.noticeText(), share_in_texts::kExpired);
            // Only its button closes it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCOMPARE(s.top()->objectName(), QStringLiteral("share-in-notice"));
            // The button already has the focus, so Space presses it without a click.
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("share-in-ok"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        }
        // Closing is not immediate, so the end of presenting is awaited before the release count
        // is read.
        QVERIFY(QTest::qWaitFor([&] { return !s.listener->isPresenting(); }, 5000));
        QCOMPARE(released, 1);
        QVERIFY(!s.window.bars->isShowing());
        QVERIFY(s.opened.isEmpty());
        deliverChanges();
        QVERIFY(!s.inbox.presenting().value());
    }

    void sentToOneConversationOpensIt()
    {
        Shell s;
        s.mount();
        int released = 0;
        s.inbox.deliver(payload(s.world.time.nowUs(), QStringLiteral("https://example.com/report"), &released));
        s.frame();
        auto *sheet = s.top()->findChild<SendToSheet *>();
        QVERIFY(sheet);
        // Another share arrives while the first is on screen: it waits, the older waiting one is released.
        int waitingReleased = 0;
        // The first payload is on screen and no longer in the waiting slot, so these two
        // deliveries compete for that slot only: "older" enters it and the empty payload pushes it
        // out.
        s.inbox.deliver(payload(s.world.time.nowUs(), QStringLiteral("older"), &waitingReleased));
        s.inbox.deliver(payload(s.world.time.nowUs(), {}, nullptr));
        QCOMPARE(waitingReleased, 1);
        // The sheet's conversations arrive later than the sheet itself, and there is nothing to
        // toggle until they do.
        QVERIFY(QTest::qWaitFor([&] { return !sheet->state()->channels().isEmpty(); }, 5000));
        sheet->state()->toggle(s.world.general);
        deliverChanges();
        sheet->findChild<QPushButton *>(QStringLiteral("send-to-send"))->click();
        QVERIFY(QTest::qWaitFor([&] { return !s.opened.isEmpty(); }, 10'000));
        QCOMPARE(s.opened.first().id(), s.world.general);
        QCOMPARE(s.window.bars->text(), QStringLiteral("Sent to #general"));
        QCOMPARE(released, 1);
        // Then the waiting one, which is empty: the copy-failed notice.
        QVERIFY(QTest::qWaitFor(
            [&] {
                s.frame();
                return s.top()->objectName() == QStringLiteral("share-in-notice");
            },
            5000));
        QCOMPARE(s.noticeText(), share_in_texts::kCopyFailed);

        // The listener going away ends its mark and empties the shell's slot.
        delete s.listener;
        // The notice was still open when the listener was deleted, so its mark has to be ended by
        // the destructor and not by a closing dialog.
        QVERIFY(!shellChannelsSource());
        QCOMPARE(s.inbox.presentingCount(), 0);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestShareIn)
#include "tst_share_in.moc"

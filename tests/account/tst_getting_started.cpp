// The getting-started guide follows the navigation layout: the "What moved" card and the wording
// of the steps and closing line, the notification card by topic, and the workspace address.

#include "support/memory_clipboard.h"
#include "support/run_sync.h"
#include "account/ui/getting_started_page.h"
#include "kit/overlay_window.h"
#include "platform/ui/clipboard.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Opens the getting-started page as a route in an overlay window and checks its wording in both
// layouts, its content by topic and the copied address. Guide pushes the page through the window's
// navigator and turns the event loop once, after which tests find labels and buttons by object
// name. The page is held in a QPointer that the builder fills, so it becomes null if the page is
// deleted. The builder and the set-up callback capture this, so a Guide must stay where it was
// made.
struct Guide {
    OverlayWindow window;
    QPointer<GettingStartedPage> page;
    int setups = 0;

    explicit Guide(bool classic, QString url = QStringLiteral("https://chat.example"),
                   platform::Clipboard *clipboard = nullptr)
    {
        // The address and the clipboard pointer are captured by value, so the builder does not
        // depend on the constructor's parameters still being there when it runs.
        window.nav->push([this, classic, url, clipboard](QWidget *parent) {
            GettingStartedPage::Args args;
            args.workspaceUrl = url;
            args.clipboard = clipboard;
            args.classicLayout = classic;
            args.onSetupNotifications = [this] { ++setups; };
            page = new GettingStartedPage(std::move(args), parent);
            return page;
        });
        window.show();
        oneTurn();
    }
    QString text(const char *name) { return page->findChild<QLabel *>(QString::fromLatin1(name))->text(); }
    // Reads the steps shown at the time of the call, so it has to be called again after a change
    // of topic.
    QStringList stepBodies()
    {
        QStringList out;
        for (QLabel *l : page->steps()->findChildren<QLabel *>(QStringLiteral("guideStepBody")))
            out << l->text();
        return out;
    }
};

} // namespace

class TestGettingStarted : public QObject {
    Q_OBJECT
private slots:
    void wordingFollowsLayout_data();
    void wordingFollowsLayout();
    void notificationCardByTopic();
    void addressWithPort();
};

// The same page is read once for each layout. Only the clear desk row expects the "What moved"
// card.
void TestGettingStarted::wordingFollowsLayout_data()
{
    QTest::addColumn<bool>("classic");
    QTest::addColumn<bool>("whatMoved");
    QTest::addColumn<QString>("create");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QString>("quiet");
    QTest::newRow("classic") << true << false << "choose Create a channel in the workspace menu"
                             << "You can reopen this guide any time from Account & security."
                             << "Open Account & security → Quiet hours.";
    QTest::newRow("clear desk") << false << true << "choose Create channel in the workspace menu"
                                << "You can reopen this guide any time from You → Getting started."
                                << "Open You → Quiet hours.";
}

void TestGettingStarted::wordingFollowsLayout()
{
    QFETCH(bool, classic);
    QFETCH(bool, whatMoved);
    QFETCH(QString, create);
    QFETCH(QString, closing);
    QFETCH(QString, quiet);
    Guide g(classic);
    QCOMPARE(bool(g.page->findChild<QWidget *>(QStringLiteral("guideWhatMoved"))), whatMoved);
    QVERIFY2(g.stepBodies().first().contains(create), qPrintable(g.stepBodies().first()));
    QCOMPARE(g.text("guideClosing"), closing);
    // The quiet hours advice is the last step of topic 2, so the topic is switched before the
    // steps are read again.
    g.page->showTopic(2);
    QVERIFY(g.stepBodies().last().startsWith(quiet));
}

void TestGettingStarted::notificationCardByTopic()
{
    Guide g(false);
    const QList<QPushButton *> chips = g.page->topicChips();
    QCOMPARE(chips.size(), 3);
    // Both arrays are indexed by topic: topic 0 has five steps and no notification card, topics 1
    // and 2 have three steps and the card.
    const bool expected[] = {false, true, true};
    const int counts[] = {5, 3, 3};
    // In this order the card has to appear, go away and come back, so a card left over from the
    // topic before would be noticed.
    for (int topic : {1, 0, 2}) {
        QTest::mouseClick(chips[topic], Qt::LeftButton);
        QCOMPARE(g.page->topic(), topic);
        QVERIFY(chips[topic]->isChecked());
        QCOMPARE(bool(g.page->steps()->findChild<QWidget *>(QStringLiteral("guideNotifications"))), expected[topic]);
        QCOMPARE(g.stepBodies().size(), counts[topic]);
    }
    // The selected chip pressed again keeps its topic.
    QTest::mouseClick(chips[2], Qt::LeftButton);
    QCOMPARE(g.page->topic(), 2);
    QVERIFY(chips[2]->isChecked());
    // This button sits inside the notification card, which is there because topic 2 is still
    // selected.
    QTest::mouseClick(g.page->steps()->findChild<QPushButton *>(QStringLiteral("guideSetupNotifications")),
                      Qt::LeftButton);
    QCOMPARE(g.setups, 1);
}

void TestGettingStarted::addressWithPort()
{
    MemoryClipboard clipboard;
    Guide g(true, QStringLiteral("https://chat.example:8443"), &clipboard);
    QStringList notices;
    // Connected before the click, since a notice shown earlier would not be recorded.
    QObject::connect(g.window.bars, &SnackBarHost::shown, &g.window, [&](const QString &t) { notices << t; });
    // The label leaves out the scheme and the port, while the copy below keeps the whole address
    // with :8443.
    QCOMPARE(g.text("guideHost"), QStringLiteral("chat.example"));
    QTest::mouseClick(g.page->findChild<QPushButton *>(QStringLiteral("guideCopyAddress")), Qt::LeftButton);
    QCOMPARE(clipboard.held, QStringLiteral("https://chat.example:8443"));
    QCOMPARE(notices, QStringList{QStringLiteral("Workspace address copied")});
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestGettingStarted)
#include "tst_getting_started.moc"

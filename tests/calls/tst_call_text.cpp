// The words of the call screens: call time, waiting lines, participant names (direct-message
// peer, directory, people from outside), bar subtitles, and the layout rules the screens count
// on (grid columns, whether the tray's labels fit).
#include "calls/call_text.h"
#include "calls/ui/call_bars.h"
#include "calls/ui/call_tray.h"
#include "calls/ui/call_widgets.h"
#include "workspace/external_tag.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// The id is built from the username before the username is moved out, so these two steps must keep
// their order: after the move the string has no dependable content. Names and company are stored
// exactly as passed, padding included, so that trimming is left to the code under test.
User user(QString username, QString displayName, bool external = false, QString company = {}, bool removed = false)
{
    User::Data d;
    d.id = QStringLiteral("u-") + username;
    d.username = std::move(username);
    d.displayName = std::move(displayName);
    d.external = external;
    d.company = std::move(company);
    d.removed = removed;
    return User(d);
}

// Passing std::nullopt gives a direct message whose other side is unknown. That is a different
// case from a peer with empty names, and the waiting rows cover both.
Channel dmWith(std::optional<User> peer)
{
    Channel::Data d;
    d.id = QStringLiteral("dm-1");
    d.isDm = true;
    d.peer = std::move(peer);
    return Channel(d);
}

// isDm is left at its default, and the rows below count on that default meaning an ordinary
// channel.
Channel room(QString name)
{
    Channel::Data d;
    d.id = QStringLiteral("c-1");
    d.name = std::move(name);
    return Channel(d);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Because the Q_OBJECT class lives in a source file, its moc output has to
// be included after the class.
class TestCallText : public QObject {
    Q_OBJECT
private slots:
    // The rows sit on the edges of the format. 3599 s is 59 × 60 + 59 and still fits minutes and
    // seconds, while 3600 s adds an hour field without a leading zero. 36000 s shows that field
    // growing to two digits.
    void elapsed_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("65 s") << qint64(65) << "01:05";
        QTest::newRow("just below an hour") << qint64(3599) << "59:59";
        QTest::newRow("an hour") << qint64(3600) << "1:00:00";
        QTest::newRow("ten hours") << qint64(36000) << "10:00:00";
        // A start time ahead of the clock gives a negative span, which must read as zero and not
        // show a minus sign.
        QTest::newRow("negative") << qint64(-5) << "00:00";
    }
    void elapsed()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        // The formatter takes microseconds, so the row's 65 becomes 65,000,000 and reads "01:05".
        QCOMPARE(formatCallElapsed(seconds * 1'000'000), text);
        // Fractions are cut, never rounded up.
        QCOMPARE(formatCallElapsed(seconds * 1'000'000 + 999'999),
                 formatCallElapsed(std::max<qint64>(0, seconds) * 1'000'000));
    }

    void spokenTime()
    {
        // The visible prefix ends in a middle dot, which the spoken form replaces with a comma.
        // With no prefix the phrase starts the sentence and takes a capital letter, as the second
        // check shows.
        QCOMPARE(callElapsedSpoken(QStringLiteral("4 people · "), QStringLiteral("05:00")),
                 "4 people, call time 05:00");
        QCOMPARE(callElapsedSpoken(QString(), QStringLiteral("05:00")), "Call time 05:00");
    }

    void waiting_data()
    {
        QTest::addColumn<Channel>("channel");
        QTest::addColumn<QString>("text");
        // Just the first word is used, after leading spaces are skipped: "  Bob   Marsh " gives
        // "Bob". The username fallback in the next row is cut the same way, from "  bobby  m" to
        // "bobby".
        QTest::newRow("display name") << dmWith(user("bob", "  Bob   Marsh ")) << "Waiting for Bob…";
        QTest::newRow("blank display name: the username") << dmWith(user("  bobby  m", "   ")) << "Waiting for bobby…";
        // A peer with two empty names must end in the same words as a missing peer, or the line
        // would have a gap where the name belongs.
        QTest::newRow("no name at all") << dmWith(user("", "")) << "Waiting for the other person…";
        QTest::newRow("no peer") << dmWith(std::nullopt) << "Waiting for the other person…";
        QTest::newRow("a channel") << room("general") << "Waiting for others to join…";
    }
    void waiting()
    {
        QFETCH(Channel, channel);
        QFETCH(QString, text);
        QCOMPARE(callWaitingText(channel), text);
    }

    // The rows walk down the order of sources: the direct-message peer, then the directory, then
    // the name the room reports, then the bare identity. A blank name counts as missing and passes
    // the choice on to the next source.
    void names_data()
    {
        QTest::addColumn<Channel>("channel");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("roomName");
        QTest::addColumn<QString>("name");
        // "bob" has no directory entry and the room says "b", so " Bob M " can come from nowhere
        // but the peer. Its outer spaces are kept, unlike those of a directory name.
        QTest::newRow("the peer, unchanged") << dmWith(user("bob", " Bob M ")) << "bob"
                                             << "b"
                                             << " Bob M ";
        QTest::newRow("blank peer name: the directory") << dmWith(user("ann", "  ")) << "ann"
                                                        << "a"
                                                        << "Ann Lee";
        QTest::newRow("directory, trimmed") << room("general") << "ann"
                                            << "a"
                                            << "Ann Lee";
        QTest::newRow("external, company") << room("general") << "ext"
                                           << "e"
                                           << "Eve Stone · External · Acme";
        // The empty company adds no part of its own, so no doubled separator appears between
        // "External" and "Removed".
        QTest::newRow("external, removed") << room("general") << "gone"
                                           << "g"
                                           << "Gil · External · Removed";
        // This identity does have a directory entry, but its name is three spaces. Finding an
        // entry is therefore not enough to stop the search.
        QTest::newRow("no directory name: the room's") << room("general") << "blank"
                                                       << "Room Name"
                                                       << "Room Name";
        QTest::newRow("unknown: the room's") << room("general") << "zed"
                                             << "Zed Room"
                                             << "Zed Room";
        QTest::newRow("nothing: the identity") << room("general") << "zed"
                                               << ""
                                               << "zed";
    }
    void names()
    {
        QFETCH(Channel, channel);
        QFETCH(QString, identity);
        QFETCH(QString, roomName);
        QFETCH(QString, name);
        // The keys are what the identity column is looked up by. The padding in "  Ann Lee " and "
        // Acme " is there to show that directory names and companies are trimmed.
        auto directory = std::make_shared<ProfileMap>();
        directory->insert("ann", user("ann", "  Ann Lee "));
        directory->insert("ext", user("ext", "Eve Stone", true, "  Acme "));
        directory->insert("gone", user("gone", "Gil", true, "", true));
        directory->insert("blank", user("blank", "   "));
        const CallNames names{user("me", "Me Myself"), channel, directory};
        QCOMPARE(names.remote(identity, roomName), name);
    }

    void localName()
    {
        // The doubled parentheses keep the preprocessor from splitting the macro's arguments at
        // the commas inside the braces. The three cases fall back from display name to username to
        // "You", and none needs a directory.
        QCOMPARE((CallNames{user("me", "Mia"), room("g"), {}}.local()), "Mia");
        QCOMPARE((CallNames{user("me", ""), room("g"), {}}.local()), "me");
        QCOMPARE((CallNames{std::nullopt, room("g"), {}}.local()), "You");
        QCOMPARE(externalTagLabel(user("x", "X", true, "  Acme  ", true)), "External · Acme · Removed");
        QCOMPARE(callChannelTitle(room("general")), "#general");
    }

    // The first flag is the camera, the second the screen share. The accessory place shortens
    // "Screen sharing" to "Sharing" when both parts are shown; with the share alone it keeps the
    // full words. With neither, the subtitle is empty.
    void barSubtitles()
    {
        QCOMPARE(callBarSubtitle(true, true, CallBarPlace::accessory), "Camera on · Sharing");
        QCOMPARE(callBarSubtitle(true, true, CallBarPlace::banner), "Camera on · Screen sharing");
        QCOMPARE(callBarSubtitle(true, false, CallBarPlace::phoneBar), "Camera on");
        QCOMPARE(callBarSubtitle(false, true, CallBarPlace::accessory), "Screen sharing");
        QCOMPARE(callBarSubtitle(false, false, CallBarPlace::banner), QString());
    }

    // For three tiles the count of columns steps up at exactly 650, and 1100 is wide enough for
    // three. The rows at 1400 show the other limit: there are no more columns than tiles, however
    // wide the grid is.
    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::newRow("three at 649") << 649 << 3 << 1;
        QTest::newRow("three at 650") << 650 << 3 << 2;
        QTest::newRow("three at 1100") << 1100 << 3 << 3;
        QTest::newRow("two at 1400") << 1400 << 2 << 2;
        QTest::newRow("one at 1400") << 1400 << 1 << 1;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, count);
        QFETCH(int, columns);
        QCOMPARE(CallTileGrid::columnsFor(width, count), columns);
    }

    void trayCells()
    {
        // A full 520 card: an even split of 496 would give 124.
        QCOMPARE(CallTray::cellWidth(520 - 2 * CallTray::kCardPadding, 4), 76);
        // Here the even split, 200 / 4 = 50, is below the 76 seen above, so it is used as it is.
        QCOMPARE(CallTray::cellWidth(200, 4), 50);
        const RuvoType &type = RuvoType::desktopSet();
        QVERIFY(CallTray::labelsFit(type, 1.0, 76));
        // A scale where "Unmute" no longer fits hides all labels, though "Share" alone would fit.
        double scale = 1.0;
        // Widens the word in steps of 5% until its estimated width plus 4 pixels passes the 76
        // pixel cell. Searching for the scale, instead of fixing one, keeps the test working with
        // whichever font the machine has.
        while (QFontMetricsF(type.tabSelected.font()).horizontalAdvance("Unmute") * scale + 4 <= 76)
            scale += 0.05;
        // The estimate above is linear, while a real font is laid out at a chosen pixel size. The
        // extra 0.1 moves the scale past the edge, where the two could disagree.
        scale += 0.1;
        QVERIFY(!CallTray::labelsFit(type, scale, 76));
        // Measures "Share" with a font really set to the scaled size, rounded because pixel sizes
        // are whole numbers. This shows that the refusal above came from the longer word and that
        // the labels are hidden together.
        QFont share = type.tabSelected.font();
        share.setPixelSize(qRound(type.tabSelected.size * scale));
        QVERIFY(QFontMetricsF(share).horizontalAdvance("Share") + 4 <= 76);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestCallText)
#include "tst_call_text.moc"

/*
 * Tests the tile that stands for a person: its initials, colour and measures, the presence mark on
 * its corner, and the photo that replaces the initials. The photo tests follow one path: a source
 * gives a key for a username, the tile asks for the bytes, a worker decodes them, and the tile
 * shows the result. FakePhotos plays the source where a test has to steer that path, and
 * ApiPhotoSource runs it against a workspace server. Answers come late, so a photo that should
 * appear is awaited with waitUntil(), while one that should not appear is checked after
 * photoWorkDone() has let the pending work finish.
 */
#include "kit/theme/ui/person_tile.h"
#include "kit/ui/scope.h"
#include "session/ui/api_photo_source.h"

#include "server/api.h"
#include "workspace/workspace_server.h"
#include "base/api_exception.h"
#include "support/run_sync.h"

#include <QBuffer>
#include "base/async.h"
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Encodes an image of one colour. PNG is lossless, so a test can compare the decoded pixels with
// the colour exactly.
QByteArray pngOf(QColor c, QSize size = {64, 64})
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "png");
    return out;
}

// A profile directory of its own: keys and bytes set by the test; requests wait for release().
class FakePhotos : public ProfilePhotoSource {
    Q_OBJECT
public:
    // A username missing here gets a null key, which the tile takes as having no photo to ask for.
    QHash<QString, QString> keys;
    // A username missing here makes photoBytes() throw a 404.
    QHash<QString, QByteArray> bytes;
    // Usernames in the order they were asked for, noted before any wait, so a held request already
    // counts.
    QStringList requests;
    // Read once as each request starts; clearing it later does not wake a request that is already
    // waiting.
    bool hold = false;

    QString photoKey(const QString &username) const override { return keys.value(username); }
    // The username is taken by value because the coroutine can be suspended long after the
    // caller's string is gone.
    QCoro::Task<QByteArray> photoBytes(QString username) override
    {
        requests << username;
        if (hold) {
            auto released = awaitSignal(this, &FakePhotos::release);
            co_await std::move(released);
        }
        // The lookup comes after the wait, so a held request answers with what the table holds at
        // release(), not at the time of asking.
        if (!bytes.contains(username))
            throw ApiException(404, "No profile photo.");
        co_return bytes.value(username);
    }
    // Only "mira" has a name apart from the username, which is where "Mira Holt profile photo"
    // comes from in the tests below.
    QString nameOf(const QString &username) const override { return username == "mira" ? "Mira Holt" : username; }
    // Tells the tiles to look at their keys again. Set keys and bytes first, since a tile can
    // start its request inside this call.
    void change() { emit directoryChanged(); }

signals:
    void release();
};

// Lets the photo work begun so far run its course: what is posted runs, the decodes handed to
// the workers finish, and their results are taken in (or dropped).
bool photoWorkDone()
{
    // Without this turn a decode might not have been queued yet, and waitForDone() would return at
    // once on an idle pool.
    test::oneTurn();
    if (!QThreadPool::globalInstance()->waitForDone(15000))
        return false;
    // The finished decodes still have to reach the tile on this thread, which takes another turn.
    // A false result means the workers were still busy after 15 seconds.
    test::oneTurn();
    return true;
}

// Samples the middle column a quarter of the way down, not the true centre: for a 36 px tile that
// is pixel (18, 9).
QRgb centre(QWidget &w)
{
    const QImage img = w.grab().toImage();
    return img.pixel(img.width() / 2, img.height() / 4);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. In the photo tests the source is declared before the tiles that use it, so it is
// destroyed after them.
class TestPersonTile : public QObject {
    Q_OBJECT
private slots:
    void initials_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("name"); // "-" for no name
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << "mira"
                                   << "Mira Holt"
                                   << "MH";
        // A name of blanks counts as no name, and the dot in the username then parts it into two
        // words.
        QTest::newRow("blank name falls back") << "mira.holt"
                                               << "  "
                                               << "MH";
        QTest::newRow("username alone") << "mira"
                                        << "-"
                                        << "M";
        QTest::newRow("three words use two") << "noa"
                                             << "Noa Lind Berg"
                                             << "NL";
        // With no letter left between the separators there is nothing to show but the question
        // mark.
        QTest::newRow("only separators") << "__"
                                         << "-"
                                         << "?";
        QTest::newRow("dot hyphen dot") << "-.-"
                                        << "-"
                                        << "?";
        QTest::newRow("accented letter") << "x"
                                         << "élodie"
                                         << "É";
        // The letter and its accent are two code points but one visible character, so both must be
        // kept and upper-cased together.
        QTest::newRow("letter with combining accent") << "x" << QString("e\u0301mile zola") << QString("E\u0301Z");
        // Woman, joiner and laptop take five UTF-16 units and still count as one initial; taking a
        // single QChar would cut a surrogate pair in half.
        QTest::newRow("emoji with joiner")
            << "x" << QString::fromUtf8("👩‍💻 ana") << QString::fromUtf8("👩‍💻A");
        QTest::newRow("flag") << "x" << QString::fromUtf8("🇳🇴 berg") << QString::fromUtf8("🇳🇴B");
        // The first word gives only its first visible character, the hand with its skin tone, so
        // the "h" after it is left out.
        QTest::newRow("skin tone") << "x" << QString::fromUtf8("👋🏽hi there") << QString::fromUtf8("👋🏽T");
        QTest::newRow("hangul syllable") << "x" << QString::fromUtf8("김 민준") << QString::fromUtf8("김민");
        // The ideographic space, the underscore and the no-break space all part words, and leading
        // ones add no empty word.
        QTest::newRow("separators of every kind") << "x" << QString("\u3000ada_\u00A0lovelace") << "AL";
        // A single word can therefore yield two letters, so the length of the result does not tell
        // how many words were used.
        QTest::newRow("sharp s upper-cases to two letters") << "x" << QString::fromUtf8("ßen") << "SS";
    }
    void initials()
    {
        QFETCH(QString, username);
        QFETCH(QString, name);
        QFETCH(QString, initials);
        // The "-" placeholder becomes an absent name here. It is only looked for in the name
        // column, so the username "-.-" passes through unchanged.
        QCOMPARE(PersonTile::initialsFor(username, name == "-" ? std::nullopt : std::optional<QString>(name)),
                 initials);
    }

    // The colour comes from a hash of the username, h = h * 31 + code unit, and h % 6 picks from
    // six colours. For "a", 97 % 6 = 1; for "ab", 97 * 31 + 98 = 3105 and 3105 % 6 = 3; an empty
    // name stays at 0. Changing the hash or the order of the table would give people other
    // colours.
    void colours()
    {
        QCOMPARE(userColor("").rgba(), 0xFF245C9Fu);
        QCOMPARE(userColor("a").rgba(), 0xFF1E6848u);  // h = 97
        QCOMPARE(userColor("ab").rgba(), 0xFF923C5Cu); // h = 3105
        // Long names wrap the product at 32 bits before the mask.
        const QString longName = QString::fromUtf8("élodie.holt-über-lång-namn-som-fortsätter");
        // 64 bits hold the whole product, so the wrap at 32 bits is spelled out below instead of
        // being left to overflow of a signed integer.
        quint64 h = 0;
        for (QChar c : longName)
            h = ((h * 31 + c.unicode()) % (quint64(1) << 32)) & 0x7FFFFFFF;
        const QRgb table[6] = {0xFF245C9F, 0xFF1E6848, 0xFF805313, 0xFF923C5C, 0xFF61458F, 0xFF7B3B6E};
        QCOMPARE(userColor(longName).rgba(), table[h % 6]);
    }

    // The corner radius steps up exactly at 28 and at 48, hence the pairs just below and on each
    // limit.
    void sizes()
    {
        QCOMPARE(personTileRadius(27.9), 6.0);
        QCOMPARE(personTileRadius(28), 8.0);
        QCOMPARE(personTileRadius(47.9), 8.0);
        QCOMPARE(personTileRadius(48), 12.0);
        // The sizes below fit 0.4 of the side, rounded and kept between 9 and 64: 20 gives 8,
        // raised to 9; 36 gives 14.4, so 14; 200 gives 80, cut to 64.
        QCOMPARE(personInitialsPixelSize(20), 9);
        QCOMPARE(personInitialsPixelSize(36), 14);
        QCOMPARE(personInitialsPixelSize(45), 18);    // 18.0
        QCOMPARE(personInitialsPixelSize(46.25), 19); // 18.5 rounds away from zero
        QCOMPARE(personInitialsPixelSize(200), 64);
        // The mark reaches 3.5 px (small) or 5 px (large) past the corner.
        QCOMPARE(presenceMarkRect(QRectF(0, 0, 35, 35)), QRectF(38.5 - 11, 38.5 - 11, 11, 11));
        // From 36 px on the large mark is used: it spans 27 to 41, which is 14 px wide and ends 5
        // px past the tile.
        QCOMPARE(presenceMarkRect(QRectF(0, 0, 36, 36)), QRectF(41 - 14, 41 - 14, 14, 14));
    }

    void paintsInitialsOnTheUserColour()
    {
        QWidget host;
        PersonTile tile("ab", QString("Ada Byron"), 48, std::nullopt, nullptr, std::nullopt, &host);
        const QImage img = tile.grab().toImage();
        QCOMPARE(img.size(), QSize(48, 48));
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0); // rounded corner
        // Near the top edge, above the letters, so only the background is sampled.
        QCOMPARE(img.pixel(24, 4), userColor("ab").rgb());
        // White pixels are counted against a low bound, because the exact glyph shapes depend on
        // the font at hand.
        int white = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                white += img.pixel(x, y) == qRgb(255, 255, 255);
        QVERIFY(white > 20);
        QCOMPARE(tile.accessibleName(), QString("AB"));
    }

    // The tile is copied from a picture kept per colour, initials and size: it looks as the tile
    // painted directly does, and another person in the same tile shows their own.
    void theTilePictureFollowsThePerson()
    {
        // Paints without a widget, on a transparent ground, so that the pixels outside the rounded
        // corners match those of a grabbed tile.
        const auto painted = [](const QString &username, const QString &initials) {
            QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            paintPersonTile(p, QRectF(0, 0, 32, 32), username, initials);
            return img;
        };
        const auto shown = [](PersonTile &tile) {
            // QImage treats images of different formats as unequal, so the grab is brought to the
            // format used by painted().
            return tile.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        PersonTile tile("ab", QString("Ada Byron"), 32);
        QCOMPARE(shown(tile), painted("ab", "AB"));
        tile.setPerson("noa", QString("Noa Lind"));
        QCOMPARE(tile.initials(), QString("NL"));
        QCOMPARE(shown(tile), painted("noa", "NL"));
        tile.setPerson("noa", QString("Mira Holt")); // the same colour, other initials
        QCOMPARE(shown(tile), painted("noa", "MH"));
        // Going back to the first person checks that the picture kept for them has not been
        // replaced by the later ones.
        tile.setPerson("ab", QString("Ada Byron"));
        QCOMPARE(shown(tile), painted("ab", "AB"));
    }

    void presenceMarkReachesPastTheCorner()
    {
        QWidget host;
        host.resize(100, 100);
        // The last colour is the one for the ring around the dot; red makes it easy to tell from
        // the tile and the page.
        auto *tile = new PersonTile("ab", std::nullopt, 36, PersonPresence::connected, nullptr, QColor(Qt::red), &host);
        tile->move(10, 10);
        host.show();
        auto *mark = host.findChild<QWidget *>("presence-mark");
        QVERIFY(mark);
        QVERIFY(mark->isVisible());
        // The mark lies in the host's coordinates, since as a child of the tile it would be
        // clipped at the tile's edge. It spans 37 to 51, and QRect::right() is the last pixel
        // inside, 50.
        QVERIFY(mark->geometry().right() >= 10 + 36 + 4);
        const QImage shot = host.grab().toImage();
        // The mark's centre is at (44, 44) in the host: dot radius 5 inside a 2 px ring.
        QCOMPARE(shot.pixel(49, 44), qRgb(255, 0, 0)); // the ring, outside the tile
        QCOMPARE(shot.pixel(44, 44), PersonTileColors::standard().positive.rgb());
        tile->move(40, 40);
        // The mark has to follow within move() itself; no event loop turn comes before this check.
        QVERIFY(mark->geometry().right() >= 40 + 36 + 4);
        tile->setPresence(std::nullopt);
        QVERIFY(!mark->isVisible());
        // The mark must go with its tile, even though the host lives on.
        delete tile;
        QVERIFY(!host.findChild<QWidget *>("presence-mark"));
    }

    void loadsThePhotoOnceForAKey()
    {
        FakePhotos photos;
        photos.keys["mira"] = "origin|me|u1|rev1";
        photos.bytes["mira"] = pngOf(Qt::red);
        QWidget host;
        auto *tile = new PersonTile("mira", QString("Mira Holt"), 36, std::nullopt, &photos, std::nullopt, &host);
        QVERIFY(test::waitUntil([&] { return tile->showsPhoto(); }));
        QCOMPARE(photos.requests, QStringList{"mira"});
        // The photo keeps its own 64 px and is not cut down to the tile's 36.
        QCOMPARE(tile->photo().size(), QSize(64, 64));
        QCOMPARE(tile->accessibleName(), QString("Mira Holt profile photo"));
        QCOMPARE(centre(*tile), qRgb(255, 0, 0));
        // A directory change that keeps the key downloads nothing.
        photos.change();
        QVERIFY(photoWorkDone());
        // Checked only after the pending work has finished, so a late second request would have
        // been counted.
        QCOMPARE(photos.requests.size(), 1);
        QVERIFY(tile->showsPhoto());
        // A new revision shows the initials at once, then the new photo.
        photos.keys["mira"] = "origin|me|u1|rev2";
        photos.bytes["mira"] = pngOf(Qt::blue);
        photos.change();
        // No turn passes after change(), so the old photo must be dropped inside that call and not
        // when the new one arrives.
        QVERIFY(!tile->showsPhoto());
        QVERIFY(test::waitUntil([&] { return tile->showsPhoto(); }));
        QCOMPARE(centre(*tile), qRgb(0, 0, 255));
        QCOMPARE(photos.requests.size(), 2);
        // The revision goes away: initials, no request.
        photos.keys.remove("mira");
        photos.change();
        QVERIFY(!tile->showsPhoto());
        QCOMPARE(photos.requests.size(), 2);
        // The spoken name goes back to the initials together with the picture.
        QCOMPARE(tile->accessibleName(), QString("MH"));
    }

    void failuresKeepTheInitials_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no photo") << QByteArray();
        QTest::newRow("not an image") << QByteArray("GIF89a-------------------");
        // The length is given because the literal contains zero bytes, at which the constructor
        // would otherwise stop reading.
        QTest::newRow("too large") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x40\0\0\0\x40\0\0\0\0\0\0", 29);
    }
    void failuresKeepTheInitials()
    {
        QFETCH(QByteArray, bytes);
        FakePhotos photos;
        photos.keys["ann"] = "k";
        // For the row without bytes no entry is made, so the source answers with a 404 instead of
        // an empty array.
        if (!bytes.isEmpty())
            photos.bytes["ann"] = bytes;
        PersonTile tile("ann", std::nullopt, 28, std::nullopt, &photos);
        // The request has to be seen first; before it is made, a tile without a photo would prove
        // nothing.
        QVERIFY(test::waitUntil([&] { return photos.requests.size() == 1; }));
        QVERIFY(photoWorkDone());
        QVERIFY(!tile.showsPhoto());
        // No retry until the key changes.
        photos.change();
        QVERIFY(photoWorkDone());
        QCOMPARE(photos.requests.size(), 1);
    }

    void aStaleAnswerIsDropped()
    {
        FakePhotos photos;
        photos.hold = true;
        photos.keys["mira"] = "k1";
        photos.bytes["mira"] = pngOf(Qt::red);
        PersonTile tile("mira", std::nullopt, 36, std::nullopt, &photos);
        QVERIFY(test::waitUntil([&] { return photos.requests.size() == 1; }));
        photos.keys["mira"] = "k2"; // the key changes while the first request waits
        photos.change();
        // The second request starts inside change() and does not queue behind the first, which is
        // still held.
        QCOMPARE(photos.requests.size(), 2);
        photos.bytes["mira"] = pngOf(Qt::green);
        emit photos.release(); // both answer; only the second may show
        QVERIFY(test::waitUntil([&] { return tile.showsPhoto(); }));
        QVERIFY(photoWorkDone()); // the other answer too
        QCOMPARE(tile.photo().pixel(5, 5), qRgb(0, 255, 0));
    }

    void aTileGoneBeforeTheAnswerIsSafe()
    {
        FakePhotos photos;
        photos.hold = true;
        photos.keys["mira"] = "k1";
        photos.bytes["mira"] = pngOf(Qt::red);
        auto *tile = new PersonTile("mira", std::nullopt, 36, std::nullopt, &photos);
        QVERIFY(test::waitUntil([&] { return photos.requests.size() == 1; }));
        // Deleted while its request is suspended. Nothing can be compared afterwards; the test is
        // that resuming the request does not reach for the tile.
        delete tile;
        emit photos.release();
        QVERIFY(photoWorkDone()); // the answer has no tile to go to
    }

    void apiSourceKeysFollowTheDirectory()
    {
        RuvoApi api("https://chat.example.com", Timers::system());
        ApiPhotoSource photos(&api);
        QSignalSpy changes(&photos, &ProfilePhotoSource::directoryChanged);
        auto user = [](QString id, QString username, QString name, QString revision) {
            User::Data d;
            d.id = id;
            d.username = username;
            d.displayName = name;
            d.avatarRevision = revision;
            return User(d);
        };
        api.rememberProfileUsers({user("u1", "mira", " Mira Holt ", "r1"), user("u2", "noa", "", "")});
        // The signed-in user's id is part of the key, so without one there is no key even for a
        // known user.
        QCOMPARE(photos.photoKey("mira"), QString()); // nobody signed in
        api.setMe(user("u0", "me", "Me", ""));
        api.rememberProfileUsers({user("u1", "mira", " Mira Holt ", "r1"), user("u2", "noa", "", "")});
        // The signal may come on a later turn and more than once, so the test waits for at least
        // one.
        QTRY_VERIFY(changes.count() >= 1);
        // The key joins the server's origin, the viewer's id, the person's id and the avatar
        // revision, so a change in any of them counts as a new photo.
        QCOMPARE(photos.photoKey("mira"), QString("https://chat.example.com|u0|u1|r1"));
        QCOMPARE(photos.photoKey("noa"), QString()); // no avatar revision
        QCOMPARE(photos.photoKey("ghost"), QString());
        // The blanks around the stored name are trimmed, and an empty name, as for "noa" below,
        // falls back to the username.
        QCOMPARE(photos.nameOf("mira"), QString("Mira Holt"));
        QCOMPARE(photos.nameOf("noa"), QString("noa"));
        try {
            // Runs the coroutine to its end and passes on what it throws; QFAIL is reached only
            // when nothing was thrown.
            test::runSync(photos.photoBytes("ghost"));
            QFAIL("a photo for nobody");
        } catch (const ApiException &e) {
            QCOMPARE(e.status(), 404);
            QCOMPARE(e.message(), QString("No profile photo."));
        }
    }

    void photosFromTheWorkspace()
    {
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        testing::Workspace &ws = server.workspace();
        const QString alice =
            ws.addUser({.username = "alice", .password = "correct horse battery", .displayName = "Alice"});
        const QString mira =
            ws.addUser({.username = "mira", .password = "correct horse battery", .displayName = "Mira Holt"});
        ws.addUser({.username = "noa", .password = "correct horse battery", .displayName = "Noa"});
        // Larger than the decoder's limit and not square, so that the scaling can be seen in the
        // size checked below.
        ws.setAvatar(mira, pngOf(Qt::red, {900, 600}), "image/png");
        RuvoApi api(server.origin(), Timers::system());
        api.setToken(ws.createSession(alice));
        api.setMe(User::fromJson(ws.user(alice)));
        // Only "mira" is put in the directory. "noa" exists on the server, but the source does not
        // know her.
        api.rememberProfileUsers({User::fromJson(ws.user(mira))});
        ApiPhotoSource *photos = ApiPhotoSource::of(&api);
        // Asking twice for the same api must give the same source, or tiles made in different
        // places could not share a download.
        QCOMPARE(ApiPhotoSource::of(&api), photos);
        PersonTile a("mira", std::nullopt, 48, std::nullopt, photos);
        PersonTile b("mira", std::nullopt, 28, std::nullopt, photos);
        PersonTile c("noa", std::nullopt, 28, std::nullopt, photos);
        QVERIFY(test::waitUntil([&] { return a.showsPhoto() && b.showsPhoto(); }));
        // 900 x 600 is brought down to 512 on the longer side, and 600 * 512 / 900 = 341.3 gives
        // 341.
        QCOMPARE(a.photo().size(), QSize(512, 341)); // decoded at most 512 px on the longer side
        QCOMPARE(a.accessibleName(), QString("Mira Holt profile photo"));
        QVERIFY(!c.showsPhoto()); // not in the directory: no request
        // Two tiles of different sizes show the photo after a single download.
        QCOMPARE(server.requestCount("GET", "/api/users/*/avatar/*"), 1);
    }

    void scopeProvidesTheSource()
    {
        FakePhotos photos;
        photos.keys["mira"] = "k1";
        photos.bytes["mira"] = pngOf(Qt::red);
        QWidget root;
        QWidget middle(&root);
        // Made before any source is provided, and under a widget between it and the root, so it
        // must find the source later and through more than its direct parent.
        auto *before = userAvatar("mira", 28, nullptr, std::nullopt, &middle);
        QCOMPARE(photos.requests.size(), 0);
        provideScope<ProfilePhotoSource>(&root, &photos);
        QVERIFY(test::waitUntil([&] { return before->showsPhoto(); }));
        auto *after = userAvatar("mira", 28, nullptr, std::nullopt, &middle);
        QVERIFY(test::waitUntil([&] { return after->showsPhoto(); }));
        // Without any source the tile shows its initials and asks nobody.
        PersonTile alone("mira", std::nullopt, 28);
        QVERIFY(!alone.showsPhoto());
        // One request each for the tiles made before and after the source was provided, and none
        // for the tile standing alone.
        QCOMPARE(photos.requests.size(), 2);
    }
};

} // namespace RUVO_TEST_FILE

// The .moc include after this line is needed because classes with Q_OBJECT are defined in this
// .cpp.
RUVO_TEST_MAIN(TestPersonTile)
#include "tst_person_tile.moc"

// The marks of people from outside: their words (tag, join line, dates, the row's second line),
// the outside-link glyph's stroke at two sizes, the shared name's mark, and the "From outside"
// section on the test workspace (order, count, reloads only for its own channel, nothing for a
// workspace-wide channel).
#include "guests/link_store_support.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "workspace/external_tag.h"
#include "shared/shared_marks.h"
#include "shared/shared_store.h"
#include "shared/ui/externals_section.h"
#include "shared/ui/shared_marks.h"

#include <QLabel>
#include <QPainter>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::SharedChannelsDomain;

namespace {

// The company is stored just as given, spaces included, so the tests see the trimming done by the
// code that words the tag.
User person(const QString &company, bool removed = false)
{
    User::Data d;
    d.id = QStringLiteral("u1");
    d.username = QStringLiteral("ana");
    d.company = company;
    d.removed = removed;
    d.external = true;
    return User(d);
}

// Goes through ExternalPerson::fromJson, so the rows get a person parsed as from an answer. The
// record's company and the user's own are set apart, and a null joinedAt leaves the key out.
ExternalPerson external(const QString &company, const QString &userCompany, const char *joinedAt)
{
    json::Object user{
        {"id", "u9"}, {"username", "dana"}, {"display_name", "  Dana  "}, {"company", userCompany.toStdString()}};
    json::Object o{{"user", user}, {"company", company.toStdString()}};
    if (joinedAt)
        o["joined_at"] = joinedAt;
    return ExternalPerson::fromJson(o);
}

// The stroke's width where a horizontal scan line crosses the glyph's right side (x = 18 of 24).
double strokeAcross(int size)
{
    QImage img(size * 2, size * 2, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paintOutsideLink(p, QRectF(0, 0, size, size), Qt::black);
    p.end();
    // Pixel row and column range scale with the size: at 24 the scan runs along y = 16 from x = 15
    // to 20, at 12 along y = 8 from x = 7 to 9.
    const int y = int(16.0 * size / 24);
    double alpha = 0;
    // Adding up the alpha measures the width even where smoothing spreads the edge: one full pixel
    // and two quarter-covered ones give 1.5.
    for (int x = int(15.0 * size / 24); x <= int(21.0 * size / 24) - 1; ++x)
        alpha += qAlpha(img.pixel(x, y)) / 255.0;
    return alpha;
}

} // namespace

class TestSharedMarks : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other tests, and the expected dates below rely on the zone
    // set here.
    void initTestCase()
    {
        // A zone well away from UTC, so day boundaries show.
        qputenv("TZ", "Pacific/Auckland");
        // Makes the C library read TZ again, in case it has already taken up another zone.
        tzset();
    }

    void words()
    {
        // A company of nothing but spaces counts as none, so no empty part or separator is left in
        // the tag.
        QCOMPARE(externalTagLabel(person(QStringLiteral("  "))), QStringLiteral("External"));
        QCOMPARE(externalTagLabel(person(QStringLiteral(" Acme "), true)), QStringLiteral("External · Acme · Removed"));
        QCOMPARE(joinLineText(QStringLiteral("Ana"), QStringLiteral("  ")), QStringLiteral("Ana joined"));
        QCOMPARE(joinLineText(QStringLiteral("Ana"), QStringLiteral(" Acme ")), QStringLiteral("Ana (Acme) joined"));
    }

    void sharedDates_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("expected");
        // The column holds a QString, so an empty one stands for "no date" and is turned into
        // nullopt in the test.
        QTest::newRow("none") << QString() << QString();
        // 23:30 UTC on 4 March is already 5 March in Auckland.
        QTest::newRow("next local day") << "2026-03-04T23:30:00Z"
                                        << "5 Mar";
        // Later than the test's "now" but in the same year: only the year decides whether it is
        // written out.
        QTest::newRow("this year, no year") << "2026-12-01T00:00:00Z"
                                            << "1 Dec";
        QTest::newRow("another year") << "2024-12-28T00:00:00Z"
                                      << "28 Dec 2024";
        // 31 Dec 2025 12:00 UTC is 1 Jan 2026 in Auckland: this year.
        QTest::newRow("new year locally") << "2025-12-31T12:00:00Z"
                                          << "1 Jan";
    }
    void sharedDates()
    {
        QFETCH(QString, when);
        QFETCH(QString, expected);
        // A fixed "now" keeps the results from depending on the day the test runs. In Auckland it
        // is already 2 June 2026, well inside the year.
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-06-01T12:00:00Z"), Qt::ISODate);
        QCOMPARE(sharedDate(when.isEmpty() ? std::nullopt : parseIso8601(when), now), expected);
    }

    void personRowSecondLine()
    {
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-06-01T12:00:00Z"), Qt::ISODate);
        // The record has no company, so the user's own is used, trimmed. The next check gives
        // both, and there the record's "Acme" wins over "Globex".
        QCOMPARE(ExternalPersonRow::secondLine(external("", " Globex ", "2026-03-04T23:30:00Z"), now),
                 QStringLiteral("Globex · Joined 5 Mar"));
        QCOMPARE(ExternalPersonRow::secondLine(external("Acme", "Globex", nullptr), now), QStringLiteral("Acme"));
        // With both companies blank and no date the line is empty, with no stray separator.
        QCOMPARE(ExternalPersonRow::secondLine(external(" ", "", nullptr), now), QString());
        QCOMPARE(ExternalPersonRow::displayName(external("", "", nullptr)), QStringLiteral("Dana"));
    }

    void joinLineFollowsTheDirectory()
    {
        // The lookup below captures this by reference, so it has to outlive the line. Being
        // declared first, it is destroyed last.
        QString company = QStringLiteral(" Acme ");
        Message::Data m;
        m.username = QStringLiteral("dana");
        m.kind = QStringLiteral("joined");
        JoinLine line(Message(m),
                      JoinLine::People{nullptr,
                                       [&](const QString &username) -> std::optional<User> {
                                           User::Data u;
                                           u.username = username;
                                           u.company = company;
                                           return User(u);
                                       }},
                      24, 24);
        QCOMPARE(line.text(), QStringLiteral("dana (Acme) joined"));
        // Nothing tells the line about this change. The next text() must ask the lookup again, so
        // a name or company stored at construction would fail here.
        company.clear();
        QCOMPARE(line.text(), QStringLiteral("dana joined"));
        // At most two lines, however narrow.
        const int oneLine = line.heightForWidth(800);
        QVERIFY(line.heightForWidth(60) > oneLine);
        // The 16 stands for the height around the text and is counted once. If one line came to
        // 36, the text would take 20 and the limit would be 2 * 20 + 16 = 56.
        QVERIFY(line.heightForWidth(60) <= 2 * (oneLine - 16) + 16);
    }

    void glyphKeepsItsStroke()
    {
        // The width must stay near 1.5 pixels at each size. A stroke that scaled with the glyph
        // would be about 0.75 at 12 and 3 at 48, both outside the tolerance.
        for (int size : {12, 24, 48})
            QVERIFY2(std::abs(strokeAcross(size) - 1.5) < 0.25, qPrintable(QString::number(strokeAcross(size))));
    }

    void sharedNameMark()
    {
        Member w;
        w.feature("shared_channels", true);
        SharedChannelsStorePtr store = sharedChannelsFor(w.api.get());
        // The first load is finished before the names are built, so the store already knows that
        // the feature is on.
        QVERIFY(finished(store->ready()));
        Channel::Data c;
        c.id = QStringLiteral("c1");
        c.name = QStringLiteral("launch");
        c.shared = true;
        SharedName shared(w.api.get(), Channel(c), new QLabel(QStringLiteral("launch")), 12);
        QVERIFY(shared.showsMark());
        // shared stays true here, so the missing mark is due to the direct message alone.
        c.isDm = true;
        SharedName dm(w.api.get(), Channel(c), new QLabel(QStringLiteral("Ana")), 12);
        QVERIFY(!dm.showsMark());
        c.isDm = false;
        c.shared = false;
        SharedName plain(w.api.get(), Channel(c), new QLabel(QStringLiteral("general")), 12);
        QVERIFY(!plain.showsMark());
    }

    void sectionListsPeopleFromOutside()
    {
        Member w;
        w.feature("shared_channels", true);
        w.permit(true);
        auto &shared = w.ws().get<SharedChannelsDomain>();
        const QString c = w.ws().addChannel(QStringLiteral("launch"), {}, true, w.aliceId);
        const QString path = shared.createInvite(w.aliceId, c, QStringLiteral("Acme"))["path"].as_string().c_str();
        const QString eli = shared.join(path, QStringLiteral("Eli"));
        const QString dana = shared.join(path, QStringLiteral("Dana"));
        // Eli joined first and is the one removed, so a list kept in joining order would put him
        // on top and fail the row checks.
        shared.removeExternal(w.aliceId, c, eli);
        const QString externals = QStringLiteral("/api/channels/%1/externals").arg(c);

        ChannelExternalsSection section(w.api.get(), c, true, {dana});
        QTRY_COMPARE(section.externals().size(), 2);
        const auto rows = section.findChildren<ExternalPersonRow *>();
        QCOMPARE(rows.size(), 2);
        // Still in the channel first, the removed one last and not counted.
        QCOMPARE(rows[0]->objectName(), QStringLiteral("from-outside-") + dana);
        QVERIFY(!rows[0]->removed());
        QCOMPARE(rows[1]->objectName(), QStringLiteral("from-outside-") + eli);
        QVERIFY(rows[1]->removed());
        QVERIFY(rows[1]->findChild<QLabel *>(QStringLiteral("external-removed")));
        QCOMPARE(section.findChild<QLabel *>(QStringLiteral("externals-count"))->text(), QStringLiteral("1"));
        // Taken after the first load has filled the section, so that the later checks count only
        // reloads.
        const int loads = w.count("GET", externals.toUtf8().constData());

        // Another channel's change reloads nothing; this channel's does, and everyone removed
        // still shows with 0.
        SharedChannelsStorePtr store = sharedChannelsFor(w.api.get());
        // The signal is emitted by hand, so no socket is needed. The section listens to the store
        // for this account, which is the one fetched here.
        emit store->changes(QStringLiteral("other"));
        QCOMPARE(w.count("GET", externals.toUtf8().constData()), loads);
        shared.removeExternal(w.aliceId, c, dana);
        emit store->changes(c);
        QTRY_COMPARE(section.findChild<QLabel *>(QStringLiteral("externals-count"))->text(), QStringLiteral("0"));
        // One load in all: the other channel's would have gone out before this one.
        QCOMPARE(w.count("GET", externals.toUtf8().constData()), loads + 1);
        // Both rows stay although the count is 0: the count covers those still in, the rows
        // everyone who ever joined.
        QCOMPARE(section.findChildren<ExternalPersonRow *>().size(), 2);

        // A workspace-wide channel: no request, nothing shown.
        ChannelExternalsSection open(w.api.get(), c, false, {});
        // Leaves time for a request to go out; checked at once, an unchanged count would prove
        // nothing.
        quietPeriod();
        QCOMPARE(w.count("GET", externals.toUtf8().constData()), loads + 1);
        QVERIFY(open.findChildren<ExternalPersonRow *>().isEmpty());
    }
};

} // namespace RUVO_TEST_FILE

// These tests build widgets, which need a QApplication, so the main without a GUI would not do.
RUVO_TEST_MAIN(TestSharedMarks)
#include "tst_shared_marks.moc"

// Toast texts and documents, the unread badge's texts, geometry and pixels, and the tray's rules.
#include "arguments.h"
#include "badge.h"
#include "toast_text.h"
#include "tray_rules.h"

#include <QImage>
#include <QTest>
#include <QXmlStreamReader>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo::host;

namespace {

std::string utf8(const std::u16string &s) { return ToUtf8(s); }

uint8_t alphaOf(uint32_t p) { return uint8_t(p >> 24); }

} // namespace

class TestToastTextAndBadge : public QObject {
    Q_OBJECT
private slots:
    void escapeAndTitle()
    {
        QCOMPARE(utf8(ToastTitle("A<b> & \"c\" 'd'\r\ne\tf\x01")),
                 std::string("A&lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;\ne\tf"));
        QCOMPARE(utf8(ToastTitle(std::string(300, 'x'))), std::string(240, 'x'));
        QCOMPARE(utf8(ToastTitle("")), std::string());
        // 239 letters and a two-byte letter: the cut half becomes one replacement character.
        QCOMPARE(utf8(ToastTitle(std::string(239, 'x') + "\xc3\xa9")), std::string(239, 'x') + "\xef\xbf\xbd");
        // The desktop's plain title: the same cut and the same characters dropped, nothing escaped.
        QCOMPARE(PlainToastTitle("A<b> & \"c\" 'd'\r\ne\tf\x01"), std::string("A<b> & \"c\" 'd'\ne\tf"));
        QCOMPARE(PlainToastTitle(std::string(239, 'x') + "\xc3\xa9"), std::string(239, 'x') + "\xef\xbf\xbd");
        QCOMPARE(utf8(FromUtf8("\xff"
                               "a\xe2\x82")),
                 std::string("\xef\xbf\xbd"
                             "a\xef\xbf\xbd"));
        QCOMPARE(utf8(FromUtf8("\xf0\x9f\x98\x80")), std::string("\xf0\x9f\x98\x80"));
    }

    // A caller's name with characters XML forbids still gives a document that reads, without them.
    void forbiddenCharactersLeaveTheDocumentReadable()
    {
        const std::u16string xml = CallToastXml(ToastTitle("Ann\xef\xbf\xbe Bo\xef\xbf\xbf \xf0\x9f\x98\x80"));
        QXmlStreamReader reader(QString::fromStdU16String(xml));
        QStringList texts;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("text"))
                texts << reader.readElementText();
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(texts.value(0), QString::fromUtf8("Ann Bo \xf0\x9f\x98\x80"));
        // Surrogates only in pairs.
        const std::u16string lone{u'a', char16_t(0xD800), u'b', char16_t(0xDC00), char16_t(0xD83D), char16_t(0xDE00)};
        QCOMPARE(EscapeXml(lone), (std::u16string{u'a', u'b', char16_t(0xD83D), char16_t(0xDE00)}));
    }

    void documents()
    {
        QCOMPARE(utf8(MessageToastXml()),
                 std::string("<toast launch=\"open\"><visual><binding template=\"ToastGeneric\"><text>New message in "
                             "Ruvo</text><text>Open your conversation to read it.</text></binding></visual></toast>"));
        QCOMPARE(
            utf8(CallToastXml(ToastTitle("Ann & Bo"))),
            std::string("<toast launch=\"open\" duration=\"long\" scenario=\"incomingCall\"><visual><binding "
                        "template=\"ToastGeneric\"><text>Ann &amp; Bo</text><text>Incoming call. Open Ruvo to "
                        "answer.</text></binding></visual><actions><action content=\"Answer\" arguments=\"answer\" "
                        "activationType=\"foreground\"/><action content=\"Decline\" arguments=\"decline\" "
                        "activationType=\"foreground\"/></actions><audio "
                        "src=\"ms-winsoundevent:Notification.Looping.Call\" loop=\"true\"/></toast>"));
        QCOMPARE(utf8(ReadyToastXml()),
                 std::string("<toast><visual><binding template=\"ToastGeneric\"><text>Ruvo notifications are "
                             "ready</text><text>Keep Ruvo running for alerts. Closing the window keeps it in the "
                             "notification area.</text></binding></visual></toast>"));
    }

    void badgeTexts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("description");
        QTest::newRow("0") << qint64(0) << ""
                           << "Ruvo - running. Right-click to open or quit."
                           << "0 new in Ruvo";
        QTest::newRow("7") << qint64(7) << "7"
                           << "Ruvo - 7 new. Right-click to open or quit."
                           << "7 new in Ruvo";
        QTest::newRow("250") << qint64(250) << "9+"
                             << "Ruvo - 250 new. Right-click to open or quit."
                             << "250 new in Ruvo";
        QTest::newRow("20,000") << qint64(20000) << "9+"
                                << "Ruvo - 9999 new. Right-click to open or quit."
                                << "9999 new in Ruvo";
        QTest::newRow("-3") << qint64(-3) << ""
                            << "Ruvo - running. Right-click to open or quit."
                            << "0 new in Ruvo";
    }
    void badgeTexts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QFETCH(QString, tip);
        QFETCH(QString, description);
        const int64_t clamped = ClampBadgeCount(count);
        QCOMPARE(QString::fromStdString(BadgeText(clamped)), text);
        QCOMPARE(QString::fromStdU16String(TrayTip(clamped)), tip);
        QCOMPARE(QString::fromStdU16String(OverlayDescription(clamped)), description);
    }

    void layout()
    {
        const BadgeGeometry tray16 = BadgeLayout(16, true);
        QCOMPARE(tray16.diameter, 12.0);
        QCOMPARE(tray16.centreX, 10.0);
        QCOMPARE(tray16.centreY, 10.0);
        QCOMPARE(QRect(QPoint(tray16.textLeft, tray16.textTop), QPoint(tray16.textRight, tray16.textBottom)),
                 QRect(QPoint(4, 4), QPoint(16, 16)));
        QCOMPARE(BadgeLayout(32, true).diameter, 24.0);
        const BadgeGeometry overlay = BadgeLayout(16, false);
        QCOMPARE(overlay.diameter, 16.0);
        QCOMPARE(overlay.centreX, 8.0);
        QCOMPARE(overlay.textLeft, 0);
    }

    void pack()
    {
        QCOMPARE(PackPixel(255, 217, 48, 37), 0xFFD93025u);
        QCOMPARE(PackPixel(300, -4, 127.5, 0.49), 0xFF008000u);
    }

    void compositeOverBase()
    {
        // A 16-pixel base of opaque blue, no text: red disc, a cleared ring, the base elsewhere.
        const int s = 16;
        std::vector<uint32_t> px(s * s, 0xFF0000FFu);
        std::vector<float> none(s * s, 0.0f);
        CompositeBadge(px.data(), s, true, none.data());
        const auto at = [&](int x, int y) { return px[y * s + x]; };
        QCOMPARE(at(10, 10), 0xFFD93025u); // the disc's centre
        QCOMPARE(at(0, 0), 0xFF0000FFu);   // far outside: the base
        // At 32 pixels the ring is 2 wide: just outside the disc the base is gone.
        std::vector<uint32_t> big(32 * 32, 0xFF0000FFu);
        std::vector<float> bigNone(32 * 32, 0.0f);
        CompositeBadge(big.data(), 32, true, bigNone.data());
        QCOMPARE(big[7 * 32 + 20], 0u);                // 12.5 from the centre (20, 20), radius 12
        QCOMPARE(int(alphaOf(big[4 * 32 + 20])), 255); // 15.5 away: the base again

        // Full text coverage at the centre turns it white.
        std::vector<uint32_t> base(s * s, 0xFF0000FFu);
        std::vector<float> text(s * s, 0.0f);
        text[10 * s + 10] = 1.0f;
        CompositeBadge(base.data(), s, true, text.data());
        QCOMPARE(base[10 * s + 10], 0xFFFFFFFFu);
    }

    void compositeAloneAndWithoutAlpha()
    {
        const int s = 16;
        std::vector<float> none(s * s, 0.0f);
        // The overlay: nothing beneath, the disc fills the icon; the corners stay transparent black.
        std::vector<uint32_t> empty(s * s, 0);
        CompositeBadge(empty.data(), s, false, none.data());
        QCOMPARE(empty[8 * s + 8], 0xFFD93025u);
        QCOMPARE(empty[0], 0u);
        // A base without any alpha counts as opaque where it has colour.
        std::vector<uint32_t> noAlpha(s * s, 0x000000FFu);
        CompositeBadge(noAlpha.data(), s, true, none.data());
        QCOMPARE(noAlpha[0], 0xFF0000FFu);
    }

    void trayRules()
    {
        // Only an account that can still be reached keeps the program running.
        QVERIFY(CloseHidesToTray(false, true, true));
        QVERIFY(!CloseHidesToTray(true, true, true));   // "Quit Ruvo"
        QVERIFY(!CloseHidesToTray(false, false, true)); // no tray icon
        QVERIFY(!CloseHidesToTray(false, true, false)); // no account

        QCOMPARE(TrayClickOf(0x0202), TrayClick::Restore);
        QCOMPARE(TrayClickOf(0x0203), TrayClick::Restore);
        QCOMPARE(TrayClickOf(0x0205), TrayClick::Menu);
        QCOMPARE(TrayClickOf(0x007B), TrayClick::Menu);
        QCOMPARE(TrayClickOf(0x0201), TrayClick::None); // button down does nothing

        QCOMPARE(WorkingFolderOf(u"C:\\Apps\\Ruvo\\Ruvo.exe"), std::u16string(u"C:\\Apps\\Ruvo"));
        QCOMPARE(WorkingFolderOf(u"Ruvo.exe"), std::u16string(u"Ruvo.exe"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestToastTextAndBadge)
#include "tst_toast_text_and_badge.moc"

// The host's argument readers, account checks, UTF-16 conversion and window geometry.
#include "arguments.h"
#include "window_geometry.h"

#include <QTest>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo::host;
using ruvo::engine::EncodableList;
using ruvo::engine::EncodableMap;
using ruvo::engine::EncodableValue;

class TestHostRules : public QObject {
    Q_OBJECT
private slots:
    void readInteger_data()
    {
        QTest::addColumn<EncodableValue>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("int32") << EncodableValue(int32_t(-7)) << qint64(-7);
        QTest::newRow("int64") << EncodableValue(int64_t(1900000000000)) << qint64(1900000000000);
        QTest::newRow("spaces and sign") << EncodableValue(" -42") << qint64(-42);
        QTest::newRow("plus") << EncodableValue("\t+5") << qint64(5);
        QTest::newRow("largest") << EncodableValue("9223372036854775807") << qint64(INT64_MAX);
        QTest::newRow("smallest") << EncodableValue("-9223372036854775808") << qint64(INT64_MIN);
        QTest::newRow("one past") << EncodableValue("9223372036854775808") << qint64(0);
        QTest::newRow("far past") << EncodableValue("-99999999999999999999") << qint64(0);
        QTest::newRow("trailing") << EncodableValue("42x") << qint64(0);
        QTest::newRow("trailing space") << EncodableValue("42 ") << qint64(0);
        QTest::newRow("sign alone") << EncodableValue("-") << qint64(0);
        QTest::newRow("empty") << EncodableValue("") << qint64(0);
        QTest::newRow("fraction") << EncodableValue(1.5) << qint64(0);
        QTest::newRow("bool") << EncodableValue(true) << qint64(0);
        QTest::newRow("null") << EncodableValue() << qint64(0);
    }
    void readInteger()
    {
        QFETCH(EncodableValue, value);
        QFETCH(qint64, expected);
        const EncodableMap args{{"n", value}};
        QCOMPARE(ReadInteger(args, "n"), expected);
        QCOMPARE(ReadInteger(args, "missing"), 0);
    }

    void readStringTakesOnlyTexts()
    {
        const EncodableMap args{{"s", "abc"}, {"n", 5}, {EncodableValue(7), "keyed by a number"}};
        QCOMPARE(ReadString(args, "s"), std::string("abc"));
        QCOMPARE(ReadString(args, "n"), std::string());
        QCOMPARE(ReadString(args, "7"), std::string());
        QCOMPARE(ReadString(args, "missing"), std::string());
    }

    void accountIds_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QByteArray("u-1_x.y") << true;
        QTest::newRow("edges of the range") << QByteArray("!~") << true;
        QTest::newRow("128 bytes") << QByteArray(128, 'a') << true;
        QTest::newRow("129 bytes") << QByteArray(129, 'a') << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("space") << QByteArray("u 1") << false;
        QTest::newRow("control") << QByteArray("u\x01") << false;
        QTest::newRow("delete") << QByteArray("u\x7f") << false;
        QTest::newRow("non-ASCII") << QByteArray("u\xc3\xa9") << false;
    }
    void accountIds()
    {
        QFETCH(QByteArray, id);
        QFETCH(bool, valid);
        QCOMPARE(IsValidAccountId(std::string_view(id.constData(), size_t(id.size()))), valid);
    }

    void origins_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("valid");
        QTest::newRow("https with port") << QByteArray("https://a.example:8443") << true;
        QTest::newRow("http") << QByteArray("http://127.0.0.1:8080") << true;
        QTest::newRow("2048 bytes") << "https://" + QByteArray(2040, 'a') << true;
        QTest::newRow("2049 bytes") << "https://" + QByteArray(2041, 'a') << false;
        QTest::newRow("trailing slash") << QByteArray("https://a.example/") << false;
        QTest::newRow("path") << QByteArray("https://a.example/api") << false;
        QTest::newRow("upper-case scheme") << QByteArray("HTTPS://a.example") << false;
        QTest::newRow("prefix alone") << QByteArray("http://") << false;
        QTest::newRow("user part") << QByteArray("https://me@a.example") << false;
        QTest::newRow("query") << QByteArray("https://a.example?x") << false;
        QTest::newRow("fragment") << QByteArray("https://a.example#x") << false;
        QTest::newRow("backslash") << QByteArray("https://a.example\\x") << false;
        QTest::newRow("space") << QByteArray("https://a example") << false;
        QTest::newRow("other scheme") << QByteArray("ftp://a.example") << false;
        QTest::newRow("no scheme") << QByteArray("a.example") << false;
    }
    void origins()
    {
        QFETCH(QByteArray, origin);
        QFETCH(bool, valid);
        QCOMPARE(IsValidOrigin(std::string_view(origin.constData(), size_t(origin.size()))), valid);
    }

    void toUtf8()
    {
        QCOMPARE(ToUtf8(u"caf\u00e9 \u20ac"), std::string("caf\xc3\xa9 \xe2\x82\xac"));
        QCOMPARE(ToUtf8(u"\U0001F600"), std::string("\xf0\x9f\x98\x80"));
        QCOMPARE(ToUtf8(u""), std::string());
        const char16_t lone[] = {u'a', 0xD800, u'b'};
        QCOMPARE(ToUtf8(std::u16string_view(lone, 3)), std::string());
        const char16_t low[] = {0xDC00, u'a'};
        QCOMPARE(ToUtf8(std::u16string_view(low, 2)), std::string());
        // Only the first 32,767 units are read; a pair the cut splits makes the whole text fail.
        const std::u16string longText(40000, u'x');
        QCOMPARE(ToUtf8(longText), std::string(32767, 'x'));
        std::u16string splitPair(32766, u'x');
        splitPair += u"\U0001F600";
        QCOMPARE(ToUtf8(splitPair), std::string());
    }

    void applicationArgumentsDropTheProgram()
    {
        const char16_t lone[] = {0xDFFF, 0};
        const std::vector<std::u16string> commandLine{u"C:\\Ruvo\\Ruvo.exe", u"--flag", lone, u"\u00e9"};
        const std::vector<std::string> expected{"--flag", "", "\xc3\xa9"};
        QCOMPARE(ApplicationArguments(commandLine), expected);
        QVERIFY(ApplicationArguments({u"Ruvo.exe"}).empty());
        QVERIFY(ApplicationArguments({}).empty());
    }

    void windowGeometry_data()
    {
        QTest::addColumn<unsigned>("dpi");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("96") << 96u << QRect(10, 10, 1280, 720);
        QTest::newRow("120") << 120u << QRect(12, 12, 1600, 900);
        QTest::newRow("144") << 144u << QRect(15, 15, 1920, 1080);
    }
    void windowGeometry()
    {
        QFETCH(unsigned, dpi);
        QFETCH(QRect, expected);
        const WindowRect r = ScaleWindowRect(10, 10, 1280, 720, dpi);
        QCOMPARE(QRect(r.x, r.y, r.width, r.height), expected);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestHostRules)
#include "tst_host_rules.moc"

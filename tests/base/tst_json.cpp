#include "base/json.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void keepsKeyOrder()
    {
        const auto v = json::parse(std::string_view(R"({"z":1,"a":{"y":true,"b":null},"m":[1,"x"]})"));
        QCOMPARE(QString::fromStdString(json::serialize(v)), QStringLiteral(R"({"z":1,"a":{"y":true,"b":null},"m":[1,"x"]})"));
    }
    void numbers_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("integer");
        QTest::newRow("int") << "7" << "7" << true;
        QTest::newRow("negative") << "-12" << "-12" << true;
        QTest::newRow("two point zero stays fractional") << "2.0" << "2" << false;
        QTest::newRow("half") << "0.5" << "0.5" << false;
        QTest::newRow("big") << "1e21" << "1e+21" << false;
        QTest::newRow("tiny") << "1e-7" << "1e-7" << false;
        QTest::newRow("large int") << "9007199254740993" << "9007199254740993" << true;
    }
    void numbers()
    {
        QFETCH(QString, input);
        QFETCH(QString, written);
        QFETCH(bool, integer);
        const auto v = json::parse(input);
        QCOMPARE(json::isInteger(v), integer);
        QCOMPARE(json::toQString(v), written);
    }
    void escapes()
    {
        json::Object o;
        o["k"] = json::value(QStringLiteral("a\"b\\c\n\x01 é 😀"));
        QCOMPARE(json::toQString(o), QStringLiteral("{\"k\":\"a\\\"b\\\\c\\n\\u0001 é 😀\"}"));
    }
    void strictParse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}");
        QTest::newRow("garbage") << QByteArray("hello");
        QTest::newRow("two documents") << QByteArray("{} {}");
        QTest::newRow("bad utf8") << QByteArray("\"\xff\"");
        QTest::newRow("empty") << QByteArray("");
    }
    void strictParse()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::parse(text));
    }
    void fieldReaders()
    {
        const auto o = json::parseObject(R"({"s":"x","n":null,"i":3,"f":3.9,"b":true,"t":"true","neg":-2.7})");
        QCOMPARE(json::requireString(o, "s"), QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::requireString(o, "n"));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::requireString(o, "i"));
        QCOMPARE(json::stringOr(o, "n", QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(json::stringOr(o, "missing", QStringLiteral("d")), QStringLiteral("d"));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::stringOr(o, "b"));
        QVERIFY(!json::optString(o, "n"));
        QVERIFY(json::flag(o, "b"));
        QVERIFY(!json::flag(o, "t"));
        QVERIFY(!json::flag(o, "i"));
        QCOMPARE(json::intOr(o, "i", 0), 3);
        QCOMPARE(json::intOr(o, "n", 5), 5);
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::intOr(o, "f", 0));
        QCOMPARE(json::numberAsInt(o, "f", 1), 3);
        QCOMPARE(json::numberAsInt(o, "neg", 1), -2);
        QCOMPARE(json::numberAsInt(o, "missing", 1), 1);
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::numberAsInt(o, "s", 1));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::boolOr(o, "t", false));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::checkNumberOrNull(o, "s"));
        json::checkStringOrNull(o, "n");
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"

/*
 * Feeds short JSON texts to the parser and checks what comes back: the text written again, the
 * whole number read, or a ParseError. Parsing is strict, whether the text arrives at once or in
 * pieces, and a number keeps whether it was written as an integer. Field readers such as
 * requireString() throw on a wrong type, while stringOr() replaces a missing or null field by its
 * default. The table-driven tests take their rows from the slot of the same name ending in _data,
 * which Qt Test runs first.
 */
#include "base/json.h"

#include <QTest>
#include <climits>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void keepsKeyOrder()
    {
        // z before a shows that objects keep the order of the text instead of sorting by key.
        const auto v = json::parse(std::string_view(R"({"z":1,"a":{"y":true,"b":null},"m":[1,"x"]})"));
        QCOMPARE(QString::fromStdString(json::serialize(v)),
                 QStringLiteral(R"({"z":1,"a":{"y":true,"b":null},"m":[1,"x"]})"));
    }
    void numbers_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("integer");
        QTest::newRow("int") << "7"
                             << "7" << true;
        QTest::newRow("negative") << "-12"
                                  << "-12" << true;
        // Written without its fraction, so reading the result again would give an integer: the
        // kind belongs to the parsed value and does not follow from its size.
        QTest::newRow("two point zero stays fractional") << "2.0"
                                                         << "2" << false;
        QTest::newRow("half") << "0.5"
                              << "0.5" << false;
        QTest::newRow("big") << "1e21"
                             << "1e+21" << false;
        QTest::newRow("tiny") << "1e-7"
                              << "1e-7" << false;
        // 2^53 + 1 has no exact double, so it survives only if integers are kept as integers.
        QTest::newRow("large int") << "9007199254740993"
                                   << "9007199254740993" << true;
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
        // Only the quote, the backslash and the control characters are escaped; é and the emoji
        // stay as they are. The space after \x01 also ends the hex escape.
        o["k"] = json::value(QStringLiteral("a\"b\\c\n\x01 é 😀"));
        QCOMPARE(json::toQString(o), QStringLiteral("{\"k\":\"a\\\"b\\\\c\\n\\u0001 é 😀\"}"));
    }
    void strictParse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}");
        QTest::newRow("garbage") << QByteArray("hello");
        QTest::newRow("two documents") << QByteArray("{} {}");
        // The byte 0xff never occurs in UTF-8.
        QTest::newRow("bad utf8") << QByteArray("\"\xff\"");
        QTest::newRow("empty") << QByteArray("");
    }
    void strictParse()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::parse(text));
    }
    // The text in pieces of any size reads as the whole text does, and fails where it fails.
    void pieces()
    {
        // Holds a Unicode escape, a two-byte é and a four-byte emoji, so small pieces split an
        // escape and a character in the middle.
        const QByteArray text =
            "{\"a\":[1,-2.5,1e3,true,null],\"b\":{\"c\":\"caf\\u00e9 \xc3\xa9 \xf0\x9f\x98\x80\"},\"d\":\"\"}";
        const json::Value whole = json::parse(text);
        // The text is 65 bytes long, so pieces of 64 leave the closing brace alone in the last
        // one.
        for (const qsizetype size : {1, 2, 3, 7, 64}) {
            json::PieceParser parser;
            for (qsizetype at = 0; at < text.size(); at += size)
                parser.write(std::string_view(text.constData() + at, size_t(std::min(size, text.size() - at))));
            QCOMPARE(json::serialize(parser.finish()), json::serialize(whole));
        }
        // The error may come from write() or only from finish(); running both here accepts either.
        const auto inPieces = [](const QByteArray &bad) {
            json::PieceParser parser;
            for (qsizetype at = 0; at < bad.size(); at += 2)
                parser.write(std::string_view(bad.constData() + at, size_t(std::min<qsizetype>(2, bad.size() - at))));
            return parser.finish();
        };
        // The cut-off object can fail only in finish(), since more text could still have followed,
        // and the empty text never reaches write().
        for (const QByteArray &bad : {QByteArray("{\"a\":1,}"), QByteArray("{} {}"), QByteArray("\"\xff\""),
                                      QByteArray("{\"a\":"), QByteArray("")})
            QVERIFY_THROWS_EXCEPTION(json::ParseError, inPieces(bad));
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
        // flag() does not throw on these other types: the text "true" and the number 3 read as
        // false.
        QVERIFY(!json::flag(o, "t"));
        QVERIFY(!json::flag(o, "i"));
        QCOMPARE(json::intOr(o, "i", 0), 3);
        QCOMPARE(json::intOr(o, "n", 5), 5);
        // intOr() refuses 3.9, while numberAsInt() cuts it to 3 and -2.7 to -2.
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::intOr(o, "f", 0));
        QCOMPARE(json::numberAsInt(o, "f", 1), 3);
        QCOMPARE(json::numberAsInt(o, "neg", 1), -2);
        QCOMPARE(json::numberAsInt(o, "missing", 1), 1);
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::numberAsInt(o, "s", 1));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::boolOr(o, "t", false));
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::checkNumberOrNull(o, "s"));
        // Passes by not throwing.
        json::checkStringOrNull(o, "n");
        // A number no integer holds reads as missing; a wrong type still fails.
        const auto big = json::parseObject(R"({"huge":18446744073709551615,"e19":1e19,"inf":1e400,"int":2147483648})");
        // 2^64 - 1 is written as an integer but exceeds 64 signed bits, so the default is used;
        // 1e19 is a fractional number to the parser and counts as a wrong type.
        QCOMPARE(json::intOr(big, "huge", 5), 5);
        QVERIFY_THROWS_EXCEPTION(json::ParseError, json::intOr(big, "e19", 5));
        QCOMPARE(json::numberAsInt(big, "e19", 1), 1);
        QCOMPARE(json::numberAsInt(big, "inf", 1), 1);
        // 2147483648 is INT_MAX + 1: outside the range given here, inside the default range of the
        // next line.
        QCOMPARE(json::numberAsInt(big, "int", 12, INT_MIN, INT_MAX), 12);
        QCOMPARE(json::numberAsInt(big, "int", 12), 2147483648LL);
    }

    // JSON number → whole number, or none (an invalid QVariant).
    void wholeNumbers_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("truncate");
        QTest::addColumn<qint64>("lo");
        QTest::addColumn<qint64>("hi");
        QTest::addColumn<QVariant>("whole");
        const qint64 min = std::numeric_limits<qint64>::min();
        const qint64 max = std::numeric_limits<qint64>::max();
        const QVariant none;
        const auto row = [&](const char *name, const char *number, bool truncate, QVariant whole, qint64 lo = LLONG_MIN,
                             qint64 hi = LLONG_MAX) {
            QTest::newRow(name) << QByteArray(number) << truncate << lo << hi << whole;
        };
        row("integer", "42", false, 42LL);
        row("largest integer", "9223372036854775807", false, max);
        row("smallest integer", "-9223372036854775808", false, min);
        row("integer past 64 bits", "9223372036854775808", false, none);
        row("largest unsigned", "18446744073709551615", true, none);
        row("fraction refused", "2.5", false, none);
        row("two point zero is no integer", "2.0", false, none);
        row("fraction cut", "2.7", true, 2LL);
        row("negative fraction cut towards zero", "-2.7", true, -2LL);
        row("1e19", "1e19", true, none);
        // 2^63 is exact as a double but one more than the largest qint64. A check with <= against
        // that maximum converted to double would let it through, and the conversion would
        // overflow.
        row("2^63 as a double", "9223372036854775808.0", true, none);
        row("-2^63 as a double", "-9223372036854775808.0", true, min);
        // Doubles just below 2^63 are 1,024 apart, which makes this 2^63 - 1,024.
        row("largest double below 2^63", "9223372036854774784.0", true, 9223372036854774784LL);
        row("infinity", "1e400", true, none);
        row("minus infinity", "-1e400", true, none);
        row("below the range", "-1", true, none, 0, INT_MAX);
        row("above the range", "2147483648", true, none, 0, INT_MAX);
        row("fraction above the range", "2147483648.5", true, none, 0, INT_MAX);
        // The fraction is cut before the range is checked: 2147483647.9 becomes 2147483647, which
        // still fits.
        row("edge of the range", "2147483647.9", true, qint64(INT_MAX), 0, INT_MAX);
        // A number in quotes is no number here; integerOrDecimalText() is the one that accepts it.
        row("text", "\"12\"", true, none);
        row("boolean", "true", true, none);
        row("null", "null", true, none);
    }
    void wholeNumbers()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, truncate);
        QFETCH(qint64, lo);
        QFETCH(qint64, hi);
        QFETCH(QVariant, whole);
        const auto got = json::wholeNumber(json::parse(number),
                                           truncate ? json::Fractions::truncated : json::Fractions::refused, lo, hi);
        QCOMPARE(got ? QVariant(*got) : QVariant(), whole);
    }

    // An integer or its decimal text (missing: 0), or none.
    void decimalText_data()
    {
        QTest::addColumn<QByteArray>("value"); // empty: missing
        QTest::addColumn<QVariant>("whole");
        const QVariant none;
        // An empty cell means no value at all and gives 0; the row holding two quotes is an empty
        // text and gives none.
        QTest::newRow("missing") << QByteArray() << QVariant(0LL);
        QTest::newRow("integer") << QByteArray("12") << QVariant(12LL);
        QTest::newRow("text") << QByteArray("\"12\"") << QVariant(12LL);
        QTest::newRow("plus") << QByteArray("\"+12\"") << QVariant(12LL);
        QTest::newRow("minus") << QByteArray("\"-12\"") << QVariant(-12LL);
        QTest::newRow("smallest") << QByteArray("\"-9223372036854775808\"")
                                  << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("past 64 bits as text") << QByteArray("\"9223372036854775808\"") << none;
        QTest::newRow("past 64 bits") << QByteArray("9223372036854775808") << none;
        QTest::newRow("two signs") << QByteArray("\"+-1\"") << none;
        QTest::newRow("sign alone") << QByteArray("\"+\"") << none;
        QTest::newRow("empty") << QByteArray("\"\"") << none;
        QTest::newRow("blank before") << QByteArray("\" 1\"") << none;
        QTest::newRow("fraction text") << QByteArray("\"1.0\"") << none;
        QTest::newRow("exponent text") << QByteArray("\"1e3\"") << none;
        QTest::newRow("fraction") << QByteArray("1.0") << none;
        // U+0663 is a digit in Unicode, but only 0 to 9 count.
        QTest::newRow("other digits") << QByteArray("\"\u0663\"") << none;
        // Unlike a missing value, null does not read as 0.
        QTest::newRow("null") << QByteArray("null") << none;
    }
    void decimalText()
    {
        QFETCH(QByteArray, value);
        QFETCH(QVariant, whole);
        const json::Value v = value.isEmpty() ? json::Value() : json::parse(value);
        // A null pointer says that the value is missing; otherwise v outlives the call that reads
        // it.
        const auto got = json::integerOrDecimalText(value.isEmpty() ? nullptr : &v);
        QCOMPARE(got ? QVariant(*got) : QVariant(), whole);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"

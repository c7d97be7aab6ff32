/*
 * Pins down the binary value format and the call and answer envelopes built on it, in both
 * directions: values must survive a round trip, fixed byte strings hold the exact layout still,
 * and malformed input must end in a CodecError. Bytes are written as hex text, which hex() turns
 * into decoder input, while toHex() turns encoder output back into text for comparing. A slot
 * ending in _data fills the table of rows that the slot of the same name is then run over.
 * nested() supplies values at the depth limit and one past it.
 */
#include "message_codec.h"
#include "method_codec.h"

#include <QTest>
#include <cmath>
#include <limits>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo::engine;

namespace {

// QByteArray::fromHex() skips characters that are not hex digits without reporting them, so a slip
// in a table row gives other bytes, not an error. Empty text gives an empty vector.
std::vector<uint8_t> hex(const char *text)
{
    std::vector<uint8_t> out;
    const QByteArray bytes = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    out.assign(bytes.begin(), bytes.end());
    return out;
}

// Gives lower-case pairs with single spaces, {0x01, 0xff} as "01 ff", so expected rows must be
// written in just that way.
QByteArray toHex(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex(' ');
}

// depth counts the lists, the empty innermost one included: nested(1) is [] and nested(3) is
// [[[]]]. That is why the loop starts at 1.
EncodableValue nested(int depth)
{
    EncodableValue v = EncodableList{};
    for (int i = 1; i < depth; ++i)
        v = EncodableList{v};
    return v;
}

} // namespace

class TestCodec : public QObject {
    Q_OBJECT
private slots:
    void valueKinds()
    {
        // Literals land on the kind a caller means, never on bool.
        QVERIFY(EncodableValue("x").is<std::string>());
        QVERIFY(EncodableValue(7).is<int32_t>());
        QVERIFY(EncodableValue(qint64(7)).is<int64_t>());
        // An unsigned 32-bit value may not fit int32_t, so unsigned takes the 64-bit kind even
        // when the number is small.
        QVERIFY(EncodableValue(7u).is<int64_t>());
        QVERIFY(EncodableValue(true).is<bool>());
        // integer() reads both widths into int64_t, but gives nothing for a double, even a whole
        // one such as 7.0.
        QCOMPARE(EncodableValue(7).integer(), std::optional<int64_t>(7));
        QCOMPARE(EncodableValue(qint64(1) << 40).integer(), std::optional<int64_t>(qint64(1) << 40));
        QVERIFY(!EncodableValue(7.0).integer());
        // The width is part of equality, so a 64-bit 3 that came back as a 32-bit one would fail
        // roundTrip.
        QVERIFY(EncodableValue(7) != EncodableValue(qint64(7)));
    }

    void roundTrip_data()
    {
        QTest::addColumn<EncodableValue>("value");
        QTest::newRow("null") << EncodableValue();
        QTest::newRow("true") << EncodableValue(true);
        QTest::newRow("false") << EncodableValue(false);
        QTest::newRow("int32 min") << EncodableValue(std::numeric_limits<int32_t>::min());
        QTest::newRow("int32 max") << EncodableValue(std::numeric_limits<int32_t>::max());
        QTest::newRow("int64 min") << EncodableValue(std::numeric_limits<int64_t>::min());
        QTest::newRow("int64 max") << EncodableValue(std::numeric_limits<int64_t>::max());
        QTest::newRow("int64 small stays 64-bit") << EncodableValue(int64_t(3));
        QTest::newRow("double") << EncodableValue(-1234.5678e-9);
        QTest::newRow("negative zero") << EncodableValue(-0.0);
        QTest::newRow("infinity") << EncodableValue(std::numeric_limits<double>::infinity());
        QTest::newRow("denormal") << EncodableValue(std::numeric_limits<double>::denorm_min());
        QTest::newRow("empty text") << EncodableValue("");
        QTest::newRow("unicode text") << EncodableValue("Grüße 👋 \u05D0 \0 end");
        // 70000 lies between 2^14 and 2^21, so its size takes three bytes of seven bits each.
        QTest::newRow("long text") << EncodableValue(std::string(70000, 'x'));
        QTest::newRow("bytes") << EncodableValue(std::vector<uint8_t>{0, 1, 0xFF, 0x80});
        QTest::newRow("int32 list") << EncodableValue(std::vector<int32_t>{-1, 0, std::numeric_limits<int32_t>::max()});
        QTest::newRow("int64 list") << EncodableValue(std::vector<int64_t>{std::numeric_limits<int64_t>::min(), 5});
        QTest::newRow("double list") << EncodableValue(std::vector<double>{0.5, -2.25, 1e300});
        // Each empty container must come back as its own kind, with no element to tell them apart.
        QTest::newRow("empty lists") << EncodableValue(
            EncodableList{EncodableList{}, std::vector<uint8_t>{}, std::vector<double>{}, EncodableMap{}});
        QTest::newRow("mixed list") << EncodableValue(EncodableList{1, "two", 3.0, nullptr, false});
        QTest::newRow("nested maps keep key order") << EncodableValue(EncodableMap{
            {"z", 1},
            {"a", EncodableMap{{"y", true}, {"b", nullptr}, {"m", EncodableMap{{"3", 3}, {"1", 1}}}}},
            {"m", EncodableList{1, "x", EncodableMap{{"k2", 2}, {"k1", 1}}}},
        });
        QTest::newRow("non-text keys") << EncodableValue(EncodableMap{{7, "seven"}, {nullptr, "none"}, {false, 0}});
        // The limit itself must still pass; unwritableValues tries one level more.
        QTest::newRow("deepest allowed") << nested(MessageCodec::kMaxDepth);
    }
    void roundTrip()
    {
        QFETCH(EncodableValue, value);
        const auto bytes = MessageCodec::encode(value);
        const EncodableValue back = MessageCodec::decode(bytes);
        QVERIFY(back == value);
        // Comparing the bytes as well catches what == may pass over, such as the sign of -0.0 lost
        // in decoding.
        QCOMPARE(MessageCodec::encode(back), bytes);
    }

    void keyOrderSurvivesAsWritten()
    {
        // The keys are deliberately out of order, so a map that sorted them would fail.
        const EncodableMap map{{"z", 1}, {"a", 2}, {"m", 3}};
        const EncodableValue back = MessageCodec::decode(MessageCodec::encode(map));
        std::vector<std::string> keys;
        for (const auto &[k, v] : *back.map())
            keys.push_back(*k.text());
        QCOMPARE(keys, (std::vector<std::string>{"z", "a", "m"}));
        QCOMPARE(back.map()->find("a")->integer(), std::optional<int64_t>(2));
        QVERIFY(!back.map()->find("q"));
    }

    void knownBytes_data()
    {
        QTest::addColumn<EncodableValue>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("null") << EncodableValue() << QByteArray("00");
        QTest::newRow("false") << EncodableValue(false) << QByteArray("01");
        QTest::newRow("true") << EncodableValue(true) << QByteArray("02");
        // Tag 03, then four bytes with the lowest first: -2 is 0xfffffffe, written fe ff ff ff.
        QTest::newRow("int32 -2") << EncodableValue(-2) << QByteArray("03 fe ff ff ff");
        QTest::newRow("int64 2^32") << EncodableValue(int64_t(1) << 32) << QByteArray("04 00 00 00 00 01 00 00 00");
        QTest::newRow("double 1.5") << EncodableValue(1.5) << QByteArray("05 00 00 00 00 00 00 f8 3f");
        // The size counts UTF-8 bytes, not characters: two characters, three bytes.
        QTest::newRow("text") << EncodableValue("hé") << QByteArray("06 03 68 c3 a9");
        // Sizes go seven bits at a time, lowest first, with the top bit set while more follow: c8
        // carries 72 and 01 carries 128, together 200.
        QTest::newRow("two-byte size") << EncodableValue(std::string(200, 'a'))
                                       << (QByteArray("06 c8 01 ") + QByteArray(200, 'a').toHex(' '));
        QTest::newRow("bytes") << EncodableValue(std::vector<uint8_t>{1, 2}) << QByteArray("07 02 01 02");
        // The elements follow the count without tags of their own, unlike those of the general
        // list in the map row.
        QTest::newRow("int32 list") << EncodableValue(std::vector<int32_t>{1}) << QByteArray("08 01 01 00 00 00");
        // Tag 0c and the count 2, then key and value in turn, each a complete tagged value. "b"
        // comes before "a", as written.
        QTest::newRow("map") << EncodableValue(EncodableMap{{"b", EncodableList{1}}, {"a", nullptr}})
                             << QByteArray("0c 02 06 01 62 0b 01 03 01 00 00 00 06 01 61 00");
    }
    void knownBytes()
    {
        QFETCH(EncodableValue, value);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toHex(MessageCodec::encode(value)), bytes);
    }

    void methodEnvelopes()
    {
        // A call is two values end to end, the name and the arguments, with nothing around them.
        // Having no arguments is still written, as the null byte 00.
        QCOMPARE(toHex(MethodCodec::encodeCall({"status", {}})), QByteArray("06 06 73 74 61 74 75 73 00"));
        QCOMPARE(toHex(MethodCodec::encodeSuccess(true)), QByteArray("00 02"));
        // An answer's first byte is 00 for success or 01 for an error. After 01 come three values:
        // code, message and details.
        QCOMPARE(toHex(MethodCodec::encodeError("bad", std::string("no"), {})),
                 QByteArray("01 06 03 62 61 64 06 02 6e 6f 00"));
        // "Not implemented" has no byte of its own: it is the empty answer, and a length of 0
        // reads back as it.
        QVERIFY(MethodCodec::encodeReply(MethodReply::notImplemented()).empty());

        const MethodCall call = MethodCodec::decodeCall(hex("06 01 78 0c 01 06 01 6b 03 05 00 00 00"));
        QCOMPARE(call.method, std::string("x"));
        QCOMPARE(call.arguments.map()->find("k")->integer(), std::optional<int64_t>(5));

        // A null message reads back as no message, while the empty list in the details stays a
        // value.
        const MethodReply err = MethodCodec::decodeReply(hex("01 06 03 62 61 64 00 0b 00"));
        QVERIFY(err.isError());
        QCOMPARE(err.errorCode, std::string("bad"));
        QVERIFY(!err.errorMessage);
        QVERIFY(err.errorDetails == EncodableValue(EncodableList{}));
        QVERIFY(MethodCodec::decodeReply(nullptr, 0).isNotImplemented());

        const MethodReply ok = MethodCodec::decodeReply(MethodCodec::encodeSuccess(EncodableMap{{"k", "v"}}));
        QVERIFY(ok.isSuccess());
        QVERIFY(ok.value == EncodableValue(EncodableMap{{"k", "v"}}));
    }

    void malformedValues_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("unknown tag") << QByteArray("0d");
        QTest::newRow("int32 cut short") << QByteArray("03 01 02");
        QTest::newRow("text longer than data") << QByteArray("06 05 61 62");
        // c3 opens a two-byte character, but 28 cannot continue one.
        QTest::newRow("text not utf-8") << QByteArray("06 02 c3 28");
        QTest::newRow("utf-8 surrogate") << QByteArray("06 03 ed a0 80");
        QTest::newRow("overlong utf-8") << QByteArray("06 02 c0 af");
        QTest::newRow("bytes after the value") << QByteArray("00 00");
        // 80 00 is zero spread over two bytes where 00 would do; each size has just one accepted
        // spelling.
        QTest::newRow("size not shortest") << QByteArray("07 80 00");
        // Four bytes carry 28 bits, so the fifth may add only 4 more, at most 0f. 1f would make it
        // 33.
        QTest::newRow("size past 32 bits") << QByteArray("07 ff ff ff ff 1f");
        QTest::newRow("size runs on") << QByteArray("07 ff ff ff ff ff 01");
        // Claims 2^32 - 1 elements with no data behind them, and must end in a CodecError like the
        // other rows.
        QTest::newRow("huge list count") << QByteArray("0b ff ff ff ff 0f");
        QTest::newRow("huge int64 list") << QByteArray("09 ff ff ff ff 0f 00");
        QTest::newRow("map without value") << QByteArray("0c 01 00");
        QByteArray deep;
        // The <= makes one list more than kMaxDepth, each holding the next, with a null in the
        // innermost.
        for (int i = 0; i <= MessageCodec::kMaxDepth; ++i)
            deep += "0b 01 ";
        deep += "00";
        QTest::newRow("nested too deeply") << deep;
    }
    void malformedValues()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(CodecError, MessageCodec::decode(hex(bytes.constData())));
    }

    void malformedEnvelopes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isCall");
        QTest::newRow("call name not text") << QByteArray("03 01 00 00 00 00") << true;
        QTest::newRow("call without arguments") << QByteArray("06 01 78") << true;
        QTest::newRow("call with extra value") << QByteArray("06 01 78 00 00") << true;
        QTest::newRow("unknown answer kind") << QByteArray("02 00") << false;
        QTest::newRow("success without value") << QByteArray("00") << false;
        // All three values are well formed here; what is refused is a null as the code, though a
        // null message is allowed.
        QTest::newRow("error code not text") << QByteArray("01 00 00 00") << false;
        QTest::newRow("error message a number") << QByteArray("01 06 01 78 03 01 00 00 00 00") << false;
        QTest::newRow("answer with extra bytes") << QByteArray("00 00 00") << false;
    }
    void malformedEnvelopes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isCall);
        const auto data = hex(bytes.constData());
        if (isCall)
            QVERIFY_THROWS_EXCEPTION(CodecError, MethodCodec::decodeCall(data.data(), data.size()));
        else
            QVERIFY_THROWS_EXCEPTION(CodecError, MethodCodec::decodeReply(data.data(), data.size()));
    }

    void unwritableValues()
    {
        // The byte ff never occurs in UTF-8, so the encoder refuses text that the decoder would
        // not take back.
        QVERIFY_THROWS_EXCEPTION(CodecError, MessageCodec::encode(EncodableValue(std::string("\xff"))));
        QVERIFY_THROWS_EXCEPTION(CodecError, MessageCodec::encode(nested(MessageCodec::kMaxDepth + 1)));
    }
};

} // namespace RUVO_TEST_FILE

// Nothing here needs a window or fonts, so the main without a GUI is enough.
RUVO_TEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"

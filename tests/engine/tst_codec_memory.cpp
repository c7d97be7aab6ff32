// What decoding hostile bytes costs in memory, counted through a replaced global operator new that
// counts only while an AllocationCount lives (the other tests of its program run uncounted).
#include "message_codec.h"

#include <QTest>
#include <atomic>
#include <cstdlib>
#include <new>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo::engine;

namespace {

thread_local bool t_counting = false;
std::atomic<size_t> g_allocated{0};

struct AllocationCount {
    AllocationCount()
    {
        g_allocated = 0;
        t_counting = true;
    }
    ~AllocationCount() { t_counting = false; }
    size_t bytes() const { return g_allocated; }
};

void putSize(std::vector<uint8_t> &out, size_t v)
{
    do {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        out.push_back(v ? byte | 0x80 : byte);
    } while (v);
}

} // namespace

} // namespace RUVO_TEST_FILE

void *operator new(std::size_t n)
{
    if (RUVO_TEST_FILE::t_counting)
        RUVO_TEST_FILE::g_allocated += n;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace RUVO_TEST_FILE {

class TestCodecMemory : public QObject {
    Q_OBJECT
private slots:
    void lyingCountsReserveNoMoreThanTheInput()
    {
        // Lists nested as deep as allowed, each claiming as many elements as bytes remain, around
        // one large byte string: every count passes the "one byte per element" check.
        const size_t total = 1 << 20;
        std::vector<uint8_t> bytes;
        for (int i = 0; i < MessageCodec::kMaxDepth; ++i) {
            bytes.push_back(0x0B);
            putSize(bytes, total - bytes.size() - 3);
        }
        const size_t payload = total - bytes.size() - 4;
        bytes.push_back(0x07);
        putSize(bytes, payload);
        bytes.resize(bytes.size() + payload, 0x2A);

        size_t allocated = 0;
        {
            AllocationCount count;
            QVERIFY_THROWS_EXCEPTION(CodecError, MessageCodec::decode(bytes));
            allocated = count.bytes();
        }
        // The byte string's copy plus reservations bounded by the input, with room for small change.
        QVERIFY2(
            allocated < 3 * bytes.size(),
            qPrintable(QStringLiteral("%1 bytes allocated for %2 bytes of input").arg(allocated).arg(bytes.size())));
    }

    void honestLargeListsStillDecode()
    {
        // The budget caps reservations, not lists: past it a list grows as its elements arrive.
        std::vector<uint8_t> bytes{0x0B};
        const size_t count = 300000;
        putSize(bytes, count);
        for (size_t i = 0; i < count; ++i) {
            bytes.push_back(0x0B);
            bytes.push_back(0x01);
            bytes.push_back(0x02);
        }
        const EncodableValue value = MessageCodec::decode(bytes);
        QCOMPARE(value.list()->size(), count);
        QVERIFY(value.list()->back() == EncodableValue(EncodableList{true}));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestCodecMemory)
#include "tst_codec_memory.moc"

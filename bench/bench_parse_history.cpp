// Parses a 10,000-message history page (JSON text to Message records), as the conversation does
// with each page it reads, and prints the time (median with min–max) and the rate.

#include "bench_clock.h"
#include "bench_figures.h"
#include "server/api_models.h"
#include "base/json.h"

#include <QCoreApplication>
#include <cstdio>

using namespace ruvo;

namespace {

// Times the turning of JSON bytes into Message records on the thread that runs it. One synthetic
// page is built and serialised before the clock starts, and main then parses those same bytes in
// every round, so building costs nothing in the figures. Remainders of the message index decide
// which messages are replies, edited, or carry attachments or reactions, so each run parses an
// identical mix. The number of messages from the last round is checked before any figure is
// printed.
QByteArray makePage(int count)
{
    json::Array list;
    list.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        json::Object m;
        m["id"] = "msg-" + std::to_string(1'000'000 + i);
        m["channel_id"] = "chan-general";
        m["user_id"] = "user-" + std::to_string(i % 40);
        m["username"] = "person" + std::to_string(i % 40);
        m["body"] = "Message number " + std::to_string(i) + " with **some** text, a link https://example.test/a/"
                    + std::to_string(i) + " and an emoji :tada:";
        // Unset optional fields are written as null, not left out, so the parser meets both forms:
        // message 30 has a parent and a client id, message 31 has null for both.
        m["parent_id"] = (i % 10 == 0) ? json::Value("msg-1000000") : json::Value(nullptr);
        m["client_id"] = (i % 3 == 0) ? json::Value("0123456789abcdef0123456789abcdef") : json::Value(nullptr);
        m["history_cursor"] = "cursor-" + std::to_string(i);
        json::Array attachments;
        if (i % 20 == 0) {
            json::Object a;
            a["id"] = "att-" + std::to_string(i);
            a["name"] = "report.pdf";
            a["content_type"] = "application/pdf";
            a["size"] = 123456;
            a["is_image"] = false;
            a["created_at"] = "2025-03-04T09:00:00.123456Z";
            attachments.push_back(std::move(a));
        }
        m["attachments"] = std::move(attachments);
        char created[40];
        // Message 3725 gets 2025-03-02T14:05:35.003725Z. Hours wrap after 1,440 messages while the
        // day moves on after 3,600, so the times do not rise steadily with the index.
        std::snprintf(created, sizeof created, "2025-03-%02dT%02d:%02d:%02d.%06dZ", 1 + (i / 3600) % 28, (i / 60) % 24,
                      i % 60, (i * 7) % 60, i % 1'000'000);
        m["created_at"] = created;
        m["edited_at"] = (i % 15 == 0) ? json::Value(created) : json::Value(nullptr);
        m["reply_count"] = i % 7;
        json::Object reactions;
        if (i % 4 == 0) {
            reactions["👍"] = json::Array{"person1", "person2"};
            reactions["🎉"] = json::Array{"person3"};
        }
        m["reactions"] = std::move(reactions);
        m["kind"] = "";
        list.push_back(std::move(m));
    }
    json::Object page;
    page["messages"] = std::move(list);
    return json::toBytes(page);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kMessages = 10'000;
    constexpr int kRounds = 30;
    const QByteArray page = makePage(kMessages);

    Samples ms;
    qsizetype parsed = 0;
    for (int round = 0; round < kRounds + 3; ++round) {
        const qint64 cpu = cpuNs();
        // Both steps are timed, JSON text to object and object to records. The list itself is
        // freed at the end of the round, after the clock is read.
        const QList<Message> messages = messagesFromJson(json::parseObject(page));
        const double elapsed = (cpuNs() - cpu) / 1e6;
        parsed = messages.size();
        if (round >= 3) // the first rounds warm the allocator and caches
            ms.add(elapsed);
    }
    require(parsed == kMessages, "the page parsed to " + QByteArray::number(parsed) + " messages");
    std::printf("history page: %lld messages, %.1f KB of JSON\n", static_cast<long long>(parsed),
                double(page.size()) / 1024.0);
    std::printf("parse to Message: %s ms CPU over %d rounds\n", ms.text().constData(), kRounds);
    // The median is in milliseconds, hence the division: 50 ms would give 200,000 messages per
    // second.
    std::printf("rate: %.0f messages per second (median)\n", double(kMessages) / (ms.median() / 1000.0));
    return 0;
}

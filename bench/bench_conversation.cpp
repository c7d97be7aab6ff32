// Opening a conversation and living in it: parse a 50-message page, make the list's entries, lay
// out and paint the first viewport; the cost of one live arrival with 50, 500 and 5,000 messages
// loaded (and the entries each made: an arrival splices its row, whatever is loaded); and the
// resident memory with 10,000 messages loaded. Figures are medians with min–max.

#include "conversation_bench.h"
#include "conversation/ui/end_pin.h"
#include "conversation/ui/message_list.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"
#include "server/api_models.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <cstdio>
#include <ctime>

using namespace ruvo;
using bench::Names;
using bench::residentMb;

namespace {

const QStringList kWords{"the",      "build",
                         "is",       "green",
                         "again",    "can",
                         "you",      "review",
                         "my",       "change",
                         "before",   "lunch",
                         "thanks",   "deploy",
                         "looks",    "good",
                         "to",       "me",
                         "**ship**", "`make`",
                         "@alice",   "https://ci.example.com/job/42",
                         ":tada:",   "tomorrow",
                         "notes",    "café"};

QList<Message> makeMessages(int n, qint64 startUs)
{
    QRandomGenerator rng(7);
    QList<Message> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        Message::Data d;
        d.id = QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0'));
        d.channelId = QStringLiteral("c1");
        const int who = int(rng.bounded(4));
        d.userId = QStringLiteral("u%1").arg(who);
        d.username = QStringLiteral("user%1").arg(who);
        QStringList words;
        const int len = 4 + int(rng.bounded(30));
        for (int w = 0; w < len; ++w)
            words << kWords[rng.bounded(kWords.size())];
        d.body = words.join(QLatin1Char(' '));
        d.createdAt = Timestamp::fromUs(startUs + qint64(i) * 90'000'000);
        if (rng.bounded(10) == 0)
            d.reactions = Reactions({{QStringLiteral("👍"), {QStringLiteral("user1"), QStringLiteral("user2")}}});
        if (rng.bounded(15) == 0)
            d.replyCount = 1 + rng.bounded(5);
        out << Message(d);
    }
    return out;
}

QByteArray pageJson(const QList<Message> &messages)
{
    json::Array list;
    for (const Message &m : messages)
        list.push_back(m.toJson());
    json::Object page;
    page["messages"] = std::move(list);
    return QByteArray::fromStdString(json::serialize(page));
}

struct Open {
    Names names;
    ConversationEndPin pin;
    QWidget window;
    MessageList *list;
    Open()
    {
        window.resize(900, 700);
        list = new MessageList(&names, &pin, {}, Clock::system(), &window);
        list->resize(900, 700);
        window.show();
    }
    void set(const QList<Message> &messages)
    {
        MessageListInput in;
        in.messages = messages;
        in.label = QStringLiteral("general");
        in.myUsername = QStringLiteral("user0");
        list->setInput(std::move(in));
        bench::frame(&window);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 start = Clock::system().nowUs() - qint64(20'000) * 90'000'000;

    // Warm the fonts once so the figure is the conversation's, not the process's first text.
    {
        Open warm;
        warm.set(makeMessages(20, start));
    }

    const QByteArray page = pageJson(makeMessages(50, start));
    Samples openMs;
    for (int run = 0; run < 9; ++run) {
        Open o;
        QElapsedTimer t;
        t.start();
        const QList<Message> parsed = messagesFromJson(json::parseObject(page));
        o.set(parsed);
        openMs.add(t.nsecsElapsed() / 1e6);
    }
    std::printf("open a conversation (parse 50, entries, first viewport laid out and painted): %s ms (goal < 50 ms)\n",
                openMs.text().constData());

    for (const int n : {50, 500, 5000, 10000}) {
        Open o;
        QList<Message> loaded = makeMessages(n + 20, start);
        QList<Message> base = loaded.mid(0, n);
        o.set(base);
        Samples cpu, made;
        for (int i = 0; i < 20; ++i) {
            base.append(loaded[n + i]);
            const qint64 entries = o.list->entriesMade();
            const qint64 t = cpuNs();
            o.set(base);
            cpu.add((cpuNs() - t) / 1e6);
            made.add(double(o.list->entriesMade() - entries));
        }
        // An arrival makes its own row and at most a divider: more is a rebuild of the history.
        require(made.max() <= 3, "an arrival with " + QByteArray::number(n) + " loaded rebuilt "
                                     + QByteArray::number(made.max()) + " entries");
        std::printf("one live arrival with %5d messages loaded: %s ms cpu, %s entries made (median (min–max) of 20)\n",
                    n, cpu.text().constData(), made.text(0).constData());
    }
    std::printf("goal: one arrival with 5,000 loaded <= 2 ms, flat in the number loaded\n");

    const double before = residentMb();
    {
        auto *o = new Open;
        o->set(makeMessages(10'000, start));
        const double after = residentMb();
        std::printf("resident memory with 10,000 messages loaded: %.1f MB (the list's share %.1f MB; goal < 100 MB "
                    "for the whole client)\n",
                    after, after - before);
        delete o;
    }
    return 0;
}

// Scrolling a channel of 5,000 messages with 300 decisions in the workbench: each frame scrolls
// the message list one step, lays out the rows near the view (which claim their decisions), runs
// the end-of-frame pass that publishes the inline set, and paints. Prints the frame time and the
// share of the inline pass (the frame callbacks), and how often the footer was rebuilt.

#include "conversation/ui/end_pin.h"
#include "conversation/ui/message_list.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/virtual_column.h"
#include "platform/platform_settings.h"
#include "server/api.h"
#include "work/ui/workbench_parts.h"
#include "work/ui/workspace_workbench.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/work_items.h"
#include "workspace/workspace_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

using namespace ruvo;

namespace {

class Names : public ProfilePhotoSource {
public:
    QString photoKey(const QString &) const override { return {}; }
    QCoro::Task<QByteArray> photoBytes(QString) override
    {
        throw std::runtime_error("no photo");
        co_return {};
    }
    QString nameOf(const QString &username) const override { return username; }
};

QList<Message> makeMessages(int n, const QString &channelId, qint64 startUs)
{
    QRandomGenerator rng(11);
    const QStringList words{"the", "plan", "for", "thursday", "is", "ready", "please", "review", "notes", "ship"};
    QList<Message> out;
    for (int i = 0; i < n; ++i) {
        Message::Data d;
        d.id = QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0'));
        d.channelId = channelId;
        d.userId = QStringLiteral("u%1").arg(i % 4);
        d.username = QStringLiteral("user%1").arg(i % 4);
        QStringList body;
        for (int w = 0, len = 4 + int(rng.bounded(24)); w < len; ++w)
            body << words[rng.bounded(words.size())];
        d.body = body.join(QLatin1Char(' '));
        d.createdAt = Timestamp::fromUs(startUs + qint64(i) * 60'000'000);
        out << Message(d);
    }
    return out;
}

double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[std::min<qsizetype>(v.size() - 1, qsizetype(p * (v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    testing::WorkspaceServer server;
    if (!server.listen())
        return 1;
    auto &ws = server.workspace();
    const QString alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
    const QString bob = ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
    const QString general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, alice);

    const QList<Message> messages = makeMessages(5000, general, Clock::system().nowUs() - qint64(5000) * 60'000'000);
    QRandomGenerator rng(5);
    for (int i = 0; i < 300; ++i) {
        QStringList sources;
        for (int s = 0, n = 1 + int(rng.bounded(3)); s < n; ++s)
            sources << messages[rng.bounded(messages.size())].id();
        ws.get<testing::WorkItemsDomain>().addDecision({.channelId = general, .title = QStringLiteral("Decision %1").arg(i),
                                                        .ownerId = alice, .approverId = bob, .createdBy = alice,
                                                        .sourceMessageIds = sources});
    }

    RuvoApi api(server.origin(), Timers::system());
    api.setToken(ws.createSession(alice));
    api.setMe(User::fromJson(ws.user(alice)));
    const Channel channel = Channel::fromJson(ws.get<testing::ConversationsDomain>().channel(general, alice));

    Names names;
    ConversationEndPin pin;
    platform::PlatformSettings settings;
    QWidget window;
    window.resize(900, 760);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    MessageList *list = nullptr;
    WorkspaceWorkbench::Inputs in;
    in.api = &api;
    in.channel = channel;
    in.messageList = [&](QWidget *parent, const WorkMessageDecor &decor) -> QWidget * {
        MessageList::Hooks hooks;
        hooks.hasAfter = [has = decor.hasAfter](const Message &m) { return has(m.id()); };
        hooks.makeAfter = [make = decor.cardsAfter](const Message &m) { return make(m.id()); };
        list = new MessageList(&names, &pin, std::move(hooks), Clock::system(), parent);
        list->setTrailing(decor.footer);
        return list;
    };
    auto *bench = new WorkspaceWorkbench(Services{.clock = &Clock::system(), .timers = &Timers::system(), .settings = &settings},
                                         std::move(in), defaultWorkbenchParts(), &window);
    column->addWidget(bench);
    QObject::connect(bench, &WorkspaceWorkbench::decorChanged, list, [&] { list->setInput(list->input()); });
    window.show();

    MessageListInput input;
    input.messages = messages;
    input.label = QStringLiteral("general");
    input.myUsername = QStringLiteral("alice");
    list->setInput(input);

    QElapsedTimer wait;
    wait.start();
    while (bench->data()->loading() && wait.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (bench->data()->decisions().size() != 300) {
        std::printf("the work data did not load (%d decisions)\n", int(bench->data()->decisions().size()));
        return 1;
    }
    QImage target(window.size(), QImage::Format_ARGB32_Premultiplied);
    auto frame = [&](double *passMs) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QElapsedTimer t;
        t.start();
        flushFrameCallbacks();
        *passMs = t.nsecsElapsed() / 1e6;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QPainter p(&target);
        window.render(&p);
    };
    double pass = 0;
    for (int i = 0; i < 5; ++i)
        frame(&pass);

    VirtualColumn *col = list->column();
    const int tickBefore = bench->footerTick();
    QList<double> frames, passes;
    int inlineMax = 0, builtMax = 0;
    // From the newest messages upwards, 120 px a frame, 600 frames.
    double offset = col->offset();
    for (int i = 0; i < 600; ++i) {
        offset = std::max(col->minExtent(), offset - 120);
        QElapsedTimer t;
        t.start();
        col->jumpTo(offset);
        frame(&pass);
        frames << t.nsecsElapsed() / 1e6;
        passes << pass;
        inlineMax = std::max(inlineMax, int(bench->inlineDecisions().size()));
        builtMax = std::max(builtMax, col->builtCount());
    }
    std::printf("workbench, 5,000 messages and 300 decisions, 600 frames scrolling 120 px each:\n");
    std::printf("  frame (scroll, lay out, inline pass, paint): median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 1.0));
    std::printf("  inline pass and other end-of-frame callbacks: median %.3f ms, p95 %.3f ms, max %.3f ms\n",
                percentile(passes, 0.5), percentile(passes, 0.95), percentile(passes, 1.0));
    std::printf("  footer rebuilt in %d of 600 frames; at most %d decisions inline at once, %d rows built\n",
                bench->footerTick() - tickBefore, inlineMax, builtMax);
    return 0;
}

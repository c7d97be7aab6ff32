// Scrolling #general's 5,000 messages with 300 decisions in the signed-in window, where the
// channel's workbench shows the history with each decision's card after its first source on
// screen. The whole history is loaded first ("Load earlier messages" as a person clicks it), then
// each frame scrolls the message list 120 px up, from two screens above its end (at the end,
// history far behind it would be let go) to the top of the 5,000, lays out the rows near the view
// (which claim their decisions), runs the end-of-frame pass that publishes the inline set, and
// paints what is dirty. Prints the frame and the pass (UI-thread CPU, median (min–max), p95), the
// messages loaded and scrolled past, and how often the footer was rebuilt; fails when the 5,000
// are not all loaded for the whole scroll, the list did not scroll or did not reach the top of
// them, no decision ever showed inline or the footer never followed.
#include "bench_clock.h"
#include "bench_figures.h"
#include "bench_signed_in.h"
#include "bench_workspace.h"
#include "conversation/conversation_engine.h"
#include "conversation/ui/message_list.h"
#include "kit/ui/virtual_column.h"
#include "shell/ui/shell_conversation_panes.h"
#include "work/ui/workspace_workbench.h"
#include "work/workspace_work.h"
#include "workspace/domains/work_items.h"
#include "workspace/workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

using namespace ruvo;

namespace {

constexpr int kMessages = 5000;
constexpr int kDecisions = 300;
// More than the 5,000 take at 120 px a frame; the scroll ends at their top.
constexpr int kMostFrames = 20'000;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QString alice, general;
    ServedWorkspace server([&](testing::Workspace &ws) {
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        const QString bob =
            ws.addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        general = ws.addChannel(QStringLiteral("general"), {alice, bob}, false, alice);
        QRandomGenerator rng(11);
        const QStringList words{"the", "plan", "for", "thursday", "is", "ready", "please", "review", "notes", "ship"};
        QStringList ids;
        for (int i = 0; i < kMessages; ++i) {
            QStringList body;
            for (int w = 0, len = 4 + int(rng.bounded(24)); w < len; ++w)
                body << words[rng.bounded(words.size())];
            ids << ws.postMessage(general, i % 2 ? alice : bob, body.join(QLatin1Char(' ')));
        }
        for (int i = 0; i < kDecisions; ++i) {
            QStringList sources;
            for (int s = 0, n = 1 + int(rng.bounded(3)); s < n; ++s)
                sources << ids[rng.bounded(ids.size())];
            ws.get<testing::WorkItemsDomain>().addDecision({.channelId = general,
                                                            .title = QStringLiteral("Decision %1").arg(i),
                                                            .ownerId = alice,
                                                            .approverId = bob,
                                                            .createdBy = alice,
                                                            .sourceMessageIds = sources});
        }
    });
    json::Object me;
    server.edit([&](testing::Workspace &ws) { me = ws.user(alice); });
    SignedInWindow w(server.origin(), server.sessionOf(alice), me, QSize(1440, 900));
    w.pushShell();

    ChatScaffold *s = nullptr;
    // Paging starts once the conversation is caught up live: the first connect's catch-up reads
    // the history again, and a page it outruns is read after it.
    require(until(
                [&] {
                    s = w.shownConversation();
                    return s && s->args().channel.id() == general && s->engine()->historyReady()
                           && s->engine()->caughtUpLive();
                },
                60'000),
            "#general did not show in the window, caught up live");
    auto *bench = workbenchOf(s);
    require(bench, "#general shows no workbench");
    require(until([&] { return !bench->data()->loading(); }, 60'000) && bench->data()->decisions().size() == kDecisions,
            "the workbench did not load its " + QByteArray::number(kDecisions) + " decisions");
    for (int i = 0; i < 5; ++i)
        w.frame();

    VirtualColumn *col = s->list()->column();
    ConversationEngine *engine = s->engine();
    int pages = 0;
    // "Load earlier messages" as a person clicks it at the top of what is loaded, once it is there
    // to click.
    const auto loadEarlier = [&] {
        QAbstractButton *earlier = nullptr;
        require(until(
                    [&] {
                        earlier = s->list()->findChild<QAbstractButton *>(QStringLiteral("load-earlier-messages"));
                        return earlier && earlier->isEnabled();
                    },
                    30'000),
                "no \"Load earlier messages\" to click at the top of the history");
        const qsizetype before = engine->messages().size();
        earlier->click();
        ++pages;
        // A page, or the answer that there is none before it: what the click asks for, whatever
        // read of the history runs meanwhile.
        require(
            until(
                [&] { return !engine->loadingOlder() && (engine->messages().size() > before || !engine->hasOlder()); },
                30'000),
            "an older page never arrived");
        w.frame();
    };
    // The whole history first, then the scroll from near its end.
    while (engine->hasOlder()) {
        col->jumpTo(col->minExtent());
        w.frame();
        loadEarlier();
    }
    const auto allLoaded = [&] { return engine->messages().size() == kMessages && !engine->hasOlder(); };
    require(allLoaded(), "the history holds " + QByteArray::number(engine->messages().size()) + " messages, not "
                             + QByteArray::number(kMessages));
    col->jumpTo(col->maxExtent() - 2.0 * col->viewportHeight());
    for (int i = 0; i < 5; ++i)
        w.frame();
    until([] { return false; }, 300);
    w.frame();
    require(!s->list()->nearEnd(), "the view did not stay away from the end");
    require(allLoaded(), "history was let go before the scroll: " + QByteArray::number(engine->messages().size())
                             + " messages loaded");
    const double scrollFrom = col->offset();
    const int tickBefore = bench->footerTick();
    Samples frames, passes;
    int inlineMax = 0, builtMax = 0, moved = 0, framesRun = 0;
    // Upwards, 120 px a frame, until the top of the 5,000.
    while (col->offset() > col->minExtent() && framesRun < kMostFrames) {
        ++framesRun;
        require(allLoaded(), "history was let go during the scroll: " + QByteArray::number(engine->messages().size())
                                 + " messages loaded");
        const qint64 cpu = cpuNs();
        const double before = col->offset();
        col->jumpTo(std::max(col->minExtent(), col->offset() - 120));
        moved += col->offset() != before;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const qint64 passStart = cpuNs();
        flushFrameCallbacks();
        passes.add((cpuNs() - passStart) / 1e6);
        w.frame();
        frames.add((cpuNs() - cpu) / 1e6);
        inlineMax = std::max(inlineMax, int(bench->inlineDecisions().size()));
        builtMax = std::max(builtMax, col->builtCount());
    }
    const int footerRebuilt = bench->footerTick() - tickBefore;
    std::printf(
        "workbench in the window, %d messages and %d decisions, %d frames scrolling 120 px each, %.0f px from two "
        "screens above the end to the top (%d older pages; %lld messages loaded throughout):\n",
        kMessages, kDecisions, framesRun, scrollFrom - col->minExtent(), pages, qlonglong(engine->messages().size()));
    std::printf("  frame (scroll, lay out, inline pass, paint): %s ms, p95 %.2f (UI-thread CPU)\n",
                frames.text().constData(), frames.percentile(0.95));
    std::printf("  inline pass and other end-of-frame callbacks: %s ms, p95 %.3f\n", passes.text(3).constData(),
                passes.percentile(0.95));
    std::printf("  footer rebuilt in %d of %d frames; at most %d decisions inline at once, %d rows built\n",
                footerRebuilt, framesRun, inlineMax, builtMax);
    require(col->offset() <= col->minExtent(), "the scroll did not reach the top of the history");
    require(allLoaded(), "history was let go during the scroll");
    require(moved == framesRun, "the list did not scroll in " + QByteArray::number(framesRun - moved) + " frames");
    require(inlineMax > 0, "no decision ever showed inline: the inline pass never engaged");
    require(footerRebuilt > 0, "the footer never followed the inline set");
    return 0;
}

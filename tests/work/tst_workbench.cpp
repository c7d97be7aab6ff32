// The workbench over a real test workspace: decisions after the first laid-out row among their
// sources or else in the footer (three and a link), the poll in the foreground only and never on
// a running first load, another channel dropping the old data's answer, and the gone view.

#include "kit/theme/ui/chrome.h"
#include "kit/theme_host.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/scope.h"
#include "platform/platform_settings.h"
#include "support/changes.h"
#include "work/ui/work_pane_rows.h"
#include "work/ui/work_segments.h"
#include "work/ui/workspace_workbench.h"
#include "work/work_world.h"

#include <QDir>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QPushButton>
#include <QVBoxLayout>
#include "support/late_answers.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Stands in for the message list: one row per message, the decor's cards after each row that
// has some, the footer last. Hiding a row is scrolling it away.
struct FakeList {
    // Message ids in display order. They have to be filled in before the workbench asks for its
    // list.
    QStringList ids;
    QHash<QString, QWidget *> rows;
    // Holds only the rows that were given cards, so a lookup that finds nothing means no decision
    // is shown there.
    QHash<QString, QWidget *> after;

    WorkspaceWorkbench::MessageListBuilder builder()
    {
        // The function keeps a pointer to this FakeList, which therefore has to outlive the
        // workbench; Bench declares it ahead of the host for that reason.
        return [this](QWidget *parent, const WorkMessageDecor &decor) {
            auto *list = new QWidget(parent);
            auto *column = new QVBoxLayout(list);
            // The footer goes in first and rows are later inserted from index 0 upward, so it
            // always stays below them.
            column->addWidget(decor.footer);
            fill(list, decor);
            // The list is the connection's context, so Qt drops the connection when the list is
            // destroyed. The decor is copied into the lambda and stays usable after the builder
            // returns.
            QObject::connect(decor.workbench, &WorkspaceWorkbench::decorChanged, list,
                             [this, list, decor] { fill(list, decor); });
            return list;
        };
    }

    // Rows again, as a list does when its entries are made again.
    void fill(QWidget *list, const WorkMessageDecor &decor)
    {
        // Deleting a row also deletes the cards laid out in it, as they became its children. Both
        // maps are emptied too, or they would hold pointers to deleted widgets.
        qDeleteAll(rows);
        rows.clear();
        after.clear();
        auto *column = static_cast<QVBoxLayout *>(list->layout());
        int at = 0;
        for (const QString &id : std::as_const(ids)) {
            auto *row = new QWidget(list);
            auto *rowColumn = new QVBoxLayout(row);
            rowColumn->addWidget(new QLabel(id, row));
            // Two separate questions: whether a message has something after it, and the widget for
            // it. The second may still be null, so a row goes without cards in that case.
            if (decor.hasAfter(id)) {
                if (QWidget *cards = decor.cardsAfter(id)) {
                    rowColumn->addWidget(cards);
                    after.insert(id, cards);
                }
            }
            rows.insert(id, row);
            // Inserted at the next index instead of appended, which would put the row below the
            // footer.
            column->insertWidget(at++, row);
        }
    }
};

// A workbench over a test workspace with fake time and the fake list. The host is declared after
// everything the workbench points to, so it is destroyed first. `bench` belongs to the host and
// stays null until open() is called.
struct Bench {
    WorkWorld w;
    // Serves as both clock and timers, so polling moves on only when a test advances it.
    FakeTime time;
    platform::PlatformSettings settings;
    FakeList list;
    std::unique_ptr<FixedHost> host;
    WorkspaceWorkbench *bench = nullptr;
    QStringList messages;

    // Posts m1, m2 and so on to the general channel before anything loads; messages[1] is
    // therefore "m2".
    explicit Bench(int messageCount = 3)
    {
        for (int i = 0; i < messageCount; ++i)
            messages << w.ws().postMessage(w.general, w.alice, QStringLiteral("m%1").arg(i + 1));
        list.ids = messages;
    }

    // Built from the server's own record as alice sees it, so a change of channel uses the same
    // data a client would receive.
    Channel channel(const QString &id)
    {
        return Channel::fromJson(w.ws().get<testing::ConversationsDomain>().channel(id, w.alice));
    }

    WorkspaceWorkbench::Inputs inputs(const QString &channelId)
    {
        WorkspaceWorkbench::Inputs in;
        // Signs alice in on the first call and uses the same client again later, so a change of
        // channel is not also a change of account.
        in.api = w.apis.empty() ? &w.signIn(w.alice) : w.apis.front().get();
        in.channel = channel(channelId);
        in.messageList = list.builder();
        return in;
    }

    // Decisions and scripted replies for the first load have to be in place before this call,
    // because it starts the load and waits for it to end.
    void open()
    {
        host = std::make_unique<FixedHost>(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *column = new QVBoxLayout(host.get());
        column->setContentsMargins(0, 0, 0, 0);
        bench = new WorkspaceWorkbench(Services{.clock = &time, .timers = &time, .settings = &settings},
                                       inputs(w.general), {}, host.get());
        column->addWidget(bench);
        host->resize(720, 640);
        host->show();
        settle();
    }

    // Lets the loads answer and the frames end.
    void settle()
    {
        // A failing QVERIFY leaves only settle(), not the test that called it: the failure is
        // recorded, but the caller goes on.
        QVERIFY(waitUntil([this] { return !bench->data()->loading(); }, 10000));
        // Several rounds, because one can cause the next: rows laid out in a frame decide where a
        // decision belongs, and moving it changes the rows again.
        for (int i = 0; i < 3; ++i) {
            deliverChanges();
            flushFrameCallbacks();
        }
    }

    // Returns the new id. With no sources the decision has no message to stand after and belongs
    // in the footer.
    QString decision(const QString &title, QStringList sources)
    {
        return w.items().addDecision({.channelId = w.general,
                                      .title = title,
                                      .ownerId = w.alice,
                                      .createdBy = w.alice,
                                      .sourceMessageIds = std::move(sources)});
    }

    // Decision ids shown after each message's row, and the footer's cards and link.
    QStringList inlineAfter(const QString &messageId)
    {
        QStringList out;
        if (QWidget *cards = list.after.value(messageId)) {
            // Direct children only, since each card has widgets of its own inside. The prefix is
            // cut from the object name, which leaves the decision id for comparison.
            for (QWidget *c : cards->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                out << c->objectName().remove(QStringLiteral("inline-decision-"));
        }
        return out;
    }
    QStringList footer()
    {
        QStringList out;
        // Cards are reported by object name, which is the decision id, and the link by its text,
        // so one list shows the cards, their order and the link.
        for (QWidget *c : bench->footer()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (auto *b = qobject_cast<QPushButton *>(c))
                out << b->text();
            else
                out << c->objectName();
        }
        return out;
    }
    // The pattern matches any channel, so requests made after a switch add to the same count.
    int workspaceGets() { return int(w.server.requests("GET", "/api/channels/*/workspace").size()); }
};

} // namespace

class TestWorkbench : public QObject {
    Q_OBJECT
private slots:
    void aDecisionShowsAfterItsFirstLaidOutSource()
    {
        Bench b;
        // The sources are m2, m3 and m2 again. The card must come once, after m2, and the repeated
        // source must not add another.
        const QString d = b.decision(QStringLiteral("Ship"), {b.messages[1], b.messages[2], b.messages[1]});
        b.open();
        QCOMPARE(b.inlineAfter(b.messages[1]), QStringList{d});
        QCOMPARE(b.inlineAfter(b.messages[2]), QStringList());
        QCOMPARE(b.footer(), QStringList());
        QCOMPARE(b.bench->inlineDecisions(), QSet<QString>{d});

        // Both sources scrolled away: the footer takes it.
        b.list.rows[b.messages[1]]->hide();
        // With m2 and m3 hidden no source is laid out any more, although the list still has their
        // rows.
        b.list.rows[b.messages[2]]->hide();
        b.settle();
        QCOMPARE(b.footer(), QStringList{d});
        QVERIFY(b.bench->inlineDecisions().isEmpty());

        // Back at m3: inline again after that frame, and gone from the footer.
        const int tick = b.bench->footerTick();
        b.list.rows[b.messages[2]]->show();
        b.settle();
        QCOMPARE(b.inlineAfter(b.messages[2]), QStringList{d});
        QCOMPARE(b.footer(), QStringList());
        // Up by exactly one for the whole move back, however many frames settle() ran.
        QCOMPARE(b.bench->footerTick(), tick + 1);
    }

    void theFooterShowsThreeAndALink_data()
    {
        QTest::addColumn<int>("decisions");
        QTest::addColumn<int>("inlined");
        QTest::addColumn<int>("cards");
        QTest::addColumn<QString>("link");
        QTest::newRow("five, none inline") << 5 << 0 << 3 << "View all 5 decisions";
        // Two shown among the messages leave three, which all fit, so no link is needed although
        // there are five in total.
        QTest::newRow("five, two inline") << 5 << 2 << 3 << "";
        // Four are left for three places, so the link appears. It counts all six, not the four
        // left over.
        QTest::newRow("six, two inline") << 6 << 2 << 3 << "View all 6 decisions";
        QTest::newRow("two, none inline") << 2 << 0 << 2 << "";
    }

    void theFooterShowsThreeAndALink()
    {
        QFETCH(int, decisions);
        QFETCH(int, inlined);
        QFETCH(int, cards);
        QFETCH(QString, link);
        Bench b;
        QStringList ids;
        // The first `inlined` decisions get one message each as their source: with 2, D1 stands
        // after m1 and D2 after m2. The count must not exceed the three messages Bench posts.
        for (int i = 0; i < decisions; ++i)
            ids << b.decision(QStringLiteral("D%1").arg(i + 1),
                              i < inlined ? QStringList{b.messages[i]} : QStringList());
        b.open();
        const QStringList shown = b.footer();
        // The footer carries on where the inline ones stop. For six with two inline it shows the
        // third, fourth and fifth, in the order they were made.
        QCOMPARE(shown.mid(0, cards), ids.mid(inlined, cards));
        QCOMPARE(shown.size(), cards + (link.isEmpty() ? 0 : 1));
        if (!link.isEmpty())
            QCOMPARE(shown.last(), link);
        // The tab counts every decision of the channel, wherever it is shown.
        QCOMPARE(b.bench->tabs()->count(1), decisions);
    }

    void pollsOnlyInTheForegroundAndNeverOnAFirstLoad()
    {
        Bench b;
        b.open();
        // Opening may itself have asked for the workspace, so later checks count from here instead
        // of from zero.
        const int first = b.workspaceGets();
        b.time.advance(WorkspaceWorkbench::kPollPeriod);
        QVERIFY(waitUntil([&] { return b.workspaceGets() == first + 1; }));
        b.settle();

        b.settings.setLifecycle(platform::LifecycleState::paused);
        b.time.advance(WorkspaceWorkbench::kPollPeriod * 3);
        // Three whole periods pass while paused and none of them may send a request.
        QCOMPARE(b.workspaceGets(), first + 1);
        b.settings.setLifecycle(platform::LifecycleState::resumed);
        // Time is not advanced here: resuming itself has to fetch, without waiting for the next
        // period.
        QVERIFY(waitUntil([&] { return b.workspaceGets() == first + 2; }));
        b.settle();
        // Polls while paused would have gone out before the one on resuming.
        QCOMPARE(b.workspaceGets(), first + 2);

        // A first load that does not end holds the poll back.
        b.w.server.script("GET", "/api/channels/*/workspace", Reply::hanging());
        WorkspaceWorkbench::Inputs other = b.inputs(b.w.secret);
        // The switch starts a load at once, so the hanging reply had to be scripted beforehand.
        b.bench->setInputs(other);
        QVERIFY(waitUntil([&] { return b.workspaceGets() == first + 3; }));
        b.time.advance(WorkspaceWorkbench::kPollPeriod * 2);
        // Real time has to pass too. A request wrongly sent would need a moment to reach the
        // server, and counting at once could miss it.
        quietPeriod();
        QCOMPARE(b.workspaceGets(), first + 3);
        QVERIFY(b.bench->data()->loading());
    }

    void anotherChannelDropsTheOldAnswer()
    {
        Bench b;
        b.decision(QStringLiteral("In general"), {});
        // Delays the decisions by 400 ms, so the first load is slow as well and open() has to wait
        // for it.
        b.w.server.script("GET", "/api/channels/*/decisions", Reply::real().after(400));
        b.open();
        // (open waited for the first load; start a slow one and switch before it answers)
        b.w.server.script("GET", "/api/channels/*/decisions", Reply::real().after(400));
        b.bench->selectSection(WorkSection::tasks);
        // Not waited for, so the request for the general channel is still under way when the
        // inputs change.
        detach(b.bench->refresh());
        // Keeps hold of the object the workbench is about to replace. Right after the switch it
        // must still exist, but already be marked as disposed so that its late reply is ignored.
        QPointer<WorkspaceWorkData> old = b.bench->data();
        WorkspaceWorkbench::Inputs other = b.inputs(b.w.secret);
        // Differs from the section selected just before, which shows that the new inputs decide
        // the tab.
        other.section = WorkSection::files;
        b.bench->setInputs(other);
        QVERIFY(old->disposed());
        QCOMPARE(b.bench->tab(), int(WorkSection::files));
        b.settle();
        // Without waiting for the delayed reply to land, the checks below could pass merely
        // because it had not come yet.
        QVERIFY(lateAnswersLanded(b.w.server));
        deliverChanges();
        QCOMPARE(b.bench->data()->channelId(), b.w.secret);
        // The general channel has one decision and this one has none, so an old reply let through
        // would show up here and as a 1 on the tab.
        QVERIFY(b.bench->data()->decisions().isEmpty());
        QCOMPARE(b.bench->tabs()->count(1), 0);
    }

    void theTabStripFadesWhereItCanScroll()
    {
        FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
        auto *column = new QVBoxLayout(&host);
        auto *tabs = new WorkSegments(
            {QStringLiteral("Messages"), QStringLiteral("Decisions"), QStringLiteral("Tasks"), QStringLiteral("Files")},
            {0, 12, 3, 140}, 0, nullptr, QStringLiteral("work-tabs"), &host);
        column->addWidget(tabs);
        column->addStretch();
        // Too narrow for the four labels with their counts, which is what makes the strip scroll.
        host.resize(200, 80);
        host.show();
        for (int i = 0; i < 3; ++i)
            flushFrameCallbacks();
        QVERIFY(tabs->canScrollForward());
        QVERIFY(!tabs->canScrollBack());
        QVERIFY(host.grab().save(QDir::temp().filePath(QStringLiteral("ruvo-work-tabs-fade.png"))));
        QVERIFY(host.findChild<QWidget *>(QStringLiteral("work-tabs-fade-end"))->isVisible());
        // Jumps to the far end, where the fade has to go: it stands for more tabs in that
        // direction.
        tabs->scroller()->horizontalScrollBar()->setValue(tabs->scroller()->horizontalScrollBar()->maximum());
        for (int i = 0; i < 3; ++i)
            flushFrameCallbacks();
        QVERIFY(tabs->canScrollBack());
        QVERIFY(!tabs->canScrollForward());
        QVERIFY(!host.findChild<QWidget *>(QStringLiteral("work-tabs-fade-end"))->isVisible());
    }

    // Selecting a tab out of view scrolls it in: animated, or at once under reduced motion.
    void theTabStripRevealsTheSelectedTab()
    {
        for (const bool reduced : {false, true}) {
            // Declared before the host so that it outlives the widgets that read it.
            platform::PlatformSettings settings;
            settings.setReducedMotion(reduced);
            FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
            // In place before the strip is built under the host, so the strip uses this setting
            // and not a default.
            provideScope<platform::PlatformSettings>(&host, &settings);
            auto *column = new QVBoxLayout(&host);
            auto *tabs = new WorkSegments({QStringLiteral("Messages"), QStringLiteral("Decisions"),
                                           QStringLiteral("Tasks"), QStringLiteral("Files")},
                                          {0, 12, 3, 140}, 0, nullptr, QStringLiteral("work-tabs"), &host);
            column->addWidget(tabs);
            host.resize(200, 80);
            host.show();
            for (int i = 0; i < 3; ++i)
                flushFrameCallbacks();
            QScrollBar *bar = tabs->scroller()->horizontalScrollBar();
            QCOMPARE(bar->value(), 0);
            tabs->setSelected(3);
            // One frame only: the strip acts on the selection once the frame is over, and more
            // rounds could hide the difference between jumping and gliding.
            flushFrameCallbacks();
            if (reduced) {
                QCOMPARE(bar->value(), bar->maximum());
                // Being at the end is not enough: under reduced motion no animation object may be
                // left behind either.
                QVERIFY(tabs->findChildren<QPropertyAnimation *>().isEmpty());
            } else {
                // Caught on the way: the bar has not arrived yet, and the next check lets the
                // event loop run until it has.
                QVERIFY(bar->value() < bar->maximum());
                QTRY_COMPARE(bar->value(), bar->maximum());
            }
        }
    }

    // Pictures to look at: the workbench with counts, an error over the content, the gone view;
    // light and dark, desktop and phone.
    void pictures()
    {
        for (const bool dark : {false, true}) {
            for (const bool phone : {false, true}) {
                Bench b;
                b.decision(QStringLiteral("Ship the beta on Thursday"), {b.messages[1]});
                b.decision(QStringLiteral("Hold the all-hands on Thursdays"), {});
                b.w.items().addTask({.channelId = b.w.general, .title = QStringLiteral("Book the venue")});
                b.open();
                RuvoThemePtr theme = ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight());
                if (phone)
                    theme = RuvoChrome::phoneTheme(theme);
                // Changes the theme of a host already on screen, so the pictures also go through
                // the path of restyling existing widgets.
                b.host->setFixed(theme);
                b.host->resize(phone ? 390 : 720, 520);
                b.settle();
                const QString tag = QStringLiteral("%1-%2").arg(dark ? "dark" : "light", phone ? "phone" : "desktop");
                QVERIFY(b.host->grab().save(QDir::temp().filePath(QStringLiteral("ruvo-workbench-%1.png").arg(tag))));
                b.w.server.script("GET", "/api/channels/*/tasks",
                                  Reply::error(500, QStringLiteral("The workspace is busy.")));
                // Runs the refresh to its end, for at most 20 seconds. The 500 fails only this
                // refresh, so the content stays and the error row joins it.
                runSync(b.bench->refresh(), 20000);
                b.settle();
                QVERIFY(b.bench->errorRow()->isVisible());
                QVERIFY(
                    b.host->grab().save(QDir::temp().filePath(QStringLiteral("ruvo-workbench-error-%1.png").arg(tag))));
                b.w.server.script("GET", "/api/channels/*/tasks",
                                  Reply::error(404, QStringLiteral("Conversation not found.")));
                // The same request now answers 404, which means the channel is gone for this
                // account: the third picture shows the gone view instead of an error row.
                runSync(b.bench->refresh(), 20000);
                b.settle();
                QVERIFY(
                    b.host->grab().save(QDir::temp().filePath(QStringLiteral("ruvo-workbench-gone-%1.png").arg(tag))));
            }
        }
    }

    void goneShowsOnlyTheGoneView()
    {
        Bench b;
        // Only the files request is refused. A single 404 among the loads is enough to treat the
        // whole channel as gone.
        b.w.server.script("GET", "/api/channels/*/files", Reply::error(404, QStringLiteral("Conversation not found.")));
        b.open();
        QVERIFY(b.bench->data()->gone());
        QVERIFY(b.bench->goneView()->isVisible());
        QVERIFY(!(b.bench->goneView()->focusPolicy() & Qt::TabFocus)); // Tab goes to its one button
        QVERIFY(!b.bench->tabs()->isVisible());
        const auto *text = b.bench->findChild<QLabel *>(QStringLiteral("work-gone-text"));
        QCOMPARE(text->text(), QStringLiteral("This channel is no longer available to your account."));
        auto *again = b.bench->findChild<QPushButton *>(QStringLiteral("work-gone-retry"));
        QCOMPARE(again->text(), QStringLiteral("Check access again"));
        // The scripted refusal was used up by the first load, so this press gets the server's real
        // answer and the state clears.
        again->click();
        QVERIFY(waitUntil([&] { return !b.bench->data()->gone(); }));
        b.settle();
        QVERIFY(b.bench->tabs()->isVisible());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"

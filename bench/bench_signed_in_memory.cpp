// The resident memory of the signed-in window, as a person gets there: the program starts as the
// runner starts it (the engine with the application library from a "data" folder, the desktop's
// alerts and tray, a fresh profile), shows the sign-in page, signs in to the demo workspace
// through it, opens #general from the sidebar and pages its history in with "Load earlier
// messages" (the view at the top of what is loaded, so nothing is let go) until all of it is
// there: the demo's messages and 10,000 older ones. The workspace runs in a process of its own,
// so its memory is not the window's; each run is a process of its own, with motion and under
// reduced motion (RUVO_REDUCED_MOTION=1). Two cases: the demo as it is, and the demo with
// 4,600 open mentions of the signed-in person (from a colleague in #design, recent, so each is an
// open row of the Inbox); in that case signing in counts once the Inbox shows them.
//
// Prints, for each case and stage (the sign-in page; signed in; #general at its latest; with about 1,000
// loaded; with all of it loaded) the resident memory once the window has settled, as the median
// with the least and the most of the runs, and the messages loaded. Fails (exit 2, saying which)
// when a stage is not reached: no sign-in page, the sign-in does not lead to the workspace, the
// Inbox does not show the mentions, #general does not open, or the history does not page in.
//
// Runs on the display it is given (Xvfb: DISPLAY=:99 with QT_QPA_PLATFORM unset uses xcb), or
// offscreen with QT_QPA_PLATFORM=offscreen.
//
// Usage: bench_signed_in_memory [--rounds=N] [--data=DIR] [--older=N] [--mentions=N,M,...]
//        (default 3 rounds, the data folder of this build, 10,000 older messages, the cases of 0
//        and 4,600 mentions). --data runs the application library of another build (an older
//        commit's) through the same steps.

#include "bench_figures.h"
#include "child_process.h"
#include "runner_window.h"

#include "base/json.h"
#include "workspace/demo_seed.h"
#include "workspace/domains/conversations.h"
#include "workspace/workspace.h"
#include "workspace/workspace_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ruvo;

constexpr int kChildTimeoutMs = 600'000;
// Each stage is measured once the window has had this long to settle (its timers and the first
// refreshes done).
constexpr int kSettleMs = 3000;

const QStringList kStages{QStringLiteral("sign-in page"), QStringLiteral("signed in"),
                          QStringLiteral("#general at its latest"), QStringLiteral("about 1,000 loaded"),
                          QStringLiteral("all loaded")};

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024.0;
    return -1;
}

// ---- the workspace, in a process of its own ----

// The demo workspace with `older` more messages in #general, dated before its own history, and
// `mentions` open mentions of the first demo account in #design.
int serveWorkspace(int older, int mentions, int commands, int answers)
{
    int argc = 1;
    char name[] = "workspace";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    testing::WorkspaceServer server;
    testing::Workspace &ws = server.workspace();
    testing::seedDemo(ws);
    auto &conversations = ws.get<testing::ConversationsDomain>();
    const QString general = conversations.channelIdOf(QStringLiteral("general"));
    if (general.isEmpty() || !server.listen())
        return 1;
    const QStringList members = conversations.memberIds(general);
    const QStringList lines{QStringLiteral("Morning! The plan for today is in the doc."),
                            QStringLiteral("Can someone look at the failing build before lunch?"),
                            QStringLiteral("Shipped the fix for the export, thanks for the review."),
                            QStringLiteral("I'll be out this afternoon; ping me on anything urgent and I will answer "
                                           "tonight, or ask Dana, who knows the release as well as I do."),
                            QStringLiteral("👍"),
                            QStringLiteral("Notes from the call: we keep Thursday, the beta goes to the first ten "
                                           "customers, and support gets the checklist by Tuesday.")};
    // A minute apart, ending well before the demo's own history begins.
    const qint64 minute = 60'000'000;
    const qint64 from = ws.nowUs() - 40LL * 24 * 60 * minute;
    for (int i = 0; i < older; ++i) {
        testing::PostOptions options;
        options.createdUs = from + i * minute;
        options.notify = false;
        ws.postMessage(general, members[i % members.size()], lines[i % lines.size()] + QStringLiteral(" (%1)").arg(i),
                       options);
    }
    for (const QString &m : members)
        conversations.markRead(m, general);
    // Now, one after another: each its own open row of the Inbox, none old enough to fold away.
    const QString design = conversations.channelIdOf(QStringLiteral("design"));
    const QString me = testing::demoAccounts().first().username;
    const QString myId = ws.userIdOf(me);
    QString colleague;
    for (const QString &m : conversations.memberIds(design))
        if (m != myId)
            colleague = m;
    if (mentions > 0 && (design.isEmpty() || myId.isEmpty() || colleague.isEmpty()))
        return 1;
    for (int i = 0; i < mentions; ++i)
        ws.postMessage(design, colleague, QStringLiteral("@%1 can you look at item %2?").arg(me).arg(i));
    json::Object setup;
    setup["origin"] = json::value(server.origin());
    setup["general"] = json::value(general);
    setup["messages"] = conversations.messageIds(general).size();
    const QByteArray line = QByteArray::fromStdString(json::serialize(setup)) + '\n';
    if (write(answers, line.constData(), size_t(line.size())) != line.size())
        return 1;
    bench::ChildCommands child(commands, answers, [&](const QByteArray &c) {
        if (c == "quit")
            app.quit();
    });
    return app.exec();
}

// ---- the window, in a process of its own ----

QWidget *findWidget(const std::function<bool(QWidget *)> &match)
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->isVisible() && match(w))
            return w;
    return nullptr;
}

QWidget *named(const QString &objectName)
{
    return findWidget([&](QWidget *w) { return w->objectName() == objectName; });
}

void type(QWidget *field, const QString &text)
{
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(field, text);
}

void settle(int ms)
{
    until([] { return false; }, ms);
}

void report(const QString &stage, int loaded)
{
    std::printf("stage\t%s\t%.1f\t%d\n", qPrintable(stage), residentMb(), loaded);
    std::fflush(stdout);
}

[[noreturn]] void stop(const QByteArray &why)
{
    // What the window shows then, to see where it went another way.
    QByteArray shown;
    for (QWidget *w : QApplication::allWidgets())
        if (w->isVisible() && (qobject_cast<QAbstractButton *>(w) || w->objectName() == QLatin1String("authError")))
            shown += " [" + w->objectName().toUtf8() + ": " + w->accessibleName().toUtf8() + "]";
    std::fprintf(stderr, "the window shows:%s\n", shown.constData());
    std::printf("failed\t%s\n", why.constData());
    std::fflush(stdout);
    std::_Exit(3);
}

// The steps a person takes, each stage measured once the window has settled.
void signInAndPage(const QString &origin, const QString &general, int messages, int mentions)
{
    if (!until([] { return named(QStringLiteral("usernameField")) && named(QStringLiteral("authPrimary")); }, 30'000))
        stop("no sign-in page");
    settle(kSettleMs);
    report(kStages[0], 0);

    const QList<testing::DemoAccount> accounts = testing::demoAccounts();
    QWidget *workspace = named(QStringLiteral("workspaceField"));
    if (!workspace)
        stop("the sign-in page has no workspace field");
    static_cast<QLineEdit *>(workspace)->clear();
    type(workspace, origin);
    type(named(QStringLiteral("usernameField")), accounts.first().username);
    type(named(QStringLiteral("passwordField")), accounts.first().password);
    static_cast<QPushButton *>(named(QStringLiteral("authPrimary")))->click();

    // The workspace's sidebar lists #general (its row is named by the channel's id).
    const auto generalRow = [&] {
        return static_cast<QAbstractButton *>(
            findWidget([&](QWidget *w) { return qobject_cast<QAbstractButton *>(w) && w->objectName() == general; }));
    };
    if (!until([&] { return generalRow() != nullptr; }, 60'000))
        stop("the sign-in did not lead to the workspace's sidebar");
    // The Inbox's open rows are named "ny:" and their row key; they show once the whole answer
    // is read.
    if (mentions > 0
        && !until(
            [] { return findWidget([](QWidget *w) { return w->objectName().startsWith(QLatin1String("ny:")); }); },
            120'000))
        stop("the Inbox did not show the open mentions");
    settle(kSettleMs);
    report(kStages[1], 0);

    generalRow()->click();
    // The history shows once it is loaded; at its latest, the view at its end.
    if (!until([&] { return named(QStringLiteral("conversation-history")) != nullptr; }, 60'000))
        stop("#general did not open");
    int loaded = std::min(messages, 50);
    settle(kSettleMs);
    report(kStages[2], loaded);

    QPointer<QPushButton> earlier;
    const auto loadEarlier = [&] {
        earlier = static_cast<QPushButton *>(named(QStringLiteral("load-earlier-messages")));
        return earlier.data();
    };
    const auto toTop = [&] {
        // At the top of what is loaded, as a person scrolls there (again while rows measured on
        // the way move the top).
        if (QWidget *shown = named(QStringLiteral("conversation-history"))) {
            QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
            QCoreApplication::sendEvent(shown, &home);
        }
    };
    while (loaded < messages) {
        if (!until(
                [&] {
                    toTop();
                    return loadEarlier() && earlier->isEnabled();
                },
                30'000))
            stop("no \"Load earlier messages\" at the top of #general with " + QByteArray::number(loaded) + " of "
                 + QByteArray::number(messages) + " loaded");
        const QString idle = earlier->text();
        earlier->click();
        // The page is in once the button has shown that it loads and is back, or gone (no more).
        until([&] { return !earlier || earlier->text() != idle || !earlier->isEnabled(); }, 30'000);
        if (!until([&] { return !earlier || (earlier->text() == idle && earlier->isEnabled()); }, 30'000))
            stop("an older page of #general did not arrive");
        loaded = std::min(messages, loaded + 50);
        if (loaded >= 1000 && loaded - 50 < 1000) {
            settle(kSettleMs);
            report(kStages[3], loaded);
        }
    }
    if (messages < 1000)
        report(kStages[3], loaded);
    toTop();
    settle(kSettleMs);
    if (loadEarlier())
        stop("#general still offers \"Load earlier messages\" with all of it loaded");
    settle(kSettleMs);
    report(kStages[4], messages);
}

std::string g_dataDir;

int runWindow(const QString &origin, const QString &general, int messages, int mentions)
{
    ruvo::runner::RunnerWindow program(g_dataDir, 0, nullptr);
    RuvoEngineRef engine = program.engine();
    if (!program.window())
        return 1;
    QTimer::singleShot(0, [&] {
        signInAndPage(origin, general, messages, mentions);
        // Measured: the run ends here (quitting is not what it measures, and an older build
        // measured through the same steps may not quit cleanly).
        std::fflush(stdout);
        std::_Exit(0);
    });
    QTimer::singleShot(kChildTimeoutMs, [engine] { RuvoEngineQuit(engine, 4); });
    return program.run();
}

} // namespace

int main(int argc, char **argv)
{
    g_dataDir = ruvo::runner::RunnerWindow::programDir() + "/../data";
    int rounds = 3, older = 10'000;
    QList<int> cases{0, 4600};
    QList<QByteArray> words;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith("--rounds=")) {
            rounds = std::max(1, a.mid(9).toInt());
        } else if (a.startsWith("--data=")) {
            g_dataDir = a.mid(7).toStdString();
        } else if (a.startsWith("--older=")) {
            older = std::max(0, a.mid(8).toInt());
        } else if (a.startsWith("--mentions=")) {
            cases.clear();
            for (const QByteArray &n : a.mid(11).split(','))
                cases.append(std::max(0, n.toInt()));
        } else {
            words.append(a);
        }
    }
    if (words.value(0) == "--window")
        return runWindow(QString::fromUtf8(words.value(1)), QString::fromUtf8(words.value(2)), words.value(3).toInt(),
                         words.value(4).toInt());

    // A workspace for each case, before the application object: the processes are forked without
    // threads.
    struct Case {
        int mentions = 0;
        std::unique_ptr<bench::ChildProcess> workspace;
        QString origin, general;
        int messages = 0;
        QHash<QString, Samples> figures[2];
        int loadedAt[5] = {};
    };
    std::vector<Case> runs(size_t(cases.size()));
    for (qsizetype c = 0; c < cases.size(); ++c) {
        Case &one = runs[size_t(c)];
        one.mentions = cases[c];
        one.workspace = bench::ChildProcess::start([older, mentions = one.mentions](int commands, int answers) {
            return serveWorkspace(older, mentions, commands, answers);
        });
        require(bool(one.workspace), "the workspace's process did not start");
        try {
            const json::Object setup = json::parseObject(one.workspace->readLine());
            one.origin = json::str(setup.at("origin").get_string());
            one.general = json::str(setup.at("general").get_string());
            one.messages = int(setup.at("messages").as_int64());
        } catch (...) {
            benchFailed("the workspace did not start");
        }
    }
    QCoreApplication app(argc, argv);

    for (int round = 0; round < rounds; ++round) {
        for (Case &one : runs) {
            for (const bool reduced : {false, true}) {
                QTemporaryDir profile;
                require(profile.isValid(), "no temporary profile folder");
                QProcess child;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("RUVO_DATA_DIR"), profile.path());
                if (reduced)
                    env.insert(QStringLiteral("RUVO_REDUCED_MOTION"), QStringLiteral("1"));
                else
                    env.remove(QStringLiteral("RUVO_REDUCED_MOTION"));
                child.setProcessEnvironment(env);
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                QStringList args{QStringLiteral("--window"), one.origin, one.general, QString::number(one.messages),
                                 QString::number(one.mentions)};
                args << QStringLiteral("--data=") + QString::fromStdString(g_dataDir);
                child.start(QCoreApplication::applicationFilePath(), args);
                require(child.waitForFinished(kChildTimeoutMs + 10'000), "a window run did not end");
                int stages = 0;
                for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
                    const QList<QByteArray> f = line.split('\t');
                    if (f.value(0) == "failed")
                        benchFailed(f.value(1));
                    if (f.value(0) != "stage" || f.size() != 4)
                        continue;
                    const QString stage = QString::fromUtf8(f[1]);
                    one.figures[reduced][stage].add(f[2].toDouble());
                    one.loadedAt[std::max<qsizetype>(0, kStages.indexOf(stage))] = f[3].toInt();
                    ++stages;
                }
                require(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && stages == kStages.size(),
                        "a window run ended after " + QByteArray::number(stages) + " of "
                            + QByteArray::number(kStages.size()) + " stages (exit "
                            + QByteArray::number(child.exitCode()) + ")");
            }
        }
    }
    std::printf("the signed-in window's resident memory, %d round(s), QT_QPA_PLATFORM=%s, DISPLAY=%s, data %s; MB, "
                "median (least\u2013most):\n",
                rounds,
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "(default)" : qgetenv("QT_QPA_PLATFORM").constData(),
                qEnvironmentVariableIsEmpty("DISPLAY") ? "(none)" : qgetenv("DISPLAY").constData(), g_dataDir.c_str());
    for (const Case &one : runs) {
        std::printf("%d open mention(s) in the Inbox:\n", one.mentions);
        std::printf("  %-24s %-8s %-22s %s\n", "stage", "loaded", "with motion", "reduced motion");
        for (int i = 0; i < kStages.size(); ++i)
            std::printf("  %-24s %-8d %s %s\n", qPrintable(kStages[i]), one.loadedAt[i],
                        qPrintable(QString::fromUtf8(one.figures[0][kStages[i]].text(1)).leftJustified(22)),
                        one.figures[1][kStages[i]].text(1).constData());
    }
    return 0;
}

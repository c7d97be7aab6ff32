// The admin page of a workspace of 5,000 members, served from a thread of its own: the page
// opened until its rows show (the members' answer read, ordered, indexed for the search, the rows
// on screen made and painted), the first time in the window and again, then a query typed letter
// by letter, each keystroke until the rows follow it. UI-thread CPU time, the median with min–max.
// Fails when the page did not load every member or the search did not narrow the rows.
//
// The first open is measured in five processes (this one and four more): it happens once a process.
//
// Usage: bench_admin_members [opens]   (default 7)

#include "bench_clock.h"
#include "bench_figures.h"
#include "bench_host.h"
#include "bench_workspace.h"
#include "admin/ui/workspace_admin_page.h"
#include "server/api.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <cstdio>

using namespace ruvo;

namespace {

constexpr int kMembers = 5000;
constexpr int kTypings = 5;
constexpr int kFirstOpens = 5;
const char *kFirst[] = {"José", "Émile", "Zoë", "Ana", "Björn", "Chen", "Dana", "Frida", "Gabriel", "Hana"};
const char *kLast[] = {"Ruiz", "Laurent", "Okafor", "Lima", "Sørensen", "Wei", "Kowalski", "Berg", "Santos", "Sato"};
const QStringList kTyped{"j", "jo", "jos", "jose", "jose ", "jose r", "jose ru", "jose rui", "jose ruiz"};

QString nameOf(int i)
{
    return QString::fromUtf8(kFirst[i % 10]) + QLatin1Char(' ') + QString::fromUtf8(kLast[(i / 10) % 10])
           + QLatin1Char(' ') + QString::number(i);
}

// Paints what is dirty, as the window's next frame does.
void frame(QWidget &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QString admin;
    ServedWorkspace server([&](testing::Workspace &ws) {
        admin = ws.addUser({.username = QStringLiteral("admin"),
                            .password = QStringLiteral("correct horse battery"),
                            .role = QStringLiteral("admin")});
        for (int i = 1; i < kMembers; ++i)
            ws.addUser({.username = QStringLiteral("user%1").arg(i), .displayName = nameOf(i)});
    });
    json::Object me;
    server.edit([&](testing::Workspace &ws) { me = ws.user(admin); });
    RuvoApi api(server.origin(), Timers::system());
    api.setToken(server.sessionOf(admin));
    api.setMe(User::fromJson(me));

    BenchWindow window;
    window.resize(900, 800);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The signed-in window the page opens from has talked to the workspace and has text fields:
    // the one-time set-up of the network stack and of text input is not the page's.
    auto *windowField = new QLineEdit(&window);
    windowField->hide();
    window.show();
    bool answered = false;
    [](RuvoApi &api, bool &done) -> QCoro::Task<> {
        QCoro::Task<bool> asking = api.agentsEnabled();
        co_await std::move(asking);
        done = true;
    }(api, answered);
    require(until([&] { return answered; }), "the workspace did not answer");

    // A first open happens once a process: each further one is measured in a process of its own.
    const bool firstOnly = argc > 1 && QByteArray(argv[1]) == "--first-only";
    const int opens = firstOnly ? 1 : argc > 1 ? std::max(1, QString::fromLatin1(argv[1]).toInt()) : 7;
    if (!firstOnly)
        std::printf("admin page, %d members (UI-thread CPU, median (min–max))\n", kMembers);
    double first = 0;
    Samples again;
    WorkspaceAdminPage *page = nullptr;
    for (int i = 0; i < opens; ++i) {
        delete page;
        const qint64 cpu = cpuNs();
        page = new WorkspaceAdminPage(&api, {}, &window);
        layout->addWidget(page);
        require(until([&] { return !page->loading(); }, 60'000), "the members never loaded");
        frame(window);
        const double ms = (cpuNs() - cpu) / 1e6;
        if (i == 0)
            first = ms;
        else
            again.add(ms);
        require(!page->error() && page->members().size() == kMembers,
                "the page shows " + QByteArray::number(page->members().size()) + " members");
    }
    if (firstOnly) {
        std::printf("%.3f\n", first);
        delete page;
        return 0;
    }
    Samples firsts;
    firsts.add(first);
    for (int i = 1; i < kFirstOpens; ++i) {
        QProcess one;
        one.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        one.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-only")});
        require(one.waitForFinished(120'000) && one.exitCode() == 0, "a first open in a process of its own failed");
        bool ok = false;
        firsts.add(one.readAllStandardOutput().trimmed().toDouble(&ok));
        require(ok, "a first open printed no figure");
    }
    std::printf("  first open until the rows show: %s ms in %d processes (goal <= 100 ms)\n",
                firsts.text(1).constData(), kFirstOpens);
    if (!again.isEmpty())
        std::printf("  opened again:                  %s ms\n", again.text(1).constData());

    Samples keystroke;
    for (int round = 0; round < kTypings; ++round) {
        page->searchField()->clear();
        frame(window);
        for (const QString &typed : kTyped) {
            const qint64 cpu = cpuNs();
            page->searchField()->setText(typed);
            frame(window);
            keystroke.add((cpuNs() - cpu) / 1e6);
        }
    }
    const qsizetype shown = page->shownIds().size();
    require(shown > 0 && shown < kMembers,
            "the search did not narrow the rows (" + QByteArray::number(shown) + " shown)");
    std::printf("  a keystroke in the search: %s ms (goal <= 16 ms), \"%s\" shows %lld\n",
                keystroke.text(3).constData(), qPrintable(kTyped.last()), qlonglong(shown));
    delete page;
    return 0;
}

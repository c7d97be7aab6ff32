// Filtering 5,000 workspace members per keystroke, as the admin page does while a query is typed
// letter by letter: the search alone (keys folded once per list, and, to compare, folded again on
// every keystroke), then the whole page (rows shown and hidden) over a loopback test workspace
// that runs on a thread of its own, so the page's figures are the UI thread's CPU time.
// Prints milliseconds per keystroke; never fails on time.

#include "bench_clock.h"
#include "admin/admin_members.h"
#include "admin/ui/workspace_admin_page.h"
#include "kit/text/diacritics.h"
#include "server/api.h"
#include "workspace/workspace_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <ctime>

using namespace ruvo;

namespace {

constexpr int kMembers = 5000;
const char *kFirst[] = {"José", "Émile", "Zoë", "Ana", "Björn", "Chen", "Dana", "Frida", "Gabriel", "Hana"};
const char *kLast[] = {"Ruiz", "Laurent", "Okafor", "Lima", "Sørensen", "Wei", "Kowalski", "Berg", "Santos", "Sato"};

QString nameOf(int i)
{
    return QString::fromUtf8(kFirst[i % 10]) + QLatin1Char(' ') + QString::fromUtf8(kLast[(i / 10) % 10])
           + QLatin1Char(' ') + QString::number(i);
}

QList<json::Object> members()
{
    QList<json::Object> out;
    for (int i = 0; i < kMembers; ++i) {
        json::Object m;
        m["id"] = json::value(QStringLiteral("u%1").arg(i));
        m["username"] = json::value(QStringLiteral("user%1").arg(i));
        m["display_name"] = json::value(nameOf(i));
        m["role"] = i % 50 == 0 ? "admin" : "member";
        m["guest_links"] = i % 3 == 0;
        out.append(m);
    }
    return out;
}

// This thread's CPU time: on a busy machine steadier than the wall clock.

const QStringList kTyped{"j", "jo", "jos", "jose", "jose ", "jose r", "jose ru", "jose rui", "jose ruiz"};

double perKeystroke(const std::function<void(const QString &)> &filter, int rounds = 20)
{
    const qint64 start = cpuNs();
    for (int r = 0; r < rounds; ++r)
        for (const QString &q : kTyped)
            filter(q);
    return double(cpuNs() - start) / 1e6 / double(rounds * kTyped.size());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<json::Object> list = arrangeAdminMembers(members(), false);

    int shown = 0;
    AdminMemberSearch search;
    QElapsedTimer indexing;
    indexing.start();
    search.index(list);
    const double indexMs = double(indexing.nsecsElapsed()) / 1e6;
    const double indexed = perKeystroke([&](const QString &q) { shown = int(search.matching(q).size()); });
    const double refolded = perKeystroke([&](const QString &q) {
        const QString folded = AdminMemberSearch::fold(q);
        int n = 0;
        for (const json::Object &m : list)
            n += AdminMemberSearch::fold(adminMemberName(m) + QLatin1Char(' ') + json::stringOr(m, "username")).contains(folded);
        shown = n;
    });
    std::printf("members: %d, last query \"jose ruiz\" shows %d\n", kMembers, shown);
    std::printf("search keys folded once:      %8.3f ms per list\n", indexMs);
    std::printf("filter with keys made once:   %8.3f ms per keystroke\n", indexed);
    std::printf("filter folding every key:     %8.3f ms per keystroke\n", refolded);

    // The page over a workspace of 5,000 members, served from another thread.
    QThread serverThread;
    serverThread.start();
    auto *context = new QObject;
    context->moveToThread(&serverThread);
    testing::WorkspaceServer *server = nullptr;
    QString origin, token;
    json::Object adminUser;
    QMetaObject::invokeMethod(
        context,
        [&] {
            server = new testing::WorkspaceServer;
            if (!server->listen())
                return;
            auto &ws = server->workspace();
            const QString admin = ws.addUser({.username = QStringLiteral("admin"),
                                              .password = QStringLiteral("correct horse battery"),
                                              .role = QStringLiteral("admin")});
            for (int i = 1; i < kMembers; ++i)
                ws.addUser({.username = QStringLiteral("user%1").arg(i), .displayName = nameOf(i)});
            origin = server->origin();
            token = ws.createSession(admin);
            adminUser = ws.user(admin);
        },
        Qt::BlockingQueuedConnection);
    if (origin.isEmpty())
        return 1;
    RuvoApi api(origin, Timers::system());
    api.setToken(token);
    api.setMe(User::fromJson(adminUser));

    QElapsedTimer loading;
    loading.start();
    const qint64 loadCpu = cpuNs();
    WorkspaceAdminPage page(&api);
    page.resize(900, 800);
    page.show();
    QEventLoop wait;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
        if (!page.loading())
            wait.quit();
    });
    poll.start(1);
    QTimer::singleShot(120'000, &wait, &QEventLoop::quit);
    wait.exec();
    std::printf("page: %d rows loaded and built in %8.1f ms cpu on the UI thread (%.1f ms wall; goal <= 100 ms)\n",
                int(page.members().size()), (cpuNs() - loadCpu) / 1e6, double(loading.nsecsElapsed()) / 1e6);
    const double pageMs = perKeystroke([&](const QString &q) {
        page.searchField()->setText(q);
        QCoreApplication::sendPostedEvents();
    }, 5);
    std::printf("page filter (rows shown and hidden): %8.3f ms cpu per keystroke (goal <= 16 ms), %d rows shown at the end\n",
                pageMs, int(page.shownIds().size()));
    QMetaObject::invokeMethod(context, [&] { delete server; }, Qt::BlockingQueuedConnection);
    delete context;
    serverThread.quit();
    serverThread.wait();
    return 0;
}

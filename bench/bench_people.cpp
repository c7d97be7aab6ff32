// Rebuilding the people page's list for a workspace of 5,000 members: the grouping, filtering and
// ordering alone, and the page's whole rebuild (groups, entries and the rows on screen), with and
// without a search text. Prints figures; never passes or fails on time.

#include "people/people_roster.h"
#include "people/ui/people_page.h"
#include "server/api.h"
#include "workspace/workspace.h"
#include "workspace/workspace_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>
#include <cstdio>

using namespace ruvo;

namespace {

constexpr int kMembers = 5000;
constexpr int kRounds = 20;

const char *kNames[] = {"José", "Zoë", "Ana", "Björn", "Chloé", "Dmitri", "Émile", "Farah", "Günther", "Hana"};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QList<User> members;
    QSet<QString> online;
    for (int i = 0; i < kMembers; ++i) {
        User::Data d;
        d.id = QStringLiteral("u%1").arg(i);
        d.username = QStringLiteral("user%1").arg(i);
        d.displayName = QString::fromUtf8(kNames[i % 10]) + QStringLiteral(" %1").arg((i * 7919) % kMembers);
        members << User(d);
        if (i % 3 == 0)
            online << d.id;
    }
    QElapsedTimer t;
    t.start();
    int sink = 0;
    for (int r = 0; r < kRounds; ++r)
        sink += int(peopleGroups(members, online, QString()).size());
    std::printf("peopleGroups, %d members, no query:   %8.2f ms per build\n", kMembers, t.nsecsElapsed() / 1e6 / kRounds);
    t.restart();
    for (int r = 0; r < kRounds; ++r)
        sink += int(peopleGroups(members, online, QStringLiteral("jose")).size());
    std::printf("peopleGroups, %d members, \"jose\":     %8.2f ms per build\n", kMembers, t.nsecsElapsed() / 1e6 / kRounds);

    // The whole page against a test workspace of that size.
    testing::WorkspaceServer server;
    if (!server.listen())
        return 1;
    const QString me = server.workspace().addUser({.username = QStringLiteral("myself"), .password = QStringLiteral("correct horse battery")});
    for (int i = 0; i < kMembers - 1; ++i)
        server.workspace().addUser({.username = QStringLiteral("user%1").arg(i),
                                    .displayName = QString::fromUtf8(kNames[i % 10]) + QStringLiteral(" %1").arg(i)});
    RuvoApi api(server.origin(), Timers::system());
    api.setToken(server.workspace().createSession(me));
    api.setMe(User::fromJson(server.workspace().user(me)));
    PeoplePage page({.api = &api, .onOpenConversation = [](const Channel &) {}, .embedded = true});
    page.resize(900, 700);
    page.show();
    QElapsedTimer wait;
    wait.start();
    while ((page.roster()->loading() || !page.roster()->shownMembers()) && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    std::printf("first load and build, %d members:    %8.2f ms\n", kMembers, double(wait.elapsed()));
    t.restart();
    for (int r = 0; r < kRounds; ++r) {
        page.field()->setText(r % 2 ? QStringLiteral("jose") : QString());
        QCoreApplication::processEvents();
    }
    std::printf("page rebuild on a search edit:        %8.2f ms per edit\n", t.nsecsElapsed() / 1e6 / kRounds);
    std::printf("(groups built: %d)\n", sink);
    return 0;
}

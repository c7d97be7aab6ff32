// ruvo-test-workspace: serves the test workspace on loopback for a person trying the client.
// Logs one line per request: method, path and status. Never query strings, bodies or headers,
// which carry tokens and passwords. The demo's sign-ins are fixtures and are printed once at start.

#include "workspace/demo_seed.h"
#include "workspace/workspace_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

using namespace ruvo::testing;

// Starts a loopback workspace server, prints how to reach it and runs the event loop until the
// process is told to quit. The options are checked first, then the workspace is filled or opened
// for registration, and only then does the server listen, so the first request finds its data in
// place. The request log is a signal handler on the server, and the start-up text reads accounts
// and codes from the same demo data. A bad port exits with 2 and a failed listen with 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ruvo-test-workspace"));
    // Output sent to a pipe or file would otherwise be held back in blocks; line buffering lets a
    // script waiting for the address see it at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A workspace server on 127.0.0.1 for trying and testing Ruvo."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0 picks a free one)."), QStringLiteral("N"),
                                        QStringLiteral("0"));
    const QCommandLineOption demoOption(QStringLiteral("demo"),
                                        QStringLiteral("Seed people, channels and a few hundred messages."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Do not log requests."));
    parser.addOption(portOption);
    parser.addOption(demoOption);
    parser.addOption(quietOption);
    // Ends the process by itself for --help or an unknown option, so the code below sees only
    // options it knows.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // "abc" and "-1" fail the conversion, while 70000 converts and is caught by the range. The
    // check has to come before the cast to quint16, which would turn 65536 into 0 and so pick a
    // free port.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "ruvo-test-workspace: --port needs a number from 0 to 65535\n");
        return 2;
    }

    WorkspaceServer server;
    Workspace &ws = server.workspace();
    if (parser.isSet(demoOption)) {
        seedDemo(ws);
    } else {
        // An empty workspace: the first person joins with "Join workspace".
        ws.setRegistrationMode(QStringLiteral("open"));
    }
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "ruvo-test-workspace: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    if (!parser.isSet(quietOption)) {
        QObject::connect(&server, &WorkspaceServer::requestAnswered, &server,
                         [](const QString &method, const QString &path, int status) {
                             // A request refused before its head was read has no method or path.
                             const auto orDash = [](const QString &s) { return s.isEmpty() ? QStringLiteral("-") : s; };
                             // A guest or invite link's path is its secret: only its first segment.
                             QString shown = path;
                             // "/guest/abc" is logged as "/guest/…". Both prefixes end in a slash,
                             // so a longer first segment such as "/joined" is left as it is.
                             for (const char *secret : {"/guest/", "/join/"})
                                 if (shown.startsWith(QLatin1String(secret)))
                                     shown = QLatin1String(secret) + QStringLiteral("…");
                             std::printf("%s %s %s\n", qPrintable(orDash(method)), qPrintable(orDash(shown)),
                                         status > 0 ? qPrintable(QString::number(status)) : "(no answer)");
                         });
    }

    // Printed after listen() because with port 0 the real port isn't known earlier.
    std::printf("Ruvo test workspace listening at %s\n", qPrintable(server.localhostOrigin()));
    std::printf("  also reachable as %s\n", qPrintable(server.origin()));
    if (parser.isSet(demoOption)) {
        std::printf("Demo sign-in names (username / password):\n");
        for (const DemoAccount &a : demoAccounts()) {
            QString notes = a.displayName;
            if (a.role == QLatin1String("admin"))
                notes += QStringLiteral(", admin");
            if (!a.authenticatorKey.isEmpty())
                notes += QStringLiteral(", has an authenticator");
            if (a.enrolmentRequired)
                notes += QStringLiteral(", must set up an authenticator");
            if (a.suspended)
                notes += QStringLiteral(", suspended");
            std::printf("  %-8s / %s  (%s)\n", qPrintable(a.username), qPrintable(a.password), qPrintable(notes));
        }
        // A second pass keeps the keys and codes below the whole sign-in table instead of between
        // its rows.
        for (const DemoAccount &a : demoAccounts()) {
            if (a.authenticatorKey.isEmpty())
                continue;
            // Recovery codes are looked up by user id, which the workspace holds and the demo
            // account list isn't asked for.
            const QString id = ws.userIdOf(a.username);
            std::printf("Authenticator set-up key for %s (time based, 6 digits, 30 s): %s\n", qPrintable(a.username),
                        qPrintable(a.authenticatorKey));
            std::printf("Recovery codes for %s (each works once): %s\n", qPrintable(a.username),
                        qPrintable(ws.recoveryCodes(id).join(QStringLiteral(" "))));
        }
        std::printf("Invitation code for joining: %s\n", qPrintable(demoInviteCode()));
    } else {
        std::printf("Empty workspace: choose \"Join workspace\" to create the first account.\n");
    }
    return app.exec();
}

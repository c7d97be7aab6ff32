// The demo workspace and the ruvo-test-workspace program: seeded content, what it prints, and
// what it never logs.

#include "workspace/demo_seed.h"
#include "workspace/workspace_server.h"
#include "test_clients.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace ruvo;
using namespace ruvo::testing;
using namespace ruvo::test;

class TestDemoWorkspace : public QObject {
    Q_OBJECT

private slots:
    void seededContent()
    {
        FakeTime time;
        Workspace ws(time);
        seedDemo(ws);
        QCOMPARE(ws.userIds().size(), demoAccounts().size());
        for (const DemoAccount &a : demoAccounts()) {
            const QString id = ws.userIdOf(a.username);
            QVERIFY(ws.checkPassword(id, a.password));
            QCOMPARE(json::str(ws.user(id).at("role").as_string()), a.role);
        }
        const QString alice = ws.userIdOf(QStringLiteral("alice"));
        const json::Array channels = ws.channelsFor(alice);
        int dms = 0, messages = 0, replies = 0, reactions = 0, unread = 0;
        for (const auto &c : channels) {
            const auto &o = c.as_object();
            dms += o.at("is_dm").as_bool();
            unread += int(o.at("unread").as_int64());
        }
        QSet<QString> every;
        for (const QString &id : ws.userIds()) {
            for (const auto &c : ws.channelsFor(id))
                every.insert(json::str(c.as_object().at("id").as_string()));
        }
        for (const QString &cid : std::as_const(every)) {
            for (const QString &m : ws.messageIds(cid)) {
                ++messages;
                replies += int(ws.replyIds(m).size());
                reactions += !ws.message(m).at("reactions").as_object().empty();
            }
        }
        QVERIFY(channels.size() >= 6);
        QVERIFY(dms >= 2);
        QVERIFY2(messages + replies >= 300, qPrintable(QString::number(messages + replies)));
        QVERIFY(replies >= 20);
        QVERIFY(reactions >= 20);
        QVERIFY(unread > 0); // something waits to be read
        QVERIFY(ws.isOnline(ws.userIdOf(QStringLiteral("bob"))));

        // The same history on every start.
        Workspace again(time);
        seedDemo(again);
        const QString general = ws.channelIdOf(QStringLiteral("general"));
        QCOMPARE(json::toQString(ws.message(ws.messageIds(general).first()).at("body")),
                 json::toQString(again.message(again.messageIds(again.channelIdOf(QStringLiteral("general"))).first()).at("body")));
        // Joining works with the printed code.
        QVERIFY(ws.registerAccount(QStringLiteral("newcomer"), QStringLiteral("a long enough secret"), {},
                                   demoInviteCode(), {}).contains("token"));
    }

    void programServesAndLogsNoSecrets()
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../../testing/ruvo-test-workspace");
        if (!QFileInfo::exists(program))
            QSKIP("ruvo-test-workspace is not built");
        QProcess process;
        process.start(program, {QStringLiteral("--demo"), QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(process.waitForStarted());
        QByteArray out;
        QRegularExpression address(QStringLiteral("listening at http://localhost:(\\d+)"));
        QRegularExpressionMatch match;
        QVERIFY(waitUntil(
            [&] {
                out += process.readAllStandardOutput();
                match = address.match(QString::fromUtf8(out));
                return match.hasMatch() && out.contains("Invitation code");
            },
            10000));
        const QString origin = QStringLiteral("http://127.0.0.1:") + match.captured(1);
        const QRegularExpression account(QStringLiteral("alice\\s+/\\s+(\\S+)"));
        const QString password = account.match(QString::fromUtf8(out)).captured(1);
        QVERIFY(!password.isEmpty());

        HttpClient http(origin);
        QCOMPARE(http.get(QStringLiteral("/api/config")).status, 200);
        QCOMPARE(http.signIn(QStringLiteral("alice"), password).status, 200);
        QCOMPARE(http.get(QStringLiteral("/api/search?q=secret-query-text")).status, 200);
        SocketClient socket;
        QVERIFY(socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws?token=%2&account=%3")
                                     .arg(match.captured(1), http.token, http.account))));
        socket.ws.close();
        QVERIFY(waitUntil([&] {
            out += process.readAllStandardOutput();
            return out.contains("GET /api/ws");
        }));
        process.terminate();
        process.waitForFinished(3000);
        out += process.readAllStandardOutput() + process.readAllStandardError();

        const QByteArray log = out.mid(out.indexOf("Invitation code"));
        QVERIFY(log.contains("POST /api/login 200"));
        QVERIFY(log.contains("GET /api/search 200"));
        QVERIFY(!log.contains(http.token.toUtf8()));
        QVERIFY(!log.contains(password.toUtf8()));
        QVERIFY(!log.contains("secret-query-text"));
        QVERIFY(!log.contains("token="));
    }
};

QTEST_GUILESS_MAIN(TestDemoWorkspace)
#include "tst_demo_workspace.moc"

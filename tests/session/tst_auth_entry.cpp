// The sign-in page's rules without widgets: workspace entries and invite links, the field checks
// with their exact messages, and what the page takes from the workspace configuration.
#include "session/auth_rules.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

const QString kFormat = auth_text::kEntryFormat;
const QString kHttps = auth_text::kEntryHttps;
const QString kEmpty = auth_text::kEntryEmpty;

// "origin", "origin invite=CODE" or "error: message".
QString describe(const QString &text)
{
    try {
        const WorkspaceEntry e = parseWorkspaceEntry(text);
        return e.inviteCode ? e.origin + QStringLiteral(" invite=") + *e.inviteCode : e.origin;
    } catch (const WorkspaceEntryError &e) {
        return QStringLiteral("error: ") + e.message();
    }
}

QString repeat(const QString &unit, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

} // namespace

class TestAuthEntry : public QObject {
    Q_OBJECT
private slots:
    void workspaceEntries_data();
    void workspaceEntries();
    void tileHost();
    void usernameRules_data();
    void usernameRules();
    void passwordRules_data();
    void passwordRules();
    void otherFieldRules();
    void configuration();
};

void TestAuthEntry::workspaceEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const QString &text, const QString &expected) {
        QTest::newRow(name) << text << expected;
    };
    // Local forms get http; anything else https.
    row("localhost with port", "localhost:3000", "http://localhost:3000");
    row("localhost in capitals", "LOCALHOST:3000", "http://localhost:3000");
    row("bare localhost", "localhost", "http://localhost");
    row("localhost with path", "localhost:3000/join?invite=abc", "http://localhost:3000 invite=abc");
    row("localhost-prefixed host", "localhost.example.com", "https://localhost.example.com");
    row("localhost-prefixed with port", "localhost.example.com:3000", "https://localhost.example.com:3000");
    row("explicit http localhost", "http://localhost:8080/", "http://localhost:8080");
    row("http default port dropped", "http://localhost:80/", "http://localhost");
    row("plain host", "team.example.com", "https://team.example.com");
    // Loopback addresses are this machine as localhost is.
    row("loopback as printed", "127.0.0.1:45575", "http://127.0.0.1:45575");
    row("loopback range", "127.8.9.10:80/join", "http://127.8.9.10");
    row("ipv6 loopback", "[::1]:3000", "http://[::1]:3000");
    row("explicit http loopback", "http://127.0.0.1:45575/", "http://127.0.0.1:45575");
    row("https loopback stays", "https://127.0.0.1:8443", "https://127.0.0.1:8443");
    // An empty port is no port: this machine still.
    row("localhost, empty port", "localhost:", "http://localhost");
    row("loopback, empty port", "127.0.0.1:", "http://127.0.0.1");
    row("ipv6 loopback, empty port", "[::1]:", "http://[::1]");
    row("localhost, empty port and path", "localhost:/join?invite=abc", "http://localhost invite=abc");
    row("ipv4 over https", "10.1.2.3:8443", "https://10.1.2.3:8443");
    row("loopback-prefixed host", "127.0.0.1.example.com", "https://127.0.0.1.example.com");
    row("https 443 with slash", "https://team.example.com:443/", "https://team.example.com");
    row("surrounding spaces", "   https://team.example.com  ", "https://team.example.com");
    row("case, path, query, fragment", "HTTPS://Team.Example.COM:8443/a/b?x=1#top", "https://team.example.com:8443");
    // Invite links.
    row("invite link", "https://team.example.com/join?invite=ABC123", "https://team.example.com invite=ABC123");
    row("invite with spaces", "https://team.example.com/join?invite=  ABC 123  ",
        "https://team.example.com invite=ABC 123");
    row("invite encoded spaces", "https://team.example.com/join?invite=%20ABC%20",
        "https://team.example.com invite=ABC");
    row("invite plus as space", "https://team.example.com/join?x=1&invite=+AB+CD+",
        "https://team.example.com invite=AB CD");
    row("blank invite", "https://team.example.com/join?invite=", "https://team.example.com");
    row("invite of spaces", "https://team.example.com/join?invite=%20%20", "https://team.example.com");
    row("other parameter", "https://team.example.com/join?code=ABC", "https://team.example.com");
    // Refused.
    row("empty", "", "error: " + kEmpty);
    row("spaces only", "   ", "error: " + kEmpty);
    row("http private ipv4", "http://10.0.0.2:8080", "error: " + kHttps);
    row("http other host", "http://team.example.com", "error: " + kHttps);
    row("ftp", "ftp://team.example.com", "error: " + kFormat);
    row("user info", "https://alice@team.example.com", "error: " + kFormat);
    row("user and password", "https://alice:secret@team.example.com", "error: " + kFormat);
    row("ipv6", "https://[2001:db8::1]:3000", "error: " + kFormat);
    row("http ipv6", "http://[2001:db8::1]", "error: " + kFormat);
    row("https ipv6 loopback", "https://[::1]:3000", "https://[::1]:3000");
    // A zone id names an interface: the address is no longer the loopback literal.
    row("ipv6 loopback with a zone", "[::1%1]:3000", "error: " + kFormat);
    row("ipv6 loopback with an encoded zone", "[::1%25lo]", "error: " + kFormat);
    row("http ipv6 loopback with a zone", "http://[::1%25lo]:3000", "error: " + kFormat);
    row("https ipv6 loopback with a zone", "https://[::1%251]", "error: " + kFormat);
    row("underscore", "https://team_x.example.com", "error: " + kFormat);
    row("non-ascii host", "https://bücher.example", "error: " + kFormat);
    // Percent-encoded, the host is still non-ASCII once decoded (QUrl would give its xn-- form).
    row("percent-encoded non-ascii host", "%C3%A9xample.zz", "error: " + kFormat);
    row("percent-encoded non-ascii with scheme", "https://b%C3%BCcher.example/join?invite=A", "error: " + kFormat);
    row("percent-encoded ascii host", "https://team%2Eexample.com", "https://team.example.com");
    row("space in host", "team example.com", "error: " + kFormat);
    row("scheme only", "https://", "error: " + kFormat);
    row("bad port", "team.example.com:abc", "error: " + kFormat);
}

void TestAuthEntry::workspaceEntries()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(text), expected);
}

void TestAuthEntry::tileHost()
{
    QCOMPARE(workspaceTileHost(QStringLiteral("team.example.com")), QStringLiteral("team.example.com"));
    QCOMPARE(workspaceTileHost(QStringLiteral(" http://localhost:3000/x ")), QStringLiteral("localhost"));
    QCOMPARE(workspaceTileHost(QStringLiteral("https://Team.Example.com/join?invite=1")),
             QStringLiteral("team.example.com"));
    QCOMPARE(workspaceTileHost(QStringLiteral("  ")), QString());
}

void TestAuthEntry::usernameRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("joining");
    QTest::addColumn<QString>("expected");
    const QString shortText = auth_text::kUsernameShort;
    const QString format = auth_text::kUsernameFormat;
    QTest::newRow("two letters") << "ab" << false << shortText;
    QTest::newRow("trimmed to two") << "  ab  " << true << shortText;
    QTest::newRow("three") << "abc" << true << QString();
    QTest::newRow("dots dashes underscores") << "alice.smith-2_x" << true << QString();
    QTest::newRow("leading underscore joining") << "_abc" << true << format;
    QTest::newRow("leading underscore signing in") << "_abc" << false << QString();
    QTest::newRow("inner space") << "ab c" << true << format;
    QTest::newRow("accented joining") << "élise" << true << format;
    QTest::newRow("accented signing in") << "élise" << false << QString();
    QTest::newRow("32 characters") << repeat("a", 32) << true << QString();
    QTest::newRow("33 characters") << repeat("a", 33) << true << format;
}

void TestAuthEntry::usernameRules()
{
    QFETCH(QString, text);
    QFETCH(bool, joining);
    QFETCH(QString, expected);
    QCOMPARE(usernameProblem(text, joining), expected);
}

void TestAuthEntry::passwordRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("joining");
    QTest::addColumn<QString>("expected");
    const QString empty = auth_text::kPasswordEmpty;
    const QString tooLong = auth_text::kPasswordLong;
    const QString tooShort = QStringLiteral("Use at least 12 characters.");
    const QString grin = QString::fromUcs4(U"\U0001F600"); // 4 UTF-8 bytes, 2 UTF-16 units
    QTest::newRow("empty signing in") << "" << false << empty;
    QTest::newRow("empty joining") << "" << true << empty;
    QTest::newRow("spaces are a password") << "   " << false << QString();
    QTest::newRow("short signing in") << "short" << false << QString();
    QTest::newRow("short joining") << "short" << true << tooShort;
    QTest::newRow("72 bytes") << repeat("a", 72) << true << QString();
    QTest::newRow("73 bytes joining") << repeat("a", 73) << true << tooLong;
    QTest::newRow("73 bytes signing in") << repeat("a", 73) << false << tooLong;
    QTest::newRow("12 three-byte characters") << repeat("€", 12) << true << QString();
    QTest::newRow("11 emoji are 22 units but 11 characters") << repeat(grin, 11) << true << tooShort;
    QTest::newRow("18 emoji are 72 bytes") << repeat(grin, 18) << true << QString();
    QTest::newRow("19 emoji are 76 bytes") << repeat(grin, 19) << false << tooLong;
}

void TestAuthEntry::passwordRules()
{
    QFETCH(QString, text);
    QFETCH(bool, joining);
    QFETCH(QString, expected);
    QCOMPARE(passwordProblem(text, joining, 12), expected);
}

void TestAuthEntry::otherFieldRules()
{
    QCOMPARE(passwordProblem(QStringLiteral("fifteen chars!!"), true, 16),
             QStringLiteral("Use at least 16 characters."));
    QCOMPARE(confirmationProblem(QStringLiteral("same thing"), QStringLiteral("same thing")), QString());
    QCOMPARE(confirmationProblem(QStringLiteral("same thing "), QStringLiteral("same thing")),
             QStringLiteral("The passwords do not match."));
    QCOMPARE(inviteCodeProblem(QStringLiteral("  ")), QStringLiteral("Enter the code your admin shared."));
    QCOMPARE(inviteCodeProblem(QStringLiteral(" X ")), QString());

    const struct {
        const char *text;
        bool recovery;
        const char *expected;
    } codes[] = {
        {"", false, "Enter your code."},
        {"   ", false, "Enter your code."},
        {" 123456 ", false, ""},
        {"12345", false, "Enter the 6-digit code."},
        {"1234567", false, "Enter the 6-digit code."},
        {"123 456", false, "Enter the 6-digit code."},
        {"１２３４５６", false, "Enter the 6-digit code."},
        {"abcd-efgh", true, ""},
        {"  ", true, "Enter your code."},
    };
    for (const auto &c : codes)
        QCOMPARE(secondStepCodeProblem(QString::fromUtf8(c.text), c.recovery), QString::fromUtf8(c.expected));
}

void TestAuthEntry::configuration()
{
    const auto apply = [](const char *text, AuthConfig start = {}) {
        applyAuthConfig(json::parseObject(QByteArray(text)), start);
        return std::pair{start.inviteOnly, start.passwordMinimum};
    };
    QCOMPARE(apply("{}"), std::pair(false, 12));
    QCOMPARE(apply(R"({"registration_mode":"invite","password_min_length":16})"), std::pair(true, 16));
    QCOMPARE(apply(R"({"registration_mode":"open","password_min_length":null})", {true, 20}), std::pair(false, 12));
    QCOMPARE(apply(R"({"registration_mode":"invite","password_min_length":10.7})"), std::pair(true, 10));

    // A minimum that is not a number fails after invite-only was taken.
    AuthConfig config{false, 14};
    QVERIFY_THROWS_EXCEPTION(
        json::ParseError,
        applyAuthConfig(json::parseObject(R"({"registration_mode":"invite","password_min_length":"x"})"), config));
    QCOMPARE(config.inviteOnly, true);
    QCOMPARE(config.passwordMinimum, 14);
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestAuthEntry)
#include "tst_auth_entry.moc"

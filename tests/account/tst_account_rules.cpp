// The account pages' rules: the password and name checks count what the user typed (code points
// and UTF-8 bytes, not UTF-16 units), an invite link carries its code so that the sign-in parser
// reads back the same code, and the notification panel follows from the status map alone.

#include "account/account_rules.h"
#include "session/auth_rules.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

// Table-driven checks of the account rules, run by Qt Test. A slot ending in _data fills a table,
// and the slot of the same name without that ending then runs once per row, fetching its inputs
// and expected results by column name. Slots without a table hold their few cases inline. The time
// zone is fixed before the first row, and the rows share no other state, so they can be added or
// reordered freely. Invite and notification rows start from raw JSON, which takes the parser
// through the same checks.
class TestAccountRules : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. Expiry lines show calendar days, and midnight UTC on 1
    // January 2030 is still 31 December 2029 west of Greenwich, so the zone must not come from the
    // machine.
    void initTestCase() { qputenv("TZ", "UTC"); }
    void passwordChecks_data();
    void passwordChecks();
    void displayNameCheck();
    void inviteLinkRoundTrip_data();
    void inviteLinkRoundTrip();
    void inviteStatus_data();
    void inviteStatus();
    void notificationSummary_data();
    void notificationSummary();
    void workspaceHost();
};

void TestAccountRules::passwordChecks_data()
{
    // Values in a row are streamed in the order the columns are added here. An empty problem text
    // means that the check accepts the input.
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("nextProblem");
    QTest::addColumn<QString>("confirmProblem");
    const QString clef = QString::fromUcs4(U"\U0001D11E"); // 4 UTF-8 bytes, 2 UTF-16 units
    const QString ok = QStringLiteral("correct horse battery");
    QTest::newRow("11 code points") << "old"
                                    << "abcdefghijk"
                                    << "abcdefghijk" << account_text::kPasswordShort << "";
    // 6 such characters are 12 UTF-16 units but only 6 characters.
    QTest::newRow("surrogates are one character")
        << "old" << clef.repeated(6) << clef.repeated(6) << account_text::kPasswordShort << "";
    // 18 × 4 bytes is exactly 72, so the upper bound is inclusive.
    QTest::newRow("72 bytes pass") << "old" << clef.repeated(18) << clef.repeated(18) << ""
                                   << "";
    // One more character gives 19 × 4 = 76 bytes. It is still only 19 code points and 38 UTF-16
    // units, so the byte count alone causes the rejection.
    QTest::newRow("76 bytes") << "old" << clef.repeated(19) << clef.repeated(19) << account_text::kPasswordLong << "";
    // The phrase passes the length checks in the rows below, which leaves equality with the
    // current password as the only ground for refusal.
    QTest::newRow("same as current") << ok << ok << ok << account_text::kPasswordSame << "";
    QTest::newRow("empty confirmation") << "old" << ok << ""
                                        << "" << account_text::kPasswordsMatch;
    // Two empty fields are equal, yet the confirmation still reports a problem, so a plain
    // equality test would fail this row.
    QTest::newRow("both empty") << "old"
                                << ""
                                << "" << account_text::kPasswordShort << account_text::kPasswordsMatch;
    QTest::newRow("different") << "old" << ok << (ok + u'!') << "" << account_text::kPasswordsMatch;
}

void TestAccountRules::passwordChecks()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirmation);
    QFETCH(QString, nextProblem);
    QFETCH(QString, confirmProblem);
    // The new password goes first here and second in the next call. All the arguments are strings,
    // so swapping them would still compile.
    QCOMPARE(newPasswordProblem(next, current), nextProblem);
    QCOMPARE(confirmationMatchProblem(confirmation, next), confirmProblem);
}

void TestAccountRules::displayNameCheck()
{
    // Blanks alone count as no name, while blanks around a real name are accepted.
    QCOMPARE(displayNameProblem(QStringLiteral("   ")), account_text::kEnterDisplayName);
    QCOMPARE(displayNameProblem(QStringLiteral(" Ada ")), QString());
    QCOMPARE(currentPasswordProblem(QString()), account_text::kEnterCurrentPassword);
}

void TestAccountRules::inviteLinkRoundTrip_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("link");
    // The port has to survive both directions, and the hyphen in the code stays unescaped.
    QTest::newRow("port") << "https://chat.example:8443"
                          << "X7K2-9QPA"
                          << "https://chat.example:8443/?invite=X7K2-9QPA";
    // Left raw, & would end the parameter and # would start the fragment, cutting the code short;
    // + is often decoded as a space.
    QTest::newRow("query characters") << "https://chat.example"
                                      << "a+b&c#d=e"
                                      << "https://chat.example/?invite=a%2Bb%26c%23d%3De";
    // Escapes are made per UTF-8 byte: é becomes C3 A9 and ü becomes C3 BC. The origin must also
    // come back as plain http.
    QTest::newRow("local") << "http://localhost:8080"
                           << "é/ü?"
                           << "http://localhost:8080/?invite=%C3%A9%2F%C3%BC%3F";
}

void TestAccountRules::inviteLinkRoundTrip()
{
    QFETCH(QString, origin);
    QFETCH(QString, code);
    QFETCH(QString, link);
    // The exact link is compared first, because a round trip alone would also pass if builder and
    // parser shared the same mistake.
    QCOMPARE(inviteLink(origin, code), link);
    const WorkspaceEntry entry = parseWorkspaceEntry(link);
    QCOMPARE(entry.origin, origin);
    QCOMPARE(entry.inviteCode, std::optional<QString>(code));
}

void TestAccountRules::inviteStatus_data()
{
    QTest::addColumn<QByteArray>("invite");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("usage");
    // now is 2025-01-01T00:00:00Z
    QTest::newRow("defaults") << QByteArray(R"({"id":"i1"})") << "Active"
                              << "0 of 1 used";
    // Reaching the limit is enough: 5 of 5 is already used up.
    QTest::newRow("used up") << QByteArray(R"({"id":"i1","uses":5,"max_uses":5})") << "Used up"
                             << "5 of 5 used";
    // The expiry is five years after the fixed time, so only the revoked flag decides the status;
    // the usage line still shows the date.
    QTest::newRow("revoked unused") << QByteArray(R"({"id":"i1","revoked":true,"expires_at":"2030-01-01T00:00:00Z"})")
                                    << "Revoked"
                                    << "0 of 1 used · expires 1/1/2030";
    // Four uses remain, but the expiry passed twelve hours before the fixed time and takes
    // precedence. The date is written day first.
    QTest::newRow("expired with uses left")
        << QByteArray(R"({"id":"i1","uses":1,"max_uses":5,"expires_at":"2024-12-31T12:00:00Z"})") << "Expired"
        << "1 of 5 used · expires 31/12/2024";
    // An expiry that can't be read counts as none: the invite stays active and the usage line
    // omits the date.
    QTest::newRow("unparsable expiry") << QByteArray(R"({"id":"i1","expires_at":"soon"})") << "Active"
                                       << "0 of 1 used";
    // Fractions are cut off, not rounded. Rounding 2.7 up would give 3 of 3 and turn the status to
    // used up.
    QTest::newRow("fractional counts") << QByteArray(R"({"id":"i1","uses":2.7,"max_uses":3.2})") << "Active"
                                       << "2 of 3 used";
    // Numbers no 64-bit integer holds read as missing.
    QTest::newRow("uses 1e19") << QByteArray(R"({"id":"i1","uses":1e19,"max_uses":5})") << "Active"
                               << "0 of 5 used";
    // 1e400 is beyond the range of a double. Uses fall back to 0 and the limit to 1, as when the
    // fields are absent.
    QTest::newRow("uses past any number") << QByteArray(R"({"id":"i1","uses":1e400,"max_uses":-1e400})") << "Active"
                                          << "0 of 1 used";
    // The limit falls back to 1, so 3 uses exceed it. Used up therefore has to mean at or above
    // the limit, not equal to it.
    QTest::newRow("limit past 64 bits") << QByteArray(R"({"id":"i1","uses":3,"max_uses":18446744073709551615})")
                                        << "Used up"
                                        << "3 of 1 used";
}

void TestAccountRules::inviteStatus()
{
    QFETCH(QByteArray, invite);
    QFETCH(QString, status);
    QFETCH(QString, usage);
    const std::optional<InviteView> view = inviteViewOf(json::parseObject(invite));
    // Must come before the view is dereferenced; on failure QVERIFY leaves the function.
    QVERIFY(view);
    // The current time is passed in as microseconds, so the expected statuses don't change with
    // the real date.
    QCOMPARE(inviteStatusWord(view->status(Timestamp::fromUs(1'735'689'600'000'000))), status);
    QCOMPARE(view->usageLine(), usage);
}

void TestAccountRules::notificationSummary_data()
{
    QTest::addColumn<QByteArray>("status"); // empty: not read yet
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("setup");
    QTest::addColumn<bool>("settings");
    QTest::newRow("not read") << QByteArray() << "Checking this device…" << QStringList() << true << false;
    // Absent flags read as not checked, which is distinct from the blocked shown for an explicit
    // false.
    QTest::newRow("windows unavailable") << QByteArray(
        R"({"platform":"windows","reason":"unavailable","supported":true})")
                                         << "Couldn’t check notification settings"
                                         << QStringList{"Notification permission: Not checked",
                                                        "Message alerts: Not checked",
                                                        "Account on this PC: Not checked"}
                                         << true << true;
    // Without a platform there are no detail lines, and neither button is offered although the
    // headline matches the row above.
    QTest::newRow("no handler") << QByteArray(
        R"({"supported":false,"enabled":false,"push_configured":false,"reason":"unavailable"})")
                                << "Couldn’t check notification settings" << QStringList() << false << false;
    // The reason picks the headline: message alerts are blocked too, but linking the account is
    // what gets asked for.
    QTest::newRow("not linked") << QByteArray(
        R"({"platform":"windows","supported":true,"permission_granted":true,"messages_enabled":false,"account_linked":false,"reason":"not_linked"})")
                                << "Connect this PC for alerts"
                                << QStringList{"Notification permission: Allowed", "Message alerts: Blocked",
                                               "Account on this PC: Not linked"}
                                << true << true;
    QTest::newRow("denied") << QByteArray(
        R"({"platform":"windows","supported":true,"permission_granted":false,"reason":"permission_denied"})")
                            << "Allow Windows notifications"
                            << QStringList{"Notification permission: Blocked", "Message alerts: Not checked",
                                           "Account on this PC: Not checked"}
                            << true << true;
    QTest::newRow("ready") << QByteArray(
        R"({"platform":"windows","supported":true,"permission_granted":true,"messages_enabled":true,"account_linked":true,"reason":"ready"})")
                           << "Windows alerts are enabled"
                           << QStringList{"Notification permission: Allowed", "Message alerts: Allowed",
                                          "Account on this PC: Connected"}
                           << true << true;
    // A string is not a boolean, so support is unknown rather than refused. Setup stays on offer,
    // unlike in the rows where supported is false.
    QTest::newRow("unsupported") << QByteArray(R"({"supported":"yes"})") << "Keep Ruvo open for incoming calls"
                                 << QStringList() << true << false;
    // Missing support outranks the reason: permission_denied shows in the lines but doesn't choose
    // the headline, as it does on Windows.
    QTest::newRow("linux without a notification service") << QByteArray(
        R"({"platform":"linux","supported":false,"permission_granted":false,"account_linked":true,"tray_available":false,"reason":"permission_denied"})")
                                                          << "Keep Ruvo open for incoming calls"
                                                          << QStringList{"Notification service: Not found",
                                                                         "Notification permission: Blocked",
                                                                         "Account on this computer: Connected",
                                                                         "Tray icon: Not available"}
                                                          << false << false;
    QTest::newRow("linux, not linked") << QByteArray(
        R"({"platform":"linux","supported":true,"permission_granted":true,"account_linked":false,"tray_available":true,"reason":"not_linked"})")
                                       << "Connect this computer for alerts"
                                       << QStringList{"Notification service: Found", "Notification permission: Allowed",
                                                      "Account on this computer: Not linked", "Tray icon: Shown"}
                                       << true << false;
    // The absent tray flag only changes its own line; the headline still reports alerts as
    // enabled.
    QTest::newRow("linux, ready") << QByteArray(
        R"({"platform":"linux","supported":true,"permission_granted":true,"account_linked":true,"reason":"ready"})")
                                  << "Desktop alerts are enabled"
                                  << QStringList{"Notification service: Found", "Notification permission: Allowed",
                                                 "Account on this computer: Connected", "Tray icon: Not checked"}
                                  << true << false;
}

void TestAccountRules::notificationSummary()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, headline);
    QFETCH(QStringList, lines);
    QFETCH(bool, setup);
    QFETCH(bool, settings);
    std::optional<json::Object> map;
    // Leaving the map unset keeps a status not yet read apart from one that was read but lacks
    // fields.
    if (!status.isEmpty())
        map = json::parseObject(status);
    const NotificationSummary s = NotificationSummary::of(map);
    QCOMPARE(s.headline, headline);
    // Flattening to text lets one comparison cover the number, order and wording of the lines.
    QStringList texts;
    for (const NotificationLine &l : s.lines)
        texts << l.text();
    QCOMPARE(texts, lines);
    QCOMPARE(s.offerSetup, setup);
    QCOMPARE(s.offerSettings, settings);
    // Guidance has no column of its own; it is expected to match the settings offer in every row.
    // If the two ever differ, the table needs another column.
    QCOMPARE(s.guidance, settings);
}

void TestAccountRules::workspaceHost()
{
    // Scheme and port are dropped. Text that isn't an address comes back unchanged instead of
    // empty.
    QCOMPARE(workspaceHostOf(QStringLiteral("https://chat.example:8443")), QStringLiteral("chat.example"));
    QCOMPARE(workspaceHostOf(QStringLiteral("not an address")), QStringLiteral("not an address"));
}

} // namespace RUVO_TEST_FILE

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after the definition for the program to link.
RUVO_TEST_GUILESS_MAIN(TestAccountRules)
#include "tst_account_rules.moc"

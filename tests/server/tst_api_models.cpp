/*
 * Checks how the server's JSON for users, channels, messages, attachments and meetings becomes
 * typed records and how those records are written back. Most tests are tables: a slot ending in
 * _data adds rows, and Qt Test then runs the slot of the same name once per row. A row's JSON goes
 * through a record's parser and the resulting toJson() output is compared with the expected
 * fields, or the parser has to throw. The other tests call the rules on the parsed records
 * directly, such as history order, meeting status, download names and draft expiry. Rows with
 * times that carry no offset depend on the time zone that initTestCase sets before anything else
 * runs.
 */
#include "server/api_models.h"
#include "server/attachment.h"
#include "conversation/history_order.h"
#include "server/meeting.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace std::chrono_literals;

namespace {

// Marks a row whose input has to be rejected with json::ParseError. It shares the "expected"
// column with JSON objects and cannot be confused with one, because an object starts with a brace.
const char *const kFail = "FAIL";

json::Object obj(const QString &text) { return json::parseObject(text.toUtf8()); }

// Parses input with T::fromJson. expected is "FAIL" for a parse error, or an object whose keys
// must appear in toJson() with the same values.
template <typename T>
void checkRow(const QString &input, const QString &expected)
{
    // The input is parsed as JSON outside the exception check below. A typing mistake in a row's
    // JSON therefore does not count as the rejection that the row expects from T::fromJson.
    const json::Object in = obj(input);
    if (expected == QLatin1String(kFail)) {
        QVERIFY_THROWS_EXCEPTION(json::ParseError, T::fromJson(in));
        return;
    }
    const json::Object out = T::fromJson(in).toJson();
    // Just the keys listed in the row are looked up, so a row can name the one field it is about.
    // Other keys in the output are not examined.
    for (const auto &kv : obj(expected)) {
        const auto it = out.find(kv.key());
        // QVERIFY2 and QCOMPARE leave this helper on failure, not the slot that called it. The
        // slots call checkRow as their last statement, so nothing runs on after a failed row.
        QVERIFY2(it != out.end(), kv.key().data());
        // Both values are compared as JSON text. For nested values that makes the comparison
        // complete: each inner key, its order and the way a time is written have to match.
        QCOMPARE(json::toQString(it->value()), json::toQString(kv.value()));
    }
}

// The fields stand without braces so that msg() can add more behind them; the extra text has to
// bring its own leading comma. Rows also swap parts of this text with replace(), which changes
// nothing when its pattern is absent. Rewording a value here, for example the time, would quietly
// turn those rows into tests of the plain message.
const QString kMsg = QStringLiteral(R"("id":"m1","channel_id":"c1","body":"hi","created_at":"2025-03-04T09:00:00Z")");
QString msg(const QString &extra) { return QLatin1Char('{') + kMsg + extra + QLatin1Char('}'); }

// Built like kMsg, with an id, a channel id and a start. The start of 09:00 UTC is the base for
// the expected ends, statuses and minute counts in the meeting tests, so moving it means
// recalculating them.
const QString kMeeting = QStringLiteral(R"("id":"mt1","channel_id":"c1","starts_at":"2025-03-04T09:00:00Z")");
QString meeting(const QString &extra) { return QLatin1Char('{') + kMeeting + extra + QLatin1Char('}'); }

// Gives the instant in microseconds. The parse result is dereferenced unchecked, so pass a literal
// that is known to parse.
qint64 at(const char *iso) { return parseIso8601(QString::fromLatin1(iso))->us; }

} // namespace

// Qt Test runs the private slots in the order they are declared. Each test builds its own records,
// so the time zone is the one piece of state they share.
class TestApiModels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A time without an offset is read as local time, so the zone must be fixed for the
        // results to be the same on each machine. Berlin is one hour ahead of UTC in March, which
        // turns a local 10:00 into 09:00 UTC. tzset() makes the C library pick up the changed
        // variable.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void user_data()
    {
        // The column names and types have to match the QFETCH lines in user(); Qt Test looks
        // columns up by name at run time and stops the test on a mismatch. The same holds for the
        // other tables.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null display name, no role, null kind")
            << R"({"id":"u1","username":"ann","display_name":null,"kind":null})"
            << R"({"display_name":"","role":"member","kind":"human","company":"","avatar_revision":""})";
        // A user's flags are true for the JSON value true alone. Text or the number 1 gives false
        // without an error, unlike is_dm of a channel, where text is rejected.
        QTest::newRow("mfa as text is false") << R"({"id":"u1","username":"ann","mfa_enrollment_required":"true"})"
                                              << R"({"mfa_enrollment_required":false})";
        QTest::newRow("flags only for boolean true")
            << R"({"id":"u1","username":"ann","external":1,"removed":true,"mfa_enrollment_required":true})"
            << R"({"external":false,"removed":true,"mfa_enrollment_required":true})";
        // Optional text fields accept null like a missing key, but a value of another type is an
        // error. So company 3 throws, while company null becomes an empty string.
        QTest::newRow("company number fails") << R"({"id":"u1","username":"ann","company":3})" << kFail;
        QTest::newRow("company null is empty") << R"({"id":"u1","username":"ann","company":null})"
                                               << R"({"company":""})";
        QTest::newRow("missing id fails") << R"({"username":"ann"})" << kFail;
        QTest::newRow("null username fails") << R"({"id":"u1","username":null})" << kFail;
        // A missing role becomes "member", yet false is not taken as missing: the default stands
        // in for absence, not for a wrong type.
        QTest::newRow("role false fails") << R"({"id":"u1","username":"ann","role":false})" << kFail;
        QTest::newRow("all kept")
            << R"({"id":"u1","username":"ann","display_name":"Ann","role":"admin","avatar_revision":"r2","kind":"agent","company":"Acme"})"
            << R"({"id":"u1","username":"ann","display_name":"Ann","role":"admin","avatar_revision":"r2","kind":"agent","company":"Acme"})";
    }
    void user()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        checkRow<User>(input, expected);
    }

    void userKinds()
    {
        QVERIFY(User::fromJson(obj(R"({"id":"a","username":"b","kind":"agent"})")).isAgent());
        QVERIFY(User::fromJson(obj(R"({"id":"a","username":"b","kind":"guest"})")).isGuest());
        // A user without a kind is human, so both questions have to answer no.
        const User human = User::fromJson(obj(R"({"id":"a","username":"b"})"));
        QVERIFY(!human.isAgent() && !human.isGuest());
    }

    void channel_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // A channel needs nothing but its id. Most numbers start at 0, but version starts at 1,
        // and absent times and an absent peer are written as null rather than left out.
        QTest::newRow("defaults")
            << R"({"id":"c1"})"
            << R"({"name":"","is_dm":false,"members":0,"unread":0,"peer":null,"last_message_at":null,"version":1,"shared":false,"is_private":false})";
        QTest::newRow("is_dm text fails") << R"({"id":"c1","is_dm":"true"})" << kFail;
        QTest::newRow("is_dm null is false") << R"({"id":"c1","is_dm":null})"
                                             << R"({"is_dm":false})";
        // The type is checked more strictly than the content: text that is no date becomes null,
        // while the number in the row after the next one throws.
        QTest::newRow("last_message_at not a date is null") << R"({"id":"c1","last_message_at":"soon"})"
                                                            << R"({"last_message_at":null})";
        QTest::newRow("last_message_at number fails") << R"({"id":"c1","last_message_at":1700000000})" << kFail;
        // Sub-second digits have to survive the round trip, since messages a microsecond apart
        // still have an order. Times on a whole second are written with three digits, as other
        // rows show.
        QTest::newRow("last_message_at kept in microseconds")
            << R"({"id":"c1","last_message_at":"2025-03-04T09:00:00.000001Z"})"
            << R"({"last_message_at":"2025-03-04T09:00:00.000001Z"})";
        QTest::newRow("version 3.9 is 3") << R"({"id":"c1","version":3.9})"
                                          << R"({"version":3})";
        // The fraction is cut towards zero. Rounding down would give -3 here, and the row for 3.9
        // alone could not tell the two apart.
        QTest::newRow("version -2.5 is -2") << R"({"id":"c1","version":-2.5})"
                                            << R"({"version":-2})";
        QTest::newRow("version text fails") << R"({"id":"c1","version":"3"})" << kFail;
        // 1e400 is beyond the range of a double as well as of an integer. The field then falls
        // back to its default, 1, instead of failing the channel.
        QTest::newRow("version no integer holds is 1") << R"({"id":"c1","version":1e400})"
                                                       << R"({"version":1})";
        // 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold. The value
        // must not wrap to a negative count; it becomes the default, 0.
        QTest::newRow("unread past 64 bits is 0") << R"({"id":"c1","unread":9223372036854775808})"
                                                  << R"({"unread":0})";
        // Counts have to be whole numbers, so 2.5 throws, whereas version accepts a fraction and
        // cuts it.
        QTest::newRow("members fractional fails") << R"({"id":"c1","members":2.5})" << kFail;
        QTest::newRow("unread text fails") << R"({"id":"c1","unread":"4"})" << kFail;
        QTest::newRow("target_at number fails") << R"({"id":"c1","target_at":5})" << kFail;
        QTest::newRow("last_read_at bool fails") << R"({"id":"c1","last_read_at":true})" << kFail;
        QTest::newRow("first_unread_at object fails") << R"({"id":"c1","first_unread_at":{}})" << kFail;
        QTest::newRow("unread_top_level text fails") << R"({"id":"c1","unread_top_level":"2"})" << kFail;
        // external_count tolerates a fraction, and null is fine for unread_top_level. The row
        // names just the id, so it shows that parsing succeeds without saying which number is
        // kept.
        QTest::newRow("external_count fractional ok") << R"({"id":"c1","external_count":2.5,"unread_top_level":null})"
                                                      << R"({"id":"c1"})";
        QTest::newRow("peer text fails") << R"({"id":"c1","peer":"ann"})" << kFail;
        // The peer is parsed by the rules for a user, so a peer without a username fails the whole
        // channel.
        QTest::newRow("peer without username fails") << R"({"id":"c1","peer":{"id":"u1"}})" << kFail;
        // The peer is one nested value and is compared as a single text. The row therefore has to
        // spell out each key a user writes, in that order, and needs updating when User::toJson()
        // changes.
        QTest::newRow("peer parsed")
            << R"({"id":"c1","is_dm":true,"peer":{"id":"u1","username":"ann"}})"
            << R"({"peer":{"id":"u1","username":"ann","display_name":"","role":"member","avatar_revision":"","mfa_enrollment_required":false,"kind":"human","external":false,"company":"","removed":false}})";
        QTest::newRow("missing id fails") << R"({"name":"general"})" << kFail;
    }
    void channel()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        checkRow<Channel>(input, expected);
    }

    void channelLabel_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("guest");
        QTest::newRow("channel") << R"({"id":"c","name":"general"})"
                                 << "general" << false;
        // The name "x" is ignored for a direct message. Its label comes from the peer, and without
        // one a fixed text is used.
        QTest::newRow("dm without peer") << R"({"id":"c","name":"x","is_dm":true})"
                                         << "direct message" << false;
        // An empty display name counts as none, so the label falls back to the username.
        QTest::newRow("dm peer without display name")
            << R"({"id":"c","is_dm":true,"peer":{"id":"u","username":"ann","display_name":""}})"
            << "ann" << false;
        QTest::newRow("dm guest peer")
            << R"({"id":"c","is_dm":true,"peer":{"id":"u","username":"ann","display_name":"Ann","kind":"guest"}})"
            << "Ann" << true;
        // A guest peer matters just when is_dm is set. Here it is not, so the label is the
        // channel's own name and isGuest() is false.
        QTest::newRow("channel with guest peer is no guest")
            << R"({"id":"c","name":"g","peer":{"id":"u","username":"ann","kind":"guest"}})"
            << "g" << false;
    }
    void channelLabel()
    {
        QFETCH(QString, input);
        QFETCH(QString, label);
        QFETCH(bool, guest);
        const Channel c = Channel::fromJson(obj(input));
        QCOMPARE(c.label(), label);
        QCOMPARE(c.isGuest(), guest);
    }

    void message_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Shows what a message holds when the server sends just the required fields. Absent ids
        // and times are null, while user_id, username and kind are empty strings.
        QTest::newRow("minimal")
            << msg("")
            << R"({"user_id":"","username":"","parent_id":null,"client_id":null,"history_cursor":null,"attachments":[],"edited_at":null,"reply_count":0,"reactions":{},"kind":"","meeting":null})";
        QTest::newRow("microseconds kept")
            << msg("").replace("09:00:00Z", "09:00:00.123456Z") << R"({"created_at":"2025-03-04T09:00:00.123456Z"})";
        // The instant is kept, not the offset: 10:00 at +01:00 is written back as 09:00 UTC.
        QTest::newRow("offset becomes UTC")
            << msg("").replace("09:00:00Z", "10:00:00+01:00") << R"({"created_at":"2025-03-04T09:00:00.000Z"})";
        // An empty parent_id means the same as no parent. Kept as an empty id, it would make a
        // top-level message look like a reply.
        QTest::newRow("parent_id empty is none") << msg(R"(,"parent_id":"")") << R"({"parent_id":null})";
        QTest::newRow("parent_id kept") << msg(R"(,"parent_id":"m0")") << R"({"parent_id":"m0"})";
        QTest::newRow("parent_id number fails") << msg(R"(,"parent_id":7)") << kFail;
        QTest::newRow("client_id number fails") << msg(R"(,"client_id":7)") << kFail;
        QTest::newRow("body missing fails")
            << R"({"id":"m1","channel_id":"c1","created_at":"2025-03-04T09:00:00Z"})" << kFail;
        // The original body is cut out so that the object does not hold the key twice. Otherwise
        // the result would depend on which of the two the JSON parser keeps.
        QTest::newRow("body null fails") << msg(R"(,"body":null)").replace(R"("body":"hi",)", "") << kFail;
        QTest::newRow("channel_id number fails")
            << msg("").replace(R"("channel_id":"c1")", R"("channel_id":1)") << kFail;
        QTest::newRow("created_at not a date fails") << msg("").replace("2025-03-04T09:00:00Z", "today") << kFail;
        QTest::newRow("created_at missing fails") << R"({"id":"m1","channel_id":"c1","body":"hi"})" << kFail;
        // Year 999999 is about 3.1e19 microseconds away from 1970, while a signed 64-bit integer
        // ends near 9.2e18. The time has to be rejected rather than wrapped.
        QTest::newRow("created_at beyond 64-bit microseconds fails")
            << msg("").replace("2025-03-04T09:00:00Z", "999999-01-01T00:00:00Z") << kFail;
        // The year limit applies to the UTC instant, not to the text. 23:59:59 at -00:01 is
        // 00:00:59 on the first day of year 10000, so a text that says 9999 is still rejected.
        QTest::newRow("created_at past 9999 once its offset applies fails")
            << msg("").replace("2025-03-04T09:00:00Z", "9999-12-31T23:59:59-00:01") << kFail;
        QTest::newRow("created_at number fails")
            << R"({"id":"m1","channel_id":"c1","body":"hi","created_at":1})" << kFail;
        // Unlike last_message_at of a channel, a text that is no date is an error here. Null is
        // the way to say that a message was not edited.
        QTest::newRow("edited_at not a date fails") << msg(R"(,"edited_at":"later")") << kFail;
        QTest::newRow("edited_at null is none") << msg(R"(,"edited_at":null)") << R"({"edited_at":null})";
        QTest::newRow("edited_at kept") << msg(R"(,"edited_at":"2025-03-04T09:01:00Z")")
                                        << R"({"edited_at":"2025-03-04T09:01:00.000Z"})";
        QTest::newRow("reply_count fractional fails") << msg(R"(,"reply_count":1.5)") << kFail;
        QTest::newRow("reply_count kept") << msg(R"(,"reply_count":12)") << R"({"reply_count":12})";
        // The reactions are compared as one text, so their order counts, and an emoji with an
        // empty user list has to stay.
        QTest::newRow("reactions keep server order") << msg(R"(,"reactions":{"🎉":["b"],"👍":["a","c"],"aa":[]})")
                                                     << R"({"reactions":{"🎉":["b"],"👍":["a","c"],"aa":[]}})";
        QTest::newRow("reaction user number fails") << msg(R"(,"reactions":{"👍":["a",1]})") << kFail;
        QTest::newRow("reaction value text fails") << msg(R"(,"reactions":{"👍":"a"})") << kFail;
        QTest::newRow("reactions list fails") << msg(R"(,"reactions":[])") << kFail;
        QTest::newRow("kind number fails") << msg(R"(,"kind":1)") << kFail;
        QTest::newRow("attachments text fails") << msg(R"(,"attachments":"a")") << kFail;
        QTest::newRow("attachment element text fails") << msg(R"(,"attachments":["a"])") << kFail;
        // A bad attachment fails the whole message, in contrast to a bad meeting, which is dropped
        // in the rows further down.
        QTest::newRow("attachment without size fails") << msg(R"(,"attachments":[{"id":"a","name":"n"}])") << kFail;
        // The list is compared as one text, so this also shows that the unknown key "extra" is not
        // carried over, that the content type has a default, and that created_at is left out when
        // absent.
        QTest::newRow("attachment parsed")
            << msg(R"(,"attachments":[{"id":"a","name":"n.png","size":3,"is_image":true,"extra":1}])")
            << R"({"attachments":[{"id":"a","name":"n.png","content_type":"application/octet-stream","size":3,"is_image":true,"width":0,"height":0}]})";
        QTest::newRow("meeting not an object is none")
            << msg(R"(,"kind":"meeting","meeting":"soon")") << R"({"kind":"meeting","meeting":null})";
        QTest::newRow("meeting without start is none")
            << msg(R"(,"kind":"meeting","meeting":{"id":"x","channel_id":"c1"})") << R"({"meeting":null})";
        // A wrongly typed meeting leaves the message without one; the message itself stays.
        QTest::newRow("usable meeting with bad title is dropped")
            << msg(QStringLiteral(R"(,"kind":"meeting","meeting":%1)").arg(meeting(R"(,"title":5)")))
            << QStringLiteral(R"({"kind":"meeting","meeting":null})");
        // The creator has a text id, so it is parsed as a user and then lacks a username.
        // Meeting::tryParse throws for such input, as the meetingParse rows show, but within a
        // message that must end as no meeting.
        QTest::newRow("usable meeting with bad creator is dropped")
            << msg(QStringLiteral(R"(,"kind":"meeting","meeting":%1)").arg(meeting(R"(,"created_by":{"id":"u1"})")))
            << QStringLiteral(R"({"kind":"meeting","meeting":null})");
    }
    void message()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        checkRow<Message>(input, expected);
    }

    void messageReactionsLookup()
    {
        const Message m = Message::fromJson(obj(msg(R"(,"reactions":{"b":["x"],"a":[]})")));
        QCOMPARE(m.reactions().size(), 2);
        // "b" comes first because the server sent it first; sorting the keys would put "a" here.
        QCOMPARE(m.reactions().entries().at(0).first, QStringLiteral("b"));
        QVERIFY(m.reactions().contains(QStringLiteral("a")));
        QCOMPARE(m.reactions().users(QStringLiteral("a")), QStringList());
        // users() gives an empty list for "a", which is present without users, so an empty list
        // does not prove that an emoji is missing. find() and contains() tell the two cases apart.
        QVERIFY(!m.reactions().find(QStringLiteral("c")));
        const Reactions more =
            m.reactions().with(QStringLiteral("c"), {QStringLiteral("y")}).without(QStringLiteral("b"));
        // The order b, a becomes b, a, c after with() appends, and a, c once "b" is taken out. The
        // entries that stay keep their places.
        QCOMPARE(json::toQString(more.toJson()), QStringLiteral(R"({"a":[],"c":["y"]})"));
    }

    void messageMeeting()
    {
        const Message m = Message::fromJson(obj(msg(QStringLiteral(R"(,"kind":"meeting","meeting":%1)")
                                                        .arg(meeting(R"(,"title":"Review","duration_minutes":30)")))));
        QVERIFY(m.meeting());
        QCOMPARE(m.meeting()->title(), QStringLiteral("Review"));
        const Message copy = m; // copies share the one meeting record
        // The addresses are compared, so two separate meetings with equal content would not pass.
        QCOMPARE(copy.meeting().get(), m.meeting().get());
    }

    void copyWithKeepsOtherFields()
    {
        const Message m = Message::fromJson(
            obj(msg(R"(,"edited_at":"2025-03-04T09:01:00Z","reply_count":4,"reactions":{"x":["a"]},"client_id":"k")")));
        // Naming one field in the braces leaves the others unset, and an unset field means "keep
        // the old value".
        const Message b = m.copyWith({.body = QStringLiteral("new")});
        QCOMPARE(b.body(), QStringLiteral("new"));
        QCOMPARE(b.editedAt(), m.editedAt());
        QCOMPARE(b.reactions(), m.reactions());
        QCOMPARE(b.replyCount(), 4);
        QCOMPARE(b.clientId(), m.clientId());
        QCOMPARE(m.body(), QStringLiteral("hi"));
        // An empty Reactions and a count of 0 are values in their own right and must replace the
        // old ones. copyWith therefore has to tell "not given" apart from "given but empty".
        const Message c = m.copyWith({.reactions = Reactions(), .replyCount = 0});
        QVERIFY(c.reactions().isEmpty());
        QCOMPARE(c.replyCount(), 0);
        QVERIFY(c.editedAt());
    }

    void messagesAround_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The window is lenient about its own fields: an anchor that is not text becomes an empty
        // string, and has_newer given as text is false. A missing message list is an empty one.
        QTest::newRow("anchor number is empty")
            << R"({"anchor_id":5,"has_older":true,"has_newer":"true"})"
            << R"({"messages":[],"anchor_id":"","has_older":true,"has_newer":false})";
        QTest::newRow("messages kept in server order")
            << QStringLiteral(R"({"anchor_id":"b","messages":[%1,%2]})")
                   .arg(msg("").replace(R"("id":"m1")", R"("id":"b")"), msg("").replace(R"("id":"m1")", R"("id":"a")"))
            << R"({"anchor_id":"b"})";
        // The second entry has nothing but an id. The window is rejected as a whole, so no message
        // disappears from it unnoticed.
        QTest::newRow("one bad message fails the window")
            << QStringLiteral(R"({"messages":[%1,{"id":"x"}]})").arg(msg("")) << kFail;
        QTest::newRow("messages not a list fails") << R"({"messages":{}})" << kFail;
    }
    void messagesAround()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        checkRow<MessagesAround>(input, expected);
    }

    void roundTrips()
    {
        const QString m = msg(
            QStringLiteral(
                R"(,"user_id":"u","username":"ann","parent_id":"p","client_id":"c","history_cursor":"h","attachments":[{"id":"a","name":"n","size":1,"created_at":"2025-03-04T09:00:00.000001Z"}],"edited_at":"2025-03-04T09:00:00.5Z","reply_count":2,"reactions":{"z":["a"],"a":[]},"kind":"meeting","meeting":%1)")
                .arg(meeting(
                    R"(,"title":"T","created_by":{"id":"u","username":"ann"},"canceled_at":"2025-03-04T08:00:00Z","duration_minutes":15)")));
        // The first output is compared with the second, not with the input, because parsing fills
        // in defaults and rewrites times. Once a record has gone through that, another pass must
        // change nothing.
        const json::Object once = Message::fromJson(obj(m)).toJson();
        const json::Object twice = Message::fromJson(once).toJson();
        QCOMPARE(json::toQString(twice), json::toQString(once));
        const QString c =
            R"({"id":"c","name":"n","is_dm":true,"members":2,"unread":1,"peer":{"id":"u","username":"a"},"last_message_at":"2025-03-04T09:00:00Z","version":4})";
        // The channel gets the same check. Its peer is sent with two fields and written back with
        // defaults for the rest, which the second pass has to reproduce.
        QCOMPARE(json::toQString(Channel::fromJson(Channel::fromJson(obj(c)).toJson()).toJson()),
                 json::toQString(Channel::fromJson(obj(c)).toJson()));
    }

    // A malformed embedded meeting costs only that meeting: the page and its messages load.
    void historyPageWithBrokenMeeting()
    {
        // The second message carries a meeting whose duration is text, an input for which
        // Meeting::tryParse throws.
        const QString page =
            QStringLiteral(R"({"messages":[%1,%2]})")
                .arg(msg(""), msg(QStringLiteral(R"(,"meeting":%1)").arg(meeting(R"(,"duration_minutes":"long")"))));
        const QList<Message> loaded = messagesFromJson(obj(page));
        QCOMPARE(loaded.size(), 2);
        QVERIFY(!loaded[1].meeting());
        // Here the meeting is a list, for which tryParse returns none instead of throwing. Both
        // ways of being unusable must leave the page with its two messages.
        const QString fine = QStringLiteral(R"({"messages":[%1,%2]})").arg(msg(""), msg(R"(,"meeting":[1,2])"));
        QCOMPARE(messagesFromJson(obj(fine)).size(), 2);
    }

    void historyOrder_data()
    {
        QTest::addColumn<QString>("timeA");
        QTest::addColumn<QString>("idA");
        QTest::addColumn<QString>("timeB");
        QTest::addColumn<QString>("idB");
        QTest::addColumn<int>("order");
        // The ids alone would order these the other way round, "a" before "z". One microsecond of
        // difference has to decide before the ids are looked at.
        QTest::newRow("earlier first") << "2025-03-04T09:00:00.000001Z"
                                       << "z"
                                       << "2025-03-04T09:00:00.000002Z"
                                       << "a" << -1;
        // 10:00 at +02:00 is 08:00 UTC and so earlier than 09:00 UTC, although its text sorts
        // later.
        QTest::newRow("offset compared as instant") << "2025-03-04T10:00:00+02:00"
                                                    << "a"
                                                    << "2025-03-04T09:00:00Z"
                                                    << "a" << -1;
        // "B" is 0x42 and "a" is 0x61, so the capital comes first. An order that ignores case or
        // follows a locale would give the opposite.
        QTest::newRow("same time, ids by code unit") << "2025-03-04T09:00:00Z"
                                                     << "B"
                                                     << "2025-03-04T09:00:00Z"
                                                     << "a" << -1;
        // The ids are text: "9" sorts after "10" because the first characters, 9 and 1, decide.
        QTest::newRow("same time, not numeric") << "2025-03-04T09:00:00Z"
                                                << "9"
                                                << "2025-03-04T09:00:00Z"
                                                << "10" << 1;
        // In UTF-16 the emoji U+1F600 starts with the unit D83D, which is below FF61, so it sorts
        // first even though its code point is higher. Comparing by code point or by UTF-8 bytes
        // would reverse this.
        QTest::newRow("surrogates before high BMP") << "2025-03-04T09:00:00Z"
                                                    << "\U0001F600"
                                                    << "2025-03-04T09:00:00Z"
                                                    << "\uFF61" << -1;
        QTest::newRow("equal") << "2025-03-04T09:00:00Z"
                               << "a"
                               << "2025-03-04T09:00:00Z"
                               << "a" << 0;
    }
    void historyOrder()
    {
        QFETCH(QString, timeA);
        QFETCH(QString, idA);
        QFETCH(QString, timeB);
        QFETCH(QString, idB);
        QFETCH(int, order);
        // The messages differ in id and time alone, so no other field can influence the result.
        auto make = [](const QString &id, const QString &time) {
            return Message({.id = id, .channelId = QStringLiteral("c"), .createdAt = *parseIso8601(time)});
        };
        const Message a = make(idA, timeA);
        const Message b = make(idB, timeB);
        QCOMPARE(compareHistoryOrder(a, b), order);
        // Swapping the arguments has to flip the sign, as sorting needs a consistent order. The
        // results are compared for equality, so the function must return exactly -1, 0 or 1.
        QCOMPARE(compareHistoryOrder(b, a), -order);
    }

    // ---- Attachment ----

    void attachment_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("only id, name, size")
            << R"({"id":"a","name":"n","size":3})"
            << R"({"content_type":"application/octet-stream","size":3,"is_image":false,"width":0,"height":0})";
        QTest::newRow("is_image text is false") << R"({"id":"a","name":"n","size":3,"is_image":"true"})"
                                                << R"({"is_image":false})";
        QTest::newRow("created_at not a date is absent") << R"({"id":"a","name":"n","size":3,"created_at":"x"})"
                                                         << R"({"id":"a"})";
        // 10:05 at +01:00 becomes 09:05 UTC, and the seven microseconds are kept.
        QTest::newRow("created_at written in UTC")
            << R"({"id":"a","name":"n","size":3,"created_at":"2026-01-31T10:05:00.000007+01:00"})"
            << R"({"created_at":"2026-01-31T09:05:00.000007Z"})";
        QTest::newRow("size text fails") << R"({"id":"a","name":"n","size":"3"})" << kFail;
        // The size is required and has to be a whole number; width, though optional, is just as
        // strict about fractions once it is present.
        QTest::newRow("size fractional fails") << R"({"id":"a","name":"n","size":3.5})" << kFail;
        QTest::newRow("size missing fails") << R"({"id":"a","name":"n"})" << kFail;
        QTest::newRow("width fractional fails") << R"({"id":"a","name":"n","size":3,"width":1.5})" << kFail;
        QTest::newRow("content_type number fails") << R"({"id":"a","name":"n","size":3,"content_type":1})" << kFail;
        QTest::newRow("created_at beyond 64-bit microseconds fails")
            << msg("").replace("2025-03-04T09:00:00Z", "999999-01-01T00:00:00Z") << kFail;
        // The mirror image of a text that says 9999 but lands in 10000: one hour of offset brings
        // this time back to 23:59:59 on the last day of 9999, so it is accepted.
        QTest::newRow("created_at through an offset into 9999")
            << R"({"id":"a","name":"n","size":3,"created_at":"10000-01-01T00:59:59+01:00"})"
            << R"({"created_at":"9999-12-31T23:59:59.000Z"})";
        // 18446744073709551615 is 2^64 - 1 and does not fit a signed 64-bit integer. Like an
        // oversized unread count it becomes 0 rather than -1.
        QTest::newRow("width past 64 bits is 0") << R"({"id":"a","name":"n","size":3,"width":18446744073709551615})"
                                                 << R"({"width":0})";
        QTest::newRow("created_at number fails") << R"({"id":"a","name":"n","size":3,"created_at":1})" << kFail;
        QTest::newRow("name missing fails") << R"({"id":"a","size":3})" << kFail;
    }
    void attachment()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        checkRow<Attachment>(input, expected);
    }

    void attachmentJsonForm()
    {
        const Attachment a = Attachment::fromJson(
            obj(R"({"name":"n","id":"a","size":3,"content_type":"image/png","height":2,"width":1})"));
        // The input lists its keys in a different order, so the output order is the record's own.
        // As the whole text is compared, this also shows that no created_at key is written when
        // there is no time.
        QCOMPARE(
            json::toQString(a.toJson()),
            QStringLiteral(
                R"({"id":"a","name":"n","content_type":"image/png","size":3,"is_image":false,"width":1,"height":2})"));
        const Attachment b =
            Attachment::fromJson(obj(R"({"id":"a","name":"n","size":3,"created_at":"2026-01-31T09:05:00Z"})"));
        QCOMPARE(Attachment::fromJson(b.toJson()).createdAt()->us, b.createdAt()->us);
        // A time past 9999 once its offset applies is no time, so nothing written fails to read back.
        QVERIFY(
            !Attachment::fromJson(obj(R"({"id":"a","name":"n","size":3,"created_at":"9999-12-31T24Z"})")).createdAt());
        const Attachment edge =
            Attachment::fromJson(obj(R"({"id":"a","name":"n","size":3,"created_at":"10000-01-01T00:59:59+01:00"})"));
        QCOMPARE(Attachment::fromJson(edge.toJson()).createdAt()->us, edge.createdAt()->us);
        // A name that would show as "invoiceexe.pdf" shows every character it holds.
        const Attachment c =
            Attachment::fromJson(obj("{\"id\":\"a\",\"name\":\"invoice\u202Efdp.exe\\u200b\\t\",\"size\":3}"));
        // Each replaced character becomes one underscore: the right-to-left override after
        // "invoice", then the zero-width space and the tab at the end. The first is in the JSON as
        // a raw character and the other two as escapes, so the replacement has to work on the
        // decoded name.
        QCOMPARE(c.name(), QStringLiteral("invoice_fdp.exe__"));
        // Neither a line break nor a run of fillers pushes the real extension out of view.
        const Attachment d =
            Attachment::fromJson(obj("{\"id\":\"a\",\"name\":\"photo.jpg\\u2028\\u2028.desktop\",\"size\":3}"));
        QCOMPARE(d.name(), QStringLiteral("photo.jpg__.desktop"));
        const Attachment e =
            Attachment::fromJson(obj(QStringLiteral("{\"id\":\"a\",\"name\":\"invoice.pdf%1.exe\",\"size\":3}")
                                         .arg(QStringLiteral("\u3164").repeated(24))));
        // The 24 fillers become 24 underscores, one for one. They are neither removed nor merged,
        // so the name shows that something stood there.
        QCOMPARE(e.name(), QStringLiteral("invoice.pdf") + QString(24, u'_') + QStringLiteral(".exe"));
    }

    void attachmentSizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0LL << "0 B";
        QTest::newRow("1023") << 1023LL << "1023 B";
        QTest::newRow("1024") << 1024LL << "1 KB";
        // Kilobytes are rounded up: 1025 bytes are just over 1 KB and show as 2 KB.
        QTest::newRow("1025") << 1025LL << "2 KB";
        // One byte short of a megabyte is still in the KB range and rounds up to 1024 KB. The unit
        // is chosen from the byte count, not from the rounded number.
        QTest::newRow("1048575") << 1048575LL << "1024 KB";
        QTest::newRow("1048576") << 1048576LL << "1.0 MB";
        // From 1048576 bytes on there is one decimal: 2621440 / 1048576 = 2.5.
        QTest::newRow("2.5 MB") << 2621440LL << "2.5 MB";
        QTest::newRow("100 MB") << 104857600LL << "100.0 MB";
    }
    void attachmentSizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(attachmentSize(bytes), text);
    }

    void downloadName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("withExtension");
        QTest::addColumn<QString>("result");
        QTest::newRow("pdf") << "report"
                             << "application/pdf" << true << "report.pdf";
        // The part from the semicolon on is cut off before the type is looked up.
        QTest::newRow("jpeg with parameters") << "photo"
                                              << "image/jpeg;q=1" << true << "photo.jpg";
        // The type is not lowercased here, so it matches no known type and gets the general
        // extension .bin.
        QTest::newRow("capitals compared exactly") << "photo"
                                                   << "IMAGE/JPEG" << true << "photo.bin";
        // A leading dot marks a hidden file and not an extension, so one is still added.
        QTest::newRow("hidden-file name") << ".profile"
                                          << "application/octet-stream" << true << ".profile.bin";
        // Nothing follows the dot, so the name has no extension yet. The new one is added with its
        // own dot, which gives two in a row.
        QTest::newRow("ends in a dot") << "notes."
                                       << "text/plain" << true << "notes..txt";
        QTest::newRow("dot inside kept") << "a.b"
                                         << "image/png" << true << "a.b";
        QTest::newRow("without extension unchanged") << "report"
                                                     << "application/pdf" << false << "report";
    }
    void downloadName()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(bool, withExtension);
        QFETCH(QString, result);
        const Attachment a({.id = QStringLiteral("a"), .name = name, .contentType = type, .size = 1});
        QCOMPARE(attachmentDownloadName(a, withExtension), result);
    }

    void voiceAudio_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("voice");
        // Here blanks, capitals and parameters are all removed before comparing, unlike the lookup
        // for download names, which is exact about capitals.
        QTest::newRow("capitals, blanks, parameters") << " audio/WAV ; codecs=1" << true;
        QTest::newRow("x-wav") << "audio/x-wav" << true;
        QTest::newRow("vnd.wave") << "audio/vnd.wave" << true;
        QTest::newRow("mpeg") << "audio/mpeg" << false;
    }
    void voiceAudio()
    {
        QFETCH(QString, type);
        QFETCH(bool, voice);
        QCOMPARE(
            Attachment({.id = QStringLiteral("a"), .name = QStringLiteral("n"), .contentType = type}).isVoiceAudio(),
            voice);
    }

    void draftExpiry()
    {
        FakeTime time;
        // The time is read once, so that the ages below are exact to the microsecond relative to
        // the same clock the function is given.
        const qint64 now = time.nowUs();
        auto made = [](const char *name, std::optional<qint64> us) {
            Attachment::Data d{.id = QString::fromLatin1(name), .name = QString::fromLatin1(name), .size = 1};
            if (us)
                d.createdAt = Timestamp::fromUs(*us);
            return Attachment(d);
        };
        QCOMPARE(expiredDraftAttachmentError({}, time), std::nullopt);
        // None of these has expired: the first is one microsecond short of the limit, the second
        // has no creation time to measure from, and the third lies in the future.
        QCOMPARE(expiredDraftAttachmentError({made("young", now - kDraftAttachmentMaxAgeUs + 1),
                                              made("none", std::nullopt), made("future", now + 5)},
                                             time),
                 std::nullopt);
        // An age of exactly the limit counts as expired. The message names the first expired
        // attachment in list order, not the oldest: "second" is twice as old but comes later.
        QCOMPARE(expiredDraftAttachmentError({made("young", now - kDraftAttachmentMaxAgeUs + 1),
                                              made("first", now - kDraftAttachmentMaxAgeUs),
                                              made("second", now - kDraftAttachmentMaxAgeUs * 2)},
                                             time),
                 QStringLiteral("first has expired. Remove it and attach the file again before sending."));
        // Subtracting the smallest 64-bit value from a current time of zero or more does not fit
        // in 64 bits, and signed overflow is undefined in C++. The age check has to cope with that
        // and still report the attachment as expired.
        QVERIFY(expiredDraftAttachmentError({made("ancient", std::numeric_limits<qint64>::min())}, time));
    }

    // ---- Meeting ----

    void meetingParse_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // "none", "FAIL" or fields of toJson
        // Two kinds of bad input are kept apart in this table. Without a usable id, channel id or
        // start there is no meeting and tryParse returns none; a wrong type in a further field
        // such as the title throws.
        QTest::newRow("not a map") << R"([1])"
                                   << "none";
        QTest::newRow("no id") << R"({"channel_id":"c","starts_at":"2025-03-04T09:00:00Z"})"
                               << "none";
        QTest::newRow("empty id") << R"({"id":"","channel_id":"c","starts_at":"2025-03-04T09:00:00Z"})"
                                  << "none";
        QTest::newRow("channel_id number") << R"({"id":"m","channel_id":1,"starts_at":"2025-03-04T09:00:00Z"})"
                                           << "none";
        QTest::newRow("start unparsable") << R"({"id":"m","channel_id":"c","starts_at":"soon"})"
                                          << "none";
        QTest::newRow("start number") << R"({"id":"m","channel_id":"c","starts_at":5})"
                                      << "none";
        // An empty channel id passes although an empty meeting id does not; for the channel it is
        // enough that the value is text.
        QTest::newRow("empty channel id accepted") << meeting("").replace(R"("c1")", R"("")") << R"({"channel_id":""})";
        QTest::newRow("title number fails") << meeting(R"(,"title":5)") << kFail;
        QTest::newRow("notes bool fails") << meeting(R"(,"notes":true)") << kFail;
        QTest::newRow("message_id number fails") << meeting(R"(,"message_id":1)") << kFail;
        QTest::newRow("channel_name object fails") << meeting(R"(,"channel_name":{})") << kFail;
        QTest::newRow("duration text fails") << meeting(R"(,"duration_minutes":"30")") << kFail;
        // With no duration the end equals the start. With neither updated_at nor created_at the
        // version time falls back to the start as well.
        QTest::newRow("defaults")
            << meeting("")
            << R"({"channel_name":"","title":"","notes":"","message_id":"","is_dm":false,"duration_minutes":0,"ends_at":"2025-03-04T09:00:00.000Z","updated_at":"2025-03-04T09:00:00.000Z","created_by":null,"canceled_at":null})";
        QTest::newRow("duration 45 sets end")
            << meeting(R"(,"duration_minutes":45)") << R"({"ends_at":"2025-03-04T09:45:00.000Z"})";
        // The fraction is cut before the end is worked out, so the meeting ends at 09:30:00 and
        // not 54 seconds later.
        QTest::newRow("duration 30.9 is 30") << meeting(R"(,"duration_minutes":30.9)")
                                             << R"({"duration_minutes":30,"ends_at":"2025-03-04T09:30:00.000Z"})";
        QTest::newRow("ends_at wins") << meeting(R"(,"duration_minutes":45,"ends_at":"2025-03-04T10:00:00Z")")
                                      << R"({"ends_at":"2025-03-04T10:00:00.000Z"})";
        // A wrongly typed ends_at does not throw, unlike a wrongly typed title. The end is then
        // worked out from the duration: 09:00 plus 5 minutes.
        QTest::newRow("bad ends_at falls back")
            << meeting(R"(,"duration_minutes":5,"ends_at":7)") << R"({"ends_at":"2025-03-04T09:05:00.000Z"})";
        QTest::newRow("is_dm text is false") << meeting(R"(,"is_dm":"true")") << R"({"is_dm":false})";
        QTest::newRow("start past 9999 once its offset applies")
            << meeting("").replace("2025-03-04T09:00:00Z", "9999-12-31T23:59:59-00:01") << "none";
        // 00:30 at +01:00 is 23:30 UTC on the day before, which lies before year 1. The lower
        // limit is checked after the offset too.
        QTest::newRow("start before year 1 once its offset applies")
            << meeting("").replace("2025-03-04T09:00:00Z", "0001-01-01T00:30:00+01:00") << "none";
        QTest::newRow("end through an offset into 9999")
            << meeting(R"(,"ends_at":"10000-01-01T00:59:59+01:00")") << R"({"ends_at":"9999-12-31T23:59:59.000Z"})";
        // 1e19 is above the 64-bit maximum of about 9.2e18, so the duration becomes 0 and the end
        // falls on the start.
        QTest::newRow("duration no integer holds is 0")
            << meeting(R"(,"duration_minutes":1e19)")
            << R"({"duration_minutes":0,"ends_at":"2025-03-04T09:00:00.000Z"})";
        // The start has no offset and is read in the Berlin zone set by initTestCase: 10:00 local
        // is 09:00 UTC. The cancel time brings its own offset and does not depend on the zone.
        QTest::newRow("compact and local times")
            << R"({"id":"m","channel_id":"c","starts_at":"20250304T100000","canceled_at":"2025-03-04 09:00+0100"})"
            << R"({"starts_at":"2025-03-04T09:00:00.000Z","canceled_at":"2025-03-04T08:00:00.000Z"})";
        // An id that is not text makes the creator unknown. With a text id the object is parsed as
        // a user, so the missing username three rows on throws.
        QTest::newRow("created_by without text id is none")
            << meeting(R"(,"created_by":{"id":5,"username":"a"})") << R"({"created_by":null})";
        QTest::newRow("created_by text is none") << meeting(R"(,"created_by":"ann")") << R"({"created_by":null})";
        QTest::newRow("created_by without username fails") << meeting(R"(,"created_by":{"id":"u"})") << kFail;
        QTest::newRow("version from updated_at")
            << meeting(R"(,"updated_at":"2025-03-01T00:00:00Z","created_at":"2025-02-01T00:00:00Z")")
            << R"({"updated_at":"2025-03-01T00:00:00.000Z"})";
        // The version time is taken from updated_at, then created_at, then the start. A text that
        // is no date counts as missing, so "x" moves on to the next one.
        QTest::newRow("version from created_at") << meeting(R"(,"updated_at":"x","created_at":"2025-02-01T00:00:00Z")")
                                                 << R"({"updated_at":"2025-02-01T00:00:00.000Z"})";
    }
    void meetingParse()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // json::parse is used instead of obj() because one of the inputs is a list, and tryParse
        // itself has to deal with values that are not objects.
        const json::Value v = json::parse(input);
        if (expected == QLatin1String(kFail)) {
            QVERIFY_THROWS_EXCEPTION(json::ParseError, Meeting::tryParse(v));
            return;
        }
        const MeetingPtr m = Meeting::tryParse(v);
        if (expected == QLatin1String("none")) {
            QVERIFY(!m);
            return;
        }
        // The pointer is checked first, as the lines below dereference it.
        QVERIFY(m);
        const json::Object out = m->toJson();
        for (const auto &kv : obj(expected))
            QCOMPARE(json::toQString(out.at(kv.key())), json::toQString(kv.value()));
        // What toJson writes reads back to the same record.
        QCOMPARE(json::toQString(Meeting::tryParse(json::Value(out))->toJson()), json::toQString(out));
    }

    void meetingStatus_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("status");
        const QString m30 = R"(,"duration_minutes":30)";
        QTest::newRow("long before") << m30 << "2025-03-04T08:49:59.999999Z" << int(MeetingStatus::upcoming);
        // The limit is inclusive: 600 seconds before 09:00 is 08:50:00, and the row above shows
        // that one microsecond earlier is still upcoming.
        QTest::newRow("exactly 600 s before") << m30 << "2025-03-04T08:50:00Z" << int(MeetingStatus::startingSoon);
        QTest::newRow("at start") << m30 << "2025-03-04T09:00:00Z" << int(MeetingStatus::live);
        QTest::newRow("just before end") << m30 << "2025-03-04T09:29:59.999999Z" << int(MeetingStatus::live);
        // A meeting is live from its start up to, but not including, its end. At 09:30:00 exactly
        // it has ended.
        QTest::newRow("at end") << m30 << "2025-03-04T09:30:00Z" << int(MeetingStatus::ended);
        // With start and end at the same instant no moment lies between them, so the status goes
        // straight from starting soon to ended.
        QTest::newRow("zero length never live") << ""
                                                << "2025-03-04T09:00:00Z" << int(MeetingStatus::ended);
        QTest::newRow("zero length starting soon") << ""
                                                   << "2025-03-04T08:59:59Z" << int(MeetingStatus::startingSoon);
        // Canceled takes precedence over the clock, both before the start and, in the next row,
        // after the end.
        QTest::newRow("canceled before start") << m30 + R"(,"canceled_at":"2025-03-01T00:00:00Z")"
                                               << "2025-03-01T00:00:00Z" << int(MeetingStatus::canceled);
        QTest::newRow("canceled after end") << m30 + R"(,"canceled_at":"2025-03-01T00:00:00Z")"
                                            << "2025-03-05T00:00:00Z" << int(MeetingStatus::canceled);
    }
    void meetingStatus()
    {
        QFETCH(QString, extra);
        QFETCH(QString, now);
        QFETCH(int, status);
        const MeetingPtr m = Meeting::tryParse(json::parse(meeting(extra)));
        const Timestamp t = *parseIso8601(now);
        QCOMPARE(int(m->statusAt(t)), status);
        // Joining is allowed from ten minutes before the start until the end. It is derived from
        // the expected status, so each row checks that statusAt and canJoinAt agree.
        const bool joinable = status == int(MeetingStatus::startingSoon) || status == int(MeetingStatus::live);
        QCOMPARE(m->canJoinAt(t), joinable);
    }

    void meetingRules()
    {
        const MeetingPtr m = Meeting::tryParse(json::parse(meeting("")));
        QCOMPARE(toString(MeetingStatus::startingSoon), QStringLiteral("MeetingStatus.startingSoon"));
        // minutes until the start, rounded up by whole seconds
        const qint64 start = at("2025-03-04T09:00:00Z");
        // The time left is first cut to whole seconds and then rounded up to minutes: 61 s gives 2
        // and 60 s gives 1. Half a second is cut to 0 s and gives 0, and after the start the
        // result stays 0 instead of going negative.
        QCOMPARE(m->minutesUntil(Timestamp::fromUs(start - 61'000'000)), 2);
        QCOMPARE(m->minutesUntil(Timestamp::fromUs(start - 60'000'000)), 1);
        QCOMPARE(m->minutesUntil(Timestamp::fromUs(start - 500'000)), 0);
        QCOMPARE(m->minutesUntil(Timestamp::fromUs(start + 1)), 0);
        // a duration from outside saturates instead of wrapping the end before the start
        const MeetingPtr huge = Meeting::tryParse(json::parse(meeting(R"(,"duration_minutes":9000000000000000000)")));
        // 9e18 minutes still fit a 64-bit integer, so the value is kept, unlike 1e19 in the table
        // above. Converted to microseconds it no longer fits, and the end stops at the largest
        // value.
        QCOMPARE(huge->end().us, std::numeric_limits<qint64>::max());
        QVERIFY(huge->statusAt(Timestamp::fromUs(start + 1)) == MeetingStatus::live);
        // place
        QCOMPARE(m->place(), QStringLiteral("#"));
        QCOMPARE(Meeting::tryParse(json::parse(meeting(R"(,"is_dm":true)")))->place(),
                 QStringLiteral("Direct message"));
        // The channel name takes precedence for a direct message as well; the fixed text is for
        // the case without one.
        QCOMPARE(Meeting::tryParse(json::parse(meeting(R"(,"is_dm":true,"channel_name":"Ann")")))->place(),
                 QStringLiteral("Ann"));
        // newer copies: version time first, then canceled over not canceled
        const MeetingPtr plain = Meeting::tryParse(json::parse(meeting("")));
        // Without updated_at or created_at both copies take their version time from the same
        // start, so being canceled is what decides between them. The cancel time itself plays no
        // part.
        const MeetingPtr canceled = Meeting::tryParse(json::parse(meeting(R"(,"canceled_at":"2025-03-04T08:00:00Z")")));
        const MeetingPtr later =
            Meeting::tryParse(json::parse(meeting(R"(,"updated_at":"2025-03-04T09:00:00.000001Z")")));
        QVERIFY(canceled->newerThan(*plain));
        QVERIFY(!plain->newerThan(*canceled));
        // Two equal copies are not newer than each other, so comparing a copy with itself never
        // asks for a replacement.
        QVERIFY(!plain->newerThan(*m));
        // One microsecond of version time outweighs the cancellation, so a later copy can bring a
        // canceled meeting back.
        QVERIFY(later->newerThan(*canceled));
        QVERIFY(!canceled->newerThan(*later));
    }

    void meetingCanManage_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("user"); // "" for no user
        QTest::addColumn<QString>("ownerId");
        QTest::addColumn<bool>("can");
        const QString creator = R"(,"created_by":{"id":"u1","username":"ann"})";
        QTest::newRow("no user") << creator << ""
                                 << "" << false;
        // Being a guest outweighs being the creator, and in the next row being an agent outweighs
        // the admin role. These checks have to come before the ones that grant access.
        QTest::newRow("guest creator") << creator << R"({"id":"u1","username":"ann","kind":"guest"})"
                                       << "" << false;
        QTest::newRow("agent admin") << creator << R"({"id":"u2","username":"b","kind":"agent","role":"admin"})"
                                     << "" << false;
        QTest::newRow("admin") << creator << R"({"id":"u2","username":"b","role":"admin"})"
                               << "" << true;
        QTest::newRow("creator") << creator << R"({"id":"u1","username":"ann"})"
                                 << "" << true;
        // The user is neither admin nor creator here; the match with the given owner id is enough.
        QTest::newRow("channel owner") << creator << R"({"id":"u2","username":"b"})"
                                       << "u2" << true;
        QTest::newRow("other member") << creator << R"({"id":"u2","username":"b"})"
                                      << "u3" << false;
        // The numeric id leaves the meeting without a creator. In a direct message a member may
        // then manage it, so that it does not stay unmanageable; in a channel, as the next row
        // shows, an ordinary member may not.
        QTest::newRow("no creator, dm member") << R"(,"is_dm":true,"created_by":{"id":7})"
                                               << R"({"id":"u2","username":"b"})"
                                               << "" << true;
        QTest::newRow("no creator, channel member") << R"(,"created_by":{"id":7})"
                                                    << R"({"id":"u2","username":"b"})"
                                                    << "" << false;
    }
    void meetingCanManage()
    {
        QFETCH(QString, extra);
        QFETCH(QString, user);
        QFETCH(QString, ownerId);
        QFETCH(bool, can);
        const MeetingPtr m = Meeting::tryParse(json::parse(meeting(extra)));
        // An empty column stands for "nobody signed in", since an empty text could not be parsed
        // as a user anyway.
        const std::optional<User> u = user.isEmpty() ? std::nullopt : std::optional<User>(User::fromJson(obj(user)));
        QCOMPARE(m->canManage(u, ownerId), can);
    }
};

} // namespace RUVO_TEST_FILE

// The class with Q_OBJECT is defined in a source file rather than a header, so its generated moc
// code has to be included here, after the class definition. Without it the test would not link.
RUVO_TEST_GUILESS_MAIN(TestApiModels)
#include "tst_api_models.moc"

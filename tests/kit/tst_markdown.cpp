/*
 * Checks the way a message body becomes spans, then blocks, then a laid out and painted text. The
 * parsing tests turn their results into short strings and compare them with expected ones; the
 * layout tests mostly compare two ways to the same result. A layout made in one go is the
 * reference, and one begun with a first slice and advanced until complete must match it in lines,
 * text, links and, where text wraps, in pixels. Bodies go in by two paths, as raw text and as
 * parsed blocks, and both are held to the same reference.
 */
#include "kit/ui/message_text_layout.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <memory>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Gives the short name used in the expected strings. The switch has no default, so a compiler that
// checks enums can point out a style added later; the question mark is for values outside the
// enum.
QString styleName(SpanStyle s)
{
    switch (s) {
    case SpanStyle::plain:
        return "P";
    case SpanStyle::bold:
        return "B";
    case SpanStyle::italic:
        return "I";
    case SpanStyle::strike:
        return "S";
    case SpanStyle::code:
        return "C";
    case SpanStyle::link:
        return "L";
    case SpanStyle::mention:
        return "M";
    case SpanStyle::ownMention:
        return "OWN";
    }
    return "?";
}

// P(text) B(text) L(text>address) ...
QString dump(const QList<InlineSpan> &spans)
{
    QStringList out;
    // A link prints its address too, fully encoded, because the address may differ from the shown
    // text: a www link gains a scheme. The spans are joined by one space, so spaces of the text
    // itself stand inside the brackets.
    for (const InlineSpan &s : spans)
        out << styleName(s.style) + "(" + s.text
                   + (s.style == SpanStyle::link ? ">" + s.url.toString(QUrl::FullyEncoded) : "") + ")";
    return out.join(' ');
}

// Code blocks print their raw text with its line breaks, inline lines print their spans. An empty
// inline line gives line[], which differs from no block at all.
QString dumpBlocks(const QList<MessageBlock> &blocks)
{
    QStringList out;
    for (const MessageBlock &b : blocks)
        out << (b.kind == MessageBlock::codeBlock ? "code[" + b.code + "]" : "line[" + dump(b.spans) + "]");
    return out.join(" / ");
}

} // namespace

// The class has no members, so the tests depend on one another through nothing but the text
// caches, which clearMessageTextCaches() empties where a test needs a fresh start.
class TestMarkdown : public QObject {
    Q_OBJECT
private slots:
    // An empty own name in a row stands for no own name; spans() turns it into nullopt. The
    // expected column is in the form that dump() writes.
    void spans_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("plain") << "hello world"
                               << ""
                               << "P(hello world)";
        QTest::newRow("bold between") << "a **b** c"
                                      << ""
                                      << "P(a ) B(b) P( c)";
        // The bold runs from the second star to the second last one, offsets 1 to 6, so one star
        // is left as text on each side.
        QTest::newRow("triple stars") << "***x***"
                                      << ""
                                      << "P(*) B(x) P(*)";
        QTest::newRow("empty bold is text") << "****"
                                            << ""
                                            << "P(****)";
        QTest::newRow("italic") << "an _idea_ here"
                                << ""
                                << "P(an ) I(idea) P( here)";
        QTest::newRow("italic then comma") << "_word_,"
                                           << ""
                                           << "I(word) P(,)";
        // An underscore with a letter or digit on its outer side opens or closes nothing. The next
        // rows hold the same rule for tildes, for letters outside ASCII and for digits.
        QTest::newRow("snake case") << "snake_case_name"
                                    << ""
                                    << "P(snake_case_name)";
        QTest::newRow("tilde in word") << "a~b~c"
                                       << ""
                                       << "P(a~b~c)";
        QTest::newRow("italic after letter of another script") << "é_x_"
                                                               << ""
                                                               << "P(é_x_)";
        QTest::newRow("italic before digit") << "_x_1"
                                             << ""
                                             << "P(_x_1)";
        // This letter takes two UTF-16 units. The check after the closing underscore must see the
        // letter they form together, as the first unit alone is not a letter.
        QTest::newRow("italic next to supplementary letter") << QString("_x_") + QString::fromUcs4(U"\U0001D400") << ""
                                                             << "P(_x_" + QString::fromUcs4(U"\U0001D400") + ")";
        // At offset 1 the text "_b _" looks like an italic but follows a letter. If the refusal
        // skipped the whole match, the underscore at 4 would be used up and "_c_" would be missed.
        QTest::newRow("rejected italic lets a later token start inside") << "a_b _c_"
                                                                         << ""
                                                                         << "P(a_b ) I(c)";
        QTest::newRow("strike") << "~old~ new"
                                << ""
                                << "S(old) P( new)";
        QTest::newRow("code keeps markers") << "`**x** _y_`"
                                            << ""
                                            << "C(**x** _y_)";
        // Spans do not nest: what stands inside bold is plain bold text, even a web address.
        QTest::newRow("bold hides a link") << "**see http://x**"
                                           << ""
                                           << "B(see http://x)";
        QTest::newRow("link") << "go to https://example.com/a now"
                              << ""
                              << "P(go to ) L(https://example.com/a>https://example.com/a) P( now)";
        QTest::newRow("www link") << "www.example.com"
                                  << ""
                                  << "L(www.example.com>https://www.example.com)";
        QTest::newRow("link with full stop") << "see http://x.org."
                                             << ""
                                             << "P(see ) L(http://x.org>http://x.org) P(.)";
        QTest::newRow("link in parentheses") << "(http://x.org/a)"
                                             << ""
                                             << "P(() L(http://x.org/a>http://x.org/a) P())";
        // The first closing bracket matches the one opened inside the address and belongs to it.
        // The second has no partner there and is left as text.
        QTest::newRow("balanced brackets stay") << "http://x.org/a_(c))"
                                                << ""
                                                << "L(http://x.org/a_(c)>http://x.org/a_(c)) P())";
        // The text is shown as typed; in the address the scheme is in lower case.
        QTest::newRow("mixed case scheme") << "HtTpS://x.org"
                                           << ""
                                           << "L(HtTpS://x.org>https://x.org)";
        QTest::newRow("glued scheme is text") << "xhttp://x.org"
                                              << ""
                                              << "P(xhttp://x.org)";
        QTest::newRow("slash-glued scheme is text") << "/http://x.org"
                                                    << ""
                                                    << "P(/http://x.org)";
        QTest::newRow("scheme after bracket") << "[http://x.org]"
                                              << ""
                                              << "P([) L(http://x.org>http://x.org) P(])";
        // Nothing but a full stop follows the slashes, so there is no host to open and the whole
        // stays text.
        QTest::newRow("unsafe link is plain") << "http://."
                                              << ""
                                              << "P(http://.)";
        // The no-break space ends the address like an ordinary space and is kept in the text after
        // it.
        QTest::newRow("link stops at no-break space")
            << QString("http://x.org\u00A0next") << "" << QString("L(http://x.org>http://x.org) P(\u00A0next)");
        QTest::newRow("shortcode") << ":smile:"
                                   << "" << QString("P(") + QString::fromUcs4(U"\U0001F604") + ")";
        QTest::newRow("shortcode capitals") << ":Smile:"
                                            << ""
                                            << "P(:Smile:)";
        QTest::newRow("unknown shortcode") << ":not_a_name:"
                                           << ""
                                           << "P(:not_a_name:)";
        // Unlike an italic, a shortcode may touch digits. The emoji is a plain span of its own and
        // is not joined with the plain text around it, which is why three P spans come out.
        QTest::newRow("shortcode between digits")
            << "3:100:5"
            << "" << QString("P(3) P(") + QString::fromUcs4(U"\U0001F4AF") + ") P(5)";
        QTest::newRow("plus one") << ":+1:"
                                  << "" << QString("P(") + QString::fromUcs4(U"\U0001F44D") + ")";
        // The emoji is two code points, the heart and the selector that asks for its colour form.
        // Both must come through.
        QTest::newRow("heart keeps its selector") << ":heart:"
                                                  << "" << QString("P(\u2764\uFE0F)");
        QTest::newRow("own mention") << "hi @alice!"
                                     << "alice"
                                     << "P(hi ) OWN(@alice) P(!)";
        // The full stop is taken as part of the name, so this is a mention of "alice." and not of
        // the user. The exclamation mark in the row before is not part of a name.
        QTest::newRow("mention with full stop") << "@alice."
                                                << "alice"
                                                << "M(@alice.)";
        QTest::newRow("longer mention") << "@alice_b"
                                        << "alice"
                                        << "M(@alice_b)";
        QTest::newRow("capital is not a mention") << "@Alice"
                                                  << "alice"
                                                  << "P(@Alice)";
        QTest::newRow("mention without own name") << "@alice"
                                                  << ""
                                                  << "M(@alice)";
        // A mention needs no space before it. The row after shows that with mailto: in front the
        // same kind of text is one link and its @ starts no mention.
        QTest::newRow("address without mailto") << "name@host"
                                                << ""
                                                << "P(name) M(@host)";
        QTest::newRow("mailto link") << "mailto:a@b.co"
                                     << ""
                                     << "L(mailto:a@b.co>mailto:a@b.co)";
        QTest::newRow("everything") << "**Build** _ok_ ~x~ `y` @bob :tada:"
                                    << "bob"
                                    << QString("B(Build) P( ) I(ok) P( ) S(x) P( ) C(y) P( ) OWN(@bob) P( ) P(")
                                           + QString::fromUcs4(U"\U0001F389") + ")";
    }
    void spans()
    {
        QFETCH(QString, line);
        QFETCH(QString, own);
        QFETCH(QString, expected);
        QCOMPARE(dump(inlineSpans(line, own.isEmpty() ? std::nullopt : std::optional<QString>(own))), expected);
    }

    void tokens()
    {
        // A rejected italic restarts the search one character later, not after the match.
        QCOMPARE(markdownTokens(u"a_b _c_"), (QList<TokenMatch>{{4, 7}}));
        // Start and end are offsets in the line, the end one past the last character: "**y**"
        // fills 2 to 6 and gives {2, 7}.
        QCOMPARE(markdownTokens(u"x **y** @z"), (QList<TokenMatch>{{2, 7}, {8, 10}}));
        QVERIFY(!isTokenMatch(u"1http://x", 1, 9));
        QVERIFY(isTokenMatch(u"(http://x", 1, 9));
        // The name is passed without its colons. An unknown one gives an empty string.
        QCOMPARE(shortcodeEmoji(u"cool"), QString::fromUcs4(U"\U0001F192"));
        QCOMPARE(shortcodeEmoji(u"nope"), QString());
    }

    // Lines where a link start is refused again and again (glued to the letter before it). The
    // scan must not restart one character later and run to the end of the line each time.
    void scanStaysLinear_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("repeat");
        // The units and counts make lines of 30,000 to 40,000 characters. Here 8,000 refused
        // starts that each ran to the end of the line would examine about 160 million characters,
        // against the 160,000 that the test allows.
        QTest::newRow("glued www") << "awww." << 8000;
        QTest::newRow("glued http") << "xhttp://" << 5000;
        QTest::newRow("glued https after a slash") << "/https://a" << 4000;
        QTest::newRow("glued mailto") << "1mailto:" << 5000;
        QTest::newRow("glued italics") << "a_b" << 10000;
        QTest::newRow("glued strike-through") << "a~b" << 10000;
        // A colon here can end one candidate and begin the next, so the scan is tempted to look at
        // the same letters twice.
        QTest::newRow("colon runs") << ":ab" << 10000;
    }
    void scanStaysLinear()
    {
        QFETCH(QString, unit);
        QFETCH(int, repeat);
        const QString line = unit.repeated(repeat);
        // Counts the characters the scan looks at. The limit is on this count and not on time, so
        // the result does not depend on the speed of the machine.
        qsizetype examined = 0;
        markdownTokens(line, &examined);
        QVERIFY2(examined <= 4 * line.size(),
                 qPrintable(QStringLiteral("%1 steps for %2 characters").arg(examined).arg(line.size())));
    }

    void longLines()
    {
        // Two million characters parse and lay out at once (a quadratic scan would take minutes).
        const QString line = QStringLiteral("awww.").repeated(400'000);
        const QList<InlineSpan> spans = inlineSpans(line, std::nullopt);
        // The refused starts must not cut the text: all of it comes back as one plain span.
        QCOMPARE(spans.size(), 1);
        QCOMPARE(spans.first().text.size(), line.size());
        const QString body = QStringLiteral("awww.").repeated(40'000);
        const MessageTextLayout l = MessageTextLayout::forBody(body, std::nullopt, MessageTextStyle::standard(), 400);
        // The body is 200,000 characters without a space, so these lines come from breaking inside
        // the word. The bound is low on purpose, to hold with fonts of different widths.
        QVERIFY(l.lineCount() > 10);
        QCOMPARE(l.linkCount(), 0);
    }

    void blocks_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // An empty body still gives one empty line, so it has the height of a line when laid out.
        QTest::newRow("empty body") << ""
                                    << "line[]";
        QTest::newRow("only a fence") << "```"
                                      << "code[]";
        QTest::newRow("adjacent fences") << "```\n```"
                                         << "code[]";
        // The word after the opening fence is dropped, and the text inside keeps its stars,
        // address and shortcode as typed.
        QTest::newRow("fenced block") << "a\n```js\nx **y**\nhttp://x.org :smile:\n```\nb"
                                      << "line[P(a)] / code[x **y**\nhttp://x.org :smile:] / line[P(b)]";
        // Without a closing fence the block runs to the end of the body.
        QTest::newRow("unclosed fence") << "a\n```\nb\nc"
                                        << "line[P(a)] / code[b\nc]";
        QTest::newRow("closing line text ignored") << "```\nx\n```tail\ny"
                                                   << "code[x] / line[P(y)]";
        QTest::newRow("indented fence is text") << "  ```\nx"
                                                << "line[P(  ```)] / line[P(x)]";
        // The fence counts only at the start of a line. Here the inline rule applies and takes the
        // innermost pair of backticks, which leaves two on either side as text.
        QTest::newRow("mid-line fence is text") << "a ```b```"
                                                << "line[P(a ``) C(b) P(``)]";
        // Lines are split at the line feed alone; the carriage return stays as the last character
        // of its line.
        QTest::newRow("carriage return stays") << "a\r\nb"
                                               << "line[P(a\r)] / line[P(b)]";
        QTest::newRow("empty lines kept") << "a\n\nb"
                                          << "line[P(a)] / line[] / line[P(b)]";
    }
    void blocks()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QCOMPARE(dumpBlocks(parseMessageBody(body, std::nullopt)), expected);
    }

    // ---- Layout ----

    void lineGeometry()
    {
        const MessageTextStyle st = MessageTextStyle::standard();
        // One line: 20 px. Each further inline line adds a 4 px gap.
        QCOMPARE(MessageTextLayout::forBody("", std::nullopt, st, 300).height(), 20.0);
        QCOMPARE(MessageTextLayout::forBody("a", std::nullopt, st, 300).height(), 20.0);
        // Two lines give 20 + 4 + 20 = 44. The empty line in the next body counts in full: 3 × 20
        // + 2 × 4 = 68.
        QCOMPARE(MessageTextLayout::forBody("a\nb", std::nullopt, st, 300).height(), 44.0);
        QCOMPARE(MessageTextLayout::forBody("a\n\nb", std::nullopt, st, 300).height(), 68.0);
        // A code block: 4 px margins, 12 px padding and a 1 px border on each side.
        QCOMPARE(MessageTextLayout::forBody("```", std::nullopt, st, 300).height(), 4 + 13 + 20 + 13 + 4.0);
        // A block without text is still one line high, 54 in all, and each line more adds 20
        // without a gap, so two lines make 74.
        QCOMPARE(MessageTextLayout::forBody("```\nx\ny", std::nullopt, st, 300).height(), 4 + 13 + 40 + 13 + 4.0);
        // No gap before a code block; one after it before the next inline line.
        QCOMPARE(MessageTextLayout::forBody("a\n```\nx\n```\nb", std::nullopt, st, 300).height(), 20 + 54 + 4 + 20.0);
    }

    void wrapsAtSpacesAndBreaksLongWords()
    {
        const MessageTextStyle st = MessageTextStyle::standard();
        const QString words = "the quick brown fox jumps over the lazy dog again and again";
        const MessageTextLayout wide = MessageTextLayout::forBody(words, std::nullopt, st, 2000);
        QCOMPARE(wide.lineCount(), 1);
        const MessageTextLayout narrow = MessageTextLayout::forBody(words, std::nullopt, st, 120);
        QVERIFY(narrow.lineCount() > 2);
        QVERIFY(narrow.naturalWidth() <= 120);
        // No 4 px gap between the rows of one wrapped line: that gap goes between lines of the
        // body.
        QCOMPARE(narrow.height(), narrow.lineCount() * 20.0);
        // A long link breaks between characters and stays one link over several lines.
        const QString link = "https://example.com/" + QString(60, 'a');
        // The link is 80 characters without a space, far wider than 150 px.
        const MessageTextLayout broken = MessageTextLayout::forBody("x " + link, std::nullopt, st, 150);
        QCOMPARE(broken.linkCount(), 1);
        // There is one rectangle for each row the link covers, and all of them belong to link 0.
        QVERIFY(broken.linkRects(0).size() >= 3);
        for (const QRectF &r : broken.linkRects(0))
            QVERIFY2(r.right() <= 150.5, qPrintable(QString::number(r.right())));
        QCOMPARE(broken.linkRects(0).first().top(), 20.0); // moved below "x" first
    }

    void simpleAndComplexTextAgree()
    {
        // Latin text is measured word by word; Hebrew takes the full text layout. Both wrap
        // within the width, keep 20 px lines and find their links.
        const MessageTextStyle st = MessageTextStyle::standard();
        // Both prefixes are followed by the same words, so a difference between the two ways of
        // measuring shows in the same checks.
        for (const QString &prefix : {QString("hello there"), QString::fromUtf8("שלום לכם")}) {
            const MessageTextLayout l = MessageTextLayout::forBody(
                prefix + " https://x.org/y and @me more words to wrap", QString("me"), st, 140);
            QVERIFY(l.lineCount() >= 2);
            QCOMPARE(l.height(), 20.0 * l.lineCount());
            QVERIFY(l.naturalWidth() <= 140.5);
            QCOMPARE(l.linkCount(), 1);
            QCOMPARE(l.linkUrl(0), QUrl("https://x.org/y"));
            const QRectF r = l.linkRects(0).first();
            QCOMPARE(l.linkAt(r.center()), 0);
            // A point 31 px to the right of the link, at y 1 in the first row, must not hit it.
            // The answer for no link is -1.
            QCOMPARE(l.linkAt(QPointF(1, 1) + QPointF(r.right() + 30, 0)), -1);
            // One chip, for the mention of the user's own name.
            QCOMPARE(l.chipRects().size(), 1);
        }
    }

    void bodyLayoutMatchesParsedBlocks()
    {
        // forBody lays out straight from the text; it must agree with parsing into blocks first.
        const MessageTextStyle st = MessageTextStyle::standard();
        const QStringList bodies{
            "", "```", "a\n```js\nx **y**\n```\nb", "hi @me, see https://x.org/a). :tada: **bold** _it_",
            QString::fromUtf8("שלום https://x.org @me\n\n`code` ~gone~"), "tail\n```\nunclosed\nfence",
            "mail mailto:team@example.com?subject=Hi and www.example.org/docs",
            QString::fromUtf8("\x01https://x.org/\x02b (see https://x.example/a_(b))"),
            // read in pieces, each with some of the text before it
            QStringLiteral("see https://ci.example.com/job/7 then ").repeated(200)};
        // The last body is 200 × 38 = 7,600 characters in a single line, long enough to be read in
        // more than one piece.
        for (const QString &body : bodies) {
            const MessageTextLayout direct = MessageTextLayout::forBody(body, QString("me"), st, 200);
            const MessageTextLayout parsed(parseMessageBody(body, QString("me")), st, 200);
            QCOMPARE(direct.height(), parsed.height());
            QCOMPARE(direct.lineCount(), parsed.lineCount());
            // Compared without a tolerance: both ways must measure the same words in the same
            // pieces.
            QCOMPARE(direct.naturalWidth(), parsed.naturalWidth());
            QCOMPARE(direct.linkCount(), parsed.linkCount());
            for (int i = 0; i < direct.linkCount(); ++i) {
                QCOMPARE(direct.linkUrl(i), parsed.linkUrl(i));
                QCOMPARE(direct.linkText(i), parsed.linkText(i));
                QCOMPARE(direct.linkRects(i), parsed.linkRects(i));
            }
            QCOMPARE(direct.chipRects(), parsed.chipRects());
            // The range from 0 to the text length takes in everything, so a character lost or
            // doubled at a border between pieces shows here.
            QCOMPARE(direct.textBetween(0, direct.textLength()), parsed.textBetween(0, parsed.textLength()));
        }
    }

    // A long text is laid out a slice at a time, cut inside its lines and words; the pieces must
    // add up to the layout of the whole.
    void slicedLayoutMatchesWhole_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("slice");
        // 72 characters with one of nearly each kind of markup. A slice of 37 ends inside such a
        // stretch, so the cuts fall in words and markup as well as between them.
        const QString prose =
            QStringLiteral("the build is green again, **ship** it `make` @me https://x.org/a :tada: ");
        const QString unbroken = QStringLiteral("unbroken").repeated(400);
        QTest::newRow("prose lines, small slices") << (prose.repeated(3) + "\n").repeated(20) << 37;
        QTest::newRow("one long line") << prose.repeated(60) << 200;
        QTest::newRow("one unbroken word") << unbroken << 300;
        QTest::newRow("unbroken word after text") << "some words first " + unbroken + " and after" << 333;
        QTest::newRow("code between lines") << prose.repeated(10) + "\n```\nmake all\n```\n" + prose.repeated(10) << 90;
        // The unit is 7 UTF-16 units long, as the emoji takes two. Counted in those units, the
        // 101st is the first half of an emoji, so a cut made there blindly would split it.
        QTest::newRow("emoji in a long line") << QString::fromUtf8("a 🎉 b ").repeated(300) << 101;
    }
    void slicedLayoutMatchesWhole()
    {
        QFETCH(QString, body);
        QFETCH(int, slice);
        const MessageTextStyle st = MessageTextStyle::standard();
        const QList<MessageBlock> blocks = parseMessageBody(body, QString("me"));
        const MessageTextLayout whole(blocks, st, 400);
        // Does the first slice at once. The checks that follow hold the state between: fewer lines
        // than the whole and some height still pending.
        MessageTextLayout sliced = MessageTextLayout::begin(blocks, st, 400, slice);
        QVERIFY(!sliced.isComplete());
        QVERIFY(sliced.lineCount() < whole.lineCount());
        QVERIFY(sliced.pendingHeight() > 0);
        int steps = 0;
        // advance() returns true once nothing is left. The step limit ends the test if the layout
        // stops making progress, as QVERIFY returns from the function.
        while (!sliced.advance(slice))
            QVERIFY(++steps < 10'000);
        // Guards the test itself: if the first calls finished everything, the comparisons below
        // would not cover joins between slices.
        QVERIFY(steps > 1);
        QCOMPARE(sliced.pendingHeight(), 0.0);
        QCOMPARE(sliced.height(), whole.height());
        QCOMPARE(sliced.lineCount(), whole.lineCount());
        // A word longer than a line, cut by a slice, is measured in two pieces (kerning aside):
        // its lines may end a character apart.
        QVERIFY(std::abs(sliced.naturalWidth() - whole.naturalWidth()) <= 2);
        QCOMPARE(sliced.textLength(), whole.textLength());
        QCOMPARE(sliced.textBetween(0, sliced.textLength()), whole.textBetween(0, whole.textLength()));
        const QList<QRectF> slicedRects = sliced.selectionRects(0, sliced.textLength());
        const QList<QRectF> wholeRects = whole.selectionRects(0, whole.textLength());
        QCOMPARE(slicedRects.size(), wholeRects.size());
        for (qsizetype i = 0; i < wholeRects.size(); ++i) {
            QCOMPARE(slicedRects[i].top(), wholeRects[i].top());
            QCOMPARE(slicedRects[i].left(), wholeRects[i].left());
            // Top and left edges must be exact. The right edge may be off by about a character, up
            // to 12 px, for the reason given above.
            QVERIFY2(std::abs(slicedRects[i].right() - wholeRects[i].right()) <= 12, qPrintable(QString::number(i)));
        }
        QCOMPARE(sliced.linkCount(), whole.linkCount());
        for (int i = 0; i < whole.linkCount(); ++i)
            QCOMPARE(sliced.linkRects(i), whole.linkRects(i));
        QCOMPARE(sliced.chipRects(), whole.chipRects());
    }

    // Layouts in progress side by side (rows of a conversation each laying out a long body) keep
    // apart what each has built; a copy shares its original's progress and outlives it. The word
    // cache starting anew while they are laid out leaves them showing the same words.
    void slicedLayoutsSideBySide()
    {
        const MessageTextStyle st = MessageTextStyle::standard();
        // One link and one own mention in each of the 40 repeats, which gives the counts checked
        // at the end.
        const QString a = QStringLiteral("see https://x.org/a and @me **now** ").repeated(40) + "\n\nend of a";
        const QString b = QStringLiteral("`b` other words here ").repeated(50) + "\n```\ncode b\n```\ntail of b";
        const MessageTextLayout wholeA = MessageTextLayout::forBody(a, QString("me"), st, 300);
        const MessageTextLayout wholeB = MessageTextLayout::forBody(b, QString("me"), st, 300);
        // Held by pointer so that the original can be destroyed while its copy is still in use.
        auto slicedA = std::make_unique<MessageTextLayout>(MessageTextLayout::beginBody(a, QString("me"), st, 300, 50));
        MessageTextLayout slicedB = MessageTextLayout::beginBody(b, QString("me"), st, 300, 50);
        // Copied right after the first slice and not advanced itself, so it can be complete later
        // only through the progress it shares.
        const MessageTextLayout copyA = *slicedA;
        // Goes on until both are done, so the one that finishes first is advanced further after
        // its end and must stay as it is.
        for (int steps = 0; !(slicedA->isComplete() && slicedB.isComplete()); ++steps) {
            QVERIFY(steps < 10'000);
            slicedA->advance(50);
            slicedB.advance(50);
            if (steps % 3 == 0)
                clearMessageTextCaches();
        }
        QVERIFY(copyA.isComplete());
        // From here the copy is alone; the checks below read it after its original is gone.
        slicedA.reset();
        using Pair = std::pair<const MessageTextLayout *, const MessageTextLayout *>;
        for (const auto &[sliced, whole] : {Pair{&copyA, &wholeA}, Pair{&slicedB, &wholeB}}) {
            QCOMPARE(sliced->height(), whole->height());
            QCOMPARE(sliced->lineCount(), whole->lineCount());
            QCOMPARE(sliced->textBetween(0, sliced->textLength()), whole->textBetween(0, whole->textLength()));
            QCOMPARE(sliced->linkCount(), whole->linkCount());
            for (int i = 0; i < whole->linkCount(); ++i) {
                QCOMPARE(sliced->linkUrl(i), whole->linkUrl(i));
                QCOMPARE(sliced->linkRects(i), whole->linkRects(i));
            }
            QCOMPARE(sliced->chipRects(), whole->chipRects());
            // Paints on white into an image one row higher than the whole pixels of the layout, so
            // a fraction of a pixel at the bottom is not cut. Equal images mean the same glyphs at
            // the same places.
            const auto painted = [](const MessageTextLayout &l) {
                QImage image(300, int(l.height()) + 1, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                QPainter p(&image);
                l.paint(p, QPointF(0, 0));
                return image;
            };
            QCOMPARE(painted(*sliced), painted(*whole));
        }
        // Fixed numbers, as the comparisons above would also pass if both layouts lost the same
        // links.
        QCOMPARE(copyA.linkCount(), 40);
        QCOMPARE(copyA.chipRects().size(), 40);
    }

    // A body's lines longer than a few thousand characters and its long code blocks are laid out
    // a piece at a time too, whatever text they hold (tabs and right-to-left text take the full
    // text layout), each piece going on where the last ended; the pieces add up to the whole.
    void longLinesAndCodeInPieces_data()
    {
        QTest::addColumn<QString>("body");
        // 3,000 lines of 20 to 23 characters, about 68,000 in all, with a tab in each. The word
        // after the closing fence shows whether the text behind the block is placed right.
        QString code = QStringLiteral("```\n");
        for (int i = 0; i < 3000; ++i)
            code += QStringLiteral("int x%1 = 1;\t// note\n").arg(i);
        code += QStringLiteral("```\nafter");
        QTest::newRow("a long code block") << code;
        // 34,000 characters without a space or line break: tabs are the only places between the
        // words.
        QTest::newRow("one line of words between tabs") << QStringLiteral("review\tthe\tbuild\t").repeated(2000);
        QTest::newRow("one right-to-left line") << QString::fromUtf8("שלום עולם, מה שלומך היום? ").repeated(1500);
        QTest::newRow("one line of prose with markup")
            << QStringLiteral("the build is **green** `make` https://x.org/a again ").repeated(800);
    }
    void longLinesAndCodeInPieces()
    {
        QFETCH(QString, body);
        const MessageTextStyle st = MessageTextStyle::standard();
        const MessageTextLayout whole = MessageTextLayout::forBody(body, std::nullopt, st, 400);
        MessageTextLayout sliced = MessageTextLayout::beginBody(body, std::nullopt, st, 400, 1000);
        int steps = 0;
        while (!sliced.advance(1000))
            QVERIFY(++steps < 100'000);
        // At 1,000 characters a step the shortest of these bodies should need well over five. The
        // low bound just makes sure that the work was split.
        QVERIFY2(steps > 5, qPrintable(QString::number(steps)));
        QCOMPARE(sliced.height(), whole.height());
        QCOMPARE(sliced.lineCount(), whole.lineCount());
        QCOMPARE(sliced.textLength(), whole.textLength());
        QCOMPARE(sliced.textBetween(0, sliced.textLength()), whole.textBetween(0, whole.textLength()));
    }

    // Laid out in slices (a body read a piece at a time, its long lines cut by slices, its code
    // lines too), a body shows the lines, text and links it shows laid out whole: markup just
    // before a piece's start takes nothing off the piece, a link keeps its whole address, a cut
    // code line gains no line break and a word cut by a slice wraps as the whole word does.
    void slicesShowWhatTheWholeShows_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("slice");
        // Reads a body from the test data folder. A missing file ends the whole run, since an
        // empty body would let the row pass without testing anything.
        const auto fixture = [](const QString &name) {
            QFile file(QFINDTESTDATA(QStringLiteral("long_lines/") + name));
            if (!file.open(QIODevice::ReadOnly))
                qFatal("missing %s", qPrintable(name));
            return QString::fromUtf8(file.readAll());
        };
        QTest::newRow("bold word near a piece's end") << fixture("bold_word_near_a_piece_end.txt") << 200.0 << 1000;
        QTest::newRow("markup, then a link near a piece's end")
            << fixture("markup_then_link_near_a_piece_end.txt") << 200.0 << 1000;
        QTest::newRow("one long code line") << fixture("one_long_code_line.txt") << 400.0 << 257;
        // A width of 0 means no wrapping, so the line stays in one row and a cut inside it is
        // checked without line breaks to hide behind.
        QTest::newRow("one long code line, unwrapped") << fixture("one_long_code_line.txt") << 0.0 << 257;
        QTest::newRow("words wider than a line at the end")
            << fixture("words_wider_than_a_line_at_the_end.txt") << 400.0 << 8000;
        const QString words = QStringLiteral("w ").repeated(490);
        // The filler is 980 characters, so the bold text begins at 982 and runs for 330, across
        // the end of a piece of 1,000.
        QTest::newRow("bold words across a piece's end")
            << words + "**" + QStringLiteral("bold words ").repeated(30) + "** tail" << 200.0 << 1000;
        // 18,045 characters without a space, in which the style changes every few characters. It
        // must wrap as one word although it is made of thousands of spans.
        QTest::newRow("an unbroken word with markup")
            << QStringLiteral("x").repeated(45) + QStringLiteral("`y`_z_").repeated(3000) << 300.0 << 700;
        // Text that takes the full text engine in only some of a line's pieces.
        QTest::newRow("a CJK word in one piece") << fixture("cjk_word_in_one_piece.txt") << 200.0 << 1000;
        QTest::newRow("replacement characters in one piece")
            << fixture("replacement_characters_in_one_piece.txt") << 200.0 << 1000;
        QTest::newRow("replacement characters in one piece, wider")
            << fixture("replacement_characters_in_one_piece.txt") << 400.0 << 1000;
        QTest::newRow("tabs across a piece's end") << fixture("tabs_across_a_piece_end.txt") << 200.0 << 1000;
        QTest::newRow("a DEL inside a word") << fixture("del_inside_a_word.txt") << 37.0 << 1000;
        // The unit is 52 characters, so the 1,000th character lies 12 into the 20th repeat, inside
        // its link. The link's address and its rectangles must come out whole.
        QTest::newRow("tabs, links and mentions across pieces")
            << QStringLiteral("a\tb https://x.example/a/long/path/to/wrap @me `c d` ").repeated(60) << 200.0 << 1000;
        QTest::newRow("tabs in a 17k line") << fixture("tabs_in_a_17k_line.txt") << 400.0 << 1000;
        QTest::newRow("tabs in a 17k line, unwrapped") << fixture("tabs_in_a_17k_line.txt") << 0.0 << 1000;
        // A code block ordered right to left, cut by a slice (also by a first slice of 8,000
        // characters, as the application's is).
        const QString rtlCode = fixture("right_to_left_code_cut_by_a_slice.txt");
        QTest::newRow("right-to-left code cut by a slice") << rtlCode << 200.0 << 245;
        // The prose takes 7,700 characters, so a slice of 8,000 ends about 300 characters after
        // the code starts.
        QTest::newRow("right-to-left code at the end of a first slice")
            << QStringLiteral("some prose words here ").repeated(350) + "\n" + rtlCode << 200.0 << 8000;
        // Code lines that order right to left by the lines around them: brackets, an embedding
        // and an isolate open across lines, numbers after Arabic, white space before a tab.
        QString lines = QString::fromUtf8("```\n");
        // U+202B opens an embedding that U+202C closes on the next line; U+2067 opens an isolate
        // that U+2069 closes two lines on. A slice of 100 can end between the two, and the order
        // of the later text still has to follow from the earlier lines.
        for (int i = 0; i < 8; ++i)
            lines +=
                QString::fromUtf8("שלום = format(\n  \"text\", %1\n) // הערה !!\n  \tcall(مرحبا 12,\n  34)\n"
                                  "open \u202Bعربي 5 (x\nx) text\u202C done\ncall(\u2067שלום, 3\nmore)\n\u2069 end\n")
                    .arg(i);
        QTest::newRow("right-to-left code lines ordered by the lines around them") << lines + "```" << 300.0 << 100;
        QTest::newRow("one script run past 4,096 characters")
            << fixture("one_script_line_past_4096.txt") << 200.0 << 1000;
        QTest::newRow("right-to-left words and numbers across pieces")
            << QString::fromUtf8("שלום עולם, מה 12 שלומך? مرحبا بالعالم 34 ").repeated(100) << 200.0 << 1000;
        QString cjk = QStringLiteral("word ").repeated(3600);
        // Inserted from the back, so an insertion does not move the places still to come. The
        // offsets are multiples of the 5 characters of the unit, so the new words stand between
        // others.
        for (const qsizetype at : {17000, 9000, 500})
            cjk.insert(at, QString::fromUtf8("漢字 "));
        QTest::newRow("a few CJK words in an 18k line") << cjk << 400.0 << 1000;
    }
    void slicesShowWhatTheWholeShows()
    {
        QFETCH(QString, body);
        QFETCH(double, width);
        QFETCH(int, slice);
        const MessageTextStyle st = MessageTextStyle::standard();
        const QList<MessageBlock> blocks = parseMessageBody(body, QString("me"));
        const MessageTextLayout whole(blocks, st, width);
        // An unwrapped layout has a width of 0, so the image takes the natural width where that is
        // larger.
        const auto painted = [width](const MessageTextLayout &l) {
            QImage image(int(std::max(width, l.naturalWidth())) + 1, int(l.height()) + 1,
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            l.paint(p, QPointF(0, 0));
            return image;
        };
        // Once from the raw body, read as the layout goes on, and once from blocks parsed
        // beforehand. Both are compared with the same whole layout.
        for (const bool read : {true, false}) {
            MessageTextLayout sliced = read ? MessageTextLayout::beginBody(body, QString("me"), st, width, slice)
                                            : MessageTextLayout::begin(blocks, st, width, slice);
            for (int steps = 0; !sliced.advance(slice);)
                QVERIFY(++steps < 10'000);
            QCOMPARE(sliced.lineCount(), whole.lineCount());
            QCOMPARE(sliced.height(), whole.height());
            QCOMPARE(sliced.textBetween(0, sliced.textLength()), whole.textBetween(0, whole.textLength()));
            QCOMPARE(sliced.linkCount(), whole.linkCount());
            for (int i = 0; i < whole.linkCount(); ++i) {
                QCOMPARE(sliced.linkText(i), whole.linkText(i));
                QCOMPARE(sliced.linkUrl(i), whole.linkUrl(i));
                QCOMPARE(sliced.linkRects(i), whole.linkRects(i));
            }
            if (width <= 0) { // a line cut by a slice is shaped in two parts
                QVERIFY(std::abs(sliced.naturalWidth() - whole.naturalWidth()) <= 2);
            } else {
                // Pixels are compared only for wrapped text. They also catch wrong colours,
                // underlines and glyph order, which the counts and texts above cannot show.
                QCOMPARE(painted(sliced), painted(whole));
                // and a selection covers and copies what it does whole
                QCOMPARE(sliced.selectionRects(0, sliced.textLength()), whole.selectionRects(0, whole.textLength()));
                // Steps of 97 px do not fit the 20 px rows, so the points fall at different
                // heights within a row: 10, 107, 204 and so on.
                for (double y = 10; y < whole.height(); y += 97) {
                    for (const double x : {5.0, width / 2}) {
                        // Taken from the whole layout and then used for both, so the ranges
                        // compared are the same. Near the start of the text at - 40 is below zero,
                        // and both must treat such a range alike.
                        const int at = whole.positionAt(QPointF(x, y));
                        QCOMPARE(sliced.positionAt(QPointF(x, y)), at);
                        QCOMPARE(sliced.textBetween(at - 40, at), whole.textBetween(at - 40, at));
                        QCOMPARE(sliced.selectionRects(at - 40, at), whole.selectionRects(at - 40, at));
                    }
                }
            }
        }
    }

    // Bodies of every kind of text the layout takes, laid out in slices of every size, show the
    // lines, text and links they show whole: simple text only, or with text that takes the full
    // text engine here and there, so that a long line's pieces differ in what they hold.
    void variedBodiesInSlicesShowWhatTheWholeShows()
    {
        const MessageTextStyle st = MessageTextStyle::standard();
        // Text for the simple path: words, markup whole and in single markers, links, mentions,
        // shortcodes, one word too long for a line, and characters made of several code points. A
        // lone marker may pair with one that a later part brings.
        const QStringList parts = {"w",
                                   "word",
                                   " ",
                                   "  ",
                                   "**b c**",
                                   "**",
                                   "_it_",
                                   "_",
                                   "~s~",
                                   "`c d`",
                                   "`",
                                   "https://x.example/a/b",
                                   "www.y.example",
                                   "@me",
                                   "@bob",
                                   ":smile:",
                                   ":x",
                                   QStringLiteral("x").repeated(90),
                                   QString::fromUtf8("é"),
                                   QString::fromUtf8("🎉"),
                                   "a_b",
                                   "mailto:a@b.c",
                                   QString::fromUtf8("👩‍💻"),
                                   QString::fromUtf8("👍🏽"),
                                   QString::fromUtf8("🇩🇪"),
                                   QString::fromUtf8("e\u0301a\u0308\u0323")};
        // Text that takes the full engine: other scripts, tabs, control and replacement characters
        // and an override of the writing direction.
        const QStringList others = {QString::fromUtf8("漢字"),
                                    QString::fromUtf8("日本語のテキスト"),
                                    QString::fromUtf8("שלום"),
                                    QString::fromUtf8("עולם 12"),
                                    QString::fromUtf8("مرحبا"),
                                    QString::fromUtf8("بالعالم"),
                                    "\t",
                                    "a\tb",
                                    QString(QChar(0x7F)),
                                    QString(QChar(0xFFFD)),
                                    QString(QChar(1)),
                                    QString(QChar(0)) + "x",
                                    QString::fromUtf8("\u202Eabc\u202C")};
        // A fixed start value, so a failing round comes back on the next run. A new entry in the
        // lists or one more draw changes the bodies of the rounds after it.
        quint32 seed = 3;
        const auto random = [&](qsizetype n) {
            // A linear congruential step. The lowest bits of such a generator repeat after a short
            // while, so they are shifted out before the remainder is taken. The result runs from 0
            // to n - 1.
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 8) % quint32(n));
        };
        for (int round = 0; round < 300; ++round) {
            QString body;
            const int chars = 300 + random(5000);
            // Rounds go in turn: 0 has simple text only, 1 has about one other part in 400, 2
            // about one in 40.
            const int othersIn = QList<int>{0, 400, 40}[round % 3]; // one part in so many, or none
            while (body.size() < chars) {
                // The test for zero comes first, as random(0) would divide by zero.
                const bool other = othersIn > 0 && random(othersIn) == 0;
                // A space follows about one part in three, so several parts often run together and
                // markers touch letters and links.
                body +=
                    (other ? others[random(others.size())] : parts[random(parts.size())]) + (random(3) == 0 ? " " : "");
            }
            if (random(4) == 0) {
                // The line break must not fall inside a surrogate pair. If the middle is the
                // second half of one, it goes in just after it.
                const qsizetype half = body.size() / 2 + (body[body.size() / 2].isLowSurrogate() ? 1 : 0);
                body.insert(half, u'\n');
            }
            if (random(5) == 0)
                body = "```\n" + body + "\n```\ntail";
            // The last width, 0, stands for no wrapping.
            const double width = QList<double>{150, 200, 300, 400, 0}[random(5)];
            const int slice = QList<int>{37, 100, 257, 1000, 3000}[random(5)];
            const QList<MessageBlock> blocks = parseMessageBody(body, QString("me"));
            const MessageTextLayout whole(blocks, st, width);
            for (const bool read : {true, false}) {
                MessageTextLayout sliced = read ? MessageTextLayout::beginBody(body, QString("me"), st, width, slice)
                                                : MessageTextLayout::begin(blocks, st, width, slice);
                for (int steps = 0; !sliced.advance(slice);)
                    QVERIFY(++steps < 10'000);
                // The rounds are not data rows, so a failure has to name its round, width and
                // slice to be found again. That is why QVERIFY2 is used below and not QCOMPARE.
                const QByteArray where =
                    QStringLiteral("round %1, %2 px, slices of %3").arg(round).arg(width).arg(slice).toUtf8();
                QVERIFY2(sliced.lineCount() == whole.lineCount(), where.constData());
                QVERIFY2(sliced.textBetween(0, sliced.textLength()) == whole.textBetween(0, whole.textLength()),
                         where.constData());
                QVERIFY2(sliced.linkCount() == whole.linkCount(), where.constData());
                for (int i = 0; i < whole.linkCount(); ++i)
                    QVERIFY2(sliced.linkText(i) == whole.linkText(i) && sliced.linkUrl(i) == whole.linkUrl(i),
                             where.constData());
            }
        }
    }

    // Control characters carry no glyph; they must not make the first layout of a text measure
    // differently from later ones (font fallback settles only after the first shaping).
    void controlCharactersAreDropped_data()
    {
        // The second column is the same text without its control characters; both must measure the
        // same.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        const QString smile = QString::fromUcs4(U"\U0001F604");
        QTest::newRow("NUL beside an emoji") << QString("a") + QChar(0) + smile + " b"
                                             << "a" + smile + " b";
        QTest::newRow("NUL after an emoji") << smile + QChar(0) + "x" << smile + "x";
        QTest::newRow("bell and escape") << QString("x\u0007y\u001Bz") << "xyz";
        QTest::newRow("in a code block") << QString("```\nx") + QChar(0) + smile + "\n```"
                                         << "```\nx" + smile + "\n```";
        // The character is dropped inside the address, so the text goes on as one link ending in
        // "ab".
        QTest::newRow("in a link") << QString("see https://x.org/a") + QChar(1) + "b"
                                   << "see https://x.org/ab";
    }
    void controlCharactersAreDropped()
    {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        const MessageTextStyle st = MessageTextStyle::standard();
        for (double width : {1000.0, 0.0}) {
            // Emptied for each width, so the first layout has to measure everything and the second
            // can use what the first left behind. The order of the layouts below matters for that
            // reason.
            clearMessageTextCaches();
            const MessageTextLayout first = MessageTextLayout::forBody(body, std::nullopt, st, width);
            const MessageTextLayout second = MessageTextLayout::forBody(body, std::nullopt, st, width);
            const MessageTextLayout clean = MessageTextLayout::forBody(shown, std::nullopt, st, width);
            // The path through parsed blocks must drop the same characters as the direct one.
            const MessageTextLayout parsed(parseMessageBody(body, std::nullopt), st, width);
            QCOMPARE(first.naturalWidth(), second.naturalWidth());
            QCOMPARE(first.naturalWidth(), clean.naturalWidth());
            QCOMPARE(parsed.naturalWidth(), clean.naturalWidth());
            QCOMPARE(first.height(), clean.height());
        }
    }

    void chipHasSidePadding()
    {
        const MessageTextStyle st = MessageTextStyle::standard();
        const MessageTextLayout own = MessageTextLayout::forBody("@alice", QString("alice"), st, 300);
        const MessageTextLayout other = MessageTextLayout::forBody("@alice", QString("bob"), st, 300);
        QCOMPARE(own.chipRects().size(), 1);
        QCOMPARE(other.chipRects().size(), 0);
        // The same text at the same width, once as the user's own mention and once as another's.
        // The chip's padding is the whole difference, 4 px for both sides together.
        QVERIFY(std::abs(own.naturalWidth() - other.naturalWidth() - 4) < 0.01);
    }

    void paintsLinksInAccentWithAnUnderline()
    {
        MessageTextStyle st = MessageTextStyle::standard();
        // Pure red for the link text and pure blue for the faint ink, so the pixels of the letters
        // and of the underline can be counted apart.
        st.accent = QColor(255, 0, 0);
        st.inkFaint = QColor(0, 0, 255);
        const MessageTextLayout l = MessageTextLayout::forBody("https://example.com", std::nullopt, st, 400);
        QImage img(400, 24, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        {
            // The painter lives in its own block and ends before the pixels are read.
            QPainter p(&img);
            l.paint(p, {});
        }
        int red = 0, blue = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                // Adds 1 for a pixel that is nearly full red. A soft edge mixed half with white,
                // about (255, 128, 128), does not count.
                red += qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
                blue += qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80;
            }
        QVERIFY(red > 50);
        QVERIFY(blue > 40); // the underline runs under the whole link
    }

    // Painted whole (no clip given), every kind of text shows: words, code blocks and text that
    // takes the full text layout.
    void paintsEveryKindOfTextWhole_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("words") << "plain words";
        QTest::newRow("code block") << "```\nmake test\n```";
        QTest::newRow("right to left") << QString::fromUtf8("שלום עולם");
    }
    void paintsEveryKindOfTextWhole()
    {
        QFETCH(QString, body);
        MessageTextStyle st = MessageTextStyle::standard();
        // Both colours are set to red, so the glyphs are counted whichever of the two a kind of
        // text is painted in.
        st.ink = st.text = QColor(255, 0, 0);
        const MessageTextLayout l = MessageTextLayout::forBody(body, std::nullopt, st, 400);
        QImage img(400, int(l.height()) + 1, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            l.paint(p, {});
        }
        int red = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                red += qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
            }
        // A few full red pixels are enough to show that text was painted at all. The message gives
        // the count found.
        QVERIFY2(red > 30, qPrintable(QString::number(red)));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestMarkdown)
#include "tst_markdown.moc"

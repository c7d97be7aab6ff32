/*
 * Follows a link from a word in a text to the system's launcher. splitLinkToken cuts closing
 * punctuation off the word, and safeLinkUri either refuses the rest or returns a normalised
 * address. linkSpans turns the outcome into link and plain pieces, linkCopyText makes the text for
 * copying, and openLink passes the address to a launcher. Refused text stays on screen as plain
 * text. The name helpers visibleName and fileSystemSafeName are tested here too, because they must
 * agree with the link rules on which characters count as hidden.
 */
#include "base/file_names.h"
#include "base/visible_name.h"
#include "kit/text/link_spans.h"
#include "kit/ui/link_text.h"
#include "platform/url_launcher.h"
#include "support/run_sync.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Records what it is asked to open and then answers as told, or throws. The URL is stored before
// the failure, so opened counts attempts, not successes.
class FakeLauncher : public platform::UrlLauncher {
public:
    QList<QUrl> opened;
    bool answer = true;
    bool fail = false;
    QCoro::Task<bool> openExternal(QUrl url) override
    {
        // openLink has to have cleaned the address by now; what is stored here is what the system
        // would get.
        opened.append(url);
        if (fail)
            throw std::runtime_error("no handler");
        co_return answer;
    }
};

} // namespace

class TestLinkSpans : public QObject {
    Q_OBJECT
private slots:
    void split_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("trailing");
        QTest::newRow("nothing to split") << "http://x.org/a"
                                          << "http://x.org/a"
                                          << "";
        QTest::newRow("full stop") << "http://x.org."
                                   << "http://x.org"
                                   << ".";
        QTest::newRow("question marks") << "http://x.org!?"
                                        << "http://x.org"
                                        << "!?";
        // A closing bracket goes only when nothing in the link opens it.
        QTest::newRow("unbalanced paren") << "http://x.org)"
                                          << "http://x.org"
                                          << ")";
        // The token has two closing brackets for one opening, so the last is cut and the pair
        // around c stays.
        QTest::newRow("balanced paren stays") << "http://x.org/a_(c))"
                                              << "http://x.org/a_(c)"
                                              << ")";
        // Cutting works from the end and has to switch between kinds: the quote, the full stop,
        // then the unmatched bracket, stopping at the balanced (c).
        QTest::newRow("punctuation then paren") << "http://x.org/(c)).\""
                                                << "http://x.org/(c)"
                                                << ").\"";
        QTest::newRow("all eleven") << "http://x.org.,;:!?'\"*_~"
                                    << "http://x.org"
                                    << ".,;:!?'\"*_~";
        QTest::newRow("angle and square brackets") << "http://x.org/a]>"
                                                   << "http://x.org/a"
                                                   << "]>";
        // The link part can come out empty, so a caller must cope with that.
        QTest::newRow("only punctuation") << "..."
                                          << ""
                                          << "...";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void split()
    {
        QFETCH(QString, token);
        QFETCH(QString, link);
        QFETCH(QString, trailing);
        const SplitLink s = splitLinkToken(token);
        QCOMPARE(s.link, link);
        QCOMPARE(s.trailing, trailing);
        // Nothing may be lost or reordered, since both parts are shown next to each other in place
        // of the token.
        QCOMPARE(s.link + s.trailing, token);
    }

    // Text → the address it opens, fully encoded, or "" when it stays plain text.
    void safety_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::newRow("https") << "https://example.com/a?b=c#d"
                               << "https://example.com/a?b=c#d";
        // Scheme and host are lower-cased, while the path keeps its case because servers may tell
        // the two apart.
        QTest::newRow("http mixed case") << "HTTP://Example.COM/Path"
                                         << "http://example.com/Path";
        QTest::newRow("www gets https") << "www.example.com/x"
                                        << "https://www.example.com/x";
        QTest::newRow("WWW gets https") << "WWW.example.com"
                                        << "https://www.example.com";
        QTest::newRow("stray characters are encoded") << "https://example.com/a|b{c}"
                                                      << "https://example.com/a%7Cb%7Bc%7D";
        QTest::newRow("non-ASCII path encoded")
            << QString::fromUtf8("https://example.com/ü") << "https://example.com/%C3%BC";
        // Shows a host in its ASCII form, so a letter that resembles another one can be told from
        // it.
        QTest::newRow("non-ASCII host as punycode")
            << QString::fromUtf8("https://exämple.com/") << "https://xn--exmple-cua.com/";
        // In the path the escape stays readable as %E2%80%AE and cannot turn the text around; the
        // next row has the same escape in the host, where it is refused.
        QTest::newRow("percent-encoded override stays encoded") << "https://example.com/%E2%80%AEfdp.exe"
                                                                << "https://example.com/%E2%80%AEfdp.exe";
        QTest::newRow("percent-encoded override in host") << "https://%E2%80%AEexample.com/"
                                                          << "";
        QTest::newRow("broken escape") << "https://example.com/a%zz"
                                       << "";
        // é is a letter and U+FF11 is a digit to Unicode, but neither is a hexadecimal digit. A
        // check by character class alone would let both rows through.
        QTest::newRow("escape with a Latin-1 letter") << QString::fromUtf8("https://example.com/a%\u00e9\u00e9") << "";
        QTest::newRow("escape with a fullwidth digit") << QString::fromUtf8("https://example.com/a%\uff11\uff11") << "";
        QTest::newRow("only a scheme") << "http://"
                                       << "";
        QTest::newRow("scheme and dot") << "http://."
                                        << "";
        // Text before the @ can look like the host while the browser goes elsewhere, so any user
        // part is refused, with or without a password.
        QTest::newRow("user information") << "http://user:pw@example.com/"
                                          << "";
        QTest::newRow("user name only") << "https://alice@example.com"
                                        << "";
        QTest::newRow("host starts with dot") << "http://.example.com"
                                              << "";
        QTest::newRow("host ends with two dots") << "http://example.com.."
                                                 << "";
        QTest::newRow("caret in host") << "http://a^b.com"
                                       << "";
        QTest::newRow("bar in host") << "http://a|b.com"
                                     << "";
        QTest::newRow("other scheme") << "javascript:alert(1)"
                                      << "";
        QTest::newRow("file scheme") << "file:///etc/passwd"
                                     << "";
        QTest::newRow("ftp") << "ftp://example.com"
                             << "";
        QTest::newRow("no scheme") << "example.com"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
        // From here to the tab row the character is present as itself, not as an escape, and one
        // is enough to refuse the whole link.
        QTest::newRow("zero-width space") << QString("https://exa\u200Bmple.com") << "";
        QTest::newRow("soft hyphen") << QString("https://exam\u00ADple.com") << "";
        QTest::newRow("right-to-left override") << QString("https://example.com/\u202Eexe.txt") << "";
        QTest::newRow("left-to-right isolate") << QString("https://example.com/\u2066a") << "";
        QTest::newRow("Arabic letter mark") << QString("https://example.com/\u061C") << "";
        QTest::newRow("no-break space") << QString("https://example.com/\u00A0a") << "";
        QTest::newRow("byte order mark") << QString("https://example.com/\uFEFF") << "";
        QTest::newRow("interlinear annotation") << QString("https://example.com/\uFFF9") << "";
        QTest::newRow("C1 control") << QString("https://example.com/\u0085") << "";
        QTest::newRow("tab") << QString("https://example.com/\ta") << "";
        QTest::newRow("mailto") << "mailto:a@b.com"
                                << "mailto:a@b.com";
        // cc, bcc, to and the fragment are dropped, so a link cannot add recipients the reader did
        // not see.
        QTest::newRow("mailto keeps subject alone")
            << "mailto:a@b.com?cc=evil@x.com&bcc=x@y.z&subject=Hi%20there&to=z@z.z#frag"
            << "mailto:a@b.com?subject=Hi%20there";
        // The first of two equal names wins: s stays and "second" goes. %26 must stay encoded, or
        // x&y would split into two parameters.
        QTest::newRow("mailto subject and body in order, names lower-cased")
            << "mailto:a@b.com?Body=x%26y&SUBJECT=s&subject=second&body=again"
            << "mailto:a@b.com?body=x%26y&subject=s";
        // A name without "=" is kept as it is, with no "=" added.
        QTest::newRow("mailto bare parameter") << "mailto:a@b.com?subject"
                                               << "mailto:a@b.com?subject";
        // An address needs something on both sides of the @; these three rows lack the sign, the
        // name and the host.
        QTest::newRow("mailto without @") << "mailto:alice"
                                          << "";
        QTest::newRow("mailto starting with @") << "mailto:@b.com"
                                                << "";
        QTest::newRow("mailto ending with @") << "mailto:a@"
                                              << "";
    }
    void safety()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        const std::optional<QUrl> url = safeLinkUri(text);
        // A refusal becomes a null QString, which compares equal to the empty address in the
        // table.
        QCOMPARE(url ? linkDisplayText(*url) : QString(), address);
    }

    // One set of hidden characters: a name shows each as "_" and a link holding one stays text.
    void hiddenCharactersInNamesAndLinks_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<bool>("hidden");
        // Takes a char32_t because some of the characters lie above U+FFFF and become two UTF-16
        // units.
        const auto row = [](const char *name, char32_t c, bool hidden) {
            // Not fromUcs4: it drops a leading byte order mark.
            const QString text = QStringView(QChar::fromUcs4(c)).toString();
            QTest::newRow(name) << text << hidden;
        };
        row("C1 next line", 0x0085, true);
        row("C1 control sequence introducer", 0x009B, true);
        row("line separator", 0x2028, true);
        row("paragraph separator", 0x2029, true);
        row("soft hyphen", 0x00AD, true);
        row("combining grapheme joiner", 0x034F, true);
        row("Hangul choseong filler", 0x115F, true);
        row("Hangul jungseong filler", 0x1160, true);
        row("Hangul filler", 0x3164, true);
        row("halfwidth Hangul filler", 0xFFA0, true);
        row("Mongolian vowel separator", 0x180E, true);
        row("invisible times", 0x2062, true);
        row("inhibit symmetric swapping", 0x206A, true);
        row("right-to-left override", 0x202E, true);
        row("zero-width space", 0x200B, true);
        row("byte order mark", 0xFEFF, true);
        row("interlinear annotation anchor", 0xFFF9, true);
        row("interlinear annotation terminator", 0xFFFB, true);
        row("variation selector 16", 0xFE0F, true);
        // A surrogate pair in the name, yet it must become one "_", not two.
        row("variation selector 17", 0xE0100, true);
        row("tag letter", 0xE0041, true);
        row("cancel tag", 0xE007F, true);
        // The last four rows are visible characters, two of them close relatives of hidden ones: a
        // Hangul syllable beside the fillers, and a Latin-1 sign beside the soft hyphen. They
        // guard against ranges drawn too wide.
        row("accented letter", 0x00E9, false);
        row("Hangul syllable", 0xD55C, false);
        row("emoji", 0x1F600, false);
        row("superscript one", 0x00B9, false);
    }
    void hiddenCharactersInNamesAndLinks()
    {
        QFETCH(QString, character);
        QFETCH(bool, hidden);
        const QString name = QStringLiteral("photo") + character + QStringLiteral(".jpg");
        QCOMPARE(visibleName(name), hidden ? QStringLiteral("photo_.jpg") : name);
        QCOMPARE(fileSystemSafeName(name, QStringLiteral("file")), hidden ? QStringLiteral("photo_.jpg") : name);
        // The same name serves as a path here, so the name rule and the link rule cannot drift
        // apart unnoticed.
        QCOMPARE(safeLinkUri(QStringLiteral("https://example.com/") + name).has_value(), !hidden);
        // The host is tried with hidden characters only; whether a visible one such as the
        // superscript is allowed there is left open.
        if (hidden)
            QVERIFY(!safeLinkUri(QStringLiteral("https://exa") + character + QStringLiteral("mple.com/")));
    }

    void lengthLimit()
    {
        const QString base = "https://example.com/";
        // Fills the address up to exactly the limit: the base has 20 characters, so the path gets
        // maxLinkLength - 20. The limit itself is still allowed, one more is not.
        const QString ok = base + QString(maxLinkLength - base.size(), 'a');
        QVERIFY(safeLinkUri(ok));
        QVERIFY(!safeLinkUri(ok + "a"));
    }

    void linkSpansKeepTheTextAsWritten()
    {
        // The full stop and then the unmatched bracket are cut, which leaves two spans: the link
        // and ").".
        const auto spans = linkSpans("www.example.com/a).");
        QCOMPARE(spans.size(), 2);
        QCOMPARE(spans[0].style, SpanStyle::link);
        QCOMPARE(spans[0].text, QString("www.example.com/a"));
        QCOMPARE(spans[0].url, QUrl("https://www.example.com/a"));
        QCOMPARE(spans[1], (InlineSpan{SpanStyle::plain, ").", {}}));
        const auto refused = linkSpans("http://.");
        QCOMPARE(refused, (QList<InlineSpan>{{SpanStyle::plain, "http://.", {}}}));
    }

    void copyText()
    {
        // For mail the copied text is just the addresses, without scheme or parameters, ready for
        // a recipient field.
        QCOMPARE(linkCopyText(*safeLinkUri("mailto:a@b.com,c@d.com?cc=x&subject=Hi")), QString("a@b.com,c@d.com"));
        QCOMPARE(linkCopyText(*safeLinkUri("www.example.com/ü")), QString("https://www.example.com/%C3%BC"));
        // The override stays encoded, so copying does not put a hidden character on the clipboard.
        QCOMPARE(linkCopyText(*safeLinkUri("https://example.com/%E2%80%AE")), QString("https://example.com/%E2%80%AE"));
    }

    void openingGoesThroughTheLauncher()
    {
        FakeLauncher launcher;
        // openLink is a coroutine; runSync drives it to its end and returns the result.
        QVERIFY(test::runSync(openLink(QUrl("https://example.com/a"), &launcher)));
        QCOMPARE(launcher.opened, QList<QUrl>{QUrl("https://example.com/a")});
        // Checked again before opening: a disallowed address never reaches the system.
        QVERIFY(!test::runSync(openLink(QUrl("javascript:alert(1)"), &launcher)));
        QVERIFY(!test::runSync(openLink(QUrl("http://user@example.com/"), &launcher)));
        // Still one entry, the first link, so neither refused address got as far as the launcher.
        QCOMPARE(launcher.opened.size(), 1);
        // mailto opens sanitised.
        QVERIFY(test::runSync(openLink(QUrl("mailto:a@b.com?bcc=x@y.z&subject=Hi"), &launcher)));
        QCOMPARE(launcher.opened.last(), QUrl("mailto:a@b.com?subject=Hi"));
        // The launcher's own "no" must come back as false.
        launcher.answer = false;
        QVERIFY(!test::runSync(openLink(QUrl("https://example.com/"), &launcher)));
        // answer is still false, but the throw comes first. The exception must end up as false too
        // and not escape to the caller.
        launcher.fail = true;
        QVERIFY(!test::runSync(openLink(QUrl("https://example.com/"), &launcher)));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestLinkSpans)
#include "tst_link_spans.moc"

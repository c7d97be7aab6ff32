/*
 * Tests foldDiacritics from two sides: a table of written-out strings, and a sweep over the single
 * UTF-16 units outside the surrogate range. The rows pin down mixed text, kept case, surrogates
 * and letters that must stay as they are. The sweep builds its own map from accented letter to
 * base letter and requires the function to agree with it in both directions. Folding must also
 * keep the UTF-16 length.
 */
#include "kit/text/diacritics.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestDiacritics : public QObject {
    Q_OBJECT
private slots:
    void folds_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name and city") << QStringLiteral("Zoë Łódź") << QStringLiteral("Zoe Lodz");
        QTest::newRow("case kept") << QStringLiteral("Émile") << QStringLiteral("Emile");
        QTest::newRow("romanian comma and cedilla")
            << QStringLiteral("Ștefan Țuțea Şerban Ţarălungă") << QStringLiteral("Stefan Tutea Serban Taralunga");
        // ř has no entry in the table, so Dvořák loses the accent on á but keeps the one on ř.
        QTest::newRow("czech and hungarian")
            << QStringLiteral("Dvořák Ňůž Erdős Szőke Čapek Ť") << QStringLiteral("Dvořak Nuz Erdos Szoke Capek T");
        QTest::newRow("nordic and spanish")
            << QStringLiteral("Øyvind Åse Peña ÿ Ý") << QStringLiteral("Oyvind Ase Pena y Y");
        QTest::newRow("capital Y diaeresis stays") << QStringLiteral("Ÿvonne") << QStringLiteral("Ÿvonne");
        QTest::newRow("letters outside the table")
            << QStringLiteral("Straße æœđğıİ") << QStringLiteral("Straße æœđğıİ");
        QTest::newRow("supplementary characters") << QStringLiteral("é😀🇫🇷é") << QStringLiteral("e😀🇫🇷e");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plain ascii") << QStringLiteral("Hello, world 123") << QStringLiteral("Hello, world 123");
        // Lone surrogates pass unchanged; a high surrogate before an accented letter does not eat it.
        QTest::newRow("lone high surrogate")
            << (QString(QChar(0xD83D)) + QStringLiteral("é")) << (QString(QChar(0xD83D)) + QStringLiteral("e"));
        QTest::newRow("lone low surrogate") << (QStringLiteral("ü") + QChar(0xDE00) + QStringLiteral("x"))
                                            << (QStringLiteral("u") + QChar(0xDE00) + QStringLiteral("x"));
        // Dropping U+0301 would shorten the text and fail the size check in folds().
        QTest::newRow("combining mark is not folded") << QStringLiteral("e\u0301") << QStringLiteral("e\u0301");
    }
    void folds()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString folded = foldDiacritics(input);
        QCOMPARE(folded, expected);
        QCOMPARE(folded.size(), input.size());
    }

    void callersLowerCaseAfterFolding()
    {
        // Folding keeps the case, so lower-casing the result afterwards is enough for a caseless
        // match: ZOË becomes ZOE, then zoe.
        QCOMPARE(foldDiacritics(QStringLiteral("Émile")).toLower(), QStringLiteral("emile"));
        QVERIFY(foldDiacritics(QStringLiteral("ZOË")).toLower().contains(QStringLiteral("zoe")));
    }

    // Exactly the 97 table characters fold, each to a plain ASCII letter of its own case.
    void wholeTable()
    {
        const QString table =
            QStringLiteral("a:ăâàáäãå A:ĂÂÀÁÄÃÅ c:çćč C:ÇĆČ e:èéêëěę E:ÈÉÊËĚĘ i:îìíï I:ÎÌÍÏ l:ł L:Ł n:ñńň N:ÑŃŇ "
                           "o:òóôöõőø O:ÒÓÔÖÕŐØ s:șşšś S:ȘŞŠŚ t:țţť T:ȚŢŤ u:ùúûüůű U:ÙÚÛÜŮŰ y:ýÿ Y:Ý z:žźż Z:ŽŹŻ");
        QHash<char16_t, QChar> expected;
        for (const QString &row : table.split(QLatin1Char(' '))) {
            const QChar plain = row.at(0);
            // mid(2) skips the base letter and the colon, so "y:ýÿ" maps ý and ÿ to y.
            for (QChar c : row.mid(2))
                expected.insert(c.unicode(), plain);
        }
        // A letter typed twice would overwrite its own entry and bring the count below 97.
        QCOMPARE(expected.size(), 97);

        int folded = 0;
        // The counter is wider than 16 bits because a char16_t would wrap at 0xFFFF and the loop
        // would not end.
        for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
            // Half a surrogate pair is no character; the lone surrogate rows of folds_data() cover
            // these.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            const QString in{QChar(char16_t(cp))};
            const QString out = foldDiacritics(in);
            QCOMPARE(out.size(), 1);
            if (out == in) {
                QVERIFY2(!expected.contains(char16_t(cp)), qPrintable(QString::number(cp, 16)));
                continue;
            }
            ++folded;
            QVERIFY2(expected.contains(char16_t(cp)), qPrintable(QString::number(cp, 16)));
            QCOMPARE(out.at(0), expected.value(char16_t(cp)));
        }
        QCOMPARE(folded, 97);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestDiacritics)
#include "tst_diacritics.moc"

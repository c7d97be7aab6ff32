/*
 * Holds text fields to a character limit by letting an edit happen and then cutting the surplus
 * out of what it added. The line edit finds the addition by comparing the new text with the last
 * accepted one, the plain text edit takes it from the document's change report, and both ask
 * cutStart where the cut begins. The counters listen to the same text signals and count with the
 * same graphemeCount.
 */
#include "kit/ui/grapheme_fields.h"

#include "kit/text/graphemes.h"

#include <QLabel>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <memory>

namespace ruvo {

namespace {

// Where to cut so that `over` characters go from the end of the addition [from, end) of text,
// never reaching before `from`. Cuts fall on character boundaries.
qsizetype cutStart(const QString &text, qsizetype from, qsizetype end, qint64 over)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(end);
    qsizetype at = end;
    if (!finder.isAtBoundary())
        at = std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    // For over 2 and five plain letters added at 3 to 8, at goes 8, 7, 6, so the text from 6 to 8
    // is cut.
    for (qint64 i = 0; i < over && at > from; ++i) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            break;
        at = previous;
    }
    return std::max(at, from);
}

} // namespace

void limitGraphemes(QLineEdit *edit, qint64 limit)
{
    // Starts as the text present now, so one already too long counts as accepted.
    auto before = std::make_shared<QString>(edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, before, limit](const QString &text) {
        const qint64 over = graphemeCount(text) - limit;
        if (over <= 0) {
            *before = text;
            return;
        }
        // The addition: what lies between the part kept at the front and the part kept at the end.
        qsizetype front = 0;
        const qsizetype shorter = std::min(before->size(), text.size());
        while (front < shorter && before->at(front) == text.at(front))
            ++front;
        qsizetype back = 0;
        // The bound keeps both kept parts from overlapping: "aa" becoming "aaa" gives front 2 and
        // back 0, so the addition is the last letter.
        while (back < shorter - front && before->at(before->size() - 1 - back) == text.at(text.size() - 1 - back))
            ++back;
        const qsizetype end = text.size() - back;
        const qsizetype start = cutStart(text, front, end, over);
        const QString kept = text.left(start) + text.mid(end);
        *before = kept;
        // setText emits textChanged again; before already equals kept, so the nested call finds no
        // addition and the recursion ends.
        if (kept != text) {
            edit->setText(kept);
            edit->setCursorPosition(int(start));
        }
    });
}

void limitGraphemes(QPlainTextEdit *edit, qint64 limit)
{
    // Where the latest edit put its text; the cut waits for the edit to be complete.
    struct Added {
        int from = 0;
        int count = 0;
    };
    auto added = std::make_shared<Added>();
    QTextDocument *document = edit->document();
    QObject::connect(document, &QTextDocument::contentsChange, edit, [added](int from, int, int count) {
        *added = {from, count};
    });
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, added, limit] {
        const QString text = edit->toPlainText();
        const qint64 over = graphemeCount(text) - limit;
        // A pure removal adds nothing, so a text over the limit may shrink freely.
        if (over <= 0 || added->count <= 0)
            return;
        // The reported count can take in the closing paragraph mark, which toPlainText leaves out.
        const qsizetype from = std::clamp<qsizetype>(added->from, 0, text.size());
        const qsizetype end = std::clamp<qsizetype>(added->from + added->count, from, text.size());
        const qsizetype start = cutStart(text, from, end, over);
        *added = {};
        if (start >= end)
            return;
        // added is cleared by now, as removing text fires both signals again.
        QTextCursor cut(edit->document());
        cut.setPosition(int(start));
        cut.setPosition(int(end), QTextCursor::KeepAnchor);
        cut.removeSelectedText();
    });
}

void countGraphemes(QLineEdit *edit, QLabel *counter, qint64 limit)
{
    const auto count = [edit, counter, limit] {
        counter->setText(QString::number(graphemeCount(edit->text())) + u'/' + QString::number(limit));
    };
    // With counter as context, the connection ends with whichever of the two goes first.
    QObject::connect(edit, &QLineEdit::textChanged, counter, count);
    count();
}

void countGraphemes(QPlainTextEdit *edit, QLabel *counter, qint64 limit)
{
    const auto count = [edit, counter, limit] {
        counter->setText(QString::number(graphemeCount(edit->toPlainText())) + u'/' + QString::number(limit));
    };
    QObject::connect(edit, &QPlainTextEdit::textChanged, counter, count);
    count();
}

GraphemeLineEdit::GraphemeLineEdit(qint64 limit, QWidget *parent) : QLineEdit(parent), m_limit(limit)
{
    limitGraphemes(this, limit);
}

GraphemeTextEdit::GraphemeTextEdit(qint64 limit, QWidget *parent) : QPlainTextEdit(parent)
{
    limitGraphemes(this, limit);
}

} // namespace ruvo

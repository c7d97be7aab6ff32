#pragma once
// The text of a composer as its owner holds it: the text, the selection and whether an input
// method is still building a character. The owner (the conversation) keeps it across rebuilds of
// the composer widget; the widget edits it and mirrors it.

#include "base/notifier.h"

#include <QObject>
#include <QString>

namespace ruvo {

class ComposerText : public ChangeNotifier {
    Q_OBJECT
public:
    explicit ComposerText(QString text = {}, QObject *parent = nullptr);

    const QString &text() const { return m_text; }
    // -1 when there is no selection.
    int selectionStart() const { return m_start; }
    int selectionEnd() const { return m_end; }
    bool composing() const { return m_composing; }

    // Replaces the text with a caret at its end; ends any composing.
    void setText(const QString &text);
    void clear() { setText(QString()); }
    // Replaces text and selection in one change (start and end are clamped to the text).
    void setValue(const QString &text, int start, int end);
    void setSelection(int start, int end);
    // A send of `sent` went out: it leaves the text, all of it when nothing was typed since. Typed
    // after it during the send, the rest stays, with the caret where it was in it; edited inside,
    // or while an input method builds a character, the text stays as it is. True when it went.
    bool dropSent(const QString &sent);
    void setComposing(bool composing);

signals:
    // changed() (inherited): text, selection or composing changed.
    // Only the text, after it changed.
    void textChanged(const QString &text);

private:
    QString m_text;
    int m_start = -1;
    int m_end = -1;
    bool m_composing = false;
};

} // namespace ruvo

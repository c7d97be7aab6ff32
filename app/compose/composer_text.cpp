/*
 * Holds a composer's text, selection and composing flag. Text and selection change together in
 * setValue, which stores all of it before it notifies, so a listener of changed() reads one
 * consistent state.
 */
#include "compose/composer_text.h"

#include <algorithm>

namespace ruvo {

ComposerText::ComposerText(QString text, QObject *parent)
    : ChangeNotifier(parent), m_text(std::move(text)), m_start(int(m_text.size())), m_end(int(m_text.size()))
{}

void ComposerText::setText(const QString &text) { setValue(text, int(text.size()), int(text.size())); }

void ComposerText::setValue(const QString &text, int start, int end)
{
    const int n = int(text.size());
    const int s = std::clamp(start, 0, n);
    const int e = std::clamp(end, 0, n);
    const bool textMoved = text != m_text;
    if (!textMoved && s == m_start && e == m_end && !m_composing)
        return;
    m_text = text;
    m_start = s;
    m_end = e;
    m_composing = false;
    notifyListeners();
    if (textMoved)
        emit textChanged(m_text);
}

void ComposerText::setSelection(int start, int end) { setValue(m_text, start, end); }

bool ComposerText::dropSent(const QString &sent)
{
    if (m_composing || !m_text.startsWith(sent))
        return false;
    const int n = int(sent.size());
    const int rest = int(m_text.size()) - n;
    // A caret behind the sent part moves left by its length and one inside it goes to 0: with 5 of
    // 8 characters sent, 7 becomes 2 and 3 becomes 0.
    const auto shift = [n, rest](int at) { return at < 0 ? rest : std::max(0, at - n); };
    setValue(m_text.mid(n), shift(m_start), shift(m_end));
    return true;
}

void ComposerText::setComposing(bool composing)
{
    if (composing == m_composing)
        return;
    m_composing = composing;
    notifyListeners();
}

} // namespace ruvo

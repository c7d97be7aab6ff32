#include "kit/ui/focus_hold.h"

namespace ruvo {

FocusHold::FocusHold(QWidget *holder) : m_holder(holder) { m_holder->setFocusPolicy(Qt::ClickFocus); }

void FocusHold::hold()
{
    // The window's focus widget, not the application's: while a dialog of its own window is open
    // the control still counts, and the focus comes back to the holder when that dialog closes.
    QWidget *const focus = m_holder->window()->focusWidget();
    if (!focus || focus == m_holder || !m_holder->isAncestorOf(focus))
        return;
    m_control = focus;
    m_holder->setFocus(Qt::OtherFocusReason);
}

void FocusHold::release(QWidget *to)
{
    QWidget *const back = to ? to : m_control.data();
    m_control = nullptr;
    if (m_holder->window()->focusWidget() == m_holder && back && back->isVisibleTo(m_holder->window())
        && back->isEnabled())
        back->setFocus(Qt::OtherFocusReason);
}

} // namespace ruvo

#pragma once
// Keyboard focus through work that disables the control that started it. A focused button that is
// disabled hands the focus on to the next stop (or, in a route, to the window's first), and a
// dialog opened meanwhile gives it back there when it closes. A holder keeps it instead and hands
// it back to the control once the work is over.
//
//     m_hold.hold();          // before the controls are disabled
//     ...
//     m_hold.release();       // after they are enabled again

#include <QPointer>
#include <QWidget>

namespace ruvo {

class FocusHold {
public:
    // holder: an enabled widget around the controls; it is given ClickFocus so it can hold focus.
    explicit FocusHold(QWidget *holder);

    // When the window's focus is on a control inside the holder, the holder takes it and the
    // control is remembered (a call while holding keeps the first control).
    void hold();
    // When the holder still has the window's focus, `to` (or the remembered control) takes it
    // back if it can; the hold ends either way.
    void release(QWidget *to = nullptr);
    // The control held for, while holding.
    QWidget *control() const { return m_control; }

private:
    QWidget *m_holder;
    QPointer<QWidget> m_control;
};

} // namespace ruvo

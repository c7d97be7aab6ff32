#pragma once
// Where the keys are inside a part of a screen that is made anew on every change of its data, so
// they can go to the same control of the new part.

#include <QList>
#include <QString>
#include <utility>

class QWidget;

namespace ruvo {

class FocusPath {
public:
    // The focus under root, as names that survive the part being made again: each step down is the
    // child's record id (its "focusKey" property), else its object name, and its place among the
    // siblings that share it. Empty when the focus is not under root.
    static FocusPath of(const QWidget *root);
    bool isEmpty() const { return m_steps.isEmpty(); }
    // Gives the keys to the control at the path under root, else to the first control under the
    // deepest step still there, else to the first control under root; false when there is none.
    bool restore(QWidget *root) const;

private:
    QList<std::pair<QString, int>> m_steps;
};

} // namespace ruvo

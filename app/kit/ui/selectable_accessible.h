#pragma once
// A widget drawn as one pressable thing that can be the selected one (a sidebar row, a card, a
// rail button, a search result): how assistive technology sees it, and how it hears that the
// selection moved. What is painted on it says nothing of its own.

#include <QAccessibleWidget>

namespace ruvo {

// `Item` answers isSelected() and is pressed by click(), or by press() where a subclass says so;
// one that answers isDown() reports that as the pressed state.
template <class Item>
class SelectableAccessible : public QAccessibleWidget {
public:
    explicit SelectableAccessible(Item *item, QAccessible::Role role = QAccessible::Button)
        : QAccessibleWidget(item, role)
    {}
    Item *item() const { return static_cast<Item *>(widget()); }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = item()->isSelected();
        if constexpr (requires(Item * i) { i->isDown(); })
            s.pressed = item()->isDown();
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            press();
    }

protected:
    virtual void press()
    {
        if constexpr (requires(Item * i) { i->click(); })
            item()->click();
    }
};

// Tells assistive technology that the widget's selected state changed.
void announceSelectedChanged(QWidget *widget);

} // namespace ruvo

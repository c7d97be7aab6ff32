#pragma once
// A row of items left to right that wraps onto further rows when the width runs out (chips and
// choices that a phone-wide screen cannot fit on one line, a pending message's state line). Items
// are at least `spacing` apart on a line; lines are `lineSpacing` apart (the same by default). A wrapping
// label takes its one-line width while a line has room for it, and wraps only on a line of its own.

#include <QLayout>
#include <QList>

namespace ruvo {

class WrapRow : public QLayout {
public:
    explicit WrapRow(int spacing, QWidget *parent = nullptr);
    WrapRow(int spacing, int lineSpacing, Qt::Alignment lineAlignment, QWidget *parent = nullptr);
    ~WrapRow() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

    // Spreads the free width of each line between its items, so a line of two stands at both
    // ends; an item alone on its line stays at the start.
    void setSpread(bool spread);

private:
    // Places the items when asked; answers the height they take.
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
    int m_lineGap;
    // Where an item shorter than its line stands in it: top (default) or centre.
    Qt::Alignment m_lineAlignment = Qt::AlignTop;
    bool m_spread = false;
};

} // namespace ruvo

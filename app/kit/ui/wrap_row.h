#pragma once
// A row of items left to right that wraps onto further rows, `spacing` apart, when the width runs
// out (chips and choices that a phone-wide screen cannot fit on one line).

#include <QLayout>
#include <QList>

namespace ruvo {

class WrapRow : public QLayout {
public:
    explicit WrapRow(int spacing, QWidget *parent = nullptr);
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

private:
    // Places the items when asked; answers the height they take.
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
};

} // namespace ruvo

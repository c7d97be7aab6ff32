#pragma once
// Rows in one rounded, bordered surface with hairlines between them.

#include <QList>
#include <QWidget>

namespace ruvo {

class RowGroup : public QWidget {
    Q_OBJECT
public:
    explicit RowGroup(const QList<QWidget *> &rows, QWidget *parent = nullptr);
    QList<QWidget *> rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QList<QWidget *> m_rows;
};

} // namespace ruvo

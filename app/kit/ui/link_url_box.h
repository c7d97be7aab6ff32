#pragma once
// A link's address in a box: the canvas fill, a hairline border, 6 px corners and the address on
// one line cut with an ellipsis. Read-only text to assistive technology, named by its label and
// carrying the whole address as its value. Not focusable: the dialogs offer "Copy link" for it.

#include <QLineEdit>
#include <QString>

namespace ruvo {

class LinkUrlBox : public QLineEdit {
    Q_OBJECT
public:
    // label: what assistive technology calls the box ("Guest link", "Link").
    LinkUrlBox(const QString &url, const QString &label, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The address as painted at the present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace ruvo

#pragma once
// Small shared pieces of the work panes: the error row with "Try again", the link-like text
// button, a one-line name shortened in the middle, and a plain decision row that stands in for
// a decision card where the screen brings none.

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <functional>

namespace ruvo {

// Link-like text buttons: no inset, at least the link height high (32, 44 on phones).
void styleWorkLink(QPushButton *button);

// A failed load: the message in the danger colour and "Try again".
class WorkErrorRow : public QWidget {
    Q_OBJECT
public:
    explicit WorkErrorRow(std::function<void()> retry, QWidget *parent = nullptr);
    void setMessage(const QString &message);
    void setSideInset(int inset);
    QString message() const;
    QPushButton *retryButton() const { return m_retry; }

private:
    QLabel *m_text;
    QPushButton *m_retry;
};

// One line of text that keeps its start and extension when it is too wide.
class WorkMiddleEllipsis : public QLabel {
    Q_OBJECT
public:
    explicit WorkMiddleEllipsis(QString text, QWidget *parent = nullptr);
    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *) override;

private:
    void fit();
    QString m_full;
};

// A decision as a plain row: the approval glyph, its title and its status word.
class WorkDecisionRow : public QAbstractButton {
    Q_OBJECT
public:
    WorkDecisionRow(QString title, QString status, std::function<void()> open, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_title;
    QString m_status;
};

} // namespace ruvo

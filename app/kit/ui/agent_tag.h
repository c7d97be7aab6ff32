#pragma once
// The marks that set agent accounts apart wherever people are listed: the small "Agent" tag, and
// a name that carries the tag after it (the name gives way first, the tag stays whole).

#include "kit/theme/tokens.h"
#include "kit/theme/type.h"

#include <QLabel>
#include <QPainter>
#include <QWidget>

namespace ruvo {

// A small outlined chip reading "Agent": badge role, secondary text, hairline border.
class AgentTag : public QWidget {
    Q_OBJECT
public:
    static inline const QString kText = QStringLiteral("Agent");

    explicit AgentTag(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // For rows that paint their content: the tag's size under context's theme, and the tag
    // painted with its top-left corner at `at`.
    static QSize sizeFor(const QWidget *context);
    static void paintAt(QPainter &p, QPointF at, const QWidget *context);
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *) override;
};

// A name in a text role, at most maxLines lines cut with an ellipsis; with the agent flag, the
// tag follows 8 px after it and the row is only as wide as its content.
class AgentName : public QWidget {
    Q_OBJECT
public:
    AgentName(QString name, bool agent, TextRole role, Token colour, int maxLines = 1, QWidget *parent = nullptr);

    void setName(const QString &name);
    const QString &name() const { return m_name; }
    bool agent() const { return m_tag != nullptr; }
    QLabel *label() const { return m_label; }
    AgentTag *tag() const { return m_tag; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void fit();

    QFont nameFont() const;

    QString m_name;
    TextRole m_role;
    int m_maxLines;
    QLabel *m_label = nullptr;
    AgentTag *m_tag = nullptr;
};

} // namespace ruvo

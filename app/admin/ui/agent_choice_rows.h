#pragma once
// Small pieces the agent screens share: the section heading, the error notice with its retry
// button, the radio mark of the picker, a tappable row that carries it, and the avatar dimming.

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <functional>

class QPushButton;

namespace ruvo {

// A section heading of the agent screens: label role, secondary text.
QLabel *agentSectionLabel(const QString &text, QWidget *parent);

// A bordered surface box: the message in the danger colour and, under it, a text button.
class AgentNotice : public QFrame {
    Q_OBJECT
public:
    AgentNotice(const QString &message, const QString &actionLabel, std::function<void()> action,
                QWidget *parent = nullptr);
    QLabel *message() const { return m_message; }
    QPushButton *button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLabel *m_message;
    QPushButton *m_button;
};

// A small radio mark: accent ring and dot when selected, hairline ring when not.
class AgentChoiceMark : public QWidget {
    Q_OBJECT
public:
    explicit AgentChoiceMark(QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_selected = false;
};

// A tappable row holding content (and a trailing widget): a click, Enter or Space presses it;
// hover and keyboard focus fill it. Inside a SettingsGroup it keeps to the rounded corners.
class AgentTapRow : public QAbstractButton {
    Q_OBJECT
public:
    AgentTapRow(QWidget *content, QWidget *trailing, QWidget *parent = nullptr);
    QWidget *trailing() const { return m_trailing; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    QWidget *m_trailing;
};

// A tap row with a choice mark at its end; checkable, so assistive technology reads whether it
// is picked. Pressing it picks it (it never unpicks itself).
class AgentChoiceRow : public AgentTapRow {
    Q_OBJECT
public:
    explicit AgentChoiceRow(QWidget *content, QWidget *parent = nullptr);
    void setPicked(bool picked);
    AgentChoiceMark *mark() const { return m_mark; }

protected:
    void nextCheckState() override {}

private:
    AgentChoiceMark *m_mark;
};

// Draws a widget at 55% opacity (a suspended agent, one whose change is under way).
void setDimmed(QWidget *widget, bool dimmed);

} // namespace ruvo

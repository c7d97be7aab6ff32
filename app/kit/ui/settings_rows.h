#pragma once
// The settings layout: a section (heading, children, optional footer), a group (a rounded
// surface box with hairlines between its rows) and a row (title, optional subtitle, a trailing
// control, optionally tappable as a whole). Like the page chrome, each block takes its arguments
// at construction and reads colours, fonts and phone/desktop metrics from the nearest theme.

#include "kit/theme/ui/ruvo_theme.h"

#include <QLabel>
#include <QList>
#include <QString>
#include <QHash>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace ruvo {

// A heading (label, inkMuted), 8 below it the children 12 apart at full width, then the footer
// (meta, inkMuted) 8 below the last child; 32 of space below the section (24 on the phone set).
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString title;
        QList<QWidget *> children = {};
        QString footer = {};
    };
    explicit SettingsSection(Args args, QWidget *parent = nullptr);

    // The heading: a label read as a heading by assistive technology.
    QLabel *heading() const { return m_heading; }
    QLabel *footer() const { return m_footer; } // null without a footer
    QList<QWidget *> items() const { return m_children; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void applyMetrics();

    QLabel *m_heading = nullptr;
    QLabel *m_footer = nullptr;
    QList<QWidget *> m_children;
    QVBoxLayout *m_column = nullptr;
};

// A 1-pixel line between two children of a group.
class SettingsDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDivider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(0, 1); }

protected:
    void paintEvent(QPaintEvent *) override;
};

// The children stacked full width in a surface box with a 1-pixel line border and radius 12,
// with a divider between two consecutive shown children.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 12;

    explicit SettingsGroup(QList<QWidget *> children, QWidget *parent = nullptr);

    QList<QWidget *> items() const { return m_children; }
    // The inside of the border, in the group's coordinates: children draw within it.
    QPainterPath contentShape() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void updateDividers();
    void childShownOrHidden(int index);
    void syncDivider(int index);

    QList<QWidget *> m_children;
    QHash<const QObject *, int> m_index;
    QList<SettingsDivider *> m_dividers; // m_dividers[i] sits above m_children[i + 1]
    int m_firstShown = -1;
};

// A row: the text block (title in rowTitleSeen/ink, the subtitle 2 below in meta/inkMuted), then
// 12 of space and `trailing` (stacked: `trailing` 8 below the text, at the start). Padding 16 at
// the sides, 10 above and below (12 on the phone set); the content at least 24 tall (32).
// With onTap the whole row is a button: hover fill, keyboard focus (Enter or Space), pointer cursor.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString title;
        QString subtitle = {};
        QWidget *trailing = nullptr;
        std::function<void()> onTap = {};
        bool stacked = false;
    };
    explicit SettingsRow(Args args, QWidget *parent = nullptr);

    bool isTappable() const { return bool(m_onTap); }
    bool isStacked() const { return m_stacked; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; } // null without a subtitle
    QWidget *trailing() const { return m_trailing; }
    // Whether the hover or focus fill shows now.
    bool isHighlighted() const;
    // Calls onTap, as a click or Enter does.
    void activate();

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void applyMetrics();

    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_trailing = nullptr;
    std::function<void()> m_onTap;
    bool m_stacked = false;
    bool m_pressed = false;
    QHBoxLayout *m_outer = nullptr;
};

} // namespace ruvo

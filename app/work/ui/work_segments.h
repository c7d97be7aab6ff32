#pragma once
// The work panes' tab strip: labels with counts on one scrolling line, the selected one filled,
// fades at the edges that have more to scroll to, and the selected tab brought to the centre.

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <functional>

namespace ruvo {

class WorkSegments;

class WorkSegmentButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkSegmentButton(WorkSegments *owner, int index, QWidget *parent);
    QSize sizeHint() const override;
    bool selected() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    WorkSegments *m_owner;
    int m_index;
};

class WorkSegments : public QWidget {
    Q_OBJECT
public:
    // keyName names the strip and its fades ("<key>-fade-start", "<key>-fade-end").
    WorkSegments(QStringList labels, QList<int> counts, int selected, std::function<void(int)> onChanged,
                 QString keyName, QWidget *parent = nullptr);

    void setCounts(QList<int> counts);
    void setSelected(int index);
    int selected() const { return m_selected; }
    QString label(int i) const { return m_labels.value(i); }
    int count(int i) const { return m_counts.value(i); }
    WorkSegmentButton *segment(int i) const { return m_buttons.value(i); }
    bool canScrollBack() const { return m_back; }
    bool canScrollForward() const { return m_forward; }
    QScrollArea *scroller() const { return m_scroll; }

    // Measures the fades at the end of the frame (at most once per frame).
    void queueSync();

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;

private:
    friend class WorkSegmentButton;
    void sync();
    void reveal();
    void placeFades();
    void paintSurface();

    QStringList m_labels;
    QList<int> m_counts;
    int m_selected = 0;
    std::function<void(int)> m_onChanged;
    QScrollArea *m_scroll = nullptr;
    QList<WorkSegmentButton *> m_buttons;
    QWidget *m_fadeStart = nullptr;
    QWidget *m_fadeEnd = nullptr;
    bool m_back = false;
    bool m_forward = false;
    bool m_syncQueued = false;
};

} // namespace ruvo

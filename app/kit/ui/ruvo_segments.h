#pragma once
// The segmented control: two or more mutually exclusive choices on one rounded track. It is
// controlled: it shows the value its owner passes and reports taps and keys (arrows, Home, End)
// through onChanged; the owner answers with setSelected(). Without onChanged it is disabled.
//
// Owners that replace the control from inside onChanged must do so with deleteLater().

#include "kit/theme/ui/ruvo_theme.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <utility>

namespace ruvo {

class RuvoSegmentsBase;

namespace detail {

// One segment: its tap area and keyboard focus node.
class RuvoSegmentButton : public QWidget {
    Q_OBJECT
public:
    RuvoSegmentButton(RuvoSegmentsBase *owner, int index);

    int index() const { return m_index; }
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    bool isSelected() const;
    // Chooses this segment, as a tap does; byKey (assistive technology's press) also takes the
    // focus, which a tap takes only while the keys are on the control already.
    void activate(bool byKey = false);

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    // Detached nodes may outlive their control until their deferred deletion.
    QPointer<RuvoSegmentsBase> m_owner;
    int m_index;
    QString m_label;
    bool m_pressed = false;
};

} // namespace detail

// The value-free part: labels, the selected index, layout, painting, keys and accessibility.
class RuvoSegmentsBase : public QWidget {
    Q_OBJECT
public:
    ~RuvoSegmentsBase() override;

    int count() const { return int(m_buttons.size()); }
    // -1 when the owner's value matches no segment.
    int selectedIndex() const { return m_selected; }
    QString semanticLabel() const { return m_semanticLabel; }
    bool expands() const { return m_expand; }
    // The segment's focus node and tap area (objectName "segment<i>").
    QWidget *segment(int index) const;
    QString label(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    RuvoSegmentsBase(QString semanticLabel, bool expand, QWidget *parent);

    // Same count: the same focus nodes keep serving (focus stays); another count: a new set.
    void setLabels(const QStringList &labels);
    void setSelectedIndex(int index);
    void setInteractive(bool interactive);
    // Report the choice of segment `index` to the owner.
    virtual void chosen(int index) = 0;

    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *e) override;

private:
    friend class detail::RuvoSegmentButton;

    struct Metrics {
        bool phone = false;
        qreal track = 24;    // h: the track's height
        qreal height = 24;   // the whole control
        qreal radius = 6;    // r
        qreal padding = 10;  // label padding in each segment
        RuvoTextStyle label; // weight 500; selected labels take 600
    };
    Metrics metrics() const;
    QColor borderColour() const;
    void relayout();
    void updateFocusPolicies();
    // Reports segment `index`; the keys' choice (and a tap while the keys are on the control)
    // moves the focus to it too, a tap elsewhere leaves the focus where it was.
    void choose(int index, bool byKey = true);
    bool handleKey(int index, int key);

    QString m_semanticLabel;
    bool m_expand;
    int m_selected = -1;
    QList<detail::RuvoSegmentButton *> m_buttons;
    QList<int> m_separators; // x of each separator
};

template <typename T>
struct RuvoSegment {
    T value;
    QString label;
};

template <typename T>
class RuvoSegments : public RuvoSegmentsBase {
public:
    using OnChanged = std::function<void(const T &)>;

    RuvoSegments(QList<RuvoSegment<T>> segments, T selected, OnChanged onChanged, QString semanticLabel,
                 bool expand = false, QWidget *parent = nullptr)
        : RuvoSegmentsBase(std::move(semanticLabel), expand, parent), m_segments(std::move(segments)),
          m_value(std::move(selected)), m_onChanged(std::move(onChanged))
    {
        setLabels(labels());
        setSelectedIndex(indexOf(m_value));
        setInteractive(bool(m_onChanged));
    }

    void setSegments(QList<RuvoSegment<T>> segments)
    {
        m_segments = std::move(segments);
        setLabels(labels());
        setSelectedIndex(indexOf(m_value));
    }
    void setSelected(T value)
    {
        m_value = std::move(value);
        setSelectedIndex(indexOf(m_value));
    }
    void setOnChanged(OnChanged onChanged)
    {
        m_onChanged = std::move(onChanged);
        setInteractive(bool(m_onChanged));
    }

    const T &selected() const { return m_value; }
    const QList<RuvoSegment<T>> &segments() const { return m_segments; }

protected:
    void chosen(int index) override
    {
        if (index < 0 || index >= m_segments.size())
            return;
        // The owner may replace the control: the call works on copies and comes last.
        OnChanged callback = m_onChanged;
        T value = m_segments[index].value;
        if (callback)
            callback(value);
    }

private:
    QStringList labels() const
    {
        QStringList out;
        for (const auto &s : m_segments)
            out << s.label;
        return out;
    }
    int indexOf(const T &value) const
    {
        for (int i = 0; i < m_segments.size(); ++i)
            if (m_segments[i].value == value)
                return i;
        return -1;
    }

    QList<RuvoSegment<T>> m_segments;
    T m_value;
    OnChanged m_onChanged;
};

} // namespace ruvo

#pragma once
// The call page's bottom control tray (microphone, audio route, camera, share, leave) and the
// sheet that moves call audio between earpiece, speaker and headsets. Both keep no state: the
// page gives them fresh items on every change of the session.

#include "calls/call_audio.h"
#include "calls/ui/call_icons.h"
#include "kit/theme/type.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <functional>

namespace ruvo {

struct CallTrayItem {
    QString key; // the control's object name
    QString tooltip;
    QString label;
    CallIcon icon = CallIcon::mic;
    std::function<void()> action; // none: disabled
    bool active = false;
    bool danger = false;
    bool busy = false;
};

class CallTrayControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit CallTrayControl(QWidget *parent = nullptr);
    void setItem(CallTrayItem item, bool showLabel, QColor activeBackground, QColor activeForeground);
    const CallTrayItem &item() const { return m_item; }
    bool showsLabel() const { return m_showLabel; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CallTrayItem m_item;
    bool m_showLabel = false;
    QColor m_activeBackground, m_activeForeground;
    qreal m_angle = 0;
    bool m_busySeen = false;    // busy since it was last free
    bool m_returnFocus = false; // pressed while it had the focus
};

class CallTray : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 520;
    static constexpr int kMaxCell = 76;
    static constexpr int kCardPadding = 12;

    explicit CallTray(QWidget *parent = nullptr);

    void setItems(QList<CallTrayItem> items, bool compact);
    // The text scale the labels are measured at (1: none).
    void setTextScale(double scale);

    // The inner width divided among the items, never above 76.
    static int cellWidth(int innerWidth, int count);
    // Whether "Unmute", "Camera", "Share" and "Leave" each fit a cell (width + 4) in the
    // tab-selected role at that text scale.
    static bool labelsFit(const RuvoType &type, double textScale, int cell);

    int cell() const;
    bool showsLabels() const;
    CallTrayControl *control(const QString &key) const;
    QList<CallTrayControl *> controls() const { return m_controls; }
    QRect cardRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place();

    QList<CallTrayItem> m_items;
    QList<CallTrayControl *> m_controls;
    bool m_compact = false;
    double m_textScale = 1;
};

// "Phone", "Speaker", the Bluetooth device's name (else "Bluetooth"), "Headphones".
QString callRouteLabel(CallAudioRoute route, const CallAudioDevices &devices);
// "earpiece", "speaker", "bluetooth", "wired".
QString callRouteName(CallAudioRoute route);
CallIcon callAudioIconOf(CallAudioIcon icon);

// The audio-route sheet: one row per choice of the controller; a tap closes the sheet's route
// with that CallAudioRoute.
class CallRouteSheet : public QWidget {
    Q_OBJECT
public:
    explicit CallRouteSheet(const CallAudioController &audio, QWidget *parent = nullptr);
};

} // namespace ruvo

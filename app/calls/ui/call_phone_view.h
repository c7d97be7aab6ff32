#pragma once
// The call page's phone layout, under the desk theme: a one-to-one call without video shows the
// other person large (the hero), any other call a single column of tiles; round controls with
// labels and a red hang-up button; the call time while the call is live with others.

#include "base/clock.h"
#include "base/time.h"
#include "calls/ui/call_icons.h"
#include "kit/theme/type.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

namespace ruvo {

class EasedValue;

class CallPage;
class CallTileGrid;
class CallMediaWarning;
class PersonTile;
class RuvoApi;
class RuvoDeskScope;

// The hang-up red, the same in every token set: it stays red while disabled.
inline const QColor kCallHangUpRed = QColor(0xD9, 0x30, 0x25);

// The prefix and the time since start, repainted (alone) every second until removed.
class CallElapsedText : public QWidget {
    Q_OBJECT
public:
    CallElapsedText(Timestamp start, const Clock &clock, Timers &timers, QString prefix, TextRole role,
                    Qt::Alignment alignment, QWidget *parent = nullptr);
    QString text() const;
    QString spokenText() const;
    const Timestamp &start() const { return m_start; }
    const QString &prefix() const { return m_prefix; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Timestamp m_start;
    const Clock &m_clock;
    QString m_prefix;
    TextRole m_role;
    Qt::Alignment m_alignment;
    Timer m_tick;
};

// A circle of the person's photo (the person tile's, clipped round), initials until it loads,
// and a 2-px ring 4 out in the speaking colour while speaking.
class PhoneCallAvatar : public QWidget {
    Q_OBJECT
public:
    PhoneCallAvatar(QString username, QString name, int size, QWidget *parent = nullptr);
    void setSpeaking(bool speaking);
    bool speaking() const { return m_speaking; }
    PersonTile *tile() const { return m_tile; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    bool m_speaking = false;
    EasedValue *m_ring;
    PersonTile *m_tile;
};

struct PhoneCallButtonSpec {
    QString key;
    QString tooltip;
    QString label;
    CallIcon icon = CallIcon::mic;
    std::function<void()> action;
    bool selected = false;
    bool busy = false;
    bool keepLabel = false;
};

class PhoneCallButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PhoneCallButton(QWidget *parent = nullptr);
    void set(PhoneCallButtonSpec spec, int size);
    const PhoneCallButtonSpec &spec() const { return m_spec; }
    int buttonSize() const { return m_size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PhoneCallButtonSpec m_spec;
    int m_size = 56;
    bool m_focusWaits = false; // busy, its focus waits in the row
};

class PhoneHangUpButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PhoneHangUpButton(QWidget *parent = nullptr);
    void set(std::function<void()> action, bool busy, int size);
    bool busy() const { return m_busy; }
    // The fill, also while disabled.
    QColor fill() const { return kCallHangUpRed; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
    bool m_busy = false;
    int m_size = 72;
};

class CallPhoneView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 520;

    CallPhoneView(CallPage &page, QWidget *parent = nullptr);

    void sync();
    bool hero() const { return m_hero; }
    bool compact() const;
    bool toolbarTitleShown() const { return m_titleShown; }
    // The status line as shown (the call time included).
    QString statusText() const;
    // The hero's title, when the hero shows.
    QString heroTitle() const;
    QList<PhoneCallButton *> buttons() const { return m_buttons; }
    PhoneHangUpButton *hangUp() const { return m_hangUp; }
    CallTileGrid *tiles() const { return m_tiles; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<PhoneCallButtonSpec> controlSpecs() const;
    QWidget *statusWidget(int count, bool toolbar);
    QString statusLine(int count) const;
    void place();

    CallPage &m_page;
    RuvoDeskScope *m_scope;
    QWidget *m_root;
    QWidget *m_toolbar;
    QWidget *m_titleBox;
    QLabel *m_title;
    QWidget *m_status = nullptr;
    QString m_statusKey;
    QWidget *m_heroBox;
    QWidget *m_heroStatusHost;
    QScrollArea *m_tilesScroll;
    QLabel *m_heroTitle;
    QWidget *m_heroMuted;
    PhoneCallAvatar *m_avatar = nullptr;
    QString m_avatarKey;
    CallTileGrid *m_tiles;
    QWidget *m_connecting;
    QWidget *m_error;
    QLabel *m_errorText = nullptr;
    QWidget *m_extras;
    QLabel *m_band;
    CallMediaWarning *m_warning;
    QWidget *m_controls;
    QList<PhoneCallButton *> m_buttons;
    PhoneHangUpButton *m_hangUp;
    bool m_hero = false;
    bool m_titleShown = true;
};

} // namespace ruvo

#pragma once
// While a call is active and its page is not in front, a compact bar shows it and offers return,
// mute and hang-up: CallAccessory in the clear-desk sidebar, PhoneCallBar above the phone tab bar,
// CallWorkspaceBanner above the classic layout and pushed pages. Every host follows the shell's
// active-call notifier and shows nothing once the session is ending. The banner also tells what
// lies below it whether a call is active (CallMediaScope).

#include "base/notifier.h"
#include "calls/call_session.h"
#include "kit/theme/ui/chrome.h"
#include "kit/ui/eased_value.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;

namespace ruvo {

class CallIconButton;

// The active call session, or none.
using ActiveCallNotifier = Notifier<CallSessionPtr>;

// Whether a call is active for everything below a banner.
class CallMediaScope : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool active() const { return m_active; }
    // Tells dependants only when the flag differs.
    void setActive(bool active);
    // The flag of the nearest scope above context; false without one.
    static bool isActive(const QWidget *context);

signals:
    void activeChanged(bool active);

private:
    bool m_active = false;
};

enum class CallBarPlace { accessory, phoneBar, banner };

// "Camera on · Sharing" (accessory) or "Camera on · Screen sharing", "Camera on",
// "Screen sharing", or nothing.
QString callBarSubtitle(bool camOn, bool shareOn, CallBarPlace place);

// One bar, drawn under the desk theme.
class CallBar : public RuvoDeskScope {
    Q_OBJECT
public:
    CallBar(CallSessionPtr session, std::function<void()> openCall, CallBarPlace place, QWidget *parent = nullptr);
    void sync();
    QString title() const;
    QString subtitle() const;
    CallBarPlace place() const { return m_place; }
    QAbstractButton *returnButton() const;
    CallIconButton *muteButton() const { return m_mute; }
    CallIconButton *leaveButton() const { return m_leave; }
    // The frame's colour as painted now: a change of theme moves it to the new one over 200 ms.
    QColor frameColour() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    SurfaceColours frameTarget() const;
    void followFrame();

    CallSessionPtr m_session;
    std::function<void()> m_open;
    CallBarPlace m_place;
    EasedLook<SurfaceColours> m_frame{this};
    QWidget *m_content;
    QAbstractButton *m_return;
    CallIconButton *m_mute;
    CallIconButton *m_leave;
};

// Shows the bar of the notifier's session (zero size without one, or while it is ending).
class CallBarHost : public QWidget {
    Q_OBJECT
public:
    CallBarHost(ActiveCallNotifier *active, std::function<void()> openCall, CallBarPlace place,
                QWidget *parent = nullptr);
    CallBar *bar() const { return m_bar; }
    ActiveCallNotifier *notifier() const { return m_active; }
    const std::function<void()> &openCall() const { return m_open; }
    void sync();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QPointer<ActiveCallNotifier> m_active;
    std::function<void()> m_open;
    CallBarPlace m_place;
    CallSessionPtr m_session;
    ChangeNotifier::Listener m_activeListener, m_sessionListener;
    CallBar *m_bar = nullptr;
};

class CallAccessory : public CallBarHost {
    Q_OBJECT
public:
    CallAccessory(ActiveCallNotifier *active, std::function<void()> openCall, QWidget *parent = nullptr);
};

class PhoneCallBar : public CallBarHost {
    Q_OBJECT
public:
    PhoneCallBar(ActiveCallNotifier *active, std::function<void()> openCall, QWidget *parent = nullptr);
};

// The bar above a child that fills the rest, inside a CallMediaScope.
class CallWorkspaceBanner : public QWidget {
    Q_OBJECT
public:
    CallWorkspaceBanner(ActiveCallNotifier *active, std::function<void()> openCall, QWidget *child,
                        QWidget *parent = nullptr);
    // The child wrapped in a banner like the nearest one above context; unchanged without one.
    static QWidget *forRoute(const QWidget *context, QWidget *child);

    CallBarHost *host() const { return m_host; }
    CallMediaScope *scope() const { return m_scope; }
    QWidget *child() const { return m_child; }

private:
    void sync();

    CallBarHost *m_host;
    CallMediaScope *m_scope;
    QWidget *m_child;
    ChangeNotifier::Listener m_activeListener, m_sessionListener;
    CallSessionPtr m_session;
};

} // namespace ruvo

#pragma once
// The in-window dialog that rings a direct-message call: who calls, video or voice, Answer and
// Decline. It closes itself when the call stops ringing (its "expires_at", at most 45 s) and
// sends nothing: the shell acts on its answer (true: Answer, false: Decline, none: it closed by
// itself or was removed).

#include "base/clock.h"
#include "base/json.h"
#include "kit/ui/modal.h"
#include "platform/services.h"
#include "calls/call_screen.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace ruvo {

class RuvoApi;

class IncomingCallDialog : public DialogPanel {
    Q_OBJECT
public:
    static constexpr Millis kLongestRing{45'000};
    static constexpr int kArrivalMs = 800;
    static constexpr int kMaxContentWidth = 320;

    static inline const QString kTitle = QStringLiteral("Incoming call");
    static inline const QString kCameraStaysOff = QStringLiteral("Your camera stays off when you answer");

    IncomingCallDialog(json::Object call, RuvoApi *api, Clock &clock, Timers &timers, QWidget *parent = nullptr);
    ~IncomingCallDialog() override;

    // Opens the dialog over the window of context; the barrier and the back action do not close it.
    static Route *open(QWidget *context, json::Object call, RuvoApi *api, Clock &clock, Timers &timers);
    // The dialog's answer once its route closed.
    static QCoro::Task<std::optional<bool>> answerOf(Route *route);

    // How long it rings: "expires_at" less now, clamped to 0..45 s; 45 s without a readable time.
    static Millis ringFor(const json::Object &call, const Timestamp &now);

    // Closes the dialog once with that answer; later calls do nothing.
    void finish(std::optional<bool> result);
    bool isFinished() const { return m_finished; }
    // The arrival pulse, 0..1.
    double arrival() const { return m_arrival; }
    bool isPulsing() const;

    // The title row sits above the panel's body, outside what the panel counts.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void surroundingsChanged();
    void setArrival(double value);

    json::Object m_call;
    Clock &m_clock;
    Timers &m_timers;
    Timer m_expiry;
    bool m_expiryStarted = false;
    QVariantAnimation *m_animation = nullptr;
    double m_arrival = 0;
    bool m_pulseStarted = false;
    bool m_finished = false;
    QWidget *m_tile = nullptr;
    QWidget *m_titleRow = nullptr;
    QPointer<QWidget> m_initialFocus;
    std::function<void()> m_applyTheme;
    QMetaObject::Connection m_motion;
};

// What the shell needs of a screen for its incoming calls: the dialog over the window of host,
// one at a time, and its removal.
CallScreen incomingCallScreen(QWidget *host, RuvoApi *api, Services services);

// A call action: a 48 × 48 rounded tile with the icon and the label below it.
class CallActionButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { decline, answer };
    CallActionButton(Kind kind, const QString &label, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Kind m_kind;
};

} // namespace ruvo

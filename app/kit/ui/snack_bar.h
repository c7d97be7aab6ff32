#pragma once
// Snack bars: one short notice at a time, floating at the bottom of the window above its screens
// and routes. A new notice replaces the one on screen at once. The root view provides one per
// window; screens find it with scopeOf<SnackBarHost> and stay silent where there is none.

#include "base/clock.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

class QLabel;
class QPushButton;

namespace ruvo {

struct SnackBarAction {
    QString label;
    std::function<void()> onPressed;
};

class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds standardDuration{4000};

    // Floats over area (the window's root view), following its size.
    explicit SnackBarHost(QWidget *area);
    ~SnackBarHost() override;

    // The hiding waits run on these timers, else on those provided where the host stands; with
    // none a notice stays until another replaces it or it is hidden.
    void setTimers(Timers &timers);

    // Shows text in place of any notice on screen, for duration, with an optional action that
    // hides the notice and runs. Answers the notice's ticket.
    int showSnackBar(const QString &text, std::chrono::milliseconds duration = standardDuration,
                     SnackBarAction action = {});
    // While widget shows, a notice stands above it instead of over it (the composer a person is
    // typing in); it is forgotten when it goes.
    void keepClearOf(QWidget *widget);

    // Hides the notice of that ticket; a later notice stays.
    void hideSnackBar(int ticket);
    void hideSnackBar();

    bool isShowing() const { return m_ticket != 0; }
    int currentTicket() const { return m_ticket; }
    QString text() const;
    // How long the notice on screen was asked to stay.
    std::chrono::milliseconds currentDuration() const { return m_duration; }
    QPushButton *actionButton() const { return m_action; }

signals:
    void shown(const QString &text);
    void hidden();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_area;
    QList<QPointer<QWidget>> m_clearOf;
    Timers *m_timers;
    Timer m_hideTimer;
    QLabel *m_label;
    QPushButton *m_action;
    std::function<void()> m_onAction;
    std::chrono::milliseconds m_duration{0};
    int m_ticket = 0;
    int m_lastTicket = 0;
};

} // namespace ruvo

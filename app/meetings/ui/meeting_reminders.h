#pragma once
// Reminder banners at the bottom right of a window (full width less 8 on phones), the oldest on
// top: each with the reminder line, the place, Join (always enabled) and Dismiss.

#include "meetings/meeting_clock.h"
#include "meetings/meeting_store.h"
#include "meetings/ui/meeting_details.h"
#include "platform/services.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace ruvo {

class ClampedText;

class MeetingReminderBanner : public QWidget {
    Q_OBJECT
public:
    MeetingReminderBanner(std::function<void()> onJoin, std::function<void()> onDismiss, QWidget *parent = nullptr);
    void setMeeting(const MeetingPtr &meeting, const Timestamp &now, const std::optional<QString> &place);
    QString line() const;
    QString placeText() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ClampedText *m_line;
    ClampedText *m_place;
};

// A banner's entrance: a 200 ms fade and, unless motion is reduced, a rise from 12 % of its height
// below its place. It runs once, when the banner first shows.
class MeetingBannerEnter : public QWidget {
    Q_OBJECT
public:
    explicit MeetingBannerEnter(MeetingReminderBanner *banner, QWidget *parent = nullptr);
    MeetingReminderBanner *banner() const { return m_banner; }
    QSize sizeHint() const override;
    bool entering() const;

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void place();

    MeetingReminderBanner *m_banner;
    QGraphicsOpacityEffect *m_fade;
    QVariantAnimation *m_anim = nullptr;
    double m_t = 1;
    bool m_started = false;
};

struct MeetingReminderHostArgs {
    MeetingStorePtr store;
    Services services;
    // Runs after the reminder was dismissed.
    MeetingAction onJoin{};
    // None: each banner shows the meeting's own place.
    std::function<QString(const Meeting &)> placeFor{};
};

// Lies over `over` (a window or a screen), kept at its bottom right as it resizes (24 from the
// right and 88 from the bottom; on phones 8 from each side and 80 from the bottom); it takes no
// room and no clicks outside its banners.
class MeetingReminderHost : public QWidget {
    Q_OBJECT
public:
    MeetingReminderHost(MeetingReminderHostArgs args, QWidget *over);
    void setStore(MeetingStorePtr store);
    // The banners shown, top to bottom.
    QList<MeetingReminderBanner *> banners() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();

    MeetingReminderHostArgs m_args;
    QPointer<QWidget> m_over;
    MeetingClock *m_clock;
    ChangeNotifier::Listener m_storeListener;
    ChangeNotifier::Listener m_remindersListener;
    QHash<QString, MeetingBannerEnter *> m_slots;
    QList<MeetingBannerEnter *> m_order;
};

} // namespace ruvo

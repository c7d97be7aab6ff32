#pragma once
// The signed-in user's meetings across all conversations: a week grid (Monday to Sunday, 48 px an
// hour) on larger windows and an agenda of the next 14 days on phone-sized ones. It loads the range
// it shows, follows the store and the meeting clock, opens the details of a meeting and the editor
// from "New meeting".

#include "meetings/meeting_clock.h"
#include "meetings/meeting_layout.h"
#include "meetings/meeting_store.h"
#include "meetings/ui/meeting_details.h"
#include "platform/services.h"
#include "server/api_models.h"

#include <QAbstractButton>
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace ruvo {

class RuvoBusyRing;

struct CalendarPageArgs {
    MeetingStorePtr store;
    QList<Channel> channels;
    Services services;
    std::function<void(const Channel &)> onOpenChannel{};
    MeetingAction onJoin{};
};

// "Title, Tuesday 4 March · 09:00–09:30, #general": how a block and an agenda row are read out.
QString calendarEntryLabel(const Meeting &meeting, const QList<Channel> &channels);

// One meeting as a focusable button: a block of the grid or a row of the agenda.
class CalendarEntry : public QAbstractButton {
    Q_OBJECT
public:
    enum class Form { block, row };
    CalendarEntry(Form form, QWidget *parent = nullptr);
    void setMeeting(const MeetingPtr &meeting, MeetingStatus status, const QString &place, const QString &label);
    void setStatus(MeetingStatus status);
    MeetingStatus status() const { return m_status; }
    MeetingPtr meeting() const { return m_meeting; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void paintBlock(QPainter &p);
    void paintRow(QPainter &p);

    Form m_form;
    MeetingPtr m_meeting;
    MeetingStatus m_status = MeetingStatus::upcoming;
    QString m_place;
};

class CalendarWeekGrid;

class CalendarPage : public QWidget {
    Q_OBJECT
public:
    explicit CalendarPage(CalendarPageArgs args, QWidget *parent = nullptr);

    void setStore(MeetingStorePtr store);
    void setChannels(QList<Channel> channels);
    // 0: the week that holds today; otherwise moves by that many weeks, then loads.
    void showWeek(int delta);
    // Loads the shown range again (Retry, F5, the agenda's pull).
    void reload();
    void newMeeting();

    Timestamp week() const { return m_week; }
    bool phone() const { return m_phone.value_or(false); }
    bool loading() const { return m_loading; }
    bool loadFailed() const { return m_failed; }
    // The range loaded for the view shown.
    std::pair<Timestamp, Timestamp> window() const;

signals:
    // Tests and the shell hear each range load start.
    void loadStarted(Timestamp from, Timestamp to);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> load();
    void retry(QPushButton *button, QWidget *park);
    void beat();
    void refresh();
    void refreshWeek(const Timestamp &now);
    void refreshAgenda(const Timestamp &now);
    void open(const MeetingPtr &meeting);
    void noticeLayout();
    QWidget *buildWeek();
    QWidget *buildAgenda();

    CalendarPageArgs m_args;
    MeetingClock *m_clock = nullptr;
    ChangeNotifier::Listener m_listener;
    Timestamp m_week;
    bool m_loading = false;
    bool m_failed = false;
    qint64 m_generation = 0;
    std::optional<bool> m_phone;
    QDate m_builtOn; // the local day the view was last built for
    std::optional<int> m_pullFrom;

    QStackedLayout *m_stack = nullptr;
    // Week view.
    QWidget *m_weekView = nullptr;
    QLabel *m_range = nullptr;
    RuvoBusyRing *m_weekRing = nullptr;
    QLabel *m_weekError = nullptr;
    QPushButton *m_weekRetry = nullptr;
    // Where Retry pressed from the keyboard put the focus while it is hidden by the load: the
    // focus goes back to Retry when the load fails again and is still there.
    QPointer<QWidget> m_retryParked;
    QWidget *m_dayHeader = nullptr;
    QScrollArea *m_gridScroll = nullptr;
    CalendarWeekGrid *m_grid = nullptr;
    // Agenda view.
    QWidget *m_agendaView = nullptr;
    QWidget *m_agendaState = nullptr;
    RuvoBusyRing *m_agendaRing = nullptr;
    QLabel *m_agendaEmpty = nullptr;
    QPushButton *m_agendaRetry = nullptr;
    QScrollArea *m_agenda = nullptr;
    QWidget *m_agendaList = nullptr;
    RuvoBusyRing *m_pullRing = nullptr;
};

} // namespace ruvo

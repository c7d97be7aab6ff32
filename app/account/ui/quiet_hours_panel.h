#pragma once
// The account's alert schedule and pauses: whether alerts are quiet now and until when, pausing
// for a while or ending a pause, and the weekly schedule saved to the server. Keeps itself current
// every 60 s and when the application comes back to the foreground, without overwriting edits
// that are not saved. showPauseAlertsMenu is the small menu of the shell's alerts control.

#include "account/quiet_hours.h"
#include "base/clock.h"
#include "base/guard.h"
#include "platform/services.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QAbstractButton;

namespace ruvo {

class RuvoApi;
class RuvoBusyRing;
class QuietStatusCard;

class QuietHoursPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString kLoadFailed =
        QStringLiteral("Couldn’t refresh quiet hours. Your saved settings still apply.");
    static inline const QString kSaveFailed =
        QStringLiteral("Couldn’t save quiet hours. Check your connection and try again.");
    static inline const QString kNoDay = QStringLiteral("Choose at least one day for your schedule.");
    static inline const QString kSameTimes = QStringLiteral("Choose different start and end times.");

    QuietHoursPanel(RuvoApi *api, const Services &services, QWidget *parent = nullptr);
    ~QuietHoursPanel() override;

    // The offered zones, in their order.
    static const QStringList &offeredTimeZones();
    // The drop-down's entries: the offered zones, then the given zone when it is not among them.
    static QStringList zoneEntries(const QString &current);
    // A zone as shown: "_" read as a space.
    static QString zoneLabel(const QString &zone);
    // "08:00 today on this device", or with the short date ("Mar 12, 2026") for another day.
    static QString untilLabel(const Timestamp &t, const QDateTime &now);

    // Fetches and applies the server's preferences (also "Refresh" and "Try again").
    void load();
    // The save button: checks the form and saves it.
    void saveSchedule();
    // The pause control: a pause of that many minutes from now; none ends the pause.
    void pause(std::optional<int> minutes);
    // The time buttons: the picker for the start (or the end) time.
    void pickTime(bool start);

    // Form edits, as the controls make them.
    void setFormEnabled(bool enabled);
    void setFormZone(const QString &zone);
    void toggleDay(int day);
    void setFormMinute(bool start, int minute);

    const std::optional<QuietHoursPreferences> &preferences() const { return m_preferences; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    bool isDirty() const { return m_dirty; }
    const std::optional<QString> &notice() const { return m_error; }
    bool formEnabled() const { return m_enabled; }
    int formStart() const { return m_start; }
    int formEnd() const { return m_end; }
    const QString &formZone() const { return m_zone; }
    const QSet<int> &formDays() const { return m_days; }

    QPushButton *saveButton() const { return m_save; }
    QComboBox *zoneBox() const { return m_zoneBox; }
    QLabel *statusTitle() const { return m_statusTitle; }
    QLabel *statusLine() const { return m_statusLine; }

protected:
    bool event(QEvent *e) override;

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runSave(json::Object body, bool schedule);
    QCoro::Task<> runPickTime(bool start);
    void accept(const json::Object &answer, bool resetForm);
    void present();
    QWidget *buildContent();

    QPointer<RuvoApi> m_api;
    Services m_services;
    std::optional<QuietHoursPreferences> m_preferences;
    bool m_enabled = false;
    int m_start = 1320;
    int m_end = 480;
    QString m_zone = QStringLiteral("UTC");
    QSet<int> m_days{1, 2, 3, 4, 5, 6, 7};
    bool m_loading = true;
    bool m_saving = false;
    bool m_dirty = false;
    Generation m_loads;
    std::optional<QString> m_error;
    Timer m_refresh;
    QMetaObject::Connection m_lifecycle;
    QMetaObject::Connection m_preferencesChanged;

    QStackedWidget *m_body = nullptr;
    QLabel *m_failedText = nullptr;
    QuietStatusCard *m_card = nullptr;
    QLabel *m_statusTitle = nullptr;
    QLabel *m_statusLine = nullptr;
    QPushButton *m_pauseButton = nullptr;
    QPushButton *m_endPause = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QLabel *m_pauseHint = nullptr;
    QAbstractButton *m_switch = nullptr;
    QPushButton *m_from = nullptr;
    QPushButton *m_until = nullptr;
    QComboBox *m_zoneBox = nullptr;
    QList<QPushButton *> m_dayChips;
    QLabel *m_hint = nullptr;
    QLabel *m_notice = nullptr;
    QPushButton *m_save = nullptr;
    RuvoBusyRing *m_saveRing = nullptr;
};

// The alerts control's menu for the account of api at position (a box in the window's
// coordinates): pause for an hour, until tomorrow 09:00, resume (only while paused), or open the
// quiet-hours panel in a dialog. Completes when the menu (and what it opened) closed and the
// chosen request and its snack bar are done; it changes nothing locally, so the caller reloads.
QCoro::Task<> showPauseAlertsMenu(QWidget *context, RuvoApi *api, QRect position, QuietHoursPreferences current,
                                  Services services);

} // namespace ruvo

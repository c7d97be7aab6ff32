#pragma once
// The form that schedules a meeting or changes one: where, title, date, start, duration, notes.
// A dialog (at most 440 wide) on larger windows, a sheet on phone-sized ones; it answers the saved
// meeting, the unchanged meeting when an edit changed nothing, or none when closed unsaved.

#include "kit/ui/grapheme_fields.h"
#include "meetings/meeting_store.h"
#include "platform/services.h"
#include "server/api_models.h"
#include "server/meeting.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTime>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace ruvo {

class ClampedText;

struct MeetingEditorArgs {
    MeetingStorePtr store;
    QList<Channel> channels;
    Services services;
    std::optional<Timestamp> day{};
    MeetingPtr existing{};
    std::optional<Channel> locked{};
    // A phone-sized window: no Cancel button (the sheet is dismissed instead). showMeetingEditor
    // sets it from the window.
    bool phone = false;
};

class MeetingEditor : public QWidget {
    Q_OBJECT
public:
    explicit MeetingEditor(MeetingEditorArgs args, QWidget *parent = nullptr);

    // The form as shown (tests and the dialog read these).
    QDate date() const { return m_date; }
    QTime start() const { return m_start; }
    qint64 duration() const { return m_duration; }
    std::optional<QString> error() const;
    bool saving() const { return m_saving; }
    QComboBox *durationBox() const { return m_durationBox; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPushButton *saveButton() const { return m_save; }

    void setDate(const QDate &date);
    void setStart(const QTime &start);
    void choosePlace(const QString &channelId);
    void save();

    // The whole form: the dialog grows with it (an error line) as far as the window lets it.
    QSize sizeHint() const override;

signals:
    // The editor is done: the saved or unchanged meeting, or null for none.
    void finished(MeetingPtr meeting);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> send();
    QCoro::Task<> pickDate();
    QCoro::Task<> pickStart();
    void refresh();
    void setBusy(bool busy);
    void showError(const std::optional<QString> &text);
    std::optional<Channel> fixedPlace() const;

    MeetingEditorArgs m_args;
    QString m_placeId;
    QDate m_date;
    QTime m_start;
    qint64 m_duration = 30;
    bool m_saving = false;
    // A create the workspace never answered may still have been carried out: the meetings of its
    // place known before it, so that the next Schedule looks for it before creating another.
    struct Unanswered {
        QString placeId;
        QSet<QString> known;
    };
    std::optional<Unanswered> m_unanswered;
    QList<Channel> m_places;
    QWidget *m_form = nullptr;

    QComboBox *m_where = nullptr;
    GraphemeLineEdit *m_title = nullptr;
    QPushButton *m_dateButton = nullptr;
    QPushButton *m_startButton = nullptr;
    QComboBox *m_durationBox = nullptr;
    GraphemeTextEdit *m_notes = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};

// Opens the editor over the window of context and answers when it closes.
QCoro::Task<MeetingPtr> showMeetingEditor(QWidget *context, MeetingEditorArgs args);

} // namespace ruvo

#pragma once
// What every work editor shares: the dialog frame (title and close, the fields in a scrolling
// area, the error line, Cancel/Close and Save), the person picker and the date button. While a
// save runs the frame cannot be left: its close icon and buttons are disabled and back, Escape
// and a click outside are refused.

#include <QCoro/QCoroTask>
#include <QComboBox>
#include <QDateTime>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "server/api_models.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace ruvo {

class Route;

class WorkEditorFrame : public QWidget {
    Q_OBJECT
public:
    // save: none when the user may not save or there is nothing to save.
    WorkEditorFrame(const QString &title, QWidget *content, std::function<void()> save, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    void setError(const std::optional<QString> &error);
    void setSave(std::function<void()> save);

    QToolButton *closeButton() const { return m_close; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *errorLabel() const { return m_error; }

    // Opens the frame as a dialog over context's window (at least 16 from its edges, at most
    // 560 wide and 800 high); the route answers true only after a save.
    static Route *open(QWidget *context, WorkEditorFrame *frame);

protected:
    void showEvent(QShowEvent *) override;

private:
    void sync();

    bool m_busy = false;
    std::function<void()> m_onSave;
    QToolButton *m_close = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_error = nullptr;
};

// A person picker: "Choose a person", then each member; a value outside the members shows as
// "Choose a person". Required fields validate to "Choose a " + the label in lower case + ".".
class WorkMemberField : public QWidget {
    Q_OBJECT
public:
    WorkMemberField(QString label, QString value, QList<User> members, std::function<void(const QString &)> onChanged,
                    bool enabled, bool required, QWidget *parent = nullptr);

    // A new member list starts the field again from the shown value.
    void setMembers(QList<User> members, const QString &value);
    QString shownValue() const;
    // The validation message, shown under the field; nullopt when valid.
    std::optional<QString> validate();
    QComboBox *combo() const { return m_combo; }
    QLabel *message() const { return m_message; }

private:
    void fill(const QString &value);

    QString m_label;
    QList<User> m_members;
    std::function<void(const QString &)> m_onChanged;
    bool m_required;
    QComboBox *m_combo;
    QLabel *m_message;
};

// The date button: "<label>: <date>", with "Clear date" when set. The time picker follows the
// day picker when includeTime is set; cancelling either keeps the old value.
class WorkDateField : public QWidget {
    Q_OBJECT
public:
    WorkDateField(QString label, std::optional<QDateTime> value,
                  std::function<void(std::optional<QDateTime>)> onChanged, bool enabled, bool includeTime,
                  QWidget *parent = nullptr);

    void setValue(std::optional<QDateTime> value);
    const std::optional<QDateTime> &value() const { return m_value; }
    QPushButton *button() const { return m_button; }
    QPushButton *clearButton() const { return m_clear; }

    // The day and time pickers; tests replace them.
    using DayPicker =
        std::function<QCoro::Task<std::optional<QDate>>(QWidget *, QDate initial, QDate first, QDate last)>;
    using TimePicker = std::function<QCoro::Task<std::optional<QTime>>(QWidget *, QTime initial)>;
    void setPickers(DayPicker day, TimePicker time);
    QCoro::Task<> pick();

private:
    void sync();

    QString m_label;
    std::optional<QDateTime> m_value;
    std::function<void(std::optional<QDateTime>)> m_onChanged;
    bool m_includeTime;
    QPushButton *m_button;
    QPushButton *m_clear;
    DayPicker m_day;
    TimePicker m_time;
};

} // namespace ruvo

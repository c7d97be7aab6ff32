/*
 * Supplies the dialog frame for the work editors and two fields they place in it, a person picker
 * and a date button. The frame holds a busy flag and a save function; sync() derives the buttons
 * and the route's permission to close from these, so code that changes either one calls it. The
 * two fields report the user's choices through callbacks, and their owner decides what to keep.
 * The date button runs its pickers in a coroutine that checks the widget still exists after each
 * wait.
 */
#include "work/ui/work_editor_frame.h"

#include "base/async.h"
#include "base/guard.h"
#include "base/time.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/date_time_pickers.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/text_label.h"
#include "work/work_words.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ruvo {

WorkEditorFrame::WorkEditorFrame(const QString &title, QWidget *content, std::function<void()> save, QWidget *parent)
    : QWidget(parent), m_onSave(std::move(save))
{
    setObjectName(QStringLiteral("work-editor"));
    const bool phone = RuvoContext::of(this).type().phone;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(phone ? 56 : 48);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 8, 0);
    QLabel *heading = textLabel(title, TextRole::paneTitle, Token::ink, header, QStringLiteral("work-editor-title"),
                                LabelKind::heading);
    heading->setWordWrap(false);
    heading->setAccessibleName(title);
    // The ignored width lets a long title be cut instead of forcing the dialog wider; the full
    // text stays available as the accessible name.
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(heading, 1);
    m_close = new QToolButton(header);
    m_close->setObjectName(QStringLiteral("work-editor-close"));
    m_close->setIcon(ruvoGlyphIcon(RuvoGlyph::close, RuvoContext::of(this).ruvo().inkMuted));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    // The route is looked up on the click because the frame is built before it is opened. Closing
    // without a value keeps this apart from a save, which closes with true.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (Route *r = Route::of(this); r && !m_busy)
            r->close();
    });
    headerRow->addWidget(m_close);
    column->addWidget(header);

    auto *scroll = new QScrollArea(this);
    // Tab goes to the controls it holds, and it follows the one focused: as a stop of its own it
    // drew a ring round the whole form.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, and the scroll area takes ownership of it
    // in setWidget().
    scroll->setWidgetResizable(true);
    content->setContentsMargins(16, 0, 16, 8);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Placed outside the scroll area, so a failure stays in view wherever the form is scrolled.
    m_error = textLabel(QString(), TextRole::preview, Token::danger, this, QStringLiteral("work-editor-error"));
    m_error->setContentsMargins(16, 4, 16, 4);
    m_error->hide();
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 8, 16, 16);
    buttons->addStretch();
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("work-editor-cancel"));
    setButtonKind(m_cancel, ButtonKind::text);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (Route *r = Route::of(this); r && !m_busy)
            r->close();
    });
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("work-editor-save"));
    setButtonKind(m_save, ButtonKind::filled);
    // The function is read at the time of the click, so one given later through setSave() takes
    // effect without a new connection.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_onSave && !m_busy)
            m_onSave();
    });
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    // Gives the cancel and save buttons their text, which was left empty above.
    sync();
}

// An empty function turns the frame into a view: Save disappears and "Cancel" becomes "Close".
void WorkEditorFrame::setSave(std::function<void()> save)
{
    m_onSave = std::move(save);
    sync();
}

void WorkEditorFrame::setBusy(bool busy)
{
    m_busy = busy;
    sync();
}

// nullopt empties and hides the line, so it takes no room; editors pass it when a new attempt
// starts.
void WorkEditorFrame::setError(const std::optional<QString> &error)
{
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

// Sets the whole state anew from m_busy and m_onSave, so it may be called repeatedly. Busy with a
// save function gives a disabled "Saving…" and a disabled "Cancel"; idle without one gives just
// "Close".
void WorkEditorFrame::sync()
{
    m_close->setEnabled(!m_busy);
    m_cancel->setText(m_onSave ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    m_cancel->setEnabled(!m_busy);
    m_save->setVisible(bool(m_onSave));
    m_save->setText(m_busy ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    m_save->setEnabled(!m_busy);
    // While busy, back, Escape and a click outside are refused too.
    if (Route *r = Route::of(this))
        r->setCanPop(!m_busy);
}

// Before the frame is in a dialog there may be no route to tell, so the state is applied again on
// showing.
void WorkEditorFrame::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    sync();
}

// The sync() after openDialog() passes the busy state to the new route, in case it was set before
// the frame had one.
Route *WorkEditorFrame::open(QWidget *context, WorkEditorFrame *frame)
{
    DialogOptions options;
    options.inset = QMargins(16, 16, 16, 16);
    options.maxWidth = 560;
    options.maxHeight = 800;
    options.name = QStringLiteral("work-editor");
    Route *route = openDialog(context, frame, options);
    frame->sync();
    return route;
}

// ---------------------------------------------------------------- member field

WorkMemberField::WorkMemberField(QString label, QString value, QList<User> members,
                                 std::function<void(const QString &)> onChanged, bool enabled, bool required,
                                 QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_members(std::move(members)), m_onChanged(std::move(onChanged)),
      m_required(required)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel *caption = textLabel(m_label, TextRole::meta, Token::inkMuted, this);
    caption->setWordWrap(false);
    column->addWidget(caption);
    m_combo = new QComboBox(this);
    // Sized by the form, not by the longest name: a long one is cut in the field, whole in its list.
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(12);
    m_combo->setAccessibleName(m_label);
    m_combo->setEnabled(enabled);
    caption->setBuddy(m_combo);
    column->addWidget(m_combo);
    m_message = textLabel(QString(), TextRole::meta, Token::danger, this);
    m_message->setWordWrap(false);
    m_message->hide();
    column->addWidget(m_message);
    // The starting value is shown without a call to m_onChanged, since the caller supplied it.
    fill(value);
    // Picking the first entry, "Choose a person", reports an empty id, so the owner's stored value
    // is cleared along with the field.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        if (m_onChanged)
            m_onChanged(m_combo->itemData(index).toString());
    });
}

// Rebuilds the list with the prompt at index 0. For members a, b, c and value b, the count is 3
// once b is added, so index 2 is selected. An empty or unknown value stays on the prompt. Signals
// are blocked because clearing and filling change the current index several times.
void WorkMemberField::fill(const QString &value)
{
    const QSignalBlocker quiet(m_combo);
    m_combo->clear();
    m_combo->addItem(QStringLiteral("Choose a person"), QString());
    int shown = 0;
    for (const User &u : std::as_const(m_members)) {
        m_combo->addItem(u.shownName(), u.id());
        if (!value.isEmpty() && u.id() == value)
            shown = m_combo->count() - 1;
    }
    m_combo->setCurrentIndex(shown);
}

// Does not call m_onChanged, even if the value is missing from the new list and the field falls
// back to the prompt; a caller that keeps its own copy has to deal with that.
void WorkMemberField::setMembers(QList<User> members, const QString &value)
{
    m_members = std::move(members);
    fill(value);
}

// Reads the combo box, not the value passed in, so an id outside the members comes back empty.
QString WorkMemberField::shownValue() const { return m_combo->currentData().toString(); }

// Updates the message and the error mark on each call, so validating again after a choice removes
// an old error. A field that is not required passes even when empty.
std::optional<QString> WorkMemberField::validate()
{
    std::optional<QString> message;
    // The article stays "a" whatever the label.
    if (m_required && shownValue().isEmpty())
        message = QStringLiteral("Choose a ") + m_label.toLower() + u'.';
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
    setFieldError(m_combo, message.has_value());
    return message;
}

// ---------------------------------------------------------------- date field

WorkDateField::WorkDateField(QString label, std::optional<QDateTime> value,
                             std::function<void(std::optional<QDateTime>)> onChanged, bool enabled, bool includeTime,
                             QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_value(std::move(value)), m_onChanged(std::move(onChanged)),
      m_includeTime(includeTime), m_day(pickDate), m_time(pickTime)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton(this);
    setButtonKind(m_button, ButtonKind::outlined);
    m_button->setEnabled(enabled);
    row->addWidget(m_button);
    m_clear = new QPushButton(QStringLiteral("Clear date"), this);
    setButtonKind(m_clear, ButtonKind::text);
    m_clear->setEnabled(enabled);
    row->addWidget(m_clear);
    row->addStretch();
    // The click handler cannot wait for the pickers, so the coroutine is detached; pick() guards
    // itself against the field going away meanwhile.
    connect(m_button, &QPushButton::clicked, this, [this] { detach(pick()); });
    // Just reports the wish to clear: m_value and the button text stay until the owner calls
    // setValue().
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_onChanged)
            m_onChanged(std::nullopt);
    });
    sync();
}

void WorkDateField::setPickers(DayPicker day, TimePicker time)
{
    m_day = std::move(day);
    m_time = std::move(time);
}

// Does not call m_onChanged, so the owner can call it from inside that callback without looping.
void WorkDateField::setValue(std::optional<QDateTime> value)
{
    m_value = std::move(value);
    sync();
}

// Goes through milliseconds since the epoch, so the same instant is formatted whatever the value's
// time zone. Without a value, workDate() gets empty text and supplies the wording after the label,
// and the clear button is hidden.
void WorkDateField::sync()
{
    const QString date = m_value ? workDate(Timestamp::fromMs(m_value->toMSecsSinceEpoch()).toIso8601(), m_includeTime)
                                 : workDate(QString(), m_includeTime);
    m_button->setText(m_label + QStringLiteral(": ") + date);
    m_clear->setVisible(m_value.has_value());
}

QCoro::Task<> WorkDateField::pick()
{
    const Guard guard(this);
    // Without a value, the pickers start at the current day and time.
    const QDateTime start = m_value.value_or(QDateTime::currentDateTime());
    const QDate first(2020, 1, 1);
    // The last day moves with the current year: in 2026 the range runs from 1 January 2020 to 1
    // January 2046.
    const QDate last(QDate::currentDate().year() + 20, 1, 1);
    QCoro::Task<std::optional<QDate>> choosingDay = m_day(this, start.date(), first, last);
    const std::optional<QDate> day = co_await std::move(choosingDay);
    // The guard comes first because the field may have been destroyed while the picker was open,
    // and the next step reads m_includeTime. A cancelled picker ends here with nothing reported.
    if (!guard || !day)
        co_return;
    // A day on its own is reported as midnight local time, replacing the time of day the old value
    // had.
    if (!m_includeTime) {
        if (m_onChanged)
            m_onChanged(QDateTime(*day, QTime(0, 0)));
        co_return;
    }
    // Seconds are dropped before the time picker opens: 14:35:50 is offered as 14:35.
    QCoro::Task<std::optional<QTime>> choosingTime = m_time(this, QTime(start.time().hour(), start.time().minute()));
    const std::optional<QTime> time = co_await std::move(choosingTime);
    // A cancelled time drops the picked day too.
    if (!guard || !time)
        co_return;
    // Day and time are reported together in one call, in local time with zero seconds; the field
    // shows them once the owner calls setValue().
    if (m_onChanged)
        m_onChanged(QDateTime(*day, QTime(time->hour(), time->minute())));
}

} // namespace ruvo

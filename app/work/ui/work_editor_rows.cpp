/*
 * Supplies the pieces that several work editors build on: a toggling row, a folding section of
 * rows, a counted title field, and the coroutines that open an editor and send what it holds. An
 * editor is shown by runWorkEditor, which suspends until the route closes. Its save builds a body
 * with workEditBody, sends it through sendWorkItem or sendWorkEdit, and hands the outcome to
 * finishWorkSave. Failures travel as an optional text, where nullopt means success, so no
 * exception from the request reaches the editor. Closing the route with true is what makes the
 * waiting runWorkEditor answer true.
 */
#include "work/ui/work_editor_rows.h"

#include "kit/text/graphemes.h"
#include "kit/ui/grapheme_fields.h"
#include "server/api.h"
#include "base/api_failure.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/navigator.h"
#include "kit/ui/text_label.h"
#include "work/ui/work_editor_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <memory>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace ruvo {

// Raises the width alone: a natural size of 400 by 300 becomes 528 by 300, while one 600 wide is
// kept as it is.
QSize workEditorHint(const QSize &natural)
{
    return QSize(std::max(natural.width(), kWorkEditorWidth), natural.height());
}

json::Value workIdList(const QStringList &ids)
{
    json::Array out;
    for (const QString &id : ids)
        out.push_back(json::value(id));
    return out;
}

// ---------------------------------------------------------------- check row

WorkCheckRow::WorkCheckRow(const QString &title, const QString &subtitle, bool checked,
                           std::function<void(bool)> onToggled, int titleLines, QWidget *parent)
    : QWidget(parent), m_fullTitle(title)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    m_box = new QCheckBox(this);
    // Set before the toggled signal is connected below, so the initial state does not call
    // onToggled.
    m_box->setChecked(checked);
    m_box->setAccessibleName(title);
    m_box->setAccessibleDescription(subtitle);
    row->addWidget(m_box, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    // Long titles (message bodies) are cut at titleLines lines.
    QString shown = title;
    // Two cuts follow, first by lines, then by length. With titleLines 2, a five-line body keeps
    // its first two lines, and a text still over 480 characters is cut there. A titleLines of 0 or
    // less skips both. title() still answers the full text from m_fullTitle.
    if (titleLines > 0) {
        const QStringList lines = title.split(u'\n');
        if (lines.size() > titleLines)
            shown = lines.mid(0, titleLines).join(u'\n') + QStringLiteral("…");
        if (shown.size() > 240 * titleLines)
            shown = shown.left(240 * titleLines) + QStringLiteral("…");
    }
    m_title = textLabel(shown, TextRole::body, Token::ink, this, QStringLiteral("check-row-title"));
    // The label wraps, so a single long line could still grow tall; the height cap holds it to
    // titleLines lines, and to one line when titleLines is 0.
    m_title->setMaximumHeight(m_title->fontMetrics().lineSpacing() * std::max(1, titleLines) + 2);
    column->addWidget(m_title);
    m_subtitle = textLabel(subtitle, TextRole::meta, Token::inkMuted, this, QStringLiteral("check-row-subtitle"));
    m_subtitle->setVisible(!subtitle.isEmpty());
    column->addWidget(m_subtitle);
    row->addLayout(column, 1);
    connect(m_box, &QCheckBox::toggled, this, [onToggled = std::move(onToggled)](bool on) {
        if (onToggled)
            onToggled(on);
    });
}

QString WorkCheckRow::title() const { return m_fullTitle; }
QString WorkCheckRow::subtitle() const { return m_subtitle->text(); }

void WorkCheckRow::setRowEnabled(bool enabled)
{
    m_box->setEnabled(enabled);
    m_title->setEnabled(enabled);
    m_subtitle->setEnabled(enabled);
}

void WorkCheckRow::mouseReleaseEvent(QMouseEvent *e)
{
    // Presses on the labels fall through to the row, which toggles the box itself, so onToggled
    // runs just as for a click on the box. setRowEnabled disables the children and not the row,
    // hence the check of the box here. The rect test lets the user cancel by dragging off the row
    // before letting go.
    if (e->button() == Qt::LeftButton && m_box->isEnabled() && rect().contains(e->position().toPoint()))
        m_box->toggle();
    QWidget::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------- selection section

WorkSelectionSection::WorkSelectionSection(QString label, QWidget *parent) : QWidget(parent), m_label(std::move(label))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("selection-header"));
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setCheckable(true);
    setButtonKind(m_header, ButtonKind::menuItem);
    QFont f = RuvoContext::of(this).type().body.withWeight(600).font();
    m_header->setFont(f);
    column->addWidget(m_header);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setMaximumHeight(280);
    m_rowsHost = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(4, 0, 4, 0);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    m_scroll->setWidget(m_rowsHost);
    column->addWidget(m_scroll);
    connect(m_header, &QToolButton::toggled, this, [this](bool on) { setExpanded(on); });
    // Gives the header its text and icon and hides the scroll box, since m_expanded starts out
    // false.
    sync();
}

void WorkSelectionSection::setCount(int count)
{
    m_count = count;
    sync();
}

void WorkSelectionSection::setExpanded(bool expanded)
{
    m_expanded = expanded;
    sync();
}

void WorkSelectionSection::clearRows()
{
    // Empties the layout completely, the stretch from the constructor included. takeAt hands over
    // the layout item but leaves the widget a child of m_rowsHost, so the widget is hidden at once
    // and deleted later, which lets a row trigger this from its own signal. The item itself has to
    // be deleted here.
    while (m_rows->count() > 0) {
        QLayoutItem *item = m_rows->takeAt(0);
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void WorkSelectionSection::fitRows()
{
    // The layout is brought up to date first, or the size hint could still be that of the earlier
    // rows. Rows of 100 px give a box of 102, no rows give the minimum of 24, and 500 px of rows
    // stop at 280 and scroll.
    m_rows->activate();
    const int wanted = m_rowsHost->sizeHint().height() + 2;
    m_scroll->setFixedHeight(std::min(280, std::max(24, wanted)));
}

// Brings the header and the scroll box in line with m_count and m_expanded; each setter stores its
// value and then calls this.
void WorkSelectionSection::sync()
{
    const QString subtitle = QString::number(m_count) + QStringLiteral(" linked");
    m_header->setText(m_label + QStringLiteral("  ·  ") + subtitle);
    m_header->setAccessibleName(m_label);
    m_header->setAccessibleDescription(subtitle);
    m_header->setIcon(ruvoGlyphIcon(m_expanded ? RuvoGlyph::chevronUp : RuvoGlyph::chevronDown,
                                    RuvoContext::of(this).ruvo().inkMuted));
    {
        // The check state has to follow m_expanded when setExpanded is called from code, or the
        // next click would toggle to the state already shown. The blocker keeps setChecked from
        // emitting toggled, which would lead back into setExpanded.
        const QSignalBlocker quiet(m_header);
        m_header->setChecked(m_expanded);
    }
    m_scroll->setVisible(m_expanded);
}

// ---------------------------------------------------------------- the write

QCoro::Task<std::optional<QString>> sendWorkEdit(QPointer<WorkspaceWorkData> data, QString method, QStringList segments,
                                                 json::Object body)
{
    // The QPointer reads null once the work data is destroyed; the edit then ends with a text and
    // nothing is sent. The arguments are taken by value because the coroutine can outlive the
    // caller's own variables.
    if (!data)
        co_return WorkspaceWorkData::kAccountChanged;
    try {
        QCoro::Task<json::Object> writing = data->write(std::move(method), std::move(segments), std::move(body));
        co_await std::move(writing);
        co_return std::nullopt;
    } catch (...) {
        // Every exception becomes a text here, with the general sentence as the fallback, so
        // callers need no try block of their own.
        co_return failureMessageOr(std::current_exception(), WorkspaceWorkData::kUnreachable);
    }
}

WorkTitleField addWorkTitleField(QBoxLayout *column, const QString &caption, const QString &text, int limit,
                                 const QString &name, QWidget *parent)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(2);
    QLabel *captionLabel = textLabel(caption, TextRole::meta, Token::inkMuted, parent);
    box->addWidget(captionLabel);
    // The struct carries plain pointers; the widgets belong to the widget tree and the pointers
    // are good for as long as that lives.
    WorkTitleField out;
    out.field = new QLineEdit(text, parent);
    out.field->setObjectName(name);
    out.field->setAccessibleName(caption);
    // A title already longer (written elsewhere) stays whole: the field would cut it, and a save
    // would send it cut.
    limitGraphemes(out.field, std::max<qint64>(limit, graphemeCount(text)));
    captionLabel->setBuddy(out.field);
    box->addWidget(out.field);
    auto *foot = new QHBoxLayout;
    out.message = textLabel(QString(), TextRole::meta, Token::danger, parent, name + QStringLiteral("-message"));
    out.message->hide();
    foot->addWidget(out.message, 1);
    QLabel *count = textLabel(QString(), TextRole::meta, Token::inkMuted, parent, name + QStringLiteral("-count"));
    count->setWordWrap(false);
    foot->addWidget(count, 0, Qt::AlignRight | Qt::AlignTop);
    box->addLayout(foot);
    column->addLayout(box);
    // Counts against the plain limit, not the raised one used for cutting: with a limit of 120, an
    // existing title of 130 stays whole and is still counted against 120.
    countGraphemes(out.field, count, limit);
    return out;
}

bool WorkTitleField::showError(const QString &text) const
{
    // The text decides the state, so a caller can pass the result of its check straight in and
    // stop when true comes back.
    const bool error = !text.isEmpty();
    message->setText(text);
    message->setVisible(error);
    setFieldError(field, error);
    return error;
}

json::Object workEditBody(const std::optional<json::Object> &existing)
{
    // A new item gets an empty body. For an existing one the version key is written even when the
    // item lacks it, as an explicit JSON null.
    json::Object body;
    if (existing) {
        const json::Value *version = existing->if_contains("version");
        body["version"] = version ? *version : json::Value(nullptr);
    }
    return body;
}

QCoro::Task<std::optional<QString>> sendWorkItem(QPointer<WorkspaceWorkData> data, QString collection,
                                                 std::optional<json::Object> existing, json::Object body)
{
    // The item's presence picks the request: an existing task with id "t1" is a PATCH to the
    // segments "tasks" and "t1", and a new one is a POST to "tasks" alone.
    QCoro::Task<std::optional<QString>> sending =
        existing ? sendWorkEdit(data, QStringLiteral("PATCH"), {collection, json::textOrEmpty(*existing, "id")},
                                std::move(body))
                 : sendWorkEdit(data, QStringLiteral("POST"), {collection}, std::move(body));
    co_return co_await std::move(sending);
}

void finishWorkSave(QWidget *editor, WorkEditorFrame *frame, const std::optional<QString> &failure,
                    const std::function<void()> &endSaving)
{
    // On success the route closes and endSaving is not called, so the editor keeps its busy state
    // while it goes away. An editor that sits on no route has nothing to close.
    if (!failure) {
        if (Route *r = Route::of(editor))
            r->close(true);
        return;
    }
    frame->setError(failure);
    // The busy state ends before Save is focused, because a disabled button cannot take the focus.
    endSaving();
    frame->saveButton()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<bool> runWorkEditor(QWidget *context, WorkEditorFrame *frame, QWidget *initialFocus)
{
    Route *route = WorkEditorFrame::open(context, frame);
    // When no route could be opened the answer is false, the same as for an editor closed without
    // saving.
    if (!route)
        co_return false;
    if (initialFocus) {
        route->setInitialFocus(initialFocus);
        initialFocus->setFocus(Qt::OtherFocusReason);
    }
    QCoro::Task<std::optional<bool>> waiting = routeResult<bool>(route);
    const std::optional<bool> saved = co_await std::move(waiting);
    // A route closed without a bool gives nullopt, which counts as not saved.
    co_return saved.value_or(false);
}

} // namespace ruvo

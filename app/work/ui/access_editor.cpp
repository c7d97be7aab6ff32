/*
 * Edits who owns a channel, its target date, its privacy and its members, and sends them in one
 * PATCH. The constructor copies the record into fields, the controls write to those fields, and
 * rebuild() draws texts, rows and enabled states from them, so the fields and not the widgets hold
 * the truth. For a manager loadPeople() then replaces the offered people with the workspace's
 * users. save() checks the owner before write() sends, and a failed write refreshes the shared
 * data and leaves the editor open. Both coroutines test a guard after waiting, as the editor can
 * be closed meanwhile.
 */
#include "work/ui/access_editor.h"

#include "base/api_failure.h"
#include "base/guard.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/navigator.h"
#include "kit/ui/outlined_controls.h"
#include "kit/ui/text_label.h"
#include "kit/ui/modal.h"
#include "server/api.h"
#include "work/ui/task_editor.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_editor_rows.h"
#include "work/ui/work_pane_controls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ruvo {

namespace {} // namespace

AccessEditor::AccessEditor(WorkspaceWorkData &data, QWidget *parent) : QWidget(parent), m_data(&data)
{
    setObjectName(QStringLiteral("access-editor"));
    const json::Object channel = data.channel();
    m_owner = json::textOrEmpty(channel, "owner_id");
    m_isPrivate = data.isPrivate();
    // Keeps the state found on opening and is not changed later, while m_isPrivate follows the
    // switch. A channel just switched to private can therefore be switched back until it is saved.
    m_wasPrivate = m_isPrivate;
    for (const User &u : data.members())
        m_members << u.id();
    m_target = workLocalTime(channel.if_contains("target_at"));
    // A record without a version gives JSON null, and write() sends that null instead of leaving
    // the key out.
    const json::Value *version = channel.if_contains("version");
    m_version = version ? *version : json::Value(nullptr);
    // The record's members are the people offered until loadPeople() has succeeded, and for
    // someone who cannot manage they stay so, because nothing is loaded then.
    m_offered = data.members();

    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);

    auto *switchRow = new QHBoxLayout;
    auto *switchText = new QVBoxLayout;
    switchText->setSpacing(2);
    auto *switchTitle = textLabel(QStringLiteral("Private channel"), TextRole::rowTitleSeen, Token::ink, this);
    switchText->addWidget(switchTitle);
    m_privateText = textLabel(QString(), TextRole::preview, Token::inkMuted, this, QStringLiteral("private-subtitle"));
    switchText->addWidget(m_privateText);
    switchRow->addLayout(switchText, 1);
    m_private = new QCheckBox(this);
    m_private->setObjectName(QStringLiteral("private-switch"));
    m_private->setAccessibleName(QStringLiteral("Private channel"));
    setSwitchLook(m_private);
    // Set before the handler is connected: toggled would run rebuild(), which needs widgets that
    // do not exist yet.
    m_private->setChecked(m_isPrivate);
    switchRow->addWidget(m_private, 0, Qt::AlignVCenter);
    column->addLayout(switchRow);
    connect(m_private, &QCheckBox::toggled, this, [this](bool on) {
        // rebuild() already disables the switch for such a channel, so this catches a change made
        // from code. The blocker keeps setting it back from entering this handler again.
        if (m_wasPrivate && !on) {
            // A private channel never becomes public here.
            const QSignalBlocker quiet(m_private);
            m_private->setChecked(true);
            return;
        }
        m_isPrivate = on;
        rebuild();
    });

    // Starts without choices; rebuild() supplies them. A new owner needs a full rebuild, since the
    // "Channel owner" mark and the locked row move to another person.
    m_ownerField = new WorkMemberField(
        QStringLiteral("Owner"), m_owner, {},
        [this](const QString &id) {
            m_owner = id;
            rebuild();
        },
        canManage(), false, this);
    column->addWidget(m_ownerField);
    // No other control depends on the date, so the callback updates this field alone and skips
    // rebuild().
    m_targetField = new WorkDateField(
        QStringLiteral("Target"), m_target,
        [this](std::optional<QDateTime> v) {
            m_target = v;
            m_targetField->setValue(v);
        },
        canManage(), true, this);
    m_targetField->setObjectName(QStringLiteral("access-target"));
    column->addWidget(m_targetField);

    m_count = textLabel(QString(), TextRole::body, Token::ink, this, QStringLiteral("access-count"));
    m_count->setFont(RuvoContext::of(this).type().body.withWeight(600).font());
    column->addWidget(m_count);
    m_loadingLine = textLabel(QStringLiteral("Loading people…"), TextRole::preview, Token::inkMuted, this,
                              QStringLiteral("access-loading"));
    column->addWidget(m_loadingLine);
    m_people = new QWidget(this);
    m_people->setObjectName(QStringLiteral("access-people"));
    m_peopleRows = new QVBoxLayout(m_people);
    m_peopleRows->setContentsMargins(0, 0, 0, 0);
    m_peopleRows->setSpacing(0);
    column->addWidget(m_people);
    if (!canManage())
        column->addWidget(workHelperText(QStringLiteral("A channel manager can update membership and access."), this));
    column->addStretch(1);

    // The frame must exist before the first rebuild(), which ends in syncSave() and uses it.
    m_frame = new WorkEditorFrame(QStringLiteral("Channel members & access"), new OutlinedControls(this), nullptr);
    rebuild();
    if (canManage())
        loadPeople();
}

// The QPointer turns null when the data is destroyed, and the editor then counts as read-only.
bool AccessEditor::canManage() const { return m_data && m_data->canManage(); }

bool AccessEditor::sameAccount() const
{
    return m_data && m_data->api() && m_data->api()->meId() == m_data->accountId();
}

// Runs at the end of rebuild(), so whoever changes m_loadingPeople must call rebuild() for Save to
// follow. A save under way is not considered here; save() itself turns away a second call.
void AccessEditor::syncSave()
{
    if (canManage() && !m_loadingPeople)
        m_frame->setSave([this] { save(); });
    else
        m_frame->setSave(nullptr);
}

QCoro::Task<> AccessEditor::loadPeople()
{
    // QCoro tasks start at once, so this part still runs inside the constructor, and Save is
    // withdrawn before the request goes out.
    m_loadingPeople = true;
    rebuild();
    if (!m_data || !m_data->api())
        co_return;
    const Guard guard(this);
    RuvoApi &api = *m_data->api();
    std::optional<QString> failure;
    QList<User> people;
    try {
        QCoro::Task<QList<User>> loading = api.users();
        const QList<User> users = co_await std::move(loading);
        for (const User &u : users) {
            // Agents and external users get no row and cannot be picked as owner. m_members is
            // left as it was, so an id without a row is still counted and sent for a private
            // channel.
            if (!u.isAgent() && !u.external())
                people << u;
        }
    } catch (...) {
        // Only stored here, because the frame may be touched only after the guard below has been
        // tested.
        failure = failureMessageOr(std::current_exception(), WorkspaceWorkData::kUnreachable);
    }
    if (!guard)
        co_return;
    // Loading ends here too, so a manager gets Save back with the people offered before the
    // request.
    if (failure) {
        m_frame->setError(failure);
        m_loadingPeople = false;
        rebuild();
        co_return;
    }
    // After a change of account the list stays loading and Save stays away.
    if (!sameAccount())
        co_return;
    m_offered = people;
    m_loadingPeople = false;
    rebuild();
}

void AccessEditor::rebuild()
{
    const bool manage = canManage();
    const bool enabled = manage && !m_saving;
    m_private->setEnabled(enabled && !m_wasPrivate);
    m_privateText->setText(m_isPrivate
                               ? QStringLiteral("Only selected members can read this channel and its files. "
                                                "Private channels stay private.")
                               : QStringLiteral("Everyone in the workspace can read this channel and its files."));
    // A private channel can only be owned by a selected member. With A, B and C offered and A and
    // C selected, the choices are A and C; for a public channel they are all three.
    QList<User> ownerChoices;
    for (const User &u : std::as_const(m_offered)) {
        if (!m_isPrivate || m_members.contains(u.id()))
            ownerChoices << u;
    }
    m_ownerField->setMembers(ownerChoices, m_owner);
    m_ownerField->combo()->setEnabled(enabled);
    m_targetField->button()->setEnabled(enabled);
    m_targetField->clearButton()->setEnabled(enabled);
    // The private count comes from the selected ids, not from the rows shown, so the two can
    // differ.
    m_count->setText(m_isPrivate ? QString::number(m_members.size()) + QStringLiteral(" selected members")
                                 : QString::number(m_offered.size()) + QStringLiteral(" workspace members"));
    m_loadingLine->setVisible(m_loadingPeople);

    // Keep keyboard focus on the same person's box across the rebuild.
    QString focusedId;
    // Read before the old rows are hidden, because hiding a focused widget moves the focus away.
    if (QWidget *f = focusedInside(m_people))
        focusedId = f->property("userId").toString();
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // Hiding takes the old row away at once, while deleteLater() lets an event still running in it
    // finish.
    while (QLayoutItem *item = m_peopleRows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const User &u : std::as_const(m_offered)) {
        QString subtitle = QStringLiteral("@") + u.username();
        if (u.id() == m_owner)
            subtitle += QStringLiteral(" · Channel owner");
        if (m_isPrivate && manage) {
            const QString id = u.id();
            auto *row = new WorkCheckRow(
                u.shownName(), subtitle, m_members.contains(id),
                [this, id](bool on) {
                    if (on && !m_members.contains(id))
                        m_members << id;
                    if (!on)
                        m_members.removeAll(id);
                    // Queued because rebuild() replaces the very row whose toggle is being
                    // handled. The call is dropped if the editor is destroyed first.
                    QMetaObject::invokeMethod(
                        this, [this] { rebuild(); }, Qt::QueuedConnection);
                },
                1, m_people);
            row->setObjectName(QStringLiteral("person-") + id);
            row->box()->setProperty("userId", id);
            // The owner's box is locked, so the owner cannot be unticked here; another owner has
            // to be chosen first.
            row->setRowEnabled(!m_saving && id != m_owner);
            m_peopleRows->addWidget(row);
            if (id == focusedId)
                row->box()->setFocus(Qt::OtherFocusReason);
        } else {
            auto *row = new QWidget(m_people);
            row->setObjectName(QStringLiteral("person-") + u.id());
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 4, 0, 4);
            line->setSpacing(12);
            line->addWidget(
                new PersonTile(u.username(), u.displayName(), 28, std::nullopt, nullptr, std::nullopt, row));
            auto *text = new QVBoxLayout;
            text->setSpacing(0);
            text->addWidget(textLabel(u.shownName(), TextRole::body, Token::ink, row));
            text->addWidget(textLabel(subtitle, TextRole::meta, Token::inkMuted, row));
            line->addLayout(text, 1);
            m_peopleRows->addWidget(row);
        }
    }
    syncSave();
}

void AccessEditor::save()
{
    if (m_saving)
        return;
    // The second test matters when a public channel is made private: with owner C and members A
    // and B the save is refused, while the same values pass for a public channel.
    if (m_owner.isEmpty() || (m_isPrivate && !m_members.contains(m_owner))) {
        m_frame->setError(QStringLiteral("Choose an owner who belongs to the channel."));
        m_ownerField->combo()->setFocus(Qt::OtherFocusReason);
        return;
    }
    write();
}

QCoro::Task<> AccessEditor::write()
{
    // Set before the first wait, so a second save() cannot slip in, and rebuild() then disables
    // the controls while the values are being sent.
    m_saving = true;
    m_frame->setBusy(true);
    m_frame->setError(std::nullopt);
    rebuild();
    json::Object body;
    body["version"] = m_version;
    body["owner_id"] = json::value(m_owner);
    body["target_at"] = m_target ? json::value(workUtcText(*m_target)) : json::Value(nullptr);
    body["is_private"] = m_isPrivate;
    // Ticks left over from switching to private and back again are not sent.
    if (m_isPrivate)
        body["member_ids"] = workIdList(m_members);
    const Guard guard(this);
    // A local copy, because the data is still needed after the wait when the editor and its m_data
    // may be gone.
    QPointer<WorkspaceWorkData> data = m_data;
    QCoro::Task<std::optional<QString>> sending =
        sendWorkEdit(data, QStringLiteral("PATCH"), {QStringLiteral("workspace")}, body);
    const std::optional<QString> failure = co_await std::move(sending);
    // m_saving stays set on success, so nothing more can be sent while the dialog closes.
    if (!failure) {
        if (!guard)
            co_return;
        if (Route *r = Route::of(this))
            r->close(true);
        co_return;
    }
    // What stands behind the dialog shows the current access first, even when it has closed.
    if (data) {
        QCoro::Task<> refreshing = data->refresh();
        co_await std::move(refreshing);
    }
    if (!guard)
        co_return;
    m_saving = false;
    m_frame->setBusy(false);
    m_frame->setError(*failure + kReopen);
    rebuild();
    m_frame->saveButton()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<bool> showChannelAccessEditor(QWidget *context, WorkspaceWorkData &data)
{
    // The dialog is given the editor's frame, not the editor itself. write() closes it with true
    // after a successful save.
    auto *editor = new AccessEditor(data);
    QCoro::Task<bool> running = runWorkEditor(context, editor->frame(), nullptr);
    const bool saved = co_await std::move(running);
    co_return saved;
}

QSize AccessEditor::sizeHint() const { return workEditorHint(QWidget::sizeHint()); }

} // namespace ruvo

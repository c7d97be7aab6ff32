/*
 * Lets the user choose, save or remove a profile photo, with the three actions written as
 * coroutines that share the editor's fields. choose(), save() and remove() test the account and
 * the busy state, then start their coroutine, which checks its guard after waiting and before it
 * touches a member again. m_status is both the progress text and the busy flag, so setting it
 * locks the buttons and clearing it frees them. m_pending and m_preview carry a chosen photo from
 * choosing to saving. present() turns all of these fields into what the widgets show and must
 * follow each change to them.
 */
#include "account/ui/profile_photo_editor.h"

#include "base/api_exception.h"
#include "base/api_failure.h"
#include "base/async.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/profile_photo.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "kit/ui/text_label.h"
#include "server/api.h"
#include "session/ui/api_photo_source.h"

#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ruvo {

namespace {

// The editor's width from which the buttons stand beside the text: at 560 they are in the third
// column, at 559 they move to a row below.
constexpr int kBesideWidth = 560;

// The chosen photo as it will be sent, 48 × 48 with rounded corners.
class PhotoPreview : public QWidget {
public:
    explicit PhotoPreview(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(48, 48);
        setObjectName(QStringLiteral("profilePhotoPreview"));
        setAccessibleName(QStringLiteral("New profile photo preview"));
    }
    // Assigning the image does not repaint by itself; present() calls update() right after setting
    // it.
    QImage image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintCoverPhoto(p, QRectF(0, 0, 48, 48), image, 12);
    }
};

} // namespace

// Opens the dialog without blocking and waits for its finished signal, then wraps each chosen
// path. A cancelled dialog emits no selection, so the result is an empty list.
QCoro::Task<AttachableFiles> SystemProfilePhotoFileDialog::chooseFiles(QString title, QStringList extensions)
{
    QPointer<QFileDialog> dialog = new QFileDialog(m_parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Several files can be picked here; runChoose() is what turns down more than one.
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList patterns;
    // Extensions come without a dot, so "jpg" and "png" give the filter "JPEG or PNG (*.jpg
    // *.png)".
    for (const QString &e : extensions)
        patterns << QStringLiteral("*.") + e;
    dialog->setNameFilter(QStringLiteral("JPEG or PNG (%1)").arg(patterns.join(u' ')));
    QStringList chosen;
    // The lambda writes into a local of this coroutine, which stays alive while the coroutine is
    // suspended. The selection is emitted before finished, so chosen is filled by the time the
    // wait ends.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [&chosen](const QStringList &files) { chosen = files; });
    dialog->open();
    QCoro::Task<bool> closing = awaitSignal(dialog.data(), &QDialog::finished);
    co_await std::move(closing);
    AttachableFiles files;
    for (const QString &path : chosen)
        files << std::make_shared<LocalAttachableFile>(path);
    co_return files;
}

// The api may be null: the editor then has no user, an empty user name and no photo source, and
// the actions refuse to start.
ProfilePhotoEditor::ProfilePhotoEditor(RuvoApi *api, std::function<void()> onChanged,
                                       std::shared_ptr<ProfilePhotoFileDialog> dialog, QWidget *parent)
    : QWidget(parent), m_api(api), m_onChanged(std::move(onChanged)), m_dialog(std::move(dialog))
{
    setObjectName(QStringLiteral("profile-photo-editor"));
    if (!m_dialog)
        m_dialog = std::make_shared<SystemProfilePhotoFileDialog>(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(8);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    outer->addLayout(m_grid);

    m_left = new QStackedWidget(this);
    // Both pages share this fixed size, so switching between avatar and preview does not move the
    // text.
    m_left->setFixedSize(48, 48);
    const std::optional<User> me = api ? api->me() : std::nullopt;
    m_avatarUser = me ? me->username() : QString();
    m_avatar = userAvatar(m_avatarUser, 48, api ? ApiPhotoSource::of(api) : nullptr,
                          me ? std::optional<QString>(me->displayName()) : std::nullopt, m_left);
    m_left->addWidget(m_avatar);
    m_previewView = new PhotoPreview(m_left);
    m_left->addWidget(m_previewView);

    m_text = new QWidget(this);
    auto *text = new QVBoxLayout(m_text);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(textLabel(QStringLiteral("Profile photo"), TextRole::rowTitleSeen, Token::ink, m_text));
    text->addWidget(textLabel(QStringLiteral("JPEG or PNG · up to 5 MB\nVisible to your workspace. Photo metadata is "
                                             "removed."),
                              TextRole::meta, Token::inkMuted, m_text, QStringLiteral("profilePhotoHint")));

    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // Made without a label, because present() picks "Add photo" or "Change photo".
    m_choose = new QPushButton(m_buttons);
    m_choose->setObjectName(QStringLiteral("profilePhotoChoose"));
    setButtonKind(m_choose, ButtonKind::outlined);
    connect(m_choose, &QPushButton::clicked, this, [this] { choose(); });
    m_remove = new QPushButton(QStringLiteral("Remove photo"), m_buttons);
    m_remove->setObjectName(QStringLiteral("profilePhotoRemove"));
    setButtonKind(m_remove, ButtonKind::text);
    connect(m_remove, &QPushButton::clicked, this, [this] { remove(); });
    m_save = new QPushButton(QStringLiteral("Save photo"), m_buttons);
    m_save->setObjectName(QStringLiteral("profilePhotoSave"));
    setButtonKind(m_save, ButtonKind::filled);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_buttons);
    m_cancel->setObjectName(QStringLiteral("profilePhotoCancel"));
    setButtonKind(m_cancel, ButtonKind::text);
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    for (QPushButton *b : {m_choose, m_remove, m_save, m_cancel})
        buttons->addWidget(b);

    m_statusRow = new QWidget(this);
    auto *statusLine = new QHBoxLayout(m_statusRow);
    statusLine->setContentsMargins(0, 0, 0, 0);
    statusLine->setSpacing(8);
    statusLine->addWidget(new RuvoBusyRing(14, m_statusRow));
    m_statusLabel = textLabel({}, TextRole::meta, Token::inkMuted, m_statusRow, QStringLiteral("profilePhotoStatus"));
    statusLine->addWidget(m_statusLabel, 1);
    outer->addWidget(m_statusRow);
    m_errorLabel = textLabel({}, TextRole::body, Token::danger, this, QStringLiteral("profilePhotoError"));
    outer->addWidget(m_errorLabel);

    placeButtons();
    present();
}

// A choice still waiting for its dialog, file or decoding then finds its guard false and leaves
// the editor alone.
ProfilePhotoEditor::~ProfilePhotoEditor() { m_chooses.invalidate(); }

// Lays the three parts out again for the current m_beside. On the first call they are not in the
// grid yet, and removeWidget() then has nothing to take out.
void ProfilePhotoEditor::placeButtons()
{
    m_grid->removeWidget(m_left);
    m_grid->removeWidget(m_text);
    m_grid->removeWidget(m_buttons);
    m_grid->addWidget(m_left, 0, 0, Qt::AlignVCenter);
    m_grid->addWidget(m_text, 0, 1, Qt::AlignVCenter);
    if (m_beside)
        m_grid->addWidget(m_buttons, 0, 2, Qt::AlignVCenter | Qt::AlignRight);
    else
        m_grid->addWidget(m_buttons, 1, 0, 1, 3, Qt::AlignLeft);
    // The text column takes the spare width, which pushes the buttons to the right edge when they
    // stand beside it.
    m_grid->setColumnStretch(1, 1);
}

void ProfilePhotoEditor::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const bool beside = width() >= kBesideWidth;
    // The grid is rebuilt when the threshold is crossed, not at each step of a resize.
    if (beside != m_beside) {
        m_beside = beside;
        placeButtons();
    }
}

bool ProfilePhotoEditor::event(QEvent *e)
{
    // The account and the theme colours are read again on each showing, since they may have
    // changed while the editor was hidden.
    if (e->type() == QEvent::Show)
        present();
    return QWidget::event(e);
}

// Writes the whole state to the widgets. With a photo pending it shows the preview, Save and
// Cancel; otherwise it shows the avatar, the choose button and, if the user has a photo, Remove.
void ProfilePhotoEditor::present()
{
    const std::optional<User> me = m_api ? m_api->me() : std::nullopt;
    if (me && me->username() != m_avatarUser) {
        m_avatarUser = me->username();
        m_avatar->setPerson(m_avatarUser, me->displayName());
    }
    // An empty revision means the user has no photo, and so does having no user.
    const bool hasPhoto = me && !me->avatarRevision().isEmpty();
    m_choose->setIcon(ruvoGlyphIcon(RuvoGlyph::photo, RuvoContext::of(this).ruvo().ink));
    m_save->setIcon(ruvoGlyphIcon(RuvoGlyph::done, RuvoContext::of(this).ruvo().onEmphasis));
    const bool pending = m_pending.has_value();
    // The constructor always makes this widget as a PhotoPreview, which is what allows the cast.
    static_cast<PhotoPreview *>(m_previewView)->image = m_preview;
    m_previewView->update();
    m_left->setCurrentWidget(pending ? m_previewView : static_cast<QWidget *>(m_avatar));
    m_choose->setText(hasPhoto ? QStringLiteral("Change photo") : QStringLiteral("Add photo"));
    m_choose->setVisible(!pending);
    m_remove->setVisible(!pending && hasPhoto);
    m_save->setVisible(pending);
    m_cancel->setVisible(pending);
    for (QPushButton *b : {m_choose, m_remove, m_save, m_cancel})
        b->setEnabled(!isBusy());
    m_statusRow->setVisible(m_status.has_value());
    m_statusLabel->setText(m_status.value_or(QString()));
    const QString error = m_error.value_or(QString());
    // Acts when the text changed or when the label's visibility disagrees with m_error. Without
    // this test each call to present() would announce the same error again.
    if (m_errorLabel->text() != error || m_errorLabel->isHidden() == m_error.has_value()) {
        m_errorLabel->setText(error);
        m_errorLabel->setVisible(m_error.has_value());
        if (m_error)
            announceAlert(m_errorLabel);
    }
}

// Records the account and server at the first action and keeps them for the editor's lifetime. The
// outer optional says whether anything was recorded; the inner one is the id, which may itself be
// absent.
void ProfilePhotoEditor::remember()
{
    if (m_account || !m_api)
        return;
    m_account = m_api->meId();
    m_origin = m_api->origin();
}

// The server is compared as well as the id, because two servers can use the same id. Once this
// turns false, new actions are refused too, for as long as the other account is signed in.
bool ProfilePhotoEditor::sameAccount() const
{
    return m_api && m_account && m_api->meId() == *m_account && m_api->origin() == m_origin;
}

void ProfilePhotoEditor::snack(const QString &text)
{
    if (SnackBarHost *bars = scopeOf<SnackBarHost>(this))
        bars->showSnackBar(text);
}

void ProfilePhotoEditor::choose()
{
    // Must come before sameAccount(), which is false until an account has been recorded.
    remember();
    if (isBusy() || !sameAccount())
        return;
    detach(runChoose());
}

// Goes from picking to reading, removing metadata and decoding, testing after each wait that the
// choice still counts. Nothing is stored until the decoding has succeeded, so a failure on the way
// leaves m_pending and m_preview as they were.
QCoro::Task<> ProfilePhotoEditor::runChoose()
{
    // Starting a new choice makes the guards of earlier ones false, so an old dialog cannot write
    // its result over a newer one.
    const Guard guard = m_chooses.next(this);
    const auto current = [this, &guard] { return bool(guard) && sameAccount(); };
    m_status = QStringLiteral("Opening photos…");
    m_error.reset();
    present();
    std::exception_ptr failure;
    try {
        // A copy of the shared pointer keeps the dialog object alive during the wait even if the
        // editor is destroyed.
        const std::shared_ptr<ProfilePhotoFileDialog> dialog = m_dialog;
        QCoro::Task<AttachableFiles> picking = pickProfilePhotoFiles(*dialog);
        const AttachableFiles files = co_await std::move(picking);
        // Thrown so that it takes the same way to m_error as a file that cannot be read.
        if (current() && files.size() > 1)
            throw ApiException(400, kOneFile);
        if (current() && files.size() == 1) {
            m_status = QStringLiteral("Preparing photo…");
            present();
            QCoro::Task<QByteArray> reading = readProfilePhoto(files.first());
            const QByteArray raw = co_await std::move(reading);
            if (current()) {
                // What leaves the device, and so what the preview shows.
                const QByteArray bytes = stripPhotoMetadata(raw);
                QCoro::Task<QImage> decoding = decodeProfilePhoto(bytes);
                QImage image = co_await std::move(decoding);
                if (current()) {
                    // Set together with the preview, so the bytes to be sent and the image shown
                    // belong to the same file.
                    m_pending = bytes;
                    m_preview = std::move(image);
                } // else the decoded image goes out of scope here
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The editor may be gone here, so nothing of it is touched, not even to clear the status.
    if (!guard)
        co_return;
    // A failure after an account change is dropped, but the status is still cleared below, or the
    // buttons would stay disabled.
    if (failure && sameAccount())
        m_error = failureMessageOf(failure).value_or(kCannotOpen);
    m_status.reset();
    // Comes before setFocus(), because a disabled button does not accept the focus.
    present();
    if (m_error)
        m_choose->setFocus(Qt::OtherFocusReason);
    else if (m_pending)
        m_save->setFocus(Qt::OtherFocusReason);
}

// Drops the chosen photo and any error without asking the server. It is refused while busy, so a
// running save keeps its photo.
void ProfilePhotoEditor::cancel()
{
    if (isBusy())
        return;
    m_pending.reset();
    m_preview = QImage();
    m_error.reset();
    present();
    m_choose->setFocus(Qt::OtherFocusReason);
}

void ProfilePhotoEditor::save()
{
    remember();
    if (isBusy() || !m_pending || !sameAccount())
        return;
    detach(runSave());
}

// Sends the pending bytes. On failure they stay in m_pending, and the focus goes back to Save; on
// success they are cleared, and the focus goes to the choose button.
QCoro::Task<> ProfilePhotoEditor::runSave()
{
    const Guard alive(this);
    m_status = QStringLiteral("Saving photo…");
    m_error.reset();
    present();
    std::exception_ptr failure;
    try {
        // A copy, so the request does not depend on m_pending staying unchanged during the wait.
        const QByteArray bytes = *m_pending;
        QCoro::Task<User> saving = m_api->updateProfilePhoto(bytes, profilePhotoContentType(bytes));
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (sameAccount()) {
        if (failure) {
            m_error = failureMessageOf(failure).value_or(kSaveFailed); // the photo stays, ready to try again
        } else {
            m_pending.reset();
            m_preview = QImage();
            if (m_onChanged)
                m_onChanged();
            snack(QStringLiteral("Profile photo saved"));
        }
    }
    if (!alive)
        co_return;
    m_status.reset();
    present();
    (m_pending ? m_save : m_choose)->setFocus(Qt::OtherFocusReason);
}

void ProfilePhotoEditor::remove()
{
    remember();
    if (isBusy() || !sameAccount())
        return;
    detach(runRemove());
}

// Asks first and marks the editor busy once the user has confirmed, so the tests made in remove()
// are repeated after the dialog closes.
QCoro::Task<> ProfilePhotoEditor::runRemove()
{
    const Guard alive(this);
    auto *ask = new DialogPanel(QStringLiteral("Remove profile photo?"));
    ask->setObjectName(QStringLiteral("profilePhotoRemoveAsk"));
    ask->setText(QStringLiteral("Your initials will appear instead. You can add another photo anytime."));
    ask->addAction(QStringLiteral("Cancel"), false);
    ask->addAction(QStringLiteral("Remove photo"), true, ActionLook::danger);
    QCoro::Task<std::optional<bool>> asking = routeResult<bool>(openDialog(this, ask));
    const std::optional<bool> yes = co_await std::move(asking);
    // A dismissed dialog gives no value and Cancel gives false; both end here with nothing
    // changed. The guard is tested first because the later tests read members. isBusy() is tested
    // again because another action may have started while the question was open.
    if (!alive || !yes || !*yes || !sameAccount() || isBusy())
        co_return;
    m_status = QStringLiteral("Removing photo…");
    m_error.reset();
    present();
    std::exception_ptr failure;
    try {
        QCoro::Task<User> removing = m_api->removeProfilePhoto();
        co_await std::move(removing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (sameAccount()) {
        if (failure) {
            m_error = failureMessageOf(failure).value_or(kRemoveFailed);
        } else {
            // A photo chosen but not saved is dropped too, so the row returns to the avatar.
            m_pending.reset();
            m_preview = QImage();
            if (m_onChanged)
                m_onChanged();
            snack(QStringLiteral("Profile photo removed"));
        }
    }
    if (!alive)
        co_return;
    m_status.reset();
    present();
    m_choose->setFocus(Qt::OtherFocusReason);
}

} // namespace ruvo

#include "attachments/ui/attachment_actions.h"

#include "attachments/attachment_save.h"
#include "attachments/ui/message_attachments.h"
#include "base/api_failure.h"
#include "kit/ui/navigator.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "platform/private_temp.h"
#include "server/api.h"

#include <QApplication>

namespace ruvo {

AttachmentEnvironment *attachmentEnvironmentOf(const QWidget *widget)
{
    if (AttachmentEnvironment *provided = scopeOf<AttachmentEnvironment>(widget))
        return provided;
    static QPointer<AttachmentEnvironment> system;
    if (!system)
        system = new AttachmentEnvironment(qApp);
    return system;
}

OpenPlace attachmentOpenPlace(const QWidget *context, RuvoApi *api, platform::UrlLauncher *launcher)
{
    AttachmentEnvironment *env = attachmentEnvironmentOf(context);
    OpenPlace place;
    place.base = env->openBase.isEmpty() ? platform::privateTempDir() : std::optional<QString>(env->openBase);
    if (api) {
        place.origin = api->origin();
        place.userId = api->me() ? api->me()->id() : QString();
    }
    place.launcher = launcher;
    return place;
}

QCoro::Task<bool> openAttachmentFrom(const QWidget *context, platform::UrlLauncher *launcher, QPointer<RuvoApi> api,
                                     Attachment attachment)
{
    const OpenPlace place = attachmentOpenPlace(context, api, launcher);
    QCoro::Task<bool> opening = openAttachment(
        attachment, [api, attachment] { return downloadAttachment(api, attachment, false); }, place);
    co_return co_await std::move(opening);
}

QCoro::Task<> saveAttachmentFrom(QWidget *context, Guard guard, QPointer<RuvoApi> api, Attachment attachment,
                                 std::function<void(std::exception_ptr)> onFailure)
{
    std::exception_ptr failure;
    bool saved = false;
    SystemSaveFileDialog system(context);
    SaveFileDialog *dialog = attachmentEnvironmentOf(context)->saveDialog;
    if (!dialog)
        dialog = &system;
    QPointer<SnackBarHost> snacks = scopeOf<SnackBarHost>(context);
    try {
        QCoro::Task<QByteArray> fetching = downloadAttachment(api, attachment, false);
        const QByteArray bytes = co_await std::move(fetching);
        if (!guard)
            co_return;
        QCoro::Task<bool> writing = saveAttachmentBytes(*dialog, attachment, bytes);
        saved = co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure) {
        if (onFailure)
            onFailure(failure);
    } else if (saved && snacks) {
        snacks->showSnackBar(card_texts::kFileSaved, std::chrono::seconds(4));
    }
}

namespace {

Guard fileActionGuard(const QWidget *widget, const QPointer<RuvoApi> &api)
{
    return api ? api->guard(widget) : Guard(widget);
}

bool holdsFocus(const QWidget *widget) { return widget->isAncestorOf(QApplication::focusWidget()); }

// The busy widget gave the focus away along the Tab chain (to the composer's add button). Once the
// file is kept or opened the person writes on, as after the file dialog, unless they went to a
// field meanwhile.
void focusAfterFileAction(QWidget *widget)
{
    const QWidget *focus = QApplication::focusWidget();
    if (focus && focus->testAttribute(Qt::WA_InputMethodEnabled))
        return;
    Route *route = Route::of(widget);
    if (QWidget *next = route ? route->focusFallback() : nullptr)
        next->setFocus(Qt::OtherFocusReason);
}

} // namespace

QCoro::Task<> openFileOf(QWidget *widget, FileActionTarget *target, platform::UrlLauncher *launcher,
                         QPointer<RuvoApi> api, Attachment attachment)
{
    if (target->isBusy())
        co_return;
    const Guard guard = fileActionGuard(widget, api);
    const bool hadFocus = holdsFocus(widget);
    target->setBusy(true);
    target->setError(std::nullopt);
    std::exception_ptr failure;
    bool opened = true;
    try {
        QCoro::Task<bool> opening = openAttachmentFrom(widget, launcher, api, attachment);
        opened = co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    target->setBusy(false);
    if (failure) {
        target->setError(failureMessageOf(failure).value_or(card_texts::kCouldNotOpen));
        co_return;
    }
    if (!opened) {
        // No program took the file: the person can still keep it.
        QCoro::Task<> saving = saveFileOf(widget, target, api, attachment);
        co_await std::move(saving);
        if (!guard)
            co_return;
    }
    if (hadFocus)
        focusAfterFileAction(widget);
}

QCoro::Task<> saveFileOf(QWidget *widget, FileActionTarget *target, QPointer<RuvoApi> api, Attachment attachment)
{
    if (target->isBusy())
        co_return;
    const Guard guard = fileActionGuard(widget, api);
    const bool hadFocus = holdsFocus(widget);
    target->setBusy(true);
    target->setError(std::nullopt);
    // Called only while the guard holds.
    QCoro::Task<> saving = saveAttachmentFrom(widget, guard, api, attachment, [target](std::exception_ptr failure) {
        target->setError(failureMessageOf(failure).value_or(card_texts::kCouldNotSave));
    });
    co_await std::move(saving);
    if (!guard)
        co_return;
    target->setBusy(false);
    if (hadFocus)
        focusAfterFileAction(widget);
}

} // namespace ruvo

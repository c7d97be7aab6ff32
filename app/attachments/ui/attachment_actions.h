#pragma once
// Opening and saving one stored file from a widget, shared by the message file cards and the work
// file chips: the devices of the widget's window, where a file opens for that window's account,
// and the download → save dialog → write → "File saved" steps.

#include "attachments/attachment_open.h"
#include "base/guard.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace ruvo {

class AttachmentEnvironment;
class RuvoApi;

// The environment provided above the widget, else the system's.
AttachmentEnvironment *attachmentEnvironmentOf(const QWidget *widget);
// Where context's window opens the files of api's account, handed to launcher.
OpenPlace attachmentOpenPlace(const QWidget *context, RuvoApi *api, platform::UrlLauncher *launcher);
// Opens the file where context's window opens files, downloading it when needed; false when no
// program took it (or there is no launcher).
QCoro::Task<bool> openAttachmentFrom(const QWidget *context, platform::UrlLauncher *launcher, QPointer<RuvoApi> api,
                                     Attachment attachment);
// Downloads the file and writes it where the person picks (once a place is picked the bytes are
// written there, even if the widget went meanwhile). While guard holds: a failure goes to
// onFailure, a save shows "File saved" on the window's snack bar.
QCoro::Task<> saveAttachmentFrom(QWidget *context, Guard guard, QPointer<RuvoApi> api, Attachment attachment,
                                 std::function<void(std::exception_ptr)> onFailure);

// A file card or chip that opens and saves its file with the two flows below: busy while one
// runs (a second one does nothing), the failure's sentence (or the general one) as its error.
class FileActionTarget {
public:
    virtual bool isBusy() const = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void setError(std::optional<QString> error) = 0;

protected:
    ~FileActionTarget() = default;
};

// Opens the file of widget (which is target) through launcher; when no program took it, offers to
// save it. What comes back after the widget went, or after its account changed, is dropped.
QCoro::Task<> openFileOf(QWidget *widget, FileActionTarget *target, platform::UrlLauncher *launcher,
                         QPointer<RuvoApi> api, Attachment attachment);
// Saves the file of widget (which is target) where the person picks.
QCoro::Task<> saveFileOf(QWidget *widget, FileActionTarget *target, QPointer<RuvoApi> api, Attachment attachment);

} // namespace ruvo

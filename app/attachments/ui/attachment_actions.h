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

class QWidget;

namespace ruvo {

class AttachmentEnvironment;
class RuvoApi;

// The environment provided above the widget, else the system's.
AttachmentEnvironment *attachmentEnvironmentOf(const QWidget *widget);
OpenPlace attachmentOpenPlace(const QWidget *context, RuvoApi *api);
// Opens the file where context's window opens files, downloading it when needed; false when no
// program took it.
QCoro::Task<bool> openAttachmentFrom(const QWidget *context, QPointer<RuvoApi> api, Attachment attachment);
// Downloads the file and writes it where the person picks (once a place is picked the bytes are
// written there, even if the widget went meanwhile). While guard holds: a failure goes to
// onFailure, a save shows "File saved" on the window's snack bar.
QCoro::Task<> saveAttachmentFrom(QWidget *context, Guard guard, QPointer<RuvoApi> api, Attachment attachment,
                                 std::function<void(std::exception_ptr)> onFailure);

} // namespace ruvo

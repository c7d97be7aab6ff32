#pragma once
// Sharing a message, one file or a link with another application: files are downloaded into
// memory within the share limit, written to the share's private folder and offered with the text
// to the system's sheet. Progress, outcome and failures are told in the window's snack bar; where
// the system cannot share, a text goes to the clipboard instead. None of these fails to the caller.

#include "platform/services.h"
#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QWidget>
#include <chrono>
#include <optional>

namespace ruvo {

class RuvoApi;

inline constexpr std::chrono::milliseconds kSharePreparingDuration{120'000};

// Whether the services' sheet takes files; never without a sheet.
bool platformCanShareFiles(const Services &services);
// Any file can be shared when the sheet takes files at all.
bool canShareAttachment(const Attachment &attachment, const Services &services);
// The message menu offers "Share…" only then.
bool canShareMessage(const Message &message, const Services &services);

// The services' sheet takes the share and, where it cannot, the services' clipboard the text.
// anchor: the menu's position on screen; none: the context's own rectangle.
QCoro::Task<> shareMessage(QWidget *context, Services services, RuvoApi &api, Message message,
                           std::optional<QPoint> anchor = std::nullopt);
QCoro::Task<> shareAttachment(QWidget *context, Services services, RuvoApi &api, Attachment attachment);
QCoro::Task<> shareLink(QWidget *context, Services services, QString link);

} // namespace ruvo

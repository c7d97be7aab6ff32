#pragma once
// Sharing a message, one file or a link with another application: files are downloaded into
// memory within the share limit, written to the share's private folder and offered with the text
// to the system's sheet. Progress, outcome and failures are told in the window's snack bar; where
// the system cannot share, a text goes to the clipboard instead. None of these fails to the caller.

#include "server/api_models.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QWidget>
#include <chrono>
#include <optional>

namespace ruvo {

class RuvoApi;

inline constexpr std::chrono::milliseconds kSharePreparingDuration{120'000};

// Whether the system's sheet takes files here.
bool platformCanShareFiles();
// Any file can be shared when the system takes files at all.
bool canShareAttachment(const Attachment &attachment);
// The message menu offers "Share…" only then.
bool canShareMessage(const Message &message);

// anchor: the menu's position on screen; none: the context's own rectangle.
QCoro::Task<> shareMessage(QWidget *context, RuvoApi &api, Message message, std::optional<QPoint> anchor = std::nullopt);
QCoro::Task<> shareAttachment(QWidget *context, RuvoApi &api, Attachment attachment);
QCoro::Task<> shareLink(QWidget *context, QString link);

} // namespace ruvo

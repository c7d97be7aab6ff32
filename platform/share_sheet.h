#pragma once
// Handing content to other applications through the system's share sheet, and receiving what
// other applications share into this one. This platform has no share sheet: sharing answers
// "unavailable" and nothing is ever received. Start-up hands the system's sheet down through the
// services; tests hand down their own.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ruvo::platform {

enum class ShareOutcome { shared, dismissed, unavailable, failed };

// One file offered to the sheet: written to path, or only in memory when path is empty.
struct ShareOfferFile {
    QString path{};
    QString name{};
    QString contentType{};
    QByteArray bytes{};
};

struct ShareOffer {
    std::optional<QString> text{};
    QList<ShareOfferFile> files{};
    // Where the sheet should point from, in global coordinates; none when unknown.
    std::optional<QRect> anchor{};
};

// Content another application shared into this one, as the system hands it over.
struct ReceivedShare {
    QString text{};
    QStringList paths{};
    QList<qint64> sizes{};
    QStringList problems{};
    // Frees what the system kept for the share (copied files); may be empty.
    std::function<void()> release{};
};

class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // The operating system's version text, or "" when it cannot be read.
    virtual QString osVersion() const = 0;
    virtual QCoro::Task<ShareOutcome> share(ShareOffer offer) = 0;
    // Gives the routine that takes received shares to the system; only the first call counts.
    virtual void listenForShares(std::function<void(ReceivedShare)> deliver) = 0;

    // The system's sheet.
    static ShareSheet &instance();
};

} // namespace ruvo::platform

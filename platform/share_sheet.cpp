#include "platform/share_sheet.h"

#include <QSysInfo>

namespace ruvo::platform {

namespace {

class SystemShareSheet : public ShareSheet {
public:
    QString osVersion() const override { return QSysInfo::prettyProductName(); }
    QCoro::Task<ShareOutcome> share(ShareOffer) override { co_return ShareOutcome::unavailable; }
    // Nothing is ever shared into the application here.
    void listenForShares(std::function<void(ReceivedShare)>) override {}
};

} // namespace

ShareSheet &ShareSheet::instance()
{
    static SystemShareSheet system;
    return system;
}

} // namespace ruvo::platform

#include "notify/app_badge.h"

#include "base/async.h"
#include "base/guard.h"
#include "notify/app_badge_native.h"

#include <QPointer>

namespace ruvo {

AppBadge::AppBadge(Writer writer, QObject *parent) : QObject(parent), m_writer(std::move(writer)) {}

namespace {

QCoro::Task<> writeIfThere(QPointer<platform::MethodChannel> channel, qint64 count)
{
    if (channel) {
        auto writeAppBadgeTask = writeAppBadge(*channel, count);
        co_await std::move(writeAppBadgeTask);
    }
}

} // namespace

AppBadge::Writer AppBadge::hostWriter(platform::MethodChannel &channel)
{
    QPointer<platform::MethodChannel> target(&channel);
    return [target](qint64 count) { return writeIfThere(target, count); };
}

void AppBadge::show(qint64 count, bool force)
{
    if (count < 0)
        count = 0;
    if (!m_lastWriteFailed) {
        if (m_lastCount == count)
            return;
        if (!m_lastCount && count == 0 && !force)
            return; // an empty badge is not written at start
    }
    m_lastCount = count;
    m_lastWriteFailed = false;
    const quint64 sequence = ++m_writeSequence;
    QCoro::Task<> write;
    try {
        write = m_writer(count);
    } catch (...) {
        writeFailed(sequence);
        return;
    }
    detach(await(std::move(write), sequence));
}

QCoro::Task<> AppBadge::await(QCoro::Task<> write, quint64 sequence)
{
    const Guard guard(this);
    bool failed = false;
    try {
        co_await std::move(write);
    } catch (...) {
        failed = true;
    }
    if (failed && guard)
        writeFailed(sequence);
}

void AppBadge::writeFailed(quint64 sequence)
{
    // An older write's failure does not count: a newer count is already on its way.
    if (sequence == m_writeSequence)
        m_lastWriteFailed = true;
}

} // namespace ruvo

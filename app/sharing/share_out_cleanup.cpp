/*
 * Deletes what earlier shares left on disk: writing files for a share starts with this sweep,
 * which runs on a worker thread and drops entries older than the keep time.
 */
#include "sharing/share_out_cleanup.h"

#include "base/async.h"
#include "platform/private_files.h"
#include "platform/private_temp.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

namespace ruvo {

namespace {
constexpr qint64 kKeepMs = 6LL * 3600 * 1000;
}

QString shareOutRoot()
{
    const auto temp = platform::privateTempDir();
    return temp ? *temp + QStringLiteral("/ruvo-share-out") : QString();
}

QCoro::Task<> clearShareOutFiles(const Clock &clock)
{
    // The clock is read before the work moves to the other thread, so the sweep carries only a
    // number.
    const qint64 limitMs = clock.now().ms() - kKeepMs;
    auto sweep = [limitMs] {
        const QString root = shareOutRoot();
        // A link planted in place of the folder would lead the sweep into someone else's files.
        if (root.isEmpty() || !platform::isOwnDirectory(root))
            return;
        // Without NoDotAndDotDot the entry ".." would put the private temporary folder itself up
        // for removal.
        const QStringList entries =
            QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &name : entries) {
            const QString path = root + QLatin1Char('/') + name;
            if (platform::newestModifiedMs(path) < limitMs)
                platform::removeTreeSafely(path);
        }
    };
    auto awaitFutureTask = awaitFuture(QtConcurrent::run(std::move(sweep)));
    co_await std::move(awaitFutureTask);
}

} // namespace ruvo

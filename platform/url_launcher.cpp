#include "platform/url_launcher.h"

#include "base/async.h"

#include <QDesktopServices>
#include <QProcess>
#include <memory>

namespace ruvo::platform {

namespace {

#if !defined(Q_OS_LINUX)
class SystemUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> openExternal(QUrl url) override { co_return QDesktopServices::openUrl(url); }
};
#endif

// The opener's answer, given once: by its end or its failure to start.
class OpenerAnswer : public QObject {
    Q_OBJECT
public:
    bool given = false;
    bool taken = false;

    void give(bool tookIt)
    {
        if (given)
            return;
        given = true;
        taken = tookIt;
        emit answered();
    }

signals:
    void answered();
};

} // namespace

OpenerUrlLauncher::OpenerUrlLauncher(QString program, QStringList leadingArguments)
    : m_program(std::move(program)), m_leading(std::move(leadingArguments))
{}

OpenerUrlLauncher OpenerUrlLauncher::desktop()
{
    return OpenerUrlLauncher(QStringLiteral("gio"), {QStringLiteral("open"), QStringLiteral("--")});
}

QCoro::Task<bool> OpenerUrlLauncher::openExternal(QUrl url)
{
    // Only an absolute address goes out: its text then starts with a scheme (or "/" for a file),
    // never with something the opener could read as an option.
    if (!url.isValid() || url.isRelative())
        co_return false;
    const QString argument = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
        co_return false;

    // The process object goes once the opener has ended (destroyed while running, it would end it).
    auto *process = new QProcess;
    process->setProgram(m_program);
    process->setArguments(m_leading + QStringList{argument});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const auto answer = std::make_unique<OpenerAnswer>();
    OpenerAnswer *a = answer.get();
    QObject::connect(process, &QProcess::finished, a, [a](int code, QProcess::ExitStatus status) {
        a->give(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, a, [a](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            a->give(false);
    });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start();
    if (!a->given) {
        QCoro::Task<bool> waiting = awaitSignal(a, &OpenerAnswer::answered);
        co_await std::move(waiting);
    }
    co_return a->taken;
}

UrlLauncher &UrlLauncher::instance()
{
#if defined(Q_OS_LINUX)
    static OpenerUrlLauncher system = OpenerUrlLauncher::desktop();
#else
    static SystemUrlLauncher system;
#endif
    return system;
}

} // namespace ruvo::platform

#include "url_launcher.moc"

#include "main.h"

#include "session/appearance.h"
#include "base/async.h"
#include "notify/ruvo_notify_native.h"
#include "platform/method_channel.h"
#include "platform/platform_settings.h"
#include "platform/secure_storage.h"
#include "platform/services.h"
#include "session/ui/session_gate.h"
#include "compose/sharing/share_out_cleanup.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "session/ui/appearance_scope.h"
#include "ruvo_app.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace ruvo {

namespace {

// Until the workspace shell takes its place, the signed-in home says who is signed in.
QWidget *signedInPlaceholder(RuvoApiPtr api, bool, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("signedInPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    setTextRole(label, TextRole::body, Token::ink);
    QString who;
    if (api->me()) {
        const User &me = *api->me();
        who = me.displayName().isEmpty() ? me.username()
                                         : QStringLiteral("%1 (%2)").arg(me.displayName(), me.username());
    }
    label->setText(QStringLiteral("Signed in as %1 on %2").arg(who, api->origin()));
    // The label holds the client for as long as it is shown.
    QObject::connect(label, &QObject::destroyed, [api] {});
    return label;
}

// "ruvo/appearance" "sync": the host may have no handler; the chrome treats that as done.
QCoro::Task<HostAnswer> syncAppearance(QString brightness)
{
    engine::EncodableMap args;
    args.append("brightness", brightness.toStdString());
    const platform::MethodResult result =
        co_await platform::methodChannel(QStringLiteral("ruvo/appearance")).invoke(QStringLiteral("sync"), std::move(args));
    if (result.isNotImplemented())
        co_return HostAnswer::missingHandler;
    co_return result.isError() ? HostAnswer::hostError : HostAnswer::done;
}

// Until start-up makes and hands down its own, the process's services.
const Services &processServices()
{
    static const Services services{&Clock::system(), &Timers::system(), &platform::secureStorage(),
                                   &platform::PlatformSettings::instance(), nullptr};
    return services;
}

QCoro::Task<> run(QPointer<QWidget> view)
{
    // The only wait before the first frame: at most 400 ms per stored preference.
    AppearanceController *controller = co_await AppearanceController::load(processServices());
    if (!view) {
        delete controller;
        co_return;
    }
    controller->setParent(view);
    AppearanceScope::attach(view, controller);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto home = [](QWidget *parent) -> QWidget * {
        return new SessionGate(processServices(), &NotifyNative::shared(), signedInPlaceholder, parent);
    };
    auto *root = new RuvoApp(controller, home, view, &syncAppearance);
    root->setObjectName(QStringLiteral("ruvoRoot"));
    layout->addWidget(root);
}

} // namespace

void startApplication(QWidget *view, RuvoMessenger_ *messenger)
{
    view->setWindowTitle(QStringLiteral("Ruvo"));
    // Host calls ("ruvo/notifications", "ruvo/appearance") go over the engine's messenger.
    platform::setEngineMessenger(messenger);
    initializeSharing();
    detach(run(view));
}

} // namespace ruvo

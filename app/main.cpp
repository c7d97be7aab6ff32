#include "ruvo_app.h"

#include "calls/call_leaves.h"
#include "calls/call_session.h"

#include "inbox/needs_you_store.h"
#include "meetings/meeting_store.h"
#include "session/appearance.h"
#include "base/async.h"
#include "base/guard.h"
#include "notify/ruvo_notify_native.h"
#include "platform/media_room_stand_in.h"
#include "platform/method_channel.h"
#include "platform/platform_info.h"
#include "platform/platform_settings.h"
#include "platform/secure_storage.h"
#include "platform/services.h"
#include "platform/share_sheet.h"
#include "platform/ui/clipboard.h"
#include "platform/url_launcher.h"
#include "session/ui/session_gate.h"
#include "sharing/share_out_cleanup.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "compose/sharing/ui/share_in_listener.h"
#include "shell/home_shell_state.h"
#include "shell/shell_navigation.h"
#include "shell/ui/home_shell.h"

#include "kit/theme/ui/brand_mark.h"
#include "kit/ui/post_frame.h"
#include "ruvo_engine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace ruvo {

namespace {

// The window icon: the mark on its desk tile, drawn for every size a desktop asks for.
QIcon windowIcon()
{
    const RuvoTokens tokens = RuvoTokens::clearDeskLight();
    QIcon icon;
    for (const int size : {16, 20, 24, 32, 40, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tokens.desk);
        p.drawRoundedRect(QRectF(0, 0, size, size), 0.24 * size, 0.24 * size);
        const qreal inner = 0.57 * size;
        const QRectF mark((size - inner) / 2, (size - inner) / 2, inner, inner);
        paintRuvoBrand(p, mark, tokens.deskInk, SlotState::off, tokens.signal, tokens.signalEdge);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// What start-up makes once and hands down: the secure store, the platform settings, the host's
// channels and the notification module over them. Owned by the view, so it ends with the window.
class Runtime : public QObject {
public:
    Runtime(QWidget *view, RuvoMessengerRef messenger, const StartOptions &options)
        : QObject(view),
          storage(platform::makeProfileStorage(
              platform::dataDir(), options.useKeyring ? platform::systemKeyring() : nullptr, options.ownDataFolder)),
          settings(platform::PlatformSettings::followingSystem(this)),
          channels(new platform::MethodChannels(messenger, timers, this)),
          notify(new NotifyNative(channels->channel(QStringLiteral("ruvo/notifications")), clock, timers, this)),
          services{.clock = &clock,
                   .timers = &timers,
                   .secureStorage = storage.get(),
                   .settings = settings,
                   .channels = channels,
                   .clipboard = &platform::Clipboard::instance(),
                   .urlLauncher = &platform::UrlLauncher::instance(),
                   .shareSheet = &platform::ShareSheet::instance()},
          needsYou(services), meetings(clock), rooms(platform::StandInMediaRooms::forThisMachine(timers))
    {
        // The signed-in home is the workspace shell; its sign-in page leads back to it.
        home = [this](RuvoApiPtr api, bool newlyJoined, QWidget *parent) -> QWidget * {
            auto *shell = new HomeShell(HomeShellContext{services, notify, &needsYou, &meetings, rooms.get(), &leaves},
                                        std::move(api), newlyJoined, home, nullptr);
            // Around the shell: what other applications share into Ruvo goes to its conversations.
            QPointer<HomeShell> guarded(shell);
            ShareInListener::Args share;
            share.api = shell->state()->api().get();
            share.outbox = shell->state()->outbox();
            share.channels = [guarded] { return guarded ? guarded->state()->channels() : QList<Channel>(); };
            share.openConversation = [guarded](const Channel &channel) {
                if (guarded)
                    detach(guarded->navigation()->openConversation(channel));
            };
            share.inbox = &shareInbox;
            share.clock = services.clock;
            return new ShareInListener(std::move(share), shell, parent);
        };
        connect(qApp, &QCoreApplication::aboutToQuit, this, &Runtime::quitting);
    }

    // The screens use what is held here until they end, so they go first; then the notification
    // module, which takes its handler off the channel it answers on, before the channels.
    ~Runtime() override
    {
        delete screens.data();
        delete notify;
        delete channels;
    }

    // Quitting: the program's loop has ended, but the workspace can still be reached. The screens end
    // now, so a call quit from sends its leave, and that leave is waited for (at most as long as a
    // leave may take): this loop runs after the program's, never inside it.
    void quitting()
    {
        delete screens.data();
        if (leaves.pending() == 0)
            return;
        QEventLoop last;
        connect(&leaves, &CallLeaves::settled, &last, &QEventLoop::quit);
        QTimer::singleShot(CallSession::kLeaveLimit, &last, &QEventLoop::quit);
        last.exec();
    }

    // The system's clock and timers, taken here only: everything else is handed them.
    Clock &clock = Clock::system();
    Timers &timers = Timers::system();
    std::shared_ptr<platform::SecureStorage> storage;
    platform::PlatformSettings *settings;
    platform::MethodChannels *channels;
    NotifyNative *notify;
    Services services;
    // What other applications share into Ruvo waits here until a shell takes it.
    ShareInbox shareInbox;
    NeedsYouStores needsYou;
    MeetingStores meetings;
    std::unique_ptr<platform::StandInMediaRooms> rooms;
    CallLeaves leaves;
    SignedInHomeFactory home;
    // The root view, once the appearance is read.
    QPointer<QWidget> screens;
};

// "ruvo/appearance" "sync": the host may have no handler; the chrome treats that as done.
QCoro::Task<HostAnswer> syncAppearance(QPointer<platform::MethodChannels> channels, QString brightness)
{
    if (!channels)
        co_return HostAnswer::missingHandler;
    engine::EncodableMap args;
    args.append("brightness", brightness.toStdString());
    QCoro::Task<platform::MethodResult> sent =
        channels->channel(QStringLiteral("ruvo/appearance")).invoke(QStringLiteral("sync"), std::move(args));
    const platform::MethodResult result = co_await std::move(sent);
    if (result.isNotImplemented())
        co_return HostAnswer::missingHandler;
    co_return result.isError() ? HostAnswer::hostError : HostAnswer::done;
}

QCoro::Task<> run(QPointer<QWidget> view, Runtime *runtime)
{
    const Guard guard(view);
    // The only wait before the first frame: at most 400 ms per stored preference.
    auto loadTask = AppearanceController::load(runtime->services);
    AppearanceController *controller = co_await std::move(loadTask);
    if (!guard) {
        delete controller;
        co_return;
    }
    controller->setParent(view);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto home = [runtime](QWidget *parent) -> QWidget * {
        return new SessionGate(runtime->services, runtime->notify, runtime->home, parent);
    };
    QPointer<platform::MethodChannels> channels(runtime->channels);
    const AppearanceSync sync = [channels](QString brightness) {
        return syncAppearance(channels, std::move(brightness));
    };
    auto *root = new RuvoApp(controller, runtime->services, home, view, sync);
    root->setObjectName(QStringLiteral("ruvoRoot"));
    runtime->screens = root;
    layout->addWidget(root);
    // Shown now rather than on a later turn, so the window's first frame has it.
    root->show();
    view->setUpdatesEnabled(true);
    // Nine sizes of the mark are drawn after the window's first frame, not before it.
    afterFirstPaint(view, [view] { view->setWindowIcon(windowIcon()); });
}

} // namespace

void startApplication(QWidget *view, RuvoMessenger_ *messenger, StartOptions options)
{
    view->setWindowTitle(QStringLiteral("Ruvo"));
    // The window paints nothing until the root view is in it: its first frame is the themed root,
    // not an empty window in the toolkit's colours while the appearance is read.
    view->setUpdatesEnabled(false);
    // Host calls ("ruvo/notifications", "ruvo/appearance") go over the engine's messenger.
    auto *runtime = new Runtime(view, messenger, options);
    // Sharing at start-up: the share-in inbox on the sheet, then old share-out folders cleared in
    // the background without waiting for it.
    runtime->shareInbox.install(*runtime->services.shareSheet, *runtime->services.clock);
    detach(clearShareOutFiles(*runtime->services.clock));
    detach(run(view, runtime));
}

} // namespace ruvo

// Called by the engine while the toolkit starts: the keyring that holds the appearance is connected
// on a thread meanwhile, so reading it before the first frame takes a round trip, not a connection.
extern "C" __attribute__((visibility("default"))) void ruvo_app_prepare() { ruvo::platform::warmSystemKeyring(); }

// The application library's entry point, called by the engine once per run.
extern "C" __attribute__((visibility("default"))) int ruvo_app_main(const RuvoAppContext *context)
{
    if (!context || context->struct_size < sizeof(RuvoAppContext) || !context->view)
        return 1;
    // A data folder given for the run is another profile, not the user's own.
    ruvo::StartOptions options;
    options.ownDataFolder = qEnvironmentVariableIsEmpty("RUVO_DATA_DIR");
    ruvo::startApplication(static_cast<QWidget *>(context->view), context->messenger, options);
    return 0;
}

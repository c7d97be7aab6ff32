#include "ruvo_engine.h"

#include "messenger_pair.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QWidget>
#include <QTimer>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct RuvoViewController_ {
    RuvoEngine_ *engine = nullptr;
    std::unique_ptr<QWidget> window;
};

struct RuvoPluginRegistrar_ {
    std::string name;
    RuvoMessengerRef messenger;
};

struct RuvoEngine_ {
    std::vector<std::string> argStorage;
    std::vector<char *> qtArgv;
    std::vector<const char *> appArgv;
    int qtArgc = 0;
    QString assets;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<RuvoViewController_> view;
    // Context of the messenger's posted tasks: queued ones die with it.
    std::unique_ptr<QObject> messengerContext;
    std::unique_ptr<ruvo::engine::MessengerPair> messenger;
    QLibrary library;
    std::map<std::string, std::unique_ptr<RuvoPluginRegistrar_>> registrars;
};

extern "C" {

RuvoEngineRef RuvoEngineCreate(const RuvoProject *project)
{
    // Hosts built before the file paths were added pass the shorter struct.
    if (!project || project->struct_size < offsetof(RuvoProject, icu_data_path) || !project->assets_path)
        return nullptr;
    auto *engine = new RuvoEngine_;
    engine->argStorage.emplace_back("ruvo");
    for (int i = 0; i < project->entrypoint_argc; ++i)
        engine->argStorage.emplace_back(project->entrypoint_argv[i] ? project->entrypoint_argv[i] : "");
    for (auto &a : engine->argStorage) {
        engine->qtArgv.push_back(a.data());
        engine->appArgv.push_back(a.c_str());
    }
    engine->qtArgv.push_back(nullptr);
    engine->qtArgc = int(engine->argStorage.size());
    engine->assets = QString::fromUtf8(project->assets_path);
    engine->library.setFileName(QDir(engine->assets).filePath(QStringLiteral("ruvo_app")));
    // What the application hands the toolkit (its style) lives until the toolkit goes, after the
    // view: the library's code stays mapped until the process ends.
    engine->library.setLoadHints(QLibrary::PreventUnloadHint);
    // Loaded on a thread while the toolkit starts, so the library's loading and what it prepares
    // (its keyring's connection) overlap the toolkit's own start. The library's static initialisers
    // make only plain values. A library that does not load is reported by RuvoEngineRun.
    std::thread loading([engine] {
        if (!engine->library.load())
            return;
        if (auto prepare = reinterpret_cast<RuvoAppPrepareFn>(engine->library.resolve(RUVO_APP_PREPARE_SYMBOL)))
            prepare();
    });
    if (!QApplication::instance())
        engine->app = std::make_unique<QApplication>(engine->qtArgc, engine->qtArgv.data());
    loading.join();
    engine->messengerContext = std::make_unique<QObject>();
    QObject *context = engine->messengerContext.get();
    engine->messenger = std::make_unique<ruvo::engine::MessengerPair>([context](std::function<void()> task) {
        QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
    });
    return engine;
}

RuvoViewControllerRef RuvoViewControllerCreate(RuvoEngineRef engine, int width, int height)
{
    if (!engine || engine->view)
        return nullptr;
    engine->view = std::make_unique<RuvoViewController_>();
    engine->view->engine = engine;
    engine->view->window = std::make_unique<QWidget>();
    engine->view->window->resize(width, height);
    return engine->view.get();
}

void *RuvoViewControllerGetView(RuvoViewControllerRef controller)
{
    return controller ? controller->window.get() : nullptr;
}

int RuvoEngineRun(RuvoEngineRef engine)
{
    if (!engine || !engine->view)
        return -1;
    auto entry = reinterpret_cast<RuvoAppMainFn>(engine->library.resolve(RUVO_APP_ENTRY_SYMBOL));
    if (!entry) {
        qWarning("Ruvo could not load its application library: %s", qPrintable(engine->library.errorString()));
        return -1;
    }
    RuvoAppContext ctx{sizeof(RuvoAppContext), engine->view->window.get(), engine->messenger->app(),
                       int(engine->appArgv.size()) - 1, engine->appArgv.data() + 1};
    if (entry(&ctx) != 0)
        return -1;
    engine->view->window->show();
    return QApplication::exec();
}

void RuvoEngineQuit(RuvoEngineRef engine, int exit_code)
{
    if (engine)
        QApplication::exit(exit_code);
}

RuvoMessengerRef RuvoEngineGetMessenger(RuvoEngineRef engine) { return engine ? engine->messenger->host() : nullptr; }

void RuvoEngineDestroy(RuvoEngineRef engine)
{
    if (!engine)
        return;
    // Nothing queued may call into the application once it is unloaded; the application's own
    // teardown may still send, and is refused.
    engine->messenger->close();
    engine->view.reset();
    // Released after the view, whose objects are the library's; its code stays mapped (the load hint).
    engine->library.unload();
    engine->messenger.reset();
    engine->messengerContext.reset();
    engine->app.reset();
    delete engine;
}

RuvoEngineRef RuvoViewControllerGetEngine(RuvoViewControllerRef controller)
{
    return controller ? controller->engine : nullptr;
}

void *RuvoViewControllerGetNativeWindow(RuvoViewControllerRef controller)
{
    return controller ? reinterpret_cast<void *>(controller->window->winId()) : nullptr;
}

int RuvoViewControllerHandleTopLevelMessage(RuvoViewControllerRef, void *, uint32_t, uint64_t, int64_t, int64_t *)
{
    return 0; // the view is itself the top-level window here
}

void RuvoViewControllerForceRedraw(RuvoViewControllerRef controller)
{
    if (controller)
        controller->window->update();
}

void RuvoViewControllerDestroy(RuvoViewControllerRef controller)
{
    if (controller)
        RuvoEngineDestroy(controller->engine);
}

void RuvoEngineReloadSystemFonts(RuvoEngineRef) {}

RuvoPluginRegistrarRef RuvoEngineGetPluginRegistrar(RuvoEngineRef engine, const char *plugin_name)
{
    if (!engine || !plugin_name)
        return nullptr;
    auto &slot = engine->registrars[plugin_name];
    if (!slot)
        slot.reset(new RuvoPluginRegistrar_{plugin_name, engine->messenger->host()});
    return slot.get();
}

RuvoMessengerRef RuvoPluginRegistrarGetMessenger(RuvoPluginRegistrarRef registrar)
{
    return registrar ? registrar->messenger : nullptr;
}

void RuvoEngineSetNextFrameCallback(RuvoEngineRef engine, RuvoVoidCallback callback, void *user_data)
{
    if (!engine || !callback || !engine->view)
        return;
    QTimer::singleShot(0, engine->view->window.get(), [callback, user_data] { callback(user_data); });
}

unsigned RuvoGetDpiForMonitor(void *) { return 96; }

void RuvoEngineResyncOutputStreams(void) {}
}

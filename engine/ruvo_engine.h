/* The C interface a host drives: create the engine from a project, create its view, run. The
 * engine loads the application library from the project's asset folder and calls its entry point. */
#ifndef RUVO_ENGINE_H
#define RUVO_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "ruvo_messenger.h"

#if defined(_WIN32)
#if defined(RUVO_ENGINE_BUILDING)
#define RUVO_ENGINE_EXPORT __declspec(dllexport)
#else
#define RUVO_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define RUVO_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RuvoEngine_ *RuvoEngineRef;
typedef struct RuvoViewController_ *RuvoViewControllerRef;

typedef struct RuvoPluginRegistrar_ *RuvoPluginRegistrarRef;

typedef struct {
    size_t struct_size;      /* sizeof(RuvoProject) */
    const char *assets_path; /* folder holding the application library ("data") */
    int entrypoint_argc;     /* arguments handed to the application's entry point */
    const char *const *entrypoint_argv;
    /* Set by hosts that name the files themselves (the Windows host); NULL elsewhere. */
    const char *icu_data_path;    /* the ICU data file */
    const char *app_library_path; /* the application library */
} RuvoProject;

/* Creates the engine and the toolkit; NULL when the project is unusable. The application library is
 * loaded on a thread while the toolkit starts, and its "ruvo_app_prepare", when it has one, called
 * on that thread before there is an application object (it uses no toolkit objects, and starts its
 * own work on threads of its own). */
RUVO_ENGINE_EXPORT RuvoEngineRef RuvoEngineCreate(const RuvoProject *project);
/* Creates the one view of the engine, a top-level window of the given logical size. */
RUVO_ENGINE_EXPORT RuvoViewControllerRef RuvoViewControllerCreate(RuvoEngineRef engine, int width, int height);
/* The native window of the view (a QWidget* on this engine). */
RUVO_ENGINE_EXPORT void *RuvoViewControllerGetView(RuvoViewControllerRef controller);
/* Loads the application, calls its entry point, shows the view and runs the event loop until the
 * last window closes or RuvoEngineQuit is called; returns the loop's exit code, or -1 when the
 * application could not be loaded. */
RUVO_ENGINE_EXPORT int RuvoEngineRun(RuvoEngineRef engine);
RUVO_ENGINE_EXPORT void RuvoEngineQuit(RuvoEngineRef engine, int exit_code);
/* The host's end of the messenger; the application gets the other end in its RuvoAppContext.
 * Valid until RuvoEngineDestroy. */
RUVO_ENGINE_EXPORT RuvoMessengerRef RuvoEngineGetMessenger(RuvoEngineRef engine);
RUVO_ENGINE_EXPORT void RuvoEngineDestroy(RuvoEngineRef engine);

/* What a host that runs its own native message loop uses (the Windows host). */

/* The engine the controller was made with. */
RUVO_ENGINE_EXPORT RuvoEngineRef RuvoViewControllerGetEngine(RuvoViewControllerRef controller);
/* The view's native window (an HWND on Windows), to be made a child of the host's window; NULL
 * when the view has none. */
RUVO_ENGINE_EXPORT void *RuvoViewControllerGetNativeWindow(RuvoViewControllerRef controller);
/* Offers a message of the host's top-level window to the engine first. Returns 1 when the engine
 * handled it, with its result in *result; 0 when the host goes on with it. */
RUVO_ENGINE_EXPORT int RuvoViewControllerHandleTopLevelMessage(RuvoViewControllerRef controller, void *window,
                                                               uint32_t message, uint64_t wparam, int64_t lparam,
                                                               int64_t *result);
/* Asks the engine to draw a frame even when nothing changed. */
RUVO_ENGINE_EXPORT void RuvoViewControllerForceRedraw(RuvoViewControllerRef controller);
/* Destroys the controller together with its engine. */
RUVO_ENGINE_EXPORT void RuvoViewControllerDestroy(RuvoViewControllerRef controller);

/* Re-reads the system's fonts after they changed. */
RUVO_ENGINE_EXPORT void RuvoEngineReloadSystemFonts(RuvoEngineRef engine);
/* The registrar through which the plug-in of this name registers its channels. */
RUVO_ENGINE_EXPORT RuvoPluginRegistrarRef RuvoEngineGetPluginRegistrar(RuvoEngineRef engine, const char *plugin_name);
/* The messenger a plug-in's channels use. */
RUVO_ENGINE_EXPORT RuvoMessengerRef RuvoPluginRegistrarGetMessenger(RuvoPluginRegistrarRef registrar);

typedef void (*RuvoVoidCallback)(void *user_data);
/* Runs the callback once, when the engine next presents a frame. */
RUVO_ENGINE_EXPORT void RuvoEngineSetNextFrameCallback(RuvoEngineRef engine, RuvoVoidCallback callback,
                                                       void *user_data);

/* The DPI of a monitor (an HMONITOR on Windows); 96 when unknown. */
RUVO_ENGINE_EXPORT unsigned RuvoGetDpiForMonitor(void *monitor);
/* Re-binds the engine's standard output and error after the process's console changed. */
RUVO_ENGINE_EXPORT void RuvoEngineResyncOutputStreams(void);

/* What the engine hands the application's entry point "ruvo_app_main". */
typedef struct {
    size_t struct_size;
    void *view;                 /* QWidget*: the window the application fills */
    RuvoMessengerRef messenger; /* binary messages to and from the host */
    int argc;
    const char *const *argv;
} RuvoAppContext;

typedef int (*RuvoAppMainFn)(const RuvoAppContext *context);
#define RUVO_APP_ENTRY_SYMBOL "ruvo_app_main"

/* Optional: called once, on a thread of its own while the toolkit is being made, so work that needs
 * none of it (slow system services) starts beside the toolkit's own start. It must touch nothing of
 * the toolkit and must not block. */
typedef void (*RuvoAppPrepareFn)(void);
#define RUVO_APP_PREPARE_SYMBOL "ruvo_app_prepare"

#ifdef __cplusplus
}
#endif

#endif

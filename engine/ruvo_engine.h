/* The C interface a host drives: create the engine from a project, create its view, run. The
 * engine loads the application library from the project's asset folder and calls its entry point. */
#ifndef RUVO_ENGINE_H
#define RUVO_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "ruvo_messenger.h"

#if defined(_WIN32)
#  if defined(RUVO_ENGINE_BUILDING)
#    define RUVO_ENGINE_EXPORT __declspec(dllexport)
#  else
#    define RUVO_ENGINE_EXPORT __declspec(dllimport)
#  endif
#else
#  define RUVO_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RuvoEngine_ *RuvoEngineRef;
typedef struct RuvoViewController_ *RuvoViewControllerRef;

typedef struct {
    size_t struct_size;               /* sizeof(RuvoProject) */
    const char *assets_path;          /* folder holding the application library ("data") */
    int entrypoint_argc;              /* arguments handed to the application's entry point */
    const char *const *entrypoint_argv;
} RuvoProject;

/* Creates the engine and the toolkit; NULL when the project is unusable. */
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

#ifdef __cplusplus
}
#endif

#endif

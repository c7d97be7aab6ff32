// The platform plug-ins the host registers with the engine, bound when the program loads.
#pragma once

#include "ruvo_engine.h"

#if defined(RUVO_PLUGIN_BUILDING)
// Chosen when the plug-ins themselves are compiled, so the same declarations serve both sides of
// the DLL boundary.
#define RUVO_PLUGIN_EXPORT __declspec(dllexport)
#else
// Import linkage makes the loader resolve these functions at startup, so a missing plug-in DLL
// stops the program before wWinMain.
#define RUVO_PLUGIN_EXPORT __declspec(dllimport)
#endif

extern "C" {
// C linkage keeps the exported names free of C++ mangling, so a definition must use the same
// linkage and name to link.
RUVO_PLUGIN_EXPORT void RuvoAudioPlayerPluginRegister(RuvoPluginRegistrarRef registrar);
RUVO_PLUGIN_EXPORT void RuvoConnectivityPluginRegister(RuvoPluginRegistrarRef registrar);
RUVO_PLUGIN_EXPORT void RuvoFileDropPluginRegister(RuvoPluginRegistrarRef registrar);
RUVO_PLUGIN_EXPORT void RuvoSecureStoragePluginRegister(RuvoPluginRegistrarRef registrar);
RUVO_PLUGIN_EXPORT void RuvoWebRtcPluginRegister(RuvoPluginRegistrarRef registrar);
RUVO_PLUGIN_EXPORT void RuvoMediaRoomPluginRegister(RuvoPluginRegistrarRef registrar);
RUVO_PLUGIN_EXPORT void RuvoClipboardFilesPluginRegister(RuvoPluginRegistrarRef registrar);
RUVO_PLUGIN_EXPORT void RuvoRecorderPluginRegister(RuvoPluginRegistrarRef registrar);
RUVO_PLUGIN_EXPORT void RuvoSharePluginRegister(RuvoPluginRegistrarRef registrar);
RUVO_PLUGIN_EXPORT void RuvoUrlLauncherPluginRegister(RuvoPluginRegistrarRef registrar);
}

namespace ruvo::host {

// Needs a live engine; OnCreate calls it only after its null check.
void RegisterPlatformPlugins(RuvoEngineRef engine);

} // namespace ruvo::host

/*
 * Hands ten plug-ins their registrars, one after another, on an engine that must already exist.
 * Each plug-in is looked up under its own name string, so the string and the function on a line
 * belong together. HostWindow::OnCreate calls this before it embeds the view.
 */
#include "plugin_registrant.h"

namespace ruvo::host {

void RegisterPlatformPlugins(RuvoEngineRef engine)
{
    RuvoAudioPlayerPluginRegister(RuvoEngineGetPluginRegistrar(engine, "audio_player"));
    RuvoConnectivityPluginRegister(RuvoEngineGetPluginRegistrar(engine, "connectivity"));
    RuvoFileDropPluginRegister(RuvoEngineGetPluginRegistrar(engine, "file_drop"));
    RuvoSecureStoragePluginRegister(RuvoEngineGetPluginRegistrar(engine, "secure_storage"));
    RuvoWebRtcPluginRegister(RuvoEngineGetPluginRegistrar(engine, "webrtc"));
    RuvoMediaRoomPluginRegister(RuvoEngineGetPluginRegistrar(engine, "media_room"));
    RuvoClipboardFilesPluginRegister(RuvoEngineGetPluginRegistrar(engine, "clipboard_files"));
    RuvoRecorderPluginRegister(RuvoEngineGetPluginRegistrar(engine, "recorder"));
    RuvoSharePluginRegister(RuvoEngineGetPluginRegistrar(engine, "share"));
    RuvoUrlLauncherPluginRegister(RuvoEngineGetPluginRegistrar(engine, "url_launcher"));
}

} // namespace ruvo::host

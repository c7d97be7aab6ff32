// A platform plug-in that only asks its registrar for the messenger, as a real one does to set up
// its channels; the test engine notes the order.
#define RUVO_PLUGIN_BUILDING
#include "plugin_registrant.h"

extern "C" void RUVO_PLUGIN_FUNCTION(RuvoPluginRegistrarRef registrar) { RuvoPluginRegistrarGetMessenger(registrar); }

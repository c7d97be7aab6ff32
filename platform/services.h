#pragma once
// What the application takes from the clock and the platform. Made once at start-up (tests make
// their own) and handed down to whatever needs it; nothing reaches these through globals.
// Non-owning: whoever makes a Services keeps its parts alive for as long as it is used.

namespace ruvo {

class Clock;
class Timers;

namespace platform {
class SecureStorage;
class PlatformSettings;
class MethodChannels;
class Clipboard;
class UrlLauncher;
class ShareSheet;
} // namespace platform

struct Services {
    Clock *clock = nullptr;
    Timers *timers = nullptr;
    platform::SecureStorage *secureStorage = nullptr;
    platform::PlatformSettings *settings = nullptr;
    // The host's method channels by name ("ruvo/notifications", "ruvo/appearance").
    platform::MethodChannels *channels = nullptr;
    // The system's clipboard, external address handler and share sheet; none in a test that
    // makes no use of them.
    platform::Clipboard *clipboard = nullptr;
    platform::UrlLauncher *urlLauncher = nullptr;
    platform::ShareSheet *shareSheet = nullptr;
};

} // namespace ruvo

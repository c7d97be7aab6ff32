#pragma once
// The system's audio output and input behind plain interfaces, so that the audio chain under them
// is loaded by the audio module on first use, not at start. Called and reporting on the main thread.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace ruvo::platform {

struct SoundOutputEvents {
    enum class State { stopped, playing, paused, completed };
    std::function<void(State)> state;
    // Milliseconds.
    std::function<void(qint64)> position;
    std::function<void(qint64)> duration;
    std::function<void()> failed;
};

// One sound held in memory. Nothing is reported once it is destroyed.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Plays the bytes from the start; the back-end reads their type from them.
    virtual void play(const QByteArray &bytes) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
};

struct SoundInputEvents {
    std::function<void(const QByteArray &)> chunk;
    // The device stopped by itself; `failed` when it stopped on an error.
    std::function<void(bool failed)> stopped;
};

// The default input, signed 16-bit little-endian, 16,000 samples per second, one channel. Nothing
// is reported once stop() has returned or it is destroyed.
class SoundInput {
public:
    virtual ~SoundInput() = default;
    // An empty text when recording started, else why it did not.
    virtual QString start() = 0;
    // Stops and hands over what the device still holds; false when it was not recording.
    virtual bool stop() = 0;
};

// The audio module's entry points.
struct SoundDevices {
    std::unique_ptr<SoundOutput> (*output)(SoundOutputEvents events);
    // Whether an input exists (the system asks no permission of its own).
    bool (*hasInput)();
    std::unique_ptr<SoundInput> (*input)(SoundInputEvents events);
};

using SoundDevicesEntry = const SoundDevices *(*)();
inline constexpr char soundDevicesModule[] = "ruvo_audio";
inline constexpr char soundDevicesEntry[] = "ruvo_sound_devices";

// The audio module's devices, loaded on first call; null when it cannot be loaded.
const SoundDevices *soundDevices();

} // namespace ruvo::platform

/*
 * Relays a sound input's callbacks as this object's signals, holding the input from start() until
 * dispose() or a failed start.
 */
#include "platform/voice_capture.h"

#include "platform/sound_devices.h"

#include <stdexcept>

namespace ruvo::platform {

DeviceVoiceCapture::DeviceVoiceCapture(QObject *parent) : VoiceCapture(parent) {}

// Defined here because the header only forward-declares SoundInput, and unique_ptr needs the full
// type to delete it.
DeviceVoiceCapture::~DeviceVoiceCapture() = default;

QCoro::Task<bool> DeviceVoiceCapture::hasPermission()
{
    // Qt 6.4 has no permission call: an input device that exists is the permission.
    const SoundDevices *devices = soundDevices();
    co_return devices && devices->hasInput();
}

QCoro::Task<> DeviceVoiceCapture::start()
{
    const SoundDevices *devices = soundDevices();
    if (!devices)
        throw std::runtime_error("no audio input");
    SoundInputEvents events;
    events.chunk = [this](const QByteArray &pcm) { emit chunk(pcm); };
    // A failure emits streamFailed first, then streamEnded as well.
    events.stopped = [this](bool failed) {
        if (failed)
            emit streamFailed();
        emit streamEnded();
    };
    m_input = devices->input(std::move(events));
    // An empty string means success; on an error the input is dropped before throwing, so a later
    // stop() emits nothing.
    if (const QString error = m_input->start(); !error.isEmpty()) {
        m_input.reset();
        throw std::runtime_error(error.toStdString());
    }
    co_return;
}

QCoro::Task<> DeviceVoiceCapture::stop()
{
    // With no input, or when its stop() returns false, nothing is emitted here.
    if (m_input && m_input->stop())
        emit streamEnded();
    co_return;
}

QCoro::Task<> DeviceVoiceCapture::dispose()
{
    m_input.reset();
    co_return;
}

} // namespace ruvo::platform

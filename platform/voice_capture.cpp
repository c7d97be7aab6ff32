#include "platform/voice_capture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <stdexcept>

namespace ruvo::platform {

DeviceVoiceCapture::DeviceVoiceCapture(QObject *parent) : VoiceCapture(parent) {}

DeviceVoiceCapture::~DeviceVoiceCapture()
{
    if (m_source)
        m_source->stop();
}

QCoro::Task<bool> DeviceVoiceCapture::hasPermission()
{
    // Qt 6.4 has no permission call: an input device that exists is the permission.
    co_return !QMediaDevices::defaultAudioInput().isNull();
}

QCoro::Task<> DeviceVoiceCapture::start()
{
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull())
        throw std::runtime_error("no audio input");
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!input.isFormatSupported(format))
        throw std::runtime_error("format not supported");
    delete m_source;
    m_source = new QAudioSource(input, format, this);
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError)
        throw std::runtime_error("audio input did not start");
    m_running = true;
    connect(m_device, &QIODevice::readyRead, this, [this] {
        const QByteArray bytes = m_device->readAll();
        if (!bytes.isEmpty())
            emit chunk(bytes);
    });
    connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state != QAudio::StoppedState || !m_running)
            return;
        m_running = false;
        if (m_source->error() != QAudio::NoError)
            emit streamFailed();
        emit streamEnded();
    });
    co_return;
}

QCoro::Task<> DeviceVoiceCapture::stop()
{
    if (m_source && m_running) {
        // What the device still holds belongs to the recording.
        if (m_device) {
            const QByteArray rest = m_device->readAll();
            if (!rest.isEmpty())
                emit chunk(rest);
        }
        m_running = false;
        m_source->stop();
        emit streamEnded();
    }
    co_return;
}

QCoro::Task<> DeviceVoiceCapture::dispose()
{
    m_running = false;
    if (m_source) {
        m_source->disconnect(this);
        m_source->stop();
        m_source->deleteLater();
        m_source = nullptr;
        m_device = nullptr;
    }
    co_return;
}

} // namespace ruvo::platform

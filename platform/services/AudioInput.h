#pragma once
// Audio capture in place of the platform's audio engine: the devices that have input, and one
// capture at a time that hands buffers of interleaved PCM to a tap on its own thread. The
// system capture runs on Qt Multimedia; a file-backed capture reads a WAV file (tests, and any
// caller that wants a recording fed as if spoken).
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// One device that has input: its name as the system shows it and its unique id.
struct AudioDeviceEntry {
    QString name;
    QString uid;
};

enum class AudioSampleFormat { Float32, Int16, Other };

struct AudioFormat {
    int sampleRate = 0;  // Hz; 0 when there is no usable input
    int channels = 0;    // 0 when there is no usable input
    AudioSampleFormat sample = AudioSampleFormat::Float32;

    bool isUsable() const { return sampleRate > 0 && channels > 0; }
    int bytesPerSample() const {
        return sample == AudioSampleFormat::Float32 ? 4 : sample == AudioSampleFormat::Int16 ? 2 : 0;
    }
};

// One buffer from the tap: `frames` frames of interleaved samples in `format`
// (data holds frames * channels * bytesPerSample bytes).
struct AudioBuffer {
    AudioFormat format;
    qint64 frames = 0;
    QByteArray data;
};

class AudioInput {
public:
    // Called on the capture's own thread, never on the main thread, one call at a time.
    using Tap = std::function<void(const AudioBuffer&)>;

    virtual ~AudioInput() = default;
    // The device to capture from: an empty or unknown uid selects the system default input.
    // Takes effect at the next start().
    virtual void selectDevice(const QString& uid) = 0;
    // The format the selected device delivers; not usable when there is no input device or no
    // audio backend.
    virtual AudioFormat format() const = 0;
    // Starts capture with buffers of framesPerBuffer frames (the last one of a file may be
    // shorter). False when the format is not usable or the device does not start.
    virtual bool start(Tap tap, int framesPerBuffer = 4096) = 0;
    // Stops capture. When it returns no tap call runs and none follows. Safe when not running.
    virtual void stop() = 0;
    // False once stopped, once a device vanished or failed, and once a file input reached its end.
    virtual bool isRunning() const = 0;
};

// Every device that has input, in the system's order; empty when there is none or no backend.
std::vector<AudioDeviceEntry> audioInputDevices();

// Capture from the system's devices.
std::unique_ptr<AudioInput> makeSystemAudioInput();
// Capture that reads a RIFF WAV file (PCM 16-bit integer or 32-bit float, any rate and channel
// count) and delivers all of it in buffers, as fast as the tap takes them, then stops.
// An unreadable or malformed file gives an input whose format is not usable.
std::unique_ptr<AudioInput> makeFileAudioInput(const QString& wavPath);

// What documents call to get their audio input; tests replace it. Default: makeSystemAudioInput.
using AudioInputFactory = std::function<std::unique_ptr<AudioInput>()>;
void setAudioInputFactory(AudioInputFactory factory);  // an empty factory restores the default
std::unique_ptr<AudioInput> makeAudioInput();
// The device list documents show; tests replace it. Default: audioInputDevices.
using AudioDeviceLister = std::function<std::vector<AudioDeviceEntry>()>;
void setAudioDeviceLister(AudioDeviceLister lister);  // empty restores the default
std::vector<AudioDeviceEntry> listAudioInputDevices();

}  // namespace platform

/*
 * Feeds sound from an input device or a WAV file to a tap, as buffers of a fixed frame count
 * behind one interface. For a device, start() settles device and sample format, then runs a
 * CaptureThread that owns the audio source and cuts its bytes up; for a file, the constructor
 * parses the layout and start() runs a thread over the data chunk. In both, stop() joins the
 * thread unless the tap itself calls it, and an atomic flag answers isRunning(). The free
 * functions at the end choose which input and device list callers get, through replaceable
 * functions guarded by one mutex.
 */
#include "platform/services/AudioInput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// ---- System capture (Qt Multimedia) ----

QAudioDevice findInputDevice(const QString& uid) {
    if (!uid.isEmpty()) {
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            if (QString::fromUtf8(device.id()) == uid) return device;
    }
    // Reached for an empty uid and for one that matches no present device. The result can be a
    // null device, so callers test isNull() before using it.
    return QMediaDevices::defaultAudioInput();
}

// The device's preferred format, with a sample type the taps understand: Float32 first, then
// Int16 when the device does not take float.
QAudioFormat captureFormat(const QAudioDevice& device) {
    QAudioFormat format = device.preferredFormat();
    if (format.sampleFormat() == QAudioFormat::Float ||
        format.sampleFormat() == QAudioFormat::Int16)
        return format;
    // Only the sample type changes; rate and channel count stay as the device prefers them.
    format.setSampleFormat(QAudioFormat::Float);
    if (device.isFormatSupported(format)) return format;
    // Int16 is the last candidate and is not tested here; a device that refuses it shows up when
    // the source is started.
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Returning the untouched `out` means "not usable", since its rate and channel count are 0. The
// sample type is settled before those two are filled in, so a type the taps cannot read never
// comes with a usable rate.
AudioFormat toAudioFormat(const QAudioFormat& format) {
    AudioFormat out;
    if (!format.isValid() || format.sampleRate() <= 0 || format.channelCount() <= 0) return out;
    if (format.sampleFormat() == QAudioFormat::Float)
        out.sample = AudioSampleFormat::Float32;
    else if (format.sampleFormat() == QAudioFormat::Int16)
        out.sample = AudioSampleFormat::Int16;
    else
        return out;
    out.sampleRate = format.sampleRate();
    out.channels = format.channelCount();
    return out;
}

// The capture thread: owns the audio source and runs its own event loop, pulling what the
// source has and cutting it into buffers of a fixed frame count.
class CaptureThread : public QThread {
  public:
    CaptureThread(QAudioDevice device, QAudioFormat qformat, AudioFormat format,
                  AudioInput::Tap tap, int framesPerBuffer, std::atomic<bool>* running)
        : device_(std::move(device)),
          qformat_(std::move(qformat)),
          format_(format),
          tap_(std::move(tap)),
          framesPerBuffer_(framesPerBuffer),
          running_(running) {}

    // Call once, before the thread starts: a promise hands out its future a single time. The value
    // tells whether the audio source started, and run() sets it on both paths, so a waiting
    // start() is released.
    std::future<bool> started() { return startedPromise_.get_future(); }

  protected:
    void run() override {
        // Created inside run() so that the source belongs to this thread and its signals are
        // handled by the event loop below.
        QAudioSource source(device_, qformat_);
        QIODevice* io = source.start();
        if (!io || source.error() != QAudio::NoError) {
            source.stop();
            startedPromise_.set_value(false);
            return;
        }
        // Set before the promise, so that isRunning() is already true when start() returns.
        running_->store(true);
        startedPromise_.set_value(true);

        const qint64 frameBytes = qint64(format_.channels) * format_.bytesPerSample();
        // Two channels of Int16 make 4 bytes a frame, so 4096 frames make a buffer of 16384 bytes.
        const qint64 bufferBytes = frameBytes * framesPerBuffer_;
        QByteArray pending;
        // Bytes that do not fill a buffer wait in `pending` for the next pull; what is left when
        // capture ends is dropped. With 4096-frame buffers, 10000 captured frames give two tap
        // calls and leave 1808 frames waiting.
        auto pull = [&] {
            if (!running_->load()) return;
            pending.append(io->readAll());
            // The flag is read again before each buffer because the tap may have called stop()
            // during the last one.
            while (pending.size() >= bufferBytes && running_->load()) {
                AudioBuffer buffer;
                buffer.format = format_;
                buffer.frames = framesPerBuffer_;
                buffer.data = pending.left(bufferBytes);
                pending.remove(0, bufferBytes);
                tap_(buffer);
            }
        };
        QObject::connect(io, &QIODevice::readyRead, io, pull);
        // Some backends announce data sparingly; a short poll keeps the buffers flowing.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, pull);
        poll.start(20);
        // Clearing the flag first makes a pull that is still due return without calling the tap,
        // while quit() makes exec() return.
        auto end = [this] {
            running_->store(false);
            quit();
        };
        QObject::connect(&source, &QAudioSource::stateChanged, &source,
                         [&source, end](QAudio::State state) {
                             // Only a stop with an error ends the capture; passing through other
                             // states, such as idle, does not.
                             if (state == QAudio::StoppedState && source.error() != QAudio::NoError)
                                 end();
                         });
        // A device that goes away ends the capture.
        QMediaDevices devices;
        const QByteArray id = device_.id();
        QObject::connect(&devices, &QMediaDevices::audioInputsChanged, &devices, [id, end] {
            for (const QAudioDevice& device : QMediaDevices::audioInputs())
                if (device.id() == id) return;
            end();
        });
        exec();
        running_->store(false);
        // The pull lambda refers to `pending`, which is destroyed before `source`. Cutting the
        // signals first keeps stopping or destroying the source from running it again.
        QObject::disconnect(io, nullptr, nullptr, nullptr);
        poll.stop();
        source.stop();
    }

  private:
    QAudioDevice device_;
    QAudioFormat qformat_;
    AudioFormat format_;
    AudioInput::Tap tap_;
    int framesPerBuffer_;
    // Points into the SystemAudioInput that made the thread, which must therefore outlive it; that
    // object's destructor calls stop() for this.
    std::atomic<bool>* running_;
    std::promise<bool> startedPromise_;
};

// Captures from a system device. The mutex guards the chosen uid and the thread pointer, and is
// released before any wait on the thread, because a tap that calls back into this object may need
// it.
class SystemAudioInput : public AudioInput {
  public:
    ~SystemAudioInput() override { stop(); }

    void selectDevice(const QString& uid) override {
        std::lock_guard lock(mutex_);
        uid_ = uid;
    }

    AudioFormat format() const override {
        QString uid;
        {
            // The uid is copied out so that the device queries run without the lock.
            std::lock_guard lock(mutex_);
            uid = uid_;
        }
        const QAudioDevice device = findInputDevice(uid);
        if (device.isNull()) return {};
        return toAudioFormat(captureFormat(device));
    }

    bool start(Tap tap, int framesPerBuffer) override {
        // Ends an earlier capture first, so one object has one capture thread at a time. This
        // happens even when the arguments are then refused.
        stop();
        if (!tap || framesPerBuffer <= 0) return false;
        QString uid;
        {
            std::lock_guard lock(mutex_);
            uid = uid_;
        }
        const QAudioDevice device = findInputDevice(uid);
        if (device.isNull()) return false;
        const QAudioFormat qformat = captureFormat(device);
        const AudioFormat format = toAudioFormat(qformat);
        if (!format.isUsable()) return false;
        auto thread = std::make_unique<CaptureThread>(device, qformat, format, std::move(tap),
                                                      framesPerBuffer, &running_);
        std::future<bool> started = thread->started();
        thread->start();
        // Blocks until run() has tried to open the device. On failure the thread is about to leave
        // run(), and it must be waited for because a QThread may not be destroyed while it runs.
        if (!started.get()) {
            thread->wait();
            return false;
        }
        std::lock_guard lock(mutex_);
        thread_ = std::move(thread);
        return true;
    }

    void stop() override {
        std::unique_ptr<CaptureThread> thread;
        {
            std::lock_guard lock(mutex_);
            if (!thread_) return;
            // A thread cannot wait for itself, so here the loop is only told to end. `thread_`
            // keeps the object until a later stop(), start() or the destructor joins it.
            if (QThread::currentThread() == thread_.get()) {
                // Called from the tap: end the loop; the thread is joined later.
                running_.store(false);
                thread_->quit();
                return;
            }
            // Taking the pointer out under the lock leaves `thread_` null, so a second stop() that
            // arrives during the wait returns at once.
            thread = std::move(thread_);
        }
        running_.store(false);
        thread->quit();
        thread->wait();
    }

    bool isRunning() const override { return running_.load(); }

  private:
    mutable std::mutex mutex_;
    QString uid_;
    std::unique_ptr<CaptureThread> thread_;
    std::atomic<bool> running_{false};
};

// ---- File-backed capture (RIFF WAV) ----

quint16 le16(const char* p) {
    // The quint8 casts keep bytes above 0x7F from being sign-extended: 0x44 0xAC gives 0xAC44,
    // which is 44100.
    return quint16(quint8(p[0]) | (quint8(p[1]) << 8));
}
quint32 le32(const char* p) {
    // Each byte is widened to quint32 before its shift, so a top byte of 0x80 or more does not run
    // into the sign bit of an int.
    return quint32(quint8(p[0])) | (quint32(quint8(p[1])) << 8) | (quint32(quint8(p[2])) << 16) |
           (quint32(quint8(p[3])) << 24);
}

struct WavLayout {
    AudioFormat format;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;  // whole frames only
};

// Reads the chunk headers of a RIFF WAVE file. Anything malformed gives an unusable format; a
// data chunk that claims more than the file holds is cut at the file's end.
WavLayout parseWav(const QString& path) {
    // Stays at its unusable default until a data chunk is found after a valid format chunk, so
    // each early return reports failure.
    WavLayout layout;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return layout;
    const qint64 size = file.size();
    char header[12];
    if (file.read(header, 12) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return layout;
    bool haveFormat = false;
    AudioFormat format;
    int blockAlign = 0;
    qint64 pos = 12;
    // Positions are 64-bit, so a chunk size near 4 GiB cannot wrap, and each round moves on by at
    // least the 8 header bytes, so the loop ends.
    while (pos + 8 <= size) {
        char chunk[8];
        if (!file.seek(pos) || file.read(chunk, 8) != 8) return layout;
        const quint32 chunkSize = le32(chunk + 4);
        const qint64 body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || body + chunkSize > size) return layout;
            QByteArray fmt = file.read(qMin<qint64>(chunkSize, 40));
            if (fmt.size() < 16) return layout;
            const char* f = fmt.constData();
            quint16 tag = le16(f);
            const int channels = le16(f + 2);
            const quint32 rate = le32(f + 4);
            blockAlign = le16(f + 12);
            const int bits = le16(f + 14);
            if (tag == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
                if (fmt.size() < 26 || le16(f + 16) < 22) return layout;
                tag = le16(f + 24);
            }
            if (tag == 1 && bits == 16)
                format.sample = AudioSampleFormat::Int16;
            else if (tag == 3 && bits == 32)
                format.sample = AudioSampleFormat::Float32;
            else
                return layout;
            // Block align must equal the frame size, for instance 4 for 16-bit stereo. Being
            // nonzero, it can divide the data size below, and the rate limit lets the rate fit an
            // int.
            if (channels <= 0 || rate == 0 || rate > 1000000 || blockAlign != channels * (bits / 8))
                return layout;
            format.channels = channels;
            format.sampleRate = int(rate);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return layout;
            const qint64 available = qMin<qint64>(chunkSize, size - body);
            layout.format = format;
            layout.dataOffset = body;
            // Drops a trailing partial frame: 1003 available bytes at 4 bytes a frame become 1000.
            layout.dataBytes = available - available % blockAlign;
            return layout;
        }
        // A 5-byte chunk whose body starts at 20 is followed by one pad byte, so the next header
        // is at 26.
        pos = body + chunkSize + (chunkSize & 1);  // chunks are padded to even sizes
    }
    return layout;
}

// Plays a parsed WAV file into the tap without pacing. The layout is read once at construction and
// not changed afterwards, so format() and the thread use it without a lock.
class FileAudioInput : public AudioInput {
  public:
    explicit FileAudioInput(QString path) : path_(std::move(path)), layout_(parseWav(path_)) {}
    ~FileAudioInput() override { stop(); }

    void selectDevice(const QString&) override {}
    AudioFormat format() const override { return layout_.format; }

    bool start(Tap tap, int framesPerBuffer) override {
        stop();
        if (!layout_.format.isUsable() || !tap || framesPerBuffer <= 0) return false;
        // Shared ownership lets the thread's lambda hold the file, since a QFile can be neither
        // copied nor moved.
        auto file = std::make_shared<QFile>(path_);
        if (!file->open(QIODevice::ReadOnly) || !file->seek(layout_.dataOffset)) return false;
        stopping_.store(false);
        // Set before the thread exists; a very short file could otherwise finish first and have
        // its false overwritten.
        running_.store(true);
        // Held until `threadId_` is stored, so a stop() from the very first tap call waits and
        // then recognises its own thread.
        std::lock_guard lock(mutex_);
        thread_ = std::thread([this, file, tap = std::move(tap), framesPerBuffer] {
            const qint64 frameBytes =
                qint64(layout_.format.channels) * layout_.format.bytesPerSample();
            qint64 left = layout_.dataBytes;
            while (left > 0 && !stopping_.load()) {
                const qint64 want = qMin<qint64>(left, frameBytes * framesPerBuffer);
                AudioBuffer buffer;
                buffer.format = layout_.format;
                buffer.data = file->read(want);
                // A short read may end inside a frame; only whole frames go to the tap.
                buffer.data.truncate(buffer.data.size() - buffer.data.size() % frameBytes);
                if (buffer.data.isEmpty()) break;  // the file changed under us
                buffer.frames = buffer.data.size() / frameBytes;
                left -= buffer.data.size();
                tap(buffer);
            }
            running_.store(false);
        });
        threadId_ = thread_.get_id();
        return true;
    }

    void stop() override {
        // Set before the lock and the thread check, so the read loop sees the request whichever
        // thread called.
        stopping_.store(true);
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            // A thread that reached the end of the file is still joinable, so it is joined here
            // too.
            if (!thread_.joinable()) return;
            if (std::this_thread::get_id() == threadId_)
                return;  // from the tap: the loop ends itself
            thread = std::move(thread_);
        }
        thread.join();
        running_.store(false);
    }

    bool isRunning() const override { return running_.load(); }

  private:
    // Must stay declared before `layout_`, whose initializer reads it.
    QString path_;
    WavLayout layout_;
    std::mutex mutex_;
    std::thread thread_;
    std::thread::id threadId_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{false};
};

// Function-local statics are built on first use, so the setters also work when called during
// static initialization elsewhere.
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}
AudioInputFactory& inputFactory() {
    static AudioInputFactory factory;
    return factory;
}
AudioDeviceLister& deviceLister() {
    static AudioDeviceLister lister;
    return lister;
}

}  // namespace

std::vector<AudioDeviceEntry> audioInputDevices() {
    std::vector<AudioDeviceEntry> entries;
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        const QString uid = QString::fromUtf8(device.id());
        // An empty uid would select the default input in selectDevice(), so such a device could
        // not be chosen by it.
        if (uid.isEmpty()) continue;
        entries.push_back({device.description(), uid});
    }
    return entries;
}

std::unique_ptr<AudioInput> makeSystemAudioInput() {
    return std::make_unique<SystemAudioInput>();
}

std::unique_ptr<AudioInput> makeFileAudioInput(const QString& wavPath) {
    return std::make_unique<FileAudioInput>(wavPath);
}

void setAudioInputFactory(AudioInputFactory factory) {
    std::lock_guard lock(factoryMutex());
    inputFactory() = std::move(factory);
}

std::unique_ptr<AudioInput> makeAudioInput() {
    AudioInputFactory factory;
    {
        std::lock_guard lock(factoryMutex());
        // Copied and then called outside the lock, so a factory may itself call the functions that
        // take this mutex.
        factory = inputFactory();
    }
    return factory ? factory() : makeSystemAudioInput();
}

void setAudioDeviceLister(AudioDeviceLister lister) {
    std::lock_guard lock(factoryMutex());
    deviceLister() = std::move(lister);
}

std::vector<AudioDeviceEntry> listAudioInputDevices() {
    AudioDeviceLister lister;
    {
        std::lock_guard lock(factoryMutex());
        lister = deviceLister();
    }
    return lister ? lister() : audioInputDevices();
}

}  // namespace platform

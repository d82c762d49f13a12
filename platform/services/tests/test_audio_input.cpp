// Audio capture: WAV files fed as if spoken, and the system input on a machine without one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/services/AudioInput.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

QByteArray le16(quint16 v) {
    // RIFF numbers are stored low byte first whatever the machine's own order: 0x0102 becomes 02
    // 01.
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray le32(quint32 v) {
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}
// The id must have four characters, as exactly four bytes are read from it. A negative claimed
// size means the body's real size.
QByteArray chunk(const char* id, const QByteArray& body, qint64 claimed = -1) {
    QByteArray c(id, 4);
    c += le32(quint32(claimed < 0 ? body.size() : claimed));
    c += body;
    // RIFF chunks start on even offsets, and the padding byte is not counted in the size field:
    // "abc" takes 12 bytes in all but states a size of 3.
    if (body.size() % 2) c += '\0';
    return c;
}

struct WavSpec {
    quint16 tag;  // 1 PCM, 3 float, 0xFFFE extensible
    // Written only for the extensible tag, where it carries the real sample type; the plain
    // formats leave it 0.
    quint16 subTag;
    int channels;
    int rate;
    int bits;
};

QByteArray fmtBody(const WavSpec& w) {
    // Bytes per frame: 4 channels of 16 bits give 8.
    const int align = w.channels * w.bits / 8;
    // These fields make the 16-byte fmt body. The bytes per second are rate * align, so 48000 Hz
    // stereo float gives 48000 * 8 = 384000.
    QByteArray f = le16(w.tag) + le16(quint16(w.channels)) + le32(quint32(w.rate)) +
                   le32(quint32(w.rate * align)) + le16(quint16(align)) + le16(quint16(w.bits));
    if (w.tag == 0xFFFE) {
        // The extension's size of 22 counts what follows it: 2 bytes of valid bits, 4 of channel
        // mask and a 16-byte subformat that starts with subTag. The whole body is then 40 bytes.
        f += le16(22) + le16(quint16(w.bits)) + le32(0);
        f += le16(w.subTag) + QByteArray::fromHex("000000001000800000aa00389b71");
    }
    return f;
}

// Sample i of the test signal, as its raw bytes: a ramp that makes every byte position checkable.
QByteArray samples(const WavSpec& w, qint64 frames) {
    QByteArray data;
    // Counts samples, not frames, so neighbouring channels get different values and a swapped
    // channel shows.
    for (qint64 i = 0; i < frames * w.channels; ++i) {
        if (w.bits == 16) {
            // The ramp wraps at 65536: sample 9362 is 65534 and sample 9363 is 5.
            data += le16(quint16(i * 7));
        } else {
            // Repeats every 1000 samples. The second mono buffer starts at sample 4096, which is
            // 96 into the cycle, so a lost or repeated buffer does not go unnoticed.
            float v = float(i % 1000) / 1000.0f;
            data += QByteArray(reinterpret_cast<const char*>(&v), 4);
        }
    }
    return data;
}

QByteArray wav(const WavSpec& w, const QByteArray& data, const QByteArray& extraChunks = {}) {
    // Without extra chunks and with a 16-byte fmt body the sound starts at byte 44, and the data
    // size sits at byte 40. Tests that patch bytes rely on these offsets.
    QByteArray body = "WAVE" + chunk("fmt ", fmtBody(w)) + extraChunks + chunk("data", data);
    // The RIFF size covers everything after itself, from "WAVE" on, so it is 8 less than the
    // file's length.
    return "RIFF" + le32(quint32(body.size())) + body;
}

// Collects what an input delivers. The tap runs on the capture's thread while the test reads on
// its own, so the mutex guards the list and the flags are atomic.
struct Capture {
    std::mutex mutex;
    std::vector<AudioBuffer> buffers;
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{false};
    QByteArray joined() {
        std::lock_guard lock(mutex);
        QByteArray all;
        for (const auto& b : buffers) all += b.data;
        return all;
    }
    AudioInput::Tap tap() {
        // Holds a pointer to this object, so the Capture must outlive the run of the input that
        // was given the tap.
        return [this](const AudioBuffer& b) {
            // The flag is only ever raised, so a single buffer on the main thread is enough to
            // fail the test.
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                onMainThread = true;
            std::lock_guard lock(mutex);
            buffers.push_back(b);
            ++calls;
        };
    }
};

TEST(AudioInput, FileInputDeliversEveryFrameInFixedBuffers) {
    const struct {
        WavSpec spec;
        AudioSampleFormat sample;
    } cases[] = {
        {{1, 0, 1, 22050, 16}, AudioSampleFormat::Int16},
        {{3, 0, 2, 48000, 32}, AudioSampleFormat::Float32},
        {{0xFFFE, 1, 4, 44100, 16}, AudioSampleFormat::Int16},
        {{0xFFFE, 3, 1, 16000, 32}, AudioSampleFormat::Float32},
    };
    const QString dir = testsupport::scratchDir("wav");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const QByteArray data = samples(c.spec, 10000);
        // An odd-sized unknown chunk before the data is skipped with its padding byte.
        const QString path = testsupport::writeFile(dir + QString("/in%1.wav").arg(n++),
                                                    wav(c.spec, data, chunk("LIST", "abc")));
        auto input = makeFileAudioInput(path);
        const AudioFormat f = input->format();
        ASSERT_TRUE(f.isUsable());
        EXPECT_EQ(f.sampleRate, c.spec.rate);
        EXPECT_EQ(f.channels, c.spec.channels);
        EXPECT_EQ(f.sample, c.sample);

        Capture capture;
        ASSERT_TRUE(input->start(capture.tap(), 4096));
        // The input stops running by itself at the end of the file; stop() afterwards must be
        // harmless.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !input->isRunning(); }, 60s));
        input->stop();
        // Held until the end of this case. joined() would lock the same mutex a second time and
        // hang, so the bytes are put together by hand below.
        std::lock_guard lock(capture.mutex);
        ASSERT_EQ(capture.buffers.size(), 3u);
        EXPECT_EQ(capture.buffers[0].frames, 4096);
        EXPECT_EQ(capture.buffers[1].frames, 4096);
        // The last buffer carries only the rest, 10000 - 8192 = 1808 frames, and is not filled up
        // with silence.
        EXPECT_EQ(capture.buffers[2].frames, 10000 - 2 * 4096);
        QByteArray all;
        for (const auto& b : capture.buffers) {
            EXPECT_EQ(b.data.size(), b.frames * f.channels * f.bytesPerSample());
            EXPECT_EQ(b.format.sampleRate, f.sampleRate);
            all += b.data;
        }
        // Equality of every byte shows that nothing was lost, repeated, reordered or converted.
        EXPECT_EQ(all, data);
        EXPECT_FALSE(capture.onMainThread.load());
    }
}

TEST(AudioInput, MalformedWavFilesGiveUnusableInput) {
    const WavSpec pcm{1, 0, 1, 16000, 16};
    const QByteArray good = wav(pcm, samples(pcm, 100));
    QByteArray lyingFmt = good;
    // Byte 16 holds the fmt chunk's size: 12 bytes of RIFF header and 4 of chunk id come before
    // it.
    lyingFmt.replace(16, 4, le32(100000));  // the fmt chunk claims more than the file
    // The cuts follow the layout: the fmt body starts at byte 20, so 28 bytes end halfway through
    // it, and 36 bytes end right after it, before any data chunk.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not RIFF", "RIFX" + good.mid(4)},
        {"not WAVE", good.left(8) + "AVI " + good.mid(12)},
        {"truncated in fmt", good.left(28)},
        {"no data chunk", good.left(36)},
        {"fmt size beyond file", lyingFmt},
        {"8-bit PCM", wav({1, 0, 1, 8000, 8}, QByteArray(100, 'x'))},
        {"zero channels", wav({1, 0, 0, 8000, 16}, QByteArray(100, 'x'))},
        {"data before fmt",
         "RIFF" + le32(100) + "WAVE" + chunk("data", "abcd") + chunk("fmt ", fmtBody(pcm))},
        {"garbage", QByteArray(500, '\xff')},
    };
    const QString dir = testsupport::scratchDir("bad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::writeFile(dir + "/" + c.name + ".wav", c.bytes);
        auto input = makeFileAudioInput(path);
        // The factory hands out an object even for a bad file; the failure shows in the unusable
        // format and in start() returning false.
        EXPECT_FALSE(input->format().isUsable());
        EXPECT_FALSE(input->start([](const AudioBuffer&) {}, 4096));
        EXPECT_FALSE(input->isRunning());
    }
    auto missing = makeFileAudioInput(dir + "/none.wav");
    EXPECT_FALSE(missing->format().isUsable());
    EXPECT_FALSE(missing->start([](const AudioBuffer&) {}, 4096));
}

TEST(AudioInput, DataChunkLongerThanTheFileIsCutAtItsEnd) {
    const WavSpec stereo{1, 0, 2, 8000, 16};
    QByteArray data = samples(stereo, 1000);
    QByteArray bytes = wav(stereo, data);
    // Works because this file has no extra chunks, which puts the data size at byte 40.
    bytes.replace(40, 4, le32(0x7fffffff));  // the data size of a stream written before its end
    bytes += "\x01\x02\x03";                 // and a torn last frame
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/long.wav", bytes);
    auto input = makeFileAudioInput(path);
    ASSERT_TRUE(input->format().isUsable());
    Capture capture;
    ASSERT_TRUE(input->start(capture.tap(), 4096));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !input->isRunning(); }, 60s));
    input->stop();
    EXPECT_EQ(capture.joined(), data);  // whole frames only: a 2-channel 16-bit frame is 4 bytes
}

TEST(AudioInput, StopJoinsSoNoTapRunsAfterIt) {
    const WavSpec pcm{1, 0, 1, 16000, 16};
    // 400 full buffers, far more than the test lets through, so the file cannot end before stop()
    // is called.
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/long.wav",
                                                wav(pcm, samples(pcm, 4096 * 400)));
    auto input = makeFileAudioInput(path);
    std::atomic<bool> inTap{false};
    std::atomic<bool> stopping{false};
    std::atomic<int> calls{0};
    ASSERT_TRUE(input->start(
        [&](const AudioBuffer&) {
            inTap = true;
            // Hold the capture after three buffers until the test stops it, so stop() meets a
            // running input with a tap in progress.
            const auto until = std::chrono::steady_clock::now() + 10s;
            // The third call and later ones wait here. The 10 s deadline lets the thread go even
            // if the test never raises the flag.
            const int n = ++calls;
            while (n >= 3 && !stopping.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            inTap = false;
        },
        4096));
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls.load() >= 3; }, 60s));
    // Must come before stop(), which waits for the tap in progress; the other way round the tap
    // would spin until its deadline.
    stopping = true;
    input->stop();
    EXPECT_FALSE(inTap.load());
    EXPECT_FALSE(input->isRunning());
    // The count must stand still for 50 ms after stop(), which shows that no late buffer arrives.
    const int after = calls.load();
    testsupport::spin(50ms);
    EXPECT_EQ(calls.load(), after);
    // Fewer than all 400 buffers shows that stop() cut the capture short and did not let the file
    // run out.
    EXPECT_LT(after, 400);

    // A tap may stop its own input without waiting for itself; it ends after that buffer.
    std::atomic<int> own{0};
    AudioInput* raw = input.get();
    // The same input is started a second time, so a stopped input must be able to run again.
    ASSERT_TRUE(input->start(
        [&](const AudioBuffer&) {
            ++own;
            raw->stop();
        },
        4096));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !input->isRunning(); }, 60s));
    // A stop from outside may follow the tap's own stop. The count of 1 shows that the rest of the
    // file was not delivered.
    input->stop();
    EXPECT_EQ(own.load(), 1);
}

// The test machines have no capture device; the input then reports that plainly.
TEST(AudioInput, SystemInputWithoutADeviceDoesNotStart) {
    if (!audioInputDevices().empty()) GTEST_SKIP() << "this machine has an input device";
    auto input = makeSystemAudioInput();
    // Choosing an unknown device is accepted quietly; the refusal comes from start().
    input->selectDevice("no-such-device");
    EXPECT_FALSE(input->format().isUsable());
    EXPECT_FALSE(input->start([](const AudioBuffer&) { ADD_FAILURE(); }, 4096));
    EXPECT_FALSE(input->isRunning());
    input->stop();
}

TEST(AudioInput, FactoriesCanBeReplacedAndRestored) {
    const WavSpec pcm{1, 0, 1, 16000, 16};
    const QString path =
        testsupport::writeFile(testsupport::scratchDir() + "/a.wav", wav(pcm, samples(pcm, 10)));
    // The factory is kept beyond this call, so it holds its own copy of the path.
    setAudioInputFactory([path] { return makeFileAudioInput(path); });
    setAudioDeviceLister([] { return std::vector<AudioDeviceEntry>{{"Desk mic", "usb-1"}}; });
    EXPECT_EQ(makeAudioInput()->format().sampleRate, 16000);
    ASSERT_EQ(listAudioInputDevices().size(), 1u);
    EXPECT_EQ(listAudioInputDevices()[0].uid, "usb-1");

    // The replacements apply to the whole process. Empty functions bring the system's back, so
    // later tests do not get the WAV file or the made-up microphone.
    setAudioInputFactory({});
    setAudioDeviceLister({});
    // Compared with the system's own answer and not with a fixed value, as the machine may or may
    // not have a device.
    EXPECT_EQ(makeAudioInput()->format().sampleRate, makeSystemAudioInput()->format().sampleRate);
    EXPECT_EQ(listAudioInputDevices().size(), audioInputDevices().size());
}

}  // namespace

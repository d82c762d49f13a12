// AAC files from PCM buffers, read back with ffprobe.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>

#include "platform/services/AudioFileWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

using namespace platform;

// A 440 Hz sine, interleaved, every channel alike.
AudioBuffer sine(const AudioFormat& format, qint64 frames, qint64 start) {
    // Builds the buffer by hand. Its format, frame count and byte size must agree, since the
    // writer turns down a buffer that claims more frames than its data holds.
    AudioBuffer b;
    b.format = format;
    b.frames = frames;
    // One frame holds one sample per channel, so 4096 stereo Int16 frames take 4096 * 2 * 2 =
    // 16384 bytes.
    b.data.resize(frames * format.channels * format.bytesPerSample());
    for (qint64 i = 0; i < frames; ++i) {
        // The phase comes from start + i, the position in the whole signal, so consecutive buffers
        // join without a click. The amplitude of 0.5 keeps the Int16 peak at 16383, well inside
        // the range.
        const float v = 0.5f * std::sin(2 * M_PI * 440.0 * double(start + i) / format.sampleRate);
        for (int c = 0; c < format.channels; ++c) {
            // Interleaved index: with 4 channels, frame 2 of channel 1 lands at 2 * 4 + 1 = 9.
            const qint64 k = i * format.channels + c;
            if (format.sample == AudioSampleFormat::Float32)
                reinterpret_cast<float*>(b.data.data())[k] = v;
            else
                reinterpret_cast<int16_t*>(b.data.data())[k] = int16_t(v * 32767);
        }
    }
    return b;
}

// Writes `seconds` of sine in 4096-frame buffers, as the tap hands them over.
void writeSeconds(AudioFileWriter& writer, const AudioFormat& format, double seconds,
                  qint64* position) {
    // A fraction of a frame is dropped here. One second at 44100 Hz gives 44100 frames, sent as
    // ten buffers of 4096 and a last one of 3140.
    const qint64 total = qint64(seconds * format.sampleRate);
    for (qint64 done = 0; done < total;) {
        const qint64 n = std::min<qint64>(4096, total - done);
        QString error;
        // A failed ASSERT leaves only this helper, which is why it returns void; the calling test
        // goes on to its own checks.
        ASSERT_TRUE(writer.write(sine(format, n, *position), &error)) << error.toStdString();
        done += n;
        *position += n;
    }
}

// Returns the first stream's properties. A run that times out, cannot start or finds no stream
// gives an empty object, whose fields read as "" and 0, so the caller's comparisons fail instead
// of crashing.
QJsonObject probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-show_streams", "-of", "json", path});
    if (!ffprobe.waitForFinished(testsupport::kEndsWithinMillis)) return {};
    const QJsonArray streams =
        QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object()["streams"].toArray();
    return streams.isEmpty() ? QJsonObject() : streams[0].toObject();
}

TEST(AudioFileWriter, ConvertsToTheFileRateAndChannelsAndKeepsEveryStretch) {
    // The cases cover equal rates, a lower file rate with Int16 input, and fewer channels in the
    // file than in the input (4 to 2, and 10 to 1).
    const struct {
        AudioFormat input;
        AudioFileSettings settings;
    } cases[] = {
        {{44100, 1, AudioSampleFormat::Float32}, {44100, 1, 64000}},
        {{88200, 2, AudioSampleFormat::Int16}, {48000, 2, 128000}},
        {{48000, 4, AudioSampleFormat::Float32}, {48000, 2, 128000}},
        {{16000, 10, AudioSampleFormat::Int16},
         {16000, 1, 32000}},  // more channels than any layout names
    };
    const QString dir = testsupport::scratchDir("m4a");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // The number is raised only here, after the trace has taken it, so trace 2 and take2.m4a
        // belong to the same case.
        const QString path = dir + QString("/take%1.m4a").arg(n++);
        QString error;
        auto writer = AudioFileWriter::open(path, c.input, c.settings, &error);
        ASSERT_TRUE(writer) << error.toStdString();
        // Shared by both stretches, so the second one continues the sine where the first stopped.
        qint64 position = 0;
        // Two stretches, as when the reader pauses and resumes.
        writeSeconds(*writer, c.input, 1.0, &position);
        writeSeconds(*writer, c.input, 0.5, &position);
        ASSERT_TRUE(writer->close(&error)) << error.toStdString();
        EXPECT_TRUE(writer->close(&error));  // idempotent

        // Counted at the file's rate, not the input's: the 88200 Hz case feeds 132300 frames and
        // expects 72000 at 48000 Hz.
        const qint64 expected = qint64(1.5 * c.settings.sampleRate);
        // The writer's own count may be off by a few frames from resampling. The count read from
        // the file gets a wider 5 percent (2400 frames at 48000 Hz), because AAC stores sound in
        // whole packets.
        EXPECT_NEAR(double(writer->framesWritten()), double(expected), 64);
        EXPECT_NEAR(double(audioFileFrameCount(path)), double(expected),
                    c.settings.sampleRate * 0.05);

        const QJsonObject s = probe(path);
        EXPECT_EQ(s["codec_name"].toString(), "aac");
        // ffprobe's JSON holds the sample rate and bit rate as strings but the channel count as a
        // number, hence the different conversions.
        EXPECT_EQ(s["sample_rate"].toString().toInt(), c.settings.sampleRate);
        EXPECT_EQ(s["channels"].toInt(), c.settings.channels);
        // An encoder only aims at the bit rate, and the clip is short: for 64000 anything from
        // 44800 to 83200 passes.
        EXPECT_NEAR(s["bit_rate"].toString().toDouble(), c.settings.bitRate,
                    c.settings.bitRate * 0.3);
    }
}

TEST(AudioFileWriter, NoBuffersGiveAnEmptyFile) {
    const QString path = testsupport::scratchDir() + "/empty.m4a";
    QString error;
    auto writer = AudioFileWriter::open(path, {48000, 1, AudioSampleFormat::Float32}, {}, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    // Closing without a single write must still succeed.
    ASSERT_TRUE(writer->close(&error)) << error.toStdString();
    EXPECT_EQ(writer->framesWritten(), 0);
    EXPECT_EQ(audioFileFrameCount(path), 0);
}

TEST(AudioFileWriter, RejectsBuffersOfAnotherFormatAndKeepsWriting) {
    const AudioFormat input{48000, 1, AudioSampleFormat::Float32};
    const QString path = testsupport::scratchDir() + "/mixed.m4a";
    QString error;
    auto writer = AudioFileWriter::open(path, input, {}, &error);
    ASSERT_TRUE(writer);
    // Each buffer breaks one rule alone: rate, channel count, sample type, and last the amount of
    // data.
    const AudioBuffer wrong[] = {
        sine({44100, 1, AudioSampleFormat::Float32}, 1024, 0),
        sine({48000, 2, AudioSampleFormat::Float32}, 1024, 0),
        sine({48000, 1, AudioSampleFormat::Int16}, 1024, 0),
        [&] {
            AudioBuffer b = sine(input, 1024, 0);
            // 1024 mono Float32 frames need 4096 bytes; the 100 left hold only 25.
            b.data.truncate(100);  // claims more frames than it holds
            return b;
        }(),
    };
    for (const auto& b : wrong) {
        // Cleared each time, so a message left by the previous buffer cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(writer->write(b, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // Refused buffers add nothing to the count, and the writer stays open for the good second that
    // follows.
    EXPECT_EQ(writer->framesWritten(), 0);
    qint64 position = 0;
    writeSeconds(*writer, input, 1.0, &position);
    ASSERT_TRUE(writer->close(&error));
    EXPECT_NEAR(double(audioFileFrameCount(path)), 48000, 2400);
    EXPECT_FALSE(writer->write(sine(input, 1024, 0), &error));  // closed
}

TEST(AudioFileWriter, OpenFailuresLeaveNothingBehind) {
    const QString dir = testsupport::scratchDir();
    const AudioFormat good{48000, 1, AudioSampleFormat::Float32};
    // Each row spoils one thing, the path, the input or the settings, and leaves the rest valid,
    // so a failure points at that check.
    const struct {
        const char* name;
        QString path;
        AudioFormat input;
        AudioFileSettings settings;
    } cases[] = {
        {"missing folder", dir + "/no/such/folder/a.m4a", good, {}},
        {"no input", dir + "/b.m4a", AudioFormat{}, {}},
        {"other sample type", dir + "/c.m4a", {48000, 1, AudioSampleFormat::Other}, {}},
        {"three channels", dir + "/d.m4a", good, {48000, 3, 64000}},
        {"no rate", dir + "/e.m4a", good, {0, 1, 64000}},
        {"rate the encoder lacks", dir + "/f.m4a", good, {12345, 1, 64000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(AudioFileWriter::open(c.path, c.input, c.settings, &error));
        EXPECT_FALSE(error.isEmpty());
        // A refused open must not leave a partial file that could be taken for a recording.
        EXPECT_FALSE(QFile::exists(c.path));
    }
}

TEST(AudioFileWriter, FrameCountOfUnreadableFilesIsZero) {
    const QString dir = testsupport::scratchDir();
    EXPECT_EQ(audioFileFrameCount(dir + "/missing.m4a"), 0);
    EXPECT_EQ(audioFileFrameCount(testsupport::writeFile(dir + "/junk.m4a", QByteArray(4000, 'j'))),
              0);
}

}  // namespace

#pragma once
// Writes AAC in an MPEG-4 audio file (".m4a") from PCM buffers, converting rate, channel count
// and sample format on the way (FFmpeg's libraries: the native "aac" encoder, the "ipod"/mp4
// muxer and libswresample). Not thread-safe: one thread writes (the document's recording queue).
#include "platform/services/AudioInput.h"

#include <QString>
#include <memory>

namespace platform {

struct AudioFileSettings {
    int sampleRate = 48000;  // the file's rate
    int channels = 1;        // the file's channel count (1 or 2)
    int bitRate = 64000;     // bit/s for the whole stream
};

class AudioFileWriter {
public:
    // Opens path for writing (replacing what is there) for buffers in `input`. Null on failure,
    // with the reason in *error; nothing is left at path then.
    static std::unique_ptr<AudioFileWriter> open(const QString& path, const AudioFormat& input,
                                                 const AudioFileSettings& settings, QString* error);
    ~AudioFileWriter();  // closes (as close()) when still open

    // Converts and encodes one buffer in the input format. False on a conversion, encoding or
    // write error (reason in *error); a buffer in another format is an error too.
    bool write(const AudioBuffer& buffer, QString* error);
    // Flushes the encoder and finishes the file. False when that fails. Idempotent.
    bool close(QString* error);
    // Frames handed to the encoder so far, at the file's rate.
    qint64 framesWritten() const;

    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

private:
    AudioFileWriter();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The number of audio frames a finished audio file holds; 0 when it holds none or cannot be read.
qint64 audioFileFrameCount(const QString& path);

}  // namespace platform

/*
 * Turns PCM buffers into an AAC file and counts the audio frames of a finished one. Opening builds
 * the encoder, resampler, FIFO and muxer and marks the writer open only once the header is
 * written. Each write makes interleaved floats, resamples them into the FIFO and encodes whole
 * encoder frames from it, whose packets go straight to the muxer. Closing takes the same path
 * without input to flush each stage in turn, then writes the trailer. The count of encoded frames
 * also supplies the timestamps. The counting function at the end works on its own, without a
 * writer.
 */
#include "platform/services/AudioFileWriter.h"

#include <QFile>

#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform {

namespace {

QString avError(int code) {
    // For a code it does not know, av_strerror still fills in a generic text, so the message is
    // not empty.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void setError(QString* error, const QString& text) {
    // The pointer may be null: the writer's destructor closes without asking for a reason.
    if (error) *error = text;
}

// Interleaved float samples of a buffer. More channels than a standard layout describes are
// first folded into two (even channels left, odd ones right) so the resampler can mix them.
std::vector<float> interleavedFloat(const AudioBuffer& buffer, int foldTo) {
    const AudioFormat& f = buffer.format;
    const qint64 samples = buffer.frames * f.channels;
    std::vector<float> all(static_cast<size_t>(samples));
    for (qint64 i = 0; i < samples; ++i) {
        // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just below 1.0. Every format
        // other than Float32 is read as 16-bit here.
        all[size_t(i)] =
            f.sample == AudioSampleFormat::Float32
                ? reinterpret_cast<const float*>(buffer.data.constData())[i]
                : reinterpret_cast<const int16_t*>(buffer.data.constData())[i] / 32768.0f;
    }
    // When the counts differ, the result has two channels whatever foldTo says; the opening code
    // asks for no other fold.
    if (foldTo == f.channels) return all;
    std::vector<float> folded(size_t(buffer.frames) * 2);
    // Each side is averaged over its own channels, so the fold cannot exceed the input's range.
    // With 5 channels, left averages 0, 2 and 4 and right averages 1 and 3.
    const int left = (f.channels + 1) / 2, right = f.channels / 2;
    for (qint64 frame = 0; frame < buffer.frames; ++frame) {
        float l = 0, r = 0;
        for (int c = 0; c < f.channels; ++c) (c % 2 ? r : l) += all[size_t(frame * f.channels + c)];
        folded[size_t(frame * 2)] = l / float(left);
        folded[size_t(frame * 2 + 1)] = r / float(right);
    }
    return folded;
}

}  // namespace

// Owns every FFmpeg object of the writer. The pointers start as null, so a half-built one can be
// destroyed at any early return while opening.
struct AudioFileWriter::Impl {
    QString path;
    AudioFormat input;
    int resamplerChannels = 0;  // the channel count handed to libswresample
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Doubles as the timestamp of the next encoder frame.
    qint64 framesWritten = 0;
    bool open = false;
    bool headerWritten = false;

    ~Impl() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&swr);
        avcodec_free_context(&codec);
        if (format) {
            // Freeing the format context does not close its output, so that comes first. After a
            // normal close pb is already null and this is skipped.
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Hands the encoder's packets to the muxer.
    bool drain(QString* error) {
        for (;;) {
            int rv = avcodec_receive_packet(codec, packet);
            // One frame may yield no packet or several. EAGAIN means the encoder wants more input
            // and EOF that it is fully flushed; both end the loop normally.
            if (rv == AVERROR(EAGAIN) || rv == AVERROR_EOF) return true;
            if (rv < 0) {
                setError(error, QStringLiteral("AAC encoding failed: %1").arg(avError(rv)));
                return false;
            }
            // The muxer may choose its own stream time base when the header is written, so
            // timestamps are converted from the encoder's.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, ready for the
            // next round.
            rv = av_interleaved_write_frame(format, packet);
            if (rv < 0) {
                setError(error,
                         QStringLiteral("Writing the audio file failed: %1").arg(avError(rv)));
                return false;
            }
        }
    }

    bool encode(AVFrame* f, QString* error) {
        // A null frame tells the encoder that no more input follows. Draining after every send
        // keeps it ready to accept the next frame.
        const int rv = avcodec_send_frame(codec, f);
        if (rv < 0) {
            setError(error, QStringLiteral("AAC encoding failed: %1").arg(avError(rv)));
            return false;
        }
        return drain(error);
    }

    // Encodes whole encoder frames from the FIFO; at the end also the short rest.
    bool encodeFifo(bool last, QString* error) {
        // A frame size of 0 means the encoder sets no fixed size; 1024 is used then.
        const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
        // With 2500 samples queued and a frame size of 1024, two frames are encoded and 452
        // samples wait. With last set, those go out as a third, short frame.
        while (av_audio_fifo_size(fifo) >= frameSize || (last && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo));
            // The encoder may still refer to the previous samples, so the frame gets a new buffer
            // each time. Unreferencing also clears the fields, which have to be set again before
            // the buffer is allocated.
            av_frame_unref(frame);
            frame->nb_samples = n;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            int rv = av_frame_get_buffer(frame, 0);
            if (rv >= 0)
                rv = av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), n) == n ? 0
                                                                                             : -1;
            if (rv < 0) {
                setError(error, QStringLiteral("Preparing audio for the encoder failed."));
                return false;
            }
            // The encoder's time base is one sample, so the running count is the timestamp: 0,
            // 1024, 2048 for full frames of 1024.
            frame->pts = framesWritten;
            framesWritten += n;
            if (!encode(frame, error)) return false;
        }
        return true;
    }

    // Converts samples (null at the end: what the resampler still holds) into the FIFO.
    bool resample(const float* samples, int frames, QString* error) {
        // The estimate includes samples the resampler still holds from earlier calls, so it is
        // useful even when frames is 0 at the end.
        const int capacity = swr_get_out_samples(swr, frames) + 32;
        uint8_t** planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, codec->ch_layout.nb_channels,
                                               capacity, codec->sample_fmt, 0) < 0) {
            setError(error, QStringLiteral("Out of memory while converting audio."));
            return false;
        }
        const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(samples)};
        const int n = swr_convert(swr, planes, capacity, samples ? in : nullptr, frames);
        // Zero converted samples is no error: the resampler may hold its input back until a later
        // call.
        bool ok = n >= 0;
        if (!ok)
            setError(error, QStringLiteral("Converting audio failed: %1").arg(avError(n)));
        else if (n > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), n) < n) {
            setError(error, QStringLiteral("Out of memory while converting audio."));
            ok = false;
        }
        // All planes share one block that starts at planes[0], so it is freed first and the
        // pointer array after it.
        av_freep(&planes[0]);
        av_freep(&planes);
        return ok;
    }
};

AudioFileWriter::AudioFileWriter() : d(std::make_unique<Impl>()) {}

AudioFileWriter::~AudioFileWriter() {
    // Does nothing when the writer is already closed or never finished opening. A failure here has
    // nobody to report to.
    close(nullptr);
}

// The path is touched only after encoder, resampler and FIFO are ready, so settings that are
// refused leave an existing file as it was. Every early return drops the writer, which frees what
// was built so far.
std::unique_ptr<AudioFileWriter> AudioFileWriter::open(const QString& path,
                                                       const AudioFormat& input,
                                                       const AudioFileSettings& settings,
                                                       QString* error) {
    if (!input.isUsable() || input.bytesPerSample() == 0) {
        setError(error, QStringLiteral("The audio input has no usable format."));
        return nullptr;
    }
    if (settings.sampleRate <= 0 || (settings.channels != 1 && settings.channels != 2) ||
        settings.bitRate <= 0) {
        setError(error, QStringLiteral("The audio file settings are not valid."));
        return nullptr;
    }
    // The encoder reports its statistics on stderr at every close; errors are all we want there.
    static std::once_flag quiet;
    // The log level belongs to the whole process, so other uses of FFmpeg are quieted too.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter);
    Impl& d = *writer->d;
    d.path = path;
    d.input = input;
    const QByteArray file = QFile::encodeName(path);

    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    int rv =
        encoder ? avformat_alloc_output_context2(&d.format, nullptr, "ipod", file.constData()) : -1;
    if (!encoder || rv < 0 || !d.format) {
        setError(error, QStringLiteral("The AAC encoder or the MPEG-4 audio writer is missing."));
        return nullptr;
    }
    d.stream = avformat_new_stream(d.format, nullptr);
    d.codec = avcodec_alloc_context3(encoder);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.stream || !d.codec || !d.packet || !d.frame) {
        setError(error, QStringLiteral("Out of memory while opening the audio file."));
        return nullptr;
    }
    d.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    d.codec->sample_rate = settings.sampleRate;
    av_channel_layout_default(&d.codec->ch_layout, settings.channels);
    d.codec->bit_rate = settings.bitRate;
    d.codec->time_base = AVRational{1, settings.sampleRate};
    // MPEG-4 files keep the codec configuration in the file header instead of the packets. The
    // encoder has to know this before it is opened.
    if (d.format->oformat->flags & AVFMT_GLOBALHEADER)
        d.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rv = avcodec_open2(d.codec, encoder, nullptr);
    if (rv < 0) {
        setError(
            error,
            QStringLiteral("The AAC encoder does not take these settings: %1").arg(avError(rv)));
        return nullptr;
    }
    // Copied after opening, because only then has the encoder filled in its configuration data.
    avcodec_parameters_from_context(d.stream->codecpar, d.codec);
    d.stream->time_base = d.codec->time_base;

    // Layouts without a standard order cannot be mixed by the resampler; fold those to two first.
    AVChannelLayout inLayout;
    // Where no standard layout exists for the count, this gives an unspecified order.
    // resamplerChannels then differs from the input's count, and that difference is what makes
    // each write fold.
    av_channel_layout_default(&inLayout, input.channels);
    d.resamplerChannels = input.channels;
    if (input.channels > 2 && inLayout.order != AV_CHANNEL_ORDER_NATIVE) {
        av_channel_layout_uninit(&inLayout);
        inLayout = AV_CHANNEL_LAYOUT_STEREO;
        d.resamplerChannels = 2;
    }
    // The input side is packed float, as interleavedFloat delivers it. The output side must equal
    // the encoder's format and layout, since the samples reach its frames unchanged through the
    // FIFO.
    rv = swr_alloc_set_opts2(&d.swr, &d.codec->ch_layout, d.codec->sample_fmt, settings.sampleRate,
                             &inLayout, AV_SAMPLE_FMT_FLT, input.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rv >= 0) rv = swr_init(d.swr);
    // 4096 is only the starting size; the FIFO grows when more is written.
    d.fifo = av_audio_fifo_alloc(d.codec->sample_fmt, settings.channels, 4096);
    if (rv < 0 || !d.fifo) {
        setError(error,
                 QStringLiteral("The audio converter could not be set up: %1").arg(avError(rv)));
        return nullptr;
    }

    rv = avio_open(&d.format->pb, file.constData(), AVIO_FLAG_WRITE);
    if (rv < 0) {
        setError(error, QStringLiteral("The audio file could not be created: %1").arg(avError(rv)));
        return nullptr;
    }
    rv = avformat_write_header(d.format, nullptr);
    if (rv < 0) {
        setError(error, QStringLiteral("The audio file could not be started: %1").arg(avError(rv)));
        // Closing also sets pb to null, so the destructor does not close it a second time.
        avio_closep(&d.format->pb);
        QFile::remove(path);
        return nullptr;
    }
    d.headerWritten = true;
    // From here on closing has work to do; a trailer may only follow a header that was written.
    d.open = true;
    return writer;
}

bool AudioFileWriter::write(const AudioBuffer& buffer, QString* error) {
    if (!d->open) {
        setError(error, QStringLiteral("The audio file is closed."));
        return false;
    }
    const AudioFormat& f = buffer.format;
    // The resampler was set up for one input format and would misread any other.
    if (f.sampleRate != d->input.sampleRate || f.channels != d->input.channels ||
        f.sample != d->input.sample) {
        setError(error, QStringLiteral(
                            "The buffer's format is not the one the audio file was opened for."));
        return false;
    }
    // 480 stereo frames of 16 bits need 480 * 2 * 2 = 1920 bytes. Extra bytes are allowed and
    // ignored.
    if (buffer.frames < 0 || buffer.data.size() < buffer.frames * f.channels * f.bytesPerSample()) {
        setError(error, QStringLiteral("The buffer holds fewer samples than it claims."));
        return false;
    }
    // An empty buffer must not go further: its sample pointer could be null, which the resampling
    // step takes as the end of the stream.
    if (buffer.frames == 0) return true;
    const std::vector<float> samples = interleavedFloat(buffer, d->resamplerChannels);
    // Samples short of a whole encoder frame stay in the FIFO until the next write or the close.
    return d->resample(samples.data(), int(buffer.frames), error) && d->encodeFifo(false, error);
}

bool AudioFileWriter::close(QString* error) {
    if (!d->open) return true;
    // Cleared before any work, so a second call returns true without doing anything, even if the
    // first one failed.
    d->open = false;
    // The order follows the data: first what the resampler holds, then the short rest in the FIFO,
    // then the encoder's own delay.
    bool ok =
        d->resample(nullptr, 0, error) && d->encodeFifo(true, error) && d->encode(nullptr, error);
    // Written even when flushing failed. The checks on ok keep the first error from being replaced
    // by a later one.
    const int rv = av_write_trailer(d->format);
    if (rv < 0 && ok) {
        setError(error, QStringLiteral("Finishing the audio file failed: %1").arg(avError(rv)));
        ok = false;
    }
    // Closing writes out buffered bytes, so a late write error can first show up here.
    const int closed = avio_closep(&d->format->pb);
    if (closed < 0 && ok) {
        setError(error, QStringLiteral("Closing the audio file failed: %1").arg(avError(closed)));
        ok = false;
    }
    return ok;
}

qint64 AudioFileWriter::framesWritten() const {
    // Lags behind the written input by what the resampler and the FIFO still hold, until the close
    // flushes them.
    return d->framesWritten;
}

namespace {

// Counts the samples of a stream whose container does not state its length.
qint64 decodedFrames(AVFormatContext* format, int index) {
    const AVCodec* decoder = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    qint64 frames = 0;
    // If the decoder is missing or cannot be set up, the count stays 0 and the cleanup below still
    // runs; the free functions accept null objects.
    if (codec && packet && frame &&
        avcodec_parameters_to_context(codec, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
        auto receive = [&] {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                frames += frame->nb_samples;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(codec, packet) >= 0) receive();
            // Packets of other streams are read as well and must be released too.
            av_packet_unref(packet);
        }
        // A null packet makes the decoder hand out the frames it still holds back; without it the
        // end would not be counted.
        avcodec_send_packet(codec, nullptr);
        receive();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    return frames;
}

}  // namespace

qint64 audioFileFrameCount(const QString& path) {
    AVFormatContext* format = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // A failed open frees the context itself, so there is nothing to close here.
    if (avformat_open_input(&format, file.constData(), nullptr, nullptr) < 0) return 0;
    qint64 frames = 0;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* stream = format->streams[index];
            const int rate = stream->codecpar->sample_rate;
            // The duration is converted from the stream's time base to samples: 2000 at 1/1000 s
            // and a rate of 48000 give 96000. Decoding the whole stream is left for an unstated
            // duration; a stated 0 stays 0.
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && rate > 0)
                frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
            else if (stream->duration == AV_NOPTS_VALUE)
                frames = decodedFrames(format, index);
        }
    }
    avformat_close_input(&format);
    return frames;
}

}  // namespace platform

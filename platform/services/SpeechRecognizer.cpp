/*
 * Speech is decoded on one thread per request: append() queues buffers under a mutex, and the
 * thread takes them out, converts them, feeds them to pocketsphinx and calls the handler with the
 * text it gets. Caller and thread share one RequestState through shared pointers, so a detached
 * thread can finish after the request object is gone. The cancelled flag in that state is tested
 * before a handler call, and cancel() waits for a call already in progress. The end of the audio
 * takes effect once the queue is empty. A replaceable factory under its own mutex decides which
 * recogniser documents get.
 */
#include "platform/services/SpeechRecognizer.h"

#include <QFileInfo>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <sphinxbase/err.h>
#include <pocketsphinx.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform {

namespace {

constexpr int kDecoderRate = 16000;
const char* const kModelDir = "/usr/share/pocketsphinx/model/en-us";

QString acousticModel() {
    return QString::fromUtf8(kModelDir) + "/en-us";
}
QString languageModel() {
    return QString::fromUtf8(kModelDir) + "/en-us.lm.bin";
}
QString dictionary() {
    return QString::fromUtf8(kModelDir) + "/cmudict-en-us.dict";
}

// The acoustic model is a directory, so its mdef file is tested in its place. If one of the three
// parts is missing, the recogniser is unavailable and startRequest() returns null instead of
// starting a request that fails on loading.
bool modelInstalled() {
    return QFileInfo(acousticModel() + "/mdef").isFile() && QFileInfo(languageModel()).isFile() &&
           QFileInfo(dictionary()).isFile();
}

// Each request loads a decoder of its own and frees it when it ends. A decoder that has heard
// audio keeps what it adapted to (the speaker's level, the room's noise) and would hear the
// next request worse, whether its own request ended or was cancelled; so none is used twice,
// at the cost of reading the model (about a second) for every request.
ps_decoder_t* loadDecoder(long* errorCode) {
    // pocketsphinx's log is one FILE for the whole process, and its "-logfn" reopens it at every
    // decoder set-up, under the feet of decoders writing to it on other threads; the log is
    // switched off once instead, and set-ups are serialised.
    static std::mutex loading;
    std::lock_guard lock(loading);
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    // The named arrays keep the path bytes alive while cmd_ln_init reads the pointers; the null at
    // the end closes its argument list.
    const QByteArray hmm = acousticModel().toUtf8(), lm = languageModel().toUtf8(),
                     dict = dictionary().toUtf8();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                                   lm.constData(), "-dict", dict.constData(), nullptr);
    if (!config) {
        *errorCode = -1;
        return nullptr;
    }
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);  // the decoder keeps its own reference
    if (!decoder) *errorCode = -1;
    return decoder;
}

// Any input to 16 kHz mono 16-bit: channels are averaged here, libswresample changes the rate.
class MonoConverter {
  public:
    ~MonoConverter() { swr_free(&swr_); }

    // False when libswresample cannot be set up for the rate.
    bool convert(const AudioBuffer& buffer, std::vector<int16_t>* out) {
        const AudioFormat& f = buffer.format;
        if (!f.isUsable() || f.bytesPerSample() == 0) return false;
        // The resampler carries samples over from one buffer to the next, so it is kept while the
        // rate stays the same.
        if (!swr_ || f.sampleRate != rate_) {
            if (!setUp(f.sampleRate)) return false;
        }
        // The frame count is capped by the bytes really there, so the loop can't read past the
        // data. Stereo floats take 8 bytes a frame: a buffer claiming 1200 frames with 8000 bytes
        // gives 1000.
        const qint64 frames = qMin<qint64>(
            buffer.frames, buffer.data.size() / (qint64(f.channels) * f.bytesPerSample()));
        mono_.resize(size_t(frames));
        for (qint64 i = 0; i < frames; ++i) {
            float sum = 0;
            for (int c = 0; c < f.channels; ++c) {
                // Samples are interleaved: in stereo, channel 1 of frame 3 is at index 7. 16-bit
                // samples are scaled to the float range, so 16384 becomes 0.5.
                const qint64 index = i * f.channels + c;
                if (f.sample == AudioSampleFormat::Float32)
                    sum += reinterpret_cast<const float*>(buffer.data.constData())[index];
                else
                    sum +=
                        reinterpret_cast<const int16_t*>(buffer.data.constData())[index] / 32768.0f;
            }
            mono_[size_t(i)] = sum / float(f.channels);
        }
        return run(mono_.data(), int(frames), out);
    }

    // What the resampler still holds.
    bool flush(std::vector<int16_t>* out) { return !swr_ || run(nullptr, 0, out); }

  private:
    bool setUp(int rate) {
        swr_free(&swr_);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        // Both sides are mono because convert() has already mixed the channels; only the rate and
        // the sample type change. On failure swr_free leaves the pointer null, which is also how
        // convert() and flush() tell that there is no resampler.
        if (swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_S16, kDecoderRate, &mono,
                                AV_SAMPLE_FMT_FLT, rate, 0, nullptr) < 0 ||
            swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        rate_ = rate;
        return true;
    }

    bool run(const float* in, int frames, std::vector<int16_t>* out) {
        // An upper bound that counts the samples still held inside as well as the new ones; the
        // vector is cut to the number really written below.
        const int capacity = swr_get_out_samples(swr_, frames) + 32;
        out->resize(size_t(capacity));
        uint8_t* outPlanes[] = {reinterpret_cast<uint8_t*>(out->data())};
        const uint8_t* inPlanes[] = {reinterpret_cast<const uint8_t*>(in)};
        // A null input tells swr_convert to drain what it holds, which is how flush() gets the
        // tail of the audio.
        const int n = swr_convert(swr_, outPlanes, capacity, in ? inPlanes : nullptr, frames);
        if (n < 0) return false;
        out->resize(size_t(n));
        return true;
    }

    SwrContext* swr_ = nullptr;
    int rate_ = 0;
    std::vector<float> mono_;
};

// What a request's caller and its decoding thread share.
struct RequestState {
    // Guards the queue, the flags and the moving out of the handler. The handler itself runs
    // without it, and inHandler marks that time.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<AudioBuffer> queue;
    bool ended = false;
    bool cancelled = false;
    bool inHandler = false;
    std::condition_variable handlerDone;
    SpeechHandler handler;
};

class PocketsphinxRequest : public SpeechRequest {
  public:
    explicit PocketsphinxRequest(SpeechHandler handler) : state_(std::make_shared<RequestState>()) {
        state_->handler = std::move(handler);
        // The handler is stored before the thread starts, since the thread may need it at any
        // moment. The lambda captures the state and not this, so the thread never touches a
        // destroyed request.
        thread_ = std::thread([state = state_] { decode(state); });
        // Kept separately because detaching clears the id in thread_, and cancel() still has to
        // recognise the decoding thread afterwards.
        decoderId_ = thread_.get_id();
    }
    ~PocketsphinxRequest() override { cancel(); }

    void append(const AudioBuffer& buffer) override {
        if (buffer.frames <= 0) return;
        std::lock_guard lock(state_->mutex);
        if (state_->ended || state_->cancelled) return;
        // Buffers that arrive while the model is still loading wait here and are decoded in order
        // afterwards.
        state_->queue.push_back(buffer);
        state_->wake.notify_one();
    }

    void endAudio() override {
        std::lock_guard lock(state_->mutex);
        state_->ended = true;
        state_->wake.notify_one();
    }

    void cancel() override {
        {
            std::lock_guard lock(state_->mutex);
            // report() tests this flag under the same lock, so no new handler call can begin after
            // this block; one that began earlier shows as inHandler.
            state_->cancelled = true;
            state_->queue.clear();
            state_->wake.notify_one();
        }
        const bool fromHandler = std::this_thread::get_id() == decoderId_;
        {
            // The thread ends by itself once it sees the flag (after a model load still under
            // way, which may take a second); only a handler call in progress is waited for.
            std::lock_guard lock(threadMutex_);
            // A second cancel, such as the destructor's after an explicit one, finds the thread no
            // longer joinable and skips this.
            if (thread_.joinable()) thread_.detach();
        }
        // Inside the handler, waiting for inHandler to fall would be waiting for itself. The
        // handler is also left in place here, since it is still running.
        if (fromHandler) return;
        // Waited for without the thread's lock: the handler may be cancelling its own request.
        SpeechHandler handler;
        std::unique_lock stateLock(state_->mutex);
        state_->handlerDone.wait(stateLock, [&] { return !state_->inHandler; });
        handler = std::move(state_->handler);  // its captures go with the caller, not the thread
        // The local handler is destroyed after the lock is released, so destructors of captured
        // objects may use the request's state.
        stateLock.unlock();
    }

  private:
    static void report(const std::shared_ptr<RequestState>& state,
                       const std::optional<SpeechResult>& result,
                       const std::optional<SpeechError>& error) {
        {
            std::lock_guard lock(state->mutex);
            if (state->cancelled) return;
            state->inHandler = true;
        }
        // No lock is held during the call, so the handler may itself call append(), endAudio() or
        // cancel(), which take the same non-recursive mutex.
        state->handler(result, error);
        std::lock_guard lock(state->mutex);
        state->inHandler = false;
        state->handlerDone.notify_all();
    }

    static void fail(const std::shared_ptr<RequestState>& state, long code,
                     const QString& description) {
        report(state, std::nullopt, SpeechError{QStringLiteral("pocketsphinx"), code, description});
    }

    static QString hypothesis(ps_decoder_t* decoder) {
        int32 score = 0;
        // pocketsphinx returns null when it has no words yet; this becomes an empty string, which
        // callers treat as nothing heard.
        const char* hyp = ps_get_hyp(decoder, &score);
        return hyp ? QString::fromUtf8(hyp).simplified() : QString();
    }

    static void decode(const std::shared_ptr<RequestState> state) {
        long code = 0;
        // Loading happens on this thread, so startRequest() returns without waiting for the model.
        ps_decoder_t* decoder = loadDecoder(&code);
        if (!decoder) {
            fail(state, code, QStringLiteral("The speech model could not be loaded."));
            return;
        }
        MonoConverter converter;
        std::vector<int16_t> pcm;
        QString lastPartial;
        bool heardSpeech = false;
        bool inUtterance = false;
        bool failed = false;

        auto startUtterance = [&] {
            const int rv = ps_start_utt(decoder);
            if (rv < 0) {
                fail(state, rv, QStringLiteral("The speech decoder could not start."));
                failed = true;
                return;
            }
            inUtterance = true;
            heardSpeech = false;
            lastPartial.clear();
        };
        // With always set, at the end of the audio, a final result goes out even if it is empty,
        // so the caller learns that the request is over. After a mere pause an empty text is not
        // reported.
        auto endUtterance = [&](bool always) {
            const int rv = ps_end_utt(decoder);
            inUtterance = false;
            if (rv < 0) {
                fail(state, rv,
                     QStringLiteral("The speech decoder failed at the end of an utterance."));
                failed = true;
                return;
            }
            // Read only after ps_end_utt, which completes the search, so the final text can differ
            // from the last partial one.
            const QString text = hypothesis(decoder);
            if (always || !text.isEmpty()) report(state, SpeechResult{text, true}, std::nullopt);
        };
        auto feed = [&](const std::vector<int16_t>& samples) {
            if (samples.empty()) return;
            // The two FALSE arguments ask for the search to run now and say that this block is not
            // the whole utterance.
            const int rv = ps_process_raw(decoder, samples.data(), samples.size(), FALSE, FALSE);
            if (rv < 0) {
                fail(state, rv, QStringLiteral("The speech decoder could not process the audio."));
                failed = true;
                return;
            }
            const bool inSpeech = ps_get_in_speech(decoder) != 0;
            if (inSpeech) heardSpeech = true;
            const QString text = hypothesis(decoder);
            // Many blocks leave the text as it was; only a changed, non-empty text is reported as
            // a partial result.
            if (text != lastPartial && !text.isEmpty()) {
                lastPartial = text;
                report(state, SpeechResult{text, false}, std::nullopt);
            }
            // Silence before the first word doesn't count as a pause, because heardSpeech is still
            // false then. The next utterance starts at once on the same decoder, so one request
            // can give several final results.
            if (heardSpeech && !inSpeech) {
                // The decoder heard the speaker pause: this utterance is complete.
                endUtterance(false);
                if (!failed) startUtterance();
            }
        };

        startUtterance();
        while (!failed) {
            AudioBuffer buffer;
            bool ended = false;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] {
                    return state->cancelled || state->ended || !state->queue.empty();
                });
                // Cancelling is looked at first, then the queue, and the end of audio last. With
                // three buffers queued before endAudio(), three passes decode them and a fourth
                // finishes.
                if (state->cancelled) break;
                if (!state->queue.empty()) {
                    buffer = std::move(state->queue.front());
                    state->queue.pop_front();
                } else {
                    ended = true;
                }
            }
            if (ended) {
                // The resampler's last samples must reach the decoder before the utterance is
                // ended, or the end of the last word could be lost. If no buffer ever came, pcm is
                // still empty and feed() ignores it.
                if (converter.flush(&pcm)) feed(pcm);
                if (!failed) {
                    if (inUtterance)
                        endUtterance(true);
                    else
                        report(state, SpeechResult{QString(), true}, std::nullopt);
                }
                break;
            }
            if (!converter.convert(buffer, &pcm)) {
                // Not the engine's error: the buffer itself is unusable.
                report(
                    state, std::nullopt,
                    SpeechError{QStringLiteral("audio"), -1,
                                QStringLiteral(
                                    "The audio could not be converted for the speech decoder.")});
                break;
            }
            feed(pcm);
        }
        // Cancelling, an error and the normal end all leave the loop and come here, so the decoder
        // is freed once, by the thread that used it.
        ps_free(decoder);
    }

    std::shared_ptr<RequestState> state_;
    std::mutex threadMutex_;
    std::thread thread_;
    std::thread::id decoderId_;
};

class PocketsphinxRecognizer : public SpeechRecognizer {
  public:
    // Decided once: a model installed later is seen only by a new recogniser. Any English locale
    // passes, so en_GB is also decoded with the en-us model.
    explicit PocketsphinxRecognizer(const QLocale& locale)
        : available_(locale.language() == QLocale::English && modelInstalled()) {}

    bool supportsOnDeviceRecognition() const override { return available_; }
    bool isAvailable() const override { return available_; }

    std::shared_ptr<SpeechRequest> startRequest(SpeechHandler handler) override {
        // An empty handler is refused here because report() calls it without testing it.
        if (!available_ || !handler) return nullptr;
        return std::make_shared<PocketsphinxRequest>(std::move(handler));
    }

  private:
    bool available_;
};

std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}
SpeechRecognizerFactory& recognizerFactory() {
    static SpeechRecognizerFactory factory;
    return factory;
}

}  // namespace

std::unique_ptr<SpeechRecognizer> makeSpeechRecognizer(const QLocale& locale) {
    return std::make_unique<PocketsphinxRecognizer>(locale);
}

void setSpeechRecognizerFactory(SpeechRecognizerFactory factory) {
    std::lock_guard lock(factoryMutex());
    recognizerFactory() = std::move(factory);
}

std::unique_ptr<SpeechRecognizer> makeDocumentSpeechRecognizer(const QLocale& locale) {
    SpeechRecognizerFactory factory;
    {
        std::lock_guard lock(factoryMutex());
        // The factory is copied under the lock and called outside it, so a slow factory holds up
        // nobody and one that sets another factory doesn't deadlock.
        factory = recognizerFactory();
    }
    return factory ? factory(locale) : makeSpeechRecognizer(locale);
}

}  // namespace platform

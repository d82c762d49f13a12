// Speech recognition on real speech: espeak-ng says a sentence, a WAV input feeds it through in
// 4096-frame buffers, the English model decodes it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/services/SpeechRecognizer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

// The tests compare word by word and case-sensitively, so the sentence is in lower case and
// without punctuation.
const QString kSentence = QStringLiteral("the weather is nice today");

// Gives the path of the WAV file, or an empty string when espeak-ng does not finish in time or
// exits with an error; callers check for that.
QString speak(const QString& text) {
    const QString path = testsupport::scratchDir() + "/speech.wav";
    QProcess espeak;
    // Slow, clear speech: the English model knows human voices, not synthetic ones.
    espeak.start("espeak-ng", {"-s", "120", "-w", path, text});
    if (!espeak.waitForFinished(testsupport::kEndsWithinMillis) || espeak.exitCode() != 0) return {};
    return path;
}

// Gathers what a request reports. The handler runs off the main thread while the test reads, hence
// the mutex and the atomics. It captures this, so a Collected has to outlive its request; the
// tests declare it first, so it is destroyed last.
struct Collected {
    std::mutex mutex;
    std::vector<SpeechResult> results;
    std::vector<SpeechError> errors;
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{false};
    SpeechHandler handler() {
        return [this](const std::optional<SpeechResult>& r, const std::optional<SpeechError>& e) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                onMainThread = true;
            std::lock_guard lock(mutex);
            if (r) results.push_back(*r);
            if (e) errors.push_back(*e);
            // Counted after the result is stored, so a test that sees the count rise also finds
            // the result that belongs to it.
            ++calls;
        };
    }
    bool hasFinal() {
        std::lock_guard lock(mutex);
        for (const auto& r : results)
            if (r.isFinal) return true;
        return false;
    }
    // Partial results are included and repeat words from one to the next, so the list tells
    // whether a word was heard, not how often.
    QStringList words() {
        std::lock_guard lock(mutex);
        QStringList all;
        for (const auto& r : results) all += r.text.split(' ', Qt::SkipEmptyParts);
        return all;
    }
};

// As stereo float: the request must mix it down as well as change its rate.
AudioBuffer asStereoFloat(const AudioBuffer& in) {
    AudioBuffer out;
    out.format = {in.format.sampleRate, 2, AudioSampleFormat::Float32};
    out.frames = in.frames;
    // Two channels of four bytes for each frame.
    out.data.resize(in.frames * 2 * 4);
    auto* dst = reinterpret_cast<float*>(out.data.data());
    // Reads one 16-bit sample for each frame, so the input has to be mono Int16.
    const auto* src = reinterpret_cast<const int16_t*>(in.data.constData());
    // Samples are interleaved: frame i fills floats 2i and 2i + 1 with the same value. Dividing by
    // 32768 maps 16384 to 0.5 and -32768 to -1.0.
    for (qint64 i = 0; i < in.frames; ++i) dst[2 * i] = dst[2 * i + 1] = src[i] / 32768.0f;
    return out;
}

TEST(SpeechRecognizer, RecognisesSpokenWordsAndEndsWithAFinalResult) {
    const QString wav = speak(kSentence);
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng could not speak";
    auto recognizer = makeSpeechRecognizer(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(recognizer->isAvailable());
    ASSERT_TRUE(recognizer->supportsOnDeviceRecognition());

    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo float" : "mono 16-bit");
        Collected collected;
        std::shared_ptr<SpeechRequest> request = recognizer->startRequest(collected.handler());
        ASSERT_TRUE(request);
        auto input = makeFileAudioInput(wav);
        // asStereoFloat() reads the data as 16-bit samples, so any other format would turn into
        // noise there.
        ASSERT_EQ(input->format().sample, AudioSampleFormat::Int16);
        ASSERT_TRUE(input->start(
            [&](const AudioBuffer& b) { request->append(stereo ? asStereoFloat(b) : b); }, 4096));
        // The file input stops running by itself when the file has been read to its end.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !input->isRunning(); }, 60s));
        // Stopped before endAudio(), because a buffer appended after the end of the audio is
        // dropped.
        input->stop();
        request->endAudio();
        ASSERT_TRUE(testsupport::waitUntil([&] { return collected.hasFinal(); }, 60s));
        // No handler call follows a cancel, so the collected results stay as they are while they
        // are checked.
        request->cancel();

        const QStringList said = kSentence.split(' ');
        const QStringList heard = collected.words();
        // One recognised word of the sentence is enough here; how many are heard is measured in a
        // later test.
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const QString& w) {
            return heard.contains(w);
        })) << heard.join(' ').toStdString();
        // Taken only after words() has returned: that method locks the same mutex, which is not
        // recursive, and would deadlock under this lock.
        std::lock_guard lock(collected.mutex);
        EXPECT_TRUE(collected.errors.empty());
        EXPECT_FALSE(collected.onMainThread.load());
    }
}

TEST(SpeechRecognizer, CancelStopsEveryCallback) {
    const QString wav = speak(kSentence);
    ASSERT_FALSE(wav.isEmpty());
    auto recognizer = makeSpeechRecognizer(QLocale(QLocale::English));
    Collected collected;
    auto request = recognizer->startRequest(collected.handler());
    ASSERT_TRUE(request);
    // The audio is recorded first and not streamed, so the same buffers can be fed to all three
    // requests of this test.
    std::vector<AudioBuffer> buffers;
    std::mutex mutex;
    auto input = makeFileAudioInput(wav);
    ASSERT_TRUE(input->start(
        [&](const AudioBuffer& b) {
            std::lock_guard lock(mutex);
            buffers.push_back(b);
        },
        4096));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !input->isRunning(); }, 60s));
    input->stop();
    for (const auto& b : buffers) request->append(b);
    request->cancel();
    // Read once cancel() has returned; from here on any rise in the count is a callback that came
    // after the cancel.
    const int calls = collected.calls.load();
    for (const auto& b : buffers) request->append(b);
    request->endAudio();
    testsupport::spin(300ms);
    EXPECT_EQ(collected.calls.load(), calls);
    // Destroying the request must not bring a late callback either.
    request.reset();
    EXPECT_EQ(collected.calls.load(), calls);

    // A handler may cancel its own request: that call is the last.
    std::atomic<int> own{0};
    // The request's address is known only after startRequest() has returned, so the handler reads
    // it through an atomic and skips the cancel while it is null. It is stored before any audio is
    // appended.
    std::atomic<SpeechRequest*> self{nullptr};
    auto second = recognizer->startRequest([&](const auto&, const auto&) {
        ++own;
        if (SpeechRequest* r = self.load()) r->cancel();
    });
    self = second.get();
    for (const auto& b : buffers) second->append(b);
    second->endAudio();
    ASSERT_TRUE(testsupport::waitUntil([&] { return own.load() > 0; }, 60s));
    testsupport::spin(300ms);
    EXPECT_EQ(own.load(), 1);
    second->cancel();

    // The caller cancels while a handler call that cancels the same request is still under way:
    // both calls return, and that handler call is the last.
    std::atomic<int> late{0};
    std::atomic<SpeechRequest*> lateSelf{nullptr};
    auto third = recognizer->startRequest([&](const auto&, const auto&) {
        ++late;
        // Keeps the handler busy long enough for the test to call cancel() from outside before the
        // handler makes its own call.
        std::this_thread::sleep_for(300ms);
        if (SpeechRequest* r = lateSelf.load()) r->cancel();
    });
    lateSelf = third.get();
    for (const auto& b : buffers) third->append(b);
    third->endAudio();
    ASSERT_TRUE(testsupport::waitUntil([&] { return late.load() > 0; }, 60s));
    // If this call waited for the handler while holding something that the handler's own cancel()
    // needs, neither would return and the test would hang.
    third->cancel();
    EXPECT_EQ(late.load(), 1);
    third.reset();
    // Twice the handler's sleep, so a second call would have had time to start and be counted.
    testsupport::spin(600ms);
    EXPECT_EQ(late.load(), 1);
}

// Audio that ends while the speaker still talks: only endAudio() can close the utterance.
TEST(SpeechRecognizer, EndAudioGivesTheFinalResultOfWhatIsPending) {
    const QString wav = speak(kSentence);
    ASSERT_FALSE(wav.isEmpty());
    std::vector<AudioBuffer> buffers;
    std::mutex mutex;
    auto input = makeFileAudioInput(wav);
    ASSERT_TRUE(input->start(
        [&](const AudioBuffer& b) {
            std::lock_guard lock(mutex);
            buffers.push_back(b);
        },
        4096));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !input->isRunning(); }, 60s));
    input->stop();
    // Makes sure that half of the recording is still at least four buffers, or 16384 frames, of
    // audio.
    ASSERT_GE(buffers.size(), 8u);

    auto recognizer = makeSpeechRecognizer(QLocale(QLocale::English));
    Collected collected;
    auto request = recognizer->startRequest(collected.handler());
    // Integer division: of nine buffers the first four are fed, which cuts the sentence off part
    // way.
    for (size_t i = 0; i < buffers.size() / 2; ++i) request->append(buffers[i]);
    request->endAudio();
    request->append(buffers.back());  // dropped: the audio has ended
    ASSERT_TRUE(testsupport::waitUntil([&] { return collected.hasFinal(); }, 60s));
    request->cancel();
    std::lock_guard lock(collected.mutex);
    ASSERT_FALSE(collected.results.empty());
    EXPECT_TRUE(collected.results.back().isFinal);
    // A final result closes the utterance, so there is exactly one and, as checked above, nothing
    // follows it.
    EXPECT_EQ(std::count_if(collected.results.begin(), collected.results.end(),
                            [](const SpeechResult& r) { return r.isFinal; }),
              1);
    EXPECT_FALSE(collected.results.back().text.isEmpty());
    // Partial results count too: none may have space at its ends or more than one space between
    // words.
    for (const auto& r : collected.results) EXPECT_EQ(r.text, r.text.simplified());
}

// The audio of text in 4096-frame buffers, as an input gives it.
std::vector<AudioBuffer> spokenBuffers(const QString& text) {
    // Stays empty when any step fails, so callers only have to check the size.
    std::vector<AudioBuffer> buffers;
    const QString wav = speak(text);
    if (wav.isEmpty()) return buffers;
    std::mutex mutex;
    auto input = makeFileAudioInput(wav);
    // The wait runs only if the input has started; if either fails, the buffers gathered so far
    // are thrown away so that no cut-off recording is returned.
    if (!input->start(
            [&](const AudioBuffer& b) {
                std::lock_guard lock(mutex);
                buffers.push_back(b);
            },
            4096) ||
        !testsupport::waitUntil([&] { return !input->isRunning(); }, 60s))
        buffers.clear();
    // The callback refers to the local vector and mutex, so the input is stopped before they go
    // out of scope.
    input->stop();
    return buffers;
}

// The words of the final results of a request fed buffers to their end.
QStringList finalWords(SpeechRecognizer& recognizer, const std::vector<AudioBuffer>& buffers) {
    // Declared before the request, so it is still there for the handler if the function returns
    // early and the request is destroyed.
    Collected collected;
    auto request = recognizer.startRequest(collected.handler());
    if (!request) return {};
    for (const auto& b : buffers) request->append(b);
    request->endAudio();
    if (!testsupport::waitUntil([&] { return collected.hasFinal(); }, 120s)) return {};
    request->cancel();
    std::lock_guard lock(collected.mutex);
    QStringList words;
    // Only final results count, since partial ones would repeat the same words.
    for (const auto& r : collected.results)
        if (r.isFinal) words += r.text.split(' ', Qt::SkipEmptyParts);
    return words;
}

// A request hears as well whatever the recogniser's former requests heard: one cancelled in
// mid-utterance, or one whose audio ended after half a sentence (what a decoder adapted to
// such audio must not reach the next request).
TEST(SpeechRecognizer, EachRequestHearsAsWellAsTheFirstWhateverCameBefore) {
    const std::vector<AudioBuffer> buffers = spokenBuffers(kSentence);
    ASSERT_GE(buffers.size(), 8u) << "espeak-ng could not speak";
    const std::vector<AudioBuffer> half(buffers.begin(), buffers.begin() + buffers.size() / 2);
    auto recognizer = makeSpeechRecognizer(QLocale(QLocale::English));
    const QStringList said = kSentence.split(' ');
    // Counts how many words of the sentence turn up at least once, whatever their order.
    auto heardOf = [&](const QStringList& words) {
        return std::count_if(said.begin(), said.end(),
                             [&](const QString& w) { return words.contains(w); });
    };
    // A majority: of the five words of the sentence, 5 / 2 + 1 = 3 must be heard.
    const auto most = said.size() / 2 + 1;
    const QStringList first = finalWords(*recognizer, buffers);
    // The first request is the measure for the later ones, so it has to reach the majority itself.
    ASSERT_GE(heardOf(first), most) << first.join(' ').toStdString();

    // The order covers each kind of request after itself and after the other. All of them use the
    // same recognizer, so what it may have kept from earlier rounds is there too.
    for (const bool cancel : {true, true, false, false, true}) {
        SCOPED_TRACE(cancel ? "after a cancelled request" : "after half a sentence");
        if (cancel) {
            // It cancels itself at its first partial result, in mid-utterance. Its handler goes
            // only once its decoding has ended and its decoder is put away (freed or kept for
            // another request): the guard in the handler tells when that is.
            std::atomic<bool> ended{false};
            // A shared_ptr that holds null still runs its deleter when the last copy goes, so no
            // object is needed to learn that moment.
            std::shared_ptr<void> guard(nullptr, [&](void*) { ended = true; });
            std::atomic<SpeechRequest*> self{nullptr};
            std::atomic<int> calls{0};
            // The guard is captured by copy, so the handler owns a share of it; the rest is
            // captured by reference.
            auto request = recognizer->startRequest([&, guard](const auto& result, const auto&) {
                ++calls;
                if (result && !result->isFinal)
                    if (SpeechRequest* r = self.load()) r->cancel();
            });
            ASSERT_TRUE(request);
            self = request.get();
            for (const auto& b : half) request->append(b);
            ASSERT_TRUE(testsupport::waitUntil([&] { return calls.load() > 0; }, 120s));
            // Gives up the test's own share. Until then the deleter could not run, however long
            // ago the handler had gone.
            guard.reset();
            // Cleared before the request is released, so that a handler call starting after this
            // does not pick up its address.
            self = nullptr;
            request.reset();
            ASSERT_TRUE(testsupport::waitUntil([&] { return ended.load(); }, 120s));
        } else {
            // Half a sentence must yield some words; otherwise the recognizer would have decoded
            // nothing that could affect the next request.
            ASSERT_FALSE(finalWords(*recognizer, half).isEmpty());
        }
        const QStringList next = finalWords(*recognizer, buffers);
        EXPECT_GE(heardOf(next), most) << "first: " << first.join(' ').toStdString()
                                       << "; next: " << next.join(' ').toStdString();
    }
}

TEST(SpeechRecognizer, AnUnusableBufferIsReportedAsAnError) {
    auto recognizer = makeSpeechRecognizer(QLocale(QLocale::English));
    Collected collected;
    auto request = recognizer->startRequest(collected.handler());
    ASSERT_TRUE(request);
    AudioBuffer bad;
    // The sample rate of zero is the only thing wrong: 10 frames of one 16-bit channel are 20
    // bytes, which is what the data holds.
    bad.format = {0, 1, AudioSampleFormat::Int16};
    bad.frames = 10;
    bad.data = QByteArray(20, 0);
    request->append(bad);
    // append() returns nothing here to tell of the failure; the error comes through the handler,
    // so the test waits for its first call.
    ASSERT_TRUE(testsupport::waitUntil([&] { return collected.calls.load() > 0; }, 60s));
    std::lock_guard lock(collected.mutex);
    ASSERT_EQ(collected.errors.size(), 1u);
    EXPECT_FALSE(collected.errors[0].description.isEmpty());
    EXPECT_TRUE(collected.results.empty());
}

TEST(SpeechRecognizer, OnlyEnglishHasAModel) {
    // The language decides and not the region: both kinds of English are available.
    const struct {
        QLocale locale;
        bool available;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), true},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), true},
        {QLocale(QLocale::German, QLocale::Germany), false},
        {QLocale(QLocale::French, QLocale::France), false},
        {QLocale(QLocale::Japanese, QLocale::Japan), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        auto recognizer = makeSpeechRecognizer(c.locale);
        EXPECT_EQ(recognizer->isAvailable(), c.available);
        EXPECT_EQ(recognizer->supportsOnDeviceRecognition(), c.available);
        if (!c.available) {
            // Without a model there is no request at all: the result is null, so callers have to
            // test it.
            EXPECT_FALSE(recognizer->startRequest([](const auto&, const auto&) {}));
        }
    }
}

TEST(SpeechRecognizer, TheDocumentFactoryCanBeReplacedAndRestored) {
    QLocale asked;
    // The factory captures a local variable by reference and stays installed beyond this call, so
    // it has to be replaced before the test ends.
    setSpeechRecognizerFactory([&](const QLocale& locale) {
        asked = locale;
        // German has no model, so an unavailable recognizer for an English request proves that
        // this factory was used.
        return makeSpeechRecognizer(QLocale(QLocale::German));
    });
    EXPECT_FALSE(makeDocumentSpeechRecognizer(QLocale(QLocale::English))->isAvailable());
    EXPECT_EQ(asked.language(), QLocale::English);
    // An empty function brings back the built-in factory, which gives an available recognizer for
    // English again.
    setSpeechRecognizerFactory({});
    EXPECT_TRUE(makeDocumentSpeechRecognizer(QLocale(QLocale::English))->isAvailable());
}

}  // namespace

#pragma once
// On-device speech recognition in place of the platform's recogniser, on pocketsphinx with the
// installed English model. A recogniser is made for one language; a request is fed audio
// buffers from any thread and reports partial transcripts, a final result at the end of an
// utterance or of the audio, and errors, each on a thread of its own (never inline in append()).
#include "platform/services/AudioInput.h"

#include <QLocale>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

struct SpeechResult {
    QString text;          // the best transcription so far, words separated by single spaces
    bool isFinal = false;  // end of an utterance or of the request's audio
};

struct SpeechError {
    QString domain;  // "pocketsphinx" for the engine's own errors
    long code = 0;   // the engine's return value
    QString description;
};

// Result or error, never neither. Called on a worker thread.
using SpeechHandler =
    std::function<void(const std::optional<SpeechResult>& result, const std::optional<SpeechError>& error)>;

class SpeechRequest {
public:
    virtual ~SpeechRequest() = default;
    // Any thread. Converts to 16 kHz mono 16-bit before decoding; buffers after endAudio() or
    // cancel() are dropped.
    virtual void append(const AudioBuffer& buffer) = 0;
    // No more audio: the words still pending come as a final result.
    virtual void endAudio() = 0;
    // Stops decoding; when it returns the handler is not running and is never called again.
    virtual void cancel() = 0;
};

class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // True when the recogniser decodes on this machine for its language (an installed model).
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual bool isAvailable() const = 0;
    // Starts a request whose results go to handler; null when the recogniser is not available.
    virtual std::shared_ptr<SpeechRequest> startRequest(SpeechHandler handler) = 0;
};

// A recogniser for the language of locale (only English has a model: any other language gives
// one that is not available).
std::unique_ptr<SpeechRecognizer> makeSpeechRecognizer(const QLocale& locale);

// What documents call; tests replace it. Default: makeSpeechRecognizer.
using SpeechRecognizerFactory = std::function<std::unique_ptr<SpeechRecognizer>(const QLocale&)>;
void setSpeechRecognizerFactory(SpeechRecognizerFactory factory);  // empty restores the default
std::unique_ptr<SpeechRecognizer> makeDocumentSpeechRecognizer(const QLocale& locale);

}  // namespace platform

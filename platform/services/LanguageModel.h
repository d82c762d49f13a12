#pragma once
// An on-device language model, as the document-intelligence service asks it: whether it can be
// used, the size of its context window, and two requests on a fresh session each (a streamed
// one that reports every whole-text snapshot, and a one-shot one).
//
// Linux has no such model, so the installed provider is "unavailable" unless a program or a test
// installs another. Every provider calls back on the main thread, never inside the request call
// itself, and calls nothing more once its request was cancelled.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

enum class LanguageModelAvailability {
    available,
    notEligible,  // this computer can never run the model
    notEnabled,   // the user has not turned the model on
    notReady,     // the model is still being prepared
    other,
};

struct LanguageModelError {
    enum class Kind { contextExceeded, refusal, other };
    Kind kind = Kind::other;
    QString message;  // what went wrong, for the user (may be empty)
};

// What a request ends with: the answer text, or an error.
struct LanguageModelResult {
    std::optional<LanguageModelError> error;
    QString text;
};

// A request in flight. cancel() stops it: no callback of it runs afterwards. Dropping the last
// handle cancels it as well.
class LanguageModelTask {
  public:
    virtual ~LanguageModelTask();
    virtual void cancel() = 0;
};

class LanguageModelProvider {
  public:
    // The context window when the provider does not say.
    static constexpr int kDefaultContextSize = 4096;

    virtual ~LanguageModelProvider();
    virtual LanguageModelAvailability availability() const = 0;
    // Tokens of the context window; none when the provider does not know.
    virtual std::optional<int> contextSize() const;
    // contextSize(), else kDefaultContextSize.
    int effectiveContextSize() const;

    using SnapshotHandler = std::function<void(const QString& wholeTextSoFar)>;
    using CompletionHandler = std::function<void(const LanguageModelResult& result)>;
    virtual std::shared_ptr<LanguageModelTask> streamResponse(const QString& instructions,
                                                              const QString& prompt,
                                                              SnapshotHandler onSnapshot,
                                                              CompletionHandler onCompletion) = 0;
    virtual std::shared_ptr<LanguageModelTask> respond(const QString& instructions,
                                                       const QString& prompt,
                                                       CompletionHandler onCompletion) = 0;
};

// The provider in use (the unavailable one unless another was installed).
LanguageModelProvider& languageModel();
// Installs a provider (none: the unavailable one again). Main thread.
void setLanguageModel(std::shared_ptr<LanguageModelProvider> provider);

// This computer's provider: there is no model. Reports notEligible, and every request fails
// with kNoModelMessage.
class UnavailableLanguageModel : public LanguageModelProvider {
  public:
    static const char* const kNoModelMessage;
    LanguageModelAvailability availability() const override;
    std::shared_ptr<LanguageModelTask> streamResponse(const QString& instructions,
                                                      const QString& prompt,
                                                      SnapshotHandler onSnapshot,
                                                      CompletionHandler onCompletion) override;
    std::shared_ptr<LanguageModelTask> respond(const QString& instructions, const QString& prompt,
                                               CompletionHandler onCompletion) override;
};

// A provider that plays back scripted answers, for tests: each request takes the next script
// (or, when none is queued, the fallback answer), delivers its snapshots one by one with the
// script's delay between them, then its result. A script that never answers delivers nothing.
class ScriptedLanguageModel : public LanguageModelProvider {
  public:
    struct Script {
        std::vector<QString> snapshots;      // streamed requests only
        QString text;                        // the final text ("" : the last snapshot)
        std::optional<LanguageModelError> error;
        int delayMs = 0;                     // before each snapshot and before the result
        bool neverAnswers = false;
    };
    struct Request {
        QString instructions;
        QString prompt;
        bool streamed = false;
        bool cancelled = false;
    };

    LanguageModelAvailability availability() const override { return m_availability; }
    void setAvailability(LanguageModelAvailability availability) { m_availability = availability; }
    std::optional<int> contextSize() const override { return m_contextSize; }
    void setContextSize(std::optional<int> size) { m_contextSize = size; }

    void enqueue(Script script) { m_scripts.push_back(std::move(script)); }
    // The answer of requests that find no queued script.
    void setFallback(Script script) { m_fallback = std::move(script); }
    // Every request so far, in order.
    const std::vector<std::shared_ptr<Request>>& requests() const { return m_requests; }

    std::shared_ptr<LanguageModelTask> streamResponse(const QString& instructions,
                                                      const QString& prompt,
                                                      SnapshotHandler onSnapshot,
                                                      CompletionHandler onCompletion) override;
    std::shared_ptr<LanguageModelTask> respond(const QString& instructions, const QString& prompt,
                                               CompletionHandler onCompletion) override;

  private:
    std::shared_ptr<LanguageModelTask> start(const QString& instructions, const QString& prompt,
                                             bool streamed, SnapshotHandler onSnapshot,
                                             CompletionHandler onCompletion);
    LanguageModelAvailability m_availability = LanguageModelAvailability::available;
    std::optional<int> m_contextSize;
    std::vector<Script> m_scripts;
    Script m_fallback{{}, QStringLiteral("OK"), std::nullopt, 0, false};
    std::vector<std::shared_ptr<Request>> m_requests;
};

}  // namespace platform

/*
 * Holds the process-wide provider slot and two providers: one that fails every request, and one
 * that plays back queued scripts. Both answer through single-shot timers on the application
 * object, so a callback comes on a later turn of the event loop and not inside the request call.
 * The timers hold the task weakly, so the handle given to the caller decides whether anything is
 * delivered: once it is cancelled or dropped, the remaining steps do nothing. A scripted request
 * goes through start, which picks the script, and then playNext, which arms one timer per step
 * until the result.
 */
#include "platform/services/LanguageModel.h"

#include <QCoreApplication>
#include <QTimer>

namespace platform {

LanguageModelTask::~LanguageModelTask() = default;
LanguageModelProvider::~LanguageModelProvider() = default;

std::optional<int> LanguageModelProvider::contextSize() const {
    return std::nullopt;
}

int LanguageModelProvider::effectiveContextSize() const {
    const std::optional<int> size = contextSize();
    // A reported size of zero or less counts as unknown: 8192 stays 8192, while 0 gives 4096.
    return size && *size > 0 ? *size : kDefaultContextSize;
}

namespace {

std::shared_ptr<LanguageModelProvider>& installedProvider() {
    static std::shared_ptr<LanguageModelProvider> provider;
    return provider;
}

// A task whose steps are timers on the application object; a step of a cancelled (or
// forgotten) task does nothing, so no object has to go with the task.
class TimerTask : public LanguageModelTask {
  public:
    void cancel() override { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }
    static QObject* context() { return QCoreApplication::instance(); }

  private:
    bool m_cancelled = false;
};

}  // namespace

// The reference does not own the provider. It stays valid only while the installed shared pointer,
// or another holder, keeps that provider alive, so ask again after setLanguageModel instead of
// storing it.
LanguageModelProvider& languageModel() {
    static UnavailableLanguageModel unavailable;
    LanguageModelProvider* provider = installedProvider().get();
    return provider ? *provider : unavailable;
}

void setLanguageModel(std::shared_ptr<LanguageModelProvider> provider) {
    installedProvider() = std::move(provider);
}

// ---- Unavailable ----

const char* const UnavailableLanguageModel::kNoModelMessage =
    "This computer has no on-device language model.";

LanguageModelAvailability UnavailableLanguageModel::availability() const {
    return LanguageModelAvailability::notEligible;
}

std::shared_ptr<LanguageModelTask> UnavailableLanguageModel::streamResponse(
    const QString& instructions, const QString& prompt, SnapshotHandler,
    CompletionHandler onCompletion) {
    return respond(instructions, prompt, std::move(onCompletion));
}

std::shared_ptr<LanguageModelTask> UnavailableLanguageModel::respond(const QString&, const QString&,
                                                                     CompletionHandler onCompletion) {
    auto task = std::make_shared<TimerTask>();
    // A strong reference in the timer would keep the task alive until it fired, and dropping the
    // handle would then no longer cancel the request.
    std::weak_ptr<TimerTask> weak = task;
    QTimer::singleShot(0, TimerTask::context(), [weak, onCompletion] {
        auto alive = weak.lock();
        if (!alive || alive->cancelled() || !onCompletion) return;
        LanguageModelResult result;
        result.error = LanguageModelError{LanguageModelError::Kind::other,
                                          QString::fromUtf8(kNoModelMessage)};
        onCompletion(result);
    });
    return task;
}

// ---- Scripted ----

std::shared_ptr<LanguageModelTask> ScriptedLanguageModel::streamResponse(
    const QString& instructions, const QString& prompt, SnapshotHandler onSnapshot,
    CompletionHandler onCompletion) {
    return start(instructions, prompt, true, std::move(onSnapshot), std::move(onCompletion));
}

std::shared_ptr<LanguageModelTask> ScriptedLanguageModel::respond(const QString& instructions,
                                                                  const QString& prompt,
                                                                  CompletionHandler onCompletion) {
    return start(instructions, prompt, false, {}, std::move(onCompletion));
}

namespace {

struct Playback {
    std::weak_ptr<TimerTask> task;
    std::shared_ptr<ScriptedLanguageModel::Request> request;
    ScriptedLanguageModel::Script script;
    LanguageModelProvider::SnapshotHandler onSnapshot;
    LanguageModelProvider::CompletionHandler onCompletion;
    size_t next = 0;
};

// Arms the timer for one step; the step calls playNext again after a snapshot. With two snapshots
// and a delay of 10 ms, the snapshots come after about 10 and 20 ms and the result after about 30.
// The pending timer is what keeps the playback alive.
void playNext(std::shared_ptr<Playback> playback) {
    auto task = playback->task.lock();
    // Ends the chain when the snapshot handler has just cancelled the task.
    if (!task || task->cancelled()) return;
    QTimer::singleShot(playback->script.delayMs, TimerTask::context(), [playback] {
        auto alive = playback->task.lock();
        if (!alive || alive->cancelled()) return;
        const auto& snapshots = playback->script.snapshots;
        // A one-shot request skips the snapshots and goes to its result after a single delay.
        if (playback->request->streamed && playback->next < snapshots.size()) {
            const QString snapshot = snapshots[playback->next++];
            if (playback->onSnapshot) playback->onSnapshot(snapshot);
            playNext(playback);
            return;
        }
        LanguageModelResult result;
        result.error = playback->script.error;
        if (!result.error) {
            result.text = playback->script.text;
            // Applies to one-shot requests too: snapshots "He" and "Hello" with an empty text give
            // "Hello". A result with an error keeps its text empty.
            if (result.text.isEmpty() && !snapshots.empty()) result.text = snapshots.back();
        }
        if (playback->onCompletion) playback->onCompletion(result);
    });
}

// Records the cancellation on the request as well.
class ScriptedTask : public TimerTask {
  public:
    explicit ScriptedTask(std::shared_ptr<ScriptedLanguageModel::Request> request)
        : m_request(std::move(request)) {}
    void cancel() override {
        // The provider's request list shares this record, so the flag can still be read after the
        // task is gone. Only an explicit cancel sets it; dropping the handle does not.
        m_request->cancelled = true;
        TimerTask::cancel();
    }

  private:
    std::shared_ptr<ScriptedLanguageModel::Request> m_request;
};

}  // namespace

std::shared_ptr<LanguageModelTask> ScriptedLanguageModel::start(const QString& instructions,
                                                                const QString& prompt, bool streamed,
                                                                SnapshotHandler onSnapshot,
                                                                CompletionHandler onCompletion) {
    auto request = std::make_shared<Request>();
    request->instructions = instructions;
    request->prompt = prompt;
    request->streamed = streamed;
    m_requests.push_back(request);

    // The fallback is copied and serves any number of requests, while a queued script is used up
    // by one.
    Script script = m_fallback;
    if (!m_scripts.empty()) {
        script = std::move(m_scripts.front());
        m_scripts.erase(m_scripts.begin());
    }
    auto task = std::make_shared<ScriptedTask>(request);
    // No timer is armed, so both handlers are released on return without being called.
    if (script.neverAnswers) return task;
    auto playback = std::make_shared<Playback>();
    playback->task = task;
    playback->request = request;
    playback->script = std::move(script);
    playback->onSnapshot = std::move(onSnapshot);
    playback->onCompletion = std::move(onCompletion);
    playNext(playback);
    return task;
}

}  // namespace platform

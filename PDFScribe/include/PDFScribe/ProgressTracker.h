#pragma once
// Console progress of a run (phases, bar, remaining time, final timing) and the module's other
// small services: page tags, AI log lines, byte counts and the version record. All output goes
// through the error sink (Log.h), never to standard output.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PDFScribe {

class ProgressTracker {
  public:
    enum class Phase { extraction, aiProcessing, generation };
    static const char* phaseText(Phase phase);
    static std::optional<Phase> phaseFromText(const std::string& text);

    // Seconds on a monotonic clock; replaceable so tests can move time.
    using Clock = std::function<double()>;
    explicit ProgressTracker(int total, Clock clock = {});

    void setPhase(Phase phase);
    void increment();
    void setCompleted(int count);
    std::string statusLine() const;
    void printStatusLine() const;
    std::string progressBarLine() const;
    void printProgressBar() const;
    void clearLine() const;
    void finish() const;
    std::string finishLine() const;

    int total() const { return m_total; }
    int completed() const;
    Phase currentPhase() const;
    bool isEnabled = true;
    const int barWidth = 30;

  private:
    std::string remainingText(int completed, double phaseStart) const;
    double now() const;

    int m_total;
    int m_completed = 0;
    double m_startTime;
    double m_phaseStartTime;
    Phase m_currentPhase = Phase::extraction;
    mutable std::mutex m_lock;
    Clock m_clock;
};

namespace PageFormatter {
std::string formatPage(long long pageNumber, const std::string& text);
std::string formatPages(const std::vector<std::pair<long long, std::string>>& pages);
std::string truncate(const std::string& text, std::size_t maximumLength);
// Page-tagged text back into (page number, text) pairs, sorted by page number; a text without
// tags is one page, the first of `sentPages` (1 when it is empty).
std::vector<std::pair<long long, std::string>> parsePages(
    const std::string& text, const std::vector<long long>& sentPages = {});
}  // namespace PageFormatter

namespace AILogger {
void log(const std::string& message, bool enabled);
std::string truncate(const std::string& text, std::size_t maximumLength);
std::string formatRequest(const std::string& prompt,
                          const std::optional<std::string>& systemPrompt = std::nullopt,
                          const std::optional<std::string>& providerLabel = std::nullopt);
std::string formatResponse(const std::string& response);
}  // namespace AILogger

std::string formatByteCount(long long count);

namespace Version {
const std::string& version();
const std::string& gitCommit();
const std::string& buildDate();
const std::string& fullVersion();
}  // namespace Version

// Character (grapheme-cluster approximated by code point) length of UTF-8 text.
std::size_t characterCount(const std::string& text);

}  // namespace PDFScribe

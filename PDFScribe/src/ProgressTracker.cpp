/*
 * Counts pages through the phases of a run and turns that count into text for the error sink, next
 * to helpers that lay out pages, parse tagged replies and shorten log text. setPhase restarts the
 * count and the phase clock, increment and setCompleted move the count, and the print methods
 * build a line and write it only while isEnabled is set. Count, phase and start times share
 * m_lock; the line builders copy what they need under it and format after letting it go. Text
 * limits are measured in UTF-8 characters, not bytes.
 */
#include "PDFScribe/ProgressTracker.h"

#include "BuildInfo.h"
#include "PDFScribe/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>

namespace PDFScribe {

// Counts the bytes that aren't UTF-8 continuation bytes (10xxxxxx), so "né" is three bytes but two
// characters. Nothing is validated.
std::size_t characterCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

namespace {

// Byte offset of the first `count` characters.
std::size_t byteOffset(const std::string& text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Tested only where a character starts, so a cut never lands inside a sequence. For
            // "aéb" and count 2 the result is 3, past both bytes of "é".
            if (chars == count) return i;
            ++chars;
        }
    return text.size();
}

std::string firstCharacters(const std::string& text, std::size_t count) {
    return text.substr(0, byteOffset(text, count));
}

std::string lastCharacters(const std::string& text, std::size_t count) {
    // The comparison keeps the unsigned subtraction from wrapping when the text is shorter than
    // count; offset 0 then returns it whole.
    const std::size_t total = characterCount(text);
    return text.substr(byteOffset(text, total > count ? total - count : 0));
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string trimmedAll(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

}  // namespace

const char* ProgressTracker::phaseText(Phase phase) {
    switch (phase) {
        case Phase::extraction: return "Extracting";
        case Phase::aiProcessing: return "AI processing";
        case Phase::generation: return "Generating";
    }
    return "";
}

// Exact, case-sensitive inverse of phaseText, which it calls so that the two can't disagree. A new
// phase has to be added to this list as well.
std::optional<ProgressTracker::Phase> ProgressTracker::phaseFromText(const std::string& text) {
    for (Phase p : {Phase::extraction, Phase::aiProcessing, Phase::generation})
        if (text == phaseText(p)) return p;
    return std::nullopt;
}

ProgressTracker::ProgressTracker(int total, Clock clock)
    : m_total(std::max(1, total)), m_clock(std::move(clock)) {
    // The total is raised to at least 1 because progressBarLine divides by it. Both start times
    // come from one reading, taken here in the body because now() needs m_clock to be in place.
    m_startTime = m_phaseStartTime = now();
}

// An empty clock falls back to the steady clock, which changes to the wall clock don't move. Only
// differences between readings matter, in seconds.
double ProgressTracker::now() const { return m_clock ? m_clock() : steadySeconds(); }

void ProgressTracker::setPhase(Phase phase) {
    // Read before locking, so a caller's clock function doesn't run while m_lock is held.
    const double t = now();
    std::lock_guard<std::mutex> guard(m_lock);
    m_currentPhase = phase;
    m_phaseStartTime = t;
    m_completed = 0;
    // Only extraction restarts the overall time, so the later phases count towards the total in
    // finishLine.
    if (phase == Phase::extraction) m_startTime = t;
}

void ProgressTracker::increment() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_completed = std::min(m_completed + 1, m_total);
}

void ProgressTracker::setCompleted(int count) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_completed = std::min(count, m_total);
}

int ProgressTracker::completed() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_completed;
}

ProgressTracker::Phase ProgressTracker::currentPhase() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_currentPhase;
}

// Scales the phase's time so far by the pages left: 10 of 40 done after 20 s gives 30 * 20 / 10 =
// 60, shown as "ETA: 1m 0s". It takes no lock itself, so callers pass in values they copied under
// m_lock.
std::string ProgressTracker::remainingText(int completed, double phaseStart) const {
    if (completed <= 0) return {};
    const double elapsed = now() - phaseStart;
    const double remaining = (m_total - completed) * elapsed / completed;
    // Also covers the finished case, where no pages are left and the estimate is 0.
    if (remaining < 1) return {};
    const long long secs = static_cast<long long>(remaining);
    if (remaining < 60) return "ETA: " + std::to_string(secs) + "s";
    if (remaining < 3600) return "ETA: " + std::to_string(secs / 60) + "m " + std::to_string(secs % 60) + "s";
    return "ETA: " + std::to_string(secs / 3600) + "h " + std::to_string((secs % 3600) / 60) + "m";
}

std::string ProgressTracker::statusLine() const {
    int done;
    Phase phase;
    double phaseStart;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        done = m_completed;
        phase = m_currentPhase;
        phaseStart = m_phaseStartTime;
    }
    return "[pdfscribe] " + std::string(phaseText(phase)) + " page " + std::to_string(done) + "/" +
           std::to_string(m_total) + " " + remainingText(done, phaseStart);
}

void ProgressTracker::printStatusLine() const {
    if (isEnabled) writeToErrorSink(statusLine() + "\n");
}

std::string ProgressTracker::progressBarLine() const {
    int done;
    Phase phase;
    double phaseStart;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        done = m_completed;
        phase = m_currentPhase;
        phaseStart = m_phaseStartTime;
    }
    const double fraction = static_cast<double>(done) / m_total;
    // Bar and percentage both round down, so 3 of 8 shows 37% and 100% appears only once done
    // equals the total.
    const int filled = static_cast<int>(barWidth * fraction);
    std::string bar;
    for (int i = 0; i < filled; ++i) bar += "\u2588";
    for (int i = filled; i < barWidth; ++i) bar += "\u2591";
    // Starts with a carriage return and ends without a line feed, so on a terminal the next call
    // draws over this one.
    return "\r[pdfscribe] " + std::string(phaseText(phase)) + ": [" + bar + "] " +
           std::to_string(static_cast<int>(fraction * 100)) + "% (" + std::to_string(done) + "/" +
           std::to_string(m_total) + ") " + remainingText(done, phaseStart);
}

void ProgressTracker::printProgressBar() const {
    if (isEnabled) writeToErrorSink(progressBarLine());
}

// The escape sequence erases from the cursor to the end of the line, so the carriage return has to
// come first.
void ProgressTracker::clearLine() const {
    if (isEnabled) writeToErrorSink("\r\x1b[K");
}

std::string ProgressTracker::finishLine() const {
    double start;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        start = m_startTime;
    }
    const double elapsed = now() - start;
    char text[64];
    if (elapsed < 60) {
        std::snprintf(text, sizeof text, "%.1fs", elapsed);
    } else {
        // Whole seconds are cut, not rounded: 125.9 gives "2m 5s". There is no hour step, so 3700
        // s reads "61m 40s".
        const long long secs = static_cast<long long>(elapsed);
        std::snprintf(text, sizeof text, "%lldm %llds", secs / 60, secs % 60);
    }
    return "\r\x1b[K[pdfscribe] Complete (" + std::to_string(m_total) + " pages in " + text + ")\n";
}

void ProgressTracker::finish() const {
    if (isEnabled) writeToErrorSink(finishLine());
}

namespace PageFormatter {

// The text goes in unescaped. parsePages reads this layout back and trims the line feeds added
// around the text.
std::string formatPage(long long pageNumber, const std::string& text) {
    return "<page num=\"" + std::to_string(pageNumber) + "\">\n" + text + "\n</page>";
}

std::string formatPages(const std::vector<std::pair<long long, std::string>>& pages) {
    std::string out;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += formatPage(pages[i].first, pages[i].second);
    }
    return out;
}

std::string truncate(const std::string& text, std::size_t maximumLength) {
    if (characterCount(text) <= maximumLength) return text;
    std::string head = firstCharacters(text, maximumLength);
    // Drops the last line, which the cut may have split: limit 5 turns "ab\ncdef" into "ab\ncd"
    // and then "ab". A head with no line feed is kept as cut.
    const auto lf = head.rfind('\n');
    if (lf != std::string::npos) head.erase(lf);
    return head;
}

namespace {
std::optional<long long> parsePageNumber(const std::string& digits) {
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        // Checked before the multiplication so that it can't overflow: at 922337203685477580 a
        // next digit of 7 passes and 8 is refused.
        if (value > (INT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}
}  // namespace

// Tries pages with a closing tag, then pages without one, then takes the whole text as a single
// page, so the result is never empty. A page whose number is out of range is skipped along with
// its text.
std::vector<std::pair<long long, std::string>> parsePages(const std::string& text,
                                                          const std::vector<long long>& sentPages) {
    static const std::regex closed(R"re(<page\s+num="(\d+)">([\s\S]*?)</page>)re");
    // The lookahead leaves the next tag unread, so the following match can begin on it.
    static const std::regex open(R"re(<page\s+num="(\d+)">([\s\S]*?)(?=<page\s+num="|$))re");
    static const std::regex leading(R"re(^<page\s+num="\d+">\s*)re");
    std::vector<std::pair<long long, std::string>> pages;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), closed); it != std::sregex_iterator(); ++it) {
        const auto number = parsePageNumber((*it)[1].str());
        if (!number) continue;
        pages.emplace_back(*number, trimmedAll((*it)[2].str()));
    }
    if (pages.empty()) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), open); it != std::sregex_iterator(); ++it) {
            const auto number = parsePageNumber((*it)[1].str());
            if (!number) continue;
            std::string body = trimmedAll((*it)[2].str());
            // A closing tag can still turn up here. If a tag with an oversized number comes before
            // page 2, the closed pass takes both as one match and rejects it; this pass then finds
            // page 2 with the closing tag at its end.
            if (body.size() >= 7 && body.compare(body.size() - 7, 7, "</page>") == 0)
                body = trimmedAll(body.substr(0, body.size() - 7));
            pages.emplace_back(*number, body);
        }
    }
    if (!pages.empty()) {
        // Stable, so pages with the same number are all kept, in the order of the text.
        std::stable_sort(pages.begin(), pages.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return pages;
    }
    std::smatch m;
    std::string rest = text;
    // The position test limits this to a tag at the very start. str() copies the suffix before
    // rest, which the match points into, is overwritten.
    if (std::regex_search(rest, m, leading) && m.position(0) == 0) rest = m.suffix().str();
    pages.emplace_back(sentPages.empty() ? 1 : sentPages.front(), trimmedAll(rest));
    return pages;
}

}  // namespace PageFormatter

namespace AILogger {

void log(const std::string& message, bool enabled) {
    if (enabled) writeToErrorSink("[pdfscribe] " + message + "\n");
}

// Keeps both ends: a limit of 600 gives 300 characters, "..." and 300 more, so the result can be
// three characters over the limit.
std::string truncate(const std::string& text, std::size_t maximumLength) {
    if (characterCount(text) <= maximumLength) return text;
    return firstCharacters(text, maximumLength / 2) + "..." + lastCharacters(text, maximumLength / 2);
}

std::string formatRequest(const std::string& prompt, const std::optional<std::string>& systemPrompt,
                          const std::optional<std::string>& providerLabel) {
    // The number in brackets is the length of the full text, so a shortened entry still shows how
    // much there was.
    std::string out;
    if (systemPrompt && !systemPrompt->empty())
        out += "[System] " + truncate(*systemPrompt, 600) + " (" +
               std::to_string(characterCount(*systemPrompt)) + ")\n";
    if (providerLabel) out += "[" + *providerLabel + "] ";
    out += "[AI\u2192] " + truncate(prompt, 600) + " (" + std::to_string(characterCount(prompt)) + ")";
    return out;
}

std::string formatResponse(const std::string& response) {
    return "[\u2190AI] " + truncate(response, 600) + " (" + std::to_string(characterCount(response)) + ")";
}

}  // namespace AILogger

// The unit is picked before rounding: 1536 reads "1.5 KB", while 1048575 is still below the next
// unit and reads "1024.0 KB".
std::string formatByteCount(long long count) {
    char text[64];
    if (count < 1024) return std::to_string(count) + " bytes";
    if (count < 1048576)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(count) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(count) / 1048576);
    return text;
}

namespace Version {
const std::string& version() {
    static const std::string v = PDFSCRIBE_VERSION;
    return v;
}
const std::string& gitCommit() {
    static const std::string v = PDFSCRIBE_GIT_COMMIT;
    return v;
}
const std::string& buildDate() {
    static const std::string v = PDFSCRIBE_BUILD_DATE;
    return v;
}
const std::string& fullVersion() {
    // A commit of "unknown" leaves the plain version. Otherwise the first seven characters are
    // added, or all of a shorter one.
    static const std::string v =
        gitCommit() == "unknown" ? version() : version() + " (" + gitCommit().substr(0, 7) + ")";
    return v;
}
}  // namespace Version

}  // namespace PDFScribe

/*
 * Registers a GoogleTest listener that saves the environment and working folder before each test
 * and puts them back after it. Steps added by other code run inside that frame: their starts after
 * the saving, their ends before the restoring. A watchdog thread covers the whole span, steps
 * included, and aborts the program when a case passes its limit.
 */
#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

using Environment = std::map<std::string, std::string>;

Environment currentEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string::npos) continue;
        env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

// Variables the test added are removed first, then those it changed or removed are set again. Both
// loops compare with a copy taken beforehand, because unsetenv and setenv alter environ itself.
void restoreEnvironment(const Environment& saved) {
    const Environment now = currentEnvironment();
    for (const auto& [name, value] : now)
        if (!saved.count(name)) unsetenv(name.c_str());
    for (const auto& [name, value] : saved) {
        const auto it = now.find(name);
        if (it == now.end() || it->second != value) setenv(name.c_str(), value.c_str(), 1);
    }
}

struct Step {
    std::function<void()> start;
    std::function<void()> end;
};

// Built on first use, so a step can be added even from another file's static initialiser, whatever
// order those run in.
std::vector<Step>& steps() {
    static std::vector<Step> all;
    return all;
}

// A case that hangs is named and stopped, instead of the program going silent until the
// runner's limit for the whole program ends it without saying which case it was in.
// VANTRY_CASE_TIME_LIMIT gives the limit in seconds; unset or 0 leaves cases unbounded. One
// watchdog serves the process and is never destroyed: its thread outlives main().
class CaseWatchdog {
  public:
    static CaseWatchdog& shared() {
        static CaseWatchdog* const watchdog = new CaseWatchdog;
        return *watchdog;
    }
    // Name, deadline and running flag change under one lock, so the watching thread cannot pair
    // one case's name with another's deadline.
    void started(const ::testing::TestInfo& info) {
        std::lock_guard lock(m_mutex);
        m_case = std::string(info.test_suite_name()) + "." + info.name();
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        m_running = true;
    }
    void ended() {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }

  private:
    CaseWatchdog() {
        const char* limit = std::getenv("VANTRY_CASE_TIME_LIMIT");
        // Text that is not a number reads as 0 and so starts no thread.
        m_limit = std::chrono::seconds(limit ? std::atoi(limit) : 0);
        if (m_limit.count() > 0) std::thread([this] { watch(); }).detach();
    }

    // Wakes once a second, so a case is stopped up to about a second after its deadline. m_limit
    // is read without a lock of its own: it is set before the thread starts and not changed
    // afterwards.
    void watch() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::lock_guard lock(m_mutex);
            if (!m_running || std::chrono::steady_clock::now() < m_deadline) continue;
            std::fprintf(stderr, "\n%s has run for more than %lld s: stopping the program\n",
                         m_case.c_str(), static_cast<long long>(m_limit.count()));
            // abort() need not flush stdio, so buffered test output is written out first.
            std::fflush(nullptr);
            std::abort();
        }
    }

    std::chrono::seconds m_limit{0};
    std::mutex m_mutex;
    std::string m_case;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_running = false;
};

class Sandbox : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo& info) override {
        CaseWatchdog::shared().started(info);
        m_environment = currentEnvironment();
        // The error_code forms keep a deleted or unreachable folder from throwing inside the
        // listener; a folder that could not be read stays empty and is not restored.
        std::error_code ec;
        m_folder = std::filesystem::current_path(ec);
        for (const Step& step : steps())
            if (step.start) step.start();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // Last added, first ended, so a step can rely on the earlier ones until its own end has
        // run.
        for (auto it = steps().rbegin(); it != steps().rend(); ++it)
            if (it->end) it->end();
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::current_path(m_folder, ec);
        restoreEnvironment(m_environment);
        CaseWatchdog::shared().ended();
    }

  private:
    Environment m_environment;
    std::filesystem::path m_folder;
};

}  // namespace

// The flag makes repeated calls harmless: a second listener would run every step twice. GoogleTest
// owns the appended listener and deletes it.
void installTestSandbox() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    ::testing::UnitTest::GetInstance()->listeners().Append(new Sandbox);
}

void addSandboxStep(std::function<void()> start, std::function<void()> end) {
    steps().push_back({std::move(start), std::move(end)});
}

}  // namespace testsupport

#include "tests/support/TestSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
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

std::vector<Step>& steps() {
    static std::vector<Step> all;
    return all;
}

class Sandbox : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        m_environment = currentEnvironment();
        std::error_code ec;
        m_folder = std::filesystem::current_path(ec);
        for (const Step& step : steps())
            if (step.start) step.start();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (auto it = steps().rbegin(); it != steps().rend(); ++it)
            if (it->end) it->end();
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::current_path(m_folder, ec);
        restoreEnvironment(m_environment);
    }

  private:
    Environment m_environment;
    std::filesystem::path m_folder;
};

}  // namespace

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

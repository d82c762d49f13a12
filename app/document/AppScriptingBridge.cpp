#include "app/document/AppScriptingBridge.h"

#include <mutex>

namespace {

// No scripting on this system: nothing runs, every script fails.
class UnavailableScriptingBridge : public VTAppScriptingBridge {
  public:
    QList<VTRunningApplication> runningApplicationsWithBundleIdentifier(const QString&) override {
        return {};
    }
    VTScriptResult runAppleScript(const QString&) override {
        VTScriptResult result;
        result.failed = true;
        result.errorMessage = QStringLiteral("AppleScript is not available on this system");
        return result;
    }
    bool scriptsApplications() const override { return false; }
};

std::mutex& bridgeMutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the shared pointer itself, so hold bridgeMutex() for as long as it is
// used.
std::shared_ptr<VTAppScriptingBridge>& bridgeSlot() {
    static std::shared_ptr<VTAppScriptingBridge> bridge =
        std::make_shared<UnavailableScriptingBridge>();
    return bridge;
}

}  // namespace

std::shared_ptr<VTAppScriptingBridge> VTAppScriptingBridge::shared() {
    std::lock_guard<std::mutex> guard(bridgeMutex());
    return bridgeSlot();
}

void VTAppScriptingBridge::setShared(std::shared_ptr<VTAppScriptingBridge> bridge) {
    std::lock_guard<std::mutex> guard(bridgeMutex());
    bridgeSlot() = bridge ? std::move(bridge) : std::make_shared<UnavailableScriptingBridge>();
}

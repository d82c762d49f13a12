#include "platform/core/SharedInstance.h"

#include <vector>

namespace platform {
namespace {

std::vector<std::function<void()>>& ends() {
    static std::vector<std::function<void()>> all;
    return all;
}

// Never destroyed, so that what it holds stays reachable through the exit handlers too (the
// leak checker looks at the heap after they have run).
std::vector<const void*>& retired() {
    static auto* all = new std::vector<const void*>;
    return *all;
}

}  // namespace

namespace detail {

void keepRetired(const void* object) {
    std::lock_guard lock(sharedInstanceMutex());
    if (object) retired().push_back(object);
}

std::recursive_mutex& sharedInstanceMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void addSharedInstanceEnd(std::function<void()> end) {
    ends().push_back(std::move(end));
}

}  // namespace detail

void endSharedInstances() {
    std::vector<std::function<void()>> ending;
    {
        std::lock_guard lock(detail::sharedInstanceMutex());
        ending.swap(ends());
    }
    for (auto it = ending.rbegin(); it != ending.rend(); ++it) (*it)();
}

}  // namespace platform

#pragma once
// Waiting on the main thread for work that itself runs on the main thread (a web view, a
// generator): the event loop turns in short slices until the work reports done or the bound
// passes. Only for synchronous entry points that cannot return before the answer; never on a
// render path.
#include <chrono>
#include <functional>

namespace platform {

// Answers whether `done` held before `timeout` passed. `done` is asked before every slice.
bool waitUntilOnMainThread(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                           std::chrono::milliseconds slice = std::chrono::milliseconds(50));

}  // namespace platform

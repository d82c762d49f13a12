#pragma once
// Drops every delayed call still pending (performAfterDelay), on real timers or the test
// clock, and turns the test clock off: the test harness ends each test with it, so that no
// call a finished test scheduled runs in the next one.
namespace platform {

void cancelAllDelayedCalls();

}  // namespace platform

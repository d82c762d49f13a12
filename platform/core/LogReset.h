#pragma once
// Logging put back as the program starts: off at the Info level, the default folder, the
// console on and the built-in formatter (the sinks are made again on the next line). The test
// harness ends each test with it.
namespace platform::log {

void reset();

}  // namespace platform::log

#pragma once
// Bounds of the tests that check that work ends: on large or hostile input, or after a
// time-out. No test holds a wall clock to how fast something should be (speed lives in
// bench/): the bound is far beyond what the work takes on a loaded machine, so only a hang, a
// time-out that never fires, or a pass gone quadratic on large input reaches it. Whether a
// pass stays linear at sizes where quadratic work would still be quick is checked by
// comparing two sizes instead (CostGrowth.h). Code built with a sanitizer runs several times
// slower, so there the bound stretches by kSlowBuildFactor.
#include <chrono>
#include <cstdint>

#include "tests/support/CostGrowth.h"

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTRY_SANITIZED_TEST_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTRY_SANITIZED_TEST_BUILD 1
#endif
#endif

#ifdef VANTRY_SANITIZED_TEST_BUILD
inline constexpr int64_t kSlowBuildFactor = 8;
#else
inline constexpr int64_t kSlowBuildFactor = 1;
#endif

// The bound of a test that checks that work ends, in milliseconds.
inline constexpr int64_t kEndsWithinMillis = 60000 * kSlowBuildFactor;
// The same bound for the waits that take a duration.
inline constexpr std::chrono::milliseconds kEndsWithin{kEndsWithinMillis};

}  // namespace testsupport

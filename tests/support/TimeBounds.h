#pragma once
// Wall-clock bounds of the tests that check a pass stays linear on large or hostile input. Code
// built with a sanitizer runs several times slower, so there every bound stretches by
// kSlowBuildFactor; ordinary builds keep the bound as written.
#include <cstdint>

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

constexpr int64_t timeBoundMillis(int64_t millis) {
    return millis * kSlowBuildFactor;
}

}  // namespace testsupport

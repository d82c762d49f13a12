#pragma once
// The page schemes registered while the test program starts, before any application object
// exists (as the application does); tests that load pages check the flag first.
#include "platform/ui/WebSchemes.h"

namespace testsupport {

inline const bool g_schemes = [] {
    platform::registerWebSchemes();
    return true;
}();
inline const bool g_schemesRegistered = g_schemes;

}  // namespace testsupport

// libFuzzer target: the CSS that lirra writes compiles again to the same CSS (see
// roundtrip_input.h).
#include "roundtrip_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lirra::fuzzing::roundtrip_input(data, size);
    return 0;
}

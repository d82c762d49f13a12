// libFuzzer target over whole compilations (see compile_input.h for the input format and what
// is skipped).
#include "compile_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lirra::fuzzing::compile_input(data, size);
    return 0;
}

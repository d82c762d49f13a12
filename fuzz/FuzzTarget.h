#pragma once
// One fuzz target per parser. A target file defines its entry and names it with
// VANTRY_FUZZ_ENTRY(name, function). Built as a libFuzzer executable (VANTRY_FUZZ) the entry
// becomes LLVMFuzzerTestOneInput; built into fuzz_replay it is registered under its name, and
// the replay tool runs saved inputs through it in ordinary and sanitizer builds.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

// Sets up once what the parsers expect of the process: an application object, and
// configuration, data and cache folders of its own in a fresh temporary folder.
void setUpProcess();
// The temporary folder of this process (exists after setUpProcess()).
QString scratchRoot();

// The bytes after the first as text: UTF-8, or UTF-16 when the flag is set, so that lone
// surrogates reach the parsers too.
QString textOf(const uint8_t* data, size_t size, bool utf16);

bool registerEntry(const char* name, Entry entry);

}  // namespace fuzz

#ifdef VANTRY_FUZZ_LIBFUZZER
#define VANTRY_FUZZ_ENTRY(name, function)                                        \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {    \
        fuzz::setUpProcess();                                                    \
        return function(data, size);                                             \
    }
#else
#define VANTRY_FUZZ_ENTRY(name, function) \
    [[maybe_unused]] static const bool fuzz_registered_##name = fuzz::registerEntry(#name, function);
#endif

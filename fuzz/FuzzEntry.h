#pragma once
// The entry of a fuzz target, free of Qt so that the plain C++ modules can have targets of their
// own. A target file defines its entry and names it with VANTRY_FUZZ_ENTRY(name, function).
// Built as a libFuzzer executable (VANTRY_FUZZ) the entry becomes LLVMFuzzerTestOneInput; built
// into fuzz_replay it is registered under its name, and the replay tool runs saved inputs
// through it in ordinary and sanitizer builds.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

// Sets up once what the code under test expects of the process (FuzzSupport.cpp for the app's
// targets: an application object and private folders; nothing for the plain modules).
void setUpProcess();

bool registerEntry(const char* name, Entry entry);
Entry entryNamed(const std::string& name);

// A target whose code lays out or styles text (a rich-text document) needs a GUI application,
// which the others do without: it names its entry with VANTRY_FUZZ_GUI_ENTRY, and its process
// is set up by setUpGuiProcess (the app's targets only).
bool registerGuiEntry(const char* name, Entry entry);
bool entryWantsGui(const std::string& name);
void setUpGuiProcess();

}  // namespace fuzz

#ifdef VANTRY_FUZZ_LIBFUZZER
#define VANTRY_FUZZ_ENTRY(name, function)                                        \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {    \
        fuzz::setUpProcess();                                                    \
        return function(data, size);                                             \
    }
#define VANTRY_FUZZ_GUI_ENTRY(name, function)                                    \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {    \
        fuzz::setUpGuiProcess();                                                 \
        return function(data, size);                                             \
    }
#else
#define VANTRY_FUZZ_ENTRY(name, function) \
    [[maybe_unused]] static const bool fuzz_registered_##name = fuzz::registerEntry(#name, function);
#define VANTRY_FUZZ_GUI_ENTRY(name, function) \
    [[maybe_unused]] static const bool fuzz_registered_##name = fuzz::registerGuiEntry(#name, function);
#endif

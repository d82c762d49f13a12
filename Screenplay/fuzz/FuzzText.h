#pragma once
// The input of the screenplay targets as the module's text: the first byte chooses UTF-8 (even)
// or UTF-16 (odd, so that lone surrogates come in too), the rest is the script.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Screenplay/SPText.h"

namespace spfuzz {

inline sptext::String scriptText(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    if (data[0] & 1) {
        sptext::String text(n / 2, u'\0');
        std::memcpy(text.data(), bytes, text.size() * sizeof(char16_t));  // the bytes may be unaligned
        return text;
    }
    return sptext::u(std::string_view(bytes, n));
}

}  // namespace spfuzz

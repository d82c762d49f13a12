// JSON: whatever parses is generated again (compact and pretty) and must read back the same.
#include "fuzz/FuzzTarget.h"
#include "platform/core/Json.h"

#include <cstdlib>

namespace {

int fuzzJson(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const int depth = 1 + data[0] % 64;
    auto parsed = platform::json::parse(bytes, depth);
    if (!parsed) return 0;
    for (const auto format : {platform::json::Format::Compact, platform::json::Format::Pretty}) {
        auto written = platform::json::generate(*parsed.value, format, depth);
        if (!written) std::abort();
        auto again = platform::json::parse(*written.value, depth);
        if (!again || *again.value != *parsed.value) std::abort();
    }
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(json, fuzzJson)

// Property lists: whatever parses is written out again and must read back the same.
#include "fuzz/FuzzTarget.h"
#include "platform/core/PropertyList.h"

#include <cstdlib>

namespace {

int fuzzPlist(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto parsed = platform::PropertyList::parse(bytes);
    if (!parsed) return 0;
    auto written = platform::PropertyList::serialize(*parsed.value);
    if (!written) std::abort();  // a value that was read can always be written
    auto again = platform::PropertyList::parse(*written.value);
    if (!again || *again.value != *parsed.value) std::abort();
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(plist, fuzzPlist)

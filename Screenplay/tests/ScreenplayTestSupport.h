#pragma once
// Shared helpers of the screenplay tests: UTF-8 views of the model for readable comparisons.
#include <chrono>
#include <string>
#include <vector>

#include "Screenplay/SPElement.h"
#include "Screenplay/SPLineMeasurer.h"

namespace sptest {

inline std::u16string u(std::string_view utf8) {
    return sptext::u(utf8);
}
inline std::string s8(std::u16string_view text) {
    return sptext::toUTF8(text);
}

// "Type: text" with the flags, as SPElement::description writes them.
inline std::vector<std::string> describe(const SPElementList& elements) {
    std::vector<std::string> out;
    for (const SPElementRef& e : elements) out.push_back(s8(e->description()));
    return out;
}

// "key=[v1|v2] key=[...]".
inline std::string describe(const SPTitlePage& page) {
    std::string out;
    for (const SPTitlePageEntry& entry : page) {
        if (!out.empty()) out += ' ';
        out += s8(entry.key) + "=[";
        for (std::size_t i = 0; i < entry.values.size(); ++i)
            out += (i ? "|" : "") + s8(entry.values[i]);
        out += ']';
    }
    return out;
}

// Lines of ⌈characters ÷ ⌊width ÷ 7.2⌋⌉: heights that are easy to work out by hand.
class TableMeasurer : public SPLineMeasurer {
  public:
    std::int64_t lineCount(sptext::View text, std::int64_t width) override {
        if (text.empty()) return 0;
        const std::int64_t cols = SPCourierMeasurer::columns(width);
        return (std::int64_t(text.size()) + cols - 1) / cols;
    }
};

// Seconds taken by f.
template <class F>
double secondsFor(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace sptest

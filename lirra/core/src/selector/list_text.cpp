#include "selector/list_text.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "selector/sets.h"

namespace lirra::selector {

std::vector<std::string> ParsedSelectorList::to_strings() const {
    if (written_) return texts_;
    return selectors_to_strings(list_);
}

std::vector<std::string> selector_list_to_strings_b(CssSelector&& record) {
    std::vector<std::string> out;
    if (record.texts) {
        if (record.texts.use_count() == 1)
            out = std::move(const_cast<std::vector<std::string>&>(*record.texts));
        else
            out = *record.texts;
    } else if (record.list) {
        out = record.list->to_strings();
    }
    record.texts.reset();
    record.list.reset();
    return out;
}

TargetNameFinder::TargetNameFinder(std::span<const std::string> names, char only_mark)
    : only_mark_(only_mark == '.' || only_mark == '#' || only_mark == '%' ? only_mark : 0) {
    for (const std::string& n : names) {
        if (n.empty()) {
            empty_name_ = true;
            continue;
        }
        lead_[static_cast<unsigned char>(n.front())] = 1;
        names_.push_back(n);
    }
    // A few names are compared in turn; the index pays for itself only past that.
    constexpr size_t kIndexedNames = 8;
    if (names_.size() <= kIndexedNames) return;
    // Sorted by their bytes (unsigned, as std::string_view compares), a bucket of one first byte
    // is contiguous and so are the names of one first pair. Which name matches first does not
    // change the answer.
    std::vector<std::string_view> longer;
    for (std::string_view n : names_) {
        if (n.size() == 1)
            single_[static_cast<unsigned char>(n.front())] = 1;
        else
            longer.push_back(n);
    }
    std::sort(longer.begin(), longer.end());
    longer.erase(std::unique(longer.begin(), longer.end()), longer.end());
    names_ = std::move(longer);
    first_.assign(257, 0);
    pairs_.assign(1024, 0);
    for (size_t c = 0; c < 256; ++c)
        if (single_[c])
            // A one-byte name matches whatever follows it: every pair with that first byte.
            for (size_t word = c * 4; word < c * 4 + 4; ++word) pairs_[word] = ~uint64_t{0};
    for (std::string_view n : names_) {
        const unsigned char c = static_cast<unsigned char>(n.front());
        ++first_[c + 1];
        const size_t bit = c * 256 + static_cast<unsigned char>(n[1]);
        pairs_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    for (size_t b = 1; b < first_.size(); ++b) first_[b] += first_[b - 1];
}

namespace {
// The position of the next of the bytes A to D from `i` on (the text's size when there is none):
// sixteen bytes at a time where the machine compares that many at once.
template <char A, char B, char C, char D>
size_t next_selector_mark(std::string_view text, size_t i) {
    const size_t size = text.size();
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(A), b = _mm_set1_epi8(B), c = _mm_set1_epi8(C),
                  d = _mm_set1_epi8(D);
    auto hits = [&](const char* at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(x, b)),
                                           _mm_or_si128(_mm_cmpeq_epi8(x, c), _mm_cmpeq_epi8(x, d)))));
    };
    for (; i + 16 <= size; i += 16)
        if (const unsigned mask = hits(text.data() + i)) return i + static_cast<size_t>(__builtin_ctz(mask));
    // A text of sixteen bytes or more: its last sixteen once more (those before `i` hold no mark).
    if (i < size && size >= 16) {
        const size_t start = size - 16;
        const unsigned mask = hits(text.data() + start) & ~((1u << (i - start)) - 1);
        return mask ? start + static_cast<size_t>(__builtin_ctz(mask)) : size;
    }
#endif
    for (; i < size; ++i) {
        const char x = text[i];
        if (x == A || x == B || x == C || x == D) return i;
    }
    return size;
}

// The places of the bytes A to D in a text of fewer than sixteen bytes whose storage holds
// sixteen, as bits (bit i for byte i); none past the text's end.
template <char A, char B, char C, char D>
uint32_t short_text_marks(std::string_view text) {
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(A)), _mm_cmpeq_epi8(x, _mm_set1_epi8(B))),
                     _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(C)), _mm_cmpeq_epi8(x, _mm_set1_epi8(D))));
    return static_cast<uint32_t>(_mm_movemask_epi8(hit)) & ((uint32_t{1} << text.size()) - 1);
#else
    uint32_t marks = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char x = text[i];
        if (x == A || x == B || x == C || x == D) marks |= uint32_t{1} << i;
    }
    return marks;
#endif
}
}  // namespace

bool TargetNameFinder::scan(std::string_view text, bool percent_answers, bool padded) const {
    // With one kind of name, only its mark, an escape and (when asked) "%" stop the scan.
    switch (only_mark_) {
        case '.':
            return percent_answers ? scan_marks<'.', '\\', '%', '%'>(text, true, padded)
                                   : scan_marks<'.', '\\', '\\', '\\'>(text, false, padded);
        case '#':
            return percent_answers ? scan_marks<'#', '\\', '%', '%'>(text, true, padded)
                                   : scan_marks<'#', '\\', '\\', '\\'>(text, false, padded);
        case '%':
            return scan_marks<'%', '\\', '\\', '\\'>(text, percent_answers, padded);
        default:
            return scan_marks<'.', '#', '%', '\\'>(text, percent_answers, padded);
    }
}

template <char A, char B, char C, char D>
bool TargetNameFinder::scan_marks(std::string_view text, bool percent_answers,
                                  bool padded) const {
    const size_t size = text.size();
    // Most selector texts are short: their marks are found at once.
    const bool short_text = padded && size < 16;
    const uint32_t marks = short_text ? short_text_marks<A, B, C, D>(text) : 0;
    auto next = [&](size_t from) -> size_t {
        if (!short_text) return next_selector_mark<A, B, C, D>(text, from);
        const uint32_t rest = marks & ~((uint32_t{1} << from) - 1);
        return rest ? static_cast<size_t>(__builtin_ctz(rest)) : size;
    };
    for (size_t i = next(0); i < size; i = next(i + 1)) {
        if (text[i] == '\\') return true;
        if (percent_answers && text[i] == '%') return true;
        if (empty_name_) return true;
        if (i + 1 >= size) continue;
        const unsigned char lead = static_cast<unsigned char>(text[i + 1]);
        if (!lead_[lead]) continue;
        const std::string_view rest = text.substr(i + 1);
        if (first_.empty()) {
            for (std::string_view n : names_)
                if (rest.starts_with(n)) return true;
            continue;
        }
        if (single_[lead]) return true;
        // Every other name has two bytes at least.
        if (i + 2 >= size) continue;
        const auto second = static_cast<unsigned char>(text[i + 2]);
        const size_t bit = lead * 256 + second;
        if ((pairs_[bit / 64] >> (bit % 64) & 1) == 0) continue;
        const auto begin = names_.begin() + first_[lead], end = names_.begin() + first_[lead + 1];
        auto k = std::lower_bound(begin, end, second, [](std::string_view n, unsigned char c) {
            return static_cast<unsigned char>(n[1]) < c;
        });
        for (; k != end && static_cast<unsigned char>((*k)[1]) == second; ++k) {
            const int order = rest.compare(0, k->size(), *k);
            if (order == 0) return true;
            // The text sorts before this name, so before every later one: none of them begins it.
            if (order < 0) break;
        }
    }
    return false;
}

}  // namespace lirra::selector

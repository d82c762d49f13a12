/*
 * Decides whether a corrected text is still close enough to its input to be accepted. validate
 * returns at the first check that fails: blank output, length ratio, cosine similarity of the word
 * counts, then overlap of the most frequent words. Both texts go through wordFrequencies, which
 * decodes UTF-8 to code points, cuts them into lower-cased words and counts them; the resulting
 * maps feed cosineSimilarity and topWords. The state kept between calls is a locale built on first
 * use.
 */
#include "PDFScribe/TextValidator.h"

#include "PDFScribe/ProgressTracker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <set>
#include <wctype.h>

#include "TextTrim.h"

namespace PDFScribe {
namespace {

// Code points of UTF-8 text; a byte that does not start a valid sequence stands for itself.
std::vector<char32_t> decode(const std::string& s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte calls for; 9 marks a byte that
        // cannot lead a sequence, so ok turns false below. C3 A9 gives n = 1, cp = 3, then (3 <<
        // 6) | 0x29 = 0xE9.
        std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = n <= 3 && i + n < s.size();
        for (std::size_t k = 1; ok && k <= n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // A broken or cut-off sequence yields U+FFFD for its first byte alone; the scan resumes at
        // the very next byte, so a valid character right after the damage is still read.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n + 1;
    }
    return out;
}

void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

locale_t unicodeLocale() {
    // Built once and kept for the life of the process. Handing it to the _l functions leaves the
    // program's own locale untouched; plain "C" is the fallback when C.UTF-8 cannot be loaded.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

bool isCombiningMark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

bool isWordCharacter(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
    // Marks count as part of a word so that decomposed letters hold together: "e" followed by
    // U+0301 would otherwise end the word at the accent.
    return iswalnum_l(static_cast<wint_t>(c), unicodeLocale()) || isCombiningMark(c);
}

std::string formatted2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string shortest(double v) {
    char buf[64];
    // to_chars writes no terminating zero, so the string is cut at r.ptr. 0.8 comes out as "0.8",
    // where formatted2 gives "0.80".
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

std::map<std::string, int> TextValidator::wordFrequencies(const std::string& text) {
    std::map<std::string, int> counts;
    std::string word;
    std::size_t length = 0;
    auto flush = [&] {
        // length counts code points, not bytes, so a precomposed "é" standing alone is dropped
        // just like a lone "a".
        if (length >= 2) ++counts[word];
        word.clear();
        length = 0;
    };
    for (char32_t c : decode(text)) {
        if (!isWordCharacter(c)) {
            flush();
            continue;
        }
        encode(static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicodeLocale())), word);
        ++length;
    }
    // The last word may have no separator after it and would be lost without this call.
    flush();
    return counts;
}

double TextValidator::cosineSimilarity(const std::map<std::string, int>& a, const std::map<std::string, int>& b) {
    if (a.empty() && b.empty()) return 1.0;
    double dot = 0, sa = 0, sb = 0;
    for (const auto& [w, n] : a) {
        sa += double(n) * n;
        if (auto it = b.find(w); it != b.end()) dot += double(n) * it->second;
    }
    for (const auto& [w, n] : b) sb += double(n) * n;
    const double denominator = std::sqrt(sa) * std::sqrt(sb);
    // If just one side has no words, its norm is 0 and the result is 0 instead of a division by
    // zero. {cat: 2, dog: 1} against {cat: 1} gives 2 / (√5 · 1), about 0.89.
    return denominator == 0 ? 0.0 : dot / denominator;
}

std::vector<std::string> TextValidator::topWords(const std::map<std::string, int>& frequencies, std::size_t n) {
    std::vector<std::pair<std::string, int>> entries(frequencies.begin(), frequencies.end());
    // The map delivers words in byte order and the sort is stable, so words with equal counts keep
    // that order and the cut at n is repeatable.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < entries.size() && i < n; ++i) out.push_back(entries[i].first);
    return out;
}

TextValidator::ValidationResult TextValidator::validate(const std::string& input, const std::string& corrected) const {
    if (trimmed(corrected).empty()) {
        if (trimmed(input).empty()) return ValidationResult::valid(1.0, 1.0);
        return ValidationResult::invalid("Empty output", 0, 0);
    }
    const std::size_t inputLength = characterCount(input);
    // The divisor is at least 1, so an empty input cannot cause a division by zero. 80 characters
    // corrected from 100 give 0.8; both ends of the allowed range are accepted.
    const double ratio = static_cast<double>(characterCount(corrected)) /
                         static_cast<double>(inputLength < 2 ? 1 : inputLength);
    if (ratio < lengthRatioRange.first || ratio > lengthRatioRange.second)
        return ValidationResult::invalid("Length ratio " + formatted2(ratio) + " outside allowed range", 0, ratio);
    const auto inputWords = wordFrequencies(input);
    const auto correctedWords = wordFrequencies(corrected);
    const double similarity = cosineSimilarity(inputWords, correctedWords);
    if (similarity < similarityThreshold)
        return ValidationResult::invalid("Similarity " + formatted2(similarity) + " below threshold " +
                                             shortest(similarityThreshold),
                                         similarity, ratio);
    const auto topInput = topWords(inputWords, 5);
    const auto topCorrected = topWords(correctedWords, 5);
    std::size_t shared = 0;
    for (const auto& w : topInput)
        if (std::find(topCorrected.begin(), topCorrected.end(), w) != topCorrected.end()) ++shared;
    // Needs two shared words among the top five, but just for inputs with three or more distinct
    // words; a one-word input could not reach two.
    if (shared <= 1 && topInput.size() > 2) return ValidationResult::invalid("Top words mismatch", similarity, ratio);
    return ValidationResult::valid(similarity, ratio);
}

}  // namespace PDFScribe

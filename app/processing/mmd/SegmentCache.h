#pragma once
// HTML conversion that reuses what earlier conversions made of unchanged parts of a text. The
// text is cut into top-level segments at blank lines after which nothing of one part can reach
// into the next; each segment's HTML is kept in a process-wide cache keyed by the flags, the
// metadata in force and the segment's exact bytes, and the HTML of the whole text is the
// concatenation of its segments' HTML, byte for byte what one conversion of the whole text
// gives. The metadata header of the first part holds for the later ones, heading ids are made
// unique across the parts and cross-references are checked against the whole text's headings.
// Link definitions are the whole text's: each part is handed those its brackets may name and
// is kept under exactly those. Footnotes are numbered over the whole text once the parts are
// joined, while each label stays within one part, or is defined in a part of nothing but
// definitions (a text's notes gathered at its end), which is handed to the one part that names
// it. Texts whose output depends on the whole document in ways the parts cannot carry
// (citations, glossary, abbreviations, CriticMarkup, heading sections, a table of contents, an
// MMD Header or Footer, a whole-document wrapper, footnotes named in several parts, ...) are
// converted whole.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mmd::detail {

struct SegmentStats {
    bool segmented = false;  // false: converted whole
    size_t segments = 0;     // the parts the HTML was put together from
    size_t reused = 0;       // of them, those found in the cache
    size_t handedNotes = 0;  // parts converted with the note definitions of another part
};

// The text's HTML, as HtmlWriter::html() writes it for the whole text. `everyPlace` cuts at
// every place a cut may be made, not at the few chosen ones (the tests' strictest setting).
std::string segmentedHtml(std::string_view source, unsigned long extensions,
                          SegmentStats* stats = nullptr, bool everyPlace = false);
// The same without the cache: one conversion of the whole text.
std::string wholeHtml(std::string_view source, unsigned long extensions);
// The offsets at which the text may be cut (the first is 0), before any check of the parts.
std::vector<size_t> segmentStarts(std::string_view source, bool everyPlace = false);
// The same from the offsets of another text (segmentStarts of `lastText`), read again only
// around where the two differ.
std::vector<size_t> segmentStartsAfterEdit(std::string_view source, std::string_view lastText,
                                           const std::vector<size_t>& lastStarts,
                                           bool everyPlace = false);
// Also gives back the pool chunks that conversions keep for the next one.
void clearSegmentCache();
// Bytes the cache holds (texts and HTML).
size_t segmentCacheBytes();

}  // namespace mmd::detail

/*
 * Turns one PDF page into text runs and, when an assets path is set, into pictures. Words come
 * from poppler with glyph boxes measured from the top left; they are put in reading order line by
 * line, then joined into runs by line, font and spacing. Bounds in the results are flipped to
 * count from the bottom of the page. Areas away from text are rendered cell by cell, and those
 * that show something become pictures of vector drawings. analyzeFontSizes() works later, on the
 * elements of all pages together, to tell body type from headings.
 */
#include "PDFScribe/PDFPageProcessor.h"

#include "DocumentImpl.h"
#include "PDFScribe/AssetExtractor.h"
#include "RenderLock.h"
#include "PDFScribe/OCRCache.h"
#include "PDFScribe/VisionTextExtractor.h"

#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "TextTrim.h"

namespace PDFScribe {
namespace {

// "ABCDEF+Name" (a subset font) gives "Name".
std::string baseFontName(const std::string& name) {
    // The prefix must be exactly six capitals before the first plus sign: "Abcdef+Name" or
    // "AB+Name" is returned whole.
    const auto plus = name.find('+');
    if (plus == 6 && std::all_of(name.begin(), name.begin() + 6,
                                 [](char c) { return c >= 'A' && c <= 'Z'; }))
        return name.substr(7);
    return name;
}

// Only haystack is lowered, so needle has to be given in lower case.
bool containsNoCase(const std::string& haystack, const char* needle) {
    std::string h = haystack;
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
    return h.find(needle) != std::string::npos;
}

bool isBoldFont(const std::string& name) {
    // The words match anywhere in the name, so "Name-DemiOblique" counts as bold here and as
    // italic below.
    for (const char* w : {"bold", "black", "heavy", "semibold", "demi"})
        if (containsNoCase(name, w)) return true;
    return false;
}

bool isItalicFont(const std::string& name) {
    return containsNoCase(name, "italic") || containsNoCase(name, "oblique");
}

// One word as poppler delivers it, with its text already in reading order. The size stays 12 when
// there is no font information, and chars can be empty even if text is not. The two counters hold
// letters of each direction; when both are 0, as for a number or a dash, the word takes no side in
// ordering its line.
struct Word {
    std::string text;
    std::string fontName;
    double fontSize = 12;
    bool hasFont = false;
    bool spaceAfter = true;
    poppler::rectf box;             // top-left page space
    std::vector<poppler::rectf> chars;  // non-empty glyph boxes, top-left page space
    int strongLeftToRight = 0, strongRightToLeft = 0;
};

// A character's direction as Unicode's bidirectional classes give it; the halves of a
// surrogate pair (emoji and other signs outside the first plane) count as neither direction.
bool isRightToLeft(char16_t c) {
    if (U16_IS_SURROGATE(c)) return false;
    // Digits, the Arabic-Indic ones included, have classes of their own and so count as neither
    // direction.
    const UCharDirection d = u_charDirection(c);
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

bool isLeftToRightLetter(char16_t c) {
    return !U16_IS_SURROGATE(c) && u_charDirection(c) == U_LEFT_TO_RIGHT;
}

// Hebrew points and Arabic vowel signs, which follow the letter they sit on.
bool isCombiningMark(char16_t c) {
    return !U16_IS_SURROGATE(c) && u_charType(c) == U_NON_SPACING_MARK;
}

// poppler hands right-to-left letters over as they lie on the page, left to right: a word
// whose right-to-left letters run rightwards in its glyph boxes is read back in their order,
// a letter with its marks kept together.
void reverseRightToLeftRuns(std::u16string& units, const std::vector<double>& x) {
    // x runs parallel to units, with -1 for a unit that has no visible box. A turned stretch keeps
    // its length, so the indexes after it still match x, and the scan never goes back into it.
    const auto isRTLAt = [&](std::size_t k) { return isRightToLeft(units[k]); };
    std::size_t k = 0;
    while (k < units.size()) {
        if (!isRTLAt(k)) {
            ++k;
            continue;
        }
        std::size_t end = k + 1;  // past the last right-to-left unit, neutrals between them included
        // With R for a right-to-left letter, "R R 1 R 2 a" gives the stretch [0, 4): the 1 lies
        // between two such letters and belongs to it, the 2 is followed only by a left-to-right
        // letter and stays out.
        for (std::size_t m = k + 1; m < units.size(); ++m) {
            if (isLeftToRightLetter(units[m])) break;
            if (isRTLAt(m)) end = m + 1;
        }
        double first = -1, last = -1;
        for (std::size_t m = k; m < end; ++m)
            if (x[m] >= 0) {
                if (first < 0) first = x[m];
                last = x[m];
            }
        // Positions that rise from the first to the last boxed unit mean the letters are in page
        // order and have to be turned. If they fall, the text already reads correctly; a single
        // letter gives equal values and is left alone.
        if (last > first) {
            std::vector<std::u16string> clusters;
            for (std::size_t m = k; m < end; ++m) {
                const auto isDigit = [](char16_t c) {
                    return (c >= '0' && c <= '9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
                };
                // A number reads left to right within right-to-left text.
                const bool joins = !clusters.empty() &&
                                   (isCombiningMark(units[m]) || (units[m] >= 0xDC00 && units[m] <= 0xDFFF) ||
                                    (isDigit(units[m]) && isDigit(units[m - 1])));
                if (joins)
                    clusters.back() += units[m];
                else
                    clusters.emplace_back(1, units[m]);
            }
            std::u16string logical;
            for (auto it = clusters.rbegin(); it != clusters.rend(); ++it) logical += *it;
            units.replace(k, end - k, logical);
        }
        k = end;
    }
}

double pageFlipHeight(PDFPage& page) {
    return page.impl().page->page_rect(poppler::crop_box).height();
}

// Turns a top-left box into one whose y is its lower edge, counted from the bottom: on a page 800
// high, a box at y 100 with height 20 lands at 800 - 120 = 680.
Rect toPageSpace(const poppler::rectf& r, double flipHeight) {
    return {r.x(), flipHeight - (r.y() + r.height()), r.width(), r.height()};
}

std::vector<Word> readWords(PDFPage& page) {
    std::vector<Word> words;
    // The font option has to be asked for; without it the boxes carry no font names or sizes, and
    // every run would look alike.
    std::vector<poppler::text_box> boxes =
        page.impl().page->text_list(poppler::page::text_list_include_font);
    words.reserve(boxes.size());
    for (auto& b : boxes) {
        Word w;
        const poppler::ustring text = b.text();
        std::u16string units(text.begin(), text.end());
        std::vector<double> x(units.size(), -1);
        for (std::size_t i = 0; i < units.size(); ++i) {
            const poppler::rectf c = b.char_bbox(i);
            // Boxes without an area keep -1 in x and are left out of chars, so chars may be
            // shorter than the text.
            if (c.width() > 0 && c.height() > 0) {
                x[i] = c.x();
                w.chars.push_back(c);
            }
            if (isRightToLeft(units[i]))
                ++w.strongRightToLeft;
            else if (isLeftToRightLetter(units[i]))
                ++w.strongLeftToRight;
        }
        // Done after chars is filled: the text is now in reading order while chars keeps the order
        // poppler gave.
        if (w.strongRightToLeft) reverseRightToLeftRuns(units, x);
        poppler::ustring ordered(units.size(), 0);
        std::copy(units.begin(), units.end(), ordered.begin());
        const poppler::byte_array utf8 = ordered.to_utf8();
        w.text.assign(utf8.begin(), utf8.end());
        w.hasFont = b.has_font_info();
        if (w.hasFont) {
            // The font of the first glyph stands for the whole word.
            w.fontName = b.get_font_name(0);
            w.fontSize = b.get_font_size();
        }
        w.spaceAfter = b.has_space_after();
        w.box = b.bbox();
        words.push_back(std::move(w));
    }
    return words;
}

bool onAnotherLine(const Word& a, const Word& b) {
    // Compares the top edges, with half the taller box as the limit. Boxes 12 and 8 high whose
    // tops differ by 4 share a line, since the limit is 6, so a lowered or raised figure is not
    // split off.
    const double tolerance = 0.5 * std::max(a.box.height(), b.box.height());
    return std::fabs(a.box.y() - b.box.y()) > tolerance;
}

// The white space between two words of a line, whichever lies left.
double gapBetween(const Word& a, const Word& b) {
    // For words at 10 to 30 and 34 to 50 this gives 34 - 30 = 4 in either order; overlapping words
    // give a negative gap.
    return std::max(a.box.x(), b.box.x()) - std::min(a.box.x() + a.box.width(), b.box.x() + b.box.width());
}

// Words [from, to) of a line read the other way; each keeps the white space that followed its
// left neighbour, the last the one after the stretch.
// With `fromPageOrder`, only words that lie left to right are turned.
bool reverseWords(std::vector<Word>& words, std::size_t from, std::size_t to, bool fromPageOrder) {
    // Fewer than two words need no turning, and that counts as success. The guard also keeps n - 2
    // - k below from wrapping around.
    if (to - from < 2) return true;
    // A word starting left of the one before it shows that the stretch is not in page order; it is
    // then left as it is and the caller is told so.
    if (fromPageOrder)
        for (std::size_t k = from + 1; k < to; ++k)
            if (words[k].box.x() < words[k - 1].box.x()) return false;
    std::vector<bool> spaces;
    for (std::size_t k = from; k < to; ++k) spaces.push_back(words[k].spaceAfter);
    std::reverse(words.begin() + from, words.begin() + to);
    const std::size_t n = to - from;
    // Words A B C with flags a, b, c become C B A with flags b, a, c: the white space between B
    // and C still lies between them, and c still separates the stretch from what follows.
    for (std::size_t k = 0; k < n; ++k) words[from + k].spaceAfter = k + 1 < n ? spaces[n - 2 - k] : spaces[n - 1];
    return true;
}

// Stretches [from, to) of a line's words that read in the direction `rightToLeft`: they start
// and end with a word of that direction, words without letters between them.
template <typename F>
void forEachStretch(std::vector<Word>& words, std::size_t from, std::size_t to, bool rightToLeft, F f) {
    // A word with letters of both directions is neither of the direction nor neutral, so it ends a
    // stretch.
    const auto ofDirection = [&](const Word& w) {
        return rightToLeft ? w.strongRightToLeft > 0 && w.strongLeftToRight == 0
                           : w.strongLeftToRight > 0 && w.strongRightToLeft == 0;
    };
    const auto neutral = [](const Word& w) { return w.strongLeftToRight == 0 && w.strongRightToLeft == 0; };
    std::size_t k = from;
    while (k < to) {
        if (!ofDirection(words[k])) {
            ++k;
            continue;
        }
        std::size_t end = k + 1;
        for (std::size_t m = k + 1; m < to && (ofDirection(words[m]) || neutral(words[m])); ++m)
            if (ofDirection(words[m])) end = m + 1;
        // f may reorder the words it is given, because the scan goes on only from end. Neutral
        // words after the last word of the direction are not handed over.
        f(k, end);
        k = end;
    }
}

// Each line's words in reading order: right-to-left words in the other order, and a line of
// right-to-left text read from its right, its left-to-right stretches kept as they are. A line
// is right-to-left when the words at both its ends are, or, when its ends differ, when most of
// its letters are.
void putLinesInReadingOrder(std::vector<Word>& words) {
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = start + 1;
        while (end < words.size() && !onAnotherLine(words[end - 1], words[end])) ++end;
        int rtl = 0, ltr = 0;
        int leftEnd = 0, rightEnd = 0;  // +1 right-to-left, -1 left-to-right
        for (std::size_t k = start; k < end; ++k) {
            rtl += words[k].strongRightToLeft;
            ltr += words[k].strongLeftToRight;
            // A word's direction is that of most of its letters; a tie or no letters gives 0, and
            // such a word cannot serve as an end of the line.
            const int direction = words[k].strongRightToLeft > words[k].strongLeftToRight   ? 1
                                  : words[k].strongLeftToRight > words[k].strongRightToLeft ? -1
                                                                                             : 0;
            if (direction && !leftEnd) leftEnd = direction;
            if (direction) rightEnd = direction;
        }
        // A line without right-to-left letters keeps poppler's order.
        if (rtl > 0) {
            // Ends that agree settle the matter by themselves. If one end is left-to-right and the
            // other right-to-left, 30 right-to-left letters against 12 make the line
            // right-to-left.
            if (leftEnd == rightEnd ? leftEnd > 0 : rtl > ltr) {
                // Turning the whole line also turns its left-to-right phrases, which are then
                // turned back. With C and A right-to-left, "C go on A" on the page becomes "A on
                // go C" and then "A go on C". The second turn must skip the page order test, as
                // those words now run leftwards. If the first turn is refused, the phrases are not
                // touched either.
                if (reverseWords(words, start, end, true))
                    forEachStretch(words, start, end, false,
                                   [&](std::size_t a, std::size_t b) { reverseWords(words, a, b, false); });
            } else {
                // In a left-to-right line only the right-to-left phrases are turned, each in its
                // own place.
                forEachStretch(words, start, end, true,
                               [&](std::size_t a, std::size_t b) { reverseWords(words, a, b, true); });
            }
        }
        start = end;
    }
}

}  // namespace

PDFPageProcessor::PDFPageProcessor(PDFPage& page, std::int64_t pageIndex, double dpi,
                                   std::optional<std::string> assetsPath,
                                   ProcessingOptions options,
                                   std::shared_ptr<const std::string> pdfData)
    : m_page(page),
      m_pageIndex(pageIndex),
      m_dpi(dpi),
      m_assetsPath(std::move(assetsPath)),
      m_options(std::move(options)),
      m_pdfData(std::move(pdfData)) {}

// Text comes first, then embedded images, then rendered regions, so the list is not sorted by
// position on the page. Without an assets path it holds text alone. The processing options have no
// influence here.
std::vector<PDFElement> PDFPageProcessor::extractElements() {
    std::vector<PDFElement> elements;
    for (auto& t : extractTextElements(m_page, m_pageIndex)) elements.emplace_back(std::move(t));
    if (m_assetsPath) {
        for (auto& i : AssetExtractor::extractImages(m_page, m_pageIndex))
            elements.emplace_back(std::move(i));
        for (auto& v : detectVectorRegions(m_page, m_pageIndex, m_dpi))
            elements.emplace_back(std::move(v));
    }
    return elements;
}

// Works like extractElements(), but keeps text and pictures apart, joins the runs into pdfText
// with line feeds and, outside fast mode, also has the page's text recognised from its image.
PDFPageProcessor::EnhancedPageResult PDFPageProcessor::process() {
    EnhancedPageResult result;
    result.pageIndex = m_pageIndex;
    for (auto& t : extractTextElements(m_page, m_pageIndex)) {
        if (!result.pdfElements.empty()) result.pdfText += '\n';
        result.pdfText += t.text;
        result.pdfElements.emplace_back(std::move(t));
    }
    if (m_assetsPath) {
        result.imageElements = AssetExtractor::extractImages(m_page, m_pageIndex);
        for (auto& v : detectVectorRegions(m_page, m_pageIndex, m_dpi))
            result.imageElements.push_back(std::move(v));
    }
    if (m_options.fastMode) return result;

    VisionTextExtractor::Configuration config;
    config.languages = m_options.languages;
    config.useFastRecognition = m_options.useFastRecognition;
    config.usesLanguageCorrection = true;
    config.minimumConfidence = 0;
    config.useCache = !m_options.disableCache;
    config.dpi = m_dpi;
    // Stays null when caching is disabled, in step with useCache in the configuration.
    std::shared_ptr<const OCRCache> cache;
    if (!m_options.disableCache) cache = std::make_shared<OCRCache>();
    VisionTextExtractor extractor(std::move(config), std::move(cache));
    try {
        // Without the document's bytes the extractor returns the page text in one piece. With them
        // it returns lines, which are joined here by line feeds, so both ways give text of the
        // same form.
        if (!m_pdfData) {
            result.visionText = extractor.extractPageText(m_page, "\n", m_dpi);
        } else {
            std::string text;
            const auto lines = extractor.extractPageResults(m_page, *m_pdfData, m_pageIndex, m_dpi);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i) text += '\n';
                text += lines[i].text;
            }
            result.visionText = std::move(text);
        }
    } catch (const std::exception&) {
        // Recognition of any kind failing leaves the page with its PDF text only.
        result.visionText.reset();
    }
    return result;
}

// poppler has no attributed runs: a run is a maximal sequence of words of one font name and
// size, words joined by a space (a line feed at line ends).
std::vector<TextElement> PDFPageProcessor::extractTextElements(PDFPage& page,
                                                               std::int64_t pageIndex) {
    // The words must be in reading order before anything else happens: the line distances and the
    // runs are both found by comparing each word with the one before it.
    std::vector<TextElement> runs;
    std::vector<Word> words = readWords(page);
    putLinesInReadingOrder(words);
    const double flip = pageFlipHeight(page);

    // The usual distance from one line to the next for each size of type on the page (the
    // lower median): a line that starts further down begins a new paragraph.
    std::map<double, double> linePitch;
    {
        std::map<double, std::vector<double>> pitches;
        for (std::size_t k = 1; k < words.size(); ++k)
            if (onAnotherLine(words[k - 1], words[k]) && words[k].fontSize == words[k - 1].fontSize) {
                const double pitch = words[k].box.y() - words[k - 1].box.y();
                // A step upwards, as from the foot of one column to the head of the next, is no
                // line distance and is not counted.
                if (pitch > 0) pitches[words[k].fontSize].push_back(pitch);
            }
        for (auto& [size, list] : pitches) {
            // A single distance would only be compared with itself, so a size needs at least two.
            if (list.size() < 2) continue;
            std::sort(list.begin(), list.end());
            // For 12, 12, 14 and 30 the index is (4 - 1) / 2 = 1, which gives 12; a few wide
            // paragraph gaps do not shift the result.
            linePitch[size] = list[(list.size() - 1) / 2];
        }
    }
    const auto startsParagraph = [&](const Word& before, const Word& w) {
        // With a usual distance of 14 the limit is 18.2: a step of 16 goes on with the paragraph,
        // a step of 20 starts a new one. A size without a usual distance never starts a paragraph
        // this way.
        const auto usual = linePitch.find(w.fontSize);
        return usual != linePitch.end() && w.fontSize == before.fontSize &&
               w.box.y() - before.box.y() > 1.3 * usual->second;
    };
    // Words with no white space between them on a line are one word, whatever their type
    // ("H", a lowered "2", "O"); smaller type inside a line (a raised word, a note's number)
    // stays in its sentence.
    const auto touches = [](const Word& before, const Word& w) {
        // Both signs are needed: poppler reports no space, and the gap is at most a tenth of the
        // larger type, 1.2 for 12 point type.
        return !before.spaceAfter && gapBetween(before, w) <= 0.1 * std::max(before.fontSize, w.fontSize);
    };
    // The font is compared with the run's first word, not with the previous one. So after 12 point
    // text and a raised 8 point number, the next 12 point word of the same font still belongs to
    // the run. On a new line only the first word's own font and size go on, whereas on the same
    // line touching or smaller words join whatever their font.
    const auto continuesRun = [&](const Word& first, const Word& before, const Word& w) {
        if (onAnotherLine(before, w))
            return w.hasFont == first.hasFont && w.fontName == first.fontName && w.fontSize == first.fontSize &&
                   !startsParagraph(before, w);
        return touches(before, w) || w.fontSize < before.fontSize ||
               (w.hasFont == first.hasFont && w.fontName == first.fontName && w.fontSize == first.fontSize);
    };
    std::size_t i = 0;
    while (i < words.size()) {
        std::size_t j = i + 1;
        while (j < words.size() && continuesRun(words[i], words[j - 1], words[j])) ++j;
        std::string text;
        for (std::size_t k = i; k < j; ++k) {
            if (k > i) {
                if (onAnotherLine(words[k - 1], words[k]))
                    text += '\n';
                else if (!touches(words[k - 1], words[k]))
                    text += ' ';
            }
            text += words[k].text;
        }
        TextElement run;
        run.text = trimmed(text);
        // A run of nothing but white space gives no element.
        if (!run.text.empty()) {
            const Word& first = words[i];
            run.pageIndex = pageIndex;
            // The first word sets size and style for the whole run; words of other type that
            // joined it do not change them.
            if (first.hasFont) {
                run.fontSize = first.fontSize;
                const std::string name = baseFontName(first.fontName);
                run.isBold = isBoldFont(name);
                run.isItalic = isItalicFont(name);
            }
            // Words without glyph boxes are passed over. The bounds span the first glyph of the
            // first boxed word and the last glyph of the last one; if no word has a box, they keep
            // their default.
            const Word* firstWithChars = nullptr;
            const Word* lastWithChars = nullptr;
            for (std::size_t k = i; k < j; ++k)
                if (!words[k].chars.empty()) {
                    if (!firstWithChars) firstWithChars = &words[k];
                    lastWithChars = &words[k];
                }
            if (firstWithChars)
                run.bounds = toPageSpace(firstWithChars->chars.front(), flip)
                                 .unionWith(toPageSpace(lastWithChars->chars.back(), flip));
            runs.push_back(std::move(run));
        }
        i = j;
    }
    return runs;
}

std::vector<Rect> vectorGridCells(const Rect& mediaBox) {
    std::vector<Rect> cells;
    constexpr double cell = 200, minimum = 40;
    // A page beyond the format's own size limit (14400 pt) is not scanned.
    if (!(mediaBox.width > 0) || !(mediaBox.height > 0) || mediaBox.width > 14400 ||
        mediaBox.height > 14400)
        return cells;
    // A page of 612 by 792 gives 4 columns and 4 rows. The last column is only 12 wide and is
    // dropped below, the last row is 192 high and stays, which leaves 12 cells.
    const int columns = static_cast<int>(std::ceil(mediaBox.width / cell));
    const int rows = static_cast<int>(std::ceil(mediaBox.height / cell));
    const Rect bounds{0, 0, mediaBox.width, mediaBox.height};
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            const Rect square{c * cell, r * cell, cell, cell};
            const Rect area = square.intersection(bounds);
            if (area.isEmpty() || area.width < minimum || area.height < minimum) continue;
            cells.push_back(area);
        }
    return cells;
}

// A cell of the page grid becomes a picture when no text lies near it and its rendering is not
// blank. Neighbouring cells are not merged, so a large drawing yields several elements.
std::vector<ImageElement> PDFPageProcessor::detectVectorRegions(PDFPage& page,
                                                                std::int64_t pageIndex,
                                                                double dpi) {
    std::vector<ImageElement> regions;
    const Rect media = page.mediaBox();
    const std::vector<Rect> cells = vectorGridCells(media);
    // Written as a negated comparison so that a resolution that is not a number is refused as well
    // as zero or less.
    if (cells.empty() || !(dpi > 0)) return regions;
    const double flip = pageFlipHeight(page);

    // Text regions: glyph boxes merged with their neighbour in character order.
    std::vector<Rect> glyphs;
    for (const Word& w : readWords(page))
        for (const auto& c : w.chars) glyphs.push_back(toPageSpace(c, flip));
    std::vector<Rect> textRegions;
    if (!glyphs.empty()) {
        Rect current = glyphs.front();
        for (std::size_t k = 1; k < glyphs.size(); ++k) {
            // The region so far is widened by 10 on each side before the test, so letters and
            // words a short way apart grow into one region and a larger jump closes it.
            if (current.insetBy(-10).intersects(glyphs[k]))
                current = current.unionWith(glyphs[k]);
            else {
                textRegions.push_back(current);
                current = glyphs[k];
            }
        }
        textRegions.push_back(current);
    }

    // A cell bitmap stays within 4096 pixels a side whatever the resolution asked for.
    const double scale = std::min(dpi / 72.0, 4096.0 / 200.0);
    for (const Rect& cell : cells) {
        if (std::any_of(textRegions.begin(), textRegions.end(),
                        [&](const Rect& t) { return t.insetBy(-20).intersects(cell); }))
            continue;
        const auto selected = std::count_if(glyphs.begin(), glyphs.end(),
                                            [&](const Rect& g) { return g.intersects(cell); });
        if (selected >= 20) continue;

        const int pw = static_cast<int>(cell.width * scale);
        const int ph = static_cast<int>(cell.height * scale);
        // At a very low resolution a cell can shrink to nothing: at 1 dpi, 40 points come to less
        // than one pixel.
        if (pw <= 0 || ph <= 0) continue;
        const int px = static_cast<int>(cell.x * scale);
        // The renderer counts rows from the top, the cell from the bottom. On a page 792 high, a
        // cell reaching up to 200 starts at row (792 - 200) * 2 = 1184 at scale 2.
        const int py = static_cast<int>((flip - cell.maxY()) * scale);
        poppler::image rendered;
        {
            // Pages are processed on several threads, and this one lock makes their renderings
            // take turns. The block ends right after the rendering, so the copying of pixels below
            // does not hold up other pages.
            std::lock_guard<std::mutex> guard(renderLock());
            poppler::page_renderer renderer;
            renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
            renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
            // White paper makes undrawn parts white, which the test for a blank cell relies on.
            renderer.set_paper_color(0xffffffff);
            renderer.set_image_format(poppler::image::format_argb32);
            // The resolution is given in dots per inch, but the offset and the size are in pixels
            // of the scaled page.
            rendered = renderer.render_page(page.impl().page.get(), 72.0 * scale, 72.0 * scale,
                                            px, py, pw, ph);
        }
        if (!rendered.is_valid() || rendered.width() <= 0 || rendered.height() <= 0) continue;
        auto bitmap = std::make_shared<Bitmap>();
        bitmap->width = rendered.width();
        bitmap->height = rendered.height();
        bitmap->components = 3;
        bitmap->pixels.resize(static_cast<std::size_t>(bitmap->width) * bitmap->height * 3);
        bool allWhite = true;
        const char* data = rendered.const_data();
        for (int y = 0; y < bitmap->height; ++y) {
            // Rows are found through bytes_per_row, since a row in memory may be longer than its
            // visible pixels.
            const auto* row = reinterpret_cast<const std::uint8_t*>(
                data + static_cast<std::size_t>(y) * rendered.bytes_per_row());
            std::uint8_t* out = bitmap->pixels.data() + static_cast<std::size_t>(y) * bitmap->width * 3;
            for (int x = 0; x < bitmap->width; ++x) {
                std::uint32_t argb;
                // The pixel is read as one 32-bit number, so the shifts pick the right colours
                // whatever the machine's byte order. Alpha is dropped.
                std::memcpy(&argb, row + x * 4, 4);
                const auto r = static_cast<std::uint8_t>(argb >> 16);
                const auto g = static_cast<std::uint8_t>(argb >> 8);
                const auto b = static_cast<std::uint8_t>(argb);
                out[x * 3] = r;
                out[x * 3 + 1] = g;
                out[x * 3 + 2] = b;
                // Values from 250 up pass as white, so faint traces do not count; one channel at
                // 249 in a single pixel is enough to keep the cell.
                if (r < 250 || g < 250 || b < 250) allWhite = false;
            }
        }
        // A blank cell is not a picture.
        if (allWhite) continue;
        ImageElement element;
        element.image = std::move(bitmap);
        // The bounds are the whole cell, matching the bitmap, not just the part that is drawn on.
        element.bounds = cell;
        element.pageIndex = pageIndex;
        element.isVectorSource = true;
        regions.push_back(std::move(element));
    }
    return regions;
}

// Counts runs, not letters, so a one-word title weighs as much as a long paragraph. With 90 runs
// at 12, 8 at 18 and 2 at 9, the body size is 12, the threshold is 100 / 20 = 5, and only 18
// enters headingSizes.
FontSizeStatistics analyzeFontSizes(const std::vector<PDFElement>& elements) {
    FontSizeStatistics stats;
    int total = 0;
    for (const auto& e : elements)
        if (const auto* t = std::get_if<TextElement>(&e)) {
            ++stats.sizeCounts[t->fontSize];
            ++total;
        }
    std::vector<std::pair<double, int>> order(stats.sizeCounts.begin(), stats.sizeCounts.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Without any text the body size falls back to 12 and headingSizes stays empty.
    stats.bodySize = order.empty() ? 12 : order.front().first;
    if (order.size() >= 2) {
        // Whole-number division: below 20 runs the threshold is 0, and a size used once can pass.
        // At most the three most frequent sizes after the body size are considered.
        const int threshold = total / 20;
        for (std::size_t k = 1; k < order.size() && k <= 3; ++k)
            if (order[k].second > threshold) stats.headingSizes.insert(order[k].first);
    }
    return stats;
}

}  // namespace PDFScribe

#include "Screenplay/SPPaginator.h"

#include <cstdlib>

using sptext::String;
using sptext::View;

namespace {

constexpr std::int64_t kLineHeight = 12;  // Courier 12 pt
constexpr std::int64_t kPageMargins = 145;

bool isSentenceMark(char16_t c) {
    return c == u'.' || c == u'?' || c == u'!';
}

// The sentences of a speech as the pattern "(.+?[\.\?\!]+\s*)" finds them, each also taking
// the text skipped before it, plus the tail after the last one: together they are the whole
// text, so a split loses nothing.
struct Sentences {
    std::vector<View> parts;
    View tail;
};

Sentences splitSentences(View t) {
    Sentences out;
    const std::size_t n = t.size();
    std::size_t segmentStart = 0;
    std::size_t p = 0;
    while (p < n) {
        if (sptext::isLineBreak(t[p])) {
            ++p;
            continue;
        }
        std::size_t q = p + 1;
        while (q < n && !sptext::isLineBreak(t[q]) && !isSentenceMark(t[q])) ++q;
        // No mark before the end of the line: no match starts anywhere before it.
        if (q >= n || sptext::isLineBreak(t[q])) {
            p = q;
            continue;
        }
        std::size_t e = q;
        while (e < n && isSentenceMark(t[e])) ++e;
        while (e < n && sptext::isWhiteSpace(t[e])) ++e;
        out.parts.push_back(t.substr(segmentStart, e - segmentStart));
        segmentStart = e;
        p = e;
    }
    out.tail = t.substr(segmentStart);
    return out;
}

bool isOneOf(const SPElement& e, std::initializer_list<View> types) {
    for (View t : types)
        if (e.elementType == t) return true;
    return false;
}

}  // namespace

SPPaginator::SPPaginator(std::shared_ptr<SPScript> s, std::shared_ptr<SPLineMeasurer> measurer)
    : script(std::move(s)), m_measurer(std::move(measurer)) {
    if (!m_measurer) m_measurer = std::make_shared<SPCourierMeasurer>();
}

void SPPaginator::paginate() {
    paginateForSize(612, 792);
}

std::size_t SPPaginator::numberOfPages() {
    if (pages.empty()) paginate();
    return pages.size();
}

SPElementList SPPaginator::pageAtIndex(std::size_t index) {
    if (pages.empty()) paginate();
    return index < pages.size() ? pages[index] : SPElementList();
}

std::int64_t SPPaginator::leftMarginForElement(const SPElement& e) {
    using namespace sptype;
    if (isOneOf(e, {kSceneHeading, kAction, kGeneral, kTransition})) return 106;
    if (e.isType(kCharacter)) return 247;
    if (e.isType(kDialogue)) return 177;
    if (e.isType(kParenthetical)) return 205;
    return 0;
}

std::int64_t SPPaginator::spaceBeforeForElement(const SPElement& e) {
    using namespace sptype;
    if (e.isType(kSceneHeading)) return 2;
    if (isOneOf(e, {kAction, kGeneral, kCharacter, kTransition, kLyrics})) return 1;
    return 0;
}

std::int64_t SPPaginator::widthForElement(const SPElement& e) {
    using namespace sptype;
    if (isOneOf(e, {kAction, kGeneral, kSceneHeading, kTransition})) return 430;
    if (isOneOf(e, {kCharacter, kDialogue})) return 250;
    if (e.isType(kParenthetical)) return 212;
    if (e.isType(kLyrics)) return 456;
    return 0;
}

std::int64_t SPPaginator::heightForString(View text, SPLineMeasurer& measurer,
                                          std::int64_t maxWidth, std::int64_t lineHeight) {
    return measurer.lineCount(text, maxWidth) * lineHeight;
}

void SPPaginator::paginateForSize(double, double pageHeight) {
    using namespace sptype;
    pages.clear();
    if (!script) return;
    const std::int64_t L = kLineHeight;
    const std::int64_t H = std::int64_t(pageHeight - double(kPageMargins));
    SPLineMeasurer& measurer = *m_measurer;
    auto heightAt = [&](const SPElement& e, std::int64_t width) {
        return heightForString(e.elementText, measurer, width, L);
    };
    auto ownHeight = [&](const SPElement& e) { return heightAt(e, widthForElement(e)); };
    auto spacing = [&](const SPElement& e) { return spaceBeforeForElement(e) * L; };

    const SPElementList& elements = script->elements;
    SPElementList page;
    SPElementList block;
    std::int64_t U = 0;  // used height of the page
    std::int64_t B = 0;  // height of the pending block
    std::int64_t D = -1;  // height at the first cue of a dual pair

    auto commit = [&] {
        page.insert(page.end(), block.begin(), block.end());
        block.clear();
        B = 0;
    };
    // An empty page is never emitted: what does not fit on one stays on it.
    auto finishPage = [&] {
        if (!page.empty()) pages.push_back(std::move(page));
        page.clear();
    };
    auto place = [&](const SPElementRef& e) {
        page.push_back(e);
        U += ownHeight(*e);
    };

    for (std::size_t i = 0; i < elements.size(); ++i) {
        const SPElementRef& e = elements[i];
        if (isOneOf(*e, {kBoneyard, kSynopsis, kSectionHeading})) continue;
        if (e->isType(kPageBreak)) {
            if (!block.empty()) commit();
            page.push_back(e);
            finishPage();
            U = 0;
            B = 0;
            continue;
        }
        const std::int64_t width = widthForElement(*e);
        std::int64_t h = 0;
        if (!e->isType(kComment)) {
            h = heightAt(*e, width);
            if (h < 1) continue;
        }
        const std::int64_t blank = page.empty() ? 0 : spacing(*e);
        B += h + blank;

        const bool last = i + 1 == elements.size();
        if (e->isType(kSceneHeading) && !last) {
            const std::int64_t n = ownHeight(*elements[i + 1]);
            if (U + B + n >= H && n >= L) block.push_back(SPElement::elementOfType(kPageBreak, u""));
            block.push_back(e);
            continue;
        }
        if (e->isType(kCharacter) && !last) {
            block.push_back(e);
            std::size_t j = i + 1;
            while (j < elements.size() && isOneOf(*elements[j], {kDialogue, kParenthetical})) {
                B += heightAt(*elements[j], width);
                block.push_back(elements[j]);
                ++j;
            }
            i = j - 1;
            if (e->isDualDialogue && D < 0) {
                D = B;
            } else if (e->isDualDialogue) {
                B = std::llabs(D - B);
                D = -1;
            }
        } else {
            block.push_back(e);
        }

        const std::int64_t O = U + B - H;
        if (O <= 0) {
            U += B;
            commit();
            continue;
        }
        auto moveBlock = [&] {
            finishPage();
            U = B - blank;
            commit();
        };
        if (!block.front()->isType(kCharacter) || O < 4 * L) {
            moveBlock();
            continue;
        }

        // Split the speech: the first element where the heights from the cue on reach the
        // overflow.
        std::size_t j = 0;
        std::int64_t sum = 0;
        for (; j < block.size(); ++j) {
            sum += ownHeight(*block[j]) + spacing(*block[j]);
            if (sum >= O) break;
        }
        if (j == block.size()) j = block.size() - 1;
        if (j == 0) {
            moveBlock();
            continue;
        }
        const SPElementRef cue = block.front();
        const SPElementRef x = block[j];
        // Only the speech itself is ever split; anything else moves with its block.
        if (!x->isType(kDialogue) && !x->isType(kParenthetical)) {
            moveBlock();
            continue;
        }

        if (x->isType(kParenthetical)) {
            // A parenthetical right under the cue: nothing of the speech would stay behind.
            if (j == 1) {
                moveBlock();
                continue;
            }
            page.insert(page.end(), block.begin(), block.begin() + std::ptrdiff_t(j));
            page.push_back(SPElement::elementOfType(kCharacter, u"(MORE)"));
            finishPage();
            U = 0;
            place(SPElement::elementOfType(kCharacter, cue->elementText + u" (CONT'D)"));
            for (std::size_t k = j; k < block.size(); ++k) place(block[k]);
            block.clear();
            B = 0;
            continue;
        }

        // Too little room left for a split: the speech moves whole to the next page. It is
        // placed there at once, so that what follows is never taken into the speech.
        const std::int64_t R = H - (U + 2 * L);
        if (R < 5 * L) {
            moveBlock();
            continue;
        }
        const Sentences sentences = splitSentences(x->elementText);
        std::int64_t before = 0;
        for (std::size_t k = 0; k < j; ++k) before += ownHeight(*block[k]) + spacing(*block[k]);
        const std::int64_t xWidth = widthForElement(*x);
        String first;
        std::size_t taken = 0;
        if (before < R) {
            for (; taken < sentences.parts.size(); ++taken) {
                String trial = first;
                trial.append(sentences.parts[taken]);
                if (heightForString(trial, measurer, xWidth, L) >= R) break;
                first = std::move(trial);
            }
        }
        String second;
        for (std::size_t k = taken; k < sentences.parts.size(); ++k)
            second.append(sentences.parts[k]);
        second.append(sentences.tail);

        if (!first.empty()) {
            page.insert(page.end(), block.begin(), block.begin() + std::ptrdiff_t(j));
            page.push_back(SPElement::elementOfType(kDialogue, first));
            page.push_back(SPElement::elementOfType(kCharacter, u"(MORE)"));
            finishPage();
            U = 0;
            place(SPElement::elementOfType(kCharacter, cue->elementText));
        } else {
            // Nothing of the speech stays behind: its own cue heads what moves (there is no
            // cue to repeat, and the page then starts with an element of the script).
            finishPage();
            U = 0;
            place(cue);
            for (std::size_t k = 1; k < j; ++k) place(block[k]);
        }
        place(SPElement::elementOfType(kDialogue, second));
        for (std::size_t k = j + 1; k < block.size(); ++k) place(block[k]);
        block.clear();
        B = 0;
    }
    if (!block.empty()) commit();
    finishPage();
}

#include "app/processing/mmd/DefinitionLists.h"

#include <algorithm>

#include "app/processing/mmd/LineSyntax.h"
#include "app/processing/mmd/SourcePrepass.h"

namespace mmd::detail {
namespace {

using lines::isBlank;

// ": definition" after at most three spaces, with text after the colon.
using lines::isDefinitionLine;

bool isTermLine(std::string_view line) {
    return !isBlank(line) && !lines::startsOtherBlock(line) && !isDefinitionLine(line) &&
           !lines::isSetextUnderline(line);
}

// A line after which a new paragraph starts even without a blank line.
bool endsBlock(std::string_view line) {
    const std::string_view t = lines::trim(line);
    return t.empty() || (t[0] == '#' && lines::indentWidth(line) < 4);
}

}  // namespace

size_t DefinitionListSyntax::rewrite(size_t i) {
    const std::vector<std::string_view>& L = ctx_.lines;
    const std::string_view line = L[i];
    if (isBlank(line)) return 0;
    const bool blankBefore = i > 0 && isBlank(L[i - 1]);
    if (inList_ && ctx_.depth(i) != listDepth_) inList_ = false;  // out of its block quote
    const int quote = int(ctx_.quoteLength(i));

    if (inList_ && isDefinitionLine(line)) {
        // "1)" in place of ":", the text where it stood: an ordered list of its own kind,
        // which the bullet lists around it do not run into.
        std::string text(line);
        const size_t colon = text.find(':');
        if (text[colon + 1] == ' ' && colon + 2 < text.size() &&
            lines::isSpaceOrTab(text[colon + 2]))
            text.replace(colon, 2, "1)");
        else
            text.replace(colon, 1, "1)");
        ctx_.prepared.definitionItems[ctx_.out.nextLine()] = {false, blankBefore,
                                                              quote + int(colon) + 1};
        ctx_.line(text, i);
        return 1;
    }
    // After a blank line, only indented blocks continue a definition.
    if (inList_ && blankBefore && lines::indentWidth(line) < 4) inList_ = false;

    if (i < noTermsBefore_ || !(i == 0 || endsBlock(L[i - 1]) || !ctx_.sameQuote(i - 1, i)) ||
        !isTermLine(line))
        return 0;
    const size_t n = L.size();
    auto in = [&](size_t k) { return k < n && ctx_.sameQuote(k, i); };
    size_t j = i;
    while (in(j) && isTermLine(L[j])) ++j;
    const bool tight = in(j) && isDefinitionLine(L[j]);
    const bool loose = !tight && in(j + 1) && isBlank(L[j]) && isDefinitionLine(L[j + 1]);
    if (!tight && !loose) {
        noTermsBefore_ = std::max(noTermsBefore_, j);
        return 0;
    }
    std::string text;
    for (size_t t = i; t < j; ++t) {
        text = "1) ";
        text += lines::trim(L[t]);
        ctx_.prepared.definitionItems[ctx_.out.nextLine()] = {true, false, quote + 1};
        ctx_.line(text, t);
    }
    inList_ = true;
    listDepth_ = ctx_.depth(i);
    return j - i;
}

}  // namespace mmd::detail

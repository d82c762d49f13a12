// The paginator, on scripts the line parser reads. What it lays out is the script: every element
// that takes room is on exactly one page, a speech split across pages keeps every character in
// its two parts, nothing but a speech is ever split or turned into one, and the preview shows a
// page break for every page after the first.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "Screenplay/FastScreenplayParser.h"
#include "Screenplay/SPHTMLScript.h"
#include "Screenplay/SPLineMeasurer.h"
#include "Screenplay/SPPaginator.h"
#include "Screenplay/fuzz/FuzzText.h"
#include "fuzz/FuzzEntry.h"

namespace {

#define check(holds)                                                          \
    do {                                                                      \
        if (!(holds)) {                                                       \
            std::fprintf(stderr, "paginator: %s does not hold\n", #holds);   \
            std::abort();                                                     \
        }                                                                     \
    } while (0)

std::size_t occurrences(const sptext::String& text, std::u16string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != sptext::String::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

int fuzzPaginator(const uint8_t* data, size_t size) {
    using namespace sptype;
    auto script = std::make_shared<SPScript>();
    script->loadString(spfuzz::scriptText(data, size));
    SPPaginator paginator(script);
    paginator.paginate();

    std::set<const SPElement*> own;
    for (const SPElementRef& e : script->elements) own.insert(e.get());
    std::map<const SPElement*, int> placed;
    sptext::String madeSpeech;  // the made speech parts, in order
    for (const SPElementList& page : paginator.pages) {
        check(!page.empty());
        for (const SPElementRef& e : page) {
            if (own.count(e.get())) {
                ++placed[e.get()];
                continue;
            }
            check(e->isType(kPageBreak) || e->isType(kCharacter) || e->isType(kDialogue));
            if (e->isType(kDialogue)) madeSpeech += e->elementText;
        }
    }
    SPCourierMeasurer measurer;
    sptext::String splitSpeech;  // the speeches that are on no page, in order
    for (const SPElementRef& e : script->elements) {
        const int times = placed.count(e.get()) ? placed[e.get()] : 0;
        check(times <= 1);
        const bool skipped = e->isType(kBoneyard) || e->isType(kSynopsis) ||
                             e->isType(kSectionHeading) ||
                             (!e->isType(kComment) && !e->isType(kPageBreak) &&
                              SPPaginator::heightForString(e->elementText, measurer,
                                                           SPPaginator::widthForElement(*e), 12) < 1);
        if (skipped) {
            check(times == 0);
        } else if (times == 0) {
            check(e->isType(kDialogue));  // only a speech is split, and its parts stand in for it
            splitSpeech += e->elementText;
        }
    }
    check(madeSpeech == splitSpeech);

    // Level-one sections add breaks of their own; elsewhere the preview breaks once a page, and
    // once more for a forced break that ends the script (the page after it, empty, is not
    // counted).
    bool sections = false;
    for (const SPElementRef& e : script->elements) sections |= e->isType(kSectionHeading);
    if (!sections) {
        SPHTMLScript renderer(script);
        const std::size_t breaks = occurrences(renderer.bodyForScript(), u"<p class='page-break'>");
        const bool endsWithBreak = !paginator.pages.empty() &&
                                   paginator.pages.back().back()->isType(kPageBreak);
        check(breaks + (endsWithBreak ? 0 : 1) == std::max<std::size_t>(paginator.pages.size(), 1));
    }
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(paginator, fuzzPaginator)

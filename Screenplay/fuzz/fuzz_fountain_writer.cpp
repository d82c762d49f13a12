// The Fountain writer: what the line parser reads, written out, reads back as the same script:
// the same title page and the same elements (the writer leaves out elements without text and
// writes every page break alike, so those are compared away).
#include <cstdlib>

#include "Screenplay/FastScreenplayParser.h"
#include "Screenplay/SPScript.h"
#include "Screenplay/fuzz/FuzzText.h"
#include "fuzz/FuzzEntry.h"

namespace {

sptext::String describe(const SPElementList& elements) {
    sptext::String out;
    for (const SPElementRef& e : elements) {
        // A page break is written "====" whatever its text.
        if (e->isType(sptype::kPageBreak)) {
            out += u"Page Break\n";
            continue;
        }
        if (sptext::isBlank(e->elementText)) continue;
        out += e->description();
        if (e->isCentered) out += u" [centred]";
        if (e->isDualDialogue) out += u" [dual]";
        // A heading that took a continuation line became an action and kept its number,
        // which only a heading shows. A numbered heading is written "TEXT #N#", and the parser
        // keeps the space before the number in the text: compared without it.
        if (e->sceneNumber && e->isType(sptype::kSceneHeading)) {
            while (!out.empty() && sptext::isSpaceOrTab(out.back())) out.pop_back();
            out += u" [#" + *e->sceneNumber + u"]";
        }
        out += u"\n";
    }
    return out;
}

sptext::String describe(const SPTitlePage& page) {
    sptext::String out;
    for (const SPTitlePageEntry& entry : page) {
        out += entry.key + u":";
        for (const sptext::String& value : entry.values) out += u"[" + value + u"]";
        out += u"\n";
    }
    return out;
}

// Whether the script is one the writer's forms can say: every cue followed by its speech and
// every speech line under a cue (the writer sets each block apart with a blank line, so a cue
// without a speech reads as an action, and a speech line after anything else as its
// continuation), and lines broken by line feeds and returns alone (the parser breaks the body
// at the other line-break characters too, but not the title page). A note or synopsis that
// took the next line as its continuation is left out too: those lines keep the blank-line
// count of the line before them, so after the blank line the writer sets before every block
// they start a new one.
bool writable(const SPElementList& elements) {
    bool inSpeech = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const SPElement& e = *elements[i];
        // A boneyard is written as a line that ends in "*/", which the parser trims: one whose
        // first line has white space at an end (from a line that opened and closed one,
        // "/*/ ...") has none.
        if (e.isType(sptype::kBoneyard)) {
            const sptext::View line = sptext::View(e.elementText).substr(0, e.elementText.find(u'\n'));
            if (!line.empty() && (sptext::isWhiteSpace(line.front()) || sptext::isWhiteSpace(line.back())))
                return false;
        }
        // An unclosed "/*" in a text has no escape: the "*/" of a boneyard written after it
        // would close it, and the parser drops what lies between.
        if (e.elementText.find(u"/*") != sptext::String::npos) return false;
        // The same for centred text that took a continuation ("> ... <" is one line), and for a
        // parenthetical (a line under it is a speech of its own).
        if ((e.isType(sptype::kSynopsis) || e.isType(sptype::kComment) || e.isCentered ||
             e.isType(sptype::kParenthetical)) &&
            e.elementText.find(u'\n') != sptext::String::npos)
            return false;
        // The parser removes every "*/" from a boneyard's line.
        if (e.isType(sptype::kBoneyard) && e.elementText.find(u"*/") != sptext::String::npos)
            return false;
        // An action is written as its text, which the parser keeps any forcing mark in: one
        // whose first line reads as something else on its own (a heading that took a
        // continuation line and became an action, say) has no form that reads back.
        if (e.isType(sptype::kAction) && !e.isCentered) {
            const FastScreenplayParser alone(u"A.\n\n" + e.elementText + u"\n");
            if (alone.elements.size() != 2 || !alone.elements[1]->isType(sptype::kAction) ||
                alone.elements[1]->elementText != e.elementText)
                return false;
        }
        // A line ending in "TO:" right under another line is a transition; after the blank line
        // the writer sets before it, one that starts like a heading reads as one.
        if (e.isType(sptype::kTransition)) {
            static const sptext::Regex heading(uR"(^(INT|EXT|EST|(I|INT)\.?\/(E|EXT)\.?)[\.\-\s][^\n]+$)",
                                               sptext::Regex::CaseInsensitive);
            if (heading.test(sptext::View(e.elementText).substr(0, e.elementText.find(u'\n'))))
                return false;
        }
        // A speech line that starts with "(" reads as a parenthetical right under the speech;
        // one that was taken into the speech after a blank line has no written form.
        if (e.isType(sptype::kDialogue)) {
            for (std::size_t at = e.elementText.find(u'\n'); at != sptext::String::npos;
                 at = e.elementText.find(u'\n', at + 1)) {
                const sptext::View rest = sptext::trimWhiteSpaceAndLineBreaks(sptext::View(e.elementText).substr(at + 1));
                if (!rest.empty() && rest.front() == u'(') return false;
            }
        }
        const bool speech = e.isType(sptype::kDialogue) || e.isType(sptype::kParenthetical);
        if (speech && !inSpeech) return false;
        if (e.isType(sptype::kCharacter)) {
            if (i + 1 >= elements.size()) return false;
            const SPElement& next = *elements[i + 1];
            if (!next.isType(sptype::kDialogue) && !next.isType(sptype::kParenthetical)) return false;
            if (sptext::isBlank(next.elementText)) return false;
        }
        // A forced dual cue takes no caret: only the next cue's can flag it.
        if (e.isType(sptype::kCharacter) && e.isDualDialogue) {
            const sptext::View cue = sptext::trimSpacesAndTabs(e.elementText);
            if (!cue.empty() && cue.front() == u'@') {
                const SPElement* next = nullptr;
                for (std::size_t j = i + 1; j < elements.size() && !next; ++j)
                    if (elements[j]->isType(sptype::kCharacter)) next = elements[j].get();
                const sptext::View nextCue = next ? sptext::trimSpacesAndTabs(next->elementText) : u"";
                if (!next || !next->isDualDialogue || (!nextCue.empty() && nextCue.front() == u'@'))
                    return false;
            }
        }
        inSpeech = e.isType(sptype::kCharacter) || speech;
    }
    return true;
}

int fuzzFountainWriter(const uint8_t* data, size_t size) {
    const sptext::String text = spfuzz::scriptText(data, size);
    for (char16_t c : text)
        if (c != u'\n' && c != u'\r' && sptext::isLineBreak(c)) return 0;
    const FastScreenplayParser first(text);
    if (!writable(first.elements)) return 0;
    SPScript script;
    script.elements = first.elements;
    script.titlePage = first.titlePage;
    const sptext::String written = script.stringFromDocument();
    // The parser drops the white space that starts a text and reads a first block that has a
    // key line as the title page: a script without one whose first element starts so has no
    // written form.
    if (first.titlePage.empty()) {
        if (!written.empty() && sptext::isWhiteSpace(written.front())) return 0;
        if (!FastScreenplayParser(written).titlePage.empty()) return 0;
    }
    const FastScreenplayParser again(written);
    if (describe(again.titlePage) != describe(first.titlePage)) std::abort();
    if (describe(again.elements) != describe(first.elements)) std::abort();
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(fountain_writer, fuzzFountainWriter)

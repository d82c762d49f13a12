#include "Screenplay/ScreenplayWriter.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <optional>
#include <vector>

#include "Screenplay/FastScreenplayParser.h"
#include "Screenplay/SPScript.h"

using sptext::String;
using sptext::View;

namespace {

// The key with its first letter capital, where that reads back as the same key (the reader
// lowers the whole key: the capital of a letter such as "ϰ" lowers to another one).
String capitalisedKey(View key) {
    String out(key);
    if (out.empty()) return out;
    UChar32 c;
    std::size_t i = 0;
    U16_NEXT(out.data(), i, out.size(), c);
    const UChar32 upper = u_toupper(c);
    if (upper != c && U16_LENGTH(upper) == int(i)) {
        std::size_t j = 0;
        U16_APPEND_UNSAFE(out.data(), j, upper);
    }
    return sptext::lower(out) == sptext::lower(key) ? out : String(key);
}

// A title-page text whose "/*" marks read back as they stand: each is written "/" "/**/" "*",
// which the empty span leaves, so that no span takes it in with a later "*/" (the reader drops
// whole spans from the script before it reads it).
String keptOpenings(View text) {
    String out;
    for (std::size_t at = 0;;) {
        const std::size_t open = text.find(u"/*", at);
        out += text.substr(at, open == View::npos ? View::npos : open - at);
        if (open == View::npos) return out;
        out += u"//**/*";
        at = open + 2;
    }
}

// The line parser's heading: "INT", "EXT", "EST" or "I/E" and a separator, on a line after a
// blank one (the line as written, its scene number included).
bool readsAsSceneHeading(View line) {
    static const sptext::Regex pattern(uR"(^(INT|EXT|EST|(I|INT)\.?\/(E|EXT)\.?)[\.\-\s][^\n]+$)",
                                       sptext::Regex::CaseInsensitive);
    return line.find(u'\n') == View::npos && pattern.test(line);
}

// The line parser reads a line that ends in "TO:" as a transition, whatever comes before it,
// and the lines after it as its continuation; any other transition is forced with ">" (the
// fixed transitions such as "FADE OUT." included, which it would read as action).
bool readsAsTransition(View text) {
    const View first = text.substr(0, text.find(u'\n'));
    return first.size() >= 3 && first.substr(first.size() - 3) == u"TO:";
}

// A boneyard's lines as the line parser reads them (a "/* ... */" span is dropped from the
// script before its lines are read). A line that ends in "*/" is a boneyard of what else it
// holds, trimmed, and the lines right after it that no rule of their own claims are its
// continuation. A line that starts with "/*" and does not close leaves a boneyard open: the
// lines after it, blank ones included, are kept as they are up to a closing line, which adds
// itself, and its text starts with a line break.
//
// Whether an open boneyard keeps the line: the lyrics, forced action and cue and white-space
// rules come before the boneyard's.
bool keptInOpenBoneyard(View line) {
    const View t = sptext::trimSpacesAndTabs(line);
    if (!line.empty() && line.front() == u'~') return false;
    if (!t.empty() && (t.front() == u'!' || t.front() == u'@')) return false;
    if (line.size() >= 2 && sptext::isBlank(line)) return false;
    return line.substr(0, 2) != u"/*" && !FastScreenplayParser::endsWithBoneyardClose(line);
}

// The rules that need a blank line before them (headings, cues, notes) do not apply here.
bool readsAsBoneyardContinuation(View line) {
    if (line.empty() || !keptInOpenBoneyard(line)) return false;
    const View t = sptext::trimSpacesAndTabs(line);
    if (!t.empty() && (t.front() == u'=' || t.front() == u'#')) return false;
    if (line.size() >= 2 && line[0] == u'.' && line[1] != u'.') return false;
    return line.front() != u'>' && !readsAsTransition(line);
}

// A closing line gives back its text trimmed and without "*/" marks.
bool closesBoneyardAs(View line) {
    return line == sptext::trimSpacesAndTabs(line) && line.find(u"*/") == View::npos;
}

// A closing line that reads as `line`: one that would read as lyrics, a forced action or cue,
// or a boneyard opening starts with "*/" too.
String boneyardClose(View line) {
    const View trimmed = sptext::trimSpacesAndTabs(line);
    String out;
    if (!trimmed.empty() && (trimmed.front() == u'~' || trimmed.front() == u'!' ||
                             trimmed.front() == u'@' || trimmed.front() == u'/'))
        out += u"*/";
    out += line;
    out += u" */";
    return out;
}

// A boneyard as its first line closed and its further lines as its continuation; failing that,
// one that starts with a line break is opened, its opening "/*" written "/" "/**/" "*" (which
// the empty span leaves) so that no span takes in the lines up to the close. It closes at the
// last line that can, with the lines after it as its continuation.
String boneyardLines(View text) {
    std::vector<View> lines;
    for (std::size_t start = 0;;) {
        const std::size_t nl = text.find(u'\n', start);
        lines.push_back(text.substr(start, nl == View::npos ? View::npos : nl - start));
        if (nl == View::npos) break;
        start = nl + 1;
    }
    // The lines from `continued` on all read as a continuation.
    std::size_t continued = lines.size();
    while (continued > 1 && readsAsBoneyardContinuation(lines[continued - 1])) --continued;
    // Without a form that reads back, the closed one comes nearest.
    std::size_t close = 0;
    if (lines.front().empty() && continued > 1) {
        std::size_t kept = 1;
        while (kept < lines.size() && keptInOpenBoneyard(lines[kept])) ++kept;
        for (std::size_t i = std::min(kept, lines.size() - 1); i >= 1 && i + 1 >= continued; --i) {
            if (closesBoneyardAs(lines[i])) {
                close = i;
                break;
            }
        }
    }
    String out = close > 0 ? u"//**/*\n" : u"";
    for (std::size_t i = 1; i < close; ++i) {
        out += lines[i];
        out += u'\n';
    }
    out += boneyardClose(lines[close]);
    for (std::size_t i = close + 1; i < lines.size(); ++i) {
        out += u'\n';
        out += lines[i];
    }
    return out;
}

// A cue's line, with the caret of a dual cue: one that would read as a scene heading (a cue
// named "EXT", "INT. BOB") is set apart so that it reads back as the same cue. A caret right
// after the name leaves the heading no separator; a heading is read only from a line's first
// character, so a space in front works too, except at the start of the text (which the parser
// trims); there the cue is forced with "@".
String cueLine(View name, bool caret, bool atStart) {
    const String plain = String(name) + (caret ? u" ^" : u"");
    if (!readsAsSceneHeading(plain)) return plain;
    if (caret && !readsAsSceneHeading(String(name) + u"^")) return String(name) + u"^";
    return (atStart ? u"@" : u" ") + plain;
}

bool endsWithSpace(View w) {
    static const sptext::Regex pattern(uR"([ ]$)");
    return pattern.search(w, std::max<std::int32_t>(0, std::int32_t(w.size()) - 3)).has_value();
}

}  // namespace

String ScreenplayWriter::titlePageFromScript(const SPScript& script) {
    String out;
    for (const SPTitlePageEntry& entry : script.titlePage) {
        // "Key: value" holds one value that is not blank ("Key: " alone reads as a key).
        if (entry.values.size() == 1 && !sptext::isBlank(entry.values.front())) {
            const String key =
                entry.key == u"authors" ? String(u"Author") : capitalisedKey(entry.key);
            out += keptOpenings(key);
            out += u": ";
            out += keptOpenings(entry.values.front());
            out += u"\n";
        } else {
            out += keptOpenings(capitalisedKey(entry.key));
            out += u":\n";
            for (const String& value : entry.values) {
                out += u"\t";
                out += keptOpenings(value);
                out += u"\n";
            }
        }
    }
    return out;
}

namespace {

// atTextStart: whether the body starts the text, where the reader trims the white space a
// cue line may start with (after a title page it does not).
String writtenBody(const SPScript& script, bool atTextStart) {
    String out;
    // A caret flags its cue and the nearest cue before it as a dual pair. A dual cue whose cue
    // before is dual takes the caret; so does one that the next cue's caret cannot cover (when
    // that cue is not dual, or is forced with "@", which is read as it stands and takes no
    // caret) and that has no cue before it at all.
    const SPElementList& elements = script.elements;
    std::vector<std::size_t> cues;
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i]->isType(sptype::kCharacter) && !sptext::isBlank(elements[i]->elementText))
            cues.push_back(i);
    auto forced = [&](std::size_t i) {
        const View cue = sptext::trimSpacesAndTabs(elements[i]->elementText);
        return !cue.empty() && cue.front() == u'@';
    };
    std::vector<bool> caret(elements.size(), false);
    for (std::size_t k = 0; k < cues.size(); ++k) {
        const std::size_t i = cues[k];
        if (!elements[i]->isDualDialogue || forced(i)) continue;
        const bool previousDual = k > 0 && elements[cues[k - 1]]->isDualDialogue;
        const bool nextCovers = k + 1 < cues.size() && elements[cues[k + 1]]->isDualDialogue &&
                                !forced(cues[k + 1]);
        caret[i] = previousDual || (k == 0 && !nextCovers);
    }
    for (std::size_t index = 0; index < elements.size(); ++index) {
        const SPElement& e = *elements[index];
        const View type = e.elementType;
        const View text = e.elementText;
        if (type != sptype::kPageBreak && sptext::isBlank(text)) continue;

        String w;
        if (type == sptype::kComment) {
            w = u"\n[[" + String(text) + u"]]";
        } else if (type == sptype::kBoneyard) {
            w = boneyardLines(text);
        } else if (type == sptype::kSynopsis) {
            // A space keeps "=" marks of the text from making a page break ("====").
            w = (!text.empty() && text.front() == u'=' ? u"= " : u"=") + String(text);
        } else if (type == sptype::kSceneHeading) {
            String number;
            // The parser keeps the white space before the number in the text.
            if (e.sceneNumber && !script.suppressSceneNumbers)
                number = (!text.empty() && sptext::isSpaceOrTab(text.back()) ? u"#" : u" #") +
                         *e.sceneNumber + u"#";
            if (readsAsSceneHeading(String(text) + number))
                w = String(text);
            else  // forced; a space keeps a text that starts with "." from reading as "..."
                w = (!text.empty() && text.front() == u'.' ? u". " : u".") + String(text);
            w += number;
        } else if (type == sptype::kPageBreak) {
            w = u"====";
        } else if (type == sptype::kSectionHeading) {
            w = String(std::size_t(std::min<std::uint64_t>(e.sectionDepth, 1u << 20)), u'#');
            if (!text.empty() && text.front() == u'#') w += u' ';  // else its marks add to the depth
            w += text;
        } else if (type == sptype::kTransition) {
            // A space after ">" would make a text that starts with ":" a title-page key.
            if (readsAsTransition(text)) {
                w = String(text);
            } else {
                // A first line that ends in "<" would read as centred text: a space ends it.
                const std::size_t nl = text.find(u'\n');
                const View first = text.substr(0, nl);
                w = (text.front() == u':' ? u">" : u"> ") + String(first) +
                    (!first.empty() && first.back() == u'<' ? u" " : u"");
                if (nl != View::npos) w += text.substr(nl);
            }
        } else {
            w = String(text);
        }
        if (e.isCentered) w = u"> " + w + (endsWithSpace(w) ? u"<" : u" <");
        if (type == sptype::kCharacter && !e.isCentered)
            w = cueLine(w, caret[index], atTextStart && sptext::isBlank(out));
        else if (caret[index])
            w += u" ^";
        if (type == sptype::kDialogue || type == sptype::kParenthetical ||
            type == sptype::kComment) {
            out += w;
            out += u"\n";
        } else {
            out += u"\n";
            out += w;
            out += u"\n";
        }
    }
    return out;
}

}  // namespace

String ScreenplayWriter::bodyFromScript(const SPScript& script) {
    return writtenBody(script, true);
}

String ScreenplayWriter::documentFromScript(const SPScript& script) {
    String out;
    const String title = titlePageFromScript(script);
    if (!title.empty()) out += title + u"\n";
    out += writtenBody(script, title.empty());
    return String(sptext::trimLineBreaks(out));
}

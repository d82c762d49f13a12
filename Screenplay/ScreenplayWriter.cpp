#include "Screenplay/ScreenplayWriter.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <optional>
#include <vector>

#include "Screenplay/SPScript.h"

using sptext::String;
using sptext::View;

namespace {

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
    return out;
}

bool readsAsSceneHeading(View text) {
    static const sptext::Regex pattern(
        uR"((?<=\n)(([iI][nN][tT]|[eE][xX][tT]|[^\w][eE][sS][tT]|\.|[iI]\.?\/[eE]\.?)([^\n]+))\n)");
    String wrapped = u"\n";
    wrapped.append(text);
    wrapped.push_back(u'\n');
    return pattern.test(wrapped);
}

bool isEmphasisMark(char16_t c) {
    return c == u'*' || c == u'_';
}

// Whether the text, wrapped in line feeds, matches
// "\n([\*_]*([^<>\na-z]*TO:|FADE TO BLACK\.|FADE OUT\.|CUT TO BLACK\.)[\*_]*)\n": some line of
// it, with its emphasis marks at both ends set aside, is one of the fixed transitions or ends
// in "TO:" without a lower-case letter or angle bracket. Checked line by line, because the
// pattern backtracks quadratically over long runs of marks.
bool readsAsTransition(View text) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t nl = text.find(u'\n', pos);
        View line = text.substr(pos, nl == View::npos ? View::npos : nl - pos);
        while (!line.empty() && isEmphasisMark(line.back())) line.remove_suffix(1);
        if (line.size() >= 3 && line.substr(line.size() - 3) == u"TO:") {
            bool plain = true;
            for (char16_t c : line)
                if (c == u'<' || c == u'>' || (c >= u'a' && c <= u'z')) plain = false;
            if (plain) return true;
        }
        while (!line.empty() && isEmphasisMark(line.front())) line.remove_prefix(1);
        if (line == u"FADE TO BLACK." || line == u"FADE OUT." || line == u"CUT TO BLACK.")
            return true;
        if (nl == View::npos) return false;
        pos = nl + 1;
    }
}

// The line parser reads any line that ends in "TO:" as a transition, whatever comes before.
bool endsInTo(View text) {
    return text.size() >= 3 && text.substr(text.size() - 3) == u"TO:";
}

// A boneyard in the one form the line parser gives back as one: a line that ends in "*/"
// (a "/* ... */" span is dropped from the script before its lines are read). A line that would
// read as lyrics, a forced action or cue, or a boneyard opening starts with "*/" too.
String boneyardLines(View text) {
    String out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t nl = text.find(u'\n', pos);
        const View line = text.substr(pos, nl == View::npos ? View::npos : nl - pos);
        if (!out.empty()) out += u"\n";
        const View trimmed = sptext::trimSpacesAndTabs(line);
        if (!trimmed.empty() && (trimmed.front() == u'~' || trimmed.front() == u'!' ||
                                 trimmed.front() == u'@' || trimmed.front() == u'/'))
            out += u"*/";
        out += line;
        out += u" */";
        if (nl == View::npos) return out;
        pos = nl + 1;
    }
}

bool endsWithSpace(View w) {
    static const sptext::Regex pattern(uR"([ ]$)");
    return pattern.search(w, std::max<std::int32_t>(0, std::int32_t(w.size()) - 3)).has_value();
}

}  // namespace

String ScreenplayWriter::titlePageFromScript(const SPScript& script) {
    String out;
    for (const SPTitlePageEntry& entry : script.titlePage) {
        if (entry.values.size() == 1) {
            out += entry.key == u"authors" ? String(u"Author") : capitalisedKey(entry.key);
            out += u": ";
            out += entry.values.front();
            out += u"\n";
        } else {
            out += capitalisedKey(entry.key);
            out += u":\n";
            for (const String& value : entry.values) {
                out += u"\t";
                out += value;
                out += u"\n";
            }
        }
    }
    return out;
}

String ScreenplayWriter::bodyFromScript(const SPScript& script) {
    String out;
    // A caret flags its cue and the nearest cue before it as a dual pair: the first cue of a
    // pair is written plain, every later dual cue whose cue before is dual takes the caret, and
    // so does a dual cue that has no cue before it at all.
    const SPElementList& elements = script.elements;
    std::vector<bool> caret(elements.size(), false);
    {
        std::optional<std::size_t> previousCue;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const SPElement& e = *elements[i];
            if (!e.isType(sptype::kCharacter) || sptext::isBlank(e.elementText)) continue;
            if (e.isDualDialogue) {
                std::optional<std::size_t> nextCue;
                for (std::size_t j = i + 1; j < elements.size() && !nextCue; ++j)
                    if (elements[j]->isType(sptype::kCharacter) && !sptext::isBlank(elements[j]->elementText))
                        nextCue = j;
                const bool previousDual = previousCue && elements[*previousCue]->isDualDialogue;
                const bool nextDual = nextCue && elements[*nextCue]->isDualDialogue;
                // A forced cue ("@") is read as it stands: a caret there would be text.
                const View cue = sptext::trimSpacesAndTabs(e.elementText);
                const bool forced = !cue.empty() && cue.front() == u'@';
                caret[i] = !forced && (previousDual || (!previousCue && !nextDual));
            }
            previousCue = i;
        }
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
            w = u"=" + String(text);
        } else if (type == sptype::kSceneHeading) {
            w = readsAsSceneHeading(text) ? String(text) : u"." + String(text);
            if (e.sceneNumber && !script.suppressSceneNumbers)
                w += u" #" + *e.sceneNumber + u"#";
        } else if (type == sptype::kPageBreak) {
            w = u"====";
        } else if (type == sptype::kSectionHeading) {
            w = String(std::size_t(std::min<std::uint64_t>(e.sectionDepth, 1u << 20)), u'#');
            w += text;
        } else if (type == sptype::kTransition) {
            // A space after ">" would make a text that starts with ":" a title-page key.
            if (readsAsTransition(text) || endsInTo(text))
                w = String(text);
            else
                w = (text.front() == u':' ? u">" : u"> ") + String(text);
        } else {
            w = String(text);
        }
        if (e.isCentered) w = u"> " + w + (endsWithSpace(w) ? u"<" : u" <");
        if (caret[index]) w += u" ^";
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

String ScreenplayWriter::documentFromScript(const SPScript& script) {
    String out;
    const String title = titlePageFromScript(script);
    if (!title.empty()) out += title + u"\n";
    out += bodyFromScript(script);
    return String(sptext::trimLineBreaks(out));
}

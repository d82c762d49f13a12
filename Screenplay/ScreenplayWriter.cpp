#include "Screenplay/ScreenplayWriter.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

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
    bool pendingDual = false;
    for (const SPElementRef& ref : script.elements) {
        const SPElement& e = *ref;
        const View type = e.elementType;
        const View text = e.elementText;
        if (type != sptype::kPageBreak && sptext::isBlank(text)) continue;

        String w;
        if (type == sptype::kComment) {
            w = u"\n[[" + String(text) + u"]]";
        } else if (type == sptype::kBoneyard) {
            w = u"/*" + String(text) + u"*/";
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
            w = readsAsTransition(text) ? String(text) : u"> " + String(text);
        } else {
            w = String(text);
        }
        if (e.isCentered) w = u"> " + w + (endsWithSpace(w) ? u"<" : u" <");
        if (type == sptype::kCharacter && e.isDualDialogue) {
            if (pendingDual) {
                w += u" ^";
                pendingDual = false;
            } else {
                pendingDual = true;
            }
        }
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

#include "Screenplay/SPHTMLScript.h"

#include <map>

#include "Screenplay/SPPaginator.h"

using sptext::String;
using sptext::View;

namespace {

String number(std::uint64_t n) {
    return sptext::u(std::to_string(n));
}

// Every note ("[[", then the nearest "]]" on the same line) handed to `note`, the text around
// it to `plain`. A "[[" without a closing mark on its line is plain text, and so is every
// later start before that line ends: one pass over the text.
template <class Plain, class Note>
void scanNotes(View text, Plain plain, Note note) {
    std::size_t pos = 0;  // start of the plain text not yet handed on
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t open = text.find(u"[[", from);
        if (open == View::npos) break;
        std::size_t k = open + 2;
        while (k + 1 < text.size() && !sptext::isLineBreak(text[k]) &&
               !(text[k] == u']' && text[k + 1] == u']'))
            ++k;
        if (k + 1 < text.size() && text[k] == u']' && text[k + 1] == u']') {
            plain(text.substr(pos, open - pos));
            note(text.substr(open + 2, k - open - 2));
            pos = from = k + 2;
        } else {
            from = k + 1;
        }
    }
    plain(text.substr(pos));
}

const sptext::Regex& emphasisPattern(std::size_t i) {
    static const sptext::Regex patterns[] = {
        sptext::Regex(uR"((_\*{3}|\*{3}_)([^<>]+?)(_\*{3}|\*{3}_))"),
        sptext::Regex(uR"((\*{3})([^<>]+?)(\*{3}))"),
        sptext::Regex(uR"((_\*{2}|\*{2}_)([^<>]+?)(_\*{2}|\*{2}_))"),
        sptext::Regex(uR"((_\*{1}|\*{1}_)([^<>]+?)(_\*{1}|\*{1}_))"),
        sptext::Regex(uR"((\*{2})([^<>]+?)(\*{2}))"),
        sptext::Regex(uR"((?<!\\)(\*{1})([^<>]+?)(\*{1}))"),
        sptext::Regex(uR"((_)([^<>_]+?)(_))"),
    };
    return patterns[i];
}

constexpr const char16_t* kEmphasisTemplates[] = {
    u"<strong><em><u>$2</u></em></strong>",
    u"<strong><em>$2</em></strong>",
    u"<strong><u>$2</u></strong>",
    u"<em><u>$2</u></em>",
    u"<strong>$2</strong>",
    u"<em>$2</em>",
    u"<u>$2</u>",
};

void appendPiece(String& out, View className, View html) {
    out += u"<p class='";
    out += className;
    out += u"'>";
    out += html;
    out += u"</p>";
}

// The lines of a title-page value, each with "<br>" after it.
String titleLines(const std::vector<String>& values, bool emphasis) {
    String out;
    for (const String& v : values) {
        const String escaped = SPHTMLScript::htmlEscapedString(v);
        out += emphasis ? SPHTMLScript::processMarkdown(escaped) : escaped;
        out += u"<br>";
    }
    return out;
}

}  // namespace

SPHTMLScript::SPHTMLScript(std::shared_ptr<SPScript> s) : script(std::move(s)) {}

String SPHTMLScript::htmlEscapedString(View text) {
    String out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

String SPHTMLScript::htmlAttributeEscapedString(View text) {
    return sptext::replaceAll(htmlEscapedString(text), u"\"", u"&quot;");
}

String SPHTMLScript::htmlClassForType(View type) {
    // Type names are ASCII; other text takes the full lower-casing.
    String out(type);
    for (char16_t& c : out) {
        if (c >= 0x80) return sptext::replaceAll(sptext::lower(type), u" ", u"-");
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        if (c == u' ') c = u'-';
    }
    return out;
}

String SPHTMLScript::processMarkdown(View text) {
    String out(text);
    // Every rewrite but the last needs a star, the mixed ones and the last an underscore.
    const bool star = text.find(u'*') != View::npos;
    const bool underscore = text.find(u'_') != View::npos;
    for (std::size_t i = 0; i < 7; ++i) {
        const bool needsStar = i < 6;
        const bool needsUnderscore = i == 0 || i == 2 || i == 3 || i == 6;
        if ((needsStar && !star) || (needsUnderscore && !underscore)) continue;
        if (std::optional<String> next = emphasisPattern(i).replaceAll(out, kEmphasisTemplates[i]))
            out = std::move(*next);
    }
    return out;
}

String SPHTMLScript::fountainNoteSidebarMarkerForText(View text) {
    return u"<span class=\"vtfountain-note criticcomment\" data-comment=\"" +
           htmlAttributeEscapedString(text) +
           u"\" data-type=\"fountain-note\" aria-hidden=\"true\">&#8203;</span>";
}

String SPHTMLScript::stringByReplacingFountainNotesWithSidebarMarkers(View text) {
    String out;
    out.reserve(text.size());
    scanNotes(
        text, [&](View plain) { out += htmlEscapedString(plain); },
        [&](View note) { out += fountainNoteSidebarMarkerForText(note); });
    return out;
}

String SPHTMLScript::fountainSectionAnchorIdForText(View text, std::uint64_t index) {
    const String lowered = sptext::lower(text);
    String slug;
    for (char16_t c : sptext::trimWhiteSpaceAndLineBreaks(lowered)) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            slug.push_back(c);
        } else if (c == u' ' || c == u'-' || c == u'_') {
            if (!slug.empty() && slug.back() != u'-') slug.push_back(u'-');
        }
    }
    while (!slug.empty() && slug.back() == u'-') slug.pop_back();
    if (slug.empty()) slug = u"section";
    return u"fountain-section-" + number(index) + u"-" + slug;
}

void SPHTMLScript::appendFountainPageBreak(String& body, std::int64_t& pageNumber) {
    body += u"<p class='page-break'><span class='page-number'>" +
            sptext::u(std::to_string(pageNumber + 2)) + u".</span></p>\n";
    ++pageNumber;
    body += u"</section>\n<section>\n";
}

void SPHTMLScript::appendScreenplayElement(const SPElement& e, String& body) const {
    using namespace sptype;
    View text = e.elementText;
    String dual;
    if (e.isType(kCharacter) && e.isDualDialogue) {
        dual = sptext::replaceAll(text, u"^", u"");
        text = dual;
    }
    const bool numbered = e.isType(kSceneHeading) && e.sceneNumber;
    auto dropLeading = [&](char16_t mark) {
        if (!text.empty() && text.front() == mark) text.remove_prefix(1);
    };
    if (e.isType(kCharacter)) dropLeading(u'@');
    if (e.isType(kSceneHeading) && !numbered) dropLeading(u'.');
    if (e.isType(kLyrics)) dropLeading(u'~');
    if (e.isType(kAction)) dropLeading(u'!');

    String html = stringByReplacingFountainNotesWithSidebarMarkers(text);
    if (numbered) {
        const String n = stringByReplacingFountainNotesWithSidebarMarkers(*e.sceneNumber);
        html = u"<span class='scene-number-left'>" + n + u"</span>" + html +
               u"<span class='scene-number-right'>" + n + u"</span>";
    }
    html = processMarkdown(html);
    if (html.empty()) return;
    body += u"<p class='" + htmlClassForType(e.elementType) + (e.isCentered ? u" center" : u"") +
            u"'>" + html + u"</p>\n";
}

namespace {

// Walks the script's Letter pagination page by page. `visit(page, own, pending)` gets each
// page's elements, whether an element is the script's own (identity tells it from the
// repeated cue and the rest of a split speech, which the paginator made), and the page breaks
// not yet written, which it takes (sets to 0) or leaves. Pages that a forced break ends need
// none: the "Page Break" element writes its own. Returns the breaks left at the end.
template <typename Visit>
int walkLetterPages(const std::shared_ptr<SPScript>& script, Visit visit) {
    SPPaginator paginator(script);
    paginator.paginateForSize(612, 792);
    std::unordered_set<const SPElement*> own;
    for (const SPElementRef& e : script->elements) own.insert(e.get());
    const auto isOwn = [&own](const SPElementRef& e) { return own.count(e.get()) != 0; };
    int pending = 0;
    for (std::size_t p = 0; p < paginator.pages.size(); ++p) {
        const SPElementRef& last = p > 0 ? paginator.pages[p - 1].back() : nullptr;
        if (last && !(last->isType(sptype::kPageBreak) && isOwn(last))) ++pending;
        visit(paginator.pages[p], isOwn, pending);
    }
    return pending;
}

}  // namespace

SPHTMLScript::PageBreaks SPHTMLScript::paginatorPageBreaks() const {
    PageBreaks breaks;
    if (!script) return breaks;
    breaks.atEnd = walkLetterPages(script, [&](const auto& page, const auto& isOwn, int& pending) {
        if (pending == 0) return;
        for (const SPElementRef& e : page) {
            if (!isOwn(e)) continue;
            breaks.before[e.get()] += pending;
            pending = 0;
            break;
        }
    });
    return breaks;
}

SPHTMLScript::PaginatedFlow SPHTMLScript::paginatedFlow() const {
    PaginatedFlow flow;
    if (!script) return flow;
    flow.atEnd = walkLetterPages(script, [&](const auto& page, const auto& isOwn, int& pending) {
        for (const SPElementRef& e : page) {
            const bool mine = isOwn(e);
            // The paginator's own break markers only keep a heading with what follows; the
            // page ends they lead to are written from the pages themselves.
            if (!mine && e->isType(sptype::kPageBreak)) continue;
            flow.items.push_back({e, pending, mine});
            if (mine) flow.position[e.get()] = flow.items.size() - 1;
            pending = 0;
        }
    });
    return flow;
}

std::unordered_set<const SPElement*> SPHTMLScript::elementsStartingPaginatorPages() const {
    std::unordered_set<const SPElement*> starts;
    for (const auto& [element, count] : paginatorPageBreaks().before) starts.insert(element);
    return starts;
}

String SPHTMLScript::bodyForScript() {
    using namespace sptype;
    String body;
    if (!script) return body;
    // The pages as the paginator laid them out: the script's elements, and what it made of a
    // speech too long for its page (the part that stays, "(MORE)", the cue again, the rest).
    const PaginatedFlow flow = paginatedFlow();
    std::size_t next = 0;  // the first item of the flow not yet written

    std::map<String, const std::vector<String>*> title;
    for (const SPTitlePageEntry& entry : script->titlePage) title[entry.key] = &entry.values;
    if (!title.empty()) {
        auto has = [&](const char16_t* key) { return title.count(key) != 0; };
        body += u"<div id='script-title'>";
        appendPiece(body, u"title", has(u"title") ? titleLines(*title[u"title"], true) : u"Untitled");
        if (has(u"credit") || has(u"authors")) {
            appendPiece(body, u"credit", has(u"credit") ? titleLines(*title[u"credit"], false) : u"by");
            appendPiece(body, u"authors",
                        has(u"authors") ? titleLines(*title[u"authors"], true) : u"Anonymous");
        }
        if (has(u"source")) appendPiece(body, u"source", titleLines(*title[u"source"], true));
        if (has(u"draft date") || has(u"contact")) {
            body += u"<aside class=\"contactinfo\">";
            if (has(u"draft date"))
                appendPiece(body, u"draft date", titleLines(*title[u"draft date"], true));
            if (has(u"contact")) appendPiece(body, u"contact", titleLines(*title[u"contact"], true));
            body += u"</aside>";
        }
        body += u"</div>";
    }

    std::uint64_t sections = 0;
    std::int64_t pageNumber = 0;
    int dual = 0;  // 0 no columns, 1 left column open, 2 right column open
    const SPElement* previous = nullptr;
    const String closeColumns = u"</div>\n</div>\n";
    auto breakPage = [&](int count) {
        // A chapter's section heading has just broken the page.
        const bool followsBreak =
            previous && previous->isType(kSectionHeading) && previous->sectionDepth == 1;
        for (int k = followsBreak ? 1 : 0; k < count; ++k) appendFountainPageBreak(body, pageNumber);
    };
    auto write = [&](const SPElement& x, bool made) {
        if (x.isType(kPageBreak)) {
            appendFountainPageBreak(body, pageNumber);
            previous = &x;
            return;
        }
        const bool cue = x.isType(kCharacter);
        if (dual == 2 && cue) {
            body += closeColumns;
            dual = 0;
        }
        if (cue && x.isDualDialogue) {
            if (dual == 0) {
                body += u"<div class='dual-dialogue'>\n<div class='dual-dialogue-left'>\n";
                dual = 1;
            } else if (dual == 1) {
                body += u"</div>\n<div class='dual-dialogue-right'>\n";
                dual = 2;
            }
        }
        if (dual == 2 && !cue && !x.isType(kDialogue) && !x.isType(kParenthetical)) {
            body += closeColumns;
            dual = 0;
        }
        if (x.isType(kComment)) {
            body += fountainNoteSidebarMarkerForText(x.elementText) + u"\n";
            return;
        }
        if (made && cue && x.elementText != u"(MORE)" && !x.elementText.ends_with(u"(CONT'D)")) {
            // The cue repeated over the rest of a speech says that the speech goes on.
            SPElement continued = x;
            continued.elementText += u" (CONT'D)";
            appendScreenplayElement(continued, body);
        } else {
            appendScreenplayElement(x, body);
        }
        previous = &x;
    };
    for (const SPElementRef& ref : script->elements) {
        const SPElement& e = *ref;
        if (e.isType(kBoneyard)) continue;
        if (e.isType(kSectionHeading)) {
            ++sections;
            const std::uint64_t level = std::clamp<std::uint64_t>(e.sectionDepth, 1, 6);
            if (level == 1 && sections > 1) appendFountainPageBreak(body, pageNumber);
            const String tag = u"h" + number(level);
            body += u"<" + tag + u" id=\"" + fountainSectionAnchorIdForText(e.elementText, sections) +
                    u"\" class=\"fountain-section\" tabindex=\"-1\">" +
                    processMarkdown(htmlEscapedString(e.elementText)) + u"</" + tag + u">\n";
            previous = &e;
            continue;
        }
        if (e.isType(kSynopsis)) {
            body += u"<span class=\"vtfountain-synopsis criticcomment\" data-comment=\"" +
                    htmlAttributeEscapedString(e.elementText) +
                    u"\" data-type=\"synopsis\" aria-hidden=\"true\">&#8203;</span>\n";
            continue;
        }
        const auto placed = flow.position.find(&e);
        // A speech the paginator split is written as the parts it made of it.
        if (placed == flow.position.end() && e.isType(kDialogue)) continue;
        if (placed != flow.position.end()) {
            // What the paginator made before this element comes first, each on its page.
            for (; next < placed->second; ++next) {
                breakPage(flow.items[next].breaksBefore);
                if (!flow.items[next].own) write(*flow.items[next].element, true);
            }
            breakPage(flow.items[next].breaksBefore);
            ++next;
        }
        write(e, false);
    }
    for (; next < flow.items.size(); ++next) {
        breakPage(flow.items[next].breaksBefore);
        write(*flow.items[next].element, !flow.items[next].own);
    }
    // A left column still open (a dual cue without a partner) is closed too, so the fragment
    // never leaves open elements in the page around it.
    if (dual != 0) body += closeColumns;
    for (int k = 0; k < flow.atEnd; ++k) appendFountainPageBreak(body, pageNumber);
    return body;
}

String SPHTMLScript::html() {
    if (!bodyText) bodyText = bodyForScript();
    return u"<article>\n<section>\n" + *bodyText + u"</section>\n</article>\n";
}

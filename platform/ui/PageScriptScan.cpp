/*
 * Answers two questions about an HTML page and rewrites it in one case: whether it names scripts
 * the application does not recognise, whether it holds a span marked as included text, and how to
 * keep its templates from carrying a "shadowroot" attribute. Each entry point first searches the
 * plain text and parses only when a telling word is present. When a parse fails, the two questions
 * are answered with yes, and the rewrite falls back to altering the word throughout the text.
 * Pages inside srcdoc attributes are handled by recursion with a depth limit.
 */
#include "platform/ui/PageScriptScan.h"

#include <memory>
#include <string>

#include <gumbo.h>

#include <algorithm>
#include <vector>

#include "gleaner/html/Node.h"
#include "gumbo_support/NestingLimit.h"
#include "gumbo_support/TrackedParse.h"

namespace platform {

namespace {

namespace html = gleaner::html;

// A srcdoc inside a srcdoc inside ... deeper than this counts as naming a script.
constexpr int kMaxFrameDepth = 4;

// Strips the five HTML whitespace characters and lowers ASCII letters only, so the result does not
// depend on the locale and other bytes stay as they are.
std::string trimmedLower(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\n' ||
                           text[begin] == '\r' || text[begin] == '\f'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' ||
                           text[end - 1] == '\r' || text[end - 1] == '\f'))
        --end;
    std::string out = text.substr(begin, end - begin);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// True as soon as one script source is not accepted by the callback. A page that cannot be parsed
// also gives true.
bool namesOwnScripts(std::string_view page, const std::function<bool(const QString&)>& isApplications,
                     int depth) {
    const std::unique_ptr<html::Document> doc = html::Document::parse(page);
    if (!doc) return true;
    for (const html::Element* element : doc->allElements()) {
        const std::string& tag = element->tagName();
        if (tag == "script") {
            // Scripts of this type are passed over whatever their source; case and surrounding
            // whitespace in the type do not matter.
            if (trimmedLower(element->attrOr("type")) == "text/x-vantry-world") continue;
            const std::string* source = element->attr("src");
            // An SVG script may name its source with href or the older xlink:href; src is looked
            // at first.
            if (!source && element->ns() == html::Namespace::SVG) {
                source = element->attr("href");
                if (!source) source = element->attr("xlink:href");
            }
            if (!source) continue;  // inline: never run on these pages
            if (!isApplications(QString::fromStdString(*source).trimmed())) return true;
        } else if (tag == "iframe" || tag == "frame") {
            const std::string* srcdoc = element->attr("srcdoc");
            if (!srcdoc) continue;
            // The outer page has depth 0 and frames down to depth 4 are parsed. A srcdoc found at
            // depth 4 gives true without being read.
            if (depth >= kMaxFrameDepth || namesOwnScripts(*srcdoc, isApplications, depth + 1)) return true;
        }
    }
    return false;
}

// Compares ASCII letters without regard to case, anywhere in the text, so plain prose with the
// word counts too.
bool mentionsShadowRoot(std::string_view page) {
    static const std::string name = "shadowroot";
    return std::search(page.begin(), page.end(), name.begin(), name.end(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           }) != page.end();
}

// Every "shadowroot", in any case, with a zero-width non-joiner after its "shadow".
std::string shadowRootsBroken(std::string_view page) {
    std::string out;
    out.reserve(page.size() + 16);
    for (size_t i = 0; i < page.size(); ++i) {
        out += page[i];
        // At i the last letter of "shadow" has just been copied: the ten characters starting at i
        // - 5 are the candidate word, and i + 4 is its final letter. The bounds keep both ends
        // inside the page.
        if (i + 4 < page.size() && i >= 5 && mentionsShadowRoot(page.substr(i - 5, 10))) out += "\xE2\x80\x8C";
    }
    return out;
}

std::string htmlAttributeEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (const char c : text) {
        // Inside double quotes only these two characters need escaping. The ampersand must be
        // included because the text was decoded by the parser and would otherwise be decoded
        // differently the next time.
        if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Edits the source text at offsets reported by the parser instead of writing the tree out again,
// so everything outside the edits stays byte for byte.
std::string inertTemplates(std::string_view page, int depth) {
    if (!mentionsShadowRoot(page)) return std::string(page);
    bool deep = false;
    gumbo_support::limitNesting(page, gumbo_support::kMaxNestingDepth, &deep);
    // Only the flag from the nesting check is used: a page nested too deeply is not parsed at all
    // and takes the textual fallback.
    const std::unique_ptr<gumbo_support::TrackedParse> parse =
        deep ? nullptr : std::make_unique<gumbo_support::TrackedParse>(page);
    if (!parse || !parse->output()) return shadowRootsBroken(page);
    // What to put where: (offset, length replaced, text), applied from the end.
    struct Edit {
        size_t at, length;
        std::string text;
    };
    std::vector<Edit> edits;
    std::vector<const GumboNode*> pending{parse->output()->document};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE && node->type != GUMBO_NODE_DOCUMENT)
            continue;
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        // Children are queued before the namespace test, so HTML elements nested inside SVG or
        // MathML are still reached. The order of the walk does not matter because the edits are
        // sorted later.
        for (unsigned i = 0; i < children.length; ++i) pending.push_back(static_cast<const GumboNode*>(children.data[i]));
        if (node->type == GUMBO_NODE_DOCUMENT) continue;
        const GumboElement& element = node->v.element;
        if (element.tag_namespace != GUMBO_NAMESPACE_HTML) continue;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            const std::string_view name(attribute->name);
            if (element.tag == GUMBO_TAG_TEMPLATE && name == "shadowroot" && attribute->original_name.length > 0) {
                // A pure insertion: the attribute becomes "data-shadowroot" and its value is kept.
                edits.push_back({attribute->name_start.offset, 0, "data-"});
            } else if ((element.tag == GUMBO_TAG_IFRAME || element.tag == GUMBO_TAG_FRAME) && name == "srcdoc" &&
                       attribute->original_value.length > 0 && mentionsShadowRoot(attribute->value)) {
                // The frame's page, made inert in its turn, replaces the value as written.
                const std::string inner = depth >= kMaxFrameDepth ? std::string() : inertTemplates(attribute->value, depth + 1);
                // The replacement brings its own quotes. At the depth limit the inner page is
                // replaced by an empty one.
                edits.push_back({attribute->value_start.offset, attribute->original_value.length,
                                 "\"" + htmlAttributeEscaped(inner) + "\""});
            }
        }
    }
    if (edits.empty()) return std::string(page);
    // Highest offset first: with edits at 10 and 200, changing 200 first leaves offset 10 valid.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    std::string out(page);
    for (const Edit& edit : edits) {
        // Testing the offset first keeps the subtraction from wrapping round. On a mismatch the
        // partly edited copy is dropped and the fallback starts from the original page.
        if (edit.at > out.size() || edit.length > out.size() - edit.at) return shadowRootsBroken(page);
        out.replace(edit.at, edit.length, edit.text);
    }
    return out;
}

}  // namespace

// A page without the word is returned as it came, with no parse and no copy of its text.
QByteArray withInertTemplates(const QByteArray& html) {
    const std::string_view page(html.constData(), size_t(html.size()));
    if (!mentionsShadowRoot(page)) return html;
    const std::string out = inertTemplates(page, 0);
    return QByteArray(out.data(), qsizetype(out.size()));
}

bool pageNamesOwnScripts(const QString& html, const std::function<bool(const QString& source)>& isApplications) {
    // Without a script tag's name or a srcdoc attribute anywhere no parse can find either, and a
    // large page is spared one.
    if (!html.contains(QLatin1String("<script"), Qt::CaseInsensitive) &&
        !html.contains(QLatin1String("srcdoc"), Qt::CaseInsensitive))
        return false;
    const QByteArray utf8 = html.toUtf8();
    return namesOwnScripts(std::string_view(utf8.constData(), size_t(utf8.size())), isApplications, 0);
}

bool pageHoldsIncludedText(const QString& html) {
    // Without the marker's class name anywhere no parse can find one.
    if (!html.contains(QLatin1String("begininclude"))) return false;
    const QByteArray utf8 = html.toUtf8();
    const std::unique_ptr<html::Document> doc =
        html::Document::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!doc) return true;
    for (const html::Element* element : doc->allElements()) {
        if (element->tagName() != "span") continue;
        // Padding with spaces and turning other whitespace into spaces makes the search match a
        // whole class name: "note begininclude" matches, "begininclude2" does not.
        std::string classes = " " + element->attrOr("class") + " ";
        for (char& c : classes)
            if (c == '\t' || c == '\n' || c == '\r' || c == '\f') c = ' ';
        if (classes.find(" begininclude ") != std::string::npos) return true;
    }
    return false;
}

}  // namespace platform

#include "PDFScribe/MarkdownGenerator.h"

#include "LinkPath.h"
#include "PDFScribe/AssetExtractor.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace PDFScribe {

namespace {

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether text[i] == '&' starts "&name;", "&#digits;" or "&#xhex;".
bool startsReference(const std::string& text, std::size_t i) {
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '#') ++j;
    const std::size_t start = j;
    while (j < text.size() && isAsciiAlnum(text[j])) ++j;
    return j > start && j < text.size() && text[j] == ';';
}

// A PDF's text is the document's words, never markup: "<" as "&lt;", an "&" that would start a
// character reference as "&amp;", and a word joiner (U+2060, invisible) inside "<<{", "«{" and
// "{{", so that no tag, include or transclusion is read from it; as the application's other
// converters write text. `before` is what the Markdown holds already (a run may continue it).
std::string escapedText(const std::string& text, const std::string& before) {
    std::string out;
    out.reserve(text.size() + 8);
    // The text as the include passes see it: "<" still as itself.
    std::string seen = before.size() > 8 ? before.substr(before.size() - 8) : before;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            const bool opener = seen.ends_with("{") || seen.ends_with("<<") || seen.ends_with("\xC2\xAB") ||
                                seen.ends_with("&lt;&lt;");
            if (opener) out += "\xE2\x81\xA0";
        }
        if (c == '<')
            out += "&lt;";
        else if (c == '&' && startsReference(text, i))
            out += "&amp;";
        else
            out += c;
        seen += c;
        if (seen.size() > 8) seen.erase(0, seen.size() - 8);
    }
    return out;
}

// The first line of a document may be read as its metadata (a "key: value" line, a "%" title
// line, the "---" of a YAML block), which would hide it and let its words set the page's
// styles or include base. Its colons and such a first character are written as character
// references, so it shows as written and opens no metadata.
std::string withoutMetadataOpening(const std::string& markdown) {
    const std::size_t end = markdown.find('\n');
    const std::string first = markdown.substr(0, end);
    std::string out;
    out.reserve(markdown.size() + 16);
    for (std::size_t i = 0; i < first.size(); ++i) {
        const char c = first[i];
        if (c == ':')
            out += "&#58;";
        else if (i == 0 && c == '%')
            out += "&#37;";
        else if (i == 0 && c == '-')
            out += "&#45;";
        else
            out += c;
    }
    if (end != std::string::npos) out += markdown.substr(end);
    return out;
}

}  // namespace

std::string generateMarkdown(const std::vector<PDFElement>& elements,
                             const std::set<double>& headingSizes,
                             const std::optional<std::string>& assetsPath,
                             const std::string& pdfBasename) {
    AssetExtractor extractor(assetsPath, pdfBasename);
    std::vector<const PDFElement*> order;
    order.reserve(elements.size());
    for (const auto& e : elements) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(), [](const PDFElement* a, const PDFElement* b) {
        const auto pa = elementPageIndex(*a), pb = elementPageIndex(*b);
        if (pa != pb) return pa < pb;
        return elementBounds(*a).y > elementBounds(*b).y;
    });
    // Largest first: the first heading size is level 1.
    const std::vector<double> levels(headingSizes.rbegin(), headingSizes.rend());

    std::string out;
    const PDFElement* previous = nullptr;
    // Separators go before an element, from its distance to the one before it, so a paragraph
    // breaks where the new line starts and not after its first run (a bold word that starts a
    // paragraph's second run stays in the paragraph).
    const auto endsLine = [&out] { return out.empty() || out.back() == '\n'; };
    const auto startBlock = [&out] {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        if (out.empty() || out.ends_with("\n\n")) return;
        out += out.back() == '\n' ? "\n" : "\n\n";
    };
    for (const PDFElement* element : order) {
        if (previous && elementPageIndex(*previous) != elementPageIndex(*element)) {
            // A blank line before the rule, or "---" would underline the text as a heading.
            startBlock();
            out += "---\n\n";
        }
        if (const auto* text = std::get_if<TextElement>(element)) {
            int level = 0;
            if (!levels.empty()) {
                auto it = std::find(levels.begin(), levels.end(), text->fontSize);
                if (it != levels.end()) level = std::min(6, static_cast<int>(it - levels.begin()) + 1);
            }
            const auto* prevText = previous ? std::get_if<TextElement>(previous) : nullptr;
            if (level > 0 || (prevText && std::fabs(prevText->bounds.y - text->bounds.y) > 5.0))
                startBlock();
            else if (!endsLine())
                out += " ";
            if (level > 0) out += std::string(static_cast<std::size_t>(level), '#') + " ";
            const char* mark = text->isBold && text->isItalic ? "***"
                               : text->isBold                 ? "**"
                               : text->isItalic               ? "*"
                                                              : "";
            out += mark + escapedText(text->text, out) + mark;
            if (level > 0) out += "\n\n";
        } else if (const auto* image = std::get_if<ImageElement>(element)) {
            if (image->image)
                if (auto path = extractor.saveImage(*image->image, image->pageIndex)) {
                    if (!endsLine()) out += " ";
                    out += "![" + std::string(image->isVectorSource ? "Vector graphic" : "Image") +
                           "](" + angleLinkDestination(*path) + ")\n\n";
                }
        }
        previous = element;
    }
    const char* ws = " \t\r\n\f\v";
    const auto first = out.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    return withoutMetadataOpening(out.substr(first, out.find_last_not_of(ws) - first + 1));
}

}  // namespace PDFScribe

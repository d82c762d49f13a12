#include "platform/ui/PageLinks.h"

#include <memory>
#include <string>
#include <vector>

#include "gleaner/html/Node.h"

namespace platform {

namespace {

namespace html = gleaner::html;

const std::string* linkTarget(const html::Element& element) {
    const std::string& tag = element.tagName();
    if (element.ns() == html::Namespace::HTML) return tag == "a" || tag == "area" ? element.attr("href") : nullptr;
    if (element.ns() != html::Namespace::SVG || tag != "a") return nullptr;
    if (const std::string* href = element.attr("href")) return href;
    return element.attr("xlink:href");
}

// A srcdoc page inside a srcdoc page inside ... deeper than this is not read: each level's parse
// costs the page's size again, and a link that deep is not the document's (a click is refused).
constexpr int kMaxFrameDepth = 4;

void addTargets(std::string_view page, int depth, PageTargets* targets) {
    const std::unique_ptr<html::Document> doc = html::Document::parse(page);
    if (!doc) return;
    // One walk in document order, the subtrees the page's tree does not hold left out.
    std::vector<const html::Node*> pending{doc->firstChild()};
    while (!pending.empty()) {
        const html::Node* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        pending.push_back(node->nextSibling());
        const html::Element* element = node->asElement();
        if (!element) continue;
        const bool isHTML = element->ns() == html::Namespace::HTML;
        if (isHTML && (element->tagName() == "template" || element->tagName() == "noscript")) continue;
        if (const std::string* target = linkTarget(*element)) targets->links << QString::fromStdString(*target);
        for (const char* name : {"href", "xlink:href", "src"})
            if (const std::string* value = element->attr(name)) targets->references << QString::fromStdString(*value);
        // A frame's srcdoc is a page of its own (its value as the parser decoded it), shown
        // where the frame stands: what it links to is the document's as well.
        if (isHTML && (element->tagName() == "iframe" || element->tagName() == "frame") && depth < kMaxFrameDepth)
            if (const std::string* srcdoc = element->attr("srcdoc"))
                addTargets(*srcdoc, depth + 1, targets);
        pending.push_back(element->firstChild());
    }
}

}  // namespace

PageTargets pageTargets(const QString& html) {
    PageTargets targets;
    // Attribute names are never entity-decoded: without "href" or "src" anywhere no parse can
    // find one (a srcdoc page's too), and a large page is spared one.
    if (!html.contains(QLatin1String("href"), Qt::CaseInsensitive) &&
        !html.contains(QLatin1String("src"), Qt::CaseInsensitive))
        return targets;
    const QByteArray utf8 = html.toUtf8();
    addTargets(std::string_view(utf8.constData(), size_t(utf8.size())), 0, &targets);
    return targets;
}

QStringList pageLinkTargets(const QString& html) {
    return pageTargets(html).links;
}

}  // namespace platform

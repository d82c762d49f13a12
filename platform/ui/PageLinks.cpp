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

}  // namespace

PageTargets pageTargets(const QString& html) {
    PageTargets targets;
    // Attribute names are never entity-decoded: without "href" or "src" anywhere no parse can
    // find one, and a large page is spared one.
    if (!html.contains(QLatin1String("href"), Qt::CaseInsensitive) &&
        !html.contains(QLatin1String("src"), Qt::CaseInsensitive))
        return targets;
    const QByteArray utf8 = html.toUtf8();
    const std::unique_ptr<html::Document> doc =
        html::Document::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!doc) return targets;
    // One walk in document order, the subtrees the page's tree does not hold left out.
    std::vector<const html::Node*> pending{doc->firstChild()};
    while (!pending.empty()) {
        const html::Node* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        pending.push_back(node->nextSibling());
        const html::Element* element = node->asElement();
        if (!element) continue;
        if (element->ns() == html::Namespace::HTML &&
            (element->tagName() == "template" || element->tagName() == "noscript"))
            continue;
        if (const std::string* target = linkTarget(*element)) targets.links << QString::fromStdString(*target);
        for (const char* name : {"href", "xlink:href", "src"})
            if (const std::string* value = element->attr(name)) targets.references << QString::fromStdString(*value);
        pending.push_back(element->firstChild());
    }
    return targets;
}

QStringList pageLinkTargets(const QString& html) {
    return pageTargets(html).links;
}

}  // namespace platform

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

QStringList pageLinkTargets(const QString& html) {
    QStringList links;
    // Attribute names are never entity-decoded: without "href" anywhere no parse can find one,
    // and a large page is spared one.
    if (!html.contains(QLatin1String("href"), Qt::CaseInsensitive)) return links;
    const QByteArray utf8 = html.toUtf8();
    const std::unique_ptr<html::Document> doc =
        html::Document::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!doc) return links;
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
        if (const std::string* target = linkTarget(*element)) links << QString::fromStdString(*target);
        pending.push_back(element->firstChild());
    }
    return links;
}

}  // namespace platform

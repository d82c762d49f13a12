#include "platform/ui/PageScriptScan.h"

#include <memory>
#include <string>

#include "gleaner/html/Node.h"

namespace platform {

namespace {

namespace html = gleaner::html;

// A srcdoc inside a srcdoc inside ... deeper than this counts as naming a script.
constexpr int kMaxFrameDepth = 4;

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

bool namesOwnScripts(std::string_view page, const std::function<bool(const QString&)>& isApplications,
                     int depth) {
    const std::unique_ptr<html::Document> doc = html::Document::parse(page);
    if (!doc) return true;
    for (const html::Element* element : doc->allElements()) {
        const std::string& tag = element->tagName();
        if (tag == "script") {
            if (trimmedLower(element->attrOr("type")) == "text/x-vantry-world") continue;
            const std::string* source = element->attr("src");
            if (!source && element->ns() == html::Namespace::SVG) {
                source = element->attr("href");
                if (!source) source = element->attr("xlink:href");
            }
            if (!source) continue;  // inline: never run on these pages
            if (!isApplications(QString::fromStdString(*source).trimmed())) return true;
        } else if (tag == "iframe" || tag == "frame") {
            const std::string* srcdoc = element->attr("srcdoc");
            if (!srcdoc) continue;
            if (depth >= kMaxFrameDepth || namesOwnScripts(*srcdoc, isApplications, depth + 1)) return true;
        }
    }
    return false;
}

}  // namespace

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
        std::string classes = " " + element->attrOr("class") + " ";
        for (char& c : classes)
            if (c == '\t' || c == '\n' || c == '\r' || c == '\f') c = ' ';
        if (classes.find(" begininclude ") != std::string::npos) return true;
    }
    return false;
}

}  // namespace platform

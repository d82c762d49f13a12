/*
 * Imports HTML as rich text and builds CSS from text attributes. The import overloads narrow down
 * to the one that takes only HTML bytes, with any CSS placed in front of the markup on the way.
 * For a tag-keyed map, CSSStringFromAttributes first turns the entries into one style element,
 * using cssStringWithValues for those not yet flattened. An empty optional means that there was no
 * HTML to import.
 */
#include "app/document/HTMLStyle.h"

#include <QFile>

#include "app/document/HexColors.h"

namespace {

// HTML files for panels are small; anything larger is not meant for this import.
constexpr qint64 kMaxHTMLFileSize = 64 * 1024 * 1024;

// Only local files are read; any other URL counts as unreadable. The size is checked before
// reading, so an oversized file is never loaded into memory.
std::optional<QByteArray> readSmallFile(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxHTMLFileSize) return std::nullopt;
    return file.readAll();
}

}  // namespace

namespace HTMLStyle {

std::optional<QTextDocumentFragment> attributedStringFromHTMLData(const QByteArray& html) {
    if (html.isEmpty()) return std::nullopt;
    return QTextDocumentFragment::fromHtml(QString::fromUtf8(html));
}

std::optional<QTextDocumentFragment> attributedStringFromHTMLData(const QByteArray& html,
                                                                  const QByteArray& css) {
    if (css.isEmpty()) return attributedStringFromHTMLData(html);
    // The CSS is joined on as it is, with no style element added around it; the text from
    // CSSStringFromAttributes already has one.
    return attributedStringFromHTMLData(css + html);
}

std::optional<QTextDocumentFragment> attributedStringFromHTMLString(const QString& html,
                                                                    const QString& css) {
    return attributedStringFromHTMLData(html.toUtf8(), css.toUtf8());
}

std::optional<QTextDocumentFragment> attributedStringFromHTMLFileAtURL(const QUrl& html,
                                                                       const QUrl& css) {
    const auto htmlData = readSmallFile(html);
    if (!htmlData) return std::nullopt;
    // A CSS file that is not local, cannot be opened or is too large does not stop the import; the
    // HTML is then used alone.
    return attributedStringFromHTMLData(*htmlData, readSmallFile(css).value_or(QByteArray()));
}

std::optional<QTextDocumentFragment> attributedStringFromHTMLData(
    const QByteArray& html, const VTCSSAttributeMap& attributes) {
    return attributedStringFromHTMLData(html, CSS::CSSStringFromAttributes(attributes).toUtf8());
}

}  // namespace HTMLStyle

namespace VTAppleScript {

QString cssStringWithValues(const VTTextAttributes& a, const QString& tag) {
    QString css = QStringLiteral("%1 {").arg(tag);
    // Only attributes that are set add a declaration, so an empty set for "p" gives "p {}".
    if (a.font) {
        // A QFont sized in pixels reports -1 as its point size, and the pixel size is used then.
        // The number is printed without decimals: 13.6 becomes "14px".
        const double size = a.font->pointSizeF() > 0 ? a.font->pointSizeF() : a.font->pixelSize();
        css += QString::asprintf("font-family:'%s'; font-size: %0.fpx; ",
                                 a.font->family().toUtf8().constData(), size);
    }
    if (a.paragraphStyle) {
        const char* align = "left";
        switch (a.paragraphStyle->alignment) {
            case 1:
                align = "right";
                break;
            case 2:
                align = "center";
                break;
            case 3:
                align = "justify";
                break;
            case 4:
                align = "initial";
                break;
            default:
                break;
        }
        css += QString::asprintf("line-height:%0.1fem; text-align:%s;",
                                 a.paragraphStyle->lineHeightMultiple, align);
    }
    if (a.foregroundColor)
        css += QStringLiteral("color:%1; ").arg(NSColor_HexRGB::HTMLRGBString(*a.foregroundColor));
    if (a.backgroundColor)
        css += QStringLiteral("background-color:%1; ")
                   .arg(NSColor_HexRGB::HTMLRGBString(*a.backgroundColor));
    if (a.shadow) {
        css += QString::asprintf("text-shadow: %fpx %fpx %fpx ", a.shadow->offset.width(),
                                 a.shadow->offset.height(), a.shadow->blurRadius) +
               NSColor_HexRGB::HTMLRGBString(a.shadow->color) + QStringLiteral("; ");
    }
    css += QLatin1Char('}');
    return css;
}

}  // namespace VTAppleScript

namespace CSS {

QString CSSStringFromAttributes(const VTCSSAttributeMap& map) {
    QStringList blocks;
    // QMap iterates in key order, so the blocks are sorted by tag whatever the order of insertion.
    // A ready string goes in unchanged and must therefore contain its own selector and braces.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (const auto* attrs = std::get_if<VTTextAttributes>(&it.value()))
            blocks << VTAppleScript::cssStringWithValues(*attrs, it.key());
        else
            blocks << std::get<QString>(it.value());
    }
    return QStringLiteral("<style>") + blocks.join(QLatin1Char('\n')) + QStringLiteral("</style>");
}

void addAttributes(VTCSSAttributeMap& map, const VTTextAttributes& attributes,
                   const QString& forHTMLAttribute, bool flatten) {
    // Either way an earlier entry for the same tag is replaced. Flattening builds the CSS text
    // now; otherwise that waits until CSSStringFromAttributes runs.
    if (flatten)
        map.insert(forHTMLAttribute,
                   VTAppleScript::cssStringWithValues(attributes, forHTMLAttribute));
    else
        map.insert(forHTMLAttribute, attributes);
}

}  // namespace CSS

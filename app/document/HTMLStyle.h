#pragma once
// Rich text from HTML (with optional CSS), and CSS built from text attributes.
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QTextDocumentFragment>
#include <QUrl>
#include <optional>
#include <variant>

// The text attributes that have a CSS form.
struct VTTextAttributes {
    struct ParagraphStyle {
        double lineHeightMultiple = 0;
        // 1 right, 2 center, 3 justify, 4 initial, anything else left.
        int alignment = 0;
    };
    struct Shadow {
        QSizeF offset;
        double blurRadius = 0;
        QColor color;
    };
    std::optional<QFont> font;
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<QColor> foregroundColor;
    std::optional<QColor> backgroundColor;
    std::optional<Shadow> shadow;
};

// Per HTML tag: the attributes, or a ready CSS block.
using VTCSSAttributeMap = QMap<QString, std::variant<VTTextAttributes, QString>>;

namespace HTMLStyle {

// The HTML imported as UTF-8 rich text; nothing for empty data.
std::optional<QTextDocumentFragment> attributedStringFromHTMLData(const QByteArray& html);
// The CSS bytes followed by the HTML bytes, imported as above (the HTML alone without CSS).
std::optional<QTextDocumentFragment> attributedStringFromHTMLData(const QByteArray& html,
                                                                  const QByteArray& css);
std::optional<QTextDocumentFragment> attributedStringFromHTMLString(const QString& html,
                                                                    const QString& css);
// Reads both files (a missing CSS file counts as no CSS); nothing when the HTML cannot be read.
std::optional<QTextDocumentFragment> attributedStringFromHTMLFileAtURL(const QUrl& html,
                                                                       const QUrl& css);
// HTML imported with the style block built from the tag-keyed attributes as its CSS.
std::optional<QTextDocumentFragment> attributedStringFromHTMLData(
    const QByteArray& html, const VTCSSAttributeMap& attributes);

}  // namespace HTMLStyle

namespace VTAppleScript {
// "TAG {" + the attributes' CSS declarations + "}".
QString cssStringWithValues(const VTTextAttributes& attributes, const QString& tag);
}  // namespace VTAppleScript

namespace CSS {
// Every tag's block (built from its attributes, or its ready CSS) inside "<style>...</style>".
QString CSSStringFromAttributes(const VTCSSAttributeMap& map);
// Stores the attributes under the tag: as they are, or flattened to their CSS block.
void addAttributes(VTCSSAttributeMap& map, const VTTextAttributes& attributes,
                   const QString& forHTMLAttribute, bool flatten);
}  // namespace CSS

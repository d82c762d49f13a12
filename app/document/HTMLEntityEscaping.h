#pragma once
// HTML entity escaping for text shown inside HTML (held code, for one): the five characters
// that HTML itself gives meaning to, and the typographic characters that have named entities,
// so that the text survives any later pass that rewrites quotes, dashes or spaces; and the
// decoding of entities, kept here with the document core because file access decodes the
// paths a page names.
#include <QString>

namespace VTHTMLEntities {

// '"' '&' ''' '<' '>' and Œ œ Š š Ÿ ˆ ˜, the en, em and thin spaces, the zero-width
// non-joiner and joiner, the left-to-right and right-to-left marks, the en and em dashes, the
// single and double curly and low quotes, the daggers, the per mille sign, the single angle
// quotes and the euro sign, each as its named entity.
QString stringByEscapingForHTML(const QString& text);

// '&' '"' '<' '>' as entities and nothing else: text that can stand inside a double-quoted
// attribute value without ending it.
QString stringByEscapingForAttribute(const QString& text);

// The inverse for those names, numeric entities ("&#233;", "&#xE9;") and the other named
// entities of HTML 4; an entity that names nothing stays as written.
QString stringByUnescapingFromHTML(const QString& text);

}  // namespace VTHTMLEntities

namespace VTNSString {

// Named entities of the built-in table (case respected; "&ldquo;" and the like give straight
// quotes, "&nbsp;" a blank), then numeric ones ("&#65;", "&#x41;"). A numeric entity without a
// usable value (none, 0, a surrogate, above U+10FFFF) is left as written.
QString stringByConvertingHTMLEntities(const QString& text);

}  // namespace VTNSString

#pragma once
// Small clean-ups of text and HTML: entities, control characters, scripts, include markers,
// backslash-u escapes, query strings, file names, phrase lists and "$key" variables.
#include <QString>
#include <QVariantMap>

// The entity decoding (stringByConvertingHTMLEntities) lives with the document core.
#include "app/document/HTMLEntityEscaping.h"

namespace VTNSString {

// Control characters other than tab, line feed and carriage return removed (U+0000-U+001F,
// U+007F-U+009F). The same string, unshared, when there are none.
QString stringByRemovingControlCharactersAndGremlins(const QString& text);

// HTML from outside made safe to show, read as a browser reads it (an HTML5 parser): script
// elements become "<!-- vantry: script removed -->"; iframe, object, embed, applet, frame,
// frameset, noscript and base elements go with their contents, and so does a refreshing meta;
// every "on..." attribute, every attribute whose value holds a "javascript:", "vbscript:" or
// HTML or XML "data:" address, and an SVG "use" of another document are removed; comments
// keep their text but can no longer end early. The result is read again until it reads back
// as itself, so its formatting may change. A fragment is read as the contents of a body's
// element, a whole page (one with html, head or body tags) as a page. "" when it cannot be
// parsed.
QString stripScripts(const QString& html);

// A preview page with scripts removed (as stripScripts does) from the document's part, between
// the opening of its "wrapper" division and the wrapper's end marker; the page around it is
// Vantry's and stays. A page without those marks loses the scripts of the whole page.
QString stripScriptsFromPageWrapper(const QString& page);

// The include marker comments ("<!-- vantry: include [name]{...} -->", "<!-- end include
// [name] -->") removed with the line feeds after them.
QString stripVantryComments(const QString& text);

// Backslash escapes decoded as a quoted old-style property-list string does ("\u00e9",
// "\n", "\101", "\\"), then the text "\r\n" made a line feed. A null string when the text is
// not a valid such string (an escaped double quote or a lone backslash at the end). "\u" with
// no hexadecimal digit, and escapes of U+0000, stay as written.
QString stringByDecodingUnicodeEscapes(const QString& text);

// "?v=" or "&v=" numbers behind local image sources removed.
QString removeQueryStrings(const QString& html);
// Every "?..." query after a non-blank removed.
QString removeAllQueryStrings(const QString& text);

// A name safe for a file: reserved characters and control characters made "_", blanks, tabs
// and dots trimmed from the ends, at most 200 UTF-16 units (never half a surrogate pair);
// "Untitled" when nothing is left, "" for an empty text.
QString sanitizedForUnixFilename(const QString& text);

// The lines of both lists, the receiver's lines that the other list has taken out, sorted
// ignoring case and joined with "\n".
QString mergePhraseListWith(const QString& text, const QString& other);

// Every "$key" replaced by its value, keys in the dictionary's order. Keys and values are
// taken literally; an empty key is ignored.
QString replaceStringsInDictionary(const QString& text, const QVariantMap& dictionary);

}  // namespace VTNSString

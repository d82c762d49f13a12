#pragma once
// Small transformations that produce or repair CSS and HTML: the user's additional CSS (setting
// "additionalCSS"), system fonts for the document exports, class names from code languages,
// heading ids, script-safe strings, the text of an HTML fragment, and insertions before the
// head's and the body's end.
#include <QString>
#include <QStringList>

#include "app/document/JSStringEscaping.h"

namespace VTNSString {

// The additional CSS: quotes straightened, trimmed, a <style> element the user typed around it
// removed. "" when there is none.
QString VTAdditionalCSSText();
bool vt_hasAdditionalCSS();
// "<style id="vtadditionalstylesheet" type="text/css">\n...\n</style>\n" with the scoped CSS,
// or "" when there is none.
QString vt_additionalCSSBlockForInjection();
// The scoped CSS between two line feeds, or "".
QString vt_additionalCSSForStylesheetInjection();
// Every selector scoped to the preview's content wrapper; "" for "".
QString vt_scopeCSSSelectorsToPreviewWrapper(const QString& css);

// A single-word first font family kept alone, web and bundled fonts replaced by system ones.
QString toSystemFonts(const QString& css);
// ASCII letters and digits of the text, leading non-word characters dropped ("vim-script" ->
// "vimscript"); possibly "".
QString toCSSClass(const QString& text);
// The ids of "<hN id="...">" tags without "?!,;" and trailing hyphens, percent-encoded.
QString fixHeaderID(const QString& html);
// UTF-8 bytes percent-encoded, except ASCII letters, digits and "-._~".
QString URLEncodedString(const QString& text);
// The character data of an HTML fragment read as XML, chunks joined with single spaces; what
// was read before a parse error when the fragment is not well-formed.
QString stripHtml(const QString& html);
// The text inserted (literally) on its own line before every "</head>".
QString insertHeadString(const QString& html, const QString& text);
// The text inserted (literally) before the final "</body></html>".
QString insertPostString(const QString& html, const QString& text);

}  // namespace VTNSString

// Collects the character data the XML parser reports for stripHtml().
class NSString_stripHtml_XMLParsee {
  public:
    QStringList strings;

    // Called for every chunk of character data (the parser handle is not used).
    void parser(void* xmlParser, const QString& foundCharacters);
    // The chunks joined with single spaces.
    QString getCharsFound() const;
};

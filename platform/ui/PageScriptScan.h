#pragma once
// Which scripts a page names, read from the page as the engine reads it: the HTML5 parse of
// GleanerHTML (gumbo), never a pattern over the markup, which a quoted ">" in an attribute or
// a comment the engine sees differently would mislead.
#include <QString>
#include <functional>

namespace platform {

// Whether `html` names a script of its own: a script element (HTML or SVG) with a source that
// `isApplications` does not take for one of the application's, also inside the page of an
// iframe's srcdoc. Elements of type "text/x-vantry-world" are the application's (see
// WebView::setWorldScriptSources). Inline scripts and handlers are not counted: no page of
// a document runs them. A page that cannot be parsed counts as naming one.
bool pageNamesOwnScripts(const QString& html, const std::function<bool(const QString& source)>& isApplications);

// Whether `html` holds the text of another file (the include pass's begininclude marker, a span
// of that class, in its parse). Such a page's own CSS must not learn that text's characters
// through the web fonts it makes the engine fetch.
bool pageHoldsIncludedText(const QString& html);

// The page with every template that the engine's parser would turn into a shadow root left an
// ordinary, inert template: the "shadowroot" attribute of each template element of its parse
// (nested ones and those of a srcdoc page too) is renamed "data-shadowroot". No script of the
// page sees such a root, nor a frame inside it. A page that cannot be parsed has every
// "shadowroot" in it broken by an invisible joiner instead.
QByteArray withInertTemplates(const QByteArray& html);

}  // namespace platform

#pragma once
// The links a page holds, read from the page as the engine reads it: the HTML5 parse of
// GleanerHTML (gumbo), never a pattern over the markup. A pattern finds "href=" inside an
// attribute value, a comment, a script, a style, a textarea or a code block's escaped text, and
// misses the entity forms it does not decode.
#include <QString>
#include <QStringList>

namespace platform {

// What a page's parse names, each value as written with entities decoded by the parser, in
// document order. Elements the engine keeps out of the page's tree (inside a template, or a
// noscript, which a page with scripts reads as text) are left out. The page of a frame's `srcdoc`
// is parsed in its turn and its targets stand where the frame does (four frames deep at most).
// A page that cannot be parsed names nothing.
struct PageTargets {
    // The href of every `a` and `area` element, and of every SVG `a` (its href, or its
    // xlink:href without one).
    QStringList links;
    // The href, xlink:href and src of every element: what the page links to, shows or loads.
    QStringList references;
};
PageTargets pageTargets(const QString& html);
QStringList pageLinkTargets(const QString& html);

}  // namespace platform

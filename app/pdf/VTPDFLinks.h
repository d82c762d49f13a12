#pragma once
// What a link of the print page becomes in the PDF: a jump to a named destination, a URI
// that opens in the reader's browser or mail program, or nothing.
#include <QString>

bool VTPDFHrefIsInDocumentLink(const QString& href);
// The destination name of a link: the target when given, else the href's fragment when the
// href points into the document; a null string otherwise.
QString VTPDFFragmentIDForLink(const QString& href, const QString& target);

struct VTPDFLinkAction {
    enum class Kind { None, GoTo, URI };
    Kind kind = Kind::None;
    QString value;  // destination name or URI
};
// Only http, https, mailto and tel open as URIs; fragments of the page itself, of a relative
// file or of a file URL jump inside the document; javascript:, data:, file: without a
// fragment and everything else add nothing.
VTPDFLinkAction VTPDFActionForLink(const QString& href, const QString& target, bool isInternal);

// A named destination's name: the anchor id without its "pdf-anchor-" prefix.
QString VTPDFDestinationNameForAnchorID(const QString& id);

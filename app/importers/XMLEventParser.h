#pragma once
// The event-based XML reader of the importers (in place of the platform's NSXMLParser): libxml2's
// SAX interface, strict (the first fatal error ends the parse), element and attribute names
// exactly as written ("w:p", prefixes included, no namespace processing), no network, no DTD
// loading and no entity substitution. Character data is handed on in one piece per run of text
// between two tags.
//
// Packages from outside may carry a DOCTYPE to declare entities that expand without bound, so a
// reader either refuses any DOCTYPE (WordprocessingML never has one) or accepts the declaration
// but stops at the first entity declaration (EPUB navigation pages carry "<!DOCTYPE html>").
#include <QByteArray>
#include <QString>

#include "app/web_import/HTMLMarkupEvents.h"

namespace importers {

// Attributes in document order; look one up with webimport::attributeValue.
using XMLAttributes = webimport::MarkupAttributes;

class XMLEventDelegate {
  public:
    virtual ~XMLEventDelegate() = default;
    virtual void didStartElement(const QString& name, const XMLAttributes& attributes) = 0;
    virtual void didEndElement(const QString& name) = 0;
    virtual void foundCharacters(const QString& text) = 0;
    // Asked after each element's end: true stops the parse there (a cancelled import).
    virtual bool shouldStop() { return false; }
};

struct XMLParseOptions {
    // True: a DOCTYPE ends the parse as an error. False: it is accepted without its DTD, and an
    // entity declaration ends the parse.
    bool refuseDoctype = true;
    // libxml2's XML_PARSE_HUGE (deeper nesting, longer text nodes). Only safe where no
    // entity can be declared, so it is ignored unless refuseDoctype is set.
    bool huge = false;
};

struct XMLParseOutcome {
    bool wellFormed = false;  // the whole document was read without a fatal error
    bool sawDoctype = false;  // stopped at a refused DOCTYPE or entity declaration
    bool stopped = false;     // the delegate asked to stop
    QString error;            // the first error's description ("" on success)
};

// A NUL byte is no XML character, and libxml2 takes one for the end of the text: the strict
// reader failed there and the recovering one dropped everything after it. NUL bytes of a part
// in a byte encoding become the reference "&#xFFFD;", so the damage shows as U+FFFD where it
// is and the rest is read; a part in UTF-16 or UCS-4 (whose characters hold zero bytes) and a
// part without NUL bytes come back as they are.
QByteArray withNULBytesReplaced(const QByteArray& data);

// Parts are read with NUL bytes replaced (withNULBytesReplaced).
XMLParseOutcome parseXMLEvents(const QByteArray& data, XMLEventDelegate& delegate,
                               const XMLParseOptions& options = {});

// "<" and "&" as entity references, for text shown in Markdown, with the openers of includes
// and transclusions broken (platform::markdown::withIncludeOpenersBroken); withQuotes instead
// also escapes '"' and ">" (attribute values of an XML fragment).
QString escapedXMLText(const QString& text, bool withQuotes = false);

}  // namespace importers

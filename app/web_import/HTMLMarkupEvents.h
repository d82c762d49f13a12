#pragma once
// The parse behind the HTML-to-Markdown converter. HTML as found in pasted pages, blog posts
// and rich-text exports is rarely well-formed XML, so it is first made so in one linear pass
// (named HTML entities decoded from a fixed table, stray "&" and "<" made text, attributes
// quoted and de-duplicated, end tags balanced against the open elements, nesting capped,
// characters XML cannot carry replaced), then read by libxml2's SAX interface in recovery
// mode: element names as written, no network, no DTD, no entity substitution.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace webimport {

// Attributes in document order.
using MarkupAttributes = QList<QPair<QString, QString>>;

std::optional<QString> attributeValue(const MarkupAttributes& attributes, const QString& name);

class MarkupEventSink {
  public:
    virtual ~MarkupEventSink() = default;
    virtual void didStartElement(const QString& name, const MarkupAttributes& attributes) = 0;
    virtual void didEndElement(const QString& name) = 0;
    virtual void foundCharacters(const QString& text) = 0;
    virtual void parseErrorOccurred(const QString& description) = 0;
};

// Deepest element nesting passed to the parser; deeper start and end tags are left out
// (their content stays).
inline constexpr int kMaxMarkupDepth = 512;

// The well-formed form of an HTML fragment (without a root element).
QString wellFormedMarkup(const QString& html);
// The code point of an HTML named entity ("nbsp" -> 0xA0), or 0 when the table lacks it.
char32_t htmlNamedEntity(QStringView name);

// Wraps the fragment in one root element, makes it well-formed and delivers its element,
// text and error events in document order. The text of a CDATA section is text; comments
// and processing instructions are dropped; the root element itself is not reported.
void parseMarkup(const QString& html, MarkupEventSink& sink);

}  // namespace webimport
